// Busca de produtos (F5 ou uma letra no código). Por enquanto só a casca que a janela de venda liga.
#pragma once
#include "panels/upainel.h"

#include <functional>
#include <string>

class TPainelBusca : public TPainelAusente {
public:
  std::function<void(int)> AoEscolher; // posição no catálogo
  void Abrir(const std::string &) {}
};
