// Os registros do turno que o caixa grava na fila, postados como estão no servidor substituto: as colunas
// batem, a abertura reenviada é duplicata (23505), o movimento de um turno que o servidor não tem é 23503.
#include "data/ufila.h"
#include "data/uturno.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "backend/teste/uservidorteste.h"
#include "tests/data/pasta_temporaria.h"

using nlohmann::json;

namespace {

// The company id is seeded into the server's tables and also set on the session, so every record
// the caixa writes names a company the server already has. The row checks below compare against
// it.
const char *const kLoja = "loja-t";

class TurnoServidor : public PastaTemporaria {
protected:
  standin::TServidorTeste s{standin::TServidorTeste::Opcoes{false, "", 3600}};
  std::string token;

  void SetUp() override {
    PastaTemporaria::SetUp();
    ASSERT_GT(s.Porta(), 0) << s.UltimoErro();
    // Seeds one company and one row giving a user the caixa role in it. The sessions and movements
    // posted below point at that company.
    s.Semear({{"tabelas",
               {{"empresas", json::array({{{"id", kLoja}, {"nome", "Loja T"}}})},
                {"usuarios_empresa", json::array({{{"user_id", "00000000-0000-4000-8000-0000000000c1"},
                                                   {"empresa_id", kLoja},
                                                   {"papel", "caixa"}}})}}}});
    // The access token from this login is sent with every Rest call in the test. An empty token
    // aborts setup, because every later post would fail for a reason unrelated to the records.
    token = s.Entrar("caixa@tarvio.test", "caixa123").acesso;
    ASSERT_FALSE(token.empty()) << s.UltimoErro();
    // AbrirTurno copies the session's company and vendor into the records it queues. The server
    // row is later checked for exactly "loja-t" and "vend-1".
    TSessao sessao;
    sessao.EmpresaId = kLoja;
    sessao.VendedorId = "vend-1";
    DefinirSessao(sessao);
  }

  // Returns the contents of the first queue file whose name ends in fim and is strictly longer
  // than it, or "" when none matches. Directory order is not fixed, so this holds only while the
  // queue has one file of each kind, as in this test.
  std::string Arquivo(const std::string &fim) {
    for (const auto &e : std::filesystem::directory_iterator(PastaFila())) {
      const std::string n = e.path().filename().string();
      if (n.size() > fim.size() && n.compare(n.size() - fim.size(), fim.size(), fim) == 0)
        return Ler(e.path().string());
    }
    return "";
  }
};

TEST_F(TurnoServidor, RegistrosDaFilaEntramComoEstao) {
  ASSERT_TRUE(AbrirTurno("001", 100));
  ASSERT_TRUE(RegistrarMovimento("sangria", "cofre", 20.05));

  // O movimento antes da abertura: o servidor não tem o turno.
  auto r = s.Rest("POST", "/rest/v1/caixa_movimentacoes", Arquivo(".mov"), token, "return=minimal");
  // 23503 is the PostgreSQL foreign-key violation code: the movement points at a session row that
  // does not exist yet. A 409 with it is what the caixa sees when it sends out of order.
  EXPECT_EQ(r.status, 409) << r.corpo;
  EXPECT_NE(r.corpo.find("23503"), std::string::npos) << r.corpo;

  // The opening body is kept so the identical bytes can be posted twice.
  const std::string abertura = Arquivo(".abre");
  r = s.Rest("POST", "/rest/v1/caixa_sessoes", abertura, token, "return=minimal");
  // Either 201 or 204 counts as accepted with return=minimal.
  EXPECT_TRUE(r.status == 201 || r.status == 204) << r.status << " " << r.corpo;
  r = s.Rest("POST", "/rest/v1/caixa_sessoes", abertura, token, "return=minimal");
  // The second post of the same opening hits the unique id: 409 with 23505, the unique-violation
  // code. A re-sent opening therefore shows up as a duplicate rather than a second session.
  EXPECT_EQ(r.status, 409) << r.corpo;
  EXPECT_NE(r.corpo.find("23505"), std::string::npos) << r.corpo;

  // The same movement file that was refused is now accepted. The refused post left nothing behind
  // on the server.
  r = s.Rest("POST", "/rest/v1/caixa_movimentacoes", Arquivo(".mov"), token, "return=minimal");
  EXPECT_TRUE(r.status == 201 || r.status == 204) << r.status << " " << r.corpo;

  // Counted 79.5 against an expected 80, so the closing note must carry a difference of 79.5 - 80
  // = -0.5 on the first form.
  TValoresFormas esperado{80, 0, 0, 0, 0}, informado{79.5, 0, 0, 0, 0};
  // The id is read before closing so it can go into the PATCH path and the row checks.
  const std::string id = Turno.id;
  ASSERT_TRUE(FecharTurno(informado, esperado));
  // O fechamento vai como PATCH só com os quatro campos; o id do turno vai no caminho.
  json f = json::parse(Arquivo(".fecha"));
  json corpo = {{"fechado_em", f["fechado_em"]},
                {"valor_fechamento_esperado", f["valor_fechamento_esperado"]},
                {"valor_fechamento_informado", f["valor_fechamento_informado"]},
                {"observacao_fechamento", f["observacao_fechamento"]}};
  // The fechado_em=is.null filter makes the PATCH match only a session that is still open.
  // return=representation sends back the changed rows, so a list of one proves exactly one session
  // was closed.
  r = s.Rest("PATCH", "/rest/v1/caixa_sessoes?id=eq." + id + "&fechado_em=is.null", corpo.dump(), token,
             "return=representation");
  ASSERT_EQ(r.status, 200) << r.corpo;
  ASSERT_EQ(r.Json().size(), 1u) << r.corpo;

  // After the whole sequence there is a single session row, holding both the opening fields and
  // the closing fields.
  const json sessoes = s.Tabela("caixa_sessoes");
  ASSERT_EQ(sessoes.size(), 1u);
  const json &linha = sessoes[0];
  EXPECT_EQ(linha["id"], id);
  EXPECT_EQ(linha["empresa_id"], kLoja);
  EXPECT_EQ(linha["vendedor_id"], "vend-1");
  EXPECT_EQ(linha["caixa_numero"], "001");
  EXPECT_EQ(linha["valor_abertura"], 100.0);
  EXPECT_EQ(linha["valor_fechamento_esperado"], 80.0);
  EXPECT_EQ(linha["valor_fechamento_informado"], 79.5);
  EXPECT_FALSE(linha["fechado_em"].is_null());
  // observacao_fechamento is stored as a string that itself holds JSON, so it is parsed a second
  // time.
  const json obs = json::parse(linha["observacao_fechamento"].get<std::string>());
  EXPECT_EQ(obs["linhas"][0]["diferenca"], -0.5);
  const json movs = s.Tabela("caixa_movimentacoes");
  ASSERT_EQ(movs.size(), 1u);
  EXPECT_EQ(movs[0]["caixa_sessao_id"], id);
  EXPECT_EQ(movs[0]["valor"], 20.05);

  // Fechar de novo não casa nenhuma linha: o servidor responde 200 com lista vazia.
  r = s.Rest("PATCH", "/rest/v1/caixa_sessoes?id=eq." + id + "&fechado_em=is.null", corpo.dump(), token,
             "return=representation");
  EXPECT_EQ(r.status, 200);
  EXPECT_TRUE(r.Json().empty()) << r.corpo;
}

} // namespace
