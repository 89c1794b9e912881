// O catálogo em dia com o servidor enquanto o caixa vende: o fio que busca os produtos mudados desde a marca e os
// entrega ao fio principal (que mescla e grava), e o fio que sobe o preço digitado no caixa.
#pragma once
#include <cstddef>
#include <cstdint>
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

// O carimbo menos alguns minutos, em UTC e com "+00:00"; um texto que não é data e hora volta igual.
std::string DeslocarCarimbo(std::string_view carimbo, int minutos);
// O caminho de uma página da sincronia: produtos da loja depois da linha (carimbo, id), em ordem de carimbo e id. Sem
// id, os de carimbo depois dele (o começo de uma varredura); com id, os do mesmo carimbo e id maior também (a página
// seguinte, que continua da última linha lida: uma linha apagada ou mudada no meio não tira outra do lugar).
std::string CaminhoSincronia(const std::string &empresaId, const std::string &carimbo, const std::string &id = "");
// Linhas por página da sincronia (testes: 0 volta às 1000).
void DefinirPaginaSincronia(int linhas);
// O maior id que vai numa URL para a página seguinte continuar dele; um maior é lixo do servidor, e a leitura não
// continua dele.
inline constexpr size_t kMaxIdNaUrl = 255;

// O relógio do servidor (UTC, em microssegundos) quando um trabalho começou, lido depois da primeira resposta dele: o
// "Date" dela acerta a medida, também num caixa que ainda não tinha medido nada. A sincronia guarda o começo de cada
// varredura e o da carga completa.
class TComecoNoServidor {
public:
  TComecoNoServidor();
  int64_t Medir() const;

private:
  uint64_t tick_;
};

// O carimbo que cada produto tem na lista, pelo id: a linha que a lista já tem (mesmo id, mesmo instante) não é
// entregue de novo, cheias ou não as vistas. Compacto para 100 000 produtos: os ids um atrás do outro num texto só,
// o carimbo em microssegundos, uma entrada de 16 bytes por id, em ordem de id.
class TCarimbosDaLista {
public:
  // De linha em linha, na ordem em que a lista as recebe (a última de um id vale); Fechar arruma as novas.
  // Um carimbo que não é carimbo tira o do id: a linha volta a valer.
  void Guardar(std::string_view id, std::string_view carimbo);
  void Fechar();
  bool Tem(std::string_view id, std::string_view carimbo) const;

private:
  struct TEntrada {
    uint32_t inicio, tamanho; // o id em ids_
    int64_t us;               // o carimbo; kSem = nenhum
  };
  static constexpr int64_t kSem = INT64_MIN;
  std::string_view Id(const TEntrada &e) const { return std::string_view(ids_).substr(e.inicio, e.tamanho); }
  size_t Achar(std::string_view id) const; // entre as ordenadas; npos = não tem
  std::string ids_;
  std::vector<TEntrada> entradas_; // [0, ordenadas_) em ordem de id; depois, as novas até Fechar
  size_t ordenadas_ = 0;
};

// A carga completa pedida com o caixa aberto: a descida corre num fio; a troca da lista fica para o fio
// principal. Iniciar não faz nada sem loja, com uma em curso ou com uma esperando a troca.
void IniciarCargaCompleta();
// Só o fio principal: true quando uma descida acabou. trocou = a lista foi trocada pela carga (quem chama grava
// com SalvarCatalogo); sem troca, erro diz por quê. A carga de outra loja que não a da sessão é jogada fora.
bool AplicarCargaCompleta(bool &trocou, std::string &erro);
// A lista acabou de ser trocada por uma carga completa até este carimbo, começada no servidor em `comeco` (como
// TComecoNoServidor): ela conta como uma varredura inteira que começou então; uma janela parada na marca não pede
// outra carga, e os carimbos das linhas dela passam a ser os que a lista tem.
void LembrarCargaCompleta(const std::string &cursor, int64_t comeco, TCarimbosDaLista &&carimbos);

// Pedido de carga completa (do suporte remoto ou da sincronia que não anda mais), de qualquer fio; Tomar lê e
// apaga de uma vez.
void PedirCatalogoInteiro();
bool TomarPedidoCatalogoInteiro();

// Espera os fios deste módulo acabarem, e o cache que ele mandou gravar ao fundo (testes e fim do processo; só o
// fio principal). Parar pede à rodada que não busque outra página.
void EsperarFiosCatalogo();
void PararFiosCatalogo();
