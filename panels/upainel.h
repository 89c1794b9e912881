// O protocolo dos painéis da tela de venda: um objeto simples com a bandeira de visível e os tratadores que a
// janela chama. O padrão de cada tratador é não fazer nada; um painel escreve só os que usa. Painel nunca se
// repinta: depois de cada chamada a janela se invalida. Também os ajudantes que todos os painéis laterais usam.
#pragma once
#include "core/udesenho.h"

#include <algorithm>
#include <cmath>
#include <string>

class TPainel {
public:
  virtual ~TPainel() = default;

  bool Visivel = false;

  // Aberto na tela (a janela só oferece eventos aos abertos); o padrão é a bandeira de visível.
  virtual bool Aberto() const { return Visivel; }
  // Abre do zero (cada painel tem também o seu Abrir com argumentos).
  virtual void Abrir() { Visivel = true; }
  virtual void Fechar() { Visivel = false; }
  // Um clique à esquerda do painel lateral: fecha, a não ser que o painel tenha a sua regra.
  virtual void CliqueFora() { Fechar(); }
  // Pinta por cima do que já está na tela; w e h são a área cliente da janela.
  virtual void Paint(TCanvas &, int /*w*/, int /*h*/) {}
  // true quando usou a tecla (a janela a zera). Uma tecla que o painel não usa não vai adiante, salvo as que ele
  // deixa passar para a tela de venda.
  virtual bool KeyDown(int /*tecla*/) { return false; }
  virtual bool DeixaPassar(int /*tecla*/) const { return false; }
  // Um caractere UTF-8.
  virtual void KeyPress(const std::string & /*caractere*/) {}
  virtual void MouseDown(int /*x*/, int /*y*/) {}
  // O clique em (x, y) é deste painel; um cartão solto por cima da venda deixa o de fora dele para baixo.
  virtual bool Contem(int /*x*/, int /*y*/) const { return true; }
  // O botão subiu (onde quer que tenha descido): quem arrasta decide aqui se foi toque ou arrasto.
  virtual void MouseUp(int /*x*/, int /*y*/) {}
  // true quando o que está sob o mouse mudou.
  virtual bool MouseMove(int /*x*/, int /*y*/) { return false; }
  // O mouse está sobre um botão do painel (a janela mostra a mãozinha).
  virtual bool SobreBotao() const { return false; }
  // true quando o painel rolou com o giro; false deixa o giro para quem está embaixo (o carrinho).
  virtual bool MouseWheel(int /*delta*/) { return false; }
};

// Largura dos painéis laterais, colados à borda direita: 44% da largura, ao menos 380, no máximo 46%.
inline int LarguraPainel(int largura) {
  const int minimo = std::max(380, static_cast<int>(std::nearbyint(largura * 0.44)));
  return std::min(minimo, static_cast<int>(std::nearbyint(largura * 0.46)));
}

// Faixa do topo do painel lateral que começa em x e tem a largura dada: 84 px com subtítulo, 64 px sem.
// Devolve a altura da faixa. topo: onde a faixa começa (um painel central não fica colado ao alto da tela).
int DesenharCabecalhoPainel(TCanvas &c, int x, int largura, const std::string &titulo, const std::string &subtitulo,
                            int topo = 0);

// Centavos: round(valor × 100); "12" quando os centavos são zero, senão "12,50".
std::string FormatarCentavos(double valor);
