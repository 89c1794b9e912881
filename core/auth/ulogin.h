// A janela de login (por enquanto só a janela "Tarvio"; o login chega na sua vez).
#pragma once
#include "platform/window.h"

#include <functional>

class TFormLogin {
public:
  TFormLogin();
  plat::Form Janela;
  std::function<void()> AoEntrar; // login aceito
  bool Ocupado() const { return false; }
  // Restaura o operador lembrado; true quando há um (arma o login automático).
  bool RestaurarLembrado() { return false; }
  void ArmarLoginAutomatico() {}
  void DemoCarga() {}
};
