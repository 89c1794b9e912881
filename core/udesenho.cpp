/*
 * Wraps the platform canvas in the drawing calls every screen uses. Font faces are picked lazily
 * on first use and kept in three globals. Text goes through one-line or wrapped drawing, and each
 * string can also be recorded in per-thread test lists. Boxes, fills and the smooth shapes each
 * set the brush and pen they need before drawing. The text calls draw with whatever font the
 * canvas holds, so DefinirFonte has to run before them.
 */
#include "core/udesenho.h"

#include "platform/clock.h"

#include <algorithm>
#include <cmath>

// These stay empty until EscolherFontes runs; DefinirFonte treats an empty FonteNormal as the
// signal to pick the faces.
std::string FonteNormal, FonteSemi, FonteLeve;

// Stops at the first installed family. Its Semibold and Light variants replace FonteSemi and
// FonteLeve only when installed; otherwise all three equal the base family. With neither family
// present, all three become Tahoma or the platform's default sans.
void EscolherFontes() {
  // A Open Sans vem com o caixa (fonts-open-sans): sem a Segoe UI as telas ficam iguais em toda máquina.
  for (const char *familia : {"Segoe UI", "Open Sans"}) {
    if (!plat::FontInstalled(familia))
      continue;
    FonteNormal = FonteSemi = FonteLeve = familia;
    if (plat::FontInstalled(FonteNormal + " Semibold"))
      FonteSemi = FonteNormal + " Semibold";
    if (plat::FontInstalled(FonteNormal + " Light"))
      FonteLeve = FonteNormal + " Light";
    return;
  }
  std::string f = plat::FontInstalled("Tahoma") ? "Tahoma" : plat::DefaultSansFamily();
  FonteNormal = FonteSemi = FonteLeve = f;
}

// Picks the faces lazily, then sets the face, size, weight and color.
void DefinirFonte(TCanvas &c, int tamanho, TEstiloFonte estilo, TCor cor) {
  if (FonteNormal.empty())
    EscolherFontes();
  switch (estilo) {
  case TEstiloFonte::Semi:
    // Sem uma face semi própria, o negrito faz o papel dela.
    c.SetFont(FonteSemi, tamanho, FonteSemi == FonteNormal, false);
    break;
  case TEstiloFonte::Negrito:
    c.SetFont(FonteNormal, tamanho, true, false);
    break;
  case TEstiloFonte::Leve:
    c.SetFont(FonteLeve, tamanho, false, false);
    break;
  case TEstiloFonte::Normal:
  default:
    c.SetFont(FonteNormal, tamanho, false, false);
  }
  c.SetFontColor(cor);
  // Clears any brush left by an earlier fill so the text is not drawn over a filled background.
  c.SetBrushNone();
}

int LarguraTexto(TCanvas &c, std::string_view texto) {
  return c.TextWidth(texto);
}

static plat::TextAlign Alinhamento(TAlinha a) {
  return a == TAlinha::Centro    ? plat::TextAlign::Center
         : a == TAlinha::Direita ? plat::TextAlign::Right
                                 : plat::TextAlign::Left;
}

namespace {
// Per-thread test hooks: each thread sees only its own list, so a test that sets a list never
// collects text drawn on other threads.
thread_local std::vector<std::string> *tTextosDesenhados = nullptr;
thread_local std::vector<std::string> *tTextosCortados = nullptr;
} // namespace

void DefinirTextosDesenhados(std::vector<std::string> *lista) {
  tTextosDesenhados = lista;
}

void DefinirTextosCortados(std::vector<std::string> *lista) {
  tTextosCortados = lista;
}

// A text counts as cut when its width in the current font exceeds the rectangle width, whether or
// not reticencias is on. The width depends on the current font, so DefinirFonte has to come first.
void DesenharTexto(TCanvas &c, const TRect &r, std::string_view texto, TAlinha alinha, bool reticencias) {
  if (tTextosDesenhados)
    tTextosDesenhados->emplace_back(texto);
  if (tTextosCortados && c.TextWidth(texto) > r.Right - r.Left)
    tTextosCortados->emplace_back(texto);
  // Cleared again because a caller may have set a fill between DefinirFonte and this call.
  c.SetBrushNone();
  c.DrawTextLine(r.Left, r.Top, r.Right, r.Bottom, texto, Alinhamento(alinha), reticencias);
}

