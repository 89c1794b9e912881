// Salão do restaurante (mesas e comandas). Por enquanto só a casca que a janela de venda liga.
#pragma once
#include "sale/upainel.h"

#include <functional>
#include <string>

class TPainelSalao : public TPainel {
public:
  std::function<void(const std::string &contaId)> AoCobrarConta;
  std::function<void(const std::string &contaId)> AoImprimirConferencia;
  std::function<void()> AoRepintar;
  bool SalaoInicial = false;
  std::string Loja, Caixa;
  void Abrir(bool salaoInicial, const std::string &loja, const std::string &caixa) {
    SalaoInicial = salaoInicial;
    Loja = loja;
    Caixa = caixa;
    Visivel = true;
  }
  void AbrirContaExemplo(int /*qual*/) {}
  void ResultadoPagamento(bool /*pago*/) {}
};
