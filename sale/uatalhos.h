// Ajuda de atalhos da tela de venda: as teclas do caixa em duas seções, só para ler. Rola pelas setas e pelo giro
// sem passar do fim; Enter ou Esc fecham e a próxima abertura começa do topo.
#pragma once
#include "panels/upainel.h"

#include <string>
#include <vector>

struct TAtalho {
  const char *Tecla, *Descricao;
};
struct TSecaoAtalhos {
  const char *Titulo;
  std::vector<TAtalho> Atalhos;
};
const std::vector<TSecaoAtalhos> &SecoesAtalhos();

class TPainelAtalhos : public TPainel {
public:
  static constexpr int kAlturaLinha = 48, kAlturaSecao = 40, kCabecalho = 84, kRodape = 16;

  int Rolagem = 0; // pixels, de 0 ao fim do conteúdo

  void Abrir() override {
    Visivel = true;
    Rolagem = 0;
  }
  void Fechar() override {
    Visivel = false;
    Rolagem = 0;
  }
  bool KeyDown(int tecla) override;
  void KeyPress(const std::string &) override {} // com a ajuda aberta, nada chega à venda
  void MouseDown(int, int) override {}
  bool MouseWheel(int delta) override;
  void Paint(TCanvas &c, int w, int h) override;

  // Onde fica cada linha (seção ou atalho) na janela w × h com a rolagem atual; a área visível.
  struct TLinha {
    TRect Caixa{};
    const char *Titulo = nullptr; // seção
    const TAtalho *Atalho = nullptr;
  };
  std::vector<TLinha> Geometria(int w, int h) const;
  TRect Area(int w, int h) const;
  static int AlturaConteudo();
  int MaximoRolagem(int h) const;

private:
  void Rolar(int passo);
  int h_ = 0; // altura da última pintura: o limite da rolagem pelas teclas
};
