#include "platform/canvas.h"

#include "platform/files.h"
#include "platform/picture.h"

#include <algorithm>
#include <cairo.h>
#include <cmath>
#include <fontconfig/fontconfig.h>
#include <glib.h>
#include <pango/pangocairo.h>

namespace plat {

struct Canvas::Estado {
  cairo_surface_t *sup = nullptr;
  cairo_t *cr = nullptr;
  PangoLayout *layout = nullptr;
  PangoFontDescription *fonte = nullptr;
  uint32_t corFonte = 0;
  bool temCaneta = true;
  uint32_t corCaneta = 0;
  double larguraCaneta = 1;
  bool temPincel = true;
  uint32_t corPincel = 0xFFFFFF;
};

namespace {

void Cor(cairo_t *cr, uint32_t rgb, double alfa = 1.0) {
  cairo_set_source_rgba(cr, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0, alfa);
}

// O Pango recusa UTF-8 inválido (e um NUL corta o texto): bytes ruins viram U+FFFD em vez de sumir o texto todo.
std::string TextoValido(std::string_view texto) {
  std::string semNul;
  semNul.reserve(texto.size());
  for (char c : texto)
    if (c != '\0')
      semNul.push_back(c);
  if (g_utf8_validate(semNul.data(), gssize(semNul.size()), nullptr))
    return semNul;
  gchar *ok = g_utf8_make_valid(semNul.data(), gssize(semNul.size()));
  std::string r(ok);
  g_free(ok);
  return r;
}

// Uma linha de elipse: o ângulo geométrico vira o paramétrico da elipse de semi-eixos rx, ry.
double Parametrico(double graus, double rx, double ry) {
  double a = graus * M_PI / 180.0;
  return std::atan2(rx * std::sin(a), ry * std::cos(a));
}

void CaminhoElipse(cairo_t *cr, double cx, double cy, double rx, double ry, double a1, double a2, bool negativo) {
  cairo_save(cr);
  cairo_translate(cr, cx, cy);
  cairo_scale(cr, rx, ry);
  if (negativo)
    cairo_arc_negative(cr, 0, 0, 1, a1, a2);
  else
    cairo_arc(cr, 0, 0, 1, a1, a2);
  cairo_restore(cr);
}

void CaminhoArredondado(cairo_t *cr, double x, double y, double w, double h, double rx, double ry) {
  rx = std::min(rx, w / 2);
  ry = std::min(ry, h / 2);
  if (rx <= 0 || ry <= 0) {
    cairo_rectangle(cr, x, y, w, h);
    return;
  }
  cairo_new_sub_path(cr);
  CaminhoElipse(cr, x + w - rx, y + ry, rx, ry, -M_PI / 2, 0, false);
  CaminhoElipse(cr, x + w - rx, y + h - ry, rx, ry, 0, M_PI / 2, false);
  CaminhoElipse(cr, x + rx, y + h - ry, rx, ry, M_PI / 2, M_PI, false);
  CaminhoElipse(cr, x + rx, y + ry, rx, ry, M_PI, 3 * M_PI / 2, false);
  cairo_close_path(cr);
}

// Linha quebrada pelos pontos, deslocada d (meio pixel ou nada).
void TracarPontos(cairo_t *cr, const std::vector<PointF> &pontos, double d) {
  cairo_move_to(cr, pontos[0].x + d, pontos[0].y + d);
  for (size_t i = 1; i < pontos.size(); ++i)
    cairo_line_to(cr, pontos[i].x + d, pontos[i].y + d);
}

// Canetas de largura ímpar riscam no meio do pixel, para a linha sair nítida.
double Meio(double largura) {
  return std::fmod(std::round(largura), 2.0) == 1.0 ? 0.5 : 0.0;
}

} // namespace

Canvas::Canvas(uint8_t *pixels, int largura, int altura, int stride) : Canvas(largura, altura, pixels, stride, false) {}

Canvas::Canvas(int largura, int altura, uint8_t *pixels, int stride, bool propria) : e_(std::make_unique<Estado>()) {
  if (propria)
    e_->sup = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, largura, altura);
  else if (pixels && largura > 0 && altura > 0 && stride >= largura * 4)
    e_->sup = cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_ARGB32, largura, altura, stride);
  else
    e_->sup = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, -1, -1); // superfície em erro: nada desenha
  // O fontconfig se inicia aqui, uma vez, antes que a thread de partida do Pango o faça ao mesmo tempo.
  static const bool fontconfigPronto = FcInit();
  (void)fontconfigPronto;
  largura_ = cairo_image_surface_get_width(e_->sup);
  altura_ = cairo_image_surface_get_height(e_->sup);
  e_->cr = cairo_create(e_->sup);
  e_->layout = pango_cairo_create_layout(e_->cr);
  // Sem hinting de métricas: a largura medida é a mesma que se desenha, em qualquer tamanho.
  cairo_font_options_t *op = cairo_font_options_create();
  cairo_font_options_set_antialias(op, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(op, CAIRO_HINT_STYLE_SLIGHT);
  cairo_font_options_set_hint_metrics(op, CAIRO_HINT_METRICS_OFF);
  pango_cairo_context_set_font_options(pango_layout_get_context(e_->layout), op);
  cairo_font_options_destroy(op);
  pango_layout_context_changed(e_->layout);
  e_->fonte = pango_font_description_new();
  SetFont(DefaultSansFamily(), 13, false, false);
}

