/*
 * Draws three greeting cards, for Christmas, birthday and New Year, plus a prompt that asks for a
 * birthday date, and decides from a date which card applies. Every animation is a pure function of
 * the millisecond clock and the deterministic RuidoHash, so no particle state survives between
 * frames: each flake, spark, confetto or balloon gets fixed hash seeds from its index and wraps
 * its position with Mod. The Retangulo, Botao and Geometria functions compute the same rectangles
 * the drawing functions use, so callers can hit-test the buttons without painting. Each animation
 * draws inside a TRecorte that clips it to its band.
 */
#include "tools/ufesta.h"

#include "core/upaleta.h"
#include "platform/text.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double kPi = std::numbers::pi;

// O arredondamento do kit: o meio vai para o par (nearbyint no modo padrão).
int Arred(double v) {
  return static_cast<int>(std::nearbyint(v));
}

double h(uint32_t n) {
  return RuidoHash(n);
}

// Resto sempre não negativo (o tempo e as posições nunca dão negativo, mas uma divisão por zero não passa).
int64_t Mod(int64_t a, int64_t b) {
  if (b <= 0)
    return 0;
  // C++ keeps the sign of the dividend, so for a=-3 and b=5 the remainder -3 is corrected to 2.
  const int64_t r = a % b;
  return r < 0 ? r + b : r;
}

int Canal(TCor c, int desloc) {
  // Shifts of 16, 8 or 0 pick one byte of the packed color.
  return static_cast<int>((c >> desloc) & 0xFF);
}

// Cada animação pinta recortada ao seu retângulo: a borda suavizada de um disco encostado nunca vaza.
struct TRecorte {
  TCanvas &c;
  // The clip is set in the constructor and released in the destructor, so every return path of a
  // drawing function unclips; copying is deleted so the release happens only once.
  TRecorte(TCanvas &canvas, const TRect &r) : c(canvas) { RecortarRetangulo(c, r.Left, r.Top, r.Right, r.Bottom); }
  ~TRecorte() { SoltarRecorte(c); }
  TRecorte(const TRecorte &) = delete;
  TRecorte &operator=(const TRecorte &) = delete;
};

void Texto(TCanvas &c, const TRect &r, std::string_view s, int tamanho, TEstiloFonte tipo, TCor cor, TAlinha a) {
  DefinirFonte(c, tamanho, tipo, cor);
  DesenharTexto(c, r, s, a, true);
}

// "Fecha sozinho em N s" sobre a barra do tempo que resta.
void DesenharContagem(TCanvas &c, const TRect &r, int segundos, double fracao, TCor cor) {
  Texto(c, {r.Left, r.Top, r.Right, r.Top + 18}, "Fecha sozinho em " + std::to_string(segundos) + " s", 12,
        TEstiloFonte::Normal, 0x8A8A8A, TAlinha::Centro);
  // The track is 6 px tall, starting 24 px below the caption. With a width of 300 and fracao 0.5
  // the fill ends 150 px in, and at zero only the grey track shows.
  const TRect barra{r.Left, r.Top + 24, r.Right, r.Top + 30};
  PreencheArredondadoSuave(c, barra.Left, barra.Top, barra.Right, barra.Bottom, 3, 0xE6E6E6);
  const double f = std::clamp(fracao, 0.0, 1.0);
  const int fim = barra.Left + Arred((barra.Right - barra.Left) * f);
  if (fim > barra.Left)
    PreencheArredondadoSuave(c, barra.Left, barra.Top, fim, barra.Bottom, 3, cor);
}

void Botao(TCanvas &c, const TRect &r, std::string_view rotulo, TCor fundo, TCor texto) {
  PreencheArredondadoSuave(c, r.Left, r.Top, r.Right, r.Bottom, 10, fundo);
  Texto(c, r, rotulo, 16, TEstiloFonte::Negrito, texto, TAlinha::Centro);
}

