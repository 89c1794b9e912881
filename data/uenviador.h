// O enviador da fila (data/ufila.h): um fio sobe ao servidor as aberturas, os movimentos, as vendas e os
// fechamentos que esperam na fila, marca o que subiu (".ok" ou "enviadas"), separa o que está estragado
// ("corrompidas") e a tela de venda pode mandar uma venda na hora (EnviarVendaAgora). Nada sai da fila antes de o
// servidor ter.
#pragma once
#include <string>

// Resultado de cada envio de arquivo: 1 = o servidor tem; 0 = sem conexão (para a passada);
// -1 = recusado ou não é deste caixa (fica na fila, segue com o próximo). erro: o texto para o caixa.
int EnviarAbertura(const std::string &caminho, std::string &erro);
int EnviarMovimento(const std::string &caminho, std::string &erro);
int EnviarFechamento(const std::string &caminho, std::string &erro);
// A venda da fila sob a trava da fila, com os passos seguintes (id do pedido, aviso de entrega, conta do
// salão); com 1 o arquivo já foi para "enviadas". A venda cancelada no caixa sobe também, com o status
// "cancelado" (uma cópia que já estava lá é cancelada lá), sem fiado, aviso nem conta.
int EnviarVendaDaFila(const std::string &caminho, std::string &erro);

// Itens e pagamentos de uma venda só sobem depois de a hora do envio estar gravada nela (local.envio_itens,
// local.envio_pagamentos; "respondido" quando o servidor respondeu). Uma marca mais nova que isto deixa a venda
// para uma passada seguinte: o POST anterior ainda pode chegar ao servidor, e a conferência de antes do envio
// não o veria. É quanto vive, no máximo, um pedido deste caixa: até 20 s para conectar (o limite de uapi para os
// fios fora da tela; o da tela é 5 s) e 30 s sem resposta (ChamarRestPadrao), mais 70 s de folga para o servidor
// terminar o que já tinha recebido quando o caixa desistiu ou morreu. Em segundos.
constexpr int kVidaPedidoSeg = 120;

// Os passos do envio de uma venda, na ordem, onde um teste pode parar o processo (e matá-lo ali):
//   "pedido"                 o servidor tem o pedido e o id veio; nada dos itens ainda
//   "itens_marcados"         a hora do envio dos itens está gravada na venda; o POST ainda não saiu
//   "itens_respondidos"      o servidor respondeu ao POST dos itens; a venda ainda não diz isso
//   "pagamentos_marcados"    o mesmo para os pagamentos
//   "pagamentos_respondidos"
//   "id_gravado"             o id do pedido está na venda; ela ainda não foi para "enviadas"
inline constexpr const char *kPassosEnvioVenda[] = {
    "pedido", "itens_marcados", "itens_respondidos", "pagamentos_marcados", "pagamentos_respondidos", "id_gravado"};
// E o de uma venda cancelada antes de subir cuja cópia o servidor já tinha: lá ela acabou de ser cancelada; o resto
// (itens, pagamentos, o id na venda) ainda não. Uma venda cancelada que o servidor não tinha sobe pelos passos acima.
inline constexpr const char *kPassoCopiaCancelada = "copia_cancelada";
// Nas compilações de teste (TARVIO_GANCHOS_TESTE), TARVIO_PARAR_EM=<passo> faz o processo parar a si mesmo
// (SIGSTOP) nesse passo, para quem o rodou matá-lo ali. No caixa de produção não faz nada.
void PassoEnvioVenda(const char *passo);

using TEnvioArquivo = int (*)(const std::string &caminho, std::string &erro);
// Os arquivos "*<extensao>" da pasta em ordem de nome (sem caixa); false = parou sem conexão.
bool ProcessarFila(const std::string &pasta, const std::string &extensao, TEnvioArquivo enviar, bool modoVenda);
// Uma passada do laço no fio de quem chama: condições, .abre, .mov, .json, .fecha e a rodada de suporte.
void UmaPassada();

// A rodada do suporte remoto, chamada depois de cada passada no fio do enviador; nullptr: nenhuma. Ela nunca
// segura a passada seguinte por muito tempo (o que demora vai para um fio próprio).
void DefinirRodadaSuporte(void (*rodada)());

// O fio (um por processo). Iniciar de novo não faz nada; Parar espera a passada em curso acabar.
void IniciarEnviador();
void AcordarEnviador();
void PararEnviador();

// Manda uma venda já, no fio de quem chama. caminhoFinal: onde o arquivo ficou ("enviadas" depois de subir).
// true quando o id do pedido no servidor veio. Espera a trava da fila no máximo kEsperaEnvioAgoraMs (o fio pode
// estar no meio de um envio lento); depois desiste sem rede.
bool EnviarVendaAgora(const std::string &caminho, std::string &caminhoFinal, std::string &pedidoId, std::string &erro);
inline constexpr int kEsperaEnvioAgoraMs = 45000;
// Os testes encurtam a espera; 0 volta ao padrão.
void DefinirEsperaEnvioAgora(int ms);

// O status do envio: o último problema para o caixa ver; vazio quando o último arquivo subiu. Um arquivo da
// fila que não se deixa ler volta ao status depois de cada envio bom da mesma passada.
void DefinirStatusEnvio(const std::string &texto);
std::string LerStatusEnvio();
