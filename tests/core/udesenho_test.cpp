#include "core/udesenho.h"
#include "core/utexto.h"
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr uint32_t kBranco = 0xFFFFFFFF;

std::unique_ptr<TCanvas> Tela(int w, int h, TCor fundo) {
  auto c = TCanvas::Offscreen(w, h);
  PreencherRetangulo(*c, {0, 0, w, h}, fundo);
  return c;
}

// Pixels quase pretos (tinta de texto preto; o fundo escurecido a meio ainda passa de 64) dentro de r.
int Escuros(const TCanvas &c, const TRect &r) {
  int n = 0;
  for (int y = r.Top; y < r.Bottom; ++y)
    for (int x = r.Left; x < r.Right; ++x) {
      uint32_t p = c.PixelAt(x, y);
      if (((p >> 16) & 0xFF) < 64 && ((p >> 8) & 0xFF) < 64 && (p & 0xFF) < 64)
        ++n;
    }
  return n;
}

int Canal(uint32_t px, int desl) {
  return int((px >> desl) & 0xFF);
}

class UDesenho : public testing::Test {
protected:
  void SetUp() override { EscolherFontes(); }
  void TearDown() override { plat::test_clock::Release(); }
};

} // namespace

TEST_F(UDesenho, EscolherFontesCaiParaAOpenSans) {
  if (plat::FontInstalled("Segoe UI") || !plat::FontInstalled("Open Sans"))
    GTEST_SKIP() << "esta máquina não tem o conjunto de fontes do caixa (só Open Sans)";
  EXPECT_EQ(FonteNormal, "Open Sans");
  EXPECT_EQ(FonteSemi, "Open Sans Semibold");
  EXPECT_EQ(FonteLeve, "Open Sans Light");
}

TEST_F(UDesenho, DefinirFonteEscolheFaceEPeso) {
  // Mesma palavra, mesmo tamanho: negrito > semi > normal > leve em largura, como nas faces da Open Sans.
  auto c = TCanvas::Offscreen(10, 10);
  auto largura = [&](TEstiloFonte estilo) {
    DefinirFonte(*c, 30, estilo, 0);
    return LarguraTexto(*c, "Vendedor");
  };
  if (FonteSemi == FonteNormal || FonteLeve == FonteNormal)
    GTEST_SKIP() << "sem faces semi e leve próprias";
  EXPECT_GT(largura(TEstiloFonte::Negrito), largura(TEstiloFonte::Semi));
  EXPECT_GT(largura(TEstiloFonte::Semi), largura(TEstiloFonte::Normal));
  EXPECT_GT(largura(TEstiloFonte::Normal), largura(TEstiloFonte::Leve));
  EXPECT_EQ(largura(static_cast<TEstiloFonte>(7)), largura(TEstiloFonte::Normal)); // fora do enum: normal
}

TEST_F(UDesenho, CaixaComBordaMaisLargaQueORaioTemMioloDeCantosRetos) {
  auto c = Tela(140, 80, 0xFFFFFF);
  // Raio 4, borda 8: o miolo (18..102 × 18..52) tem raio max(0, 4 − 8) = 0.
  DesenharCaixa(*c, {10, 10, 110, 60}, 4, 8, 0xFF0000, 0x00FF00);
  EXPECT_EQ(c->PixelAt(18, 18), 0xFF00FF00u); // os quatro cantos do miolo, cheios
  EXPECT_EQ(c->PixelAt(101, 18), 0xFF00FF00u);
  EXPECT_EQ(c->PixelAt(18, 51), 0xFF00FF00u);
  EXPECT_EQ(c->PixelAt(101, 51), 0xFF00FF00u);
  EXPECT_EQ(c->PixelAt(17, 17), 0xFFFF0000u); // logo fora do miolo, a borda
  EXPECT_EQ(c->PixelAt(102, 52), 0xFFFF0000u);
  EXPECT_EQ(c->PixelAt(14, 10), 0xFFFF0000u); // o anel cobre de Left a Right − 1
  EXPECT_EQ(c->PixelAt(109, 30), 0xFFFF0000u);
  EXPECT_EQ(c->PixelAt(110, 30), kBranco); // direita e base exclusivas
  EXPECT_EQ(c->PixelAt(60, 60), kBranco);
  EXPECT_NE(c->PixelAt(10, 10), 0xFFFF0000u); // o canto de fora é arredondado

  // Raio maior que a borda: o miolo arredonda com raio − borda.
  auto d = Tela(140, 80, 0xFFFFFF);
  DesenharCaixa(*d, {10, 10, 110, 60}, 20, 4, 0xFF0000, 0x00FF00);
  EXPECT_NE(d->PixelAt(14, 14), 0xFF00FF00u);
  EXPECT_EQ(d->PixelAt(60, 14), 0xFF00FF00u);

  // Sem cor de borda: um preenchimento só, sem anel.
  auto e = Tela(140, 80, 0xFFFFFF);
  DesenharCaixa(*e, {10, 10, 110, 60}, 0, 8, SemCor, 0x00FF00);
  EXPECT_EQ(e->PixelAt(10, 10), 0xFF00FF00u);
  EXPECT_EQ(e->PixelAt(109, 59), 0xFF00FF00u);
}

