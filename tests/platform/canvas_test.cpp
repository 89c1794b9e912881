/*
 * Tests the 2D canvas and the picture loader by drawing into offscreen or caller-owned ARGB32
 * buffers and reading pixels back. Branca gives a white canvas to draw on, Tinta measures the box
 * of non-white pixels, and CorPerto compares colour channels within a tolerance; the assertions
 * are built on these three helpers. The tests cover half-open fills, stride, invalid memory, alpha
 * blending, clipping, text size and layout, shapes, image decoding with bad input, the PNG round
 * trip and font lookup. Image fixtures come from the picture folder under TARVIO_FIXTURES.
 */
#include "platform/canvas.h"
#include "platform/files.h"
#include "platform/picture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

using plat::Canvas;
using plat::Picture;
using plat::TextAlign;

namespace {

const std::string kFixtures = std::string(TARVIO_FIXTURES) + "/picture/";
// The opaque white that PixelAt returns after FillRect with 0xFFFFFF, since FillRect adds full
// alpha to the RGB colour.
constexpr uint32_t kBranco = 0xFFFFFFFF;

// A new offscreen canvas is transparent (0), which Tinta would count as ink, so the tests paint it
// white first.
std::unique_ptr<Canvas> Branca(int w, int h) {
  auto c = Canvas::Offscreen(w, h);
  c->FillRect(0, 0, w, h, 0xFFFFFF);
  return c;
}

// Caixa dos pixels que deixaram de ser branco puro; vazia (l > r) quando nada foi pintado.
struct Caixa {
  // The limits start past any real coordinate, so the first ink pixel sets all four; with no ink,
  // r stays below l.
  int l = 1 << 30, t = 1 << 30, r = -1, b = -1;
  bool Vazia() const { return r < l; }
};

// Scans [l, r) × [t, b), where a negative r or b means the canvas width or height; the box it
// returns is inclusive.
Caixa Tinta(const Canvas &c, int l = 0, int t = 0, int r = -1, int b = -1) {
  if (r < 0)
    r = c.Width();
  if (b < 0)
    b = c.Height();
  Caixa k;
  for (int y = t; y < b; ++y)
    for (int x = l; x < r; ++x)
      if (c.PixelAt(x, y) != kBranco) {
        k.l = std::min(k.l, x);
        k.t = std::min(k.t, y);
        k.r = std::max(k.r, x);
        k.b = std::max(k.b, y);
      }
  return k;
}

// A shift of 16 gives red, 8 gives green and 0 gives blue.
int Canal(uint32_t px, int desl) {
  return int((px >> desl) & 0xFF);
}

// Compares only the RGB channels; alpha is not checked.
void CorPerto(uint32_t px, uint32_t rgb, int tolerancia) {
  EXPECT_NEAR(Canal(px, 16), Canal(rgb, 16), tolerancia) << std::hex << px;
  EXPECT_NEAR(Canal(px, 8), Canal(rgb, 8), tolerancia) << std::hex << px;
  EXPECT_NEAR(Canal(px, 0), Canal(rgb, 0), tolerancia) << std::hex << px;
}

std::string LerArquivo(const std::string &caminho) {
  std::string d;
  EXPECT_TRUE(plat::ReadFile(caminho, d)) << caminho;
  return d;
}

} // namespace

// Fills are half-open: [10, 20) × [10, 20) covers pixel 19 but not 20, and reads outside the image
// return 0.
TEST(Canvas, PreenchimentoCobreSoAteDireitaEBaseExclusivas) {
  auto c = Canvas::Offscreen(30, 30);
  EXPECT_EQ(c->PixelAt(5, 5), 0u); // começa transparente
  c->FillRect(10, 10, 20, 20, 0xFF0000);
  EXPECT_EQ(c->PixelAt(10, 10), 0xFFFF0000u);
  EXPECT_EQ(c->PixelAt(19, 19), 0xFFFF0000u);
  EXPECT_EQ(c->PixelAt(20, 19), 0u);
  EXPECT_EQ(c->PixelAt(19, 20), 0u);
  EXPECT_EQ(c->PixelAt(9, 10), 0u);
  EXPECT_EQ(c->PixelAt(-1, 0), 0u); // fora da imagem não é erro
  EXPECT_EQ(c->PixelAt(30, 0), 0u);
}

