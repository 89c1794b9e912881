// Balança serial do caixa. Por enquanto só o estado que o leitor vai informar e a herança das configurações da
// balança do programa antigo.
#pragma once
#include "core/uconfig.h"

// O estado do leitor da balança, que a tela de venda consulta e mostra.
enum class TEstadoBalanca {
  Desligada = 0,     // desligada nas configurações
  SemPorta = 1,      // porta não encontrada
  NadaChega = 2,     // porta aberta e nada chega
  NaoEPeso = 3,      // chegam dados que não são peso
  RecebendoPeso = 4, // só aqui o peso vale
};

// Procura as configurações da balança do programa antigo; true quando achou uma porta.
// Sem o leitor da balança ainda não acha nada; a leitura de verdade chega com a unidade da balança, e com ela a
// partida liga esta procura à carga da configuração (DefinirProcuraBalancaAntiga).
inline bool HerdarBalancaAntiga(TBalancaAntiga &) {
  return false;
}
