// Vendas do dia (F9). Por enquanto só a casca que a janela de venda liga.
#pragma once
#include "panels/upainel.h"

#include <functional>
#include <string>

class TPainelVDia : public TPainelAusente {
public:
  std::function<void(int)> AoReimprimir;
  std::function<void()> AoVoltarCarrinho;
  std::function<void(int)> AoCancelar;
  std::function<bool(const std::string &)> AoConferirSenha;
  std::function<void(int)> AoPedirLiberacao;
  std::function<void(int)> AoNfceDepois;
  std::string UltimaAcao; // nome do que o último clique fez (o diagnóstico do F9)
  void Abrir(const std::string & /*vendedorId*/, bool /*trancado*/) {}
};
