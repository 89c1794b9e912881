// Balança serial do caixa. Por enquanto só a herança das configurações da balança do programa antigo.
#pragma once
#include "core/uconfig.h"

// Procura as configurações da balança do programa antigo; true quando achou uma porta.
// Sem o leitor da balança ainda não acha nada; a leitura de verdade chega com a unidade da balança, e com ela a
// partida liga esta procura à carga da configuração (DefinirProcuraBalancaAntiga).
inline bool HerdarBalancaAntiga(TBalancaAntiga &) {
  return false;
}
