#include "data/ufila.h"

#include "core/uguid.h"
#include "core/upasta.h"
#include "core/utexto.h"
#include "core/uvigia.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/text.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>

namespace fs = std::filesystem;

namespace {

bool TerminaEm(std::string_view nome, std::string_view extensao) {
  if (nome.size() <= extensao.size())
    return false;
  for (size_t i = 0; i < extensao.size(); ++i)
    if (plat::AsciiLower(nome[nome.size() - extensao.size() + i]) != plat::AsciiLower(extensao[i]))
      return false;
  return true;
}

// Os nomes "*<extensao>" direto na pasta (só arquivos), na ordem em que a pasta os dá.
std::vector<std::string> Nomes(const std::string &pasta, std::string_view extensao) {
  std::vector<std::string> nomes;
  plat::ListFiles(pasta, [&](std::string_view nome) {
    if (TerminaEm(nome, extensao))
      nomes.emplace_back(nome);
  });
  return nomes;
}

// O que a contagem aprendeu da pasta: cada venda com a criação mais antiga vista com o nome dela (segundos Unix;
// NaN enquanto não lida) e a hora de mudança da pasta quando foi listada. Enquanto essa hora não muda, nenhum
// arquivo entrou, saiu ou foi regravado (regravar é criar outro e renomear por cima), então os nomes e as criações
// são os mesmos e a contagem sai da memória, sem listar a pasta.
struct TContagem {
  std::mutex trava;
  std::string pasta;
  fs::file_time_type mudanca{};
  bool reusavel = false;  // a listagem vale enquanto a hora de mudança da pasta for a mesma
  uint64_t listadaEm = 0; // tick da listagem
  uint64_t listagens = 0;
  struct TVenda {
    double nasceu;     // segundos Unix; NaN enquanto não lida
    uint64_t listagem; // a última listagem que a viu
  };
  // Procurada pelo nome que a pasta dá, sem copiá-lo.
  struct THash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, TVenda, THash, std::equal_to<>> vendas;
};

TContagem &Contagem() {
  static TContagem c;
  return c;
}

struct TLeituraCriacaoTrocada {
  std::mutex trava;
  TLeituraCriacao f;
};
TLeituraCriacaoTrocada &LeituraCriacao() {
  static TLeituraCriacaoTrocada l;
  return l;
}

// A hora de mudança de uma pasta só prova que ela não mudou quando é bem mais velha que a listagem: o sistema de
// arquivos carimba com um relógio grosso (um tique do núcleo; 2 s em FAT), e o que mudasse no mesmo tique da
// listagem deixaria a mesma hora.
constexpr auto kPastaQuieta = std::chrono::seconds(3);
// Mesmo com a pasta quieta, lista de novo depois deste tempo (ms): um sistema de arquivos que não carimba a pasta
// erra a contagem por no máximo isto.
constexpr uint64_t kListarDeNovoMs = 30000;
constexpr double kNaoLida = std::numeric_limits<double>::quiet_NaN();

double TresCasas(double v) {
  return std::nearbyint(v * 1000.0) / 1000.0;
}

// O nome gravado de uma forma fiado ("Caderneta", "Carteira").
bool FormaGravadaFiado(std::string_view forma) {
  return forma == FormaGravada(TFormaPagamento::Caderneta) || forma == FormaGravada(TFormaPagamento::Carteira);
}

// Texto vazio vai como null.
TRegistroFila TextoOuNulo(const std::string &s) {
  return s.empty() ? TRegistroFila(nullptr) : TRegistroFila(s);
}

// Um item como o registro o grava; quem chama decide se o preço e a quantidade vão arredondados.
TRegistroFila ItemRegistro(const TLinhaVenda &l, double preco, double quantidade) {
  TRegistroFila o;
  o["produto_id"] = TextoOuNulo(l.ProdutoId);
  o["nome"] = l.Nome;
  o["preco"] = preco;
  o["quantidade"] = quantidade;
  return o;
}

constexpr const char *kStatusCarrinhoCancelado = "carrinho_cancelado";

// A gravação trocada por um teste; o enviador também grava (os textos de "local"), então é lida sob a trava.
struct TGravacaoTrocada {
  std::mutex trava;
  TGravacaoRegistro f;
};
TGravacaoTrocada &Gravacao() {
  static TGravacaoTrocada g;
  return g;
}

// Toda regravação de um registro de venda passa por aqui: a gravação atômica, ou a que um teste pôs no lugar.
bool GravarRegistro(const std::string &caminho, std::string_view texto, std::string &erro) {
  TGravacaoRegistro f;
  {
    std::lock_guard g(Gravacao().trava);
    f = Gravacao().f;
  }
  return f ? f(caminho, texto, &erro) : plat::WriteFileAtomic(caminho, texto, &erro);
}

// Garante o objeto "local"; quando falta, entra no lugar dele, antes de "status_fila".
void ComLocal(TRegistroFila &venda) {
  auto it = venda.find("local");
  if (it != venda.end()) {
    if (!it->is_object())
      *it = TRegistroFila::object();
    return;
  }
  TRegistroFila r = TRegistroFila::object();
  for (auto &[k, v] : venda.items()) {
    if (k == "status_fila")
      r["local"] = TRegistroFila::object();
    r[k] = std::move(v);
  }
  if (!r.contains("local"))
    r["local"] = TRegistroFila::object();
  venda = std::move(r);
}

} // namespace

