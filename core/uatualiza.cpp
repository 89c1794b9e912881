#include "core/uatualiza.h"

// Ainda sem canal de atualização: nada pendente, nada a conferir.
bool AplicarAtualizacaoNaPartida(const std::string &) {
  return false;
}
void IniciarConferidor(const std::string &) {}
