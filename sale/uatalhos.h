// Ajuda de atalhos e movimentos de caixa (sangria, reforço, despesa). Por enquanto só a casca que a janela
// de venda liga.
#pragma once
#include "sale/upainel.h"

#include <functional>

class TPainelAtalhos : public TPainel {};

class TPainelSangria : public TPainel {
public:
  std::function<void()> AoRegistrar;
};
