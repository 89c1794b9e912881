#include "sale/uvenda.h"

#include "platform/app.h"

TFormVenda::TFormVenda() {
  Janela.SetCaption("Tarvio");
  Janela.SetBackColor(0xF0F8FD);
  Janela.SetBounds(0, 0, plat::app::ScreenWidth(), plat::app::ScreenHeight());
}
