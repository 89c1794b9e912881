// Janelas de nível superior sobre o SDL2. Cada tela do caixa é pintada à mão no Canvas do evento OnPaint;
// os eventos chegam na thread principal, com teclas como números virtuais do Windows (keys.h).
// Sem vídeo (modo sem tela, usado pelos testes) a janela só guarda o estado e pinta num Canvas fora da tela.
#pragma once
#include "platform/keys.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace plat {

class Canvas;

enum class Cursor { Arrow, Hand, Wait };
enum class MouseButton { Left, Right, Middle };

class Form {
public:
  Form();
  ~Form();
  Form(const Form &) = delete;
  Form &operator=(const Form &) = delete;

  // Eventos que o dono liga. OnKeyDown recebe a tecla por referência: zerá-la marca a tecla como usada.
  std::function<void(Canvas &)> OnPaint;
  std::function<void(int &vk, ShiftState)> OnKeyDown;
  std::function<void(int &vk, ShiftState)> OnKeyUp;
  std::function<void(const std::string &caractere)> OnKeyPress; // um caractere UTF-8 por chamada
  std::function<void(MouseButton, int x, int y, ShiftState)> OnMouseDown;
  std::function<void(MouseButton, int x, int y, ShiftState)> OnMouseUp;
  std::function<void(int x, int y)> OnMouseMove;
  std::function<void(int delta, int x, int y)> OnMouseWheel; // múltiplos de 120, positivo para cima
  std::function<void()> OnClose;                             // pedido de fechar (botão da janela, Alt+F4)

  void SetCaption(const std::string &titulo);
  const std::string &Caption() const { return titulo_; }
  void SetBounds(int esquerda, int topo, int largura, int altura);
  int Left() const { return x_; }
  int Top() const { return y_; }
  int Width() const { return w_; }
  int Height() const { return h_; }
  void SetBackColor(uint32_t rgb) { fundo_ = rgb; }

  void Show();
  void Hide();
  bool Visible() const { return visivel_; }
  void Minimize();
  void Restore();
  bool Minimized() const;
  // Restaura se minimizada, mostra, traz para a frente e dá o teclado a ela.
  void BringToFront();
  void SetFullScreen(bool cheia);
  void SetCursor(Cursor c);
  Cursor CurrentCursor() const { return cursor_; }

  // Marca para repintar no próximo giro do laço; Repaint pinta agora.
  void Invalidate() { sujo_ = true; }
  void Repaint();
  bool NeedsPaint() const { return sujo_ && visivel_; }
  // Pede o fechamento como o botão da janela faria.
  void Close();

  // Pinta o estado atual num Canvas fora da tela do tamanho da janela (testes e capturas).
  std::unique_ptr<Canvas> RenderOffscreen();

  uint32_t NativeId() const; // id da janela SDL; 0 sem vídeo
  // Uso interno do laço de mensagens.
  void *NativeWindow() const { return janela_; }
  void SyncFromNative();

private:
  void Pintar(Canvas &c);
  void *janela_ = nullptr; // SDL_Window*
  void *buffer_ = nullptr; // SDL_Surface* ARGB8888 de trás
  std::string titulo_;
  int x_ = 0, y_ = 0, w_ = 800, h_ = 600;
  uint32_t fundo_ = 0xFFFFFF;
  bool visivel_ = false, minimizada_ = false, sujo_ = true;
  Cursor cursor_ = Cursor::Arrow;
};

} // namespace plat
