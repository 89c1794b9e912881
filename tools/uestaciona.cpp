/*
 * Stores sales parked in a shared server table, so that a sale started at one register can be
 * pulled and finished at another, and provides the panel that lists them and pulls one. Creating a
 * sale reads the numbers already used, takes the lowest free one and POSTs the row. A number clash
 * (409) starts a new round, and a lost response is settled by a short confirming read. Every query
 * is scoped to the session's company through DaLoja. TPainelPuxar builds on these calls: it lists
 * rows, takes a typed number or a selected row, and hands the fetched sale to AoPuxar. Puxando
 * blocks input while a pull runs.
 */
#include "tools/uestaciona.h"

#include "core/net/uapi.h"
#include "core/net/ucaminho.h"
#include "core/net/usessao.h"
#include "core/ujson.h"
#include "core/utexto.h"
#include "core/uvigia.h"
#include "platform/keys.h"

#include <algorithm>
#include <cmath>
#include <set>

// Lidos sem ordem; a linha que sobe sai com as chaves na ordem da tabela.
using Json = nlohmann::json;
using JsonOrdenado = nlohmann::ordered_json;

namespace {
// The one table every query here reads or writes.
const char *const kTabela = "vendas_estacionadas";
const char *const kSemInternetTransferir =
    "Sem internet: transferir a venda pra outro caixa precisa de conexão. Finalize aqui mesmo.";
const char *const kSemInternetPuxar = "Sem internet para puxar a venda.";
// Number of create rounds allowed when the server answers 409 for a taken number.
constexpr int kTentativas = 5;
// Caps the list both in the query's Limit and in the reading loop.
constexpr int kMaxLista = 60;
constexpr int kTempoMs = 30000;
// A leitura que confere uma resposta perdida: uma só, curta, para a tela não ficar presa mais 30 s.
constexpr int kTempoConferenciaMs = 10000;
constexpr int kPassoLinha = 74; // uma linha de 68 px a cada 74 px

// Every request goes through here with a 30 s default timeout. Only the confirming reads pass
// mesmoSemRede as true.
TResultado Rest(const std::string &metodo, const std::string &caminho, const std::string &corpo = "",
                const std::string &prefer = "", int tempoMs = kTempoMs, bool mesmoSemRede = false) {
  TChamada c = MontarChamada(false, metodo, caminho, corpo, prefer, tempoMs);
  c.MesmoSemRede = mesmoSemRede;
  return ChamarRenovando(c);
}

void RenovarSeSemToken() {
  if (SessaoToken().empty())
    RenovarSessao();
}

TCaminho DaLoja(TCaminho c) {
  // Restricts a query to the session's company.
  return std::move(c.Eq("empresa_id", SessaoEmpresaId()));
}

std::string TextoDe(const Json &o, const char *chave) {
  // A missing key or a value of another type reads as "", so a malformed row gives blanks rather
  // than an error.
  const auto it = o.find(chave);
  if (it == o.end() || !it->is_string())
    return "";
  return it->get<std::string>();
}

double NumeroDe(const Json &o, const char *chave) {
  // A missing or non-numeric value reads as 0.
  const auto it = o.find(chave);
  if (it == o.end() || !it->is_number())
    return 0;
  return it->get<double>();
}

// Um número de venda que veio como JSON: arredondado; fora da faixa de int vale 0.
int NumeroVenda(const Json &o) {
  // Rounds with the current rounding mode (to nearest by default). For example, 7.0 gives 7, while
  // -1 or 3e9 give 0.
  const double d = std::nearbyint(NumeroDe(o, "numero"));
  if (!std::isfinite(d) || d < 0 || d > 2147483647.0)
    return 0;
  return static_cast<int>(d);
}

// A linha do servidor é esta venda deste caixa: a mesma origem, o mesmo total e as mesmas linhas.
bool MesmaVenda(const Json &linha, const TVendaEst &venda, const std::string &caixa) {
  // A row matches when it has the same origin register, the same total in cents, the same item
  // count and the same items in order. The count is that of raw JSON entries, so a row with an
  // unreadable item does not match.
  if (!linha.is_object() || TextoDe(linha, "caixa_origem") != caixa)
    return false;
  if (EmCentavos(NumeroDe(linha, "total")) != EmCentavos(ArredondarCentavos(venda.total)))
    return false;
  const TVendaEst lida = LerVendaEst(linha);
  if (lida.qtdItens != static_cast<int>(venda.itens.size()))
    return false;
  return MesmosItensEst(lida.itens, venda.itens);
}

// Um item no formato da venda transferida, e de volta.
JsonOrdenado ItemEst(const TLinhaEst &item, int seq) {
  // id is written only when the product has one, and vendidoPorPeso only when true; precoCatalogo
  // repeats the line price.
  const TLinhaVenda &l = item.Linha;
  JsonOrdenado p;
  if (!l.ProdutoId.empty())
    p["id"] = l.ProdutoId;
  p["codigo"] = l.Codigo;
  p["descricao"] = l.Nome;
  p["preco"] = l.Preco;
  p["unidade"] = l.Unidade;
  if (item.PorPeso)
    p["vendidoPorPeso"] = true;
  JsonOrdenado o;
  o["seq"] = seq;
  o["produto"] = std::move(p);
  o["quantidade"] = l.Quantidade;
  o["precoCatalogo"] = l.Preco;
  return o;
}

bool LerItemEst(const Json &e, TLinhaEst &item) {
  // Fails on a non-object entry or a missing produto object. A missing unit becomes "UN", and a
  // missing quantity becomes 0.
  if (!e.is_object())
    return false;
  const auto p = e.find("produto");
  if (p == e.end() || !p->is_object())
    return false;
  TLinhaVenda &l = item.Linha;
  l.ProdutoId = TextoDe(*p, "id");
  l.Codigo = TextoDe(*p, "codigo");
  l.Nome = TextoDe(*p, "descricao");
  l.Unidade = TextoDe(*p, "unidade");
  if (l.Unidade.empty())
    l.Unidade = "UN";
  l.Preco = NumeroDe(*p, "preco");
  l.Quantidade = NumeroDe(e, "quantidade");
  const auto peso = p->find("vendidoPorPeso");
  item.PorPeso = peso != p->end() && peso->is_boolean() && peso->get<bool>();
  return true;
}
} // namespace