TRect Centrado(int w, int h, int largura, int altura) {
  // The box keeps at least 20 px free on each side and never goes negative; for example, w=600,
  // h=500 with a 640x530 request gives 560x460 at (20,20).
  const int cw = std::max(0, std::min(largura, w - 40));
  const int ch = std::max(0, std::min(altura, h - 40));
  const int l = (w - cw) / 2, t = (h - ch) / 2;
  return {l, t, l + cw, t + ch};
}

} // namespace

int DataFestiva(plat::TDateTime data) {
  const plat::DateTimeParts p = plat::DecodeDateTime(data);
  // Christmas covers 24 and 25 December, and New Year covers 31 December and 1 January; any other
  // day returns 0.
  if (p.mes == 12 && (p.dia == 24 || p.dia == 25))
    return kFestaNatal;
  if ((p.mes == 12 && p.dia == 31) || (p.mes == 1 && p.dia == 1))
    return kFestaAnoNovo;
  return 0;
}

bool EhAniversario(std::string_view nascimento, plat::TDateTime data) {
  // The month is read from offsets 5-6 and the day from offsets 8-9, as in "1990-03-07", which
  // gives month 3 and day 7. The year is ignored, and any non-digit at those offsets returns
  // false.
  if (nascimento.size() < 10)
    return false;
  const auto doisDigitos = [&](size_t i, int &v) {
    const char a = nascimento[i], b = nascimento[i + 1];
    if (a < '0' || a > '9' || b < '0' || b > '9')
      return false;
    v = (a - '0') * 10 + (b - '0');
    return true;
  };
  int mes = 0, dia = 0;
  if (!doisDigitos(5, mes) || !doisDigitos(8, dia))
    return false;
  const plat::DateTimeParts p = plat::DecodeDateTime(data);
  return mes == p.mes && dia == p.dia;
}

std::string PrimeiroNome(std::string_view nome) {
  size_t i = 0;
  // Leading bytes at or below the space character are skipped, and the word ends at the next such
  // byte.
  while (i < nome.size() && static_cast<unsigned char>(nome[i]) <= ' ')
    ++i;
  size_t fim = i;
  while (fim < nome.size() && static_cast<unsigned char>(nome[fim]) > ' ')
    ++fim;
  std::string r(nome.substr(i, fim - i));
  // Only an ASCII a-z first byte is uppercased, and every later byte goes through AsciiLower, so "
  // mARIA silva" becomes "Maria".
  for (size_t k = 0; k < r.size(); ++k) {
    char &ch = r[k];
    if (k == 0 && ch >= 'a' && ch <= 'z')
      ch = static_cast<char>(ch - 'a' + 'A');
    else if (k > 0)
      ch = plat::AsciiLower(ch);
  }
  return r;
}

double RuidoHash(uint32_t n) {
  // The multiplications wrap modulo 2^32, and the xor-shifts spread the high bits downward. The
  // result is in [0, 0.9999] in steps of 1/10000, and the same n always yields the same value,
  // which keeps animated objects in place from frame to frame.
  uint32_t x = n * 2654435761u + 12345u;
  x ^= x >> 13;
  x *= 1274126177u;
  x ^= x >> 16;
  return static_cast<double>(x % 10000u) / 10000.0;
}

TCor MisturarCor(TCor a, TCor b, double t) {
  // Each byte is interpolated separately; t=0 returns a and t=1 returns b. A channel going from
  // 0x00 to 0xFF at t=0.5 gives 127.5, which rounds to 128 (ties go to even).
  t = std::clamp(t, 0.0, 1.0);
  TCor r = 0;
  for (int desloc : {16, 8, 0}) {
    const int ca = Canal(a, desloc), cb = Canal(b, desloc);
    const int v = std::clamp(Arred(ca + t * (cb - ca)), 0, 255);
    r |= static_cast<TCor>(v) << desloc;
  }
  return r;
}

void DesenharDisco(TCanvas &c, int x, int y, TCor cor, int r) {
  // The box runs from x-r to x+r+1, so the disc spans 2r+1 pixels centred on (x,y).
  ElipseSuave(c, x - r, y - r, x + r + 1, y + r + 1, cor, SemCor, 0);
}

