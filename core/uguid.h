// Referências novas do caixa (client_ref, turnos, movimentos, id do aparelho): GUID aleatório (versão 4),
// minúsculo e sem chaves, 36 caracteres com os hífens.
#pragma once
#include <string>
#include <string_view>

std::string NovoGuid();
// GUID derivado de um nome (versão 5, SHA-1 sobre o espaço de nomes do caixa e o nome): o mesmo nome dá sempre o
// mesmo id. Para o que tem de ser gravado uma vez só mesmo se repetido (o movimento do cancelamento de uma venda).
std::string GuidDoNome(std::string_view nome);
