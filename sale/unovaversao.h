// O aviso de que uma versão nova já foi baixada: um cartão no canto de baixo que some sozinho. O clique fora dele
// passa para baixo; o teclado nunca é dele.
#pragma once
#include "sale/ucartao.h"

#include <functional>
#include <string>

struct TGeometriaNovaVersao {
  TRect Caixa{}, Fechar{}, Instalar{};
};

class TAvisoNovaVersao : public TCartaoTemporizado {
public:
  // "Atualizar agora" (fora do modo demo): a janela confere a venda e troca a versão.
  std::function<void()> AoInstalar;

  // O modo de exemplo: mostra uma versão de exemplo e não instala.
  std::function<bool()> EmDemo;

  std::string Versao; // a última mostrada: cada versão aparece uma vez

  void Mostrar(const std::string &versao, uint64_t agora, uint64_t duracaoMs) {
    Versao = versao;
    Comecar(agora, duracaoMs);
  }
  bool Contem(int x, int y) const override { return Dentro(Geometria(w_, h_).Caixa, x, y); }
  void MouseDown(int x, int y) override;
  void Paint(TCanvas &c, int w, int h) override;
  static TGeometriaNovaVersao Geometria(int w, int h);

private:
  bool Demonstracao() const { return EmDemo && EmDemo(); }
};
