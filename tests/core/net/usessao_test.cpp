#include "core/net/usessao.h"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <thread>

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

// A correção vale só acima de 120 s; a medida (a da janela da sincronia) vale sempre.
TEST_F(DataServidor, CorrigeSoAcimaDe120Segundos) {
  struct Caso {
    const char *data;
    double segundos, medida; // correção esperada; a diferença medida
  } casos[] = {
      {"Sat, 01 Mar 2025 14:07:10 GMT", 121, 121},       {"Sat, 01 Mar 2025 14:03:08 GMT", -121, -121},
      {"Sat, 01 Mar 2025 14:07:08 GMT", 0, 119},         {"Sat, 01 Mar 2025 14:03:10 GMT", 0, -119},
      {"  Sat, 01 Mar 2025 15:05:09 GMT  ", 3600, 3600}, {"Sun, 02 Mar 2025 14:05:09 GMT", 86400, 86400},
  };
  for (const auto &c : casos) {
    SCOPED_TRACE(c.data);
    DefinirDiferencaRelogio(1.0); // uma correção antiga: some quando a nova fica abaixo do limite
    LerDataServidor(c.data);
    EXPECT_NEAR(DiferencaRelogio() * 86400.0, c.segundos, 1e-3);
    EXPECT_NEAR((AgoraServidorUtcMedido() - agora) * 86400.0, c.medida, 1e-3);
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
  EXPECT_TRUE(Permissoes().TemMotoboy);
  EXPECT_FALSE(Permissoes().ExigeCancel);
  EXPECT_EQ(Permissoes().PluDigitos, 0);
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

// ---- contra o servidor substituto, por TLS: refresh que gira e derruba a família num reuso ----

class SessaoSubstituto : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_GT(s.Porta(), 0) << s.UltimoErro();
    DefinirFioPrincipal();
    DefinirEstadoRede({});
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
    DefinirAoRenovarSessao(nullptr);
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
  int avisos = 0;
  DefinirAoRenovarSessao([&] {
    ++avisos;
    throw std::runtime_error("quem ouve falhou"); // não derruba a renovação
  });
  // Refresh girado duas vezes seguidas: cada uma usa o refresh que a anterior trouxe.
  ASSERT_TRUE(RenovarSessao());
  ASSERT_TRUE(RenovarSessao());
  EXPECT_EQ(Renovacoes(), 2);
  EXPECT_EQ(avisos, 2);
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
  std::string resposta, erro;
  int status = 0;
  for (const auto &c : casos) {
    SCOPED_TRACE(c.data);
    s.DataBruta(c.data);
    ASSERT_TRUE(ChamarRestPadrao("GET", "/rest/v1/", "", "", resposta, status, erro)) << erro;
    EXPECT_NEAR(DiferencaRelogio() * 86400.0, c.segundos, 1e-3);
  }
  // A data das respostas da API própria não é lida.
  s.DataBruta("Sat, 01 Mar 2025 15:05:09 GMT");
  ASSERT_TRUE(ChamarApiPadrao("GET", "/api/pdv/fiscal-pronto", "", resposta, status, erro)) << erro;
  EXPECT_NEAR(DiferencaRelogio() * 86400.0, -121, 1e-3);
}

TEST_F(SessaoSubstituto, RespostasRuinsNaoEstragamASessao) {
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
  };
  const TSessao antes = Sessao();
  for (const auto &c : casos) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.corpo);
    DefinirSessaoPerdida(true);
    standin::Falha f;
    f.status = c.status;
    f.corpo = c.corpo;
    s.FalharProximas("POST", "/auth/v1/token?grant_type=refresh_token", 1, f);
    EXPECT_FALSE(RenovarSessao());
    EXPECT_EQ(SessaoPerdida(), c.perdida);
    EXPECT_EQ(SessaoToken(), antes.Token);
    EXPECT_EQ(SessaoRefresh(), antes.Refresh);
  }
  // UTF-8 inválido no corpo (o botão de falha do substituto só leva JSON válido): servidor cru.
  {
    TServidorCru cru([](int fd, const std::string &) {
      TServidorCru::Escrever(fd, TServidorCru::Resposta(200, "{\"access_token\":\"\xff\xfe\"}"));
    });
    DefinirEnderecos({cru.Url(), "", cru.Url(), ""});
    EXPECT_FALSE(RenovarSessao());
    EXPECT_EQ(SessaoToken(), antes.Token);
  }
  // Sem resposta nenhuma: nada muda.
  DefinirSessaoPerdida(false);
  DefinirEnderecos({"https://127.0.0.1:1", "", "https://127.0.0.1:1", ""});
  EXPECT_FALSE(std::async(std::launch::async, [] { return RenovarSessao(); }).get());
  EXPECT_FALSE(SessaoPerdida());
  EXPECT_EQ(SessaoToken(), antes.Token);
}

TEST_F(SessaoSubstituto, RecusaQueChegaDepoisDeUmNovoLoginNaoPerdeASessao) {
  // A renovação de um fio é recusada devagar; no meio dela a operadora entra de novo. A recusa é do par de tokens
  // que o login já trocou: a sessão nova não fica perdida (senão a senha seria pedida outra vez).
  s.RecusarRenovacao(true);
  standin::Falha lenta;
  lenta.atrasoMs = 400;
  s.FalharProximas("POST", "/auth/v1/token?grant_type=refresh_token", 1, lenta);
  auto renovando = std::async(std::launch::async, [] { return RenovarSessao(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  AlterarSessao([](TSessao &x) {
    x.Token = "token-do-novo-login";
    x.Refresh = "refresh-do-novo-login";
  });
  DefinirSessaoPerdida(false);
  EXPECT_FALSE(renovando.get());
  EXPECT_FALSE(SessaoPerdida());
  EXPECT_EQ(SessaoToken(), "token-do-novo-login");

  // Sem login no meio, a mesma recusa perde a sessão.
  EXPECT_FALSE(RenovarSessao());
  EXPECT_TRUE(SessaoPerdida());
}

TEST_F(SessaoSubstituto, SessaoOfflineQueAchaOServidorFicaPerdida) {
  DefinirSessao(TSessao{});
  EXPECT_FALSE(RenovarSessao());
  EXPECT_FALSE(SessaoPerdida());
  EXPECT_TRUE(s.Log().empty()); // sem usuário, nem pergunta

  AlterarSessao([](TSessao &x) { x.UsuarioId = "u1"; });
  EXPECT_FALSE(RenovarSessao());
  EXPECT_TRUE(SessaoPerdida());
  const auto log = s.Log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["metodo"], "GET");
  EXPECT_EQ(log[0]["caminho"], "/auth/v1/health");
}

} // namespace
