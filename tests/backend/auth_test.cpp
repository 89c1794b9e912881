// Serviço de autenticação do substituto: concessões, validade, rotação e os tokens nas chamadas.
#include "backend/teste/uservidorteste.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

using nlohmann::json;
using standin::TServidorTeste;

namespace {
const char *kEmail = "caixa@tarvio.test";
const char *kSenha = "caixa123";

// Sends a refresh grant and returns the rotated refresh token. It returns an empty string on any
// non-200 status, or when a 200 body lacks refresh_token. Status and body go to the optional out
// pointers.
std::string Renovar(TServidorTeste &s, const std::string &refresh, int *status = nullptr, json *corpo = nullptr) {
  const auto r = s.Rest("POST", "/auth/v1/token?grant_type=refresh_token", json{{"refresh_token", refresh}}.dump());
  if (status)
    *status = r.status;
  if (corpo)
    *corpo = r.Json();
  const json j = r.Json();
  return r.status == 200 ? j.value("refresh_token", "") : "";
}
} // namespace

TEST(Auth, SenhaDaOFormatoDoServicoReal) {
  TServidorTeste s;
  ASSERT_GT(s.Porta(), 0) << s.UltimoErro();
  const auto r = s.Rest("POST", "/auth/v1/token?grant_type=password",
                        json{{"email", "Caixa@Tarvio.test"}, {"password", kSenha}}.dump());
  ASSERT_EQ(r.status, 200) << r.corpo;
  const json j = r.Json();
  EXPECT_EQ(j["token_type"], "bearer");
  EXPECT_EQ(j["expires_in"], 3600);
  EXPECT_FALSE(j["access_token"].get<std::string>().empty());
  EXPECT_FALSE(j["refresh_token"].get<std::string>().empty());
  EXPECT_EQ(j["user"]["email"], kEmail);
  EXPECT_EQ(j["user"]["id"], "00000000-0000-4000-8000-0000000000c1");
}

TEST(Auth, CredenciaisErradasOuFaltandoSao400) {
  TServidorTeste s;
  const std::vector<std::pair<std::string, std::string>> casos = {
      {"senha errada", json{{"email", kEmail}, {"password", "x"}}.dump()},
      {"e-mail desconhecido", json{{"email", "ninguem@tarvio.test"}, {"password", kSenha}}.dump()},
      {"sem senha", json{{"email", kEmail}}.dump()},
      {"senha numérica", json{{"email", kEmail}, {"password", 123}}.dump()},
  };
  for (const auto &[nome, corpo] : casos) {
    SCOPED_TRACE(nome);
    const auto r = s.Rest("POST", "/auth/v1/token?grant_type=password", corpo);
    EXPECT_EQ(r.status, 400) << r.corpo;
    EXPECT_EQ(r.Json().value("access_token", ""), "");
  }
}

TEST(Auth, ApikeyObrigatoriaEmRestEAuth) {
  TServidorTeste s;
  for (const std::string caminho : {"/auth/v1/health", "/rest/v1/", "/rest/v1/produtos"}) {
    SCOPED_TRACE(caminho);
    // Both a missing and a wrong apikey give 401 on the auth and REST paths, while Rest reaches
    // the same paths with 200 below.
    EXPECT_EQ(s.Chamar("GET", caminho).status, 401);
    EXPECT_EQ(s.Chamar("GET", caminho, "", {{"apikey", "outra"}}).status, 401);
  }
  EXPECT_EQ(s.Rest("GET", "/auth/v1/health").status, 200);
  EXPECT_EQ(s.Rest("GET", "/rest/v1/").status, 200);
}

TEST(Auth, TokenVencidoOuForjadoDa401ETabelasFechadasAoAnonimo) {
  TServidorTeste s;
  const auto t = s.Entrar(kEmail, kSenha);
  ASSERT_FALSE(t.acesso.empty()) << s.UltimoErro();
  EXPECT_EQ(s.Rest("GET", "/rest/v1/produtos", "", t.acesso).status, 200);

  // Anônimo (Bearer = chave publicável): o RLS fecha as tabelas.
  const auto anon = s.Rest("GET", "/rest/v1/produtos");
  EXPECT_EQ(anon.status, 401);
  EXPECT_EQ(anon.Json()["code"], "42501");

  std::string forjado = t.acesso;
  // Flipping only the last character, from A to B or from anything else to A, always changes the
  // token while keeping its shape, so the 401 comes from its content and not its form.
  forjado.back() = forjado.back() == 'A' ? 'B' : 'A';
  EXPECT_EQ(s.Rest("GET", "/rest/v1/produtos", "", forjado).status, 401);
  EXPECT_EQ(s.Rest("GET", "/rest/v1/produtos", "", "abc").status, 401);

  // O relógio do servidor passa da validade: 401 "JWT expired".
  s.DeslocarData(3601);
  // A shift of 3601 s is one second past the 3600 s expires_in returned at login.
  const auto r = s.Rest("GET", "/rest/v1/produtos", "", t.acesso);
  EXPECT_EQ(r.status, 401);
  EXPECT_EQ(r.Json()["code"], "PGRST303");
  EXPECT_EQ(r.Json()["message"], "JWT expired");
  // A renovação dá um token que vale no relógio novo.
  json novo;
  int st = 0;
  // The refresh token still works after its access token expired, and the new access token is
  // valid under the shifted clock.
  Renovar(s, t.refresh, &st, &novo);
  ASSERT_EQ(st, 200);
  EXPECT_EQ(s.Rest("GET", "/rest/v1/produtos", "", novo["access_token"]).status, 200);
}

