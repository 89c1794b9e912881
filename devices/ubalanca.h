// Balança serial do caixa. Por enquanto só a herança das configurações da balança do programa antigo.
#pragma once
#include <string>

// Configurações da balança achadas nos arquivos do programa antigo, como estavam lá.
struct TBalancaAntiga {
  std::string Porta;
  int Baud = 9600;
  std::string Protocolo;
};

// Procura as configurações da balança do programa antigo; true quando achou uma porta.
// Sem o leitor da balança ainda não acha nada; a leitura de verdade chega com a unidade da balança.
inline bool HerdarBalancaAntiga(TBalancaAntiga &) {
  return false;
}