Canvas::~Canvas() {
  pango_font_description_free(e_->fonte);
  g_object_unref(e_->layout);
  cairo_destroy(e_->cr);
  cairo_surface_destroy(e_->sup);
}

std::unique_ptr<Canvas> Canvas::Offscreen(int largura, int altura) {
  return std::unique_ptr<Canvas>(new Canvas(largura, altura, nullptr, 0, true));
}

bool Canvas::Valid() const {
  return cairo_surface_status(e_->sup) == CAIRO_STATUS_SUCCESS && largura_ > 0;
}

bool Canvas::WritePng(const std::string &caminho) {
  if (!Valid())
    return false;
  cairo_surface_flush(e_->sup);
  std::string png;
  auto escrever = [](void *fechamento, const unsigned char *dados, unsigned int tam) {
    static_cast<std::string *>(fechamento)->append(reinterpret_cast<const char *>(dados), tam);
    return CAIRO_STATUS_SUCCESS;
  };
  if (cairo_surface_write_to_png_stream(e_->sup, escrever, &png) != CAIRO_STATUS_SUCCESS)
    return false;
  return WriteFileAtomic(caminho, png);
}

uint32_t Canvas::PixelAt(int x, int y) const {
  if (!Valid() || x < 0 || y < 0 || x >= largura_ || y >= altura_)
    return 0;
  cairo_surface_flush(e_->sup);
  const uint8_t *linha = cairo_image_surface_get_data(e_->sup) + size_t(y) * cairo_image_surface_get_stride(e_->sup);
  uint32_t px = reinterpret_cast<const uint32_t *>(linha)[x];
  uint32_t a = px >> 24;
  if (a == 0)
    return 0;
  if (a == 255)
    return px;
  auto canal = [&](int desl) { return std::min<uint32_t>(255, (((px >> desl) & 0xFF) * 255 + a / 2) / a) << desl; };
  return a << 24 | canal(16) | canal(8) | canal(0);
}

// ---- texto ----

