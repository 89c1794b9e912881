// A loja de amostra do comando de execução: sobe, os dois operadores entram e acham a loja, e os produtos
// têm códigos de barras válidos.
#include "backend/teste/uservidorteste.h"

#include <gtest/gtest.h>

#include <set>

using nlohmann::json;
using standin::TServidorTeste;

namespace {
bool Ean13Valido(const std::string &c) {
  if (c.size() != 13 || c.find_first_not_of("0123456789") != std::string::npos)
    return false;
  int soma = 0;
  for (size_t i = 0; i < 12; ++i)
    soma += (c[i] - '0') * (i % 2 ? 3 : 1);
  return (10 - soma % 10) % 10 == c[12] - '0';
}
} // namespace

TEST(Amostra, OperadoresEntramEAchamALoja) {
  TServidorTeste::Opcoes o;
  o.semente = TARVIO_AMOSTRA;
  TServidorTeste s(o);
  ASSERT_GT(s.Porta(), 0) << s.UltimoErro();
  const std::vector<std::pair<std::string, std::string>> operadores = {{"caixa@loja.tarvio.test", "caixa2025"},
                                                                       {"gerente@loja.tarvio.test", "gerente2025"}};
  for (const auto &[email, senha] : operadores) {
    SCOPED_TRACE(email);
    const auto t = s.Entrar(email, senha);
    ASSERT_FALSE(t.acesso.empty()) << s.UltimoErro();
    const auto r = s.Rest("GET",
                          "/rest/v1/usuarios_empresa?select=papel,empresa_id,suporte,empresas(nome,nome_fantasia,logo,"
                          "cpf_cnpj,contato,email_contato,logradouro,numero,bairro,cidade,uf)&user_id=eq." +
                              t.usuarioId,
                          "", t.acesso);
    ASSERT_EQ(r.status, 200);
    const json ue = r.Json();
    ASSERT_EQ(ue.size(), 1u);
    EXPECT_EQ(ue[0]["empresas"]["nome_fantasia"], "Mercado Exemplo");
    const auto v =
        s.Rest("GET", "/rest/v1/vendedores?select=id,nome,data_nascimento&user_id=eq." + t.usuarioId, "", t.acesso);
    EXPECT_EQ(v.Json().size(), 1u);
  }

  const json produtos = s.Tabela("produtos");
  EXPECT_GE(produtos.size(), 200u);
  std::set<std::string> codigos;
  for (const auto &p : produtos) {
    codigos.insert(p["codigo"].get<std::string>());
    if (!p["vendido_por_peso"].get<bool>()) {
      EXPECT_TRUE(Ean13Valido(p["codigo"])) << p["codigo"];
    }
  }
  EXPECT_EQ(codigos.size(), produtos.size()) << "códigos repetidos";
  EXPECT_GE(s.Tabela("clientes").size(), 3u);
}
