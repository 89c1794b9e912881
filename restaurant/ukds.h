// Tela da cozinha (KDS). Por enquanto só a casca que a janela de venda liga.
#pragma once
#include "sale/upainel.h"

#include <functional>
#include <string>

class TPainelKds : public TPainel {
public:
  std::function<void()> AoSair;
  std::string Loja;
  void Abrir(const std::string &loja) {
    Loja = loja;
    Visivel = true;
  }
};