TEST_F(UDesenho, PreencheArredondadoVazioNaoPinta) {
  auto c = Tela(40, 40, 0xFFFFFF);
  PreencheArredondadoSuave(*c, 20, 10, 20, 30, 4, 0); // direita = esquerda
  PreencheArredondadoSuave(*c, 10, 30, 30, 10, 4, 0); // base acima do topo
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x)
      ASSERT_EQ(c->PixelAt(x, y), kBranco) << x << "," << y;
  // Coordenadas fracionárias vão ao pixel inteiro mais perto: 9,6..30,4 cobre 10..29.
  PreencheArredondadoSuave(*c, 9.6, 9.6, 30.4, 30.4, 0, 0);
  EXPECT_EQ(c->PixelAt(10, 10), 0xFF000000u);
  EXPECT_EQ(c->PixelAt(29, 29), 0xFF000000u);
  EXPECT_EQ(c->PixelAt(9, 9), kBranco);
  EXPECT_EQ(c->PixelAt(30, 30), kBranco);
}

TEST_F(UDesenho, CursorVisivel550msDeCadaSegundo) {
  struct Caso {
    uint64_t ticks;
    bool visivel;
  };
  for (const Caso &c : std::vector<Caso>{
           {0, true}, {549, true}, {550, false}, {999, false}, {1000, true}, {123456549, true}, {123456550, false}}) {
    SCOPED_TRACE(c.ticks);
    plat::test_clock::Freeze(c.ticks, 45000);
    EXPECT_EQ(CursorVisivel(), c.visivel);
  }
  // O cursor desenhado segue a fase: 2 px de largura, altura centrada em y.
  plat::test_clock::Freeze(100, 45000);
  auto t = Tela(20, 40, 0xFFFFFF);
  DesenharCursor(*t, 5, 20, 0x000000, 10);
  EXPECT_EQ(t->PixelAt(5, 15), 0xFF000000u);
  EXPECT_EQ(t->PixelAt(6, 24), 0xFF000000u);
  EXPECT_EQ(t->PixelAt(7, 20), kBranco);
  EXPECT_EQ(t->PixelAt(5, 14), kBranco);
  EXPECT_EQ(t->PixelAt(5, 25), kBranco);
  // Com o campo: no meio da altura do campo, onde quer que ele esteja na tela.
  auto campo = Tela(20, 200, 0xFFFFFF);
  DesenharCursor(*campo, 5, TRect{0, 100, 20, 140}, 0x000000, 10);
  EXPECT_EQ(campo->PixelAt(5, 115), 0xFF000000u);
  EXPECT_EQ(campo->PixelAt(5, 124), 0xFF000000u);
  EXPECT_EQ(campo->PixelAt(5, 114), kBranco);
  EXPECT_EQ(campo->PixelAt(5, 20), kBranco);
  plat::test_clock::Advance(500); // 600: apagado
  auto u = Tela(20, 40, 0xFFFFFF);
  DesenharCursor(*u, 5, 20, 0x000000, 10);
  EXPECT_EQ(u->PixelAt(5, 20), kBranco);
}

