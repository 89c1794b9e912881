// Autotestes da linha de comando: cada um grava seu relatório ao lado do executável e encerra o programa.
#pragma once
#include "app/uaplicacao.h"
#include "core/upartida.h"

#include <string>
#include <vector>

// Roda o autoteste pedido pelas chaves. Devolve o código de saída do programa.
int ExecutarAutoTeste(const TChaves &chaves);

// Grava as linhas do relatório (uma por linha) em "<nome>" na pasta do executável, ou na pasta de dados
// quando a do executável não aceita gravação. Sem conseguir gravar, as linhas vão para a saída padrão e o
// resultado é false (o autoteste então termina com código 1).
bool GravarRelatorio(const std::string &nome, const std::vector<std::string> &linhas);