TEST(Auth, VidaDoTokenAjustavel) {
  TServidorTeste::Opcoes o;
  o.vidaTokenSeg = 0; // já nasce vencido
  TServidorTeste s(o);
  const auto t = s.Entrar(kEmail, kSenha);
  EXPECT_EQ(s.Rest("GET", "/rest/v1/produtos", "", t.acesso).status, 401);
  // The new lifetime only affects tokens issued afterwards: t stays expired, while t2 lives 60 s
  // and fails after a 61 s shift.
  s.VidaToken(60);
  const auto t2 = s.Entrar(kEmail, kSenha);
  EXPECT_EQ(s.Rest("GET", "/rest/v1/produtos", "", t2.acesso).status, 200);
  s.DeslocarData(61);
  EXPECT_EQ(s.Rest("GET", "/rest/v1/produtos", "", t2.acesso).status, 401);
}

TEST(Auth, RenovacaoGiraOToken) {
  TServidorTeste s;
  const auto t = s.Entrar(kEmail, kSenha);
  int st = 0;
  const std::string r2 = Renovar(s, t.refresh, &st);
  ASSERT_EQ(st, 200);
  EXPECT_NE(r2, t.refresh);
  // O antigo já foi usado: recusado (o caixa trata 400 como sessão perdida).
  json erro;
  Renovar(s, t.refresh, &st, &erro);
  EXPECT_EQ(st, 400);
  EXPECT_EQ(erro["error_code"], "refresh_token_already_used");
  // Sem detecção de reuso o novo continua valendo.
  EXPECT_FALSE(Renovar(s, r2, &st).empty());
  EXPECT_EQ(st, 200);
  // The counter includes the rejected reuse, so two successful refreshes plus one 400 make 3.
  EXPECT_EQ(s.Chamadas("token:refresh_token"), 3);
}

TEST(Auth, ReusoDetectadoDerrubaAFamilia) {
  TServidorTeste s;
  s.DetectarReuso(true);
  const auto t = s.Entrar(kEmail, kSenha);
  const auto outra = s.Entrar(kEmail, kSenha); // outra sessão, outra família
  int st = 0;
  const std::string r2 = Renovar(s, t.refresh, &st);
  // With reuse detection on, the second use of t.refresh fails. It also revokes r2, the token it
  // already produced, but not the tokens from the other login.
  Renovar(s, t.refresh, &st);
  EXPECT_EQ(st, 400);
  Renovar(s, r2, &st);
  EXPECT_EQ(st, 400) << "o sucessor de um token reusado também cai";
  Renovar(s, outra.refresh, &st);
  EXPECT_EQ(st, 200) << "a outra sessão não tem nada com isso";
}

TEST(Auth, RecusaERespostaSemRefresh) {
  TServidorTeste s;
  const auto t = s.Entrar(kEmail, kSenha);
  // The refused refresh must not consume t.refresh, because the same token is sent again below and
  // must still succeed.
  s.RecusarRenovacao(true);
  int st = 0;
  Renovar(s, t.refresh, &st);
  EXPECT_EQ(st, 400);
  s.RecusarRenovacao(false);

  s.SemRefreshNaResposta(true);
  json corpo;
  Renovar(s, t.refresh, &st, &corpo);
  ASSERT_EQ(st, 200);
  EXPECT_FALSE(corpo.contains("refresh_token"));
  EXPECT_TRUE(corpo.contains("access_token"));
  // Sem um novo, o cliente fica com o antigo, que precisa continuar valendo.
  Renovar(s, t.refresh, &st);
  EXPECT_EQ(st, 200);
}

TEST(Auth, ApiSoComTokenDeUsuario) {
  TServidorTeste s;
  const auto t = s.Entrar(kEmail, kSenha);
  auto api = [&](const std::string &bearer) {
    return s.Chamar("POST", "/api/teste/eco", R"({"a":1})",
                    {{"Authorization", bearer}, {"Content-Type", "application/json"}});
  };
  // An empty bearer and the publishable key are both refused. The API needs a user's access token,
  // whose user id the echo returns.
  EXPECT_EQ(api("Bearer ").status, 401);
  EXPECT_EQ(api(std::string("Bearer ") + TServidorTeste::ChavePublica()).status, 401);
  const auto r = api("Bearer " + t.acesso);
  ASSERT_EQ(r.status, 200) << r.corpo;
  EXPECT_EQ(r.Json()["usuario_id"], t.usuarioId);
  EXPECT_EQ(r.Json()["corpo"]["a"], 1);
  // Three calls were made but the counter reads 1, so the two 401 refusals are not counted for
  // this route.
  EXPECT_EQ(s.Chamadas("/api/teste/eco"), 1);
}

TEST(Auth, RenovacoesSimultaneasComOMesmoTokenSoUmaGanha) {
  TServidorTeste s;
  const auto t = s.Entrar(kEmail, kSenha);
  // Each thread writes only its own slot, and the counts are read only after every join.
  std::vector<int> status(3, 0);
  std::vector<std::thread> fios;
  for (int i = 0; i < 3; ++i)
    fios.emplace_back([&, i] {
      const auto r =
          s.Rest("POST", "/auth/v1/token?grant_type=refresh_token", json{{"refresh_token", t.refresh}}.dump());
      status[static_cast<size_t>(i)] = r.status;
    });
  for (auto &f : fios)
    f.join();
  // Three concurrent refreshes share one token: exactly one rotates it and the other two get 400.
  EXPECT_EQ(std::count(status.begin(), status.end(), 200), 1);
  EXPECT_EQ(std::count(status.begin(), status.end(), 400), 2);
}