bool PesoPelaUnidade(const std::string &unidade) {
  // Matches kg or g in any letter case.
  const std::string u = Minusculas(unidade);
  return u == "kg" || u == "g";
}

bool MesmosItensEst(const std::vector<TLinhaEst> &a, const std::vector<TLinhaEst> &b) {
  // Compares in order: product id, code, price in cents and quantity in thousandths. So 1.2344 and
  // 1.2341 both give 1234 and count as equal. Names are not compared.
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const TLinhaVenda &x = a[i].Linha, &y = b[i].Linha;
    if (x.ProdutoId != y.ProdutoId || x.Codigo != y.Codigo || EmCentavos(x.Preco) != EmCentavos(y.Preco) ||
        std::llround(x.Quantidade * 1000) != std::llround(y.Quantidade * 1000))
      return false;
  }
  return true;
}

std::string CorpoVendaEst(const TVendaEst &venda, int numero, const std::string &empresa, const std::string &caixa,
                          const std::string &vendedorId, const std::string &vendedorNome) {
  // Keys come out in insertion order. Empty seller id or register goes as null, and cliente is
  // null when both the client number and id are empty. The client type defaults to CPF, seq counts
  // from 1, the total is rounded to cents, and fiscal and desconto_pct are fixed.
  JsonOrdenado o;
  o["empresa_id"] = empresa;
  o["numero"] = numero;
  o["vendedor_id"] = vendedorId.empty() ? JsonOrdenado() : JsonOrdenado(vendedorId);
  o["vendedor_nome"] = vendedorNome;
  o["caixa_origem"] = caixa.empty() ? JsonOrdenado() : JsonOrdenado(caixa);
  if (venda.clienteNumero.empty() && venda.clienteId.empty()) {
    o["cliente"] = nullptr;
  } else {
    JsonOrdenado c;
    if (!venda.clienteId.empty())
      c["id"] = venda.clienteId;
    c["tipo"] = venda.clienteTipo.empty() ? "CPF" : venda.clienteTipo;
    c["numero"] = venda.clienteNumero;
    if (!venda.clienteNome.empty())
      c["nome"] = venda.clienteNome;
    o["cliente"] = std::move(c);
  }
  o["fiscal"] = false;
  JsonOrdenado itens = JsonOrdenado::array();
  int seq = 0;
  for (const TLinhaEst &i : venda.itens)
    itens.push_back(ItemEst(i, ++seq));
  o["itens"] = std::move(itens);
  o["total"] = ArredondarCentavos(venda.total);
  o["desconto_pct"] = 0;
  // Texto que não é UTF-8 (um nome colado de outro lugar) não derruba a transferência.
  return o.dump(-1, ' ', false, JsonOrdenado::error_handler_t::replace);
}