void Canvas::SetFont(const std::string &face, int altura, bool negrito, bool italico) {
  pango_font_description_set_family(e_->fonte, face.c_str());
  pango_font_description_set_absolute_size(e_->fonte, std::max(1, altura) * double(PANGO_SCALE));
  pango_font_description_set_weight(e_->fonte, negrito ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_style(e_->fonte, italico ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  pango_layout_set_font_description(e_->layout, e_->fonte);
}

void Canvas::SetFontColor(uint32_t rgb) {
  e_->corFonte = rgb;
}

namespace {
// Layout de uma linha só, sem largura nem reticências, alinhado à esquerda.
void PrepararLinha(PangoLayout *layout, std::string_view texto) {
  std::string t = TextoValido(texto);
  pango_layout_set_width(layout, -1);
  pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_NONE);
  pango_layout_set_single_paragraph_mode(layout, TRUE);
  pango_layout_set_alignment(layout, PANGO_ALIGN_LEFT);
  pango_layout_set_text(layout, t.data(), int(t.size()));
}

PangoAlignment AlinhamentoPango(TextAlign a) {
  return a == TextAlign::Center ? PANGO_ALIGN_CENTER : a == TextAlign::Right ? PANGO_ALIGN_RIGHT : PANGO_ALIGN_LEFT;
}

// Pinta o layout a partir de (x, y), recortado ao retângulo sem mexer no recorte de quem chamou.
void MostrarRecortado(cairo_t *cr, PangoLayout *layout, uint32_t cor, int l, int t, int r, int b, int x, int y) {
  cairo_save(cr);
  cairo_rectangle(cr, l, t, r - l, b - t);
  cairo_clip(cr);
  Cor(cr, cor);
  cairo_move_to(cr, x, y);
  pango_cairo_show_layout(cr, layout);
  cairo_restore(cr);
}

int Teto(int unidadesPango) {
  return (unidadesPango + PANGO_SCALE - 1) / PANGO_SCALE;
}
} // namespace

int Canvas::TextWidth(std::string_view texto) {
  PrepararLinha(e_->layout, texto);
  int w = 0, h = 0;
  pango_layout_get_size(e_->layout, &w, &h);
  return Teto(w); // arredonda para cima: o texto cabe na largura medida
}

void Canvas::DrawTextLine(int l, int t, int r, int b, std::string_view texto, TextAlign alinha, bool reticencias) {
  if (r <= l || b <= t)
    return;
  PrepararLinha(e_->layout, texto);
  int w = 0, h = 0;
  pango_layout_get_size(e_->layout, &w, &h);
  int larguraTexto = Teto(w), alturaTexto = Teto(h);
  int x = l;
  if (reticencias) {
    // Com largura fixa o Pango alinha e corta com "…" sozinho.
    pango_layout_set_width(e_->layout, (r - l) * PANGO_SCALE);
    pango_layout_set_ellipsize(e_->layout, PANGO_ELLIPSIZE_END);
    pango_layout_set_alignment(e_->layout, AlinhamentoPango(alinha));
  } else if (alinha == TextAlign::Center) {
    x = l + ((r - l) - larguraTexto) / 2;
  } else if (alinha == TextAlign::Right) {
    x = r - larguraTexto;
  }
  int y = t + ((b - t) - alturaTexto) / 2;
  MostrarRecortado(e_->cr, e_->layout, e_->corFonte, l, t, r, b, x, y);
}

namespace {
// Layout de parágrafos quebrados por palavra na largura dada: o mesmo para medir e para desenhar.
void PrepararQuebrado(PangoLayout *layout, int largura, std::string_view texto, TextAlign alinha) {
  std::string txt = TextoValido(texto);
  pango_layout_set_single_paragraph_mode(layout, FALSE);
  pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_NONE);
  pango_layout_set_width(layout, largura * PANGO_SCALE);
  pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  pango_layout_set_alignment(layout, AlinhamentoPango(alinha));
  pango_layout_set_text(layout, txt.data(), int(txt.size()));
}
} // namespace

int Canvas::TextHeightWrapped(int largura, std::string_view texto) {
  if (largura <= 0)
    return 0;
  PrepararQuebrado(e_->layout, largura, texto, TextAlign::Left);
  int w = 0, h = 0;
  pango_layout_get_size(e_->layout, &w, &h);
  return Teto(h);
}

void Canvas::DrawTextWrapped(int l, int t, int r, int b, std::string_view texto, TextAlign alinha) {
  if (r <= l || b <= t)
    return;
  PrepararQuebrado(e_->layout, r - l, texto, alinha);
  MostrarRecortado(e_->cr, e_->layout, e_->corFonte, l, t, r, b, l, t);
}

// ---- caneta e pincel ----

void Canvas::SetPen(uint32_t rgb, double largura) {
  e_->temCaneta = largura > 0;
  e_->corCaneta = rgb;
  e_->larguraCaneta = largura;
}
void Canvas::SetPenNone() {
  e_->temCaneta = false;
}
void Canvas::SetPenSolid() {
  e_->temCaneta = e_->larguraCaneta > 0;
}
void Canvas::SetBrush(uint32_t rgb) {
  e_->temPincel = true;
  e_->corPincel = rgb;
}
void Canvas::SetBrushNone() {
  e_->temPincel = false;
}

// Preenche o caminho atual com o pincel e o risca com a caneta; consome o caminho.
void Canvas::PreencherEContornar() {
  cairo_t *cr = e_->cr;
  if (e_->temPincel) {
    Cor(cr, e_->corPincel);
    cairo_fill_preserve(cr);
  }
  Contornar();
}

void Canvas::Contornar() {
  cairo_t *cr = e_->cr;
  if (e_->temCaneta) {
    Cor(cr, e_->corCaneta);
    cairo_set_line_width(cr, e_->larguraCaneta);
    // Como a caneta do GDI: pontas e junções redondas quando larga; a de 1 pixel não passa do ponto final.
    bool larga = e_->larguraCaneta > 1.5;
    cairo_set_line_cap(cr, larga ? CAIRO_LINE_CAP_ROUND : CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr, larga ? CAIRO_LINE_JOIN_ROUND : CAIRO_LINE_JOIN_MITER);
    cairo_stroke(cr);
  }
  cairo_new_path(cr);
}

// ---- preenchimentos e figuras ----

