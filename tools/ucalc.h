// Calculadora ("/" no código vazio): uma conta rápida ao lado da venda, que nunca lê nem mexe no carrinho.
#pragma once
#include "panels/upainel.h"

#include <array>
#include <string>
#include <string_view>

// O resultado da conta: "" (ainda sem resultado: vazia ou terminando num operador), "Erro" ou o valor, em até 15
// algarismos significativos, com ponto. Só olha os caracteres * + - . /, os dígitos e o "e" do expoente que o
// próprio resultado escreve.
std::string AvaliarExpressao(std::string_view texto);

class TPainelCalc : public TPainel {
public:
  static constexpr int kCelulas = 20;
  // Um leitor de código de barras disparado aqui, ou uma tecla presa, não faz a conta crescer sem fim.
  static constexpr size_t kMaxExpressao = 100;

  int TelaLargura = 1024, TelaAltura = 768; // da última pintura; o mouse usa a mesma geometria
  // Rótulo de cada célula em ordem de leitura; vazio nas duas cobertas pelo "0" largo e pelo "=" alto.
  std::array<std::string_view, kCelulas> Rotulos{"C", "⌫", "÷", "×", "7", "8", "9", "-", "4", "5",
                                                 "6", "+", "1", "2", "3", "=", "0", "",  ".", ""};
  // ---- estado ----
  int Sobre = -1; // célula sob o mouse, -1 nenhuma
  std::string Expressao;

  void Abrir() override;
  void AplicarTecla(std::string_view rotulo);
  bool KeyDown(int tecla) override;
  void KeyPress(const std::string &caractere) override;
  void MouseDown(int x, int y) override;
  bool MouseMove(int x, int y) override;
  void Paint(TCanvas &c, int w, int h) override;

  // Painel, caixa da conta, células e botão de fechar: a pintura e o mouse usam a mesma conta.
  struct TGeometria {
    TRect Painel{}, Visor{}, Fechar{};
    std::array<TRect, kCelulas> Celulas{};
  };
  static TGeometria Geometria(int w, int h);
  // A célula em (x, y) na geometria da última pintura; -1 fora de todas (e nas duas cobertas).
  int CelulaEm(int x, int y) const;

private:
  void Acrescentar(std::string_view s);
};