bool ProximoNumeroEst(const std::string &resposta, int &numero) {
  // Picks the lowest positive number not in use. [1,2,4] gives 3, and an empty array gives 1. Rows
  // whose number reads as 0 never block 1. A reply that is not a JSON array returns false.
  const Json j = Json::parse(resposta, nullptr, false);
  if (j.is_discarded() || !j.is_array())
    return false;
  std::set<int> usados;
  for (const Json &e : j)
    if (e.is_object())
      usados.insert(NumeroVenda(e));
  numero = 1;
  while (usados.count(numero))
    ++numero;
  return true;
}

TVendaEst LerVendaEst(const nlohmann::json &o) {
  TVendaEst v;
  if (!o.is_object())
    return v;
  // qtdItens counts every entry in itens, but only readable entries go into the list; MesmaVenda
  // compares the two.
  v.numero = NumeroVenda(o);
  v.vendedor_nome = TextoDe(o, "vendedor_nome");
  v.caixa_origem = TextoDe(o, "caixa_origem");
  v.total = NumeroDe(o, "total");
  v.id = TextoDe(o, "id");
  if (v.id.empty()) {
    // Um id numérico também serve para apagar só esta linha.
    const auto it = o.find("id");
    int64_t n = 0;
    if (it != o.end() && InteiroDoJson(*it, n))
      v.id = std::to_string(n);
  }
  if (const auto c = o.find("cliente"); c != o.end() && c->is_object()) {
    v.clienteTipo = TextoDe(*c, "tipo");
    v.clienteNumero = TextoDe(*c, "numero");
    v.clienteId = TextoDe(*c, "id");
    v.clienteNome = TextoDe(*c, "nome");
  }
  if (const auto a = o.find("itens"); a != o.end() && a->is_array()) {
    v.qtdItens = static_cast<int>(a->size());
    for (const auto &e : *a)
      if (TLinhaEst i; LerItemEst(e, i))
        v.itens.push_back(std::move(i));
  }
  return v;
}

TConferenciaEst ConferirVendaEst(int numero, const TVendaEst &venda, const std::string &caixa) {
  // Reads the rows with this number, using the short timeout. Esta means one matches the local
  // sale, NaoEsta means the read worked but none matched, and SemResposta means the read itself
  // failed.
  const std::string caminho =
      DaLoja(
          std::move(
              TCaminho::Tabela(kTabela).Select("numero,caixa_origem,total,itens").Eq("numero", std::to_string(numero))))
          .Texto();
  const TResultado r = Rest("GET", caminho, "", "", kTempoConferenciaMs, true);
  if (!r.Ok || r.Status != 200)
    return TConferenciaEst::SemResposta;
  const Json j = Json::parse(r.Resposta, nullptr, false);
  if (j.is_discarded() || !j.is_array())
    return TConferenciaEst::SemResposta;
  for (const Json &linha : j)
    if (MesmaVenda(linha, venda, caixa))
      return TConferenciaEst::Esta;
  return TConferenciaEst::NaoEsta;
}

bool CriarVendaEst(const TVendaEst &venda, const std::string &caixa, const std::string &vendedorId,
                   std::string &mensagem, int &numero, bool *incerta) {
  // *incerta becomes true only when neither the POST nor the confirming read got an answer. numero
  // holds the chosen number even when the call fails.
  if (incerta)
    *incerta = false;
  RenovarSeSemToken();
  const std::string numeros = DaLoja(std::move(TCaminho::Tabela(kTabela).Select("numero"))).Texto();
  // Each round re-reads the used numbers, because another register may have taken the one just
  // tried.
  for (int tentativa = 1;; ++tentativa) {
    TResultado r = Rest("GET", numeros);
    int livre = 0;
    if (!r.Ok || r.Status != 200 || !ProximoNumeroEst(r.Resposta, livre)) {
      mensagem = kSemInternetTransferir;
      return false;
    }
    numero = livre;
    const std::string corpo = CorpoVendaEst(venda, livre, SessaoEmpresaId(), caixa, vendedorId, SessaoVendedor());
    r = Rest("POST", TCaminho::Tabela(kTabela).Texto(), corpo, "return=minimal");
    if (!r.Ok) {
      // O POST pode ter gravado: só a leitura diz se a venda está lá.
      switch (ConferirVendaEst(livre, venda, caixa)) {
      case TConferenciaEst::Esta:
        RegistrarEvento("transferência " + std::to_string(livre) + ": resposta perdida, venda conferida no servidor");
        return true;
      case TConferenciaEst::NaoEsta:
        mensagem = kSemInternetTransferir;
        return false;
      case TConferenciaEst::SemResposta:
        if (incerta)
          *incerta = true;
        RegistrarEvento("transferência " + std::to_string(livre) + ": sem resposta do servidor nem da conferência",
                        true);
        mensagem = "O servidor não respondeu: a venda pode ter ido com o número " + std::to_string(livre) +
                   ". Aperte Tab de novo para conferir antes de finalizar aqui.";
        return false;
      }
    }
    // 200, 201 and 204 mean saved; any other status except 409 ends at once with that code in the
    // message.
    if (r.Status == 200 || r.Status == 201 || r.Status == 204)
      return true;
    if (r.Status == 409) {
      if (tentativa < kTentativas)
        continue;
      mensagem = "Não foi possível transferir agora. Tente de novo.";
      return false;
    }
    mensagem = "Falha ao transferir a venda (" + std::to_string(r.Status) + ").";
    return false;
  }
}

