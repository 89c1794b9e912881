/*
 * Tests how the start-up switches are read, the class name given for an exception, and how the
 * window watchdog and the login/logout hand-offs behave on a headless platform. The VigiaJanela
 * fixture builds a TAplicacao with only the login form. AoEntrar creates and shows the sale form
 * and hides the login; AoSair does the reverse. Instead of waiting for real time, the tests fire
 * the watchdog timer by calling VigiaJanelaTimer directly.
 */
#include "app/uaplicacao.h"
#include "core/net/usessao.h"
#include "core/uvigia.h"
#include "data/uenviador.h"
#include "data/uturno.h"
#include "devices/uimpressao.h"
#include "platform/canvas.h"
#include "platform/spooler.h"

#include "tests/comum/pasta_dados_teste.h"
#include "tests/sale/uvendateste.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {
using A = TAcaoPartida;

// Each case gives raw parameters and the TChaves it must produce. The rows show the rules.
// Matching ignores case. An earlier pass wins even when its switch comes later: "--teste-qr abc
// --Teste-Ipv6" gives TesteIpv6. Within one pass, the first matching parameter wins. The argument
// is the parameter after the switch, or empty when the switch is last. When an action is chosen,
// every demo flag stays false.
TEST(Chaves, CincoPassagens) {
  struct Caso {
    const char *nome;
    std::vector<std::string> params;
    A acao;
    std::string argumento;
    // The 0s in the later rows are false for these four flags.
    bool demo, carga, login, abertura;
  };
  const std::vector<Caso> casos = {
      {"nada", {}, A::Nenhuma, "", false, false, false, false},
      {"chave desconhecida ignorada", {"--qualquer", "x"}, A::Nenhuma, "", false, false, false, false},
      {"maiusculas", {"--TESTE-IPV6"}, A::TesteIpv6, "", false, false, false, false},
      {"passagem 1 vence a 4 mesmo depois", {"--teste-qr", "abc", "--Teste-Ipv6"}, A::TesteIpv6, "", 0, 0, 0, 0},
      {"passagem 2 vence a 3",
       {"--demo-senha", "--teste-balanca", "/dev/ttyS0"},
       A::TesteBalanca,
       "/dev/ttyS0",
       0,
       0,
       0,
       0},
      {"balanca sem porta", {"--teste-balanca"}, A::TesteBalanca, "", 0, 0, 0, 0},
      {"passagem 3: primeiro parametro que casa",
       {"--demo-suporte", "--teste-anydesk"},
       A::DemoSuporte,
       "",
       0,
       0,
       0,
       0},
      {"passagem 3 vence a 4", {"--teste-pbkdf2", "--demo-senha"}, A::DemoSenha, "", 0, 0, 0, 0},
      {"qr com texto", {"--teste-qr", "Olá mundo"}, A::TesteQr, "Olá mundo", 0, 0, 0, 0},
      {"qr como ultimo parametro usa texto vazio", {"--demo", "--TESTE-QR"}, A::TesteQr, "", 0, 0, 0, 0},
      {"autoteste vence demo", {"--demo", "--teste-sessao"}, A::TesteSessao, "", 0, 0, 0, 0},
      {"previa", {"--previa-papel"}, A::PreviaPapel, "", 0, 0, 0, 0},
      {"demo", {"--DEMO"}, A::Nenhuma, "", true, false, false, false},
      {"demo-abertura liga demo", {"--demo-abertura"}, A::Nenhuma, "", true, false, false, true},
      {"flags juntas", {"--demo-carga", "--demo-login"}, A::Nenhuma, "", false, true, true, false},
      {"prefixo nao basta", {"--demo-", "--demox"}, A::Nenhuma, "", false, false, false, false},
  };
  // SCOPED_TRACE tags any failing expectation with the case name, so one loop can check every row.
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.nome);
    TChaves r = LerChaves(c.params);
    EXPECT_EQ(r.Acao, c.acao);
    EXPECT_EQ(r.Argumento, c.argumento);
    EXPECT_EQ(r.Demo, c.demo);
    EXPECT_EQ(r.DemoCarga, c.carga);
    EXPECT_EQ(r.DemoLogin, c.login);
    EXPECT_EQ(r.DemoAbertura, c.abertura);
  }
}