void DesenharNeve(TCanvas &c, const TRect &r, TCor cor, uint64_t ms) {
  const int W = r.Right - r.Left, H = r.Bottom - r.Top;
  if (W <= 0 || H <= 0)
    return;
  const double t = static_cast<double>(ms);
  TRecorte recorte(c, r);
  // There are 45 flakes. Each uses seven consecutive seeds from 7*i, giving a fall speed of
  // 0.018..0.048 px/ms and a radius of 1..3.
  for (uint32_t i = 0; i < 45; ++i) {
    const uint32_t m = 7 * i;
    const double u = 0.018 + 0.03 * h(m + 1);
    const int raio = 1 + Arred(2.4 * h(m + 2));
    // The fall wraps every H+8 px starting 4 px above the band; at 0.03 px/ms, one second moves a
    // flake 30 px.
    const int y = r.Top - 4 + static_cast<int>(Mod(Arred(h(m + 3) * H + t * u), H + 8));
    const int x = r.Left + Arred(6 * std::sin(t / (700 + 600 * h(i)) + i) + h(m + 4) * W);
    // The x position sways up to 6 px on a per-flake period. Flakes near the edges are skipped
    // rather than drawn partly cut.
    if (x < r.Left + 4 || x > r.Right - 4 || y < r.Top + 2 || y > r.Bottom - 2)
      continue;
    DesenharDisco(c, x, y, MisturarCor(cor, kBranco, 0.55 + 0.45 * h(m + 5)), raio);
  }
}

void DesenharFogos(TCanvas &c, const TRect &r, TCor fundo, uint64_t ms) {
  static constexpr TCor kEscuro[6] = {0xFFD54A, 0xFF5C8A, 0x5CE1FF, 0x9BFF7A, 0xFFA14A, 0xD69BFF};
  static constexpr TCor kClaro[6] = {0xE2457A, 0x2E9CDB, 0x7B3FE4, 0x1E8C4E, 0xE08A00, 0xC9302C};
  const int W = r.Right - r.Left, H = r.Bottom - r.Top;
  if (W <= 0 || H <= 0)
    return;
  // A high first byte above 200 marks a light background and switches to the darker kClaro set.
  const TCor *paleta = Canal(fundo, 16) > 200 ? kClaro : kEscuro;
  TRecorte recorte(c, r);
  const auto dentro = [&](double x, double y) {
    return x >= r.Left + 3 && x <= r.Right - 3 && y >= r.Top + 3 && y <= r.Bottom - 3;
  };
  for (int64_t i = 0; i < 5; ++i) {
    // Five rockets are staggered by 440 ms inside a 2200 ms cycle. For example, ms=3000 and i=1
    // give s=3440, ciclo 1 and p=1240, so the rocket is in its burst at q of about 0.45.
    const int64_t s = static_cast<int64_t>(ms) + 440 * i;
    const int64_t ciclo = s / 2200, p = s % 2200;
    const uint32_t c32 = static_cast<uint32_t>(ciclo), i32 = static_cast<uint32_t>(i);
    // Launch point and color are rehashed from the cycle number, so each burst lands elsewhere; x
    // keeps 40 px from both sides and y stays in the upper 55% of the band.
    const int x = r.Left + Arred(h(31 * i32 + 7 * c32) * (W - 80)) + 40;
    const int y = r.Top + Arred(h(17 * i32 + 13 * c32) * 0.55 * H) + 26;
    const TCor cor = paleta[(i + ciclo) % 6];
    // During the first 450 ms the rocket climbs from the bottom edge to its burst height, drawn as
    // a head with a dimmer trail 6 px below.
    if (p < 450) {
      const int altura = r.Bottom - Arred((r.Bottom - y) * static_cast<double>(p) / 450.0);
      DesenharDisco(c, x, altura, MisturarCor(cor, kBranco, 0.3), 2);
      DesenharDisco(c, x, altura + 6, MisturarCor(cor, fundo, 0.5), 1);
      continue;
    }
    const double q = static_cast<double>(p - 450) / 1750.0;
    // The burst radius grows with sqrt(q), from 6 px to about 62 px.
    const double R = Arred(56 * std::sqrt(q) + 6);
    // A white flash shrinks and tints toward the rocket color during the first 18% of the burst.
    if (q < 0.18)
      DesenharDisco(c, x, y, MisturarCor(kBranco, cor, q / 0.18), Arred(9 * (1 - q / 0.18)) + 2);
    const TCor corLinha = MisturarCor(cor, fundo, 0.9 * q);
    const TCor corPonta = MisturarCor(MisturarCor(cor, kBranco, 0.45), fundo, 0.9 * q);
    // Arred(q) rounds half to even, so the tip radius stays 2 through q=0.5 and is 1 afterwards.
    const int raioPonta = 2 - Arred(q);
    for (int k = 0; k < 28; ++k) {
      // The 28 spokes are rotated by the cycle number, so successive bursts do not line up.
      const double a = 2 * kPi * k / 28 + static_cast<double>(ciclo);
      // The inner and outer ends sag by 10q² and 14q², so the spokes droop as they fade toward the
      // background.
      const double x1 = x + 0.55 * R * std::cos(a), y1 = y + 0.55 * R * std::sin(a) + 10 * q * q;
      const double x2 = x + R * std::cos(a), y2 = y + R * std::sin(a) + 14 * q * q;
      // A spoke is dropped whole if either end leaves the 3 px inset box.
      if (!dentro(x1, y1) || !dentro(x2, y2))
        continue;
      LinhaSuave(c, x1, y1, x2, y2, corLinha, 2);
      if (raioPonta > 0)
        DesenharDisco(c, Arred(x2), Arred(y2), corPonta, raioPonta);
    }
  }
}

