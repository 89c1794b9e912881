// Os comprovantes de cancelamento: dos itens tirados de uma venda aberta (uma linha ou o carrinho inteiro) e de uma
// venda já finalizada. A data impressa é o agora do relógio do servidor.
#pragma once
#include "devices/uescpos.h"

#include <string>
#include <vector>

// titulo: "ITEM CANCELADO" (uma linha, sem total) ou "VENDA CANCELADA" (o carrinho, com "Total cancelado").
// Caixa, operador e quem liberou só saem quando dados.
std::string MontarCancelamentoItens(const std::string &titulo, const std::string &empresaNome,
                                    const std::string &operador, bool mostrarTotal,
                                    const std::vector<TItemCancelado> &itens, const std::string &liberadoPor,
                                    const std::string &caixa, int colunas, bool letraAlta);
// numero < 1: "Venda das <hora>".
std::string MontarCancelamentoVenda(const std::string &empresaNome, const std::string &operador,
                                    const std::string &caixa, bool nfceCancelada, double total, int numero,
                                    const std::string &hora, const std::string &forma, const std::string &motivo,
                                    const std::string &liberadoPor, int colunas, bool letraAlta);

// Quantidade no papel, "0.###" com vírgula e sem depender do formato do processo: 1 → "1", 1.5 → "1,5".
std::string QuantidadePapel(double q);
