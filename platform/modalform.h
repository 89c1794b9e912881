// A janela modal do caixa: sem borda, de tamanho fixo, com cantos arredondados pintados, presa por cima da janela
// dona (SDL_SetWindowModalFor). Enquanto ela roda, a dona não recebe tecla nem clique; timers e pintura seguem.
// Fechá-la pelo sistema (Alt+F4) chama OnClose da janela, onde o dono cancela.
#pragma once
#include "platform/window.h"

#include <functional>
#include <string>

namespace plat {

class Canvas;

class ModalForm {
public:
  // raio: dos cantos, em pixels; a faixa fora deles é pintada com corFora.
  ModalForm(int largura, int altura, int raio, const std::string &titulo, uint32_t corFora = 0x3C3C3C);
  ModalForm(const ModalForm &) = delete;
  ModalForm &operator=(const ModalForm &) = delete;

  // Os eventos vão direto na janela; OnPaint aqui pinta por cima do cartão branco já arredondado.
  Form &Window() { return janela_; }
  std::function<void(Canvas &)> OnPaint;
  int Radius() const { return raio_; }

  // Centra sobre a dona (sem dona: a janela visível da frente, ou a tela), mostra e trata os eventos só desta
  // janela até pronto() ou o fim da aplicação; depois esconde e devolve o teclado à dona na hora, sem a tecla que
  // a fechou (app::GiveKeyboardBack).
  void ShowModal(Form *dona, const std::function<bool()> &pronto);
  bool Showing() const { return aberta_; }

  // Testes sem tela: no lugar do laço aninhado, o condutor manda teclas e cliques pela janela e volta. Quem
  // não terminou com o condutor fica como se o usuário a tivesse fechado (OnClose). nullptr desliga.
  static void SetTestDriver(std::function<void(Form &)> condutor);

private:
  void Pintar(Canvas &c);
  Form janela_;
  int raio_;
  uint32_t corFora_;
  bool aberta_ = false;
};

} // namespace plat
