// Tela da cozinha (KDS). Por enquanto só a casca que a janela de venda liga.
#pragma once
#include "panels/upainel.h"

#include <functional>
#include <string>

class TPainelKds : public TPainelAusente {
public:
  std::function<void()> AoSair;
  void Abrir(const std::string &) {}
};
