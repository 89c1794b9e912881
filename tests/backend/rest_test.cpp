// O motor REST do substituto contra a convenção do PostgREST: filtros, embutidos, ordem, páginas,
// escrita com Prefer e upsert, e os erros com status e códigos do PostgreSQL.
#include "backend/teste/uservidorteste.h"

#include <gtest/gtest.h>

using nlohmann::json;
using standin::TServidorTeste;

namespace {

// Each test gets its own fixture object from gtest, so each one starts a new server seeded from
// loja_pequena.json, and writes made by one test do not reach the next. The counts below (5
// products, 2 categories) come from this seed.
TServidorTeste::Opcoes ComLoja() {
  TServidorTeste::Opcoes o;
  o.semente = TARVIO_FIXTURES "/loja_pequena.json";
  return o;
}

class Rest : public ::testing::Test {
protected:
  // Every Pedir sends this caixa token, so each request runs as that user of store e1, which is
  // the store teste_eco reports.
  Rest() : s(ComLoja()) { token = s.Entrar("caixa@tarvio.test", "caixa123").acesso; }

  // A null corpo, which is the default, is sent as an empty body and not as the text "null". The
  // prefer argument goes straight through to s.Rest.
  TServidorTeste::Resposta Pedir(const std::string &metodo, const std::string &caminho, const json &corpo = nullptr,
                                 const std::string &prefer = "") {
    return s.Rest(metodo, caminho, corpo.is_null() ? "" : corpo.dump(), token, prefer);
  }
  // EXPECT rather than ASSERT, so a wrong status still returns the parsed body and the calling
  // check also fails, with the path and body in the message.
  json Get(const std::string &caminho) {
    const auto r = Pedir("GET", caminho);
    EXPECT_EQ(r.status, 200) << caminho << " " << r.corpo;
    return r.Json();
  }
  // A row without "id" becomes "?", so a select that leaves out id shows up as a mismatch and does
  // not throw.
  static std::vector<std::string> Ids(const json &linhas) {
    std::vector<std::string> ids;
    for (const auto &l : linhas)
      ids.push_back(l.value("id", "?"));
    return ids;
  }

