// Clientes e carteiras de funcionários da loja. Por enquanto o caixa não guarda clientes: nada a carregar nem a
// baixar, e a contagem é zero.
#pragma once
#include <string>

bool CarregarClientes();
bool SalvarClientes();
// Carga completa; quantidade = clientes baixados.
bool BaixarClientes(int &quantidade, std::string &erro);
int QuantidadeClientes();
