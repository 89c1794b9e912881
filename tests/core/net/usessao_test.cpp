#include "core/net/usessao.h"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>

#include "backend/teste/uservidorteste.h"
#include "core/net/uapi.h"
#include "platform/clock.h"
#include "tests/core/net/servidor_cru.h"

namespace {

// Relógio parado em 01/03/2025 14:05:09 UTC: o "Date" do servidor é comparado com ele.
class DataServidor : public ::testing::Test {
protected:
  const plat::TDateTime agora = plat::EncodeDateTime(2025, 3, 1, 14, 5, 9);
  void SetUp() override { plat::test_clock::Freeze(1000000, agora); }
  void TearDown() override {
    plat::test_clock::Release();
    DefinirDiferencaRelogio(0);
  }
};

TEST_F(DataServidor, CorrigeSoAcimaDe120Segundos) {
  struct Caso {
    const char *data;
    double segundos; // correção esperada
  } casos[] = {
      {"Sat, 01 Mar 2025 14:07:10 GMT", 121},      {"Sat, 01 Mar 2025 14:03:08 GMT", -121},
      {"Sat, 01 Mar 2025 14:07:08 GMT", 0},        {"Sat, 01 Mar 2025 14:03:10 GMT", 0},
      {"  Sat, 01 Mar 2025 15:05:09 GMT  ", 3600}, {"Sun, 02 Mar 2025 14:05:09 GMT", 86400},
  };
  for (const auto &c : casos) {
    SCOPED_TRACE(c.data);
    DefinirDiferencaRelogio(1.0); // uma correção antiga: some quando a nova fica abaixo do limite
    LerDataServidor(c.data);
    EXPECT_NEAR(DiferencaRelogio() * 86400.0, c.segundos, 1e-3);
  }
}

TEST_F(DataServidor, CabecalhoRuimNaoMudaNada) {
  const char *casos[] = {
      "",
      "   ",
      "lixo",
      "Sat, 01 Mar 2025",               // poucas partes
      "Sat, 01 Foo 2025 14:07:10 GMT",  // mês fora da lista
      "Sat, 01 mar 2025 14:07:10 GMT",  // o nome do mês diferencia maiúsculas
      "Sat, 01 Mar 2023 14:07:10 GMT",  // ano de 2023 ou antes
      "Sat, 00 Mar 2025 14:07:10 GMT",  // dia zero
      "Sat, xx Mar 2025 14:07:10 GMT",  // dia que não é número
      "Sat, 01 Mar 2025 aa:07:10 GMT",  // hora que não é número
      "Sat, 01 Mar 2025 14:07 GMT",     // sem segundos
      "Sat, 31 Feb 2025 14:07:10 GMT",  // data impossível
      "Sat, 01 Mar 2025 25:07:10 GMT",  // hora impossível
      "Sat, 01 Mar 99999 14:07:10 GMT", // ano absurdo
  };
  for (const char *c : casos) {
    SCOPED_TRACE(c);
    DefinirDiferencaRelogio(0.5);
    LerDataServidor(c);
    EXPECT_DOUBLE_EQ(DiferencaRelogio(), 0.5);
  }
}

TEST_F(DataServidor, AgoraServidorSomaACorrecao) {
  LerDataServidor("Sat, 01 Mar 2025 14:15:09 GMT");
  EXPECT_NEAR((AgoraServidorUtc() - agora) * 86400.0, 600, 1e-3);
  EXPECT_NEAR((AgoraServidor() - plat::Now()) * 86400.0, 600, 1e-3);
}

TEST(Sessao, ValoresIniciaisECopias) {
  EXPECT_EQ(NumeroCaixa(), "001");
  EXPECT_TRUE(TemMotoboy());
  EXPECT_FALSE(ExigeCancel());
  EXPECT_EQ(PluDigitos(), 0);
  TSessao s;
  s.Token = "t1";
  s.Refresh = "r1";
  s.EmpresaId = "loja";
  DefinirSessao(s);
  AlterarSessao([](TSessao &x) { x.Token = "t2"; });
  EXPECT_EQ(SessaoToken(), "t2");
  EXPECT_EQ(SessaoRefresh(), "r1");
  EXPECT_EQ(SessaoEmpresaId(), "loja");
  DefinirSessao(TSessao{});
}

} // namespace

