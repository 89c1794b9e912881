// Cadastro de cliente. Por enquanto só a casca que a janela de venda liga.
#pragma once
#include "sale/upainel.h"

#include <functional>
#include <string>

class TPainelCadCliente : public TPainel {
public:
  std::function<void(const std::string &clienteId)> AoSalvar;
  std::string ClienteId; // vazio = cliente novo
  void Abrir(const std::string &clienteId) {
    ClienteId = clienteId;
    Visivel = true;
  }
};
