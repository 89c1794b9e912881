// Painéis de pagamento e de troco. Por enquanto só a casca: eventos e estado que a janela de venda liga e lê;
// o pagamento de verdade chega na sua vez.
#pragma once
#include "sale/upainel.h"

#include <functional>

class TPainelPagto : public TPainel {
public:
  std::function<void()> AoConcluir;          // pagamento completo
  std::function<void()> AoEscolherCliente;   // botão de cliente do painel
  std::function<void()> AoCobrar;            // cobrança na maquininha ou PIX
  std::function<double()> AoCalcularEntrega; // taxa de entrega
  // A tecla F1 ou F2 que abriu o painel foi solta.
  void TeclaSolta(int /*tecla*/) {}
};

class TPainelTroco : public TPainel {
public:
  double Recebido = 0, Troco = 0;
  void Abrir(double recebido, double troco) {
    Recebido = recebido;
    Troco = troco;
    Visivel = true;
  }
  // Fecha sozinho quando passa o tempo de mostrar.
  void VerificarPrazo() {}
};
