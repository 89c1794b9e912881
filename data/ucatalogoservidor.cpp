/*
 * Brings products from the server into the in-memory catalog: a full download of one store, paged
 * by id, and single lookups by a scanned code or GTIN during a sale. The full download fills a
 * TCargaCatalogo with products, their timestamps and the newest timestamp as the cursor, and
 * BaixarCatalogo swaps the list for it only on success. Lookups merge their rows by id through
 * Acolher, which then asks for a background cache save.
 */
#include "data/ucatalogoservidor.h"

#include <nlohmann/json.hpp>

#include "core/net/uapi.h"
#include "core/net/ucaminho.h"
#include "core/net/usessao.h"
#include "core/utexto.h"
#include "data/ucatalogo.h"
#include "data/ucatalogocache.h"
#include "data/usincronia.h"

namespace {

// Set by DefinirProgressoCatalogo and called after each page with the number of products read so
// far; while empty, no progress is reported.
std::function<void(int)> gAoProgresso;

// Linhas do servidor para a lista: mescla pelo id, na loja em que foram pedidas, e grava o cache.
bool Acolher(const std::vector<TProduto> &linhas, const std::string &empresa) {
  // Nothing is saved when no rows came or the merge refused them because the list belongs to
  // another store.
  if (linhas.empty() || !MesclarProdutos(linhas, empresa))
    return false;
  SalvarCatalogoAoFundo(); // no meio da venda: a tela não espera o disco
  return true;
}

} // namespace

void DefinirProgressoCatalogo(std::function<void(int)> aoProgresso) {
  gAoProgresso = std::move(aoProgresso);
}

bool BaixarCargaCatalogo(const std::string &empresa, TCargaCatalogo &carga, std::string &erro,
                         const std::atomic<bool> *parar) {
  // Each call starts from an empty load, so nothing from an earlier call carries over.
  carga = TCargaCatalogo{};
  carga.empresa = empresa;
  TCargaPorId c;
  c.pagina = 1000;
  c.parar = parar;
  // Keyset paging: the first page has no id filter, and each later page asks for ids greater than
  // the last one seen, in id order, 1000 rows at a time, the same size as c.pagina.
  c.caminho = [&empresa](const std::string &depoisDoId) {
    TCaminho t = TCaminho::Tabela("produtos");
    t.Select(kColunasProduto).Eq("empresa_id", empresa);
    if (!depoisDoId.empty())
      t.Filtro("id", "gt", depoisDoId);
    return t.Order("id").Limit(1000).Texto();
  };
  const auto aoPagina = [&carga](const nlohmann::json &pagina) {
    for (const auto &linha : pagina) {
      if (!linha.is_object()) // uma linha estranha não derruba a carga
        continue;
      carga.produtos.push_back(LerProdutoJson(linha));
      // Only valid timestamps are kept; the cursor ends as the newest across all pages, so rows
      // stamped T1, T3, T2 leave it at T3.
      auto carimbo = linha.find("atualizado_em");
      if (carimbo != linha.end() && carimbo->is_string()) {
        const auto &t = carimbo->get_ref<const std::string &>();
        if (CarimboValido(t)) {
          carga.carimbos.Guardar(carga.produtos.back().id, t);
          if (CarimboMaisNovo(t, carga.cursor))
            carga.cursor = t;
        }
      }
    }
    if (NoFioPrincipal() && gAoProgresso) // a tela de carga é do fio principal
      gAoProgresso(static_cast<int>(carga.produtos.size()));
  };
  int status = 0;
  switch (LerPorId(c, aoPagina, carga.comeco, status, erro)) {
  case TFimCarga::Completa:
    break;
  case TFimCarga::Falhou:
    return false;
  case TFimCarga::Status:
    erro = "Erro ao baixar os produtos (" + std::to_string(status) + ")";
    return false;
  case TFimCarga::Invalida:
    erro = "Erro ao baixar os produtos (resposta inválida)";
    return false;
  case TFimCarga::Parada:
    erro = "Carga dos produtos interrompida.";
    return false;
  }
  // A complete but empty answer counts as a failure, so it never replaces the list with nothing.
  if (carga.produtos.empty()) {
    erro = "O servidor nao devolveu produtos.";
    return false;
  }
  carga.carimbos.Fechar();
  return true;
}

bool BaixarCatalogo(int &quantidade, std::string &erro) {
  TCargaCatalogo carga;
  const bool ok = BaixarCargaCatalogo(SessaoEmpresaId(), carga, erro);
  if (ok)
    TrocarPelaCarga(std::move(carga));
  // The count is reported even on failure, and then it is the size of the unchanged list.
  quantidade = Catalogo.Count();
  return ok;
}

bool BuscarCodigosServidor(std::string_view codigo) {
  const std::string t = Aparar(codigo);
  const std::string empresa = SessaoEmpresaId();
  // Codes shorter than 6 characters, or with anything other than digits, are not looked up on the
  // server.
  if (t.size() < 6 || !TudoDigitos(t) || empresa.empty())
    return false;
  // Three candidates: the code as read, with one extra leading zero, and the scale key; for
  // "001234" these are "001234", "0001234" and "1234", hence Limit(3).
  const std::string zero = "0" + t, plu = ChavePlu(t);
  const std::string caminho = TCaminho::Tabela("produtos")
                                  .Select(kColunasProduto)
                                  .Eq("empresa_id", empresa)
                                  .In("codigo", {t, zero, plu})
                                  .Limit(3)
                                  .Texto();
  std::string resposta, erro;
  int status = 0;
  if (!ChamarRest("GET", caminho, "", "", 3000, resposta, status, erro) || status != 200)
    return false;
  const auto lista = nlohmann::json::parse(resposta, nullptr, false);
  if (!lista.is_array())
    return false;
  std::vector<TProduto> linhas;
  for (const auto &linha : lista)
    if (linha.is_object())
      linhas.push_back(LerProdutoJson(linha));
  return Acolher(linhas, empresa);
}

bool BuscarGtin(std::string_view codigo) {
  const std::string t = Aparar(codigo);
  const std::string empresa = SessaoEmpresaId();
  const size_t n = t.size();
  // Only the GTIN lengths 8, 12, 13 and 14, all digits, are sent.
  if (empresa.empty() || !(n == 8 || n == 12 || n == 13 || n == 14) || !TudoDigitos(t))
    return false;
  std::string resposta, erro;
  int status = 0;
  // Num 401 renova a sessão e manda mais uma vez.
  if (!ChamarApiRenovando("POST", "/api/pdv/gtin", nlohmann::json{{"gtin", t}}.dump(), 8000, resposta, status, erro) ||
      status != 200)
    return false;
  const auto r = nlohmann::json::parse(resposta, nullptr, false);
  if (!r.is_object())
    return false;
  const auto ok = r.find("ok");
  const auto produto = r.find("produto");
  // The product is merged only when "ok" is a true boolean and "produto" is an object.
  if (ok == r.end() || !ok->is_boolean() || !ok->get<bool>() || produto == r.end() || !produto->is_object())
    return false;
  return Acolher({LerProdutoJson(*produto)}, empresa);
}
