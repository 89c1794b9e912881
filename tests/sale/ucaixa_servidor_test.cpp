// A conferência do número do caixa contra o servidor substituto: o número de turno aberto por outro aparelho
// da loja está tomado, o do próprio aparelho e o número novo estão livres, e o número com barra e espaço vai e
// volta inteiro pela URL.
#include <gtest/gtest.h>

#include "backend/teste/uservidorteste.h"
#include "sale/ucaixa.h"

using nlohmann::json;

namespace {

TEST(CaixaLivreServidor, NumeroDeOutroAparelhoEstaTomado) {
  standin::TServidorTeste s{standin::TServidorTeste::Opcoes{false, "", 3600}};
  ASSERT_GT(s.Porta(), 0) << s.UltimoErro();
  s.Semear({{"tabelas",
             {{"empresas", json::array({{{"id", "loja-t"}, {"nome", "Loja T"}}})},
              {"usuarios_empresa", json::array({{{"user_id", "00000000-0000-4000-8000-0000000000c1"},
                                                 {"empresa_id", "loja-t"},
                                                 {"papel", "caixa"}}})}}}});
  const std::string token = s.Entrar("caixa@tarvio.test", "caixa123").acesso;
  ASSERT_FALSE(token.empty()) << s.UltimoErro();

  // O aparelho A pergunta (o servidor aprende o nome do computador) e abre os caixas "2" e "a/ 1".
  auto r = s.Rest("GET", CaminhoCaixaLivre("2", "ap-A", "PC DA FRENTE"), "", token, "");
  ASSERT_EQ(r.status, 200) << r.corpo;
  int n = 0;
  for (const char *numero : {"2", "a/ 1"}) {
    const json abertura = {{"id", "00000000-0000-4000-8000-00000000000" + std::to_string(++n)},
                           {"empresa_id", "loja-t"},
                           {"vendedor_id", "vend-1"},
                           {"caixa_numero", numero},
                           {"aparelho_id", "ap-A"},
                           {"valor_abertura", 0},
                           {"aberto_em", "2025-03-10T11:00:00Z"}};
    r = s.Rest("POST", "/rest/v1/caixa_sessoes", abertura.dump(), token, "return=minimal");
    ASSERT_TRUE(r.status == 201 || r.status == 204) << r.status << " " << r.corpo;
  }

  struct Caso {
    const char *numero, *aparelho;
    bool tomado;
    const char *mensagem;
  };
  const std::vector<Caso> casos = {
      {"2", "ap-B", true, "O caixa 2 já é do computador PC DA FRENTE. Use outro número."},
      {"a/ 1", "ap-B", true, "O caixa a/ 1 já é do computador PC DA FRENTE. Use outro número."},
      {"2", "ap-A", false, ""},
      {"3", "ap-B", false, ""},
      {"a", "ap-B", false, ""}, // "a/ 1" não vira "a" no caminho
  };
  for (const Caso &c : casos) {
    SCOPED_TRACE(std::string(c.numero) + " " + c.aparelho);
    r = s.Rest("GET", CaminhoCaixaLivre(c.numero, c.aparelho, "PC B"), "", token, "");
    std::string mensagem;
    EXPECT_EQ(CaixaOcupadoNaResposta(true, r.status, r.corpo, c.numero, mensagem), c.tomado) << r.corpo;
    EXPECT_EQ(mensagem, c.mensagem);
  }
}

} // namespace
