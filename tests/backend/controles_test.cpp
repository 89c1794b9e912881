// Os botões de teste do substituto: registro das requisições, falhas armadas, relógio e "Date", reset,
// e o transporte (IPv4/IPv6, endereço IP com "Host", HTTP simples).
#include "backend/teste/uservidorteste.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <thread>

using nlohmann::json;
using standin::Falha;
using standin::TServidorTeste;

namespace {

class Controles : public ::testing::Test {
protected:
  // Each test starts with a fresh server and an access token for the built-in test user.
  Controles() { token = s.Entrar("caixa@tarvio.test", "caixa123").acesso; }
  TServidorTeste::Resposta Post(const json &corpo) {
    // The POST asks for return=minimal, so tests read the outcome from the status and the table,
    // not from the body.
    return s.Rest("POST", "/rest/v1/empresas", corpo.dump(), token, "return=minimal");
  }
  size_t Empresas() { return s.Tabela("empresas").size(); }

  TServidorTeste s;
  std::string token;
};

// "Sat, 01 Mar 2025 14:05:09 GMT" -> segundos desde 1970.
time_t LerDataHttp(const std::string &d) {
  std::tm tm{};
  if (!strptime(d.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &tm))
    return 0;
  return timegm(&tm);
}

Falha Status(int status, const std::string &corpo = "") {
  Falha f;
  f.status = status;
  f.corpo = corpo;
  return f;
}
Falha Atraso(int ms) {
  Falha f;
  f.atrasoMs = ms;
  return f;
}
// Maps the two flags to one cut mode: reset alone drops the connection, neither flag refuses it,
// and gravar alone performs the write before cutting.
Falha Corte(bool reset, bool gravar) {
  Falha f;
  f.resetar = reset;
  f.recusar = !reset && !gravar;
  f.gravarECortar = gravar;
  return f;
}

} // namespace

TEST_F(Controles, LogGuardaOPedidoDecodificado) {
  s.LimparLog();
  // The query is sent percent-encoded and the log keeps it decoded, so %C3%A9 becomes é, %20 a
  // space and %2B a plus.
  const auto r = s.Rest("GET", "/rest/v1/empresas?select=id&nome=eq.Caf%C3%A9%20Bom&atualizado=gt.1%2B1", "", token,
                        "return=minimal");
  EXPECT_EQ(r.status, 400); // coluna "atualizado" não existe
  Post({{"id", "e1"}, {"nome", "X"}});
  const json log = s.Log();
  // Both the failed GET and the POST are logged, in call order.
  ASSERT_EQ(log.size(), 2u);
  const json &e = log[0];
  EXPECT_EQ(e["servico"], "rest");
  EXPECT_EQ(e["metodo"], "GET");
  EXPECT_EQ(e["caminho"], "/rest/v1/empresas");
  EXPECT_EQ(e["consulta"], "select=id&nome=eq.Café Bom&atualizado=gt.1+1");
  EXPECT_EQ(e["headers"]["apikey"], TServidorTeste::ChavePublica());
  EXPECT_EQ(e["headers"]["Authorization"], "Bearer " + token);
  EXPECT_EQ(e["headers"]["Prefer"], "return=minimal");
  EXPECT_EQ(e["status"], 400);
  EXPECT_EQ(log[1]["corpo"], R"({"id":"e1","nome":"X"})");
  EXPECT_EQ(log[1]["status"], 201);
  EXPECT_FALSE(e["em"].get<std::string>().empty());
}

TEST_F(Controles, FalhaComStatusValeParaAsProximasN) {
  // The armed failure matches only POST on this path and is consumed by the next two matching
  // calls, so the third write goes through.
  s.FalharProximas("POST", "/rest/v1/empresas", 2, Status(503, "fora do ar"));
  // Outra rota e outro método passam.
  EXPECT_EQ(s.Rest("GET", "/rest/v1/empresas", "", token).status, 200);
  for (int i = 0; i < 2; ++i) {
    const auto r = Post({{"nome", "X"}});
    EXPECT_EQ(r.status, 503);
    EXPECT_EQ(r.corpo, "fora do ar");
  }
  EXPECT_EQ(Empresas(), 0u) << "a falha não faz a escrita";
  EXPECT_EQ(Post({{"nome", "X"}}).status, 201);

  // Prefixo com "*" e casamento com a query (a renovação, não a senha).
  s.FalharProximas("", "/auth/v1/token?grant_type=refresh*", 1, Status(401));
  // The password grant does not match the refresh* prefix, so login still works and the failure is
  // left for the refresh call.
  EXPECT_EQ(s.Entrar("caixa@tarvio.test", "caixa123").acesso.empty(), false);
  const auto r = s.Rest("POST", "/auth/v1/token?grant_type=refresh_token", R"({"refresh_token":"x"})");
  EXPECT_EQ(r.status, 401);
  s.FalharProximas("GET", "/rest/v1/*", 5, Status(500));
  // Clearing drops all five pending failures before any of them fires.
  s.LimparFalhas();
  EXPECT_EQ(s.Rest("GET", "/rest/v1/empresas", "", token).status, 200);
}

