// Papéis do caixa do turno: o relatório de fechamento e o comprovante de movimento de dinheiro (sangria,
// reforço, despesa, estorno), nas regras de texto de uescpos. Montar nunca falha nem toca na impressora.
#pragma once
#include "devices/uescpos.h"
#include "platform/clock.h"

#include <string>
#include <string_view>

// Linha de tabela: `a` à esquerda em colunas − 2·(colunas div 3), `b` e `d` à direita em colunas div 3 cada.
// Um valor nunca é cortado nem encosta no vizinho: quando um não cabe na sua coluna com um espaço na frente,
// ela cresce tomando espaço do nome; quando nem assim o nome cabe, o nome fica sozinho e os valores vão para a
// linha seguinte ("nome\nvalores"). Sem LF no fim. Tudo cabendo, é o mesmo que Ajustar coluna por coluna.
std::string TresColunas(std::string_view a, std::string_view b, std::string_view d, int colunas);
// O mesmo com três valores de largura w e o nome em colunas − 3·w.
std::string QuatroColunas(std::string_view a, std::string_view b, std::string_view d, std::string_view e, int w,
                          int colunas);

// Relatório "FECHAMENTO DE CAIXA" para `colunas` colunas.
std::string MontarFechamento(const TDadosFechamento &dados, int colunas, bool letraAlta);

// Comprovante de um movimento de dinheiro ("sangria", "reforco", "despesa"; outro tipo sai como estorno) com a
// data dada (hora local; o caixa passa a do relógio do servidor). Quem chama imprime a via 2 e a via 1.
std::string MontarMovimento(plat::TDateTime quando, std::string_view tipo, std::string_view motivo,
                            std::string_view empresaNome, int via, std::string_view caixa, std::string_view operador,
                            double valor, int colunas, bool letraAlta);
