// A janela de venda (por enquanto só a janela; o carrinho e os painéis chegam na sua vez).
#pragma once
#include "platform/window.h"

#include <functional>

class TFormVenda {
public:
  TFormVenda();
  plat::Form Janela;
  std::function<void()> AoSair; // logout
  void PrepararSessao() {}
  void PararTimers() {}
  void CarregarDemo(bool /*abertura*/) {}
};