// 8 pixels of 4 bytes use 32 of the 48-byte row, which leaves 16 bytes of slack. The canvas lives
// in an inner scope, so it is gone before the memory is read.
TEST(Canvas, PintaNaMemoriaDoChamadorRespeitandoOStride) {
  // Como a janela: pixels ARGB32 com linhas maiores que a largura (stride com folga).
  const int w = 8, h = 4, stride = 48;
  std::vector<uint8_t> mem(size_t(stride) * h, 0xAB);
  {
    Canvas c(mem.data(), w, h, stride);
    ASSERT_TRUE(c.Valid());
    EXPECT_EQ(c.Width(), w);
    c.FillRect(0, 2, w, 3, 0x123456);
  }
  auto px = [&](int x, int y) { return *reinterpret_cast<uint32_t *>(&mem[size_t(y) * stride + size_t(x) * 4]); };
  EXPECT_EQ(px(0, 2), 0xFF123456u);
  EXPECT_EQ(px(7, 2), 0xFF123456u);
  EXPECT_EQ(mem[size_t(2) * stride + w * 4], 0xAB); // a folga do stride fica intocada
  EXPECT_EQ(px(0, 1), 0xABABABABu);
  EXPECT_EQ(px(0, 3), 0xABABABABu);
}

// Each case is invalid: a 16-byte stride is shorter than 8 pixels' 32 bytes, the pixel pointer is
// null, the width is zero, or the height is negative. Every drawing call must do nothing, so the
// buffer stays all zero.
TEST(Canvas, MemoriaInvalidaNaoDesenhaNemCai) {
  std::vector<uint8_t> mem(64, 0);
  for (auto [pixels, w, h, stride] : std::vector<std::tuple<uint8_t *, int, int, int>>{
           {mem.data(), 8, 2, 16}, {nullptr, 4, 4, 16}, {mem.data(), 0, 4, 16}, {mem.data(), 4, -1, 16}}) {
    SCOPED_TRACE(testing::Message() << w << "x" << h << " stride " << stride);
    Canvas c(pixels, w, h, stride);
    EXPECT_FALSE(c.Valid());
    c.FillRect(0, 0, 4, 4, 0xFFFFFF);
    c.DrawTextLine(0, 0, 4, 4, "x", TextAlign::Left, true);
    EXPECT_EQ(c.PixelAt(0, 0), 0u);
    EXPECT_FALSE(c.WritePng(testing::TempDir() + "/invalida.png"));
  }
  EXPECT_EQ(mem, std::vector<uint8_t>(64, 0));
}

// Black at alpha 128 over white gives about 255 × (1 − 128/255) ≈ 127 per channel. Alpha is
// clamped: 300 acts as 255, and a negative value paints nothing.
TEST(Canvas, TranslucidoMisturaComOFundo) {
  auto c = Branca(20, 10);
  c->FillRectAlpha(0, 0, 10, 10, 0x000000, 128);
  CorPerto(c->PixelAt(5, 5), 0x7F7F7F, 2);
  EXPECT_EQ(c->PixelAt(5, 5) >> 24, 0xFFu);      // o fundo opaco continua opaco
  c->FillRectAlpha(10, 0, 20, 5, 0x0000FF, 300); // acima de 255 é opaco
  EXPECT_EQ(c->PixelAt(15, 2), 0xFF0000FFu);
  c->FillRectAlpha(10, 5, 20, 10, 0x0000FF, -5); // abaixo de 0 não pinta
  EXPECT_EQ(c->PixelAt(15, 7), kBranco);
}

// x: 10..30 ∩ 20..40 = 20..30; y: 10..30 ∩ 0..40 = 10..30. Both are exclusive, so the ink ends at
// 29.
TEST(Canvas, RecorteIntersectaESolta) {
  auto c = Branca(40, 40);
  c->ClipRect(10, 10, 30, 30);
  c->ClipRect(20, 0, 40, 40); // interseção: 20..30
  c->FillRect(0, 0, 40, 40, 0x000000);
  Caixa k = Tinta(*c);
  EXPECT_EQ(k.l, 20);
  EXPECT_EQ(k.r, 29);
  EXPECT_EQ(k.t, 10);
  EXPECT_EQ(k.b, 29);
  c->ResetClip();
  c->FillRect(0, 0, 1, 1, 0x000000);
  EXPECT_EQ(c->PixelAt(0, 0), 0xFF000000u);
}

