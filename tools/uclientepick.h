// Escolha de cliente ou funcionário para a venda. Por enquanto só a casca que a janela de venda liga.
#pragma once
#include "panels/upainel.h"

#include <functional>

class TPainelClientePick : public TPainelAusente {
public:
  std::function<void(bool funcionario, int indice)> AoEscolher;
  std::function<void()> AoNenhum;
  std::function<void()> AoNovo;
};
