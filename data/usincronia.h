// O catálogo em dia com o servidor enquanto o caixa vende: o fio que busca os produtos mudados desde a marca e os
// entrega ao fio principal (que mescla e grava), e o fio que sobe o preço digitado no caixa.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "data/ucatalogo.h"

// Uma rodada do fio, quando cabe: há marca, há loja na sessão e a lista é dela, e nenhuma rodada está em curso.
// A loja e a marca saem daqui, do fio principal, e vão junto com o fio.
void IniciarSincronia();
// Só o fio principal. Toma a entrega do fio: true com as linhas (que quem chama mescla e grava com
// SalvarCatalogo quando há alguma) e a marca já adiantada na memória. Uma entrega de outra loja, ou feita antes
// de a lista ser trocada inteira, é jogada fora (false).
bool AplicarCatalogoDoFio(std::vector<TProduto> &linhas);
// O logout: a entrega que ainda espera não vale para o próximo login.
void DescartarSincronia();
// Uma rodada está em curso.
bool SincroniaEmCurso();

// O preço digitado no caixa para o produto da posição. Muda o preço da lista (e grava o cache) dentro da faixa de
// um décimo a dez vezes o preço atual; sobe ao servidor em todo caso, num fio, sem fila nem nova tentativa.
void AlterarPrecoNoCaixa(int posicao, double novoPreco);
// O corpo do envio: {"produtoId":"<id>","preco":12.50}.
std::string CorpoPrecoCaixa(const std::string &produtoId, double preco);

// O carimbo menos alguns minutos, em UTC e com "+00:00"; um texto que não é data e hora volta igual.
std::string DeslocarCarimbo(std::string_view carimbo, int minutos);
// O caminho de uma página da sincronia: produtos da loja mudados depois do limite, em ordem de carimbo e id.
std::string CaminhoSincronia(const std::string &empresaId, const std::string &limite, int offset);

// Pedido de carga completa (do suporte remoto ou da sincronia que não anda mais), de qualquer fio; Tomar lê e
// apaga de uma vez.
void PedirCatalogoInteiro();
bool TomarPedidoCatalogoInteiro();

// Espera os fios deste módulo acabarem (testes e fim do processo). Parar pede à rodada que não busque outra página.
void EsperarFiosCatalogo();
void PararFiosCatalogo();