// At size 40, an H between 24 and 32 pixels tall is 60–80 % of the size.
TEST(Canvas, AlturaDaFonteEmPixelsDoCaractere) {
  // "height = −size": o corpo (em) tem size pixels; um "H" ocupa uns 70 % disso, não 133 % (pontos).
  auto c = Branca(200, 100);
  c->SetFont("Open Sans", 40, false, false);
  c->SetFontColor(0x000000);
  c->DrawTextLine(0, 0, 200, 100, "H", TextAlign::Left, false);
  Caixa k = Tinta(*c);
  ASSERT_FALSE(k.Vazia());
  int altura = k.b - k.t + 1;
  EXPECT_GE(altura, 24);
  EXPECT_LE(altura, 32);
}

// Width roughly doubles when the size doubles, and bold is wider. An embedded NUL neither ends the
// string nor adds width, so "Cai\0xa" measures exactly like "Caixa".
TEST(Canvas, LarguraDoTexto) {
  auto c = Canvas::Offscreen(10, 10);
  c->SetFont("Open Sans", 20, false, false);
  EXPECT_EQ(c->TextWidth(""), 0);
  int um = c->TextWidth("Caixa");
  EXPECT_GT(um, 20);
  EXPECT_GT(c->TextWidth("Caixa Livre"), um);
  c->SetFont("Open Sans", 40, false, false);
  EXPECT_NEAR(c->TextWidth("Caixa"), 2 * um, 3);
  c->SetFont("Open Sans", 20, true, false);
  EXPECT_GT(c->TextWidth("Caixa"), um);
  // UTF-8 inválido e NUL no meio não apagam o texto: os bytes ruins viram um caractere de troca.
  c->SetFont("Open Sans", 20, false, false);
  EXPECT_GT(c->TextWidth(std::string("Ca\xFF\xFEixa")), um);
  EXPECT_EQ(c->TextWidth(std::string("Cai\0xa", 6)), um);
}

// The box is x 20..280 and y 10..70, with its vertical middle at 40. Left-aligned ink starts near
// 20, right-aligned ink ends near 279, and centered ink leaves equal margins; the ink width must
// stay close to TextWidth.
TEST(Canvas, TextoNumaLinhaAlinhaECentraNaVertical) {
  struct Caso {
    const char *nome;
    TextAlign alinha;
  };
  const int l = 20, t = 10, r = 280, b = 70;
  for (const Caso &caso :
       std::vector<Caso>{{"esquerda", TextAlign::Left}, {"centro", TextAlign::Center}, {"direita", TextAlign::Right}}) {
    SCOPED_TRACE(caso.nome);
    auto c = Branca(300, 80);
    c->SetFont("Open Sans", 20, false, false);
    c->SetFontColor(0x000000);
    int largura = c->TextWidth("Total a pagar");
    c->DrawTextLine(l, t, r, b, "Total a pagar", caso.alinha, false);
    Caixa k = Tinta(*c);
    ASSERT_FALSE(k.Vazia());
    if (caso.alinha == TextAlign::Left) {
      EXPECT_NEAR(k.l, l, 3);
    } else if (caso.alinha == TextAlign::Right) {
      EXPECT_NEAR(k.r, r - 1, 3);
    } else {
      EXPECT_NEAR(k.l - l, r - 1 - k.r, 4);
    }
    EXPECT_NEAR(k.r - k.l + 1, largura, 4);
    EXPECT_NEAR((k.t + k.b) / 2.0, (t + b) / 2.0, 5); // o meio da tinta perto do meio da caixa
  }
}

// Long text is clipped to x 10..109 with or without ellipsis, and only the ellipsis version
// changes the ending. "Pão" fits, so both flags draw the same pixels.
TEST(Canvas, ReticenciasSoQuandoNaoCabe) {
  auto desenhar = [](const char *texto, bool reticencias) {
    auto c = Branca(200, 30);
    c->SetFont("Open Sans", 16, false, false);
    c->SetFontColor(0x000000);
    c->DrawTextLine(10, 0, 110, 30, texto, TextAlign::Left, reticencias);
    return c;
  };
  auto iguais = [](const Canvas &a, const Canvas &b) {
    for (int y = 0; y < a.Height(); ++y)
      for (int x = 0; x < a.Width(); ++x)
        if (a.PixelAt(x, y) != b.PixelAt(x, y))
          return false;
    return true;
  };
  const char *longo = "Refrigerante de cola garrafa 2 litros";
  auto com = desenhar(longo, true), sem = desenhar(longo, false);
  EXPECT_FALSE(iguais(*com, *sem)); // o fim virou "…"
  for (const Canvas *c : {com.get(), sem.get()}) {
    Caixa k = Tinta(*c);
    EXPECT_GE(k.l, 10); // recortado à caixa
    EXPECT_LE(k.r, 109);
  }
  EXPECT_TRUE(iguais(*desenhar("Pão", true), *desenhar("Pão", false))); // cabe: nada muda
}

