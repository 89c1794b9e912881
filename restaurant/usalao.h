// Salão do restaurante (mesas e comandas). Por enquanto só a casca que a janela de venda liga.
#pragma once
#include "panels/upainel.h"

#include <functional>
#include <string>

class TPainelSalao : public TPainelAusente {
public:
  std::function<void(const std::string &contaId)> AoCobrarConta;
  std::function<void(const std::string &contaId)> AoImprimirConferencia;
  std::function<void()> AoRepintar;
  void Abrir(bool /*salaoInicial*/, const std::string & /*loja*/, const std::string & /*caixa*/) {}
  void AbrirContaExemplo(int /*qual*/) {}
  void ResultadoPagamento(bool /*pago*/) {}
};