TEST_F(UDesenho, ClarearCor) {
  EXPECT_EQ(ClarearCor(0x2E9CDB, 1), 0x2E9CDBu);
  EXPECT_EQ(ClarearCor(0x2E9CDB, 0), 0xFFFFFFu);
  // Azul da marca 70 % do caminho até o branco: 255 − (255 − c) × 0,3.
  EXPECT_EQ(ClarearCor(0x2E9CDB, 0.3), 0xC0E1F4u);
  EXPECT_EQ(ClarearCor(0x000000, 2), 0x000000u); // fora de 0..1 não passa dos limites do canal
  EXPECT_EQ(CorRgb(0x12345678), 0x345678u);
  EXPECT_EQ(MeiaAltura({0, 10, 5, 41}), 15);
}

TEST_F(UDesenho, LogosDeEpocaEmbutidos) {
  for (const char *nome : {"NATAL_LOGIN", "NATAL_VENDA"}) {
    SCOPED_TRACE(nome);
    plat::Picture p;
    ASSERT_TRUE(CarregarLogoRecurso(p, nome));
    EXPECT_GT(p.Width(), 40);
    EXPECT_GT(p.Height(), 40);
  }
  plat::Picture p;
  EXPECT_FALSE(CarregarLogoRecurso(p, "NAO_EXISTE"));
  EXPECT_TRUE(p.Empty());
}

// Uma tela pequena desenhada só com o kit, sem monitor: o que um teste de tela de venda faria.
TEST_F(UDesenho, TelaDesenhadaForaDaTela) {
  const int W = 480, H = 200;
  auto c = Tela(W, H, 0x2E9CDB);
  const TRect cartao{20, 20, 460, 180};
  DesenharCaixa(*c, cartao, 16, 2, 0xABD7F1, 0xFFFFFF);
  const TRect titulo{40, 30, 440, 70};
  DefinirFonte(*c, 24, TEstiloFonte::Negrito, 0x000000);
  DesenharTexto(*c, titulo, "Caixa Livre", TAlinha::Centro, false);
  const TRect total{40, 80, 440, 120};
  DefinirFonte(*c, 20, TEstiloFonte::Semi, 0x000000);
  DesenharTexto(*c, total, FormatarReais(1234.5), TAlinha::Direita, false);
  PreencherTranslucido(*c, {0, 0, W, H}, 0x000000, 128); // escurece tudo por trás de um aviso
  const TRect aviso{100, 140, 380, 170};
  PreencherRetangulo(*c, aviso, 0xFFFFFF);
  DefinirFonte(*c, 14, TEstiloFonte::Normal, 0x000000);
  DesenharTexto(*c, aviso, "Venda de EXEMPLO: não foi gravada nem enviada.", TAlinha::Centro, true);

  std::string png = testing::TempDir() + "/tela_kit_" + std::to_string(getpid()) + ".png";
  ASSERT_TRUE(c->WritePng(png));
  plat::Picture lida;
  ASSERT_TRUE(lida.LoadFromFile(png));
  EXPECT_EQ(lida.Width(), W);

  // Texto dentro das caixas: tinta escura dentro, nenhuma na faixa vazia entre elas.
  EXPECT_GT(Escuros(*c, {titulo.Left, titulo.Top, titulo.Right, titulo.Bottom}), 50);
  EXPECT_GT(Escuros(*c, {total.Left, total.Top, total.Right, total.Bottom}), 50);
  EXPECT_GT(Escuros(*c, aviso), 50);
  EXPECT_EQ(Escuros(*c, {40, 71, 440, 79}), 0);
  EXPECT_EQ(Escuros(*c, {40, 121, 440, 139}), 0);
  EXPECT_EQ(Escuros(*c, {40, 80, 240, 120}), 0); // o total está alinhado à direita

  // O translúcido a 128 sobre o branco do cartão e sobre o azul do fundo: metade de cada canal, ±2.
  for (auto [x, y, antes] : std::vector<std::tuple<int, int, uint32_t>>{{60, 160, 0xFFFFFF}, {5, 5, 0x2E9CDB}}) {
    SCOPED_TRACE(testing::Message() << x << "," << y);
    uint32_t p = c->PixelAt(x, y);
    for (int desl : {16, 8, 0})
      EXPECT_NEAR(Canal(p, desl), Canal(antes, desl) * 127 / 255, 2);
  }
}
