// Busca de produtos (F5 ou uma letra no código): a lista dos acertos, a prévia do preço de um produto e a
// consulta de peso (F5 dentro do painel), que nunca põe nada na venda.
#pragma once
#include "panels/upainel.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TPainelBusca : public TPainel {
public:
  // ---- como ficou na última pintura (o mouse usa os mesmos) ----
  std::vector<TRect> RetLinhas;
  TRect RetAdicionar{};
  // ---- estado ----
  uint64_t UltimaDigitacao = 0; // tick do último caractere posto no termo
  bool AbertoComTermo = false;
  int Rolagem = 0; // pixels, nunca abaixo de 0
  bool ModoPeso = false;
  std::string PesoDigitado;    // sem balança: dígitos e vírgula, até 8 caracteres
  std::string Termo;           // como digitado (UTF-8), até 60 caracteres
  int Selecionado = 0;         // linha selecionada nos resultados
  int Escolhido = -1;          // posição no catálogo do produto na prévia ou na consulta de peso
  std::vector<int> Resultados; // posições no catálogo, os melhores primeiro

  std::function<void(int)> AoEscolher; // posição no catálogo: a janela põe o produto na venda
  std::function<void()> AoFechar;
  // A balança ligada e recebendo peso, e o peso dela agora. Sem quem responda, a balança não está conectada e
  // vale o peso digitado.
  std::function<bool()> BalancaConectada;
  std::function<double()> PesoBalanca;
  // Depois de cada busca: o termo, quantos resultados e quanto tempo levou (ms).
  std::function<void(const std::string &, size_t, double)> AoBuscar;

  void Abrir(const std::string &termo);
  void Abrir() override { Abrir(""); }
  void Fechar() override;
  void Paint(TCanvas &c, int w, int h) override;
  bool KeyDown(int tecla) override;
  void KeyPress(const std::string &caractere) override;
  void MouseDown(int x, int y) override;
  bool MouseMove(int x, int y) override;
  bool MouseWheel(int delta) override;
  bool SobreBotao() const override { return sobreBotao_; }

  // Refaz os resultados com o termo e o modo de agora.
  void Buscar();
  // O produto da consulta de peso: o escolhido; senão o do código igual ao termo; senão o único resultado; -1.
  int ProdutoConsulta() const;
  // O peso digitado lido com vírgula; texto ilegível vale 0.
  double PesoDigitadoKg() const;
  // Onde a pintura põe cada parte (a caixa do termo, a área do conteúdo), para o mouse e os testes.
  struct TGeometria {
    TRect Painel{}, Caixa{};
    int Topo = 0, Base = 0; // a área do conteúdo
    TRect Dicas{};
  };
  TGeometria Geometria(int w, int h) const;

private:
  bool Conectada() const { return BalancaConectada && BalancaConectada(); }
  void Escolher(int indice);
  // O catálogo mudou desde a busca (mescla, troca): busca de novo e reencontra pelo id a linha selecionada e o
  // produto escolhido; sem eles, a primeira linha e a lista, e true (quem ia agir sobre eles não age).
  bool Acertar();
  void Guardar(); // lembra a geração e os ids de agora

  void PintarLista(TCanvas &c, const TGeometria &g);
  void PintarPrevia(TCanvas &c, const TGeometria &g);
  void PintarConsulta(TCanvas &c, const TGeometria &g, int produto);
  void PintarDicas(TCanvas &c, const TGeometria &g, const std::vector<std::string> &dicas);

  bool sobreBotao_ = false; // o mouse sobre o botão de adicionar ou uma linha
  uint64_t geracao_ = 0;
  std::string idSelecionado_, idEscolhido_;
};