void DesenharConfete(TCanvas &c, const TRect &r, uint64_t ms) {
  static constexpr TCor kCores[6] = {0xFFD54A, 0xFF5C8A, 0x5CE1FF, 0x9BFF7A, 0xFFFFFF, 0xFFA14A};
  const int W = r.Right - r.Left, H = r.Bottom - r.Top;
  if (W <= 0 || H <= 0)
    return;
  const double t = static_cast<double>(ms);
  TRecorte recorte(c, r);
  // There are 53 pieces falling at 0.025..0.065 px/ms, wrapping every H+10 px. Each piece is 6 px
  // tall, and its width flickers between 2 and 6 px to look like it is tumbling.
  for (uint32_t i = 0; i < 53; ++i) {
    const uint32_t m = 11 * i;
    const double u = 0.025 + 0.04 * h(m + 1);
    const int y = r.Top + static_cast<int>(Mod(Arred(h(m + 3) * H + u * t), H + 10));
    const int x = r.Left + Arred(9 * std::sin(t / (500 + 500 * h(i)) + i) + h(m + 4) * W);
    if (x < r.Left + 5 || x > r.Right - 8 || y - 5 < r.Top + 3 || y - 5 > r.Bottom - 6)
      continue;
    const int largura = Arred(4 * std::fabs(std::sin(i + t / 260))) + 2;
    PreencherRetangulo(c, {x, y - 5, x + largura, y + 1}, kCores[i % 6]);
  }
}