namespace {

// Um serviço de auth local mínimo: um token de acesso válido por vez, refresh que gira (o usado morre) e um
// recurso que só aceita o token válido. O servidor substituto completo faz o mesmo por TLS.
class AuthLocal {
public:
  AuthLocal() : s_([this](int fd, const std::string &pedido) { Atender(fd, pedido); }) {}

  std::string Url() const { return s_.Url(); }
  std::vector<std::string> Pedidos() { return s_.Pedidos(); }
  int Renovacoes() {
    std::lock_guard<std::mutex> g(trava_);
    return renovacoes_;
  }
  // Resposta fixa para o próximo refresh (status 0 = o comportamento normal).
  void ResponderRefresh(int status, const std::string &corpo) {
    std::lock_guard<std::mutex> g(trava_);
    statusFixo_ = status;
    corpoFixo_ = corpo;
  }
  // O refresh só responde depois de tantos 401 no recurso: todos os fios já receberam o seu 401.
  void SegurarRefreshAte(int recusas) { segurarAte_ = recusas; }

  std::string acesso = "acesso-1", refresh = "refresh-1";

private:
  void Atender(int fd, const std::string &pedido) {
    const size_t a = pedido.find(' ') + 1;
    const std::string caminho = pedido.substr(a, pedido.find(' ', a) - a);
    const size_t b = pedido.find("\r\nAuthorization: Bearer ");
    const std::string bearer =
        b == std::string::npos ? "" : pedido.substr(b + 24, pedido.find("\r\n", b + 24) - b - 24);
    if (caminho == "/auth/v1/token?grant_type=refresh_token") {
      for (int i = 0; i < 400 && recusas_.load() < segurarAte_.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      std::lock_guard<std::mutex> g(trava_);
      ++renovacoes_;
      if (statusFixo_) {
        TServidorCru::Escrever(fd, TServidorCru::Resposta(statusFixo_, corpoFixo_));
        return;
      }
      if (pedido.find("{\"refresh_token\":\"" + refresh + "\"}") == std::string::npos) {
        TServidorCru::Escrever(fd, TServidorCru::Resposta(400, "{\"error\":\"invalid_grant\"}"));
        return;
      }
      const std::string n = std::to_string(renovacoes_ + 1);
      acesso = "acesso-" + n;
      refresh = "refresh-" + n;
      TServidorCru::Escrever(fd, TServidorCru::Resposta(200, "{\"access_token\":\"" + acesso +
                                                                 "\",\"refresh_token\":\"" + refresh + "\"}"));
    } else if (caminho == "/auth/v1/health") {
      TServidorCru::Escrever(fd, TServidorCru::Resposta(200, "{}"));
    } else {
      std::unique_lock<std::mutex> g(trava_);
      const bool valido = bearer == acesso;
      g.unlock();
      if (!valido)
        ++recusas_;
      TServidorCru::Escrever(fd, valido ? TServidorCru::Resposta(200, "[{\"ok\":true}]")
                                        : TServidorCru::Resposta(401, "{\"message\":\"JWT expired\"}"));
    }
  }

  std::mutex trava_;
  int renovacoes_ = 0;
  int statusFixo_ = 0;
  std::string corpoFixo_;
  std::atomic<int> recusas_{0};
  std::atomic<int> segurarAte_{0};
  TServidorCru s_; // por último: para antes do resto ser destruído
};

class Renovacao : public ::testing::Test {
protected:
  void SetUp() override {
    DefinirFioPrincipal();
    MarcarRede(true);
    DefinirReservaAte(0);
    DefinirEnderecos({auth.Url(), auth.Url(), auth.Url(), ""});
    TSessao s;
    s.Token = auth.acesso;
    s.Refresh = auth.refresh;
    s.UsuarioId = "u1";
    DefinirSessao(s);
    DefinirSessaoPerdida(false);
  }
  void TearDown() override {
    DefinirAoRenovarSessao(nullptr);
    DefinirSessao(TSessao{});
    DefinirSessaoPerdida(false);
  }
  AuthLocal auth;
};

TEST_F(Renovacao, TresFiosCom401RenovamUmaVezSo) {
  AlterarSessao([](TSessao &s) { s.Token = "vencido"; });
  auth.SegurarRefreshAte(3);
  std::atomic<int> prontos{0};
  std::vector<std::future<TResultado>> fios;
  for (int i = 0; i < 3; ++i)
    fios.push_back(std::async(std::launch::async, [&] {
      ++prontos;
      while (prontos.load() < 3)
        std::this_thread::yield();
      TChamada c;
      c.Caminho = "/rest/v1/produtos?select=id";
      c.TempoMs = 5000;
      return ChamarRenovando(c);
    }));
  for (auto &f : fios) {
    TResultado r = f.get();
    EXPECT_TRUE(r.Ok) << r.Erro;
    EXPECT_EQ(r.Status, 200);
  }
  EXPECT_EQ(auth.Renovacoes(), 1);
  EXPECT_EQ(SessaoToken(), "acesso-2");
  EXPECT_EQ(SessaoRefresh(), "refresh-2");
  EXPECT_FALSE(SessaoPerdida());
  // Durante a renovação ninguém mandou a chave pública no lugar do token da sessão.
  int recursos = 0;
  for (const auto &p : auth.Pedidos()) {
    if (p.find("/auth/v1/token") != std::string::npos) {
      EXPECT_NE(p.find("Authorization: Bearer " + std::string(kChavePublica) + "\r\n"), std::string::npos);
      EXPECT_NE(p.find("{\"refresh_token\":\"refresh-1\"}"), std::string::npos);
      continue;
    }
    ++recursos;
    EXPECT_TRUE(p.find("Bearer vencido\r\n") != std::string::npos || p.find("Bearer acesso-2\r\n") != std::string::npos)
        << p;
  }
  EXPECT_EQ(recursos, 6); // três 401 e três repetições
}

TEST_F(Renovacao, RespostaSemRefreshGuardaOAntigo) {
  auth.ResponderRefresh(200, "{\"access_token\":\"novo\"}");
  int chamadas = 0;
  DefinirAoRenovarSessao([&] {
    ++chamadas;
    throw std::runtime_error("quem ouve falhou");
  });
  EXPECT_TRUE(RenovarSessao());
  EXPECT_EQ(SessaoToken(), "novo");
  EXPECT_EQ(SessaoRefresh(), "refresh-1");
  EXPECT_EQ(chamadas, 1);
}

TEST_F(Renovacao, RespostasRuinsNaoEstragamASessao) {
  struct Caso {
    int status;
    const char *corpo;
    bool perdida; // SessaoPerdida depois (começa true)
  } casos[] = {
      {401, "{}", true},
      {400, "{}", true},
      {403, "{}", true},
      {500, "{}", true}, // outro status: nada muda
      {404, "{}", true},
      {200, "{", false}, // 200 limpa a marca antes de ler o corpo
      {200, "[]", false},
      {200, "{\"access_token\":5}", false},
      {200, "{\"access_token\":\"\"}", false},
      {200, "{\"refresh_token\":\"r\"}", false},
      {200, "{\"access_token\":\"\xff\xfe\"}", false},
  };
  for (const auto &c : casos) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.corpo);
    DefinirSessaoPerdida(true);
    auth.ResponderRefresh(c.status, c.corpo);
    EXPECT_FALSE(RenovarSessao());
    EXPECT_EQ(SessaoPerdida(), c.perdida);
    EXPECT_EQ(SessaoToken(), "acesso-1");
    EXPECT_EQ(SessaoRefresh(), "refresh-1");
  }
}