// The box is 20..140 × 20..80: the ink must start near the top, take more than one 14-pixel line
// and stay inside the box.
TEST(Canvas, TextoQuebradoDesceDoTopoERecorta) {
  auto c = Branca(200, 200);
  c->SetFont("Open Sans", 14, false, false);
  c->SetFontColor(0x000000);
  const char *nota = "Use o mesmo login do seu sistema. Após entrar, os produtos são baixados para funcionar offline.";
  c->DrawTextWrapped(20, 20, 140, 80, nota, TextAlign::Left);
  Caixa k = Tinta(*c);
  ASSERT_FALSE(k.Vazia());
  EXPECT_LE(k.t, 26);           // começa no topo, não centrado
  EXPECT_GT(k.b - k.t, 2 * 14); // mais de uma linha
  EXPECT_GE(k.l, 20);
  EXPECT_LE(k.r, 139);
  EXPECT_LE(k.b, 79); // o que não cabe é cortado
}

// The 2-pixel pen lies inside [10, 50), so columns 10 and 49 are outline and 50 is untouched; the
// radius of 8 leaves corner (10, 10) white.
TEST(Canvas, RetanguloArredondadoComCanetaPorDentro) {
  auto c = Branca(60, 40);
  c->SetPen(0xFF0000, 2);
  c->SetBrush(0x00FF00);
  c->RoundRect(10, 10, 50, 30, 8, 8);
  EXPECT_EQ(c->PixelAt(10, 20), 0xFFFF0000u); // contorno na primeira coluna
  EXPECT_EQ(c->PixelAt(49, 20), 0xFFFF0000u); // e na última antes da direita
  EXPECT_EQ(c->PixelAt(50, 20), kBranco);
  EXPECT_EQ(c->PixelAt(30, 12), 0xFF00FF00u); // o pincel por dentro
  EXPECT_EQ(c->PixelAt(10, 10), kBranco);     // canto arredondado
  c->SetPenNone();
  c->SetBrush(0x0000FF);
  c->RoundRect(10, 32, 50, 38, 0, 0);
  EXPECT_EQ(c->PixelAt(10, 32), 0xFF0000FFu); // sem caneta e raio 0: cobre [l, r) × [t, b) exato
  EXPECT_EQ(c->PixelAt(49, 37), 0xFF0000FFu);
  EXPECT_EQ(c->PixelAt(50, 37), kBranco);
  EXPECT_EQ(c->PixelAt(49, 38), kBranco);
}

