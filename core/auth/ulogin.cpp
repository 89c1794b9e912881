#include "core/auth/ulogin.h"

#include "platform/app.h"

TFormLogin::TFormLogin() {
  Janela.SetCaption("Tarvio");
  Janela.SetBackColor(0xF0F8FD);
  int w = plat::app::ScreenWidth(), h = plat::app::ScreenHeight();
  Janela.SetBounds(0, 0, w, h);
}