// ---- a pasta ----

std::string PastaFilaEm(const std::string &pastaDados) {
  return pastaDados + "fila/";
}

std::string PastaEnviadas(const std::string &pastaFila) {
  return pastaFila + "enviadas/";
}

std::string PastaFila() {
  std::string pasta = PastaFilaEm(PastaDados());
  plat::ForceDirectories(pasta.substr(0, pasta.size() - 1));
  return pasta;
}

std::string PastaFilaGravavel() {
  const std::string pasta = PastaFila();
  return plat::DirectoryWritable(pasta) ? pasta : "";
}

std::vector<std::string> ListarFila(const std::string &pasta, std::string_view extensao) {
  // A chave minúscula de cada nome calculada uma vez, não a cada comparação.
  std::vector<std::pair<std::string, std::string>> chaves;
  for (std::string &nome : Nomes(pasta, extensao)) {
    std::string chave = plat::AsciiLower(nome);
    chaves.emplace_back(std::move(chave), std::move(nome));
  }
  std::sort(chaves.begin(), chaves.end());
  std::vector<std::string> nomes;
  nomes.reserve(chaves.size());
  for (auto &c : chaves)
    nomes.push_back(std::move(c.second));
  return nomes;
}

std::string NomeDe(const std::string &caminho) {
  const auto p = caminho.find_last_of('/');
  return p == std::string::npos ? caminho : caminho.substr(p + 1);
}

std::string PastaDe(const std::string &caminho) {
  const auto p = caminho.find_last_of('/');
  return p == std::string::npos ? "" : caminho.substr(0, p + 1);
}

std::string CaminhoEnviada(const std::string &caminho) {
  return PastaEnviadas(PastaDe(caminho)) + NomeDe(caminho);
}

std::string CaminhoVenda(const std::string &pasta, const std::string &clientRef) {
  return pasta + clientRef + ".json";
}

bool VendaRegistrada(const std::string &clientRef) {
  const std::string naFila = CaminhoVenda(PastaFila(), clientRef);
  return plat::FileExists(naFila) || plat::FileExists(CaminhoEnviada(naFila));
}

// ---- os registros ----

int LerRegistroFila(const std::string &caminho, TRegistroFila &registro) {
  std::error_code ec;
  const auto tam = fs::file_size(caminho, ec);
  if (!ec && tam > kMaiorArquivo)
    return -1;
  std::string dados;
  if (!plat::ReadFile(caminho, dados))
    return 0;
  registro = TRegistroFila::parse(dados, nullptr, false);
  return registro.is_object() ? 1 : -1;
}

