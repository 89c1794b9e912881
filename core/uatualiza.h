// Atualização automática: o passo da partida e o conferidor que roda depois do login.
#pragma once
#include <string>

// Instala uma atualização pendente; true quando a cópia nova foi iniciada (esta deve terminar).
bool AplicarAtualizacaoNaPartida(const std::string &versao);
void IniciarConferidor(const std::string &versao);
