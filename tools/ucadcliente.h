// Cadastro de cliente. Por enquanto só a casca que a janela de venda liga.
#pragma once
#include "panels/upainel.h"

#include <functional>
#include <string>

class TPainelCadCliente : public TPainelAusente {
public:
  std::function<void(const std::string &clienteId)> AoSalvar;
  void Abrir(const std::string & /*clienteId: vazio = cliente novo*/) {}
  void CliqueFora() override {} // o cadastro só fecha pelos botões dele
};
