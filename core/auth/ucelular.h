// O pedido de liberação ao celular do responsável: grava o pedido de cancelamento no servidor, avisa o celular e
// acompanha o pedido até ele ser liberado ou recusado (ou passarem 15 minutos). Um pedido por vez; a tela lê o
// estado pelos getters nos seus relógios e encerra o pedido quando a decisão foi tratada ou a operadora desistiu.
#pragma once
#include <string>

// Estados do pedido (EstadoLiberacao).
enum TEstadoLiberacao : int {
  elNada = 0,        // sem pedido
  elEnviando = 1,    // gravando o pedido no servidor
  elAguardando = 2,  // gravado; esperando a decisão
  elSemInternet = 3, // o pedido não foi gravado
  elLiberado = 4,
  elRecusado = 5,
};

// O que vai ao servidor num pedido: tipo "item", "venda" ou "venda_concluida"; textos vazios e números até zero
// vão como null.
struct TPedidoCelular {
  std::string Tipo, Produto, Unidade, Detalhe, Caixa, Operador;
  double Quantidade = 0, Valor = 0;
};

// Encerra o pedido anterior (como desistência) e começa outro, com um código novo (estado 1).
void PedirLiberacaoCelular(const TPedidoCelular &pedido);
TEstadoLiberacao EstadoLiberacao();
bool LiberacaoAtiva(); // o estado não é 0
std::string NomeDecisor();
// O código de 4 números do pedido em curso; vazio sem pedido.
std::string CodigoLiberacao();
// Estado 0. Um pedido gravado e ainda sem decisão é fechado no servidor: liberado pelo código (porCodigo) ou
// desistido. O fio do pedido para na próxima conferência e nunca mais escreve aqui.
void EncerrarLiberacao(bool porCodigo);

// 0000..9999 sorteado da entropia do sistema, sem viés.
std::string GerarCodigo();
// O aviso ao celular pela API (45 s); a resposta não importa. Só com sessão.
void AvisarCancelamento(const std::string &id, bool fechar);

// O corpo do POST "pedir_cancelamento", na ordem das chaves do servidor.
std::string CorpoPedidoCancelamento(const TPedidoCelular &p, const std::string &empresaId, const std::string &codigo);

// Fim do processo: encerra o pedido em curso e espera os fios até limiteMs; o que ainda estiver numa chamada
// segue solto sem tocar em nada liberado (o estado da unidade nunca é destruído). true quando todos acabaram.
bool PararLiberacao(int limiteMs);

// Para os testes: acorda os fios para conferirem o relógio (o de teste anda só por Advance), e quantos fios da
// unidade ainda não acabaram.
void CutucarLiberacao();
int FiosLiberacaoVivos();
// Para os testes de quem lê o pedido (a janela, o formulário): põe o estado e quem decidiu, sem fio nem servidor.
void SimularLiberacao(TEstadoLiberacao estado, const std::string &decisor);
