// Descoberta das impressoras (filas do CUPS), escolha da impressora de cupom por pontos no nome, a lista
// em cache para a tela de configuração e a limpeza da fila quando um trabalho trava.
#pragma once
#include <string>
#include <vector>

// −1 para o que certamente não é impressora de cupom (virtual, etiqueta); senão a pontuação ≥ 0.
int PontuarImpressora(const std::string &nome);
// A impressora de cupom mais provável, ou "" quando nenhuma passa de 0.
std::string EscolherImpressora();
// Todas as filas, as virtuais por último.
void ListarImpressoras(std::vector<std::string> &lista);
// A lista em cache, renovada em segundo plano (TFioImpressoras); espera até 2 s pela primeira.
void LerListaImpressoras(std::vector<std::string> &lista);

// Cancela os trabalhos velhos ou travados do caixa ("Tarvio") e, só numa impressora escolhida na
// configuração ou que pontua acima de 0, os de outros programas. Devolve quantos cancelou; `falhou` diz se
// algum cancelamento foi recusado.
int LimparFilaImpressao(const std::string &nome, bool *falhou = nullptr);
// Trabalhos de outros programas só podem ser apagados nesta impressora?
bool PodeApagarAlheios(const std::string &nome);
// "" antes da primeira limpeza que apagou algo; senão "<n> apagados, ultimo dd/mm hh:nn <k> trabalho(s)".
std::string EstadoLimpezaFila();
// Limpa a fila de ImpressoraPadrao num fio à parte (TFioLimpar).
void IniciarFioLimpar();
// Espera os fios de lista e de limpeza terminarem (testes e fim do programa).
void AguardarFiosImpressoras();
