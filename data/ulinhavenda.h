// A linha de uma venda como valor: o que o carrinho, a venda em pausa, a venda transferida e o registro da venda
// guardam dela. Cada formato tem o seu leitor e o seu gravador no módulo que é dono dele (upausa, uestaciona, ufila);
// o carrinho acrescenta só o que vale enquanto a venda está aberta.
#pragma once
#include <string>

struct TLinhaVenda {
  std::string ProdutoId; // id do produto; "" num avulso sem o produto DIVERSOS
  std::string Codigo;
  std::string Nome;
  std::string Unidade;   // "UN" ou "KG"
  double Preco = 0;      // unitário, em reais
  double Quantidade = 0; // unidades ou quilos
};
