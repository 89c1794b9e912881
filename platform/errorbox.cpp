#include "platform/errorbox.h"

#include "platform/app.h"
#include "platform/canvas.h"
#include "platform/keys.h"

#include <SDL2/SDL.h>

#include <algorithm>

namespace plat {
namespace {

// Medidas em pixels.
constexpr int kLargura = 480, kMargem = 24, kFaixaTitulo = 48, kFonteTitulo = 18, kFonteTexto = 16;
constexpr int kBotaoLargura = 120, kBotaoAltura = 40, kEspaco = 20;
constexpr uint32_t kCorFaixa = 0xB03A2E, kCorTexto = 0x222222, kCorBotao = 0x1F6FD1, kBranco = 0xFFFFFF;

void FonteTexto(Canvas &c) {
  c.SetFont(DefaultSansFamily(), kFonteTexto, false, false);
}

} // namespace

ErrorBoxGeometry LayoutErrorBox(Canvas &medida, const std::string &titulo, const std::string &texto, int alturaMaxima) {
  (void)titulo; // o título corta com "…" numa linha: não muda a altura
  ErrorBoxGeometry g;
  g.width = kLargura;
  g.title = {kMargem, 0, kLargura - kMargem, kFaixaTitulo};
  FonteTexto(medida);
  const int fixo = kFaixaTitulo + kMargem + kEspaco + kBotaoAltura + kEspaco;
  const int alturaTexto =
      std::max(0, std::min(medida.TextHeightWrapped(kLargura - 2 * kMargem, texto), alturaMaxima - fixo));
  g.text = {kMargem, kFaixaTitulo + kMargem, kLargura - kMargem, kFaixaTitulo + kMargem + alturaTexto};
  const int topoBotao = g.text.b + kEspaco;
  g.button = {(kLargura - kBotaoLargura) / 2, topoBotao, (kLargura + kBotaoLargura) / 2, topoBotao + kBotaoAltura};
  g.height = g.button.b + kEspaco;
  return g;
}

ErrorBox::ErrorBox(const std::string &titulo, const std::string &texto) : titulo_(titulo), texto_(texto) {
  auto medida = Canvas::Offscreen(1, 1);
  g_ = LayoutErrorBox(*medida, titulo_, texto_, std::max(240, app::ScreenHeight() - 80));
  janela_.SetCaption(titulo_);
  janela_.SetBackColor(kBranco);
  janela_.SetBounds((app::ScreenWidth() - g_.width) / 2, (app::ScreenHeight() - g_.height) / 2, g_.width, g_.height);
  if (auto *w = static_cast<SDL_Window *>(janela_.NativeWindow())) {
    // Por cima da janela de venda em tela cheia, e do tamanho que o texto pediu.
    SDL_SetWindowAlwaysOnTop(w, SDL_TRUE);
    SDL_SetWindowResizable(w, SDL_FALSE);
  }
  janela_.OnPaint = [this](Canvas &c) { Paint(c); };
  janela_.OnKeyDown = [this](int &vk, ShiftState) {
    if (vk == VK_RETURN || vk == VK_ESCAPE) {
      fechada_ = true;
      vk = 0;
    }
  };
  janela_.OnMouseDown = [this](MouseButton b, int x, int y, ShiftState) {
    if (b == MouseButton::Left && g_.button.Contains(x, y))
      fechada_ = true;
  };
  janela_.OnClose = [this] { fechada_ = true; };
}

void ErrorBox::Paint(Canvas &c) {
  c.FillRect(0, 0, c.Width(), g_.title.b, kCorFaixa);
  c.SetFont(DefaultSansFamily(), kFonteTitulo, true, false);
  c.SetFontColor(kBranco);
  c.DrawTextLine(g_.title.l, g_.title.t, g_.title.r, g_.title.b, titulo_, TextAlign::Left, true);
  FonteTexto(c);
  c.SetFontColor(kCorTexto);
  c.DrawTextWrapped(g_.text.l, g_.text.t, g_.text.r, g_.text.b, texto_, TextAlign::Left);
  c.SetPenNone();
  c.SetBrush(kCorBotao);
  c.RoundRect(g_.button.l, g_.button.t, g_.button.r, g_.button.b, 8, 8);
  c.SetPenSolid();
  c.SetFont(DefaultSansFamily(), kFonteTexto, true, false);
  c.SetFontColor(kBranco);
  c.DrawTextLine(g_.button.l, g_.button.t, g_.button.r, g_.button.b, "OK", TextAlign::Center, false);
}

void ErrorBox::ShowModal() {
  // Sem gerenciador de janelas, o teclado some com a caixa: ele volta a quem estava na frente.
  Form *dona = app::FrontForm(&janela_);
  janela_.BringToFront();
  Form *anterior = app::SetModalForm(&janela_);
  app::RunModal([this] { return fechada_; });
  app::SetModalForm(anterior);
  janela_.Hide();
  app::GiveKeyboardBack(janela_, dona);
}

} // namespace plat
