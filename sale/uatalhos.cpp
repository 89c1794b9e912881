/*
 * Shows the cashier's shortcut help as a scrolling list in a side column. The shortcuts live in
 * one static table. Geometria lays out one row per section title and per shortcut, starting at the
 * top of Area and shifted up by Rolagem. Paint records the window height in h_ so that keyboard
 * and wheel scrolling can stop at the real end, clamps the scroll again in case the window was
 * resized, draws only the rows that overlap the area, and draws the panel header last.
 */
#include "sale/uatalhos.h"

#include "core/upaleta.h"
#include "platform/keys.h"

#include <algorithm>

const std::vector<TSecaoAtalhos> &SecoesAtalhos() {
  // The table is built once and lives for the whole program, so the TAtalho pointers that
  // Geometria keeps in each TLinha stay valid.
  static const std::vector<TSecaoAtalhos> secoes = {
      {"Na venda",
       {{"Enter", "Adiciona o produto digitado / confirma"},
        {"3 * cód", "Multiplica a quantidade (ex.: 3 x o item)"},
        {"CPF/CNPJ", "Digitado no campo, vira o cliente da venda"},
        {"Setas / Delete", "Seleciona um item / remove o item selecionado"},
        {"F1", "Finalizar venda FISCAL (emite a NFC-e)"},
        {"F2", "Finalizar venda NÃO fiscal"},
        {"F8", "Cancelar a venda atual (pede confirmação)"},
        {"0", "Item avulso (Diversos) com o valor"}}},
      {"Caixa e ações",
       {{"F3", "Caixa — Sangria / Reforço"},
        {"F4", "Reimprime a última venda"},
        {"F5", "Buscar produto (nome ou código)"},
        {"F6", "Pausar a venda / ver as vendas em pausa"},
        {"F7", "Configurações (impressora, balança)"},
        {"F9", "Vendas do dia (Enter reimprime)"},
        {"F10", "Abrir a gaveta de dinheiro"},
        {"Tab", "Transferir a venda / puxar uma transferida"},
        {"Shift", "Cupom de desconto (toque no Shift)"},
        {"/", "Calculadora rápida (não mexe na venda)"},
        {"F12", "Fechar o caixa"},
        {"Esc", "Fecha a aba lateral / volta pra venda"}}},
  };
  return secoes;
}

// With the two sections of 8 and 12 shortcuts this is 2 × 40 + 20 × 48 = 1040 px.
int TPainelAtalhos::AlturaConteudo() {
  int a = 0;
  for (const TSecaoAtalhos &s : SecoesAtalhos())
    a += kAlturaSecao + int(s.Atalhos.size()) * kAlturaLinha;
  return a;
}

TRect TPainelAtalhos::Area(int w, int h) const {
  // The bottom edge never rises above kCabecalho, so the height is never negative. With h = 600
  // the visible area runs from 84 to 584, which is 500 px.
  return {w - LarguraPainel(w), kCabecalho, w, std::max(kCabecalho, h - kRodape)};
}

int TPainelAtalhos::MaximoRolagem(int h) const {
  // This is the content height minus the visible height, floored at 0. With h = 600 it is 1040 −
  // 500 = 540 px; content shorter than the area cannot scroll.
  return std::max(0, AlturaConteudo() - (std::max(kCabecalho, h - kRodape) - kCabecalho));
}

std::vector<TPainelAtalhos::TLinha> TPainelAtalhos::Geometria(int w, int h) const {
  const TRect a = Area(w, h);
  std::vector<TLinha> linhas;
  // Rows above the area get a y before a.Top; Paint skips them or clips them.
  int y = a.Top - Rolagem;
  for (const TSecaoAtalhos &s : SecoesAtalhos()) {
    linhas.push_back({{a.Left + 24, y, a.Right - 24, y + kAlturaSecao}, s.Titulo, nullptr});
    y += kAlturaSecao;
    for (const TAtalho &t : s.Atalhos) {
      linhas.push_back({{a.Left + 24, y, a.Right - 24, y + kAlturaLinha}, nullptr, &t});
      y += kAlturaLinha;
    }
  }
  return linhas;
}

void TPainelAtalhos::Rolar(int passo) {
  // Before the first paint h_ is 0, so the limit is the whole content height. The next Paint pulls
  // Rolagem back into range.
  Rolagem = std::clamp(Rolagem + passo, 0, h_ > 0 ? MaximoRolagem(h_) : AlturaConteudo());
}

bool TPainelAtalhos::KeyDown(int tecla) {
  using namespace plat;
  switch (tecla) {
  case VK_UP:
    Rolar(-kAlturaLinha);
    return true;
  case VK_DOWN:
    Rolar(kAlturaLinha);
    return true;
  case VK_RETURN:
  case VK_ESCAPE:
    Fechar();
    return true;
  default:
    return false;
  }
}

bool TPainelAtalhos::MouseWheel(int delta) {
  // Integer division turns each 120-unit wheel notch into one 48 px row. A delta smaller than 120
  // moves nothing. A positive delta scrolls up.
  Rolar(-delta / 120 * kAlturaLinha);
  return true;
}

void TPainelAtalhos::Paint(TCanvas &c, int w, int h) {
  if (!Visivel)
    return;
  h_ = h;
  Rolagem = std::clamp(Rolagem, 0, MaximoRolagem(h)); // a janela pode ter mudado de tamanho
  const TRect a = Area(w, h);
  PreencherRetangulo(c, {a.Left, 0, a.Right, h}, CorRgb(0xFFFFFF));
  // Clipping keeps partly visible rows out of the header and footer strips.
  RecortarRetangulo(c, a.Left, a.Top, a.Right, a.Bottom);
  for (const TLinha &l : Geometria(w, h)) {
    if (l.Caixa.Bottom < a.Top || l.Caixa.Top > a.Bottom)
      continue;
    if (l.Titulo) {
      DefinirFonte(c, 14, TEstiloFonte::Negrito, CorRgb(kAzul));
      DesenharTexto(c, {l.Caixa.Left, l.Caixa.Top + 12, l.Caixa.Right, l.Caixa.Bottom}, l.Titulo, TAlinha::Esquerda,
                    true);
      continue;
    }
    DefinirFonte(c, 13, TEstiloFonte::Negrito, CorRgb(0x1A1A1A));
    // The key badge is at least 48 px wide, or the key text plus 20 px when that is wider.
    const int largura = std::max(48, LarguraTexto(c, l.Atalho->Tecla) + 20);
    const TRect tecla{l.Caixa.Left, l.Caixa.Top + 8, l.Caixa.Left + largura, l.Caixa.Bottom - 8};
    DesenharCaixa(c, tecla, 6, 1, CorRgb(0xC9D6E0), CorRgb(0xF0F8FD));
    DesenharTexto(c, tecla, l.Atalho->Tecla, TAlinha::Centro, true);
    DefinirFonte(c, 13, TEstiloFonte::Normal, CorRgb(0x4D4D4D));
    // Descriptions start 132 px into the row so they line up in one column. They are pushed 12 px
    // past the badge only when a wide key label reaches that far.
    DesenharTexto(c, {std::max(tecla.Right + 12, l.Caixa.Left + 132), l.Caixa.Top, l.Caixa.Right, l.Caixa.Bottom},
                  l.Atalho->Descricao, TAlinha::Esquerda, true);
  }
  // The clip is released before the header is drawn, because the header lies above the area.
  SoltarRecorte(c);
  DesenharCabecalhoPainel(c, a.Left, a.Right - a.Left, "Atalhos", "Teclas do caixa");
}