void Canvas::FillRect(int l, int t, int r, int b, uint32_t rgb) {
  FillRectAlpha(l, t, r, b, rgb, 255);
}

void Canvas::FillRectAlpha(int l, int t, int r, int b, uint32_t rgb, int opacidade) {
  if (r <= l || b <= t)
    return;
  cairo_t *cr = e_->cr;
  cairo_rectangle(cr, l, t, r - l, b - t);
  Cor(cr, rgb, std::clamp(opacidade, 0, 255) / 255.0);
  cairo_fill(cr);
}

void Canvas::RoundRect(double l, double t, double r, double b, double ew, double eh) {
  if (r <= l || b <= t)
    return;
  // O contorno fica por dentro da área [l, r) × [t, b): o caminho corre meia caneta para dentro.
  double m = e_->temCaneta ? e_->larguraCaneta / 2 : 0;
  double w = r - l - 2 * m, h = b - t - 2 * m;
  if (w <= 0 || h <= 0) {
    // Mais caneta que figura: a caneta cobre tudo.
    CaminhoArredondado(e_->cr, l, t, r - l, b - t, ew / 2, eh / 2);
    Cor(e_->cr, e_->corCaneta);
    cairo_fill(e_->cr);
    return;
  }
  CaminhoArredondado(e_->cr, l + m, t + m, w, h, std::max(0.0, ew / 2 - m), std::max(0.0, eh / 2 - m));
  PreencherEContornar();
}

void Canvas::Ellipse(double l, double t, double r, double b) {
  if (r <= l || b <= t)
    return;
  double m = e_->temCaneta ? std::min({e_->larguraCaneta / 2, (r - l) / 2, (b - t) / 2}) : 0;
  double rx = (r - l) / 2 - m, ry = (b - t) / 2 - m;
  cairo_new_sub_path(e_->cr);
  if (rx > 0 && ry > 0)
    CaminhoElipse(e_->cr, (l + r) / 2, (t + b) / 2, rx, ry, 0, 2 * M_PI, false);
  cairo_close_path(e_->cr);
  PreencherEContornar();
}

void Canvas::Line(double x1, double y1, double x2, double y2) {
  double d = e_->temCaneta ? Meio(e_->larguraCaneta) : 0;
  // Horizontal ou vertical: só o eixo perpendicular vai ao meio do pixel, para cobrir [x1, x2) exato.
  double dx = x1 == x2 || y1 != y2 ? d : 0;
  double dy = y1 == y2 || x1 != x2 ? d : 0;
  cairo_move_to(e_->cr, x1 + dx, y1 + dy);
  cairo_line_to(e_->cr, x2 + dx, y2 + dy);
  Contornar();
}

void Canvas::Polygon(const std::vector<PointF> &pontos) {
  if (pontos.size() < 2)
    return;
  double d = e_->temCaneta ? Meio(e_->larguraCaneta) : 0;
  cairo_set_fill_rule(e_->cr, CAIRO_FILL_RULE_EVEN_ODD); // o modo ALTERNATE do GDI
  TracarPontos(e_->cr, pontos, d);
  cairo_close_path(e_->cr);
  PreencherEContornar();
}

void Canvas::Polyline(const std::vector<PointF> &pontos) {
  if (pontos.size() < 2)
    return;
  double d = e_->temCaneta ? Meio(e_->larguraCaneta) : 0;
  TracarPontos(e_->cr, pontos, d);
  Contornar();
}

void Canvas::PolyBezier(const std::vector<PointF> &pontos) {
  if (pontos.size() < 4)
    return;
  double d = e_->temCaneta ? Meio(e_->larguraCaneta) : 0;
  cairo_move_to(e_->cr, pontos[0].x + d, pontos[0].y + d);
  // Pontos que sobram além do último grupo de três são ignorados, como no PolyBezier do GDI.
  for (size_t i = 1; i + 2 < pontos.size(); i += 3)
    cairo_curve_to(e_->cr, pontos[i].x + d, pontos[i].y + d, pontos[i + 1].x + d, pontos[i + 1].y + d,
                   pontos[i + 2].x + d, pontos[i + 2].y + d);
  Contornar();
}