TEST_F(Renovacao, SemRespostaNadaMuda) {
  DefinirEnderecos({"http://127.0.0.1:1", "", "http://127.0.0.1:1", ""});
  EXPECT_FALSE(std::async(std::launch::async, [] { return RenovarSessao(); }).get());
  EXPECT_FALSE(SessaoPerdida());
  EXPECT_EQ(SessaoToken(), "acesso-1");
}

TEST_F(Renovacao, SessaoOfflineQueAchaOServidorFicaPerdida) {
  AlterarSessao([](TSessao &s) { s = TSessao{}; });
  EXPECT_FALSE(RenovarSessao());
  EXPECT_FALSE(SessaoPerdida());
  EXPECT_TRUE(auth.Pedidos().empty()); // sem usuário, nem pergunta

  AlterarSessao([](TSessao &s) { s.UsuarioId = "u1"; });
  EXPECT_FALSE(RenovarSessao());
  EXPECT_TRUE(SessaoPerdida());
  ASSERT_EQ(auth.Pedidos().size(), 1u);
  EXPECT_EQ(auth.Pedidos()[0].rfind("GET /auth/v1/health ", 0), 0u);
}

TEST_F(Renovacao, DataDasRespostasRestCorrigeORelogio) {
  // O mesmo relógio parado do servidor cru: Date 121 s à frente no REST, e 1 h à frente na API (não lida).
  plat::test_clock::Freeze(1000000, plat::EncodeDateTime(2025, 3, 1, 14, 5, 9));
  TServidorCru s([](int fd, const std::string &pedido) {
    const bool api = pedido.find(" /api/") != std::string::npos;
    TServidorCru::Escrever(fd, TServidorCru::Resposta(200, "{}",
                                                      api ? "Date: Sat, 01 Mar 2025 15:05:09 GMT\r\n"
                                                          : "Date: Sat, 01 Mar 2025 14:07:10 GMT\r\n"));
  });
  DefinirEnderecos({s.Url(), s.Url(), s.Url(), ""});
  std::string resposta, erro;
  int status = 0;
  ASSERT_TRUE(ChamarRestPadrao("GET", "/rest/v1/x", "", "", resposta, status, erro)) << erro;
  EXPECT_NEAR(DiferencaRelogio() * 86400.0, 121, 1e-3);
  ASSERT_TRUE(ChamarApiPadrao("GET", "/api/pdv/x", "", resposta, status, erro)) << erro;
  EXPECT_NEAR(DiferencaRelogio() * 86400.0, 121, 1e-3);
  plat::test_clock::Release();
  DefinirDiferencaRelogio(0);
}

