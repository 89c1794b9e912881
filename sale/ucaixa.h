// Telas de abertura e de fechamento do caixa. Por enquanto só a casca que a janela de venda liga e consulta.
#pragma once
#include "sale/upainel.h"

#include <functional>

class TTelaAbertura : public TPainel {
public:
  std::function<void(double)> AoAbrir; // troco inicial
  std::function<void()> AoSair;        // sair para o login
};

class TPainelFechamento : public TPainel {
public:
  std::function<void()> AoFechar;
  // Forçado: turno de outro dia, não dá para sair sem fechar.
  bool Forcado = false;
  bool Ocupado() const { return ocupado_; }

private:
  bool ocupado_ = false;
};
