// Painel de configurações do caixa (F7). Por enquanto só a casca que a janela de venda liga.
#pragma once
#include "panels/upainel.h"

#include <functional>
#include <string>

class TPainelConfig : public TPainelAusente {
public:
  std::function<void()> AoFechar;
  // O número do caixa ele lê da sessão (NumeroCaixa), sem cópia própria.
  // Campo de velocidade da balança em edição: um clique fora não fecha o painel.
  bool EditandoVelocidade() const { return false; }
  void CliqueFora() override {
    if (!EditandoVelocidade())
      Fechar();
  }
};
