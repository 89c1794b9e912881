#include "data/uclientes.h"

bool CarregarClientes() {
  return false;
}

bool SalvarClientes() {
  return false;
}

bool BaixarClientes(int &quantidade, std::string &erro) {
  quantidade = 0;
  erro = "Clientes ainda não disponíveis neste caixa.";
  return false;
}

int QuantidadeClientes() {
  return 0;
}