std::string TextoRegistroFila(const TRegistroFila &registro) {
  return registro.dump(-1, ' ', false, TRegistroFila::error_handler_t::replace) + "\n";
}

std::string CampoTexto(const TRegistroFila &o, const char *chave) {
  if (!o.is_object())
    return "";
  const auto it = o.find(chave);
  return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

double CampoNumero(const TRegistroFila &o, const char *chave) {
  if (!o.is_object())
    return 0;
  const auto it = o.find(chave);
  return it != o.end() && it->is_number() ? it->get<double>() : 0.0;
}

const TRegistroFila &CampoObjeto(const TRegistroFila &o, const char *chave) {
  static const TRegistroFila vazio = TRegistroFila::object();
  if (!o.is_object())
    return vazio;
  const auto it = o.find(chave);
  return it != o.end() && it->is_object() ? *it : vazio;
}

const TRegistroFila &CampoLista(const TRegistroFila &o, const char *chave) {
  static const TRegistroFila vazia = TRegistroFila::array();
  if (!o.is_object())
    return vazia;
  const auto it = o.find(chave);
  return it != o.end() && it->is_array() ? *it : vazia;
}

// ---- mudanças ----

std::recursive_mutex &TravaFila() {
  static std::recursive_mutex t;
  return t;
}

bool MoverParaEnviadas(const std::string &caminho, std::string &destino, std::string &erro) {
  const std::string pasta = PastaEnviadas(PastaDe(caminho));
  if (!plat::ForceDirectories(pasta, &erro))
    return false;
  destino = pasta + NomeDe(caminho);
  if (plat::MoveNoReplace(caminho, destino, &erro))
    return true;
  if (!plat::FileExists(caminho))
    return false;
  destino = pasta + NomeDe(caminho) + "." + std::to_string(plat::GetTickCount64());
  return plat::MoveNoReplace(caminho, destino, &erro);
}

bool SepararCorrompido(const std::string &caminho, std::string &erro) {
  const std::string pasta = PastaDe(caminho) + "corrompidas/";
  return plat::ForceDirectories(pasta, &erro) &&
         plat::MoveNoReplace(caminho, pasta + NomeDe(caminho) + "." + std::to_string(plat::GetTickCount64()), &erro);
}

bool MarcarEnviado(const std::string &caminho) {
  return plat::WriteFileAtomic(caminho + ".ok", "enviado");
}

bool JaEnviado(const std::string &caminho) {
  return plat::FileExists(caminho + ".ok");
}

bool GravarLocal(const std::string &caminho, const std::string &chave, const std::string &valor) {
  return GravarLocal(caminho, TCamposLocal{{chave, valor}});
}

bool GravarLocal(const std::string &caminho, const TCamposLocal &campos) {
  std::string chaves;
  for (const auto &[chave, valor] : campos)
    chaves += (chaves.empty() ? "" : ", ") + chave;
  std::lock_guard g(TravaFila());
  // A venda pode ter ido para "enviadas" no meio: grava lá, nunca recria a da fila.
  std::string alvo = caminho;
  if (!plat::FileExists(alvo)) {
    alvo = CaminhoEnviada(caminho);
    if (!plat::FileExists(alvo)) {
      RegistrarErroFundo("GravarLocal: venda " + NomeDe(caminho) + " não está na fila nem em enviadas (" + chaves +
                         ")");
      return false;
    }
  }
  TRegistroFila venda;
  if (LerRegistroFila(alvo, venda) != 1) {
    RegistrarErroFundo("GravarLocal: venda " + NomeDe(alvo) + " ilegível (" + chaves + ")");
    return false;
  }
  ComLocal(venda);
  for (const auto &[chave, valor] : campos) {
    venda["local"].erase(chave);
    venda["local"][chave] = valor;
  }
  std::string erro;
  if (!GravarRegistro(alvo, TextoRegistroFila(venda), erro)) {
    RegistrarErroFundo("GravarLocal: não gravei " + chaves + " em " + NomeDe(alvo) + ": " + erro);
    return false;
  }
  return true;
}

std::string CaminhoNaFila(const std::string &arquivo) {
  const std::string pasta = PastaDe(arquivo);
  constexpr std::string_view kEnviadas = "enviadas/";
  if (pasta.size() > kEnviadas.size() &&
      pasta.compare(pasta.size() - kEnviadas.size(), kEnviadas.size(), kEnviadas) == 0)
    return pasta.substr(0, pasta.size() - kEnviadas.size()) + NomeDe(arquivo);
  return arquivo;
}

TCancelamentoRegistro GravarCancelamentoVenda(const std::string &arquivo, const TCancelamentoVenda &cancelamento,
                                              bool nfceCancelada, bool emEnviadas, int esperaMs,
                                              const std::function<void()> &antesDeGravar, std::string &erro) {
  std::unique_lock<std::recursive_mutex> g(TravaFila(), std::defer_lock);
  const auto ate = std::chrono::steady_clock::now() + std::chrono::milliseconds(esperaMs);
  while (!g.try_lock()) {
    if (std::chrono::steady_clock::now() >= ate) {
      erro = "O envio das vendas está ocupado agora. Tente de novo em instantes.";
      return TCancelamentoRegistro::Ocupada;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const std::string naFila = CaminhoNaFila(arquivo), enviada = CaminhoEnviada(naFila);
  const bool estaNaFila = plat::FileExists(naFila);
  if (!estaNaFila && !plat::FileExists(enviada)) {
    erro = "Não achei esta venda no caixa.";
    return TCancelamentoRegistro::Sumiu;
  }
  const std::string alvo = estaNaFila ? naFila : enviada;
  TRegistroFila venda;
  if (LerRegistroFila(alvo, venda) != 1 || !venda.contains("pedido") || !venda["pedido"].is_object()) {
    erro = "Não consegui ler esta venda.";
    return TCancelamentoRegistro::NaoGravou;
  }
  if (LerCamposVenda(venda).Cancelada())
    return TCancelamentoRegistro::JaCancelada;
  if (!estaNaFila && !emEnviadas)
    return TCancelamentoRegistro::EmEnviadas;
  venda["pedido"]["status"] = "cancelado";
  ComLocal(venda);
  if (nfceCancelada) {
    venda["local"].erase(kLocalNfce);
    venda["local"][kLocalNfce] = kNfceCancelada;
  }
  TRegistroFila canc;
  canc["motivo"] = cancelamento.Motivo;
  canc["quem"] = cancelamento.Quem;
  canc["codigo"] = cancelamento.Codigo;
  canc["em"] = cancelamento.Em;
  venda["local"].erase("cancelamento");
  venda["local"]["cancelamento"] = std::move(canc);
  const std::string texto = TextoRegistroFila(venda);
  if (antesDeGravar)
    antesDeGravar();
  if (!GravarRegistro(alvo, texto, erro))
    return TCancelamentoRegistro::NaoGravou;
  return estaNaFila ? TCancelamentoRegistro::NaFila : TCancelamentoRegistro::EmEnviadas;
}

// ---- contagem ----

int ContarPendentes(int idadeMinima) {
  const std::string pasta = PastaFilaGravavel();
  if (pasta.empty())
    return 0;
  const double agora = plat::UnixSeconds(plat::NowUtc());
  TLeituraCriacao criacao;
  {
    std::lock_guard g(LeituraCriacao().trava);
    criacao = LeituraCriacao().f;
  }
  auto &c = Contagem();
  std::lock_guard<std::mutex> g(c.trava);
  // A criação só é lida quando pode mudar a contagem: a que ainda não se sabe e, depois de a pasta mudar, a da
  // venda que ainda não conta (regravada, ela traz a criação do arquivo novo, e a mais antiga vence).
  auto ler = [&](const std::string &nome, double &nasceu, bool listada) {
    if (idadeMinima <= 0 || (!std::isnan(nasceu) && (!listada || agora - nasceu >= idadeMinima)))
      return;
    double lida = 0;
    if (criacao ? criacao(pasta + nome, lida) : plat::FileBirthTime(pasta + nome, lida))
      nasceu = std::isnan(nasceu) ? lida : std::min(nasceu, lida);
  };
  const auto antes = fs::file_time_type::clock::now();
  std::error_code ec;
  const fs::file_time_type mudanca = fs::last_write_time(pasta, ec);
  const uint64_t tick = plat::GetTickCount64();
  if (ec || !c.reusavel || c.pasta != pasta || mudanca != c.mudanca || tick - c.listadaEm >= kListarDeNovoMs) {
    if (c.pasta != pasta)
      c.vendas.clear();
    const uint64_t listagem = ++c.listagens;
    plat::ListFiles(pasta, [&](std::string_view nome) {
      if (!TerminaEm(nome, ".json"))
        return;
      auto it = c.vendas.find(nome);
      if (it == c.vendas.end())
        it = c.vendas.emplace(std::string(nome), TContagem::TVenda{kNaoLida, listagem}).first;
      it->second.listagem = listagem;
      ler(it->first, it->second.nasceu, true);
    });
    std::erase_if(c.vendas, [&](const auto &v) { return v.second.listagem != listagem; });
    c.pasta = pasta;
    c.mudanca = mudanca;
    c.reusavel = !ec && mudanca + kPastaQuieta < antes;
    c.listadaEm = tick;
  } else {
    for (auto &[nome, v] : c.vendas)
      ler(nome, v.nasceu, false);
  }
  if (idadeMinima <= 0)
    return int(c.vendas.size());
  int n = 0;
  for (const auto &[nome, v] : c.vendas)
    n += !std::isnan(v.nasceu) && agora - v.nasceu >= idadeMinima;
  return n;
}

void DefinirLeituraCriacao(TLeituraCriacao f) {
  std::lock_guard g(LeituraCriacao().trava);
  LeituraCriacao().f = std::move(f);
}

// ---- o registro da venda ----

void DefinirGravacaoRegistro(TGravacaoRegistro f) {
  std::lock_guard g(Gravacao().trava);
  Gravacao().f = std::move(f);
}

std::string NovoClientRef() {
  return NovoGuid();
}

bool TemFiado(const TPagtos &pagamentos) {
  for (const TPagto &p : pagamentos)
    if (FormaFiado(p.forma))
      return true;
  return false;
}

TDinheiroVenda DinheiroDaVenda(const TPagtos &pagamentos) {
  TDinheiroVenda d;
  for (const TPagto &p : pagamentos) {
    d.Troco += p.troco;
    if (p.forma == TFormaPagamento::Dinheiro) {
      d.Recebido += p.recebido;
      d.TemDinheiro = true;
    }
  }
  d.Recebido = ArredondarCentavos(d.Recebido);
  d.Troco = ArredondarCentavos(d.Troco);
  return d;
}

int PagamentoPrincipal(const TPagtos &pagamentos) {
  int melhor = -1;
  for (int i = 0; i < static_cast<int>(pagamentos.size()); ++i)
    if (melhor < 0 || pagamentos[i].valor > pagamentos[melhor].valor)
      melhor = i;
  return melhor;
}

std::string MontarRegistroVenda(const TDadosRegistro &d) {
  using ojson = TRegistroFila;
  const int principal = PagamentoPrincipal(d.Pagamentos);
  // Sem pagamentos o pedido vai como dinheiro.
  const TFormaPagamento forma = principal >= 0 ? d.Pagamentos[principal].forma : TFormaPagamento::Dinheiro;
  const TDinheiroVenda dinheiro = DinheiroDaVenda(d.Pagamentos);
  const double recebido = dinheiro.Recebido, troco = dinheiro.Troco;
  const bool entrega = d.Entrega && !d.EnderecoEntrega.empty();

  ojson pedido;
  pedido["empresa_id"] = d.EmpresaId;
  pedido["vendedor_id"] = TextoOuNulo(d.VendedorId);
  pedido["caixa"] = d.Caixa;
  pedido["forma_pagamento"] = FormaGravada(forma);
  pedido["tipo_cartao"] = TextoOuNulo(std::string(TipoCartaoGravado(forma)));
  pedido["subtotal"] = ArredondarCentavos(d.Subtotal);
  pedido["total"] = ArredondarCentavos(d.Total);
  // Em precisão dupla: em simples 12.35 viraria 12.3500003814697.
  pedido["desconto_pct"] = d.DescontoPct > 0 ? ArredondarCentavos(d.DescontoPct) : 0.0;
  pedido["cupom_codigo"] = TextoOuNulo(d.CupomCodigo);
  pedido["cupom_desconto"] = d.CupomCodigo.empty() ? 0.0 : ArredondarCentavos(d.CupomDesconto);
  pedido["origem"] = "checkout";
  pedido["status"] = entrega && d.TemMotoboy ? "aceito" : "concluido";
  pedido["entrega_endereco"] = entrega ? ojson(d.EnderecoEntrega) : ojson(nullptr);
  pedido["feito_em_desktop"] = true;
  pedido["criado_em"] = d.CriadoEm;
  pedido["cliente_id"] = TextoOuNulo(d.ClienteId);
  pedido["cliente_nome"] = TextoOuNulo(d.ClienteNome);
  pedido["cliente_cpf_cnpj"] = TextoOuNulo(d.ClienteDoc);
  pedido["valor_recebido"] = recebido > 0 ? ojson(recebido) : ojson(nullptr);
  pedido["troco"] = recebido > 0 ? ojson(troco) : ojson(nullptr);
  // A chave some (não vai null) quando a carteira do funcionário não paga nada desta venda.
  if (!d.FuncionarioId.empty() &&
      ((principal >= 0 && d.Pagamentos[principal].forma == TFormaPagamento::Carteira) || TemFiado(d.Pagamentos)))
    pedido["carteira_vendedor_id"] = d.FuncionarioId;
  pedido["client_ref"] = d.ClientRef;

  ojson itens = ojson::array();
  ojson unidades = ojson::array();
  for (const TLinhaVenda &i : d.Itens) {
    itens.push_back(ItemRegistro(i, ArredondarCentavos(i.Preco), TresCasas(i.Quantidade)));
    unidades.push_back(i.Unidade);
  }

  ojson pagamentos = ojson::array();
  for (const TPagto &p : d.Pagamentos) {
    const bool dinheiro = p.forma == TFormaPagamento::Dinheiro;
    ojson o;
    o["empresa_id"] = d.EmpresaId;
    o["forma"] = FormaGravada(p.forma);
    o["tipo_cartao"] = TextoOuNulo(std::string(TipoCartaoGravado(p.forma)));
    o["valor"] = ArredondarCentavos(p.valor);
    o["recebido"] = dinheiro ? ojson(ArredondarCentavos(p.recebido)) : ojson(nullptr);
    o["troco"] = dinheiro ? ojson(ArredondarCentavos(p.troco)) : ojson(nullptr);
    o["fora_do_sistema"] = p.fora_do_sistema;
    pagamentos.push_back(std::move(o));
  }

  const double desconto = ArredondarCentavos(ArredondarCentavos(d.Subtotal) - ArredondarCentavos(d.Total));
  ojson local;
  local["cupom"] = d.Cupom;
  local["desconto"] = desconto > 0 ? desconto : 0.0;
  local["caixa"] = d.Caixa;
  local["cliente"] = d.Legenda;
  local["entrega"] = entrega ? d.EnderecoEntrega : std::string();
  local["dividido"] = d.Dividido;
  local["unidades"] = std::move(unidades);

  ojson r;
  r["pedido"] = std::move(pedido);
  r["itens"] = std::move(itens);
  r["pagamentos"] = std::move(pagamentos);
  r["local"] = std::move(local);
  r["status_fila"] = "pendente";
  // Texto inválido num nome (UTF-8 quebrado) vira U+FFFD em vez de lançar: a venda não pode se perder por isso.
  return TextoRegistroFila(r);
}

std::string MontarRegistroCarrinhoCancelado(const TDadosCarrinhoCancelado &d) {
  TRegistroFila pedido;
  pedido["criado_em"] = d.CriadoEm;
  pedido["vendedor_id"] = d.VendedorId;
  pedido["caixa"] = d.Caixa;
  pedido["total"] = d.Total;
  pedido["status"] = kStatusCarrinhoCancelado;
  pedido["forma_pagamento"] = "";
  pedido["tipo_cartao"] = nullptr;
  pedido["cliente_cpf_cnpj"] = nullptr;
  pedido["liberado_por"] = d.LiberadoPor;
  TRegistroFila itens = TRegistroFila::array(), unidades = TRegistroFila::array();
  for (const TLinhaVenda &i : d.Itens) {
    itens.push_back(ItemRegistro(i, i.Preco, i.Quantidade));
    unidades.push_back(i.Unidade);
  }
  TRegistroFila r;
  r["pedido"] = std::move(pedido);
  r["itens"] = std::move(itens);
  r["local"] = TRegistroFila{{"unidades", std::move(unidades)}};
  // Sem a quebra de linha de TextoRegistroFila: os carrinhos já gravados são assim.
  return r.dump(-1, ' ', false, TRegistroFila::error_handler_t::replace);
}

bool GravarRegistroVenda(const std::string &pasta, const std::string &clientRef, const std::string &texto,
                         std::string &caminho, std::string &erro) {
  caminho = CaminhoVenda(pasta, clientRef);
  erro.clear();
  if (!GravarRegistro(caminho, texto, erro)) {
    // Um ".tmp" que sobrou não é lido por ninguém, mas é meia venda no disco: sai já.
    plat::DeleteFile(caminho + ".tmp");
    if (erro.empty())
      erro = "Não consegui gravar " + caminho;
    return false;
  }
  return true;
}

int LerVendaFila(const std::string &caminho, TRegistroFila &venda) {
  const int r = LerRegistroFila(caminho, venda);
  if (r != 1)
    return r;
  const auto fim = venda.end(), pedido = venda.find("pedido"), itens = venda.find("itens"),
             pagamentos = venda.find("pagamentos"), local = venda.find("local");
  if (pedido == fim || !pedido->is_object() || itens == fim || !itens->is_array() || pagamentos == fim ||
      !pagamentos->is_array() || (local != fim && !local->is_object()))
    return -1;
  return 1;
}

bool VendaComFiado(const TRegistroFila &venda) {
  for (const auto &p : CampoLista(venda, "pagamentos"))
    if (FormaGravadaFiado(CampoTexto(p, "forma")))
      return true;
  return false;
}

// ---- o registro da venda visto pelos outros módulos ----

namespace {

TFormaLida FormaLida(const TRegistroFila &o, const char *chaveForma) {
  TFormaLida f;
  f.Nome = CampoTexto(o, chaveForma);
  f.Cartao = f.Nome == FormaGravada(TFormaPagamento::Debito);
  const std::string tipo = CampoTexto(o, "tipo_cartao");
  for (const TFormaPagamento k :
       {TFormaPagamento::Dinheiro, TFormaPagamento::Debito, TFormaPagamento::Credito, TFormaPagamento::Pix,
        TFormaPagamento::Voucher, TFormaPagamento::Caderneta, TFormaPagamento::Carteira})
    if (f.Nome == FormaGravada(k) && (!f.Cartao || tipo == TipoCartaoGravado(k)))
      f.Tipo = k;
  return f;
}

} // namespace

bool TVendaLida::Cancelada() const {
  return Status == "cancelado";
}

bool TVendaLida::CarrinhoCancelado() const {
  return Status == kStatusCarrinhoCancelado;
}

bool TVendaLida::NfceEmitida() const {
  return Nfce == kNfceAutorizada || Nfce == kNfceContingencia;
}

TVendaLida LerCamposVenda(const TRegistroFila &registro) {
  TVendaLida v;
  const TRegistroFila &pedido = CampoObjeto(registro, "pedido"), &local = CampoObjeto(registro, "local");
  v.TemPedido = registro.is_object() && registro.contains("pedido") && registro["pedido"].is_object();
  v.EmpresaId = CampoTexto(pedido, "empresa_id");
  v.VendedorId = CampoTexto(pedido, "vendedor_id");
  v.Caixa = CampoTexto(pedido, "caixa");
  v.ClientRef = CampoTexto(pedido, "client_ref");
  v.CriadoEm = CampoTexto(pedido, "criado_em");
  v.Status = CampoTexto(pedido, "status");
  v.EntregaEndereco = CampoTexto(pedido, "entrega_endereco");
  v.ClienteDoc = CampoTexto(pedido, "cliente_cpf_cnpj");
  v.FormaPagamento = FormaLida(pedido, "forma_pagamento");
  v.Subtotal = CampoNumero(pedido, "subtotal");
  v.Total = CampoNumero(pedido, "total");

  const TRegistroFila &unidades = CampoLista(local, "unidades");
  size_t i = 0;
  for (const TRegistroFila &it : CampoLista(registro, "itens")) {
    TLinhaVenda l;
    l.ProdutoId = CampoTexto(it, "produto_id");
    l.Nome = CampoTexto(it, "nome");
    l.Preco = CampoNumero(it, "preco");
    l.Quantidade = CampoNumero(it, "quantidade");
    l.Unidade = i < unidades.size() && unidades[i].is_string() ? unidades[i].get<std::string>() : "UN";
    v.Itens.push_back(std::move(l));
    ++i;
  }
  for (const TRegistroFila &p : CampoLista(registro, "pagamentos"))
    v.Pagamentos.push_back(
        {FormaLida(p, "forma"), CampoNumero(p, "valor"), CampoNumero(p, "recebido"), CampoNumero(p, "troco")});

  v.Cupom = CampoNumero(local, "cupom");
  v.Desconto = CampoNumero(local, "desconto");
  v.Dividido = CampoNumero(local, "dividido");
  v.CaixaLocal = CampoTexto(local, "caixa");
  v.Cliente = CampoTexto(local, "cliente");
  v.Entrega = CampoTexto(local, "entrega");
  v.Nfce = CampoTexto(local, kLocalNfce);
  v.NfceChave = CampoTexto(local, kLocalNfceChave);
  v.PedidoId = CampoTexto(local, kLocalPedidoId);
  v.ContaId = CampoTexto(local, kLocalContaId);
  v.ContaLigada = CampoTexto(local, kLocalContaLigada);
  v.ContaBaixar = CampoTexto(local, kLocalContaBaixar);
  v.Avisado = CampoTexto(local, kLocalAvisado);
  v.FiadoLancado = CampoTexto(local, kLocalFiadoLancado);
  const TRegistroFila &canc = CampoObjeto(local, "cancelamento");
  v.CancelamentoMotivo = CampoTexto(canc, "motivo");
  v.CancelamentoQuem = CampoTexto(canc, "quem");
  return v;
}

std::string TextoLocal(const TRegistroFila &venda, const char *chave) {
  return CampoTexto(CampoObjeto(venda, "local"), chave);
}

TRegistroFila PedidoDaVenda(const TRegistroFila &venda) {
  return CampoObjeto(venda, "pedido");
}

TRegistroFila PedidoComVendedor(const TRegistroFila &venda, const std::string &vendedorId) {
  TRegistroFila pedido = PedidoDaVenda(venda);
  pedido["vendedor_id"] = vendedorId;
  return pedido;
}

const TRegistroFila &ItensDaVenda(const TRegistroFila &venda) {
  return CampoLista(venda, "itens");
}

const TRegistroFila &PagamentosDaVenda(const TRegistroFila &venda) {
  return CampoLista(venda, "pagamentos");
}
