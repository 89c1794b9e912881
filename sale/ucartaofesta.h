// O cartão de festa sobre a venda (Natal, Ano Novo, aniversário da operadora), com a contagem até sumir. Só o clique
// dentro dele é dele ("Obrigado!" fecha); o teclado passa para baixo.
#pragma once
#include "sale/ucartao.h"

#include <functional>
#include <string>

class TCartaoFesta : public TCartaoTemporizado {
public:
  // Fechado pelo "Obrigado!": a janela para a animação.
  std::function<void()> AoFechar;
  // Quem é saudado (a operadora da sessão).
  std::function<std::string()> NomeOperadora;

  int Tipo = 0; // kFestaNatal, kFestaAnoNovo ou kFestaAniversario

  void Mostrar(int tipo, uint64_t agora, uint64_t duracaoMs) {
    Tipo = tipo;
    Comecar(agora, duracaoMs);
  }
  bool Contem(int x, int y) const override { return Dentro(Caixa(w_, h_), x, y); }
  void MouseDown(int x, int y) override;
  void Paint(TCanvas &c, int w, int h) override;
  static TRect Caixa(int w, int h);
  static TRect Botao(int w, int h);
};
