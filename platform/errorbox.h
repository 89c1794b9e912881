// A caixa de erro padrão, pintada pelo próprio caixa numa janela sua com o Canvas: não depende de zenity nem
// das fontes do X, então aparece em toda máquina onde o caixa consegue desenhar. Título, texto quebrado e um
// botão OK; Enter, Esc, o OK ou o fechar da janela a fecham.
#pragma once
#include "platform/window.h"

#include <string>

namespace plat {

class Canvas;

struct BoxRect {
  int l = 0, t = 0, r = 0, b = 0;
  bool Contains(int x, int y) const { return x >= l && x < r && y >= t && y < b; }
};

// Onde fica cada parte da caixa: a pintura e o clique usam a mesma conta.
struct ErrorBoxGeometry {
  int width = 0, height = 0;
  BoxRect title, text, button;
};

// Mede o texto no canvas dado; alturaMaxima limita a caixa à tela (o texto longo demais fica recortado).
ErrorBoxGeometry LayoutErrorBox(Canvas &medida, const std::string &titulo, const std::string &texto, int alturaMaxima);

class ErrorBox {
public:
  ErrorBox(const std::string &titulo, const std::string &texto);
  ErrorBox(const ErrorBox &) = delete;
  ErrorBox &operator=(const ErrorBox &) = delete;

  Form &Window() { return janela_; }
  const ErrorBoxGeometry &Geometry() const { return g_; }
  bool Closed() const { return fechada_; }
  // Mostra no centro da tela e trata os eventos só dela até ser fechada (ou a aplicação terminar); os timers
  // das outras janelas seguem rodando, teclas e cliques delas esperam. Fechada, o teclado volta à janela que
  // estava na frente (app::GiveKeyboardBack).
  void ShowModal();

private:
  void Paint(Canvas &c);
  std::string titulo_, texto_;
  Form janela_;
  ErrorBoxGeometry g_;
  bool fechada_ = false;
};

} // namespace plat