// ---- contra o servidor substituto, por TLS: refresh que gira e derruba a família num reuso ----

class SessaoSubstituto : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_GT(s.Porta(), 0) << s.UltimoErro();
    DefinirFioPrincipal();
    MarcarRede(true);
    DefinirReservaAte(0);
    DefinirEnderecos({s.Url(), s.Url(), s.Url(), standin::TServidorTeste::ArquivoCa()});
    const auto t = s.Entrar("caixa@tarvio.test", "caixa123");
    ASSERT_FALSE(t.acesso.empty());
    TSessao sessao;
    sessao.Token = t.acesso;
    sessao.Refresh = t.refresh;
    sessao.UsuarioId = t.usuarioId;
    DefinirSessao(sessao);
    DefinirSessaoPerdida(false);
    s.DetectarReuso(true);
    s.LimparLog();
  }
  void TearDown() override {
    DefinirSessao(TSessao{});
    DefinirSessaoPerdida(false);
    DefinirDiferencaRelogio(0);
    plat::test_clock::Release();
  }
  int Renovacoes() {
    int n = 0;
    for (const auto &e : s.Log())
      n += e["metodo"] == "POST" && e["caminho"] == "/auth/v1/token" && e["consulta"] == "grant_type=refresh_token";
    return n;
  }
  standin::TServidorTeste s;
};