bool ListarVendasEst(std::vector<TVendaEst> &lista, int &quantidade, std::string &mensagem) {
  // The outputs are cleared first, so on failure the caller sees an empty list. On success,
  // quantidade equals the list size.
  lista.clear();
  quantidade = 0;
  RenovarSeSemToken();
  const std::string caminho = DaLoja(std::move(TCaminho::Tabela(kTabela)
                                                   .Select("numero,vendedor_nome,caixa_origem,cliente,itens,total")
                                                   .Order("numero.asc")
                                                   .Limit(kMaxLista)))
                                  .Texto();
  const TResultado r = Rest("GET", caminho);
  const Json j = r.Ok && r.Status == 200 ? Json::parse(r.Resposta, nullptr, false) : Json();
  // A reply that parses but is not an array counts as success with an empty list.
  if (!r.Ok || r.Status != 200 || j.is_discarded()) {
    mensagem = "Sem internet para ver as vendas transferidas.";
    return false;
  }
  if (j.is_array())
    for (const Json &e : j) {
      if (quantidade >= kMaxLista)
        break;
      lista.push_back(LerVendaEst(e));
      ++quantidade;
    }
  return true;
}

bool BuscarVendaEst(int numero, TVendaEst &venda, std::string &mensagem) {
  RenovarSeSemToken();
  const std::string caminho =
      DaLoja(std::move(TCaminho::Tabela(kTabela).Select("*").Limit(1).Eq("numero", std::to_string(numero)))).Texto();
  const TResultado r = Rest("GET", caminho);
  if (!r.Ok || r.Status != 200) {
    mensagem = kSemInternetPuxar;
    return false;
  }
  const Json j = Json::parse(r.Resposta, nullptr, false);
  // Unparsable JSON reads like a network failure; an empty array means no sale has that number.
  if (j.is_discarded()) {
    mensagem = kSemInternetPuxar;
    return false;
  }
  if (!j.is_array() || j.empty() || !j.front().is_object()) {
    mensagem = "Não existe venda transferida com o número " + std::to_string(numero) + ".";
    return false;
  }
  venda = LerVendaEst(j.front());
  return true;
}

TApagarEst ApagarVendaEst(int numero, const std::string &id) {
  // Filters by number and, when known, by id, so only this row goes. With return=representation
  // the server sends back the deleted rows, so an empty array means nothing matched.
  TCaminho c = TCaminho::Tabela(kTabela);
  c.Eq("numero", std::to_string(numero));
  if (!id.empty())
    c.Eq("id", id);
  const TResultado r = Rest("DELETE", DaLoja(std::move(c)).Texto(), "", "return=representation");
  if (!r.Ok)
    return TApagarEst::SemResposta;
  if (r.Status != 200)
    return TApagarEst::NaoApagada;
  const Json j = Json::parse(r.Resposta, nullptr, false);
  return !j.is_discarded() && j.is_array() && !j.empty() ? TApagarEst::Apagada : TApagarEst::NaoApagada;
}

TExisteEst VendaEstExiste(const std::string &id) {
  // An empty id returns SemResposta without sending a request.
  if (id.empty())
    return TExisteEst::SemResposta;
  const std::string caminho = DaLoja(std::move(TCaminho::Tabela(kTabela).Select("id").Eq("id", id))).Texto();
  const TResultado r = Rest("GET", caminho, "", "", kTempoConferenciaMs, true);
  if (!r.Ok || r.Status != 200)
    return TExisteEst::SemResposta;
  const Json j = Json::parse(r.Resposta, nullptr, false);
  if (j.is_discarded() || !j.is_array())
    return TExisteEst::SemResposta;
  return j.empty() ? TExisteEst::NaoExiste : TExisteEst::Existe;
}

// ---- painel ----