  TServidorTeste s;
  std::string token;
};

// The vectors are compared element by element, so even without order= these cases also fix the
// order in which rows come back.
TEST_F(Rest, Filtros) {
  struct Caso {
    std::string query;
    std::vector<std::string> ids;
  };
  // Edge cases: an empty in.() matches nothing, quoted in. items may hold encoded spaces, "+" and
  // commas, or/and groups nest, and not. negates the operator that follows it.
  const std::vector<Caso> casos = {
      {"empresa_id=eq.e2", {"p5"}},
      {"vendido_por_peso=eq.true", {"p4"}},
      {"empresa_id=neq.e1", {"p5"}},
      {"preco=gt.18.9", {"p2", "p3"}},
      {"preco=gte.18.9", {"p1", "p2", "p3"}},
      {"preco=lt.16", {"p5"}},
      {"preco=lte.16", {"p4", "p5"}},
      // "+" do fuso vai como %2B; a fração conta na comparação.
      {"atualizado_em=gt.2025-03-01T10:00:00%2B00:00", {"p2", "p3", "p4"}},
      {"atualizado_em=gte.2025-03-01T07:00:00-03:00", {"p1", "p2", "p3", "p4"}},
      {"codigo=in.(RODIZIO,RODIZIO-INF)", {"p2", "p3"}},
      {"codigo=in.(%22A%20B%2BC%22,2000001)", {"p4", "p5"}},
      {"id=in.()", {}},
      {"categoria_id=is.null", {"p2", "p3", "p5"}},
      {"categoria_id=not.is.null", {"p1", "p4"}},
      {"nome=ilike.*rodízio*", {"p2", "p3"}},
      {"nome=like.Rod*", {"p2", "p3"}},
      {"codigo=eq.A%20B%2BC", {"p5"}},
      {"or=(categoria_id.is.null,categoria_id.eq.c1)&empresa_id=eq.e1", {"p1", "p2", "p3"}},
      {"or=(preco.lt.13,and(empresa_id.eq.e1,vendido_por_peso.is.true))", {"p4", "p5"}},
      {"preco=not.eq.16&empresa_id=eq.e1", {"p1", "p2", "p3"}},
      // Ordem dos parâmetros livre: limit antes dos filtros, select por último.
      {"limit=1&empresa_id=eq.e1&codigo=in.(RODIZIO-INF,RODIZIO)&order=id.desc&select=id", {"p3"}},
  };
  for (const auto &c : casos) {
    // Names the failing query in the gtest output, because one loop covers every case.
    SCOPED_TRACE(c.query);
    EXPECT_EQ(Ids(Get("/rest/v1/produtos?" + c.query)), c.ids);
  }
}

TEST_F(Rest, OrdemEPaginas) {
  EXPECT_EQ(Ids(Get("/rest/v1/produtos?order=atualizado_em.asc,id.desc")),
            (std::vector<std::string>{"p5", "p1", "p2", "p4", "p3"}));
  EXPECT_EQ(Ids(Get("/rest/v1/produtos?order=preco.desc")), (std::vector<std::string>{"p2", "p3", "p1", "p4", "p5"}));
  // Nulos: por último no asc e primeiro no desc, como no PostgreSQL.
  EXPECT_EQ(Ids(Get("/rest/v1/produtos?order=categoria_id,id&empresa_id=eq.e1")),
            (std::vector<std::string>{"p1", "p4", "p2", "p3"}));
  // With desc the null categoria_id rows p2 and p3 come first, still in ascending id because the
  // second key has no direction. p4 and p1 reverse their ascending positions.
  EXPECT_EQ(Ids(Get("/rest/v1/produtos?order=categoria_id.desc,id&empresa_id=eq.e1")),
            (std::vector<std::string>{"p2", "p3", "p4", "p1"}));
  // Over ids p1..p5, offset=2 skips p1 and p2, and limit=2 keeps p3 and p4.
  EXPECT_EQ(Ids(Get("/rest/v1/produtos?order=id&limit=2&offset=2")), (std::vector<std::string>{"p3", "p4"}));
  EXPECT_EQ(Ids(Get("/rest/v1/produtos?order=id&offset=4")), (std::vector<std::string>{"p5"}));
  // An offset equal to the row count (5) gives an empty list, not an error.
  EXPECT_TRUE(Get("/rest/v1/produtos?order=id&limit=10&offset=5").empty());
}

TEST_F(Rest, SelecaoEEmbutidos) {
  const json ue = Get("/rest/v1/usuarios_empresa?select=papel,empresa_id,suporte,empresas(nome,nome_fantasia,uf)"
                      "&user_id=eq.00000000-0000-4000-8000-0000000000c1");
  // ASSERT ends the test before ue[0] is read on an empty result.
  ASSERT_EQ(ue.size(), 1u);
  // nlohmann object equality ignores key order, so this checks the columns and the to-one embed
  // shown as a single object, not the order of the select.
  EXPECT_EQ(ue[0], json::parse(R"({"papel":"caixa","empresa_id":"e1","suporte":false,
                                   "empresas":{"nome":"Mercado Um","nome_fantasia":"Um","uf":"SP"}})"));

  // Para-um sem ligação vira null; para-muitos vira lista (vazia quando não há).
  const json ps = Get("/rest/v1/produtos?select=id,categorias(setor_preparo)&id=in.(p1,p2)&order=id");
  // p2 has no categoria_id, so its to-one embed is present with the value null, not left out.
  EXPECT_EQ(ps, json::parse(R"([{"id":"p1","categorias":{"setor_preparo":"Bar"}},{"id":"p2","categorias":null}])"));
  // Going from category to products is to-many, so each category's embed is an array even when it
  // holds one row.
  const json cs = Get("/rest/v1/categorias?select=nome,produtos(id,preco)&order=nome");
  EXPECT_EQ(cs, json::parse(R"([{"nome":"Bebidas","produtos":[{"id":"p1","preco":18.9}]},
                                {"nome":"Padaria","produtos":[{"id":"p4","preco":16}]}])"));
  // Embutidos aninhados e apelidos.
  const json an = Get("/rest/v1/empresas?select=id,equipe:usuarios_empresa(papel,empresas(uf))&id=eq.e1");
  // The alias "equipe" replaces the table name as the key, and store e1 has two usuarios_empresa
  // rows.
  EXPECT_EQ(an[0]["equipe"].size(), 2u);
  // The nested embed resolves separately inside each row of the outer embed.
  EXPECT_EQ(an[0]["equipe"][1]["empresas"]["uf"], "SP");

  // Tipos na resposta: lógico, número sem ".0", data-hora do PostgreSQL em UTC.
  const json p = Get("/rest/v1/produtos?id=eq.p2&select=*")[0];
  EXPECT_EQ(p["vendido_por_peso"], false);
  // A half second is written as ".5", not padded to six digits.
  EXPECT_EQ(p["atualizado_em"], "2025-03-01T10:00:00.5+00:00");
  // dump compares text, so 16 must come back as an integer and not as 16.0.
  EXPECT_EQ(Get("/rest/v1/produtos?id=eq.p4&select=preco")[0].dump(), R"({"preco":16})");
  // A timestamp with no fraction has no decimal part at all.
  EXPECT_EQ(Get("/rest/v1/produtos?id=eq.p5&select=atualizado_em")[0]["atualizado_em"], "2025-02-28T23:59:59+00:00");
}

TEST_F(Rest, ErrosDeConsulta) {
  struct Caso {
    std::string metodo, caminho;
    int status;
    std::string code;
  };
  const std::vector<Caso> casos = {
      {"GET", "/rest/v1/produtos?select=id,nao_existe", 400, "42703"},
      {"GET", "/rest/v1/produtos?nao_existe=eq.1", 400, "42703"},
      {"GET", "/rest/v1/produtos?order=nao_existe", 400, "42703"},
      {"GET", "/rest/v1/produtos?select=id,clientes(nome)", 400, "PGRST200"},
      {"GET", "/rest/v1/produtos?preco=eq.caro", 400, "22P02"},
      {"GET", "/rest/v1/produtos?atualizado_em=gt.ontem", 400, "22007"},
      {"GET", "/rest/v1/produtos?preco=maior.1", 400, "PGRST100"},
      {"GET", "/rest/v1/produtos?or=(preco.eq.1", 400, "PGRST100"},
      {"GET", "/rest/v1/produtos?limit=muitos", 400, "PGRST100"},
      {"GET", "/rest/v1/nao_existe", 404, "PGRST205"},
      {"POST", "/rest/v1/rpc/nao_existe", 404, "PGRST202"},
  };
  for (const auto &c : casos) {
    SCOPED_TRACE(c.metodo + " " + c.caminho);
    // Only the rpc case is a POST, and it sends a small object body. The GET cases send none.
    const auto r = Pedir(c.metodo, c.caminho, c.metodo == "POST" ? json{{"p_x", 1}} : json());
    EXPECT_EQ(r.status, c.status) << r.corpo;
    const json j = r.Json();
    // An ASSERT inside the loop returns from the whole test, so the cases after it are skipped.
    ASSERT_TRUE(j.is_object()) << r.corpo;
    EXPECT_EQ(j.value("code", ""), c.code);
    // contains only checks that the key is present, so details or hint holding null still pass.
    for (const char *k : {"code", "details", "hint", "message"})
      EXPECT_TRUE(j.contains(k)) << k;
  }
}

TEST_F(Rest, PostObjetoListaERepresentacao) {
  // preco is given as the string "2.50" and is accepted as numeric text.
  const json novo = {{"empresa_id", "e1"}, {"codigo", "111"}, {"nome", "Água"}, {"preco", "2.50"}};
  auto r = Pedir("POST", "/rest/v1/produtos", novo);
  EXPECT_EQ(r.status, 201);
  // Without return=representation a successful insert answers 201 with an empty body.
  EXPECT_EQ(r.corpo, "");

  r = Pedir("POST", "/rest/v1/produtos?select=id,preco,ativo",
            json::array({{{"empresa_id", "e1"}, {"nome", "Suco"}, {"preco", 7}},
                         {{"id", "p9"}, {"empresa_id", "e1"}, {"nome", "Chá"}, {"preco", 5.25}}}),
            "return=representation");
  ASSERT_EQ(r.status, 201) << r.corpo;
  const json rep = r.Json();
  ASSERT_EQ(rep.size(), 2u);
  // 36 characters is the length of a UUID in text form, so the server filled in the id it was not
  // given.
  EXPECT_EQ(rep[0]["id"].get<std::string>().size(), 36u) << "id gerado pelo servidor";
  EXPECT_EQ(rep[0]["ativo"], true) << "padrão da coluna";
  EXPECT_EQ(rep[1], json::parse(R"({"id":"p9","preco":5.25,"ativo":true})"));
  // Only the three columns named in select= come back.
  EXPECT_EQ(rep[0].size(), 3u) << "select= molda a representação";

  // Lista vazia: nada gravado, nada de erro.
  r = Pedir("POST", "/rest/v1/produtos", json::array(), "return=minimal");
  EXPECT_EQ(r.status, 201);
  // 8 = 5 seeded rows + 1 single insert + 2 from the array; the empty array added none.
  EXPECT_EQ(s.Tabela("produtos").size(), 8u);

  // Carimbo do servidor no formato do PostgreSQL.
  const std::string carimbo = Get("/rest/v1/produtos?codigo=eq.111&select=atualizado_em")[0]["atualizado_em"];
  // The year ends at position 4 and the time starts at position 10, and the zone is always written
  // as +00:00.
  EXPECT_EQ(carimbo[4], '-');
  EXPECT_EQ(carimbo[10], 'T');
  EXPECT_EQ(carimbo.substr(carimbo.size() - 6), "+00:00");
}

TEST_F(Rest, ErrosDeEscrita) {
  struct Caso {
    std::string nome;
    json corpo;
    int status;
    std::string code, trecho;
  };
  const std::vector<Caso> casos = {
      {"chave repetida", {{"id", "p1"}, {"empresa_id", "e1"}, {"nome", "x"}}, 409, "23505", "duplicate key"},
      {"coluna desconhecida", {{"empresa_id", "e1"}, {"nome", "x"}, {"cor", "azul"}}, 400, "PGRST204", "'cor'"},
      {"obrigatória nula", {{"empresa_id", "e1"}, {"nome", nullptr}}, 400, "23502", "\"nome\""},
      {"obrigatória ausente", {{"nome", "x"}}, 400, "23502", "\"empresa_id\""},
      {"ligação sem alvo", {{"empresa_id", "e1"}, {"nome", "x"}, {"categoria_id", "c9"}}, 409, "23503", "c9"},
      {"número inválido", {{"empresa_id", "e1"}, {"nome", "x"}, {"preco", "caro"}}, 400, "22P02", "numeric"},
      {"lógico inválido", {{"empresa_id", "e1"}, {"nome", "x"}, {"ativo", "sim"}}, 400, "22P02", "boolean"},
  };
  for (const auto &c : casos) {
    SCOPED_TRACE(c.nome);
    const auto r = Pedir("POST", "/rest/v1/produtos", c.corpo, "return=representation");
    EXPECT_EQ(r.status, c.status) << r.corpo;
    // Each case checks the PostgreSQL error code and then a text fragment.
    EXPECT_EQ(r.Json().value("code", ""), c.code);
    const json j = r.Json();
    // The fragment may sit in message or in details, so both are searched when details is a
    // string.
    const std::string texto =
        j.value("message", "") + (j["details"].is_string() ? j["details"].get<std::string>() : "");
    EXPECT_NE(texto.find(c.trecho), std::string::npos) << r.corpo;
  }
  // Still the 5 seeded rows: none of the seven failing posts wrote anything.
  EXPECT_EQ(s.Tabela("produtos").size(), 5u);

  // Um lote com um item ruim não grava nenhum.
  const auto r = Pedir("POST", "/rest/v1/produtos",
                       json::array({{{"id", "novo"}, {"empresa_id", "e1"}, {"nome", "ok"}},
                                    {{"id", "p1"}, {"empresa_id", "e1"}, {"nome", "repetido"}}}));
  // "novo" would be accepted on its own, but the duplicate p1 rejects the whole batch, so the
  // count stays 5.
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(s.Tabela("produtos").size(), 5u);
  // json() is null, so Pedir sends an empty body, which a table POST rejects.
  EXPECT_EQ(Pedir("POST", "/rest/v1/produtos", json()).status, 400);
  // s.Rest is called directly because Pedir always sends valid JSON.
  EXPECT_EQ(s.Rest("POST", "/rest/v1/produtos", "{nao json", token).status, 400);
}

TEST_F(Rest, Upsert) {
  const json linha = {{"id", "p1"}, {"empresa_id", "e1"}, {"nome", "Café 1kg"}, {"preco", 35}};
  // Sem resolution o on_conflict não muda nada: repetido é 409.
  EXPECT_EQ(Pedir("POST", "/rest/v1/produtos?on_conflict=id", linha).status, 409);
  auto r = Pedir("POST", "/rest/v1/produtos?on_conflict=id", linha, "resolution=merge-duplicates,return=minimal");
  EXPECT_EQ(r.status, 201) << r.corpo;
  const json p1 = Get("/rest/v1/produtos?id=eq.p1&select=nome,preco,codigo,atualizado_em")[0];
  EXPECT_EQ(p1["nome"], "Café 1kg");
  EXPECT_EQ(p1["preco"], 35);
  EXPECT_EQ(p1["codigo"], "7891000100103") << "coluna fora do corpo fica como estava";
  // A string comparison against "2026" passes only for timestamps from year 2026 on, so the stamp
  // must have been rewritten by the upsert.
  EXPECT_GT(p1["atualizado_em"].get<std::string>(), "2026") << "o carimbo anda no upsert";

  // ignore-duplicates still answers 201, but the next line shows the existing row was left
  // unchanged.
  r = Pedir("POST", "/rest/v1/produtos", {{"id", "p1"}, {"empresa_id", "e1"}, {"nome", "Ignorado"}},
            "resolution=ignore-duplicates");
  EXPECT_EQ(r.status, 201);
  EXPECT_EQ(Get("/rest/v1/produtos?id=eq.p1&select=nome")[0]["nome"], "Café 1kg");

  // on_conflict em duas colunas precisa de uma restrição única nelas.
  r = Pedir("POST", "/rest/v1/usuarios_empresa?on_conflict=user_id,empresa_id",
            {{"user_id", "u-gerente"}, {"empresa_id", "e1"}, {"papel", "dono"}},
            "resolution=merge-duplicates,return=minimal");
  EXPECT_EQ(r.status, 201) << r.corpo;
  // suporte is not in the body and keeps its old value true; only papel is merged.
  EXPECT_EQ(Get("/rest/v1/usuarios_empresa?user_id=eq.u-gerente&select=papel,suporte")[0],
            json::parse(R"({"papel":"dono","suporte":true})"));
  // codigo is not the target of a unique constraint, so the answer is 400 with 42P10 rather than a
  // merge.
  r = Pedir("POST", "/rest/v1/produtos?on_conflict=codigo", linha, "resolution=merge-duplicates");
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.Json()["code"], "42P10");
}

