// O caixa numa tela X de verdade (um Xvfb próprio do teste).
#include "tela_x.h"

#include "platform/app.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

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
