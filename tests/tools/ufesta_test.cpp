// Os cartões de festa: a época de uma data, o aniversário guardado, o primeiro nome, o ruído fixo e a mistura de
// cores; e cada quadro é uma função do tempo, desenhado só dentro do seu retângulo.
#include "tools/ufesta.h"

#include "platform/canvas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using plat::EncodeDateTime;

// Pins the exact output for seeds 0 and 1. The loop then checks the range and the four-decimal
// rounding, including the largest signed and unsigned 32-bit inputs.
TEST(Festa, RuidoHashComOsValoresConhecidos) {
  EXPECT_DOUBLE_EQ(RuidoHash(0), 0.4117);
  EXPECT_DOUBLE_EQ(RuidoHash(1), 0.531);
  // Sempre em [0, 1) com 4 casas, também onde a multiplicação dá a volta nos 32 bits.
  for (uint32_t n : {2u, 7u, 12345u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
    const double v = RuidoHash(n);
    EXPECT_GE(v, 0.0) << n;
    EXPECT_LT(v, 1.0) << n;
    // Scaling by 10000 must give a whole number, e.g. 0.531 × 10000 = 5310; a fifth decimal would
    // leave a fraction.
    EXPECT_DOUBLE_EQ(v * 10000, std::round(v * 10000)) << n;
  }
}

TEST(Festa, DataFestivaDeCadaDia) {
  // Type 1 is expected only on 24 and 25 December and type 2 only on 31 December and 1 January.
  // The days around them, mid-year and the leap day 29 February all give 0.
  const struct {
    int ano, mes, dia, tipo;
  } casos[] = {{2026, 12, 23, 0}, {2026, 12, 24, 1}, {2026, 12, 25, 1}, {2026, 12, 26, 0}, {2026, 12, 30, 0},
               {2026, 12, 31, 2}, {2027, 1, 1, 2},   {2027, 1, 2, 0},   {2026, 6, 15, 0},  {2028, 2, 29, 0}};
  for (const auto &c : casos) {
    SCOPED_TRACE(std::to_string(c.dia) + "/" + std::to_string(c.mes));
    // Qualquer hora do dia: a meia-noite e o último segundo.
    EXPECT_EQ(DataFestiva(EncodeDateTime(c.ano, c.mes, c.dia, 0, 0, 0)), c.tipo);
    EXPECT_EQ(DataFestiva(EncodeDateTime(c.ano, c.mes, c.dia, 23, 59, 59)), c.tipo);
  }
}

TEST(Festa, EhAniversarioSoPeloMesEDia) {
  const plat::TDateTime hoje = EncodeDateTime(2026, 3, 15, 14, 30, 0);
  // Only year-month-day with a two-digit month and day matches, and text after the day is allowed.
  // The year plays no part, so a birth date equal to today matches. Single-digit months, a missing
  // year, letters and slash formats all fail.
  const struct {
    const char *nascimento;
    bool sim;
  } casos[] = {{"1990-03-15", true},  {"2026-03-15", true},  {"1990-03-15T00:00:00", true},
               {"1990-03-16", false}, {"1990-04-15", false}, {"1990-3-15", false},
               {"03-15", false},      {"", false},           {"1990-xx-15", false},
               {"15/03/1990", false}};
  for (const auto &c : casos)
    EXPECT_EQ(EhAniversario(c.nascimento, hoje), c.sim) << c.nascimento;
}

TEST(Festa, PrimeiroNome) {
  // Leading spaces and tabs are skipped, and the word ends at the next blank. Case changes touch
  // ASCII letters only: the two bytes of Ã in "JOÃO" pass through unchanged, giving "JoÃo".
  const struct {
    const char *nome, *primeiro;
  } casos[] = {{"  maria da silva", "Maria"},
               {"JOÃO PEREIRA", "JoÃo"},
               {"ana", "Ana"},
               {"", ""},
               {"   ", ""},
               {"\tbia\tlima", "Bia"},
               {"Zé", "Zé"},
               {"x", "X"}};
  for (const auto &c : casos)
    EXPECT_EQ(PrimeiroNome(c.nome), c.primeiro) << c.nome;
}

TEST(Festa, MisturarCorPrendeAFracaoEArredondaCadaCanal) {
  EXPECT_EQ(MisturarCor(0x000000, 0xFFFFFF, 0), 0x000000u);
  EXPECT_EQ(MisturarCor(0x000000, 0xFFFFFF, 1), 0xFFFFFFu);
  // Fractions outside [0, 1] are clamped, so −3 gives the first color and 7 the second.
  EXPECT_EQ(MisturarCor(0x000000, 0xFFFFFF, -3), 0x000000u);
  EXPECT_EQ(MisturarCor(0x000000, 0xFFFFFF, 7), 0xFFFFFFu);
  // 0 + 0.5 × 255 = 127.5 → 128 (par); 0 + 0.5 × 1 = 0.5 → 0 (par); 3 + 0.5 × 2 = 4.
  EXPECT_EQ(MisturarCor(0x000003, 0xFF0105, 0.5), 0x800004u);
  // Red 200 + 0.25 × (27 − 200) = 156.75 → 157 (0x9D); green 32 − 4 = 28 (0x1C); blue 43 + 2.5 =
  // 45.5 → 46 (0x2E), the half going to the even value.
  EXPECT_EQ(MisturarCor(0xC8202B, 0x1B1035, 0.25), 0x9D1C2Eu);
}

// ---- quadros ----

std::string Png(const std::function<void(TCanvas &)> &desenhar, int w, int h) {
  auto c = plat::Canvas::Offscreen(w, h);
  desenhar(*c);
  // The name joins the process id and rand(), so test processes running at once write different
  // files. The bytes are read back whole and the file is removed, letting two renders be compared
  // byte for byte.
  const std::string caminho = (std::filesystem::temp_directory_path() /
                               ("festa-" + std::to_string(getpid()) + "-" + std::to_string(rand()) + ".png"))
                                  .string();
  EXPECT_TRUE(c->WritePng(caminho));
  std::string bytes;
  // If the file can't be opened, the result is empty; the WritePng expectation above has already
  // reported the failure.
  if (FILE *f = std::fopen(caminho.c_str(), "rb")) {
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
      bytes.append(buf, n);
    std::fclose(f);
  }
  std::filesystem::remove(caminho);
  return bytes;
}

// Pixels pintados fora do retângulo (a tela começa transparente) e quantos dentro.
void ContarPixels(const std::function<void(TCanvas &)> &desenhar, int w, int h, const TRect &r, int &fora,
                  int &dentro) {
  auto c = plat::Canvas::Offscreen(w, h);
  desenhar(*c);
  // Both counters are reset here, so the caller's starting values don't matter.
  fora = dentro = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (c->PixelAt(x, y) != 0)
        ++(Dentro(r, x, y) ? dentro : fora);
}

TEST(Festa, CadaAnimacaoSoDentroDoRetanguloEIgualNoMesmoTempo) {
  const TRect r{40, 30, 360, 230};
  const struct {
    const char *nome;
    std::function<void(TCanvas &, uint64_t)> desenhar;
  } animacoes[] = {
      {"neve", [&](TCanvas &c, uint64_t t) { DesenharNeve(c, r, 0xDCEBFF, t); }},
      {"fogos escuros", [&](TCanvas &c, uint64_t t) { DesenharFogos(c, r, 0x1B1035, t); }},
      {"fogos claros", [&](TCanvas &c, uint64_t t) { DesenharFogos(c, r, 0xFFF4E0, t); }},
      {"confete", [&](TCanvas &c, uint64_t t) { DesenharConfete(c, r, t); }},
      {"baloes", [&](TCanvas &c, uint64_t t) { DesenharBaloes(c, r, t); }},
  };
  for (const auto &a : animacoes)
    for (uint64_t t : {0ull, 450ull, 1234ull, 60000ull, 3600000ull}) {
      SCOPED_TRACE(std::string(a.nome) + " t=" + std::to_string(t));
      const auto quadro = [&](TCanvas &c) { a.desenhar(c, t); };
      int fora = 0, dentro = 0;
      // The 400×260 canvas leaves 40 px left and right and 30 px above and below r, so any stray
      // pixel lands on the canvas and is counted as outside.
      ContarPixels(quadro, 400, 260, r, fora, dentro);
      EXPECT_EQ(fora, 0);
      EXPECT_GT(dentro, 0);
      // Two renders at the same t must give identical PNG bytes: a frame depends only on its
      // arguments, even an hour in (3600000 ms).
      EXPECT_EQ(Png(quadro, 400, 260), Png(quadro, 400, 260));
    }
}

bool Igual(const TRect &a, const TRect &b) {
  return a.Left == b.Left && a.Top == b.Top && a.Right == b.Right && a.Bottom == b.Bottom;
}

TEST(Festa, CadaCartaoIgualNoMesmoTempoESoDentroDoSeuRetangulo) {
  const int w = 1024, h = 768;
  for (int tipo : {kFestaNatal, kFestaAnoNovo, kFestaAniversario}) {
    SCOPED_TRACE("tipo " + std::to_string(tipo));
    TRect botao{};
    const auto quadro = [&](TCanvas &c) {
      // botao is an output: drawing fills it with the button rectangle, which must equal
      // BotaoCartaoFesta for the same screen size.
      DesenharCartaoFesta(c, w, h, tipo, "  maria silva", 2027, 42, 0.7, 5321, botao);
    };
    EXPECT_EQ(Png(quadro, w, h), Png(quadro, w, h));
    int fora = 0, dentro = 0;
    ContarPixels(quadro, w, h, RetanguloCartaoFesta(w, h), fora, dentro);
    EXPECT_EQ(fora, 0);
    EXPECT_GT(dentro, 0);
    // O botão fica dentro do cartão, onde o clique o procura.
    const TRect r = RetanguloCartaoFesta(w, h);
    // Right and Bottom are exclusive, hence the − 1 when checking the far corner.
    EXPECT_TRUE(Dentro(r, botao.Left, botao.Top) && Dentro(r, botao.Right - 1, botao.Bottom - 1));
    EXPECT_TRUE(Igual(BotaoCartaoFesta(w, h), botao));
  }
  TRetangulosAniversario ret;
  const auto pergunta = [&](TCanvas &c) {
    ret = DesenharPerguntaAniversario(c, w, h, "ana", "150319", "Mês inválido.", 37, 0.6, 777);
  };
  EXPECT_EQ(Png(pergunta, w, h), Png(pergunta, w, h));
  int fora = 0, dentro = 0;
  ContarPixels(pergunta, w, h, RetanguloPerguntaAniversario(w, h), fora, dentro);
  EXPECT_EQ(fora, 0);
  EXPECT_GT(dentro, 0);
  for (const TRect &b : {ret.Campo, ret.Fechar, ret.Salvar, ret.Depois}) {
    EXPECT_TRUE(Dentro(ret.Caixa, b.Left, b.Top) && Dentro(ret.Caixa, b.Right - 1, b.Bottom - 1));
    EXPECT_LT(b.Left, b.Right);
  }
  // The top-left corner of Depois must lie outside Salvar, so Depois does not start inside the
  // Salvar button.
  EXPECT_FALSE(Dentro(ret.Salvar, ret.Depois.Left, ret.Depois.Top));
  // O clique usa a mesma geometria que a pintura, em qualquer tamanho de tela.
  for (const auto &[lw, lh] : {std::pair{w, h}, std::pair{1920, 1080}, std::pair{500, 300}}) {
    SCOPED_TRACE(std::to_string(lw) + "x" + std::to_string(lh));
    TRetangulosAniversario pintado;
    auto c = TCanvas::Offscreen(lw, lh);
    pintado = DesenharPerguntaAniversario(*c, lw, lh, "ana", "", "", 10, 0.5, 0);
    // The geometry is computed without drawing and compared edge by edge with the rectangles that
    // painting returned.
    const TRetangulosAniversario g = GeometriaPerguntaAniversario(lw, lh);
    EXPECT_TRUE(Igual(g.Caixa, pintado.Caixa) && Igual(g.Campo, pintado.Campo) && Igual(g.Fechar, pintado.Fechar) &&
                Igual(g.Salvar, pintado.Salvar) && Igual(g.Depois, pintado.Depois));
  }
}

TEST(Festa, DataDigitadaComAsBarras) {
  // Slashes go in after the second and fourth digits only once a later digit exists: "15" stays as
  // typed, while "150" becomes "15/0".
  const struct {
    const char *digitos, *tela;
  } casos[] = {{"", ""},
               {"1", "1"},
               {"15", "15"},
               {"150", "15/0"},
               {"1503", "15/03"},
               {"15031", "15/03/1"},
               {"15031990", "15/03/1990"}};
  for (const auto &c : casos)
    EXPECT_EQ(DataDigitada(c.digitos), c.tela) << c.digitos;
}

} // namespace