TEST_F(SessaoSubstituto, TresFiosCom401NoMesmoMomentoRenovamUmaVez) {
  const TSessao antes = Sessao();
  s.DeslocarData(7200); // o token de acesso venceu no relógio do servidor
  standin::Falha lenta;
  lenta.atrasoMs = 300; // a renovação demora: os outros 401 chegam enquanto ela corre
  s.FalharProximas("POST", "/auth/v1/token?grant_type=refresh_token", 1, lenta);
  std::atomic<int> prontos{0};
  std::vector<std::future<TResultado>> fios;
  for (int i = 0; i < 3; ++i)
    fios.push_back(std::async(std::launch::async, [&] {
      ++prontos;
      while (prontos.load() < 3)
        std::this_thread::yield();
      TChamada c;
      c.Caminho = "/rest/v1/empresas?select=id";
      c.TempoMs = 5000;
      return ChamarRenovando(c);
    }));
  for (auto &f : fios) {
    TResultado r = f.get();
    EXPECT_TRUE(r.Ok) << r.Erro;
    EXPECT_EQ(r.Status, 200) << r.Resposta;
  }
  EXPECT_EQ(Renovacoes(), 1);
  EXPECT_FALSE(SessaoPerdida());
  EXPECT_NE(SessaoToken(), antes.Token);
  EXPECT_NE(SessaoRefresh(), antes.Refresh);
  for (const auto &e : s.Log())
    if (e["caminho"] != "/auth/v1/token") {
      EXPECT_NE(e["headers"].value("Authorization", ""), std::string("Bearer ") + kChavePublica);
    }
}

TEST_F(SessaoSubstituto, RespostasDaRenovacao) {
  const TSessao antes = Sessao();
  // Refresh girado duas vezes seguidas: cada uma usa o refresh que a anterior trouxe.
  ASSERT_TRUE(RenovarSessao());
  ASSERT_TRUE(RenovarSessao());
  EXPECT_EQ(Renovacoes(), 2);
  EXPECT_NE(SessaoRefresh(), antes.Refresh);

  // Sem "refresh_token" na resposta: fica o refresh que havia, e o token recebido vale.
  s.SemRefreshNaResposta(true);
  const std::string refresh = SessaoRefresh();
  ASSERT_TRUE(RenovarSessao());
  EXPECT_EQ(SessaoRefresh(), refresh);
  std::string resposta, erro;
  int status = 0;
  ASSERT_TRUE(ChamarRestPadrao("GET", "/rest/v1/empresas?select=id", "", "", resposta, status, erro)) << erro;
  EXPECT_EQ(status, 200);

  // Renovação recusada: a sessão está perdida, os tokens ficam.
  s.RecusarRenovacao(true);
  EXPECT_FALSE(RenovarSessao());
  EXPECT_TRUE(SessaoPerdida());
  EXPECT_EQ(SessaoRefresh(), refresh);
}

TEST_F(SessaoSubstituto, DataDoServidorAcertaORelogio) {
  plat::test_clock::Freeze(1000000, plat::EncodeDateTime(2025, 3, 1, 14, 5, 9));
  struct Caso {
    const char *data;
    double segundos;
  } casos[] = {
      {"Sat, 01 Mar 2025 14:07:10 GMT", 121},
      {"Sat, 01 Mar 2025 14:07:08 GMT", 0},
      {"Sat, 01 Mar 2025 14:03:08 GMT", -121},
      {"Sat, 01 Mar 2023 14:07:10 GMT", -121}, // antes de 2024: fica a anterior
      {"Sat, 01 Foo 2025 14:07:10 GMT", -121},
  };
  for (const auto &c : casos) {
    SCOPED_TRACE(c.data);
    s.DataBruta(c.data);
    std::string resposta, erro;
    int status = 0;
    ASSERT_TRUE(ChamarRestPadrao("GET", "/rest/v1/", "", "", resposta, status, erro)) << erro;
    EXPECT_NEAR(DiferencaRelogio() * 86400.0, c.segundos, 1e-3);
  }
}

} // namespace
