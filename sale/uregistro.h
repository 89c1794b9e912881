// O registro da venda: o arquivo "<client_ref>.json" da fila, o único rastro durável de uma venda no caixa.
// Montar é uma conta pura (os mesmos dados dão sempre os mesmos bytes); gravar passa pela gravação atômica.
#pragma once
#include "sale/upagamento_tipos.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Uma linha do carrinho como o registro a guarda.
struct TItemRegistro {
  std::string ProdutoId; // vazio vira null
  std::string Nome;
  std::string Unidade;
  double Preco = 0;
  double Quantidade = 0;
};

// Tudo o que entra no registro, já decidido pela janela.
struct TDadosRegistro {
  std::string ClientRef;
  std::string EmpresaId, VendedorId, Caixa;
  std::string CriadoEm; // "aaaa-mm-ddThh:nn:ssZ"
  std::vector<TItemRegistro> Itens;
  TPagtos Pagamentos;
  double Subtotal = 0, Total = 0, DescontoPct = 0;
  std::string CupomCodigo; // vazio = sem cupom
  double CupomDesconto = 0;
  bool Entrega = false, TemMotoboy = false;
  std::string EnderecoEntrega;
  std::string ClienteId, ClienteNome, ClienteDoc, FuncionarioId;
  std::string Legenda; // legenda do cliente na tela; vazio quando a venda não identifica ninguém
  int Cupom = 0;       // o número da venda
  int Dividido = 0;
};

// "Cartão de Débito" → ("Cartao", "Debito"); "Cartão de Crédito" → ("Cartao", "Credito"); o resto igual, sem tipo.
void NomeFormaPagamento(const std::string &exibida, std::string &forma, std::string &tipoCartao);
std::string NovoClientRef();
// Algum pagamento é fiado ("Caderneta" ou "Carteira").
bool TemFiado(const TPagtos &pagamentos);
// O pagamento principal: o de maior valor; no empate, o primeiro lançado. -1 sem pagamentos.
int PagamentoPrincipal(const TPagtos &pagamentos);

// O texto do registro: uma linha de JSON com as chaves na ordem do formato, seguida de quebra de linha.
std::string MontarRegistroVenda(const TDadosRegistro &d);

// Grava o texto em "<pasta><client_ref>.json" (tmp, fsync, rename, fsync da pasta) antes de qualquer papel.
// false com a frase do erro; nunca deixa um ".json" vazio ou pela metade.
bool GravarRegistroVenda(const std::string &pasta, const std::string &clientRef, const std::string &texto,
                         std::string &caminho, std::string &erro);

// Os testes trocam a gravação (disco cheio, gravação curta, rename que falha); nullptr volta à gravação atômica.
using TGravacaoRegistro = std::function<bool(const std::string &caminho, std::string_view dados, std::string *erro)>;
void DefinirGravacaoRegistro(TGravacaoRegistro f);
