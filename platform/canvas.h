// A tela de desenho: Cairo + Pango sobre pixels ARGB32. A mesma classe pinta a janela (pixels do chamador)
// e uma imagem fora da tela (que pode ser gravada como PNG, para testes sem monitor).
// Cores são 0xRRGGBB; retângulos são (esquerda, topo, direita, base) com direita e base exclusivas, como no GDI.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

class Picture;

struct PointF {
  double x, y;
};

enum class TextAlign { Left, Center, Right };

class Canvas {
public:
  // Envolve memória ARGB32 (CAIRO_FORMAT_ARGB32) que pertence ao chamador (a janela).
  Canvas(uint8_t *pixels, int largura, int altura, int stride);
  ~Canvas();
  Canvas(const Canvas &) = delete;
  Canvas &operator=(const Canvas &) = delete;

  // Imagem própria, começa toda transparente.
  static std::unique_ptr<Canvas> Offscreen(int largura, int altura);

  int Width() const { return largura_; }
  int Height() const { return altura_; }
  // Falso quando os pixels dados não formam uma imagem válida (tamanho ou stride); então nada é desenhado.
  bool Valid() const;
  bool WritePng(const std::string &caminho);
  // 0xAARRGGBB sem pré-multiplicação; 0 fora da imagem.
  uint32_t PixelAt(int x, int y) const;

  // ---- texto ----
  // altura = altura do caractere em pixels (o "height = −size" do Win32).
  void SetFont(const std::string &face, int altura, bool negrito, bool italico);
  void SetFontColor(uint32_t rgb);
  int TextWidth(std::string_view texto);
  // Uma linha centrada na vertical, recortada ao retângulo; reticencias corta o fim com "…".
  void DrawTextLine(int l, int t, int r, int b, std::string_view texto, TextAlign alinha, bool reticencias);
  // Altura que DrawTextWrapped ocupa numa largura dada (para dimensionar antes de desenhar).
  int TextHeightWrapped(int largura, std::string_view texto);
  // Quebra por palavras a partir do topo do retângulo, recortada a ele.
  void DrawTextWrapped(int l, int t, int r, int b, std::string_view texto, TextAlign alinha);

  // ---- caneta e pincel (como no GDI: as figuras preenchem com o pincel e contornam com a caneta) ----
  void SetPen(uint32_t rgb, double largura);
  // Sem caneta as figuras só preenchem; SetPenSolid religa a caneta com a cor e a largura de antes.
  void SetPenNone();
  void SetPenSolid();
  void SetBrush(uint32_t rgb);
  void SetBrushNone();

  // ---- preenchimentos e figuras ----
  void FillRect(int l, int t, int r, int b, uint32_t rgb);
  void FillRectAlpha(int l, int t, int r, int b, uint32_t rgb, int opacidade);
  // Cantos de elipse com largura ew e altura eh (2 × raio); o contorno fica por dentro de [l, r) × [t, b).
  void RoundRect(double l, double t, double r, double b, double ew, double eh);
  void Ellipse(double l, double t, double r, double b);
  void Line(double x1, double y1, double x2, double y2);
  void Polygon(const std::vector<PointF> &pontos);
  void Polyline(const std::vector<PointF> &pontos);
  // 1 + 3n pontos: início e, para cada curva, dois de controle e o final.
  void PolyBezier(const std::vector<PointF> &pontos);
  // Arco da elipse inscrita; ângulos em graus, no sentido horário a partir do eixo x.
  void Arc(double l, double t, double r, double b, double inicioGraus, double varreduraGraus);

  // ---- recorte ----
  void ClipRect(int l, int t, int r, int b);
  void ResetClip();

  // ---- imagens ----
  // Esticada sobre o retângulo.
  void DrawPicture(const Picture &imagem, int l, int t, int r, int b);

private:
  struct Estado;
  Canvas(int largura, int altura, uint8_t *pixels, int stride, bool propria);
  void Contornar();
  void PreencherEContornar();

  int largura_, altura_;
  std::unique_ptr<Estado> e_;
};

// A família está instalada (nome exato de família, ou família + estilo como "Segoe UI Semibold").
bool FontInstalled(const std::string &nome);
// A família sans padrão do fontconfig.
std::string DefaultSansFamily();

} // namespace plat
