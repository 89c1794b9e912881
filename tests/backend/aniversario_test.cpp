// O aniversário de um vendedor no substituto: só na loja de quem chama, só com sessão, só uma data que existe; sem ano
// fica o ano guardado quando o dia existe nele.
#include "backend/teste/uservidorteste.h"

#include <gtest/gtest.h>

using nlohmann::json;
using standin::TServidorTeste;

namespace {

TEST(AniversarioSubstituto, DatasLojasESessao) {
  TServidorTeste::Opcoes o;
  o.semente = TARVIO_AMOSTRA;
  TServidorTeste s(o);
  ASSERT_GT(s.Porta(), 0) << s.UltimoErro();
  s.Semear({{"tabelas",
             {{"empresas", {{{"id", "loja-2"}, {"nome", "Outra"}}}},
              {"vendedores", {{{"id", "vend-fora"}, {"empresa_id", "loja-2"}, {"nome", "De Fora"}}}}}}});
  const std::string caixa = s.Entrar("caixa@loja.tarvio.test", "caixa2025").acesso;
  ASSERT_FALSE(caixa.empty()) << s.UltimoErro();
  // A vendedora da amostra nasceu em 1995-06-14.
  struct Caso {
    const char *oque;
    json corpo;
    int status;
    json esperado;
  } casos[] = {
      {"sem ano, dia que existe em 1995",
       {{"vendedor_id", "vend-0001"}, {"dia", 2}, {"mes", 3}, {"ano", nullptr}},
       200,
       {{"ok", true}, {"data_nascimento", "1995-03-02"}}},
      {"sem ano, 29/02 vira 2000",
       {{"vendedor_id", "vend-0001"}, {"dia", 29}, {"mes", 2}, {"ano", nullptr}},
       200,
       {{"ok", true}, {"data_nascimento", "2000-02-29"}}},
      {"com ano",
       {{"vendedor_id", "vend-0001"}, {"dia", 15}, {"mes", 3}, {"ano", 1990}},
       200,
       {{"ok", true}, {"data_nascimento", "1990-03-15"}}},
      {"29/02 num ano comum",
       {{"vendedor_id", "vend-0001"}, {"dia", 29}, {"mes", 2}, {"ano", 2023}},
       200,
       {{"ok", false}, {"erro", "Dia inválido."}}},
      {"mês 13",
       {{"vendedor_id", "vend-0001"}, {"dia", 1}, {"mes", 13}, {"ano", nullptr}},
       200,
       {{"ok", false}, {"erro", "Mês inválido."}}},
      {"ano 0",
       {{"vendedor_id", "vend-0001"}, {"dia", 1}, {"mes", 1}, {"ano", 0}},
       200,
       {{"ok", false}, {"erro", "Ano inválido."}}},
      {"vendedor de outra loja",
       {{"vendedor_id", "vend-fora"}, {"dia", 1}, {"mes", 1}, {"ano", nullptr}},
       200,
       {{"ok", false}, {"erro", "Vendedor não encontrado nesta loja."}}},
      {"sem dia",
       {{"vendedor_id", "vend-0001"}, {"mes", 1}},
       400,
       {{"ok", false}, {"erro", "vendedor_id, dia e mes são obrigatórios"}}},
  };
  for (const Caso &k : casos) {
    SCOPED_TRACE(k.oque);
    const auto r = s.Rest("POST", "/api/pdv/aniversario", k.corpo.dump(), caixa);
    EXPECT_EQ(r.status, k.status) << r.corpo;
    EXPECT_EQ(r.Json(), k.esperado);
  }
  // A vendedora de fora continua sem data; a da loja ficou com a última aceita.
  for (const json &l : s.Tabela("vendedores")) {
    if (l["id"] == "vend-fora") {
      EXPECT_TRUE(l["data_nascimento"].is_null());
    }
    if (l["id"] == "vend-0001") {
      EXPECT_EQ(l["data_nascimento"], "1990-03-15");
    }
  }
  // Sem sessão: 401 e nada muda.
  const auto r = s.Rest("POST", "/api/pdv/aniversario",
                        json{{"vendedor_id", "vend-0001"}, {"dia", 1}, {"mes", 1}, {"ano", nullptr}}.dump(), "");
  EXPECT_EQ(r.status, 401) << r.corpo;
}

} // namespace