TEST_F(Rest, PatchEDelete) {
  auto r = Pedir("PATCH", "/rest/v1/produtos?empresa_id=eq.e1&codigo=in.(RODIZIO,RODIZIO-INF)", {{"preco", 89.9}});
  // PATCH without return=representation answers 204 with no body.
  EXPECT_EQ(r.status, 204);
  EXPECT_EQ(r.corpo, "");
  // Exactly the two RODIZIO products of e1 (p2 and p3) now have the new price.
  EXPECT_EQ(Get("/rest/v1/produtos?preco=eq.89.9&order=id").size(), 2u);

  // Reivindicação: só o primeiro PATCH filtrado pelo estado antigo recebe a linha.
  r = Pedir("PATCH", "/rest/v1/produtos?id=eq.p1&ativo=eq.true&select=id,ativo", {{"ativo", false}},
            "return=representation");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.Json(), json::parse(R"([{"id":"p1","ativo":false}])"));
  // The row is already inactive, so nothing matches: 200 with an empty array, not 404.
  r = Pedir("PATCH", "/rest/v1/produtos?id=eq.p1&ativo=eq.true", {{"ativo", false}}, "return=representation");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.corpo, "[]");

  EXPECT_EQ(Pedir("PATCH", "/rest/v1/produtos?id=eq.p1", {{"cor", "azul"}}).status, 400);
  // Renaming p2 to the existing id p1 breaks the unique key, which gives 409.
  EXPECT_EQ(Pedir("PATCH", "/rest/v1/produtos?id=eq.p2", {{"id", "p1"}}).status, 409);

  // DELETE com representação devolve o que apagou; de novo, nada.
  r = Pedir("DELETE", "/rest/v1/produtos?id=eq.p5&empresa_id=eq.e2", nullptr, "return=representation");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(Ids(r.Json()), std::vector<std::string>{"p5"});
  r = Pedir("DELETE", "/rest/v1/produtos?id=eq.p5&empresa_id=eq.e2", nullptr, "return=representation");
  EXPECT_EQ(r.corpo, "[]");
  // A DELETE without Prefer answers 204, as PATCH does.
  EXPECT_EQ(Pedir("DELETE", "/rest/v1/produtos?id=eq.p3").status, 204);
  // 3 = 5 seeded rows minus p5 and p3.
  EXPECT_EQ(s.Tabela("produtos").size(), 3u);
  // Apagar uma categoria em uso fere a ligação dos produtos.
  r = Pedir("DELETE", "/rest/v1/categorias?id=eq.c1");
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(r.Json()["code"], "23503");
  EXPECT_EQ(s.Tabela("categorias").size(), 2u);
}

TEST_F(Rest, RaizERpc) {
  const auto raiz = Pedir("GET", "/rest/v1/");
  EXPECT_EQ(raiz.status, 200);
  // The root lists every table under "definitions".
  EXPECT_TRUE(raiz.Json()["definitions"].contains("produtos"));

  // A loja de quem chama vem do token.
  const auto r = Pedir("POST", "/rest/v1/rpc/teste_eco", {{"p_a", "x"}});
  ASSERT_EQ(r.status, 200) << r.corpo;
  EXPECT_EQ(r.Json()["empresa_id"], "e1");
  EXPECT_EQ(r.Json()["corpo"]["p_a"], "x");
  // Without a token the store is the empty string, not an error.
  EXPECT_EQ(s.Rest("POST", "/rest/v1/rpc/teste_eco", "", "").Json()["empresa_id"], "") << "anônimo";
  // Both calls are counted, the anonymous one included; a function never called counts 0.
  EXPECT_EQ(s.Chamadas("teste_eco"), 2);
  EXPECT_EQ(s.Chamadas("nao_existe"), 0);
}

} // namespace