void EscreverTexto(TCanvas &c, const TRect &r, std::string_view texto, int tamanho, TEstiloFonte estilo, uint32_t rgb,
                   TAlinha alinha) {
  DefinirFonte(c, tamanho, estilo, CorRgb(rgb));
  DesenharTexto(c, r, texto, alinha, true);
}

// Here a text counts as cut when its wrapped height exceeds the rectangle height. Unlike
// DesenharTexto, this does not reset the brush.
void DesenharTextoQuebrado(TCanvas &c, const TRect &r, std::string_view texto, TAlinha alinha) {
  if (tTextosDesenhados)
    tTextosDesenhados->emplace_back(texto);
  if (tTextosCortados && c.TextHeightWrapped(r.Right - r.Left, texto) > r.Bottom - r.Top)
    tTextosCortados->emplace_back(texto);
  c.DrawTextWrapped(r.Left, r.Top, r.Right, r.Bottom, texto, Alinhamento(alinha));
}

// With SemCor as the border, the box is a single background fill. Otherwise the border color fills
// the whole rectangle and the background is filled inset by borda, leaving a ring. Example: Left
// 0, Right 100, borda 2, raio 10 gives an inner fill from 2 to 98 with radius 8.
void DesenharCaixa(TCanvas &c, const TRect &r, int raio, int borda, TCor corBorda, TCor corFundo) {
  if (corBorda == SemCor) {
    PreencheArredondadoSuave(c, r.Left, r.Top, r.Right, r.Bottom, raio, corFundo);
    return;
  }
  // A negative border counts as 0, so the inner fill covers the outer one completely.
  borda = std::max(0, borda);
  PreencheArredondadoSuave(c, r.Left, r.Top, r.Right, r.Bottom, raio, corBorda);
  // Borda mais larga que o raio: o interno fica de cantos retos (raio 0), não com raio negativo.
  PreencheArredondadoSuave(c, r.Left + borda, r.Top + borda, r.Right - borda, r.Bottom - borda,
                           std::max(0, raio - borda), corFundo);
}

void PreencherRetangulo(TCanvas &c, const TRect &r, TCor cor) {
  c.FillRect(r.Left, r.Top, r.Right, r.Bottom, cor);
}

void PreencherTranslucido(TCanvas &c, const TRect &r, TCor cor, int opacidade) {
  c.FillRectAlpha(r.Left, r.Top, r.Right, r.Bottom, cor, opacidade);
}

void RecortarRetangulo(TCanvas &c, int esquerda, int topo, int direita, int base) {
  c.ClipRect(esquerda, topo, direita, base);
}

void SoltarRecorte(TCanvas &c) {
  c.ResetClip();
}

// Integer half height, rounded down: a 45-pixel rectangle gives 22.
int MeiaAltura(const TRect &r) {
  return (r.Bottom - r.Top) / 2;
}

// Drops the top byte, so the result is a plain 0xRRGGBB color and can never equal SemCor, whose
// high bits are set.
TCor CorRgb(uint32_t rgb) {
  return rgb & 0xFFFFFF;
}

TCor ClarearCor(TCor cor, double fator) {
  auto canal = [&](int desl) {
    int c = int((cor >> desl) & 0xFF);
    // Arredonda a metade para o par, como todo arredondamento do caixa; fora de 0..255 fica no limite.
    double v = std::nearbyint(255.0 - (255.0 - c) * fator);
    return uint32_t(std::clamp(v, 0.0, 255.0)) << desl;
  };
  return canal(16) | canal(8) | canal(0);
}

// Depends only on the tick clock, so every caller agrees at the same moment; the blink shows only
// if the window is repainted regularly.
bool CursorVisivel() {
  return plat::GetTickCount64() % 1000 < 550;
}

void DesenharCursor(TCanvas &c, int x, int yCentro, TCor cor, int altura) {
  if (!CursorVisivel())
    return;
  // The bar is 2 pixels wide and centered vertically on yCentro.
  int topo = yCentro - altura / 2;
  c.FillRect(x, topo, x + 2, topo + altura, cor);
}