TEST(Aplicacao, NomeDaClasseDaExcecao) {
  // The readable standard-library name is expected, not a compiler-specific mangled one.
  EXPECT_EQ(NomeClasse(std::runtime_error("x")), "std::runtime_error");
  EXPECT_EQ(NomeClasse(std::out_of_range("x")), "std::out_of_range");
}

class VigiaJanela : public ::testing::Test {
protected:
  TPastaDadosTeste pasta; // a janela de venda lê e grava a configuração
  TAplicacao app;
  void SetUp() override {
    // The headless platform must be set up before any form or window is created.
    plat::app::InitializeHeadless();
    app.FormLogin = std::make_unique<TFormLogin>();
  }
  void TearDown() override { PararEnviador(); } // o login aceito liga o enviador
  // Each call runs one watchdog tick synchronously, so tick counts are exact.
  void Ticar(int n) {
    for (int i = 0; i < n; ++i)
      app.VigiaJanelaTimer();
  }
};

// On a 1920-pixel screen, a sale window 1911 wide is stretched to full screen. One 1912 wide
// (screen − 8) keeps its position and height. The login window is never resized.
TEST_F(VigiaJanela, NuncaMexeNoLoginEAlargaAVendaEstreita) {
  app.FormLogin->Janela.SetBounds(10, 10, 300, 200);
  app.FormLogin->Janela.Show();
  app.ArmarVigiaJanela();
  Ticar(1);
  EXPECT_EQ(app.FormLogin->Janela.Width(), 300);

  app.AoEntrar();
  TFormVenda *v = app.FormVenda.get();
  v->Janela.SetBounds(0, 0, plat::app::ScreenWidth() - 9, 500);
  Ticar(1);
  EXPECT_EQ(v->Janela.Width(), plat::app::ScreenWidth());
  EXPECT_EQ(v->Janela.Height(), plat::app::ScreenHeight());

  // Já larga o bastante (tela − 8): fica como está.
  v->Janela.SetBounds(4, 0, plat::app::ScreenWidth() - 8, 500);
  Ticar(1);
  EXPECT_EQ(v->Janela.Left(), 4);
  EXPECT_EQ(v->Janela.Height(), 500);
}

TEST_F(VigiaJanela, MinimizadaPeloOperadorFicaAteRearmar) {
  app.FormLogin->Janela.Show();
  app.ArmarVigiaJanela();
  app.FormLogin->Janela.Minimize();
  // UsuarioMinimizou is the global flag the watchdog checks. While it is set, ticks leave the
  // minimized window alone.
  UsuarioMinimizou = true;
  Ticar(3);
  EXPECT_TRUE(app.FormLogin->Janela.Minimized());
  // Re-arming clears the flag, so the next tick restores the window.
  app.ArmarVigiaJanela();
  EXPECT_FALSE(UsuarioMinimizou);
  Ticar(1);
  EXPECT_FALSE(app.FormLogin->Janela.Minimized());
}

TEST_F(VigiaJanela, ParaDepoisDeTrintaTiques) {
  app.FormLogin->Janela.Show();
  app.ArmarVigiaJanela();
  // After 30 ticks the timer is still running. The 31st tick turns it off without restoring the
  // window minimized just before.
  Ticar(30);
  EXPECT_TRUE(app.VigiaJanela->Enabled());
  app.FormLogin->Janela.Minimize();
  Ticar(1);
  EXPECT_FALSE(app.VigiaJanela->Enabled());
  EXPECT_TRUE(app.FormLogin->Janela.Minimized());
}

