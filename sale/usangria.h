// Painel F3 de movimento de dinheiro fora da venda: sangria, reforço, despesa e estorno. O painel só confere o
// que foi digitado; quem grava o movimento e imprime o comprovante é a janela, pelo AoRegistrar.
#pragma once
#include "core/ucampo.h"
#include "panels/upainel.h"

#include <functional>
#include <string>

// Um tipo de movimento: nome da aba, chave gravada no movimento, explicação, rótulo do valor, botão e a dica do
// campo de texto.
struct TTipoMovimento {
  const char *Aba, *Chave, *Explicacao, *RotuloValor, *Botao, *Dica;
};
constexpr int kQtdTiposMovimento = 4;
constexpr int kMovDespesa = 2, kMovEstorno = 3; // a despesa exige descrição; o estorno ainda é recusado
extern const TTipoMovimento kTiposMovimento[kQtdTiposMovimento];

// Onde cada coisa do painel está; a pintura desenha ali e deixa os retângulos para o clique.
struct TGeometriaSangria {
  int Esquerda = 0; // borda esquerda do painel
  TRect Abas[kQtdTiposMovimento]{};
  TRect Explicacao{}, RotuloValor{}, Valor{}, RotuloDescricao{}, Descricao{}, Erro{};
  TRect Voltar{}, Confirmar{};
};

class TPainelSangria : public TPainel {
public:
  enum TCampoSangria { cpValor, cpDescricao };

  static constexpr size_t kMaxValor = 12;     // caracteres do valor
  static constexpr size_t kMaxDescricao = 80; // caracteres digitados da descrição
  // Colagem só entra com a descrição abaixo disso, e nunca a deixa passar disso.
  static constexpr size_t kMaxColagem = 160;

  // Confirmado e conferido: chave do tipo, descrição aparada e valor em centavos exatos.
  std::function<void(const std::string &tipo, const std::string &descricao, double valor)> AoRegistrar;

  // Deixados pela pintura para o clique.
  TRect RetAbas[kQtdTiposMovimento]{};
  TRect RetVoltar{}, RetConfirmar{}, RetValor{}, RetDescricao{};

  int Tipo = 0; // índice em kTiposMovimento
  std::string Valor;
  std::string Descricao;
  TCampoSangria Campo = cpValor;
  std::string Erro;

  void Abrir() override;
  bool KeyDown(int tecla) override;
  // Um caractere; um texto de vários caracteres de uma vez é uma colagem e vai para a descrição.
  void KeyPress(const std::string &caractere) override;
  void MouseDown(int x, int y) override;
  void Paint(TCanvas &c, int w, int h) override;
  // O Enter: confere e, passando, entrega ao AoRegistrar.
  void Confirmar();
  // O valor digitado ("," decimal), em centavos exatos; ilegível = 0.
  double ValorDigitado() const;
  TGeometriaSangria Geometria(int w, int h) const;

private:
  TCampoTexto campoDescricao_; // só para pintar a descrição com o fim à vista
  void DigitarValor(const std::string &caractere);
  void DigitarDescricao(const std::string &caractere);
  void Colar(const std::string &texto);
};
