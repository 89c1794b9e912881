// A escolha da loja do suporte: uma janela modal com a busca sem acento, a lista rolável das lojas e a loja deste
// caixa marcada. Só guarda o estado e responde a teclas, cliques e roda; quem a mostra é EscolherLojaSuporte.
#pragma once
#include "core/udesenho.h"
#include "platform/keys.h"
#include "platform/modalform.h"

#include <cstdint>
#include <string>
#include <vector>

// Medidas da janela e da lista, em pixels.
inline constexpr int kEscolhaLargura = 480, kEscolhaAltura = 600, kEscolhaRaio = 36;
inline constexpr int kLinhaLoja = 56, kPassoLoja = 62; // linha de 56 e folga de 6
inline constexpr size_t kBuscaMaxBytes = 40;

// Onde fica cada parte; a pintura e o mouse usam a mesma conta.
struct TGeometriaEscolha {
  TRect Fechar, Legenda, Pergunta, Nota, Busca, Contagem, Lista, Cancelar, Entrar;
};
TGeometriaEscolha GeometriaEscolha();

// Texto comparável da busca: sem acento, aparado e em minúsculas.
std::string DobrarBusca(const std::string &texto);
// Posições (nos nomes) das lojas cujo nome dobrado contém a busca dobrada, na ordem da lista.
std::vector<int> FiltrarLojas(const std::vector<std::string> &nomesDobrados, const std::string &buscaDobrada);

class TFormEscolha {
public:
  TFormEscolha(std::vector<std::string> ids, std::vector<std::string> nomes, std::string preselecionada);
  TFormEscolha(const TFormEscolha &) = delete;
  TFormEscolha &operator=(const TFormEscolha &) = delete;

  plat::ModalForm Modal;
  std::vector<std::string> Ids, Nomes;
  std::string Preselecionada;
  std::string Busca;
  std::vector<int> Visiveis; // posições nas listas, na ordem mostrada
  int Selecionada = -1;      // linha em Visiveis; -1 = nenhuma
  int Sob = -1;              // linha sob o ponteiro
  int Rolagem = 0;           // pixels da lista escondidos em cima
  int Escolhida = -1;        // o resultado: posição nas listas; -1 = cancelada
  bool Fechada = false;

  // A busca mudou: filtra, seleciona (a primeira, ou com a busca vazia a loja deste caixa) e rola até ela.
  void Filtrar();
  std::string TextoContagem() const;
  // Linha de Visiveis sob o ponto da janela, ou -1.
  int LinhaEm(int x, int y) const;
  // A linha selecionada à vista, dentro da área da lista.
  void MostrarSelecionada();
  int RolagemMaxima() const;

  void Paint(TCanvas &c);
  void KeyDown(int &vk, plat::ShiftState s);
  void KeyPress(const std::string &ch);
  void MouseDown(plat::MouseButton b, int x, int y, plat::ShiftState s);
  void MouseMove(int x, int y);
  void MouseWheel(int delta, int x, int y);

private:
  void Escolher(int linha);
  void Cancelar();
  void Mover(int passos);
  std::vector<std::string> dobrados_;
  int ultimaLinhaClicada_ = -1;
  uint64_t ultimoClique_ = 0;
};