void DesenharBaloes(TCanvas &c, const TRect &r, uint64_t ms) {
  static constexpr TCor kCores[6] = {0xFFD54A, 0xE2457A, 0x2E9CDB, 0x9BFF7A, 0xFFA14A, 0xFF5C8A};
  const int W = r.Right - r.Left, H = r.Bottom - r.Top;
  if (W <= 0 || H <= 0)
    return;
  const double t = static_cast<double>(ms);
  TRecorte recorte(c, r);
  for (uint32_t i = 0; i < 7; ++i) {
    // Each of the 7 balloons has its own period of 5200..7800 ms and a hashed phase offset, so
    // they rise out of step.
    const int64_t P = 5200 + Arred(2600 * h(5 * i + 6));
    const int64_t desloc = Arred(h(5 * i + 2) * static_cast<double>(P));
    const double fase = static_cast<double>(Mod(static_cast<int64_t>(ms) + desloc, P)) / static_cast<double>(P);
    // The rise runs from 30 px below the bottom to 40 px above the top; with H=200, phase 0 gives
    // Bottom+30 and phase 1 gives Bottom-240, which is Top-40.
    const int y = r.Bottom + 30 - Arred(fase * (H + 70));
    const int x = r.Left + 26 + Arred(h(5 * i + 3) * (W - 52)) + Arred(7 * std::sin(t / 700 + 1.3 * i));
    const TCor cor = kCores[i % 6];
    // O barbante pende do nó e balança na ponta.
    const int balanco = Arred(5 * std::sin(t / 400 + i));
    // The string is drawn first so the body covers its upper end, then the knot triangle, then a
    // pale highlight.
    BezierSuave(c,
                {{double(x), double(y + 22)},
                 {double(x - balanco), double(y + 36)},
                 {double(x + balanco), double(y + 54)},
                 {double(x + balanco), double(y + 68)}},
                MisturarCor(cor, kBranco, 0.5), 1.5);
    ElipseSuave(c, x - 17, y - 22, x + 17, y + 20, cor, SemCor, 0);
    PoligonoSuave(c, {{double(x - 4), double(y + 24)}, {double(x + 4), double(y + 24)}, {double(x), double(y + 18)}},
                  cor, SemCor, 0);
    ElipseSuave(c, x - 10, y - 14, x - 3, y - 4, MisturarCor(cor, kBranco, 0.6), SemCor, 0);
  }
}

// (x,y) is the bottom centre of the plate. Only the flames move; the sprinkles use fixed seeds, so
// they stay put every frame.
void DesenharBolo(TCanvas &c, int x, int y, uint64_t ms) {
  static constexpr TCor kGranulado[5] = {0xE2457A, 0x2E9CDB, 0xFFD54A, 0x1E8C4E, 0x7B3FE4};
  static constexpr TCor kVelas[3] = {0x2E9CDB, 0xFFD54A, 0x1E8C4E};
  const double t = static_cast<double>(ms);
  // Prato.
  ElipseSuave(c, x - 60, y - 10, x + 60, y, 0xE6E6E6, 0xC8C8C8, 1);
  // Andar de baixo (92 de largura) com a faixa de glacê e seis gotas.
  const int b0 = y - 6, b1 = b0 - 36;
  PreencheArredondadoSuave(c, x - 46, b1, x + 46, b0, 6, 0xA0522D);
  PreencherRetangulo(c, {x - 46, b1, x + 46, b1 + 8}, kBranco);
  for (int k = 0; k < 6; ++k) {
    const int gx = x - 46 + 8 + k * 15;
    ElipseSuave(c, gx - 5, b1 + 3, gx + 5, b1 + 15, kBranco, SemCor, 0);
  }
  // Andar de cima (64) com glacê e quatro gotas.
  const int c0 = b1, c1 = c0 - 28;
  PreencheArredondadoSuave(c, x - 32, c1, x + 32, c0, 6, 0xC0703F);
  PreencherRetangulo(c, {x - 32, c1, x + 32, c1 + 7}, kBranco);
  for (int k = 0; k < 4; ++k) {
    const int gx = x - 32 + 9 + k * 15;
    ElipseSuave(c, gx - 5, c1 + 2, gx + 5, c1 + 13, kBranco, SemCor, 0);
  }
  // Dez granulados no andar de baixo.
  for (uint32_t i = 0; i < 10; ++i) {
    const int gx = x - 40 + Arred(h(i + 40) * 78);
    const int gy = b1 + 14 + Arred(h(i + 60) * 16);
    PreencherRetangulo(c, {gx, gy, gx + 4, gy + 2}, kGranulado[(i + 1) % 5]);
  }
  // Três velas a 18 pixels uma da outra, com listras brancas e chama que treme.
  for (int j = 0; j < 3; ++j) {
    const int vx = x + (j - 1) * 18;
    const int topo = c1 - 22;
    PreencherRetangulo(c, {vx - 3, topo, vx + 3, c1}, kVelas[j]);
    for (int l = 0; l < 3; ++l)
      PreencherRetangulo(c, {vx - 3, topo + 3 + l * 7, vx + 3, topo + 5 + l * 7}, kBranco);
    // Flame height oscillates between 8 and 12 px, and the flame leans up to about 2 px sideways
    // on a separate period.
    const int altura = 10 + Arred(2 * std::sin(t / 90 + 2 * j));
    const int lado = Arred(1.5 * std::sin(t / 140 + j));
    const int fx = vx + lado;
    ElipseSuave(c, fx - 4, topo - 2 - altura, fx + 4, topo - 1, 0xFFA726, SemCor, 0);
    ElipseSuave(c, fx - 2, topo - 1 - altura / 2 - 2, fx + 2, topo - 2, 0xFFF176, SemCor, 0);
  }
}

