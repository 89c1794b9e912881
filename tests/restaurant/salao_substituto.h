// Uma loja com salão no servidor substituto: garçom, cozinheiro, setores de preparo em várias grafias, o rodízio,
// os ajustes (12 mesas, taxa de 10 %) e o caixa "002" no modo salão. A sessão fica logada na loja, com o garçom.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backend/teste/uservidorteste.h"
#include "core/net/uapi.h"
#include "core/net/usessao.h"
#include "restaurant/usalao.h"
#include "tests/comum/loja_substituto.h"
#include "tests/comum/pasta_dados_teste.h"

// Every seeded row, the session login and the rows the tests post themselves carry this
// empresa_id.
inline const char *const kLojaSalao = "loja-r";

// Derived fixtures that override TearDown call SalaoSubstituto::TearDown last, after their own
// panels and the hall thread are stopped.
class SalaoSubstituto : public ::testing::Test {
protected:
  TPastaDadosTeste pasta;
  standin::TServidorTeste s;

  void SetUp() override {
    // ASSERT_GT returns from SetUp on failure, so a server without a port stops the test before
    // any seeding and reports the server's last error.
    ASSERT_GT(s.Porta(), 0) << s.UltimoErro();
    EntrarNoSubstituto(s, {kLojaSalao});
    using nlohmann::json;
    const std::string e = kLojaSalao;
    // The categories spell the same sector in different ways (" cozinha ", "bar ") and one has no
    // sector, and the two rodízio products have no categoria_id.
    s.Semear(
        {{"tabelas",
          {{"vendedores", json::array({{{"id", "v-ana"}, {"empresa_id", e}, {"nome", "Ana"}, {"funcao", "Garçom"}},
                                       {{"id", "v-ze"}, {"empresa_id", e}, {"nome", "Zé"}, {"funcao", "COZINHA"}}})},
           {"categorias", json::array({{{"id", "c-pratos"}, {"empresa_id", e}, {"setor_preparo", "Cozinha"}},
                                       {{"id", "c-massas"}, {"empresa_id", e}, {"setor_preparo", " cozinha "}},
                                       {{"id", "c-bar"}, {"empresa_id", e}, {"setor_preparo", "Bar"}},
                                       {{"id", "c-bar2"}, {"empresa_id", e}, {"setor_preparo", "bar "}},
                                       {{"id", "c-doces"}, {"empresa_id", e}, {"setor_preparo", "Doces"}},
                                       {{"id", "c-sem"}, {"empresa_id", e}}})},
           {"produtos",
            json::array(
                {{{"id", "p-prato"},
                  {"empresa_id", e},
                  {"codigo", "10"},
                  {"nome", "Prato"},
                  {"preco", 30},
                  {"categoria_id", "c-pratos"}},
                 {{"id", "p-suco"},
                  {"empresa_id", e},
                  {"codigo", "11"},
                  {"nome", "Suco"},
                  {"preco", 8},
                  {"categoria_id", "c-bar"}},
                 {{"id", "p-pao"},
                  {"empresa_id", e},
                  {"codigo", "12"},
                  {"nome", "Pão"},
                  {"preco", 2.5},
                  {"categoria_id", "c-sem"}},
                 {{"id", "p-rod"}, {"empresa_id", e}, {"codigo", "RODIZIO"}, {"nome", "Rodízio"}, {"preco", 89.9}},
                 {{"id", "p-rodi"},
                  {"empresa_id", e},
                  {"codigo", "RODIZIO-INF"},
                  {"nome", "Rodízio infantil"},
                  {"preco", 44.9}}})},
           {"empresa_salao_config", json::array({{{"empresa_id", e},
                                                  {"qtd_mesas", 12},
                                                  {"taxa_servico_ativa", true},
                                                  {"taxa_servico_pct", 10},
                                                  {"rodizio_ativo", true}}})},
           {"caixas", json::array({{{"empresa_id", e}, {"numero", "002"}, {"modo", "salao"}},
                                   {{"empresa_id", e}, {"numero", "001"}, {"modo", "balcao"}}})}}}});
    // The session acts as "v-ana", the seeded seller whose funcao is "Garçom".
    AlterarSessao([](TSessao &x) { x.VendedorId = "v-ana"; });
    // Clearing after seeding means Pedidos and UltimoPedido only see requests made from here on by
    // the test.
    s.LimparLog();
  }
  // The hall thread is stopped before LimparSalao clears the hall state; the network mark is then
  // set back to true.
  void TearDown() override {
    PararFioSalao();
    LimparSalao();
    MarcarRede(true);
    EsperarFiosAbandonados();
  }

  // Os pedidos ao REST registrados, "METODO tabela?consulta decodificada".
  std::vector<std::string> Pedidos() {
    std::vector<std::string> r;
    for (const auto &l : s.Log()) {
      std::string c = l.value("caminho", "");
      // rfind with position 0 is a prefix test; log entries outside the REST API are skipped.
      if (c.rfind("/rest/v1/", 0) != 0)
        continue;
      // Drops the 9 characters of "/rest/v1/": a GET of "/rest/v1/contas" with query
      // "status=eq.aberta" becomes "GET contas?status=eq.aberta".
      c = c.substr(9);
      const std::string q = l.value("consulta", "");
      r.push_back(l.value("metodo", "") + " " + c + (q.empty() ? "" : "?" + q));
    }
    return r;
  }
  nlohmann::json UltimoPedido() {
    const auto log = s.Log();
    // Walks from the newest entry, so the most recent REST request wins.
    for (auto it = log.rbegin(); it != log.rend(); ++it)
      if (it->value("caminho", "").rfind("/rest/v1/", 0) == 0)
        return *it;
    // An empty object rather than null, so callers can still use value() on the result.
    return nlohmann::json::object();
  }
  static std::string Prefer(const nlohmann::json &pedido) {
    const nlohmann::json cab = pedido.value("headers", nlohmann::json::object());
    // Only the exact spellings "Prefer" and "prefer" match; a request without headers yields "".
    for (const auto &[k, v] : cab.items())
      if (k == "Prefer" || k == "prefer")
        return v.get<std::string>();
    return "";
  }
  nlohmann::json Linha(const std::string &tabela, const std::string &id) {
    // Linear scan of the server's current table, so it reflects writes made by any caixa or
    // thread.
    for (const auto &l : s.Tabela(tabela))
      if (l.value("id", "") == id)
        return l;
    // JSON null when no row has the id; tests check this with is_null to see that a conta was
    // removed.
    return nullptr;
  }
};
