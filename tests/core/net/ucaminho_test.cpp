#include "core/net/ucaminho.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "backend/teste/uservidorteste.h"
#include "core/net/uapi.h"
#include "core/net/usessao.h"

namespace {

using nlohmann::json;

TEST(CodificarUrl, SoLetrasDigitosHifenPontoESublinhadoFicam) {
  struct Caso {
    std::string texto, codificado;
  } casos[] = {
      {"", ""},
      {"AZaz09-._", "AZaz09-._"},
      {"Rua São João, 12-b_c.d", "Rua%20S%C3%A3o%20Jo%C3%A3o%2C%2012-b_c.d"},
      {"a~b", "a%7Eb"}, // o til também vai codificado
      {"1/../ 2&x=ç", "1%2F..%2F%202%26x%3D%C3%A7"},
      {"+%?#", "%2B%25%3F%23"},
      {std::string("\0\x7f\xff", 3), "%00%7F%FF"},
  };
  for (const auto &c : casos) {
    SCOPED_TRACE(c.texto);
    EXPECT_EQ(CodificarUrl(c.texto), c.codificado);
  }
}

// Os caminhos que o caixa manda hoje, byte a byte: ids, números e palavras fixas passam pelo codificador sem
// mudar.
TEST(Caminho, MontaAsChamadasDoCaixa) {
  struct Caso {
    std::string montado, esperado;
  } casos[] = {
      {TCaminho::Tabela("empresas").Select("logo").Eq("id", "b2c5e0f4-1d2a-4c3b-9e8f-0a1b2c3d4e5f").Texto(),
       "/rest/v1/empresas?select=logo&id=eq.b2c5e0f4-1d2a-4c3b-9e8f-0a1b2c3d4e5f"},
      {TCaminho::Tabela("vendedores")
           .Select("id,nome")
           .Eq("user_id", "u1")
           .Eq("empresa_id", "e1")
           .Eq("ativo", "true")
           .Texto(),
       "/rest/v1/vendedores?select=id,nome&user_id=eq.u1&empresa_id=eq.e1&ativo=eq.true"},
      {TCaminho::Tabela("usuarios_empresa").Select("papel,empresas(nome,uf)").Eq("user_id", "u1").Texto(),
       "/rest/v1/usuarios_empresa?select=papel,empresas(nome,uf)&user_id=eq.u1"},
      {TCaminho::Tabela("pedidos").Eq("client_ref", "c-1").Select("id").Texto(),
       "/rest/v1/pedidos?client_ref=eq.c-1&select=id"},
      {TCaminho::Tabela("produtos").Select("id").Eq("empresa_id", "e1").Order("id").Limit(1000).Offset(2000).Texto(),
       "/rest/v1/produtos?select=id&empresa_id=eq.e1&order=id&limit=1000&offset=2000"},
      {TCaminho::Tabela("produtos").Select("id").Filtro("id", "gt", "p0999").Order("id").Limit(1000).Texto(),
       "/rest/v1/produtos?select=id&id=gt.p0999&order=id&limit=1000"},
      {TCaminho::Tabela("produtos").DepoisDe("atualizado_em", "2025-02-01T10:00:00+00:00", "id", "p1").Texto(),
       "/rest/v1/produtos?or=(atualizado_em.gt.%222025-02-01T10%3A00%3A00%2B00%3A00%22,"
       "and(atualizado_em.eq.%222025-02-01T10%3A00%3A00%2B00%3A00%22,id.gt.%22p1%22))"},
      {TCaminho::Tabela("produtos").In("codigo", {"789123", "0789123", "123"}).Limit(3).Texto(),
       "/rest/v1/produtos?codigo=in.(789123,0789123,123)&limit=3"},
      {TCaminho::Tabela("caixa_sessoes").Eq("id", "s1").EhNulo("fechado_em").Texto(),
       "/rest/v1/caixa_sessoes?id=eq.s1&fechado_em=is.null"},
      {TCaminho::Tabela("acessos_offline").OnConflict("user_id").Texto(),
       "/rest/v1/acessos_offline?on_conflict=user_id"},
      {TCaminho::Tabela("pedidos").Texto(), "/rest/v1/pedidos"},
      {TCaminho::Rpc("liberadores_da_loja").Texto(), "/rest/v1/rpc/liberadores_da_loja"},
      {TCaminho::Auth("token").Param("grant_type", "refresh_token").Texto(), "/auth/v1/token?grant_type=refresh_token"},
      {TCaminho::Auth("health").Texto(), "/auth/v1/health"},
      {TCaminho::Api("pdv/entrega-taxa").Param("endereco", "Rua A, 1").Param("subtotal", "12.50").Texto(),
       "/api/pdv/entrega-taxa?endereco=Rua%20A%2C%201&subtotal=12.50"},
  };
  for (const auto &c : casos) {
    SCOPED_TRACE(c.esperado);
    EXPECT_EQ(c.montado, c.esperado);
  }
}

TEST(Caminho, ValorNaoAbreOutroFiltroNemParteALista) {
  EXPECT_EQ(TCaminho::Tabela("t").Eq("id", "1&papel=eq.dono").Texto(), "/rest/v1/t?id=eq.1%26papel%3Deq.dono");
  // Vírgula, parênteses, aspas e barra invertida dentro de uma lista: o valor vai entre aspas, com escape.
  EXPECT_EQ(TCaminho::Tabela("t").In("c", {"a,b", "x(y)", "q\"r\\s", "z"}).Texto(),
            "/rest/v1/t?c=in.(%22a%2Cb%22,%22x%28y%29%22,%22q%5C%22r%5C%5Cs%22,z)");
}

// Contra o servidor substituto: o que o caminho leva é lido de volta como o mesmo valor, uma vez só decodificado.
TEST(Caminho, OServidorLeOMesmoValor) {
  standin::TServidorTeste s;
  ASSERT_GT(s.Porta(), 0) << s.UltimoErro();
  DefinirFioPrincipal();
  MarcarRede(true);
  DefinirEnderecos({s.Url(), s.Url(), s.Url(), standin::TServidorTeste::ArquivoCa()});
  const std::vector<std::string> ids = {"e 1&id=eq.e2", "São/João?#", "a,b(c)", "aspas\"e\\barra", "100%", "e2"};
  json linhas = json::array();
  for (const auto &id : ids)
    linhas.push_back({{"id", id}, {"nome", "loja " + id}});
  s.Semear({{"tabelas", {{"empresas", linhas}}}});
  const auto t = s.Entrar("caixa@tarvio.test", "caixa123");
  AlterarSessao([&](TSessao &x) { x.Token = t.acesso; });

  auto nomes = [](const TCaminho &c) {
    std::string resposta, erro;
    int status = 0;
    std::vector<std::string> r;
    if (!ChamarRest("GET", c.Texto(), "", "", 5000, resposta, status, erro) || status != 200) {
      ADD_FAILURE() << c.Texto() << ": " << status << " " << erro << " " << resposta;
      return r;
    }
    for (const auto &l : json::parse(resposta))
      r.push_back(l.value("nome", ""));
    return r;
  };
  for (const auto &id : ids) {
    SCOPED_TRACE(id);
    EXPECT_EQ(nomes(TCaminho::Tabela("empresas").Select("nome").Eq("id", id)), std::vector<std::string>{"loja " + id});
  }
  EXPECT_EQ(nomes(TCaminho::Tabela("empresas").Select("nome").In("id", {"a,b(c)", "100%"}).Order("id")),
            (std::vector<std::string>{"loja 100%", "loja a,b(c)"}));
  // Aspas e barra escapadas dentro da lista não a partem nem fecham o valor antes da hora.
  EXPECT_EQ(nomes(TCaminho::Tabela("empresas").Select("nome").In("id", {"aspas\"e\\barra", "e2"}).Order("id")),
            (std::vector<std::string>{"loja aspas\"e\\barra", "loja e2"}));
  DefinirSessao(TSessao{});
}

} // namespace
