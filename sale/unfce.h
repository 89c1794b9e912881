// A NFC-e de uma venda gravada: o que o registro da venda diz dela (o id do pedido no servidor, o estado da nota)
// e os passos com nome do pedido da nota, onde um teste pode parar o processo. O pedido em si é da janela
// (TFormVenda::EmitirNfceVenda e NfceDepois, em uvendanfce.cpp).
#pragma once
#include <string>

// Os passos do pedido da nota, na ordem: o registro fica com o resultado antes de qualquer papel.
//   "nfce_pedido"   o id do pedido no servidor é conhecido (a venda subiu)
//   "nfce_resposta" a resposta do serviço fiscal chegou; nada gravado dela ainda
//   "nfce_gravada"  local.nfce e local.nfce_chave estão no registro (quando a nota saiu)
//   "nfce_danfe"    o papel da nota foi entregue à impressão
inline constexpr const char *kPassosNfce[] = {"nfce_pedido", "nfce_resposta", "nfce_gravada", "nfce_danfe"};
// Nas compilações de teste, TARVIO_PARAR_EM=<passo> faz o processo parar a si mesmo nesse passo.
void PassoNfce(const char *passo);

// local.pedido_id da venda (na fila ou já em "enviadas"); vazio quando não há.
std::string PedidoIdDaVenda(const std::string &caminho);
// local.nfce da venda; vazio quando não há.
std::string NfceDaVenda(const std::string &caminho);
// local.caixa da venda; vazio quando não há.
std::string CaixaDaVenda(const std::string &caminho);
// O pedido da venda no servidor pelo client_ref: id e nfce_status da primeira linha. false sem resposta ou linha.
bool ConsultarStatusNfce(const std::string &caminho, std::string &pedidoId, std::string &status);