void TPainelPuxar::Abrir() {
  // State is reset before loading, because Recarregar may set Mensagem when listing fails.
  Visivel = true;
  Numero.clear();
  Mensagem.clear();
  Selecionado = 0;
  Rolagem = 0;
  Puxando = false;
  Recarregar();
}

void TPainelPuxar::Recarregar() {
  int quantidade = 0;
  std::string erro;
  if (!ListarVendasEst(Lista, quantidade, erro)) {
    Lista.clear();
    Mensagem = erro;
  }
  // Keeps the selection on an existing row; with an empty list it becomes 0.
  Selecionado = std::clamp(Selecionado, 0, std::max(0, static_cast<int>(Lista.size()) - 1));
}

void TPainelPuxar::Puxar(int numero) {
  // Puxando keeps keys, clicks and repeated Enter from starting a second pull while one runs.
  if (Puxando)
    return;
  Puxando = true;
  TVendaEst venda;
  std::string mensagem;
  bool puxou = false;
  if (BuscarVendaEst(numero, venda, mensagem)) {
    if (AoPuxar)
      puxou = AoPuxar(venda, mensagem);
  }
  Puxando = false;
  if (puxou) {
    Fechar();
    return;
  }
  // A lista do servidor mudou (outro caixa puxou, ou nunca houve esse número): lê de novo, a frase fica.
  Recarregar();
  // Set after Recarregar, so the fetch or AoPuxar message replaces any listing error.
  Mensagem = mensagem;
}

bool TPainelPuxar::KeyDown(int tecla) {
  // Returns true for each key it handles; during a pull it swallows every key.
  if (Puxando)
    return true;
  switch (tecla) {
  case plat::VK_BACK:
    if (!Numero.empty())
      Numero.pop_back();
    return true;
  case plat::VK_RETURN:
    // A typed number takes precedence over the selected row. Numero holds at most 6 digits, so
    // stoi cannot overflow.
    if (!Numero.empty())
      Puxar(std::stoi(Numero));
    else if (Selecionado >= 0 && Selecionado < static_cast<int>(Lista.size()))
      Puxar(Lista[static_cast<size_t>(Selecionado)].numero);
    else
      Mensagem = "Digite o número da venda.";
    return true;
  case plat::VK_ESCAPE:
    Fechar();
    return true;
  case plat::VK_UP:
    // The arrows move the selection only while no number is typed.
    if (Numero.empty() && Selecionado > 0)
      --Selecionado;
    return true;
  case plat::VK_DOWN:
    if (Numero.empty() && Selecionado < static_cast<int>(Lista.size()) - 1)
      ++Selecionado;
    return true;
  default:
    return false;
  }
}

void TPainelPuxar::KeyPress(const std::string &caractere) {
  // Accepts a single ASCII digit only; typing a digit clears the current message.
  if (Puxando || caractere.size() != 1 || caractere[0] < '0' || caractere[0] > '9')
    return;
  if (Numero.size() < 6) {
    Numero += caractere;
    Mensagem.clear();
  }
}

void TPainelPuxar::MouseDown(int x, int y) {
  if (Puxando)
    return;
  if (Dentro(RetVoltar, x, y)) {
    Fechar();
    return;
  }
  if (Dentro(RetPuxar, x, y)) {
    // The pull button acts like Enter: the typed number first, then the selected row.
    KeyDown(plat::VK_RETURN);
    return;
  }
  for (size_t i = 0; i < RetLinhas.size() && i < Lista.size(); ++i) {
    if (!Dentro(RetLinhas[i], x, y))
      continue;
    // Clicking a row selects it and clears the typed number, so the row's number is the one
    // pulled.
    Selecionado = static_cast<int>(i);
    Numero.clear();
    Puxar(Lista[i].numero);
    return;
  }
}

bool TPainelPuxar::MouseMove(int x, int y) {
  bool sobre = Dentro(RetVoltar, x, y) || Dentro(RetPuxar, x, y);
  for (size_t i = 0; !sobre && i < RetLinhas.size() && i < Lista.size(); ++i)
    sobre = Dentro(RetLinhas[i], x, y);
  // Returns true only when the hover state changes, so a repaint is needed only then.
  const bool mudou = sobre != sobreBotao_;
  sobreBotao_ = sobre;
  return mudou;
}

bool TPainelPuxar::MouseWheel(int delta) {
  // Each 120 units of wheel delta moves one 74 px row, and a positive delta scrolls up. Example:
  // -240 adds 148. A delta of 60 moves nothing because of the integer division. The result is
  // clamped at 0 only.
  Rolagem = std::max(0, Rolagem - (delta / 120) * kPassoLinha);
  return true;
}