// Triangle (10,40), (40,40), (10,70) has its long side on x + y = 80: (15,45) sums to 60 and is
// inside, (35,65) sums to 100 and is outside. Bezier midpoint: y = (90 + 3·50 + 3·50 + 90)/8 = 60
// and x = (50 + 3·50 + 3·90 + 90)/8 = 70. The arc's circle is centred at (115,55) with radius 15.
TEST(Canvas, FigurasCaemOndeForamPedidas) {
  auto c = Branca(140, 100);
  c->SetPen(0x000000, 1);
  c->Line(10, 5, 30, 5);
  EXPECT_EQ(c->PixelAt(10, 5), 0xFF000000u);
  EXPECT_EQ(c->PixelAt(29, 5), 0xFF000000u);
  EXPECT_EQ(c->PixelAt(30, 5), kBranco); // como o LineTo: o ponto final não é pintado
  EXPECT_EQ(c->PixelAt(20, 4), kBranco);
  EXPECT_EQ(c->PixelAt(20, 6), kBranco);

  c->SetPenNone();
  c->SetBrush(0x000000);
  c->Ellipse(40, 10, 80, 30);
  EXPECT_EQ(c->PixelAt(60, 20), 0xFF000000u);
  EXPECT_EQ(c->PixelAt(41, 11), kBranco);

  c->Polygon({{10, 40}, {40, 40}, {10, 70}});
  EXPECT_EQ(c->PixelAt(15, 45), 0xFF000000u);
  EXPECT_EQ(c->PixelAt(35, 65), kBranco);
  // Sem caneta o polígono não vai ao meio do pixel: um quadrado inteiro sai nítido, [l, r) × [t, b).
  c->Polygon({{50, 40}, {60, 40}, {60, 50}, {50, 50}});
  EXPECT_EQ(c->PixelAt(50, 40), 0xFF000000u);
  EXPECT_EQ(c->PixelAt(59, 49), 0xFF000000u);
  EXPECT_EQ(c->PixelAt(60, 45), kBranco);
  EXPECT_EQ(c->PixelAt(55, 50), kBranco);

  // Bézier de (50,90) a (90,90) com controles em y 50: o ponto do meio fica em y 60.
  c->SetPen(0x000000, 2);
  c->PolyBezier({{50, 90}, {50, 50}, {90, 50}, {90, 90}});
  EXPECT_NE(c->PixelAt(70, 60), kBranco);
  EXPECT_EQ(c->PixelAt(70, 52), kBranco);
  EXPECT_EQ(c->PixelAt(70, 75), kBranco);

  // Arco de 0° a 90°, sentido horário: o quarto de baixo à direita do círculo (100..130, 40..70).
  c->Arc(100, 40, 130, 70, 0, 90);
  Caixa k = Tinta(*c, 100, 40, 130, 70);
  ASSERT_FALSE(k.Vazia());
  EXPECT_GE(k.l, 113);
  EXPECT_GE(k.t, 53);
  EXPECT_GE(k.r, 127);
  EXPECT_GE(k.b, 67);
}

// Stretched to 60×60, each pixel of the 2×2 PNG covers a 30×30 square, and each half of the 16×8
// JPEG is 30 wide. The sample points sit well inside those areas, and JPEG gets a tolerance of 12
// for lossy colour.
TEST(Picture, PngEJpegDeArquivoEDaMemoriaEsticados) {
  struct Caso {
    const char *arquivo;
    bool daMemoria;
    std::vector<std::tuple<int, int, uint32_t>> pontos; // ponto da tela e a cor esperada
    int tolerancia;
  };
  // quatro_cores.png: 2×2 vermelho, verde / azul, branco. vermelho_azul.jpg: 16×8, metade de cada.
  std::vector<std::tuple<int, int, uint32_t>> quatro = {
      {8, 8, 0xFF0000}, {52, 8, 0x00FF00}, {8, 52, 0x0000FF}, {52, 52, 0xFFFFFF}};
  std::vector<std::tuple<int, int, uint32_t>> duas = {{8, 30, 0xDC1E1E}, {52, 30, 0x141EC8}};
  // cmyk_vermelho_azul.jpg: o mesmo em CMYK com marcador Adobe (valores invertidos, como grava o Photoshop).
  std::vector<std::tuple<int, int, uint32_t>> cmyk = {{8, 30, 0xFF0000}, {52, 30, 0x0000FF}};
  for (const Caso &caso : std::vector<Caso>{{"quatro_cores.png", false, quatro, 0},
                                            {"quatro_cores.png", true, quatro, 0},
                                            {"vermelho_azul.jpg", false, duas, 12},
                                            {"vermelho_azul.jpg", true, duas, 12},
                                            {"cmyk_vermelho_azul.jpg", false, cmyk, 12}}) {
    SCOPED_TRACE(testing::Message() << caso.arquivo << (caso.daMemoria ? " da memória" : " do arquivo"));
    Picture p;
    std::string erro;
    bool ok = caso.daMemoria ? p.LoadFromMemory(LerArquivo(kFixtures + caso.arquivo), &erro)
                             : p.LoadFromFile(kFixtures + caso.arquivo, &erro);
    ASSERT_TRUE(ok) << erro;
    auto c = Branca(70, 70);
    c->DrawPicture(p, 0, 0, 60, 60); // esticada 30× ou mais
    for (auto [x, y, cor] : caso.pontos)
      CorPerto(c->PixelAt(x, y), cor, caso.tolerancia);
    EXPECT_EQ(c->PixelAt(65, 30), kBranco); // nada fora do retângulo
    EXPECT_EQ(c->PixelAt(30, 65), kBranco);
  }
}

