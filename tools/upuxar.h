// Puxar uma venda transferida de outro caixa (Tab com o carrinho vazio). Por enquanto só a casca.
#pragma once
#include "panels/upainel.h"

#include <functional>
#include <string>

class TPainelPuxar : public TPainelAusente {
public:
  std::function<bool(const std::string &numero, std::string &mensagem)> AoPuxar;
};
