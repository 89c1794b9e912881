// A conferência de consumo do salão: a lista dos itens da conta para o cliente conferir antes de pagar, sem valor
// fiscal, nas regras de texto e comandos do papel.
#pragma once
#include "platform/clock.h"

#include <string>
#include <vector>

struct TDadosConferencia {
  std::string empresaNome, empresaCnpj, empresaEndereco, empresaTelefone;
  std::string referencia; // o título da conta ("Mesa 7", "Comanda 45")
  std::vector<std::string> nomes;
  std::vector<double> precos, quantidades;
  double subtotal = 0, taxaPct = 0, taxaValor = 0, total = 0;
};

// agora: a data e hora impressas (o relógio do servidor, em hora local).
std::string MontarConferencia(const TDadosConferencia &d, int colunas, bool letraAlta, plat::TDateTime agora);
