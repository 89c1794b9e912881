// Um pagamento lançado no painel de pagamento: o painel monta, o fim da venda grava no registro da venda.
#pragma once
#include <string>
#include <vector>

struct TPagto {
  // Como a operadora vê: "Dinheiro", "Cartão de Débito", "Cartão de Crédito", "Pix", "Voucher", "Caderneta" ou
  // "Carteira".
  std::string forma;
  double valor = 0;             // quanto da venda este pagamento quita
  double recebido = 0;          // dinheiro entregue (só dinheiro; 0 nas outras formas)
  double troco = 0;             // troco devolvido (só dinheiro; 0 nas outras formas)
  bool fora_do_sistema = false; // cobrado na maquininha ou PIX por fora da cobrança integrada
};

// Os pagamentos de uma venda, na ordem em que foram lançados.
using TPagtos = std::vector<TPagto>;
