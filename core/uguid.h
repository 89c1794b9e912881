// Referências novas do caixa (client_ref, turnos, movimentos, id do aparelho): GUID aleatório (versão 4),
// minúsculo e sem chaves, 36 caracteres com os hífens.
#pragma once
#include <string>

std::string NovoGuid();