void DesenharCursor(TCanvas &c, int x, const TRect &campo, TCor cor, int altura) {
  DesenharCursor(c, x, campo.Top + MeiaAltura(campo), cor, altura);
}

// Returns false when the resource is missing, without attempting the load, or when the load fails.
bool CarregarLogoRecurso(plat::Picture &imagem, std::string_view nome) {
  std::string_view dados = RecursoEmbutido(nome);
  return !dados.empty() && imagem.LoadFromMemory(dados);
}

// ---- figuras suaves ----

static void Pincel(TCanvas &c, TCor preenchimento, TCor borda, double larguraCaneta) {
  // Sets up every smooth shape. A SemCor fill leaves the interior empty; a SemCor border or a
  // width of 0 or less removes the outline.
  if (preenchimento == SemCor)
    c.SetBrushNone();
  else
    c.SetBrush(preenchimento);
  if (borda == SemCor || larguraCaneta <= 0)
    c.SetPenNone();
  else
    c.SetPen(borda, larguraCaneta);
}

// Converts to the platform point type on each call.
static std::vector<plat::PointF> Pontos(const std::vector<TPontoF> &pontos) {
  std::vector<plat::PointF> p;
  p.reserve(pontos.size());
  for (const auto &q : pontos)
    p.push_back({q.X, q.Y});
  return p;
}

void ElipseSuave(TCanvas &c, double esquerda, double topo, double direita, double base, TCor preenchimento, TCor borda,
                 double larguraCaneta) {
  Pincel(c, preenchimento, borda, larguraCaneta);
  c.Ellipse(esquerda, topo, direita, base);
}

void LinhaSuave(TCanvas &c, double x1, double y1, double x2, double y2, TCor cor, double larguraCaneta) {
  Pincel(c, SemCor, cor, larguraCaneta);
  c.Line(x1, y1, x2, y2);
}

void PoligonoSuave(TCanvas &c, const std::vector<TPontoF> &pontos, TCor preenchimento, TCor borda,
                   double larguraCaneta) {
  Pincel(c, preenchimento, borda, larguraCaneta);
  c.Polygon(Pontos(pontos));
}

void PolilinhaSuave(TCanvas &c, const std::vector<TPontoF> &pontos, TCor cor, double larguraCaneta) {
  Pincel(c, SemCor, cor, larguraCaneta);
  c.Polyline(Pontos(pontos));
}

void BezierSuave(TCanvas &c, const std::vector<TPontoF> &pontos, TCor cor, double larguraCaneta) {
  Pincel(c, SemCor, cor, larguraCaneta);
  c.PolyBezier(Pontos(pontos));
}

void RetanguloArredondadoSuave(TCanvas &c, double esquerda, double topo, double direita, double base, double raio,
                               TCor preenchimento, TCor borda, double larguraCaneta) {
  Pincel(c, preenchimento, borda, larguraCaneta);
  // The corner size is passed as twice the radius.
  c.RoundRect(esquerda, topo, direita, base, 2 * raio, 2 * raio);
}

void PreencheArredondadoSuave(TCanvas &c, double esquerda, double topo, double direita, double base, double raio,
                              TCor cor) {
  // Empty or inverted rectangles and SemCor draw nothing. This also covers DesenharCaixa's inner
  // fill when the border is thicker than half the box.
  if (direita <= esquerda || base <= topo || cor == SemCor)
    return;
  c.SetBrush(cor);
  c.SetPenNone();
  // Sem caneta a área coberta é [esquerda, direita) × [topo, base), em pixels inteiros.
  c.RoundRect(std::round(esquerda), std::round(topo), std::round(direita), std::round(base), 2 * raio, 2 * raio);
  // Sets a solid pen afterwards instead of restoring the pen that was set before.
  c.SetPenSolid();
}

void ArcoSuave(TCanvas &c, double esquerda, double topo, double direita, double base, double inicio, double varredura,
               TCor cor, double larguraCaneta) {
  Pincel(c, SemCor, cor, larguraCaneta);
  c.Arc(esquerda, topo, direita, base, inicio, varredura);
}