// ---- cartões ----

TRect RetanguloCartaoFesta(int w, int h) {
  // The card is 640x530, shrunk by Centrado on small windows.
  return Centrado(w, h, 640, 530);
}

TRect BotaoCartaoFesta(int w, int h) {
  // The 200x46 button is centred horizontally, from 96 to 50 px above the card bottom;
  // DesenharCartaoFesta writes this same rect into botao.
  const TRect r = RetanguloCartaoFesta(w, h);
  const int cx = (r.Left + r.Right) / 2;
  return {cx - 100, r.Bottom - 96, cx + 100, r.Bottom - 50};
}

void DesenharCartaoFesta(TCanvas &c, int w, int h, int tipo, const std::string &nome, int ano, int segundos,
                         double fracao, uint64_t ms, TRect &botao) {
  const TRect r = RetanguloCartaoFesta(w, h);
  TCor acento;
  std::string titulo, texto;
  // Any tipo other than Christmas or birthday gets the New Year text, with ano as the year
  // arriving and ano-1 as the year ending.
  if (tipo == kFestaNatal) {
    acento = 0xC8202B;
    titulo = "Feliz Natal!";
    texto = "Obrigado por cada venda, cada sorriso e cada cliente bem atendido este ano. Que o seu Natal seja cheio "
            "de paz, saúde e alegria ao lado de quem você ama.";
  } else if (tipo == kFestaAniversario) {
    acento = 0x7B3FE4;
    titulo = "Parabéns!";
    texto = "Feliz aniversário! Hoje o dia é todo seu: muita saúde, alegria e conquistas. Obrigado por fazer parte "
            "da nossa equipe!";
  } else {
    acento = 0x5B2BC4;
    titulo = "Feliz Ano Novo!";
    texto = "Que " + std::to_string(ano) + " chegue com muita saúde, paz e boas vendas. " +
            "Obrigado por fazer parte da nossa história em " + std::to_string(ano - 1) + "!";
  }
  // O cartão: sombra, corpo branco e a faixa da animação no alto.
  PreencheArredondadoSuave(c, r.Left, r.Top, r.Right, r.Bottom, 20, 0xFFFFFF);
  RetanguloArredondadoSuave(c, r.Left + 0.5, r.Top + 0.5, r.Right - 0.5, r.Bottom - 0.5, 20, SemCor, 0xD9D9D9, 1);
  // The animation band is inset 10 px and at most 200 px tall, clamped to the card bottom.
  const TRect faixa{r.Left + 10, r.Top + 10, r.Right - 10, std::min(r.Bottom, r.Top + 210)};
  if (tipo == kFestaNatal) {
    PreencheArredondadoSuave(c, faixa.Left, faixa.Top, faixa.Right, faixa.Bottom, 14, acento);
    DesenharNeve(c, faixa, 0xDCEBFF, ms);
    // The star is drawn after the snow so flakes pass behind it.
    Texto(c, faixa, "★", 72, TEstiloFonte::Normal, 0xFFD54A, TAlinha::Centro);
  } else if (tipo == kFestaAniversario) {
    PreencheArredondadoSuave(c, faixa.Left, faixa.Top, faixa.Right, faixa.Bottom, 14, 0xFFF4E0);
    DesenharConfete(c, faixa, ms);
    DesenharBaloes(c, faixa, ms);
    DesenharBolo(c, (faixa.Left + faixa.Right) / 2, faixa.Bottom - 10, ms);
  } else {
    const TCor fundo = 0x1B1035;
    PreencheArredondadoSuave(c, faixa.Left, faixa.Top, faixa.Right, faixa.Bottom, 14, fundo);
    DesenharFogos(c, faixa, fundo, ms);
    Texto(c, {faixa.Left, faixa.Bottom - 56, faixa.Right, faixa.Bottom - 12},
          std::to_string(ano - 1) + "  →  " + std::to_string(ano), 30, TEstiloFonte::Negrito, kBranco, TAlinha::Centro);
  }
  const int l = r.Left + 40, d = r.Right - 40;
  int y = faixa.Bottom + 16;
  const std::string primeiro = PrimeiroNome(nome);
  // Without a first name the greeting line is left blank, but y still advances, so the title sits
  // at the same height either way.
  if (!primeiro.empty())
    Texto(c, {l, y, d, y + 28}, primeiro + ",", 20, TEstiloFonte::Semi, 0x333333, TAlinha::Centro);
  y += 30;
  Texto(c, {l, y, d, y + 46}, titulo, 36, TEstiloFonte::Negrito, acento, TAlinha::Centro);
  y += 52;
  DefinirFonte(c, 15, TEstiloFonte::Normal, 0x444444);
  // The wrapped body is capped at 84 px, and its rect is also clamped to the card bottom.
  const int alturaTexto = std::min(84, c.TextHeightWrapped(d - l, texto));
  DesenharTextoQuebrado(c, {l, y, d, std::min(r.Bottom, y + alturaTexto)}, texto, TAlinha::Centro);
  y += alturaTexto + 14;
  Texto(c, {l, y, d, y + 20}, "Com carinho, equipe Tarvio", 13, TEstiloFonte::Leve, 0x777777, TAlinha::Centro);
  botao = BotaoCartaoFesta(w, h);
  Botao(c, botao, "Obrigado!", acento, kBranco);
  DesenharContagem(c, {l + 80, r.Bottom - 42, d - 80, r.Bottom - 10}, segundos, fracao, acento);
}

