// Vendas em pausa (F6): a lista das vendas postas de lado, o painel lateral que a mostra e o arquivo de cada
// vendedor, para que sobrevivam a um reinício do caixa. Pausar e retomar são da janela de venda.
#pragma once
#include "data/ulinhavenda.h"
#include "panels/upainel.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Uma venda posta de lado.
struct TVendaPausada {
  int64_t id = 0;           // ms desde 1/1/0001 no momento da pausa
  std::string hora;         // "hh:nn:ss", relógio do servidor
  int n = 0;                // linhas do carrinho
  double total = 0;         // soma de quantidade × preço das linhas
  std::string cliente;      // legenda do cliente, vazio sem ninguém
  std::string itens = "[]"; // as linhas em JSON: [{"id","c","d","u","q","p"}, ...]
};

// O texto "itens" das linhas: id (produto), c (código), d (nome), u (unidade), q (quantidade), p (preço unitário),
// nessa ordem.
std::string ItensPausa(const std::vector<TLinhaVenda> &linhas);
// As linhas do texto "itens"; chave que falta (ou null) vale "", "UN" na unidade, 1 na quantidade e 0 no preço.
// false quando o texto não é um array de linhas bem formado (as linhas ficam como estavam).
bool LerItensPausa(const std::string &itens, std::vector<TLinhaVenda> &linhas);

// Pasta de dados + "pausa-<chave>.json"; a chave vira nome de arquivo seguro, "anon" quando vazia.
std::string ArquivoPausa(const std::string &chave);

class TPainelPausa : public TPainel {
public:
  // ---- como ficou na última pintura (o mouse usa os mesmos) ----
  std::vector<TRect> RetLinhas;
  TRect RetFechar{};
  // ---- estado ----
  uint64_t TiqueClique = 0;         // tick do último clique numa linha
  int IndiceClique = -1;            // linha do último clique
  int Rolagem = 0;                  // pixels, nunca abaixo de 0
  std::vector<TVendaPausada> Lista; // a mais antiga primeiro
  int Selecionado = 0;
  std::string Chave;          // de quem é o arquivo (o id do vendedor)
  bool GravarArquivo = false; // grava a lista de pausadas no disco
  // Enter ou clique duplo numa linha: a janela retoma a venda desse índice.
  std::function<void(int)> AoRetomar;

  // A lista do arquivo da chave; arquivo ausente ou ilegível dá lista vazia (o ilegível vai para o lado).
  void Carregar(const std::string &chave);
  // Grava a lista inteira (só com GravarArquivo); lista vazia apaga o arquivo. false quando o disco recusou.
  bool Salvar();
  // Põe no fim e grava; false quando não gravou (a venda fica na lista mesmo assim).
  bool Adicionar(const TVendaPausada &venda);
  // Tira a do índice, grava e seleciona a última; false quando não gravou.
  bool Remover(int indice);
  int Quantidade() const { return static_cast<int>(Lista.size()); }

  // Abre só com alguma venda na lista, na mais nova; o último clique numa linha é esquecido.
  void Abrir() override;
  void Paint(TCanvas &c, int w, int h) override;
  bool KeyDown(int tecla) override;
  void MouseDown(int x, int y) override;
  bool MouseWheel(int delta) override;

private:
  // Cabeçalho, linhas e dicas: de onde a pintura tira os retângulos.
  struct TGeometria {
    TRect Painel{}, Fechar{};
    int Topo = 0, Base = 0; // faixa das linhas (recortada)
  };
  TGeometria Geometria(int w, int h) const;
  void EsquecerClique();
  void Retomar(int indice);
};
