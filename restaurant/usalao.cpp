/*
 * Runs the restaurant floor side of the program: it reads and writes the floor config, tills,
 * accounts, account items and kitchen tickets as remote table rows, through LerRespostaSalao and
 * EscreverSalao. Reads go through LerLista, which insists on a JSON array. Writes that need the
 * touched rows go through EscreverComLinhas. After a change succeeds, AcordarFioSalao is called.
 * Shared state is the config copy in gConfig, the demo flag, and a per-company file caching
 * whether the floor is active. Most calls scope by the session's company. Id lists are sent in
 * parts of kIdsPorPedido. Merging accounts needs a fixed order of confirm, move, delete and then
 * repair.
 */
#include "restaurant/usalao.h"

#include "core/net/ucaminho.h"
#include "core/net/usessao.h"
#include "core/upasta.h"
#include "core/utexto.h"
#include "data/ucatalogo.h"
#include "data/uturno.h"
#include "platform/files.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

using nlohmann::json;

namespace {

// Um in.(…) com mais ids que isto vira pedidos em partes: um endereço acima de 8 KB é recusado.
constexpr size_t kIdsPorPedido = 100;

// Process-wide floor config. CarregarConfigSalao and DefinirConfigSalao replace it as a whole, and
// ConfigSalao hands out a copy.
TConfigSalao gConfig;
// When true, CarregarProdRodizio and CarregarItensConta return fixed sample data without touching
// the network.
std::atomic<bool> gDemo{false};

// Only a JSON string counts: a missing key, a number or a null all give an empty string.
std::string Texto(const json &o, const char *chave) {
  const auto it = o.find(chave);
  return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Accepts real numbers or numeric text with a comma decimal: "12,5" becomes "12.5" and then 12.5.
// Anything missing or unparseable reads as 0, so a missing price or quantity silently becomes
// zero.
double Numero(const json &o, const char *chave) {
  const auto it = o.find(chave);
  if (it == o.end())
    return 0;
  if (it->is_number())
    return it->get<double>();
  if (it->is_string()) {
    double v = 0;
    if (TextoEmNumero(TrocarTudo(it->get<std::string>(), ",", "."), v, FormatoPonto))
      return v;
  }
  return 0;
}

// Only a real boolean is taken; the text "true" or a null falls back to padrao.
bool Logico(const json &o, const char *chave, bool padrao) {
  const auto it = o.find(chave);
  return it != o.end() && it->is_boolean() ? it->get<bool>() : padrao;
}

// Inteiro mais próximo (meio para o par), dentro de [minimo, maximo].
int32_t Inteiro(double v, int32_t minimo, int32_t maximo) {
  // NaN and infinities go to minimo. For example, 3.5 becomes 4, 2.5 becomes 2, 1e12 with maximo
  // 999 becomes 999, and -1 with minimo 0 becomes 0.
  if (!std::isfinite(v))
    return minimo;
  v = std::nearbyint(v);
  if (v < minimo)
    return minimo;
  if (v > maximo)
    return maximo;
  return static_cast<int32_t>(v);
}

// Returns a reference to a function-local static empty object when the relation is missing, null
// or not an object. This lets callers chain Texto on it without checks, and the reference stays
// valid after return.
const json &Objeto(const json &o, const char *chave) {
  static const json vazio = json::object();
  const auto it = o.find(chave);
  return it != o.end() && it->is_object() ? *it : vazio;
}

std::string Empresa() {
  return SessaoEmpresaId();
}

// One cache file per company, with the id made file-safe by NomeParaArquivo. AtualizarSalaoAtivo
// writes "1" or "0" into it and LerSalaoAtivo reads it.
std::string ArquivoSalao(const std::string &empresa) {
  return PastaDados() + "salao-" + NomeParaArquivo(empresa) + ".txt";
}

// Linhas de uma resposta que deve ser lista.
bool LerLista(const std::string &caminho, json &linhas, std::string &erro) {
  // A failed read keeps the erro set by LerRespostaSalao; a non-array answer, such as an error
  // object, is reported as kRespostaInesperadaSalao instead.
  if (!LerRespostaSalao(caminho, linhas, erro))
    return false;
  if (!linhas.is_array()) {
    erro = kRespostaInesperadaSalao;
    return false;
  }
  return true;
}

// Uma escrita com representação: as linhas que ela tocou (lista vazia quando o filtro não casou nada).
bool EscreverComLinhas(const std::string &metodo, const std::string &caminho, const std::string &corpo, json &linhas,
                       std::string &erro) {
  std::string resposta;
  // The representation preference makes the response carry the rows the write touched, which
  // callers count or read ids from.
  if (!EscreverSalao(metodo, caminho, corpo, "return=representation", resposta, erro))
    return false;
  // Parsed without exceptions: bad text yields a discarded value, which fails the array check
  // below.
  linhas = json::parse(resposta, nullptr, false);
  if (!linhas.is_array()) {
    erro = kRespostaInesperadaSalao;
    return false;
  }
  return true;
}

// Splits ids into slices of kIdsPorPedido, keeping order. For example, 250 ids give slices of 100,
// 100 and 50. No ids give no slices, so loops over the result send nothing.
std::vector<std::vector<std::string>> EmPartes(const std::vector<std::string> &ids) {
  std::vector<std::vector<std::string>> partes;
  for (size_t i = 0; i < ids.size(); i += kIdsPorPedido)
    partes.emplace_back(ids.begin() + i, ids.begin() + std::min(ids.size(), i + kIdsPorPedido));
  return partes;
}

// Sets the prep state and stamps preparo_em with the current UTC time in ISO form, both escaped
// through TextoJson.
std::string CorpoPreparo(const std::string &preparo) {
  return "{\"preparo\":" + TextoJson(preparo) + ",\"preparo_em\":" + TextoJson(AgoraUtcIso()) + "}";
}

} // namespace

TConfigSalao ConfigSalao() {
  return gConfig;
}

// Clamps the table count to 0..999, the same range CarregarConfigSalao uses. The other fields are
// stored as given.
void DefinirConfigSalao(const TConfigSalao &c) {
  gConfig = c;
  gConfig.qtd_mesas = std::clamp(gConfig.qtd_mesas, 0, 999);
}

bool SalaoDemo() {
  return gDemo;
}

void DefinirSalaoDemo(bool demo) {
  gDemo = demo;
}

// Rounds only once, after the whole sum. For example, the demo items give 18.90 + 2×30.90 +
// 3×42.90 = 209.40.
double SubtotalConta(const TItensConta &itens) {
  double soma = 0;
  for (const auto &i : itens)
    soma += i.quantidade * i.preco;
  return ArredondarCentavos(soma);
}

// A percentage of zero or below falls back to 10. Rounding is done on the cent total. For example,
// 209.40 at 10% gives 2094 / 100 = 20.94. At 12.5% it gives nearbyint(2617.5) = 2618, so 26.18.
double TaxaServico(double subtotal, const TConfigSalao &c) {
  if (!c.taxa_servico_ativa)
    return 0;
  const double pct = c.taxa_servico_pct > 0 ? c.taxa_servico_pct : 10;
  return std::nearbyint(ArredondarCentavos(subtotal) * pct) / 100;
}

// ---- o caixa e a loja ----

bool CaixaModoSalao(const std::string &numero) {
  // False with no company, on any read error, or when no row matches; a blank till number means
  // "001".
  const std::string empresa = Empresa();
  if (empresa.empty())
    return false;
  std::string n = Aparar(numero);
  if (n.empty())
    n = "001";
  json linhas;
  std::string erro;
  if (!LerLista(TCaminho::Tabela("caixas").Select("modo").Eq("empresa_id", empresa).Eq("numero", n).Texto(), linhas,
                erro) ||
      linhas.empty() || !linhas[0].is_object())
    return false;
  return Texto(linhas[0], "modo") == "salao";
}

void AtualizarSalaoAtivo() {
  const std::string empresa = Empresa();
  if (empresa.empty())
    return;
  json linhas;
  std::string erro;
  // Só grava quando cada consulta que decidiu respondeu: uma queda não apaga o salão de quem o usa.
  if (!LerLista(TCaminho::Tabela("empresa_salao_config").Select("qtd_mesas").Eq("empresa_id", empresa).Texto(), linhas,
                erro))
    return;
  // A positive table count in the floor config decides it at once. Only otherwise is a till in
  // floor mode looked for.
  bool ativo = !linhas.empty() && linhas[0].is_object() && Numero(linhas[0], "qtd_mesas") > 0;
  if (!ativo) {
    json caixas;
    if (!LerLista(
            TCaminho::Tabela("caixas").Select("numero").Eq("empresa_id", empresa).Eq("modo", "salao").Limit(1).Texto(),
            caixas, erro))
      return;
    ativo = !caixas.empty();
  }
  // Written atomically so LerSalaoAtivo sees either the old or the new flag, never a half-written
  // file.
  plat::WriteFileAtomic(ArquivoSalao(empresa), ativo ? "1\n" : "0\n");
}

// Reads only the cached file, with no network. A missing file, or anything but "1" after trimming,
// reads as false.
bool LerSalaoAtivo() {
  const std::string empresa = Empresa();
  if (empresa.empty())
    return false;
  std::string dados;
  return plat::ReadFile(ArquivoSalao(empresa), dados) && Aparado(dados) == "1";
}

// An empty company returns false with an empty erro, unlike a failed read, which leaves a message.
// gConfig is replaced only after the read succeeds.
bool CarregarConfigSalao(std::string &erro) {
  const std::string empresa = Empresa();
  if (empresa.empty()) {
    erro.clear();
    return false;
  }
  json linhas;
  if (!LerLista(TCaminho::Tabela("empresa_salao_config")
                    .Select("qtd_mesas,taxa_servico_ativa,taxa_servico_pct,rodizio_ativo")
                    .Eq("empresa_id", empresa)
                    .Texto(),
                linhas, erro))
    return false;
  TConfigSalao c;
  // With no config row, the TConfigSalao defaults stay, but the config still counts as loaded.
  if (!linhas.empty() && linhas[0].is_object()) {
    const json &l = linhas[0];
    c.qtd_mesas = Inteiro(Numero(l, "qtd_mesas"), 0, 999);
    c.taxa_servico_ativa = Logico(l, "taxa_servico_ativa", false);
    const double pct = Numero(l, "taxa_servico_pct");
    // Same fallback of 10 that TaxaServico applies.
    c.taxa_servico_pct = pct > 0 ? pct : 10;
    c.rodizio_ativo = Logico(l, "rodizio_ativo", false);
  }
  c.config_carregada = true;
  gConfig = c;
  return true;
}

// Both outputs are reset first. The call succeeds only when both codes, RODIZIO and RODIZIO-INF,
// are found. If a code appears on several rows, the last row wins.
bool CarregarProdRodizio(TProdRodizio &adulto, TProdRodizio &infantil, std::string &erro) {
  adulto = {};
  infantil = {};
  erro.clear();
  if (gDemo) {
    adulto = {true, "demo-rodizio", "Rodízio", 89.90};
    infantil = {true, "demo-rodizio-inf", "Rodízio infantil", 44.90};
    return true;
  }
  json linhas;
  if (!LerLista(TCaminho::Tabela("produtos")
                    .Select("id,nome,preco,codigo")
                    .Eq("empresa_id", Empresa())
                    .In("codigo", {"RODIZIO", "RODIZIO-INF"})
                    .Texto(),
                linhas, erro))
    return false;
  for (const auto &l : linhas) {
    if (!l.is_object())
      continue;
    const std::string codigo = Texto(l, "codigo");
    TProdRodizio *p = codigo == "RODIZIO" ? &adulto : codigo == "RODIZIO-INF" ? &infantil : nullptr;
    if (p)
      *p = {true, Texto(l, "id"), Texto(l, "nome"), Numero(l, "preco")};
  }
  return adulto.achado && infantil.achado;
}

// ---- contas ----

bool CarregarContasAbertas(TContasSalao &contas, std::string &erro) {
  contas.clear();
  json linhas;
  if (!LerLista(TCaminho::Tabela("contas")
                    .Select("id,tipo,referencia,vendedor_id,qtd_pessoas,aberta_em,modo,vendedores(nome),"
                            "conta_itens(preco,quantidade,status)")
                    .Eq("empresa_id", Empresa())
                    .Eq("status", "aberta")
                    .Order("aberta_em.asc")
                    .Texto(),
                linhas, erro))
    return false;
  contas.reserve(linhas.size());
  for (const auto &l : linhas) {
    if (!l.is_object())
      continue;
    TContaSalao c;
    c.id = Texto(l, "id");
    // Any type other than "comanda", including an empty one, is treated as "mesa".
    c.tipo = Texto(l, "tipo") == "comanda" ? "comanda" : "mesa";
    c.referencia = Aparar(Texto(l, "referencia"));
    c.vendedor_id = Texto(l, "vendedor_id");
    c.modo = Texto(l, "modo");
    c.nome_garcom = Texto(Objeto(l, "vendedores"), "nome");
    // A missing or zero head count reads as 1.
    c.qtd_pessoas = Inteiro(Numero(l, "qtd_pessoas"), 1, std::numeric_limits<int32_t>::max());
    c.aberta_em = IsoParaData(Texto(l, "aberta_em"));
    double unidades = 0, soma = 0;
    if (const auto it = l.find("conta_itens"); it != l.end() && it->is_array())
      for (const auto &i : *it) {
        // Cancelled items count neither in units nor in the total; other statuses do.
        if (!i.is_object() || Texto(i, "status") == "cancelado")
          continue;
        const double q = Numero(i, "quantidade");
        unidades += q;
        soma += q * Numero(i, "preco");
      }
    // Counts units, not rows. For example, quantities 2 and 0.5 give 2.5, which rounds to 2.
    c.qtd_itens = Inteiro(unidades, 0, std::numeric_limits<int32_t>::max());
    c.total = ArredondarCentavos(soma);
    contas.push_back(std::move(c));
  }
  return true;
}

// Only active items, in creation order. In demo mode, three fixed items stand in for any account.
bool CarregarItensConta(const std::string &contaId, TItensConta &itens, std::string &erro) {
  itens.clear();
  erro.clear();
  if (gDemo) {
    itens = {{"i0", "", "Moqueca de peixe", 18.90, 1, "novo"},
             {"i1", "", "Picanha na chapa", 30.90, 2, "novo"},
             {"i2", "", "Risoto de camarão", 42.90, 3, "novo"}};
    return true;
  }
  json linhas;
  if (!LerLista(TCaminho::Tabela("conta_itens")
                    .Select("id,produto_id,nome,preco,quantidade,preparo")
                    .Eq("conta_id", contaId)
                    .Eq("status", "ativo")
                    .Order("criado_em.asc")
                    .Texto(),
                linhas, erro))
    return false;
  for (const auto &l : linhas)
    if (l.is_object())
      itens.push_back({Texto(l, "id"), Texto(l, "produto_id"), Texto(l, "nome"), Numero(l, "preco"),
                       Numero(l, "quantidade"), Texto(l, "preparo")});
  return true;
}

// Rewrites status "aberta" on a row filtered by that same status, so the returned row count shows
// whether the account is still open right now. Zero means it was closed or merged away; one
// confirms it.
bool ConfirmarContaAberta(const std::string &contaId, std::string &erro) {
  json linhas;
  if (!EscreverComLinhas("PATCH", TCaminho::Tabela("contas").Eq("id", contaId).Eq("status", "aberta").Texto(),
                         "{\"status\":\"aberta\"}", linhas, erro))
    return false;
  if (linhas.size() != 1) {
    erro = "Essa conta já foi fechada ou juntada a outra.";
    return false;
  }
  return true;
}

// Adult and child counts are clamped at 0 first. Their sum being at least 1 selects rodízio mode,
// and then pessoas is ignored. For example, 2 adults and 1 child give qtd_pessoas 3, mode
// "rodizio", and two item lines. With no counts, mode is "alacarte" and qtd_pessoas is
// max(pessoas, 1).
bool AbrirConta(const std::string &tipo, const std::string &referencia, int pessoas, int adultos, int criancas,
                std::string &erro, std::string &contaId) {
  contaId.clear();
  erro.clear();
  adultos = std::max(adultos, 0);
  criancas = std::max(criancas, 0);
  const bool rodizio = adultos + criancas >= 1;
  TProdRodizio adulto, infantil;
  if (rodizio) {
    std::string e;
    // The products are checked before the account exists, so an unconfigured rodízio leaves no
    // empty account behind.
    if (!CarregarProdRodizio(adulto, infantil, e)) {
      erro = "O rodízio ainda não foi configurado. Ajuste em Configurações > Salão, no site.";
      return false;
    }
  }
  const int n = rodizio ? adultos + criancas : std::max(pessoas, 1);
  const std::string empresa = Empresa(), vendedor = SessaoVendedorId();
  std::string corpo = "{\"empresa_id\":" + TextoJson(empresa) +
                      ",\"tipo\":" + TextoJson(tipo == "comanda" ? "comanda" : "mesa") +
                      ",\"referencia\":" + TextoJson(Aparar(referencia)) + ",";
  if (!vendedor.empty())
    corpo += "\"vendedor_id\":" + TextoJson(vendedor) + ",";
  corpo += "\"qtd_pessoas\":" + std::to_string(n) +
           ",\"status\":\"aberta\",\"modo\":" + TextoJson(rodizio ? "rodizio" : "alacarte") + "}";
  json linhas;
  if (!EscreverComLinhas("POST", TCaminho::Tabela("contas").Select("id").Texto(), corpo, linhas, erro))
    return false;
  if (linhas.empty() || !linhas[0].is_object() || Texto(linhas[0], "id").empty()) {
    erro = "Não consegui abrir a conta.";
    return false;
  }
  contaId = Texto(linhas[0], "id");
  if (!rodizio) {
    AcordarFioSalao();
    return true;
  }
  auto item = [&](const TProdRodizio &p, int quantidade) {
    std::string o = "{\"conta_id\":" + TextoJson(contaId) + ",\"empresa_id\":" + TextoJson(empresa) +
                    ",\"produto_id\":" + TextoJson(p.id) + ",\"nome\":" + TextoJson(p.nome) +
                    ",\"preco\":" + PrecoPonto(p.preco) + ",\"quantidade\":" + std::to_string(quantidade);
    // Sem garçom a chave fica de fora: um "" não é garçom nenhum e a ligação com os vendedores o recusa.
    if (!vendedor.empty())
      o += ",\"vendedor_id\":" + TextoJson(vendedor);
    return o + "}";
  };
  std::string lista;
  // Each group is sent only with a positive count, and the comma goes in only when the adult entry
  // is already there.
  if (adultos > 0)
    lista += item(adulto, adultos);
  if (criancas > 0)
    lista += (lista.empty() ? "" : ",") + item(infantil, criancas);
  std::string resposta, e;
  // Both rodízio lines go in one array POST. If it fails, the account stays open and contaId stays
  // set even though false is returned.
  const bool ok = EscreverSalao("POST", TCaminho::Tabela("conta_itens").Texto(), "[" + lista + "]", "", resposta, e);
  AcordarFioSalao();
  if (!ok) {
    erro = "Mesa aberta, mas o rodízio não entrou (" + e + "). Lance na mão.";
    return false;
  }
  return true;
}

// Returns an empty string when there is no product, on any read failure, or when the category has
// no sector. Failures are not reported, so the item is then launched without a sector.
std::string SetorDoProduto(const std::string &produtoId) {
  if (produtoId.empty())
    return "";
  json linhas;
  std::string erro;
  if (!LerLista(TCaminho::Tabela("produtos")
                    .Select("categorias(setor_preparo)")
                    .Eq("id", produtoId)
                    .Eq("empresa_id", Empresa())
                    .Limit(1)
                    .Texto(),
                linhas, erro) ||
      linhas.empty() || !linhas[0].is_object())
    return "";
  return Aparar(Texto(Objeto(linhas[0], "categorias"), "setor_preparo"));
}

// produto_id, setor_preparo and vendedor_id are sent only when non-empty. The sector costs one
// extra read before the insert.
bool LancarItem(const std::string &contaId, const std::string &produtoId, const std::string &nome, double quantidade,
                double preco, std::string &erro, std::string &itemId) {
  itemId.clear();
  std::string corpo = "{\"conta_id\":" + TextoJson(contaId) + ",\"empresa_id\":" + TextoJson(Empresa()) +
                      ",\"nome\":" + TextoJson(nome) + ",\"preco\":" + PrecoPonto(preco) +
                      ",\"quantidade\":" + QuantidadePonto(quantidade);
  if (!produtoId.empty())
    corpo += ",\"produto_id\":" + TextoJson(produtoId);
  if (const std::string setor = SetorDoProduto(produtoId); !setor.empty())
    corpo += ",\"setor_preparo\":" + TextoJson(setor);
  if (const std::string vendedor = SessaoVendedorId(); !vendedor.empty())
    corpo += ",\"vendedor_id\":" + TextoJson(vendedor);
  corpo += "}";
  json linhas;
  if (!EscreverComLinhas("POST", TCaminho::Tabela("conta_itens").Select("id").Texto(), corpo, linhas, erro))
    return false;
  if (linhas.empty() || !linhas[0].is_object() || Texto(linhas[0], "id").empty()) {
    erro = "Não consegui lançar o item.";
    return false;
  }
  itemId = Texto(linhas[0], "id");
  AcordarFioSalao();
  return true;
}

// A soft cancel: the row stays. CarregarContasAbertas leaves it out of the totals, and the item
// and kitchen reads ask for active rows only.
bool CancelarItemConta(const std::string &itemId, std::string &erro) {
  std::string resposta;
  if (!EscreverSalao("PATCH", TCaminho::Tabela("conta_itens").Eq("id", itemId).Texto(), "{\"status\":\"cancelado\"}",
                     "", resposta, erro))
    return false;
  AcordarFioSalao();
  return true;
}

// Changes only the type and number of the same account; its id and items stay put.
bool TransferirConta(const std::string &contaId, const std::string &tipo, const std::string &referencia,
                     std::string &erro) {
  const std::string numero = Aparar(referencia);
  if (numero.empty()) {
    erro = "Informe o número de destino.";
    return false;
  }
  std::string resposta;
  if (!EscreverSalao("PATCH", TCaminho::Tabela("contas").Eq("id", contaId).Texto(),
                     "{\"tipo\":" + TextoJson(tipo == "comanda" ? "comanda" : "mesa") +
                         ",\"referencia\":" + TextoJson(numero) + "}",
                     "", resposta, erro)) {
    // Keeps a server message that already says "Já existe"; any other failure is replaced by a
    // generic text.
    if (erro.find("Já existe") == std::string::npos)
      erro = "Já existe uma conta aberta nesse destino, ou não deu pra transferir.";
    return false;
  }
  AcordarFioSalao();
  return true;
}

namespace {

// Devolve à origem os itens que tinham saído dela; o texto diz o que não voltou.
bool DevolverItens(const std::vector<std::string> &ids, const std::string &origemId, std::string &erro) {
  // Stops at the first slice that fails, and slices sent before it stay returned.
  for (const auto &parte : EmPartes(ids)) {
    std::string resposta;
    if (!EscreverSalao("PATCH", TCaminho::Tabela("conta_itens").In("id", parte).Texto(),
                       "{\"conta_id\":" + TextoJson(origemId) + "}", "", resposta, erro))
      return false;
  }
  return true;
}

// O que um item é, para ele renascer igual em outra conta.
const char *const kColunasItem = "id,empresa_id,produto_id,nome,preco,quantidade,status,preparo,preparo_em,"
                                 "setor_preparo,vendedor_id,complementos,criado_em";

// Os itens ativos que a cascata do DELETE levou com a origem: lançados por um garçom depois do PATCH que moveu os
// outros. Renascem no destino com o mesmo id, preparo e hora, e a cozinha não perde o pedido.
bool RefazerItensLevados(const json &apagada, const std::string &destinoId, std::string &erro) {
  json refazer = json::array();
  if (const auto it = apagada.find("conta_itens"); it != apagada.end() && it->is_array())
    for (const auto &i : *it) {
      if (!i.is_object() || Texto(i, "status") != "ativo")
        continue;
      json x = json::object();
      // Null fields are left out so the server applies its own defaults; conta_id is then pointed
      // at the destination.
      for (const auto &[k, v] : i.items())
        if (!v.is_null())
          x[k] = v;
      x["conta_id"] = destinoId;
      refazer.push_back(std::move(x));
    }
  if (refazer.empty())
    return true;
  std::string resposta;
  // The replace handler turns invalid UTF-8 into replacement characters instead of letting dump
  // throw.
  return EscreverSalao("POST", TCaminho::Tabela("conta_itens").Texto(),
                       refazer.dump(-1, ' ', false, json::error_handler_t::replace), "", resposta, erro);
}

} // namespace

bool JuntarContas(const std::string &origemId, const std::string &destinoId, std::string &erro) {
  // Juntar uma conta nela mesma moveria os itens para a conta que o DELETE apaga junto com eles.
  if (origemId.empty() || destinoId.empty() || origemId == destinoId) {
    erro = "Escolha uma conta de destino diferente.";
    return false;
  }
  // A foto pode ter 5 s: a origem cobrada e fechada nesse meio teria os itens cobrados outra vez no destino.
  if (!ConfirmarContaAberta(origemId, erro) || !ConfirmarContaAberta(destinoId, erro))
    return false;
  // Order matters: both accounts confirmed open, active items moved, origin deleted with its
  // remaining items read back, then either the move undone or late items re-created.
  json movidos;
  if (!EscreverComLinhas("PATCH",
                         TCaminho::Tabela("conta_itens").Eq("conta_id", origemId).Eq("status", "ativo").Texto(),
                         "{\"conta_id\":" + TextoJson(destinoId) + "}", movidos, erro))
    return false;
  // Moved ids are kept so they can be sent back if the DELETE finds the origin already closed.
  std::vector<std::string> ids;
  for (const auto &l : movidos)
    if (l.is_object() && !Texto(l, "id").empty())
      ids.push_back(Texto(l, "id"));
  // A representação lê a origem antes da cascata: traz os itens lançados depois do PATCH, que iriam com ela. Um
  // item gravado enquanto o próprio DELETE roda ainda escapa; fechar isso só no servidor, numa transação só.
  json apagadas;
  if (!EscreverComLinhas("DELETE",
                         TCaminho::Tabela("contas")
                             .Eq("id", origemId)
                             .Eq("status", "aberta")
                             .Select(std::string("id,conta_itens(") + kColunasItem + ")")
                             .Texto(),
                         "", apagadas, erro)) {
    // Wakes the thread even on failure, since the items may already sit in the destination.
    AcordarFioSalao();
    return false;
  }
  // No deleted row means the origin was no longer open when the DELETE ran.
  if (apagadas.empty()) {
    // Fechada enquanto os itens saíam: eles voltam para a conta que os cobrou.
    std::string e;
    if (!DevolverItens(ids, origemId, e))
      erro = "A conta de origem foi fechada no meio, e os itens não voltaram para ela (" + e + ").";
    else
      erro = "A conta de origem foi fechada no meio; nada foi juntado.";
    AcordarFioSalao();
    return false;
  }
  std::string e;
  if (!RefazerItensLevados(apagadas[0], destinoId, e)) {
    erro = "As contas foram juntadas, mas um item lançado no meio não passou para o destino (" + e + ").";
    AcordarFioSalao();
    return false;
  }
  AcordarFioSalao();
  return true;
}

// Counts below 1 are stored as 1.
bool DefinirPessoas(const std::string &contaId, int n, std::string &erro) {
  std::string resposta;
  if (!EscreverSalao("PATCH", TCaminho::Tabela("contas").Eq("id", contaId).Texto(),
                     "{\"qtd_pessoas\":" + std::to_string(std::max(n, 1)) + "}", "", resposta, erro))
    return false;
  AcordarFioSalao();
  return true;
}

// The seller's role in lower case; empty with no seller in the session or on any read failure.
std::string FuncaoVendedor() {
  const std::string vendedor = SessaoVendedorId();
  if (vendedor.empty())
    return "";
  json linhas;
  std::string erro;
  if (!LerLista(TCaminho::Tabela("vendedores").Select("funcao").Eq("id", vendedor).Texto(), linhas, erro) ||
      linhas.empty() || !linhas[0].is_object())
    return "";
  return Minusculas(Texto(linhas[0], "funcao"));
}

// ---- cozinha ----

std::string ChaveSetor(const std::string &setor) {
  const std::string m = Minusculas(Aparado(setor));
  return m == "cozinha" ? "" : m;
}

// Distinct sectors other than the kitchen, sorted by key. Spellings with the same key collapse to
// the first one seen, so "Bar" then "bar " lists only "Bar".
bool ListarSetores(std::vector<std::string> &lista, std::string &erro) {
  lista.clear();
  json linhas;
  if (!LerLista(TCaminho::Tabela("categorias")
                    .Select("setor_preparo")
                    .Eq("empresa_id", Empresa())
                    .Filtro("setor_preparo", "not.is", "null")
                    .Texto(),
                linhas, erro))
    return false;
  std::map<std::string, std::string> porChave;
  for (const auto &l : linhas) {
    if (!l.is_object())
      continue;
    const std::string s = Aparar(Texto(l, "setor_preparo"));
    const std::string chave = ChaveSetor(s);
    if (!chave.empty())
      porChave.emplace(chave, s);
  }
  for (auto &[chave, s] : porChave)
    lista.push_back(s);
  return true;
}

// Works in two reads. First come all active, not-ready items of the company, filtered by sector
// here. Then come the open accounts of those items, in slices. Items of accounts no longer open
// are dropped. There is one ticket per account, ordered by its oldest item, whose time becomes the
// ticket time.
bool CarregarKds(const std::string &setor, TKdsTickets &tickets, std::string &erro, const std::atomic<bool> *parar) {
  tickets.clear();
  // O setor casa como a lista o agrupa (aparado, sem diferença de maiúsculas), aqui mesmo: o filtro do servidor
  // diferencia maiúsculas, e "cozinha" escrito de outro jeito não apareceria em tela nenhuma.
  const std::string chave = ChaveSetor(setor);
  json itens;
  if (!LerLista(TCaminho::Tabela("conta_itens")
                    .Select("id,conta_id,nome,quantidade,preparo,criado_em,complementos,vendedor_id,setor_preparo,"
                            "vendedores(nome)")
                    .Eq("empresa_id", Empresa())
                    .Eq("status", "ativo")
                    .Filtro("preparo", "neq", "pronto")
                    .Order("criado_em.asc")
                    .Texto(),
                itens, erro))
    return false;
  // Pointers into itens stay valid because itens is not touched again before return.
  std::vector<const json *> doSetor;
  std::vector<std::string> contas;
  for (const auto &l : itens) {
    if (!l.is_object() || ChaveSetor(Texto(l, "setor_preparo")) != chave)
      continue;
    doSetor.push_back(&l);
    const std::string c = Texto(l, "conta_id");
    if (!c.empty() && std::find(contas.begin(), contas.end(), c) == contas.end())
      contas.push_back(c);
  }
  if (contas.empty())
    return true;
  struct TCab {
    std::string tipo, referencia;
  };
  std::map<std::string, TCab> abertas;
  for (const auto &parte : EmPartes(contas)) {
    // Checked between slices so a stopping caller does not wait for every read; erro then reads
    // "parado".
    if (parar && *parar) {
      erro = "parado";
      return false;
    }
    json linhas;
    if (!LerLista(
            TCaminho::Tabela("contas").Select("id,tipo,referencia").Eq("status", "aberta").In("id", parte).Texto(),
            linhas, erro))
      return false;
    for (const auto &l : linhas)
      if (l.is_object())
        abertas[Texto(l, "id")] = {Texto(l, "tipo") == "comanda" ? "comanda" : "mesa", Texto(l, "referencia")};
  }
  std::map<std::string, size_t> posicao;
  for (const json *p : doSetor) {
    const json &l = *p;
    const std::string c = Texto(l, "conta_id");
    const auto a = abertas.find(c);
    if (a == abertas.end())
      continue;
    TKdsItem it;
    it.id = Texto(l, "id");
    it.nome = Texto(l, "nome");
    it.quantidade = Numero(l, "quantidade");
    it.preparo = Texto(l, "preparo");
    // An item with no prep state yet shows as "novo".
    if (it.preparo.empty())
      it.preparo = "novo";
    it.criado_em = IsoParaData(Texto(l, "criado_em"));
    it.nome_garcom = Texto(Objeto(l, "vendedores"), "nome");
    if (const auto cs = l.find("complementos"); cs != l.end() && cs->is_array())
      for (const auto &x : *cs) {
        if (!x.is_object())
          continue;
        if (!it.complementos.empty())
          it.complementos += ", ";
        // For example, "sem" Cebola and a plain Bacon give "sem cebola, + Bacon".
        it.complementos += Texto(x, "tipo") == "sem" ? "sem " + Minusculas(Texto(x, "nome")) : "+ " + Texto(x, "nome");
      }
    // Maps each account to its ticket index; the first item of an account creates the ticket.
    auto [pos, novo] = posicao.emplace(c, tickets.size());
    if (novo)
      tickets.push_back({c, a->second.tipo, a->second.referencia, it.criado_em, {}});
    tickets[pos->second].itens.push_back(std::move(it));
  }
  return true;
}

// Also filtered by company, and it stamps the time of the change.
bool MarcarPreparo(const std::string &itemId, const std::string &preparo, std::string &erro) {
  std::string resposta;
  if (!EscreverSalao("PATCH", TCaminho::Tabela("conta_itens").Eq("id", itemId).Eq("empresa_id", Empresa()).Texto(),
                     CorpoPreparo(preparo), "", resposta, erro))
    return false;
  AcordarFioSalao();
  return true;
}

// Only active items not yet "pronto" are touched, so items already ready keep their time. An empty
// list sends nothing and still returns true. A failed slice stops the loop, and earlier slices
// stay marked.
bool MarcarItensProntos(const std::vector<std::string> &itemIds, std::string &erro) {
  erro.clear();
  for (const auto &parte : EmPartes(itemIds)) {
    std::string resposta;
    if (!EscreverSalao("PATCH",
                       TCaminho::Tabela("conta_itens")
                           .In("id", parte)
                           .Eq("empresa_id", Empresa())
                           .Eq("status", "ativo")
                           .Filtro("preparo", "neq", "pronto")
                           .Texto(),
                       CorpoPreparo("pronto"), "", resposta, erro))
      return false;
  }
  AcordarFioSalao();
  return true;
}
