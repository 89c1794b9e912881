// Um pagamento lançado no painel de pagamento: o painel monta, o fim da venda grava no registro da venda.
#pragma once
#include <string>
#include <string_view>
#include <vector>

// As formas de pagamento do caixa. O nome que a operadora vê e os nomes gravados no registro saem daqui, num lugar
// só: ninguém compara pelo texto da tela.
enum class TFormaPagamento { Dinheiro, Debito, Credito, Pix, Voucher, Caderneta, Carteira };

// Como a operadora vê: "Dinheiro", "Cartão de Débito", "Cartão de Crédito", "Pix", "Voucher", "Caderneta",
// "Carteira".
constexpr std::string_view RotuloForma(TFormaPagamento f) {
  switch (f) {
  case TFormaPagamento::Dinheiro:
    return "Dinheiro";
  case TFormaPagamento::Debito:
    return "Cartão de Débito";
  case TFormaPagamento::Credito:
    return "Cartão de Crédito";
  case TFormaPagamento::Pix:
    return "Pix";
  case TFormaPagamento::Voucher:
    return "Voucher";
  case TFormaPagamento::Caderneta:
    return "Caderneta";
  case TFormaPagamento::Carteira:
    return "Carteira";
  }
  return "";
}

// Como o registro da venda guarda: os cartões como "Cartao", com o tipo à parte; o resto pelo próprio nome.
constexpr std::string_view FormaGravada(TFormaPagamento f) {
  return f == TFormaPagamento::Debito || f == TFormaPagamento::Credito ? "Cartao" : RotuloForma(f);
}
// O "tipo_cartao" gravado: "Debito", "Credito"; vazio (null no registro) nas outras formas.
constexpr std::string_view TipoCartaoGravado(TFormaPagamento f) {
  return f == TFormaPagamento::Debito ? "Debito" : f == TFormaPagamento::Credito ? "Credito" : "";
}

// Fiado (caderneta do cliente ou carteira do funcionário): lançado no cliente depois que o pedido sobe.
constexpr bool FormaFiado(TFormaPagamento f) {
  return f == TFormaPagamento::Caderneta || f == TFormaPagamento::Carteira;
}

struct TPagto {
  TFormaPagamento forma = TFormaPagamento::Dinheiro;
  double valor = 0;             // quanto da venda este pagamento quita
  double recebido = 0;          // dinheiro entregue (só dinheiro; 0 nas outras formas)
  double troco = 0;             // troco devolvido (só dinheiro; 0 nas outras formas)
  bool fora_do_sistema = false; // cobrado na maquininha ou PIX por fora da cobrança integrada
};

// Os pagamentos de uma venda, na ordem em que foram lançados.
using TPagtos = std::vector<TPagto>;
