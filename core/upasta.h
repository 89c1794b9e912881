// A pasta de dados do caixa: a pasta local do usuário e nela uma subpasta com o nome do executável.
#pragma once
#include <string>

// A pasta de dados, com a barra final; criada (com as que faltam acima) a cada chamada.
std::string PastaDados();
// Cria a pasta de dados; false com o motivo quando não dá para criar ou gravar nela.
bool PrepararPastaDados(std::string &erro);
// Um texto de fora (número do caixa, id do vendedor) como pedaço de nome de arquivo: cada caractere fora de A-Z,
// a-z, 0-9, "-" e "_" vira um "_" (nada de "/" ou ".." saindo da pasta).
std::string NomeParaArquivo(const std::string &texto);
// Guarda ao lado um arquivo ilegível ("<caminho>.corrompido-<aaaammdd-hhnnss>"), para o suporte ver; assim a
// próxima gravação nunca o substitui por uma lista vazia. false quando não saiu do lugar.
bool PorDeLado(const std::string &caminho);
