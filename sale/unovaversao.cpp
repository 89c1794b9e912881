/*
 * Lays out, paints and handles clicks for the corner card that announces a downloaded version.
 * Geometria is static and depends only on the size, so Paint and MouseDown compute the same
 * rectangles, using the size saved at the last paint. MouseDown asks the window to install only
 * when the click hits the install button outside demo mode, and then always closes the card. The
 * countdown text comes from the timed-card base through SegundosRestantes.
 */
#include "sale/unovaversao.h"

#include "core/uatualiza.h"
#include "core/upaleta.h"

#include <algorithm>

TGeometriaNovaVersao TAvisoNovaVersao::Geometria(int w, int h) {
  TGeometriaNovaVersao g;
  // The card sits 20 pixels from the right and 110 from the bottom, and is 480×230 on a large
  // enough window. Each edge is clamped at 0, so a window narrower than 500 shrinks the card from
  // the left.
  const TRect r{std::max(0, w - 500), std::max(0, h - 340), std::max(0, w - 20), std::max(0, h - 110)};
  g.Caixa = r;
  // The close cross is a 32-pixel square in the top-right corner.
  g.Fechar = {r.Right - 44, r.Top + 12, r.Right - 12, r.Top + 44};
  const int l = r.Left + 24;
  // The install button is 200×44 and sits 32 pixels above the bottom edge.
  g.Instalar = {l, r.Bottom - 76, l + 200, r.Bottom - 32};
  return g;
}

// Qualquer clique no cartão o fecha; o de "Atualizar agora" antes pede a troca.
void TAvisoNovaVersao::MouseDown(int x, int y) {
  // w_ and h_ come from the last Paint. A click anywhere on the card, including the cross, ends in
  // Fechar.
  if (Dentro(Geometria(w_, h_).Instalar, x, y) && !Demonstracao() && AoInstalar)
    AoInstalar();
  Fechar();
}

void TAvisoNovaVersao::Paint(TCanvas &c, int w, int h) {
  w_ = w;
  h_ = h;
  const uint64_t agora = plat::GetTickCount64();
  const TGeometriaNovaVersao g = Geometria(w, h);
  const TRect &r = g.Caixa;
  PreencheArredondadoSuave(c, r.Left, r.Top, r.Right, r.Bottom, 16, kBranco);
  RetanguloArredondadoSuave(c, r.Left + 0.5, r.Top + 0.5, r.Right - 0.5, r.Bottom - 0.5, 16, SemCor, kAzul, 2);
  const int l = r.Left + 24, d = r.Right - 24;
  EscreverTexto(c, {l, r.Top + 18, d - 30, r.Top + 48}, "Nova versão do Tarvio", 20, TEstiloFonte::Negrito, 0x222222,
                TAlinha::Esquerda);
  // Two diagonals, 10 pixels inside the close square, draw the cross.
  LinhaSuave(c, g.Fechar.Left + 10, g.Fechar.Top + 10, g.Fechar.Right - 10, g.Fechar.Bottom - 10, 0x777777, 2);
  LinhaSuave(c, g.Fechar.Right - 10, g.Fechar.Top + 10, g.Fechar.Left + 10, g.Fechar.Bottom - 10, 0x777777, 2);
  // Demo mode shows a fixed sample version instead of the one returned by VersaoBaixada.
  const std::string versao = Demonstracao() ? "0.1.25" : VersaoBaixada();
  DefinirFonte(c, 14, TEstiloFonte::Normal, CorRgb(0x444444));
  DesenharTextoQuebrado(c, {l, r.Top + 56, d, r.Top + 130},
                        "A versão " + versao +
                            " já foi baixada. Ela entra sozinha quando o caixa ficar parado, ou clique em Atualizar "
                            "agora.",
                        TAlinha::Esquerda);
  PreencheArredondadoSuave(c, g.Instalar.Left, g.Instalar.Top, g.Instalar.Right, g.Instalar.Bottom, 10, kAzul);
  EscreverTexto(c, g.Instalar, "Atualizar agora", 16, TEstiloFonte::Negrito, kBranco, TAlinha::Centro);
  // The seconds left are computed from the same tick as the rest of this paint.
  EscreverTexto(c, {g.Instalar.Right + 16, g.Instalar.Top, d, g.Instalar.Bottom},
                "Fecha sozinho em " + std::to_string(SegundosRestantes(agora)) + " s", 12, TEstiloFonte::Normal,
                0x8A8A8A, TAlinha::Direita);
}