TRect RetanguloPerguntaAniversario(int w, int h) {
  return Centrado(w, h, 560, 430);
}

// Slashes are inserted before the third and fifth characters, so "0703" shows as "07/03" and
// "07031990" as "07/03/1990"; nothing is validated here.
std::string DataDigitada(std::string_view digitos) {
  std::string r;
  for (size_t i = 0; i < digitos.size(); ++i) {
    if (i == 2 || i == 4)
      r += '/';
    r += digitos[i];
  }
  return r;
}

TRetangulosAniversario GeometriaPerguntaAniversario(int w, int h) {
  TRetangulosAniversario ret;
  const TRect r = RetanguloPerguntaAniversario(w, h);
  ret.Caixa = r;
  const TRect cab{r.Left + 10, r.Top + 10, r.Right - 10, std::min(r.Bottom, r.Top + 120)};
  ret.Fechar = {cab.Right - 40, cab.Top + 8, cab.Right - 8, cab.Top + 40};
  const int cx = (r.Left + r.Right) / 2;
  // These offsets mirror the drawing steps in DesenharPerguntaAniversario (18 before the title, 38
  // after it, and 34 after the subtitle), so hit-testing matches what is painted.
  const int campo = cab.Bottom + 18 + 38 + 34;
  ret.Campo = {cx - 130, campo, cx + 130, campo + 60};
  // The buttons sit 42 px below the field, leaving room for the 22 px message line drawn 8 px
  // under it.
  const int botoes = ret.Campo.Bottom + 8 + 34;
  ret.Depois = {cx - 190, botoes, cx - 10, botoes + 48};
  ret.Salvar = {cx + 10, botoes, cx + 190, botoes + 48};
  return ret;
}

