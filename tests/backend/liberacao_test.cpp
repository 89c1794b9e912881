// A liberação no substituto: a senha de quem pode liberar na loja de quem chama, o F7 trancado pela coluna da loja e
// o entregador próprio.
#include "backend/teste/uservidorteste.h"

#include <gtest/gtest.h>

using nlohmann::json;
using standin::TServidorTeste;

namespace {
constexpr const char *kLoja = "0b0c5a2e-0000-4000-8000-000000000001";

TServidorTeste::Opcoes Amostra() {
  TServidorTeste::Opcoes o;
  o.semente = TARVIO_AMOSTRA;
  return o;
}
} // namespace

TEST(Liberacao, SenhaDeQuemLiberaNaLojaDeQuemChama) {
  TServidorTeste s(Amostra());
  // Outra loja com o seu gerente: a senha dele não libera na loja de amostra.
  s.Semear({{"usuarios", {{{"id", "u-outro"}, {"email", "outro@x.test"}, {"senha", "outra2025"}}}},
            {"tabelas",
             {{"empresas", {{{"id", "loja-2"}, {"nome", "Outra"}, {"f7_liberado", false}, {"tem_motoboy", false}}}},
              {"usuarios_empresa", {{{"user_id", "u-outro"}, {"empresa_id", "loja-2"}, {"papel", "gerente"}}}}}}});
  const std::string caixa = s.Entrar("caixa@loja.tarvio.test", "caixa2025").acesso;
  ASSERT_FALSE(caixa.empty()) << s.UltimoErro();
  const json recusa = {{"ok", false}, {"erro", "Senha incorreta."}};
  struct Caso {
    const char *oque;
    json corpo;
    json esperado;
  } casos[] = {
      {"gerente da loja",
       {{"p_empresa_id", kLoja}, {"p_senha", "gerente2025"}, {"p_caixa", "001"}},
       {{"ok", true}, {"nome", "Bruno Gerente"}, {"codigo", nullptr}}},
      {"senha da caixa, que não libera", {{"p_empresa_id", kLoja}, {"p_senha", "caixa2025"}}, recusa},
      {"gerente de outra loja", {{"p_empresa_id", kLoja}, {"p_senha", "outra2025"}}, recusa},
      {"loja que não é de quem chama", {{"p_empresa_id", "loja-2"}, {"p_senha", "outra2025"}}, recusa},
      {"sem senha", {{"p_empresa_id", kLoja}}, recusa},
  };
  for (const Caso &k : casos) {
    SCOPED_TRACE(k.oque);
    const auto r = s.Rest("POST", "/rest/v1/rpc/liberar_cancelamento_por_senha", k.corpo.dump(), caixa);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.Json(), k.esperado);
  }
  // O F7: a coluna da loja, livre por padrão.
  EXPECT_EQ(s.Rest("POST", "/rest/v1/rpc/pdv_f7_liberado", json{{"p_empresa_id", kLoja}}.dump(), caixa).Json(),
            json(true));
  EXPECT_EQ(s.Rest("POST", "/rest/v1/rpc/pdv_f7_liberado", json{{"p_empresa_id", "loja-2"}}.dump(), caixa).Json(),
            json(false));
  // O entregador próprio da loja de quem chama.
  const auto e = s.Chamar("GET", "/api/pdv/entrega", "", {{"Authorization", "Bearer " + caixa}});
  EXPECT_EQ(e.Json(), (json{{"ok", true}, {"temMotoboy", true}}));
}
