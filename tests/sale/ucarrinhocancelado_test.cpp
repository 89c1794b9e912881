// O registro do carrinho cancelado, byte a byte: as vendas do dia o leem de volta e o servidor o recebe como está,
// então a ordem das chaves, o preço e a quantidade sem arredondar e o produto vazio como null não podem mudar.
#include "sale/ucarrinhocancelado.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TItemVenda Linha(const char *produtoId, const char *nome, const char *unidade, double preco, double quantidade) {
  TItemVenda l;
  l.ProdutoId = produtoId;
  l.Codigo = "7891000100103"; // o código não vai para o registro
  l.Nome = nome;
  l.Unidade = unidade;
  l.Preco = preco;
  l.Quantidade = quantidade;
  l.Sequencia = 9;
  return l;
}

TEST(CarrinhoCancelado, Bytes) {
  struct Caso {
    const char *nome;
    std::vector<TItemVenda> carrinho;
    double total;
    const char *vendedor, *liberadoPor;
    std::string esperado;
  };
  const std::vector<Caso> casos = {
      {"várias linhas",
       {Linha("p1", "Leite Integral 1L", "UN", 4.99, 2), Linha("", "Pão Francês", "KG", 15.987654321, 0.355),
        Linha("p3", "AÇÚCAR REFINADO 1KG", "UN", 0.1, 3)},
       15.96,
       "op-7",
       "Ana Gerente (pelo celular)",
       R"j({"pedido":{"criado_em":"2025-03-10T14:00:00Z","vendedor_id":"op-7","caixa":"002","total":15.96,)j"
       R"j("status":"carrinho_cancelado","forma_pagamento":"","tipo_cartao":null,"cliente_cpf_cnpj":null,)j"
       R"j("liberado_por":"Ana Gerente (pelo celular)"},)j"
       R"j("itens":[{"produto_id":"p1","nome":"Leite Integral 1L","preco":4.99,"quantidade":2.0},)j"
       R"j({"produto_id":null,"nome":"Pão Francês","preco":15.987654321,"quantidade":0.355},)j"
       R"j({"produto_id":"p3","nome":"AÇÚCAR REFINADO 1KG","preco":0.1,"quantidade":3.0}],)j"
       R"j("local":{"unidades":["UN","KG","UN"]}})j"},
      // Vendedor e liberação vazios vão como texto vazio, não null; um nome que não é UTF-8 vira U+FFFD.
      {"sem vendedor, nome quebrado",
       {Linha("", "CAF\xC9", "UN", 12.345, 0.001)},
       0.01,
       "",
       "",
       R"j({"pedido":{"criado_em":"2025-03-10T14:00:00Z","vendedor_id":"","caixa":"002","total":0.01,)j"
       R"j("status":"carrinho_cancelado","forma_pagamento":"","tipo_cartao":null,"cliente_cpf_cnpj":null,)j"
       R"j("liberado_por":""},)j"
       R"j("itens":[{"produto_id":null,"nome":"CAF)j"
       "\xEF\xBF\xBD"
       R"j(","preco":12.345,"quantidade":0.001}],"local":{"unidades":["UN"]}})j"},
  };
  for (const auto &c : casos) {
    SCOPED_TRACE(c.nome);
    EXPECT_EQ(MontarCarrinhoCancelado(c.carrinho, c.total, "2025-03-10T14:00:00Z", c.vendedor, "002", c.liberadoPor),
              c.esperado);
  }
}

} // namespace
