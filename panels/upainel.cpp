/*
 * Helpers shared by the side panels: one draws the blue header band with a white title and an
 * optional smaller subtitle, and the other turns a money value into text with a comma before the
 * cents.
 */
#include "panels/upainel.h"

#include "core/upaleta.h"
#include "core/utexto.h"

#include <cmath>
#include <cstdio>

namespace {
constexpr int kMargem = 24;

void Texto(TCanvas &c, const TRect &r, std::string_view s, int tamanho, TEstiloFonte tipo) {
  DefinirFonte(c, tamanho, tipo, CorRgb(kBranco));
  DesenharTexto(c, r, s, TAlinha::Esquerda, true);
}
} // namespace

int DesenharCabecalhoPainel(TCanvas &c, int x, int largura, const std::string &titulo, const std::string &subtitulo,
                            int topo) {
  const int altura = subtitulo.empty() ? 64 : 84;
  PreencherRetangulo(c, {x, topo, x + largura, topo + altura}, CorRgb(kAzul));
  if (subtitulo.empty()) {
    // Both text rectangles stop 60 px before the band's right edge, so that strip is never written
    // on.
    Texto(c, {x + kMargem, topo, x + largura - 60, topo + altura}, titulo, 22, TEstiloFonte::Semi);
  } else {
    Texto(c, {x + kMargem, topo + 14, x + largura - 60, topo + 46}, titulo, 22, TEstiloFonte::Semi);
    Texto(c, {x + kMargem, topo + 46, x + largura - 60, topo + 70}, subtitulo, 14, TEstiloFonte::Leve);
  }
  return altura;
}

std::string FormatarCentavos(double valor) {
  const long long centavos = EmCentavos(valor);
  // The sign is kept apart from the digits, so -1250 cents becomes "-12" plus ",50" rather than a
  // negative remainder.
  const long long absoluto = centavos < 0 ? -centavos : centavos;
  std::string texto = (centavos < 0 ? "-" : "") + std::to_string(absoluto / 100);
  if (absoluto % 100 != 0) {
    char fracao[8];
    // %02lld pads single-digit cents, so 5 cents becomes ",05".
    std::snprintf(fracao, sizeof fracao, ",%02lld", absoluto % 100);
    texto += fracao;
  }
  return texto;
}
