// "--demo-senha" e "--demo-suporte": as duas janelas modais do caixa com dados de exemplo, sem servidor nem
// arquivo nenhum, para o suporte mostrar como elas são. Cada uma encerra o programa quando fecha.
#pragma once
#include "app/uaplicacao.h"

#include <string>
#include <vector>

// As lojas de exemplo da escolha, e a que faz o papel da loja deste caixa.
void LojasDeExemplo(std::vector<std::string> &ids, std::vector<std::string> &nomes, std::string &doCaixa);
// Abre a tela, mostra a janela da demonstração pedida e devolve o código de saída do programa.
int ExecutarDemoJanela(TAcaoPartida acao);