TEST_F(VigiaJanela, LogoutEscondeVendaEArmaOcioso) {
  app.FormLogin->Janela.Show();
  app.AoEntrar();
  EXPECT_FALSE(app.FormLogin->Janela.Visible());
  EXPECT_TRUE(app.FormVenda->Janela.Visible());
  app.AoSair();
  EXPECT_TRUE(app.FormLogin->Janela.Visible());
  EXPECT_FALSE(app.FormVenda->Janela.Visible());
  ASSERT_TRUE(app.Ocioso);
  EXPECT_TRUE(app.Ocioso->Enabled());
  // On logout an idle timer with a 20000 ms interval starts. The next login disables it.
  EXPECT_EQ(app.Ocioso->Interval(), 20000u);
  app.AoEntrar();
  EXPECT_FALSE(app.Ocioso->Enabled());
}

// As duas saídas de verdade da tela de venda para o login: "Entrar com outra conta" na abertura e o caixa
// fechado. Nas duas os timers do relógio e do cupom param (uma janela escondida não pode seguir polindo o
// estado nem mexendo na venda) e o login volta; o próximo login liga os da janela nova.
TEST_F(VigiaJanela, SairPelaAberturaEPeloFechamentoParaOsTimers) {
  // Closing the shift prints, so a recording spooler catches the output. It is detached again at
  // the end.
  plat::RecordingSpooler spooler;
  DefinirSpoolerImpressao(&spooler);
  app.FormLogin->Janela.Show();

  // Sem turno: a abertura, e o clique em "Entrar com outra conta".
  app.AoEntrar();
  TFormVenda *v = app.FormVenda.get();
  ASSERT_TRUE(v->Abertura.Visivel);
  ASSERT_TRUE(TFormVendaTeste::TimerRelogio(*v).Enabled());
  ASSERT_TRUE(TFormVendaTeste::TimerVigiaCupom(*v).Enabled());
  auto c = plat::Canvas::Offscreen(v->Largura(), v->Altura());
  // Painting offscreen is what places RetOutraConta; the next assertion checks that it got a
  // non-empty rectangle.
  v->FormPaint(*c);
  const TRect r = v->Abertura.RetOutraConta;
  ASSERT_GT(r.Right, r.Left);
  // The click lands in the centre of the "other account" button's rectangle.
  v->FormMouseDown((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
  EXPECT_FALSE(TFormVendaTeste::TimerRelogio(*v).Enabled());
  EXPECT_FALSE(TFormVendaTeste::TimerVigiaCupom(*v).Enabled());
  EXPECT_FALSE(v->Janela.Visible());
  EXPECT_TRUE(app.FormLogin->Janela.Visible());

  // Com turno aberto: o fechamento do caixa sai para o login também.
  AlterarSessao([](TSessao &x) {
    x.EmpresaId = "loja-sair";
    x.VendedorId = "v1";
  });
  std::string erro;
  // With a shift open, the next login skips the opening screen.
  ASSERT_TRUE(AbrirTurno("004", 50, &erro)) << erro;
  app.AoEntrar();
  v = app.FormVenda.get();
  ASSERT_FALSE(v->Abertura.Visivel);
  ASSERT_TRUE(TFormVendaTeste::TimerRelogio(*v).Enabled());
  // Closing with empty payment totals is enough to trigger the exit to login.
  v->FecharCaixa(TValoresFormas{});
  EXPECT_FALSE(TFormVendaTeste::TimerRelogio(*v).Enabled());
  EXPECT_FALSE(TFormVendaTeste::TimerVigiaCupom(*v).Enabled());
  EXPECT_TRUE(app.FormLogin->Janela.Visible());
  EXPECT_FALSE(CarregarTurno()); // o turno fechou antes da saída
  DefinirSpoolerImpressao(nullptr);
  // The session is reset so later tests start without this company and seller.
  DefinirSessao(TSessao{});
}

} // namespace
