// Campo de texto e botão pintados à mão na tela, para toda janela ou painel que desenha os próprios controles:
// cursor piscante, seleção por Shift+setas, Home/End, Backspace/Delete, colar, senha mascarada.
#pragma once
#include "core/udesenho.h"
#include "core/upaleta.h"
#include "platform/keys.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

class TCampoTexto {
public:
  std::string Dica;           // texto cinza do campo vazio
  bool Mascarado = false;     // cada caractere aparece como "*"
  bool Focado = false;        // só o campo focado mostra o cursor e aceita teclas
  size_t MaxCaracteres = 512; // colar ou digitar além disso é ignorado (texto colado gigante)
  int TamanhoFonte = 16;
  TCor CorTexto = 0x333333, CorDica = 0x9A9A9A, CorSelecao = 0xBFE0F5;
  std::function<void()> AoMudar;

  const std::string &Texto() const { return texto_; }
  void DefinirTexto(std::string_view t); // cursor no fim, sem seleção
  void Limpar() { DefinirTexto(""); }
  // Posições em bytes, sempre no começo de um caractere UTF-8.
  size_t Cursor() const { return cursor_; }
  size_t Ancora() const { return ancora_; }
  bool TemSelecao() const { return cursor_ != ancora_; }
  std::string Selecionado() const;
  void SelecionarTudo();

  // Teclas de edição e navegação; true quando o campo usou a tecla (o chamador então a zera).
  bool KeyDown(int vk, plat::ShiftState s);
  // Um caractere digitado (UTF-8); caracteres de controle são ignorados aqui (vêm por KeyDown).
  bool KeyPress(std::string_view caractere);
  // Insere no cursor, trocando a seleção; quebras de linha e controles viram nada.
  void Inserir(std::string_view texto);
  void Colar();

  // O texto como aparece (mascarado ou não).
  std::string TextoVisivel() const;
  // Pinta o texto na caixa r (o fundo é de quem chama); mantém o cursor à vista rolando o texto.
  void Paint(TCanvas &c, const TRect &r);
  // Clique dentro da caixa r: leva o cursor ao caractere mais perto; com Shift estende a seleção.
  void MouseDown(TCanvas &c, const TRect &r, int x, bool shift);

private:
  void ApagarSelecao();
  void Mover(size_t para, bool estender);
  void Mudou();
  size_t Anterior(size_t p) const;
  size_t Proximo(size_t p) const;
  // Posição do byte p no texto visível (o "*" da máscara tem um byte).
  size_t PosVisivel(size_t p) const;

  std::string texto_;
  size_t cursor_ = 0, ancora_ = 0;
  int rolagem_ = 0; // pixels escondidos à esquerda
};

// Botão de pílula: legenda centrada em branco sobre a cor do estado.
struct TBotao {
  std::string Legenda;
  TRect Area{0, 0, 0, 0};
  bool Sob = false;     // o ponteiro está em cima
  bool Ocupado = false; // ação em curso: outra cor, sem efeito do ponteiro
  TCor Cor = kAzul, CorSob = 0x2C94D0, CorOcupado = 0x96CDED;
  int TamanhoFonte = 18;

  bool Contem(int x, int y) const { return x >= Area.Left && x < Area.Right && y >= Area.Top && y < Area.Bottom; }
  TCor CorAtual() const { return Ocupado ? CorOcupado : Sob ? CorSob : Cor; }
  void Paint(TCanvas &c) const;
};

// Preenchimento arredondado de cantos suaves pixel a pixel: 4 × 4 amostras por pixel de canto, mistura com o que
// já está na tela na proporção das amostras dentro do círculo.
void PreencherArredondado(TCanvas &c, const TRect &r, int raio, TCor cor);
