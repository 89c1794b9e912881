// O caixa numa tela X de verdade (um Xvfb próprio do teste).
#include "platform/app.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

// Um Xvfb próprio, na tela livre que ele mesmo escolhe; sem o Xvfb instalado o teste é pulado.
class TelaX : public ::testing::Test {
protected:
  pid_t xvfb = -1;
  std::string displayAntes;
  bool tinhaDisplay = false;

  void SetUp() override {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    xvfb = fork();
    if (xvfb == 0) {
      dup2(fds[1], 3);
      // Sem a saída do teste, e morre com ele: um teste que cai não deixa o ctest esperando nem um Xvfb solto.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      const int nulo = open("/dev/null", O_WRONLY);
      dup2(nulo, 1);
      dup2(nulo, 2);
      // -noreset: sem ele o Xvfb se reinicia quando a última conexão fecha e derruba a que o teste abre logo depois.
      execlp("Xvfb", "Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-noreset", "-screen", "0", "640x480x24", nullptr);
      _exit(127);
    }
    close(fds[1]);
    std::string numero;
    pollfd p{fds[0], POLLIN, 0};
    char c;
    while (poll(&p, 1, 20000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
      numero += c;
    close(fds[0]);
    if (numero.empty())
      GTEST_SKIP() << "sem Xvfb";
    const char *d = std::getenv("DISPLAY");
    tinhaDisplay = d != nullptr;
    displayAntes = d ? d : "";
    setenv("DISPLAY", (":" + numero).c_str(), 1);
    unsetenv("SDL_VIDEODRIVER");
  }
  void TearDown() override {
    plat::app::Shutdown();
    if (tinhaDisplay)
      setenv("DISPLAY", displayAntes.c_str(), 1);
    else
      unsetenv("DISPLAY");
    if (xvfb > 0) {
      kill(xvfb, SIGTERM);
      waitpid(xvfb, nullptr, 0);
    }
  }
};

// Manda um evento a uma janela que acabou de ser destruída e espera o BadWindow que volta.
void EventoParaJanelaQueAcabou() {
  Display *d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 10, 10, 0, 0, 0);
  XDestroyWindow(d, w);
  XSync(d, False);
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.format = 32;
  XSendEvent(d, w, False, NoEventMask, &e);
  XSync(d, False);
  XCloseDisplay(d);
}

// O evento que o SDL manda para acordar o laço pode chegar a uma janela que a outra conexão acabou de destruir:
// o BadWindow que volta não encerra o caixa, nem com o SDL aberto nem no fechamento dele (que devolve o tratador
// que achou e ainda fecha a conexão do evento). Sem o tratador do caixa, o Xlib sairia com 1 no XSync.
TEST_F(TelaX, EventoParaJanelaQueAcabouNaoEncerraOCaixa) {
  std::string erro;
  ASSERT_TRUE(plat::app::Initialize(erro)) << erro;
  EventoParaJanelaQueAcabou();
  plat::app::Shutdown();
  EventoParaJanelaQueAcabou();
}