TEST_F(Controles, ConexaoCortadaSemGravar) {
  for (const bool reset : {true, false}) {
    SCOPED_TRACE(reset ? "resetar" : "recusar");
    s.FalharProximas("POST", "/rest/v1/empresas", 1, Corte(reset, false));
    const auto r = Post({{"nome", "X"}});
    EXPECT_FALSE(r.ok) << r.status << " " << r.corpo;
    EXPECT_EQ(Empresas(), 0u);
  }
  const json log = s.Log();
  // A cut request is logged with cortado set and status 0, since no response was sent.
  EXPECT_EQ(log.back()["cortado"], true);
  EXPECT_EQ(log.back()["status"], 0);
}

TEST_F(Controles, GravarECortarFazAEscritaSemResponder) {
  s.FalharProximas("POST", "/rest/v1/empresas", 1, Corte(false, true));
  const auto r = Post({{"id", "e1"}, {"nome", "X"}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(Empresas(), 1u) << "a escrita ficou";
  // O reenvio encontra a linha: duplicado.
  EXPECT_EQ(Post({{"id", "e1"}, {"nome", "X"}}).status, 409);
  // The cut POST is second to last in the log and still records 201, the status of the write that
  // did happen.
  EXPECT_EQ(s.Log()[s.Log().size() - 2]["status"], 201);
}

TEST_F(Controles, AtrasoSegueComARespostaNormal) {
  s.FalharProximas("GET", "/auth/v1/health", 1, Atraso(300));
  const auto antes = std::chrono::steady_clock::now();
  const auto r = s.Rest("GET", "/auth/v1/health");
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - antes).count();
  EXPECT_EQ(r.status, 200);
  EXPECT_GE(ms, 300);
  // After the delay the normal response follows, and the log keeps the delay in atrasoMs.
  EXPECT_EQ(s.Log().back()["atrasoMs"], 300);
}

// Um pedido preso num atraso conta como em curso até o servidor terminar com ele.
TEST_F(Controles, PedidoPresoNoAtrasoFicaEmCurso) {
  EXPECT_EQ(s.EmCurso(), 0);
  s.FalharProximas("POST", "/rest/v1/empresas", 1, Atraso(1500));
  std::thread preso([&] { Post({{"id", "e1"}, {"nome", "X"}}); });
  int visto = 0;
  // Polls for about one second, well within the 1500 ms delay, until the server reports the
  // request as in flight.
  for (int i = 0; i < 500 && visto == 0; ++i) {
    visto = s.EmCurso();
    if (visto == 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(visto, 1);
  // The write only happens once the delay ends, so the row appears after the join.
  EXPECT_EQ(Empresas(), 0u) << "ainda preso: nada gravado";
  preso.join();
  EXPECT_EQ(s.EmCurso(), 0);
  EXPECT_EQ(Empresas(), 1u);
}

TEST_F(Controles, DataDoServidor) {
  const time_t agora = time(nullptr);
  const auto r = s.Rest("GET", "/auth/v1/health");
  const time_t data = LerDataHttp(r.Header("Date"));
  // Dates are compared with a 5 s tolerance, for both the header and the stored timestamps.
  EXPECT_LE(std::abs(data - agora), 5) << r.Header("Date");

  s.DeslocarData(-121);
  const time_t deslocada = LerDataHttp(s.Rest("GET", "/rest/v1/", "", token).Header("Date"));
  EXPECT_LE(std::abs(deslocada - (time(nullptr) - 121)), 5);
  // Os carimbos gravados vêm do mesmo relógio.
  s.Rest("POST", "/rest/v1/produtos", R"({"empresa_id":"e","nome":"n"})", token);
  std::tm tm{};
  // The insert's atualizado_em comes from the same shifted clock. strptime reads only the date and
  // time and ignores whatever follows.
  const std::string carimbo = s.Tabela("produtos")[0]["atualizado_em"];
  strptime(carimbo.c_str(), "%Y-%m-%dT%H:%M:%S", &tm);
  EXPECT_LE(std::abs(timegm(&tm) - (time(nullptr) - 121)), 5) << carimbo;

  for (const std::string bruta : {"Mon, 01 Jan 2023 00:00:00 GMT", "isto não é data"}) {
    // Any raw text, even one that is not a date, is sent verbatim as the Date header. An empty
    // string restores the real clock.
    s.DataBruta(bruta);
    EXPECT_EQ(s.Rest("GET", "/auth/v1/health").Header("Date"), bruta);
  }
  s.DataBruta("");
  EXPECT_NE(LerDataHttp(s.Rest("GET", "/auth/v1/health").Header("Date")), 0);
}

TEST_F(Controles, ResetVoltaAoInicio) {
  Post({{"nome", "X"}});
  s.FalharProximas("GET", "/auth/v1/health", 3, Status(500));
  s.DeslocarData(1000);
  s.Resetar();
  EXPECT_EQ(Empresas(), 0u);
  EXPECT_EQ(s.Log().size(), 0u);
  EXPECT_EQ(s.Rest("GET", "/auth/v1/health").status, 200);
  // After the reset, the login made in the fixture constructor is no longer counted.
  EXPECT_EQ(s.Chamadas("token:password"), 0);
  // O usuário de teste continua lá; o token antigo também vale (mesmo usuário, mesmo segredo).
  EXPECT_EQ(s.Tabela("auth.usuarios")[0]["email"], "caixa@tarvio.test");
  EXPECT_FALSE(s.Entrar("caixa@tarvio.test", "caixa123").acesso.empty());
}

TEST_F(Controles, SementePeloBotao) {
  s.Semear({{"usuarios", {{{"email", "gerente@tarvio.test"}, {"senha", "g1"}}}},
            {"tabelas", {{"empresas", {{{"id", "e1"}, {"nome", "Loja"}}}}}}});
  EXPECT_EQ(Empresas(), 1u);
  EXPECT_FALSE(s.Entrar("gerente@tarvio.test", "g1").acesso.empty());
  // An unknown table fails the seed with an error that names it. A repeated id e1 fails with a
  // duplicate error.
  s.Semear({{"tabelas", {{"nao_existe", json::array()}}}});
  EXPECT_NE(s.UltimoErro().find("nao_existe"), std::string::npos);
  s.Semear({{"tabelas", {{"empresas", {{{"id", "e1"}}}}}}});
  EXPECT_NE(s.UltimoErro().find("duplicate"), std::string::npos) << s.UltimoErro();
}

TEST(Transporte, EnderecosIpComHostEIpv6) {
  TServidorTeste s;
  s.LimparLog();
  // The same health call goes by host name, IPv4 loopback and IPv6 loopback, each carrying the
  // service host name in Host.
  const std::vector<std::string> hosts = {"localhost", "127.0.0.1", "::1"};
  for (const auto &h : hosts) {
    SCOPED_TRACE(h);
    // Pelo IP, com o "Host" do serviço (a reserva de DNS do caixa); o certificado cobre os dois.
    const auto r = s.Chamar("GET", "/auth/v1/health", "",
                            {{"Host", "api.tarvio.invalid"}, {"apikey", TServidorTeste::ChavePublica()}}, h);
    EXPECT_TRUE(r.ok) << r.erro;
    EXPECT_EQ(r.status, 200);
  }
  // The log keeps the Host header as the client sent it.
  EXPECT_EQ(s.Log()[0]["headers"]["Host"], "api.tarvio.invalid");
}

TEST(Transporte, HttpSimples) {
  TServidorTeste::Opcoes o;
  o.tls = false;
  TServidorTeste s(o);
  // Without TLS the URL uses plain http on localhost.
  EXPECT_EQ(s.Url().rfind("http://localhost:", 0), 0u);
  EXPECT_FALSE(s.Entrar("caixa@tarvio.test", "caixa123").acesso.empty());
  // Os cortes também valem sem TLS (o soquete é achado pelas portas).
  s.FalharProximas("GET", "/auth/v1/health", 1, Corte(true, false));
  // Only one cut was armed, so the next call succeeds.
  EXPECT_FALSE(s.Rest("GET", "/auth/v1/health").ok);
  EXPECT_TRUE(s.Rest("GET", "/auth/v1/health").ok);
}
