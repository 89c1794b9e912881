/*
 * Builds a borderless, fixed-size window that paints a white rounded card and runs it modally over
 * an owner window. ShowModal makes the window the app's modal form, shows and focuses it, then
 * either hands it to the test driver or runs the app's nested loop until pronto() holds.
 * Afterwards it restores the previous modal form, hides the window and returns the keyboard to the
 * owner.
 */
#include "platform/modalform.h"

#include "platform/app.h"
#include "platform/canvas.h"

#include <SDL2/SDL.h>

namespace plat {
namespace {
// A function-local static, so one driver set by SetTestDriver applies to every ModalForm.
std::function<void(Form &)> &Condutor() {
  static std::function<void(Form &)> c;
  return c;
}
} // namespace

ModalForm::ModalForm(int largura, int altura, int raio, const std::string &titulo, uint32_t corFora)
    : raio_(raio), corFora_(corFora) {
  janela_.SetCaption(titulo);
  janela_.SetBackColor(corFora);
  // Centred on the screen at first; ShowModal re-centres it over a visible, non-minimised owner.
  janela_.SetBounds((app::ScreenWidth() - largura) / 2, (app::ScreenHeight() - altura) / 2, largura, altura);
  if (auto *w = static_cast<SDL_Window *>(janela_.NativeWindow())) {
    SDL_SetWindowBordered(w, SDL_FALSE);
    SDL_SetWindowResizable(w, SDL_FALSE);
  }
  janela_.OnPaint = [this](Canvas &c) { Pintar(c); };
}

void ModalForm::Pintar(Canvas &c) {
  // A janela é retangular: os cantos de fora do arredondado ficam na cor de fora.
  c.FillRect(0, 0, c.Width(), c.Height(), corFora_);
  c.SetPenNone();
  c.SetBrush(0xFFFFFF);
  c.RoundRect(0, 0, c.Width(), c.Height(), 2.0 * raio_, 2.0 * raio_);
  c.SetPenSolid();
  if (OnPaint)
    OnPaint(c);
}

void ModalForm::ShowModal(Form *dona, const std::function<bool()> &pronto) {
  if (!dona)
    dona = app::FrontForm(&janela_);
  if (dona && dona->Visible() && !dona->Minimized()) {
    janela_.SetBounds(dona->Left() + (dona->Width() - janela_.Width()) / 2,
                      dona->Top() + (dona->Height() - janela_.Height()) / 2, janela_.Width(), janela_.Height());
  }
  aberta_ = true;
  // Saving the previous modal form lets nested modals restore it in order on return.
  Form *anterior = app::SetModalForm(&janela_);
  janela_.Show();
  auto *w = static_cast<SDL_Window *>(janela_.NativeWindow());
  if (w && dona && dona->NativeWindow())
    SDL_SetWindowModalFor(w, static_cast<SDL_Window *>(dona->NativeWindow()));
  if (w) {
    SDL_RaiseWindow(w);
    SDL_SetWindowInputFocus(w);
  }
  if (Condutor()) {
    Condutor()(janela_);
    // After the driver returns, a form not yet done is closed as if the user had closed it.
    if (!pronto())
      janela_.Close();
  } else {
    app::RunModal(pronto);
  }
  app::SetModalForm(anterior);
  janela_.Hide();
  aberta_ = false;
  app::GiveKeyboardBack(janela_, dona);
}

void ModalForm::SetTestDriver(std::function<void(Form &)> condutor) {
  Condutor() = std::move(condutor);
}

} // namespace plat
