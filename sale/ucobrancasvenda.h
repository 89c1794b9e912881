// As cobranças da venda em curso no disco, "cobrancas-<empresa>-<caixa>.json": cada uma entra antes de sair para o
// provedor, ganha o id e a aprovação quando se sabem, e sai quando termina cancelada ou recusada, quando a operadora
// desfaz o pagamento dela ou quando a venda fica gravada. O que sobra é de uma venda que caiu no meio.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct TCobrancaVenda {
  std::string Referencia; // a nossa, nova a cada cobrança
  int Provedor = 0;
  std::string Tipo;
  int64_t ValorCentavos = 0;
  std::string ClientRef; // o da venda
  std::string Id;        // o do provedor; vazio enquanto não se sabe
  bool Aprovado = false;
};

// Na pasta de dados, com a loja e o caixa passados por NomeParaArquivo.
std::string CaminhoCobrancasVenda(const std::string &empresa, const std::string &caixa);
// As entradas do arquivo; um arquivo ilegível vai para o lado (PorDeLado) e conta como vazio.
std::vector<TCobrancaVenda> LerCobrancasVenda(const std::string &caminho);
// Lê, altera e regrava (gravação atômica) sob a trava do arquivo: o fio da cobrança e o da tela gravam nele.
void AlterarCobrancasVenda(const std::string &caminho,
                           const std::function<void(std::vector<TCobrancaVenda> &)> &alterar);
void TirarCobrancaVenda(const std::string &caminho, const std::string &referencia);