TRetangulosAniversario DesenharPerguntaAniversario(TCanvas &c, int w, int h, const std::string &nome,
                                                   const std::string &digitos, const std::string &mensagem,
                                                   int segundos, double fracao, uint64_t ms) {
  constexpr TCor kAcento = 0x7B3FE4;
  const TRetangulosAniversario ret = GeometriaPerguntaAniversario(w, h);
  const TRect r = ret.Caixa;
  PreencheArredondadoSuave(c, r.Left, r.Top, r.Right, r.Bottom, 20, 0xFFFFFF);
  RetanguloArredondadoSuave(c, r.Left + 0.5, r.Top + 0.5, r.Right - 0.5, r.Bottom - 0.5, 20, SemCor, 0xD9D9D9, 1);
  // Cabeçalho: confete atrás do nome.
  const TRect cab{r.Left + 10, r.Top + 10, r.Right - 10, std::min(r.Bottom, r.Top + 120)};
  PreencheArredondadoSuave(c, cab.Left, cab.Top, cab.Right, cab.Bottom, 14, kAcento);
  DesenharConfete(c, cab, ms);
  const std::string primeiro = PrimeiroNome(nome);
  Texto(c, {cab.Left + 20, cab.Top, cab.Right - 50, cab.Bottom}, primeiro.empty() ? "Olá!" : primeiro + ",", 50,
        TEstiloFonte::Negrito, kBranco, TAlinha::Centro);
  // The close mark is two diagonals inset 10 px inside the 32 px Fechar square.
  LinhaSuave(c, ret.Fechar.Left + 10, ret.Fechar.Top + 10, ret.Fechar.Right - 10, ret.Fechar.Bottom - 10, kBranco, 2);
  LinhaSuave(c, ret.Fechar.Right - 10, ret.Fechar.Top + 10, ret.Fechar.Left + 10, ret.Fechar.Bottom - 10, kBranco, 2);

  const int l = r.Left + 36, d = r.Right - 36;
  int y = cab.Bottom + 18;
  Texto(c, {l, y, d, y + 34}, "Quando é o seu aniversário?", 24, TEstiloFonte::Negrito, 0x222222, TAlinha::Centro);
  y += 38;
  Texto(c, {l, y, d, y + 22}, "Queremos te dar os parabéns no seu dia! O ano é opcional.", 14, TEstiloFonte::Normal,
        0x666666, TAlinha::Centro);
  PreencheArredondadoSuave(c, ret.Campo.Left, ret.Campo.Top, ret.Campo.Right, ret.Campo.Bottom, 10, 0xF0F8FD);
  RetanguloArredondadoSuave(c, ret.Campo.Left + 1, ret.Campo.Top + 1, ret.Campo.Right - 1, ret.Campo.Bottom - 1, 10,
                            SemCor, kAcento, 2);
  if (digitos.empty())
    Texto(c, ret.Campo, "dd/mm/aaaa", 26, TEstiloFonte::Normal, 0x999999, TAlinha::Centro);
  else
    Texto(c, ret.Campo, DataDigitada(digitos), 26, TEstiloFonte::Negrito, 0x222222, TAlinha::Centro);
  y = ret.Campo.Bottom + 8;
  if (!mensagem.empty())
    Texto(c, {l, y, d, y + 22}, mensagem, 14, TEstiloFonte::Semi, 0xC9302C, TAlinha::Centro);
  Botao(c, ret.Depois, "Agora não", 0xE9E9E9, 0x444444);
  Botao(c, ret.Salvar, "Salvar  (Enter)", kAcento, kBranco);
  DesenharContagem(c, {l + 60, r.Bottom - 42, d - 60, r.Bottom - 10}, segundos, fracao, kAcento);
  // The rectangles are returned so the caller can hit-test the close, later and save buttons and
  // the field against this frame.
  return ret;
}
