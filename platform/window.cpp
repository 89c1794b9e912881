/*
 * Backs each Form with an SDL window when video is present; headless, only the position, size,
 * visibility and flags fields are kept, so the same calls still work. Setters write the fields
 * first and then pass them to SDL, and SyncFromNative copies SDL's real geometry back. All
 * painting goes through Pintar, which fills the background and then calls OnPaint. Repaint draws
 * into a back surface kept at the window's size and blits it to the window; RenderOffscreen draws
 * into a new canvas of the stored size.
 */
#include "platform/window.h"

#include "platform/app.h"
#include "platform/canvas.h"

#include <SDL2/SDL.h>

namespace plat {
namespace {
SDL_Window *Sdl(void *p) {
  return static_cast<SDL_Window *>(p);
}

// System cursors are created once for each Cursor value and kept for the whole process; any value
// other than Hand or Wait gets the arrow.
SDL_Cursor *CursorDo(Cursor c) {
  static SDL_Cursor *cache[3] = {};
  int i = int(c);
  if (!cache[i]) {
    SDL_SystemCursor s = c == Cursor::Hand   ? SDL_SYSTEM_CURSOR_HAND
                         : c == Cursor::Wait ? SDL_SYSTEM_CURSOR_WAIT
                                             : SDL_SYSTEM_CURSOR_ARROW;
    cache[i] = SDL_CreateSystemCursor(s);
  }
  return cache[i];
}
} // namespace

Form::Form() {
  app::RegisterForm(this);
  if (!app::Headless()) {
    // The window starts hidden at the default 800x600 at 0,0; Show makes it visible.
    janela_ = SDL_CreateWindow("", x_, y_, w_, h_, SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
  }
}

Form::~Form() {
  app::UnregisterForm(this);
  if (buffer_)
    SDL_FreeSurface(static_cast<SDL_Surface *>(buffer_));
  if (janela_)
    SDL_DestroyWindow(Sdl(janela_));
}

uint32_t Form::NativeId() const {
  return janela_ ? SDL_GetWindowID(Sdl(janela_)) : 0;
}

void Form::SetCaption(const std::string &titulo) {
  titulo_ = titulo;
  if (janela_)
    SDL_SetWindowTitle(Sdl(janela_), titulo.c_str());
}

void Form::SetBounds(int esquerda, int topo, int largura, int altura) {
  x_ = esquerda;
  y_ = topo;
  // Sizes below 1 become 1: SetBounds(10, 10, 0, -5) stores 1x1.
  w_ = largura > 0 ? largura : 1;
  h_ = altura > 0 ? altura : 1;
  if (janela_) {
    SDL_SetWindowSize(Sdl(janela_), w_, h_);
    SDL_SetWindowPosition(Sdl(janela_), x_, y_);
  }
  Invalidate();
}

void Form::Show() {
  visivel_ = true;
  if (janela_)
    SDL_ShowWindow(Sdl(janela_));
  Invalidate();
}

void Form::Hide() {
  visivel_ = false;
  if (janela_)
    SDL_HideWindow(Sdl(janela_));
}

void Form::Minimize() {
  minimizada_ = true;
  if (janela_)
    SDL_MinimizeWindow(Sdl(janela_));
}

void Form::Restore() {
  minimizada_ = false;
  if (janela_)
    SDL_RestoreWindow(Sdl(janela_));
  Invalidate();
}

bool Form::Minimized() const {
  // With a window the answer comes from SDL, because the window can be minimized without Minimize
  // or Restore being called.
  if (janela_)
    return (SDL_GetWindowFlags(Sdl(janela_)) & SDL_WINDOW_MINIMIZED) != 0;
  return minimizada_;
}

void Form::BringToFront() {
  if (Minimized())
    Restore();
  Show();
  // Erguer não dá o teclado: sem gerenciador de janelas (o caixa num quiosque) as teclas seguintes se perderiam
  // até um clique na janela.
  if (janela_) {
    SDL_RaiseWindow(Sdl(janela_));
    SDL_SetWindowInputFocus(Sdl(janela_));
  }
}

void Form::SetFullScreen(bool cheia) {
  if (janela_)
    SDL_SetWindowFullscreen(Sdl(janela_), cheia ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  // A fullscreen change moves and resizes the window, so the fields are read back before the next
  // paint.
  SyncFromNative();
  Invalidate();
}

void Form::SetCursor(Cursor c) {
  cursor_ = c;
  if (janela_)
    SDL_SetCursor(CursorDo(c));
}

void Form::SyncFromNative() {
  if (!janela_)
    return;
  SDL_GetWindowPosition(Sdl(janela_), &x_, &y_);
  SDL_GetWindowSize(Sdl(janela_), &w_, &h_);
  minimizada_ = (SDL_GetWindowFlags(Sdl(janela_)) & SDL_WINDOW_MINIMIZED) != 0;
}

void Form::Close() {
  if (OnClose)
    OnClose();
  else
    Hide();
}

void Form::Pintar(Canvas &c) {
  c.FillRect(0, 0, c.Width(), c.Height(), fundo_);
  if (OnPaint)
    OnPaint(c);
}

void Form::Repaint() {
  // The dirty flag clears even when nothing is drawn because the form is hidden or has no window.
  sujo_ = false;
  if (!janela_ || !visivel_)
    return;
  int w = 0, h = 0;
  SDL_GetWindowSize(Sdl(janela_), &w, &h);
  if (w <= 0 || h <= 0)
    return;
  auto *buf = static_cast<SDL_Surface *>(buffer_);
  // The back surface is rebuilt only when the window size changes; if that fails, buffer_ stays
  // null and the next Repaint tries again.
  if (!buf || buf->w != w || buf->h != h) {
    if (buf)
      SDL_FreeSurface(buf);
    // ARGB8888 em little-endian tem o mesmo leiaute de memória que o ARGB32 do Cairo.
    buf = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
    buffer_ = buf;
    if (!buf)
      return;
  }
  {
    Canvas c(static_cast<uint8_t *>(buf->pixels), w, h, buf->pitch);
    Pintar(c);
  }
  SDL_Surface *tela = SDL_GetWindowSurface(Sdl(janela_));
  if (!tela)
    return;
  SDL_BlitSurface(buf, nullptr, tela, nullptr);
  SDL_UpdateWindowSurface(Sdl(janela_));
}

std::unique_ptr<Canvas> Form::RenderOffscreen() {
  // The stored size is used rather than the live window size, so this also works headless.
  auto c = Canvas::Offscreen(w_, h_);
  Pintar(*c);
  return c;
}

} // namespace plat