// A good 2-pixel-wide PNG is loaded before each bad input. The failed load must return an error
// text and leave Width at 2, and a missing file leaves a new Picture empty.
TEST(Picture, BytesRuinsFalhamSemTrocarAImagem) {
  std::string png = LerArquivo(kFixtures + "quatro_cores.png");
  std::string jpg = LerArquivo(kFixtures + "vermelho_azul.jpg");
  // Cabeçalho PNG que promete 100000 × 100000: recusado antes de alocar.
  std::string gigante = png.substr(0, 33);
  // In a PNG, bytes 16–19 and 20–23 are the IHDR width and height as 4-byte big-endian numbers; 33
  // bytes cover the 8-byte signature plus the whole IHDR chunk.
  gigante[16] = 0, gigante[17] = 1, gigante[18] = char(0x86), gigante[19] = char(0xA0);
  gigante[20] = 0, gigante[21] = 1, gigante[22] = char(0x86), gigante[23] = char(0xA0);
  struct Caso {
    const char *nome;
    std::string dados;
  };
  for (const Caso &caso : std::vector<Caso>{{"vazio", ""},
                                            {"texto", "<html>não é imagem</html>"},
                                            {"png truncado", png.substr(0, png.size() / 2)},
                                            {"png gigante", gigante},
                                            {"só a assinatura jpeg", jpg.substr(0, 3)},
                                            {"jpeg sem quadro", jpg.substr(0, 20)}}) {
    SCOPED_TRACE(caso.nome);
    Picture p;
    ASSERT_TRUE(p.LoadFromMemory(png));
    std::string erro;
    EXPECT_FALSE(p.LoadFromMemory(caso.dados, &erro));
    EXPECT_FALSE(erro.empty());
    EXPECT_EQ(p.Width(), 2); // a anterior fica
  }
  Picture p;
  EXPECT_FALSE(p.LoadFromFile(testing::TempDir() + "/nao-existe.png"));
  EXPECT_TRUE(p.Empty());
}

// The opaque left half must come back exact, and the right half must keep its alpha of 128 with a
// red colour; writing into a folder that does not exist must fail.
TEST(Canvas, GravaPngQueSeLeDeVolta) {
  auto c = Canvas::Offscreen(4, 3);
  c->FillRect(0, 0, 2, 3, 0x2E9CDB);
  c->FillRectAlpha(2, 0, 4, 3, 0xFF0000, 128); // meio transparente sobre o vazio
  std::string caminho = testing::TempDir() + "/canvas_volta_" + std::to_string(getpid()) + ".png";
  ASSERT_TRUE(c->WritePng(caminho));
  Picture p;
  ASSERT_TRUE(p.LoadFromFile(caminho));
  auto d = Canvas::Offscreen(4, 3);
  d->DrawPicture(p, 0, 0, 4, 3);
  EXPECT_EQ(d->PixelAt(1, 1), 0xFF2E9CDBu);
  EXPECT_EQ(d->PixelAt(3, 1) >> 24, 128u);
  CorPerto(d->PixelAt(3, 1), 0xFF0000, 2);
  EXPECT_FALSE(c->WritePng(testing::TempDir() + "/pasta-que-nao-existe/x.png"));
}

// Skipped when Open Sans is missing. A name matches either a family or a family plus a style, and
// the default sans family must itself resolve to an installed font.
TEST(Fontes, InstaladaPorFamiliaOuFamiliaEEstilo) {
  if (!plat::FontInstalled("Open Sans"))
    GTEST_SKIP() << "fonts-open-sans não instalado";
  EXPECT_TRUE(plat::FontInstalled("Open Sans Semibold"));
  EXPECT_TRUE(plat::FontInstalled("Open Sans Light"));
  EXPECT_TRUE(plat::FontInstalled("Open Sans Bold")); // família "Open Sans" + estilo "Bold"
  EXPECT_FALSE(plat::FontInstalled("Open Sans Inexistente"));
  EXPECT_FALSE(plat::FontInstalled("Fonte Que Nao Existe"));
  EXPECT_FALSE(plat::FontInstalled(""));
  std::string padrao = plat::DefaultSansFamily();
  EXPECT_FALSE(padrao.empty());
  EXPECT_TRUE(plat::FontInstalled(padrao));
}
