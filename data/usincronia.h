// O catálogo em dia com o servidor enquanto o caixa vende: o fio que lê a janela dos produtos mudados (data/ujanela) e
// os entrega ao fio principal (que mescla e grava), a carga completa pedida com o caixa aberto, e o fio que sobe o
// preço digitado no caixa.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "data/ucatalogo.h"
#include "data/ucatalogoservidor.h"
#include "data/ujanela.h"

// Uma rodada do fio, quando cabe: há marca, há loja na sessão e a lista é dela, e nenhuma rodada está em curso.
// A loja, a marca e o começo da última varredura saem daqui, do fio principal, e vão junto com o fio.
void IniciarSincronia();
// Só o fio principal. Toma a entrega do fio: true com as linhas (que quem chama mescla e grava com
// SalvarCatalogo quando há alguma) e a marca já adiantada na memória. Uma entrega de outra loja, ou feita antes
// de a lista ser trocada inteira, é jogada fora (false). Uma varredura que não trouxe nada novo também dá false: o
// começo dela vale na memória, e vai ao disco sozinho (SalvarMarcaCatalogo) quando muda a partida de depois de um
// reinício.
bool AplicarCatalogoDoFio(std::vector<TProduto> &linhas);
// Um passo do fio principal (uma volta do relógio da venda, um passo do login ocioso): um pedaço da entrega (uns
// milhares de linhas, mescladas na lista) e um da cópia do cache, poucos milissegundos mesmo a 100 000 produtos. A
// marca só anda com o último pedaço, e então o cache vai ao disco ao fundo: uma gravação no meio grava a marca de
// antes, nunca uma à frente das linhas que ele tem. true enquanto resta trabalho: uma rodada em curso, uma entrega
// esperando ou a cópia do cache ainda no fio principal.
bool PassoCatalogo();
// O logout: a entrega que ainda espera não vale para o próximo login.
void DescartarSincronia();
// Uma rodada está em curso.
bool SincroniaEmCurso();

// O preço digitado no caixa para o produto da posição. Muda o preço da lista (e grava o cache) dentro da faixa de
// um décimo a dez vezes o preço atual; sobe ao servidor em todo caso, num fio, sem fila nem nova tentativa.
void AlterarPrecoNoCaixa(int posicao, double novoPreco);
// O corpo do envio: {"produtoId":"<id>","preco":12.50}.
std::string CorpoPrecoCaixa(const std::string &produtoId, double preco);

// O caminho de uma página da sincronia: produtos da loja depois da linha (carimbo, id), em ordem de carimbo e id. Sem
// id, os de carimbo depois dele (o começo de uma varredura); com id, os do mesmo carimbo e id maior também (a página
// seguinte, que continua da última linha lida: uma linha apagada ou mudada no meio não tira outra do lugar).
std::string CaminhoSincronia(const std::string &empresaId, const std::string &carimbo, const std::string &id = "");
// Linhas por página da sincronia (testes: 0 volta às 1000).
void DefinirPaginaSincronia(int linhas);

// A carga completa pedida com o caixa aberto: a descida corre num fio; a troca da lista fica para o fio
// principal. Iniciar não faz nada sem loja, com uma em curso ou com uma esperando a troca.
void IniciarCargaCompleta();
// Só o fio principal: true quando uma descida acabou. trocou = a lista foi trocada pela carga (quem chama grava
// com SalvarCatalogo); sem troca, erro diz por quê. A carga de outra loja que não a da sessão é jogada fora.
bool AplicarCargaCompleta(bool &trocou, std::string &erro);
// Troca a lista, a loja e a marca pela carga (só o fio principal). Ela conta como uma varredura inteira que começou
// quando a descida começou, e os carimbos das linhas dela passam a ser os que a lista tem. Um produto que a lista já
// tem com um carimbo mais novo que o da carga e de depois do começo dela (mudado e lido pela janela enquanto a carga
// descia) fica como está.
void TrocarPelaCarga(TCargaCatalogo &&carga);

// Pedido de carga completa (do suporte remoto ou da sincronia que não anda mais), de qualquer fio; Tomar lê e
// apaga de uma vez.
void PedirCatalogoInteiro();
bool TomarPedidoCatalogoInteiro();

// Espera os fios deste módulo acabarem, e o cache que ele mandou gravar ao fundo (testes e fim do processo; só o
// fio principal). Parar pede à rodada que não busque outra página.
void EsperarFiosCatalogo();
void PararFiosCatalogo();
