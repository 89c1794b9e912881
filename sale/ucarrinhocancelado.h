// O registro de um carrinho cancelado no F8 ("carrinhos-cancelados/<guid>.json" na pasta de dados): montado sem
// disco, gravado inteiro. As vendas do dia o leem de volta.
#pragma once
#include "sale/uvendaatual.h"

#include <string>

inline constexpr const char *kPastaCarrinhosCancelados = "carrinhos-cancelados";

// Os bytes do registro (data/ufila monta): o carrinho como está, na ordem das linhas.
std::string MontarCarrinhoCancelado(const std::vector<TItemVenda> &carrinho, double total, const std::string &criadoEm,
                                    const std::string &vendedorId, const std::string &caixa,
                                    const std::string &liberadoPor);
// Grava com um nome novo; carrinho vazio não grava nada (true). false com o motivo.
bool GravarCarrinhoCancelado(const std::vector<TItemVenda> &carrinho, double total, const std::string &liberadoPor,
                             std::string &erro);
