/*
 * Tests the headless event loop under a frozen test clock. Timers fire once the advanced clock
 * reaches their interval, ProcessMessages runs due timers and callbacks posted from other threads,
 * exceptions thrown by timer handlers reach the installed handler without stopping the other
 * timers, and RunModal keeps firing timers until its predicate holds. A headless form keeps its
 * state and paints offscreen. The fixture freezes the clock in SetUp and clears the handler and
 * clock in TearDown; the last test initializes for real against a display that does not answer.
 */
#include "platform/app.h"
#include "platform/canvas.h"
#include "platform/clock.h"
#include "platform/window.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>

class LacoSemTela : public ::testing::Test {
protected:
  void SetUp() override {
    plat::app::InitializeHeadless();
    plat::test_clock::Freeze(100000, 46000.0);
  }
  void TearDown() override {
    plat::app::SetExceptionHandler(nullptr);
    plat::test_clock::Release();
  }
};

// Trace: after +70 rapido fires once; after +430 more (500 in total) rapido fires only once again
// although several of its intervals have passed, and lento fires for the first time. Once rapido
// is disabled, +1000 adds only lento's tick.
TEST_F(LacoSemTela, TimersDisparamNoIntervaloENaoDesligados) {
  int a = 0, b = 0;
  plat::Timer rapido(
      70, [&] { ++a; }, true);
  plat::Timer lento(
      500, [&] { ++b; }, true);
  plat::app::FireDueTimers();
  EXPECT_EQ(a, 0);
  plat::test_clock::Advance(70);
  plat::app::FireDueTimers();
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 0);
  plat::test_clock::Advance(430);
  plat::app::FireDueTimers();
  EXPECT_EQ(a, 2);
  EXPECT_EQ(b, 1);
  rapido.SetEnabled(false);
  plat::test_clock::Advance(1000);
  plat::app::FireDueTimers();
  EXPECT_EQ(a, 2);
  EXPECT_EQ(b, 2);
}

// Whether outro runs depends on the firing order, so the check allows 0 or 1 runs: it must never
// run after primeiro has reset it.
TEST_F(LacoSemTela, TimerQueDestroiOutroNoTratador) {
  int disparos = 0;
  auto outro = std::make_unique<plat::Timer>(
      10, [&] { ++disparos; }, true);
  plat::Timer primeiro(
      10, [&] { outro.reset(); }, true);
  plat::test_clock::Advance(10);
  plat::app::FireDueTimers();
  EXPECT_LE(disparos, 1); // nada roda sobre um timer já destruído (o ASan pegaria)
}

TEST_F(LacoSemTela, ExcecaoDeTimerVaiAoGanchoEOLacoSegue) {
  std::string visto;
  plat::app::SetExceptionHandler([&](const std::exception &e) { visto = e.what(); });
  int depois = 0;
  plat::Timer ruim(
      10, [] { throw std::runtime_error("falhou"); }, true);
  plat::Timer bom(
      10, [&] { ++depois; }, true);
  plat::test_clock::Advance(10);
  plat::app::ProcessMessages();
  EXPECT_EQ(visto, "falhou");
  EXPECT_EQ(depois, 1);
}

TEST_F(LacoSemTela, PostadoDeOutraThreadRodaNaPrincipal) {
  std::thread::id onde;
  std::thread t([&] { plat::app::PostToMainThread([&] { onde = std::this_thread::get_id(); }); });
  // join makes sure the callback has been posted before the main thread processes messages.
  t.join();
  plat::app::ProcessMessages();
  EXPECT_EQ(onde, std::this_thread::get_id());
}

TEST_F(LacoSemTela, LacoModalSegueComTimersAteTerminar) {
  int tiques = 0;
  plat::Timer t(
      15, [&] { ++tiques; }, true);
  // Each predicate call advances one 15 ms interval, so the loop can end once three ticks have
  // run.
  plat::app::RunModal([&] {
    plat::test_clock::Advance(15);
    return tiques >= 3;
  });
  EXPECT_GE(tiques, 3);
}

TEST_F(LacoSemTela, JanelaSemTelaGuardaEstadoEPintaForaDaTela) {
  plat::Form f;
  f.SetCaption("Tarvio");
  f.SetBounds(0, 0, 40, 30);
  f.SetBackColor(0x123456);
  f.Show();
  f.Minimize();
  EXPECT_TRUE(f.Minimized());
  f.BringToFront();
  EXPECT_FALSE(f.Minimized());
  EXPECT_TRUE(f.Visible());
  auto c = f.RenderOffscreen();
  EXPECT_EQ(c->PixelAt(5, 5), 0xFF123456u);
}

// Com um servidor X que não atende, o caixa tem de avisar e sair: antes o SDL caía num driver sem tela e o caixa
// rodava sem janela nenhuma.
TEST(TelaAusente, ServidorQueNaoAtendeDaErroEmVezDeRodarSemJanela) {
  // DISPLAY is saved and put back right after Initialize, before the checks, so later tests see
  // the original environment.
  const char *antes = std::getenv("DISPLAY");
  const std::string guardado = antes ? antes : "";
  setenv("DISPLAY", ":59999", 1);
  unsetenv("WAYLAND_DISPLAY");
  unsetenv("SDL_VIDEODRIVER");
  std::string erro;
  const bool aberto = plat::app::Initialize(erro);
  if (antes)
    setenv("DISPLAY", guardado.c_str(), 1);
  else
    unsetenv("DISPLAY");
  if (aberto)
    plat::app::Shutdown();
  EXPECT_FALSE(aberto);
  EXPECT_EQ(erro.rfind("Não consegui abrir a tela: ", 0), 0u) << erro;
}
