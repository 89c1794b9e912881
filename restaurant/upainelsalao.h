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
  // O salão é a tela de baixo: F3 … F12 que ele não usa seguem para a tela de venda.
  bool DeixaPassar(int tecla) const override { return tecla >= 114 && tecla <= 123; }
  void ResultadoPagamento(bool /*pago*/) {}
};
