// A geometria e a pintura da calculadora: o mouse procura nas mesmas células que a pintura desenha.
#include "tools/ucalc.h"

#include "core/upaleta.h"

#include <algorithm>

namespace {
constexpr TCor kVisor = 0xF0F8FD, kTecla = 0xEEF3F7, kTeclaSobre = 0xDCEFFB, kAzulSobre = 0x1F86C2, kCinza = 0x666666,
               kTexto = 0x333333;
constexpr int kMargem = 24, kCabecalho = 84, kVao = 10;
constexpr int kAlturaVisor = 120, kAlturaFechar = 48, kAlturaCelula = 72;

// A conta como a pessoa lê: "×" e "÷" com espaços em volta; "0" quando vazia.
std::string ContaLegivel(const std::string &e) {
  if (e.empty())
    return "0";
  std::string r;
  // "12*3/4" reads "12 × 3 ÷ 4"; all other characters pass through unchanged.
  for (char c : e)
    r += c == '*' ? " × " : c == '/' ? " ÷ " : std::string(1, c);
  return r;
}
} // namespace

// This is static, so CelulaEm can rebuild the same layout from the stored screen size.
TPainelCalc::TGeometria TPainelCalc::Geometria(int w, int h) {
  TGeometria g;
  const int x0 = w - LarguraPainel(w), l = x0 + kMargem, r = w - kMargem;
  g.Painel = {x0, 0, w, h};
  g.Visor = {l, kCabecalho + 16, r, kCabecalho + 16 + kAlturaVisor};
  // The close button sits kMargem above the bottom, but never less than 16 px below the display.
  g.Fechar = {l, std::max(g.Visor.Bottom + 16, h - kMargem - kAlturaFechar), r, 0};
  g.Fechar.Bottom = g.Fechar.Top + kAlturaFechar;
  // O teclado ocupa o que sobra entre o visor e o botão, com células de no máximo 72 px de altura.
  const int topo = g.Visor.Bottom + 16, base = g.Fechar.Top - 16;
  // Four columns with three 10 px gaps: a 370 px usable width gives (370 - 30) / 4 = 85 px per
  // cell, never less than 4.
  const int largura = std::max(4, (r - l - 3 * kVao) / 4);
  // Five rows with four gaps share the space between display and button, clamped to 20–72 px per
  // row.
  const int altura = std::clamp((base - topo - 4 * kVao) / 5, 20, kAlturaCelula);
  for (int i = 0; i < kCelulas; ++i) {
    // Index i maps to column i % 4 and row i / 4, matching the reading order of Rotulos.
    const int x = l + (i % 4) * (largura + kVao), y = topo + (i / 4) * (altura + kVao);
    g.Celulas[i] = {x, y, x + largura, y + altura};
  }
  // Cells 17 and 19 are emptied only after 16 and 15 copy their edges, because the reads need the
  // original rectangles.
  g.Celulas[16].Right = g.Celulas[17].Right;   // "0" com duas colunas
  g.Celulas[15].Bottom = g.Celulas[19].Bottom; // "=" com duas linhas
  g.Celulas[17] = g.Celulas[19] = TRect{};
  return g;
}

// Storing the size lets CelulaEm and MouseDown rebuild this exact geometry.
void TPainelCalc::Paint(TCanvas &c, int w, int h) {
  TelaLargura = w;
  TelaAltura = h;
  const TGeometria g = Geometria(w, h);
  const int x0 = g.Painel.Left;
  PreencherRetangulo(c, {x0 - 6, 0, x0, h}, CorRgb(kSombra));
  PreencherRetangulo(c, g.Painel, CorRgb(kBranco));
  DesenharCabecalhoPainel(c, x0, w - x0, "Calculadora", "Conta rápida — não altera a venda (Esc fecha)");

  DesenharCaixa(c, g.Visor, 12, 0, SemCor, CorRgb(kVisor));
  const TRect dentro{g.Visor.Left + 16, g.Visor.Top + 12, g.Visor.Right - 16, g.Visor.Bottom - 12};
  EscreverTexto(c, {dentro.Left, dentro.Top, dentro.Right, dentro.Top + 32}, ContaLegivel(Expressao), 20,
                TEstiloFonte::Normal, kCinza, TAlinha::Direita);
  // The big line is the live result, which stays blank while the expression ends in an operator.
  EscreverTexto(c, {dentro.Left, dentro.Top + 36, dentro.Right, dentro.Bottom}, AvaliarExpressao(Expressao), 36,
                TEstiloFonte::Negrito, kTexto, TAlinha::Direita);

  for (int i = 0; i < kCelulas; ++i) {
    if (Rotulos[i].empty())
      continue;
    // "=" uses a blue fill; a hovered cell gets a lighter fill and a 2 px blue border.
    const bool igual = Rotulos[i] == "=", sobre = i == Sobre;
    const TCor fundo = igual ? (sobre ? kAzulSobre : kAzul) : (sobre ? kTeclaSobre : kTecla);
    DesenharCaixa(c, g.Celulas[i], 10, sobre ? 2 : 0, sobre ? CorRgb(kAzul) : SemCor, CorRgb(fundo));
    EscreverTexto(c, g.Celulas[i], Rotulos[i], 24, TEstiloFonte::Semi, igual ? kBranco : kTexto, TAlinha::Centro);
  }

  DesenharCaixa(c, g.Fechar, 10, 2, CorRgb(kAzul), CorRgb(kBranco));
  EscreverTexto(c, g.Fechar, "Esc — Fechar", 16, TEstiloFonte::Semi, kAzul, TAlinha::Centro);
}