void Canvas::Arc(double l, double t, double r, double b, double inicioGraus, double varreduraGraus) {
  if (r <= l || b <= t || varreduraGraus == 0)
    return;
  double m = e_->temCaneta ? e_->larguraCaneta / 2 : 0;
  double rx = (r - l) / 2 - m, ry = (b - t) / 2 - m;
  if (rx <= 0 || ry <= 0)
    return;
  double cx = (l + r) / 2, cy = (t + b) / 2;
  if (std::fabs(varreduraGraus) >= 360) {
    cairo_new_sub_path(e_->cr);
    CaminhoElipse(e_->cr, cx, cy, rx, ry, 0, 2 * M_PI, false);
    cairo_close_path(e_->cr);
  } else {
    double a1 = Parametrico(inicioGraus, rx, ry), a2 = Parametrico(inicioGraus + varreduraGraus, rx, ry);
    bool negativo = varreduraGraus < 0;
    if (!negativo)
      while (a2 <= a1)
        a2 += 2 * M_PI;
    else
      while (a2 >= a1)
        a2 -= 2 * M_PI;
    cairo_new_path(e_->cr);
    CaminhoElipse(e_->cr, cx, cy, rx, ry, a1, a2, negativo);
  }
  Contornar();
}

// ---- recorte ----

void Canvas::ClipRect(int l, int t, int r, int b) {
  cairo_new_path(e_->cr);
  cairo_rectangle(e_->cr, l, t, std::max(0, r - l), std::max(0, b - t));
  cairo_clip(e_->cr);
}

void Canvas::ResetClip() {
  cairo_reset_clip(e_->cr);
}

// ---- imagens ----

void Canvas::DrawPicture(const Picture &imagem, int l, int t, int r, int b) {
  if (imagem.Empty() || r <= l || b <= t)
    return;
  cairo_t *cr = e_->cr;
  cairo_save(cr);
  cairo_rectangle(cr, l, t, r - l, b - t);
  cairo_clip(cr);
  cairo_translate(cr, l, t);
  cairo_scale(cr, double(r - l) / imagem.Width(), double(b - t) / imagem.Height());
  cairo_set_source_surface(cr, imagem.Surface(), 0, 0);
  // PAD: ao esticar, as bordas repetem o último pixel em vez de desbotar para transparente.
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  cairo_paint(cr);
  cairo_restore(cr);
}

// ---- fontes instaladas ----

namespace {
bool ExisteFonte(const std::string &familia, const std::string *estilo) {
  FcPattern *p = FcPatternCreate();
  FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8 *>(familia.c_str()));
  if (estilo)
    FcPatternAddString(p, FC_STYLE, reinterpret_cast<const FcChar8 *>(estilo->c_str()));
  FcObjectSet *os = FcObjectSetBuild(FC_FAMILY, nullptr);
  FcFontSet *fs = FcFontList(nullptr, p, os);
  bool ok = fs && fs->nfont > 0;
  if (fs)
    FcFontSetDestroy(fs);
  FcObjectSetDestroy(os);
  FcPatternDestroy(p);
  return ok;
}
} // namespace

bool FontInstalled(const std::string &nome) {
  if (nome.empty())
    return false;
  if (ExisteFonte(nome, nullptr))
    return true;
  // "Segoe UI Semibold" pode ser a família "Segoe UI" com o estilo "Semibold".
  for (size_t i = nome.rfind(' '); i != std::string::npos && i > 0; i = nome.rfind(' ', i - 1)) {
    std::string estilo = nome.substr(i + 1);
    if (!estilo.empty() && ExisteFonte(nome.substr(0, i), &estilo))
      return true;
  }
  return false;
}

std::string DefaultSansFamily() {
  static const std::string familia = [] {
    FcPattern *p = FcNameParse(reinterpret_cast<const FcChar8 *>("sans-serif"));
    FcConfigSubstitute(nullptr, p, FcMatchPattern);
    FcDefaultSubstitute(p);
    FcResult res;
    FcPattern *achada = FcFontMatch(nullptr, p, &res);
    std::string familia = "sans-serif";
    FcChar8 *nome = nullptr;
    if (achada && FcPatternGetString(achada, FC_FAMILY, 0, &nome) == FcResultMatch && nome)
      familia = reinterpret_cast<const char *>(nome);
    if (achada)
      FcPatternDestroy(achada);
    FcPatternDestroy(p);
    return familia;
  }();
  return familia;
}

} // namespace plat

#if defined(__SANITIZE_ADDRESS__)
// O fontconfig perde uns bytes ao ler a própria configuração, uma vez por processo: não é vazamento nosso.
// Fica aqui porque todo programa que desenha passa por este arquivo.
extern "C" const char *__lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
#endif
#if defined(__SANITIZE_THREAD__)
// O Pango casa fontes numa thread própria e devolve o resultado por futex da GLib, que o TSan não enxerga:
// as "corridas" nos dados que o fontconfig criou nessa thread são falsas.
extern "C" const char *__tsan_default_suppressions() {
  return "race:libfontconfig.so\n";
}
#endif
