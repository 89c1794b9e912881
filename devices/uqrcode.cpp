/*
 * Builds QR codes in byte mode at correction level M, versions 1 to 14. GerarQRCode picks the
 * smallest version that fits and encodes the data stream. It then adds Reed-Solomon blocks and
 * interleaves them, draws the fixed patterns, places the codewords and keeps the mask with the
 * lowest penalty, returning rows of '0' and '1'. QRCodeImagem turns those rows into a raster image
 * command. BlocoQRCode chooses between that image and the printer's own QR commands according to
 * the configured mode.
 */
#include "devices/uqrcode.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

using namespace std::literals;

namespace {

constexpr int kVersaoMaxima = 14;
// Nível M, por versão (índice 1..14): códigos de correção por bloco e número de blocos.
constexpr int kCorrecaoPorBloco[kVersaoMaxima + 1] = {0, 10, 16, 26, 18, 24, 16, 18, 22, 22, 26, 30, 22, 22, 24};
constexpr int kBlocos[kVersaoMaxima + 1] = {0, 1, 1, 1, 2, 2, 4, 4, 4, 5, 5, 5, 8, 9, 9};

// Módulos que sobram para dados e correção depois dos padrões fixos.
int ModulosBrutos(int v) {
  // Example: v=1 gives (16+128)·1+64 = 208 modules; v=2 gives 384 minus 25 for its one alignment
  // pattern, 359.
  int r = (16 * v + 128) * v + 64;
  if (v >= 2) {
    const int k = v / 7 + 2;
    r -= (25 * k - 10) * k - 55;
    if (v >= 7)
      r -= 36;
  }
  return r;
}

int CodigosDeDados(int v) {
  // Example: v=1 has 208/8 = 26 codewords, minus 1·10 for correction, leaving 16 data bytes; v=2
  // has 359/8 = 44, minus 16, leaving 28.
  return ModulosBrutos(v) / 8 - kBlocos[v] * kCorrecaoPorBloco[v];
}

// ---- Reed-Solomon sobre GF(256), polinômio 0x11D ----

uint8_t MultiplicarGF(uint8_t x, uint8_t y) {
  int z = 0;
  for (int i = 7; i >= 0; --i) {
    // Shift-and-add: z is doubled and reduced by 0x11D once it passes 8 bits, then x is added when
    // bit i of y is set. Example: 0x80 times 0x02 is 0x100, reduced to 0x1D.
    z = (z << 1) ^ ((z >> 7) * 0x11D);
    z ^= ((y >> i) & 1) * x;
  }
  return uint8_t(z);
}

// Coeficientes do gerador de grau `grau`, do maior para o menor, sem o 1 do termo de maior grau.
std::vector<uint8_t> GeradorRS(int grau) {
  std::vector<uint8_t> r(size_t(grau), 0);
  r.back() = 1;
  uint8_t raiz = 1;
  // Multiplies the polynomial by (x − 2^i) for i from 0 to grau−1, updating coefficients in place.
  for (int i = 0; i < grau; ++i) {
    for (size_t j = 0; j < r.size(); ++j) {
      r[j] = MultiplicarGF(r[j], raiz);
      if (j + 1 < r.size())
        r[j] ^= r[j + 1];
    }
    raiz = MultiplicarGF(raiz, 0x02);
  }
  return r;
}

// Polynomial division done as a shift register: each data byte XOR the outgoing front coefficient
// gives the factor by which the generator is added back. The result has as many bytes as the
// generator.
std::vector<uint8_t> RestoRS(const std::vector<uint8_t> &dados, const std::vector<uint8_t> &gerador) {
  std::vector<uint8_t> r(gerador.size(), 0);
  for (uint8_t b : dados) {
    const uint8_t fator = b ^ r.front();
    r.erase(r.begin());
    r.push_back(0);
    for (size_t i = 0; i < r.size(); ++i)
      r[i] ^= MultiplicarGF(gerador[i], fator);
  }
  return r;
}

// ---- a matriz ----

struct TMatriz {
  int n = 0;
  // funcao marks fixed-pattern modules. Code placement and masking skip them, so the patterns must
  // be drawn before ColocarCodigos.
  std::vector<uint8_t> escuro, funcao; // por módulo, linha a linha

  explicit TMatriz(int tamanho) : n(tamanho), escuro(size_t(n * n), 0), funcao(size_t(n * n), 0) {}
  bool Escuro(int x, int y) const { return escuro[size_t(y * n + x)] != 0; }
  bool Funcao(int x, int y) const { return funcao[size_t(y * n + x)] != 0; }
  void Fixo(int x, int y, bool e) {
    escuro[size_t(y * n + x)] = e;
    funcao[size_t(y * n + x)] = 1;
  }
};

bool Bit(uint32_t valor, int i) {
  return ((valor >> i) & 1) != 0;
}

std::vector<int> PosicoesAlinhamento(int v) {
  if (v == 1)
    return {};
  const int quantos = v / 7 + 2;
  // Example: v=7 gives quantos 3 and passo (56+9+5)/8·2 = 16, so the positions are 6, 22 and 38,
  // counted back from n−7 = 38.
  const int passo = (v * 8 + quantos * 3 + 5) / (quantos * 4 - 4) * 2;
  const int n = v * 4 + 17;
  std::vector<int> r(static_cast<size_t>(quantos));
  r[0] = 6;
  for (int i = quantos - 1, pos = n - 7; i >= 1; --i, pos -= passo)
    r[size_t(i)] = pos;
  return r;
}

// Informação de formato (nível M = 00, máscara) e o módulo escuro fixo.
void DesenharFormato(TMatriz &m, int mascara) {
  const uint32_t dados = uint32_t(mascara); // M: bits de nível 00
  // The remainder loop appends 10 check bits to the 5 data bits; the 15-bit word is then XORed
  // with a fixed value.
  uint32_t resto = dados;
  for (int i = 0; i < 10; ++i)
    resto = (resto << 1) ^ ((resto >> 9) * 0x537);
  const uint32_t bits = ((dados << 10) | resto) ^ 0x5412;
  const int n = m.n;
  // The same 15 bits are drawn twice: around the top-left finder, then split between the top-right
  // and bottom-left edges.
  for (int i = 0; i <= 5; ++i)
    m.Fixo(8, i, Bit(bits, i));
  m.Fixo(8, 7, Bit(bits, 6));
  m.Fixo(8, 8, Bit(bits, 7));
  m.Fixo(7, 8, Bit(bits, 8));
  for (int i = 9; i < 15; ++i)
    m.Fixo(14 - i, 8, Bit(bits, i));
  for (int i = 0; i < 8; ++i)
    m.Fixo(n - 1 - i, 8, Bit(bits, i));
  for (int i = 8; i < 15; ++i)
    m.Fixo(8, n - 15 + i, Bit(bits, i));
  m.Fixo(8, n - 8, true);
}

void DesenharVersao(TMatriz &m, int v) {
  if (v < 7)
    return;
  uint32_t resto = uint32_t(v);
  for (int i = 0; i < 12; ++i)
    resto = (resto << 1) ^ ((resto >> 11) * 0x1F25);
  const uint32_t bits = (uint32_t(v) << 12) | resto;
  // 18 bits fill a 3-wide block near the top-right and its mirror near the bottom-left, with x and
  // y swapped.
  for (int i = 0; i < 18; ++i) {
    const int a = m.n - 11 + i % 3, b = i / 3;
    m.Fixo(a, b, Bit(bits, i));
    m.Fixo(b, a, Bit(bits, i));
  }
}

void DesenharPadroes(TMatriz &m, int v) {
  const int n = m.n;
  // Timing lines go first, so the finder and alignment patterns drawn afterwards overwrite the
  // modules where they cross.
  for (int i = 0; i < n; ++i) {
    m.Fixo(6, i, i % 2 == 0);
    m.Fixo(i, 6, i % 2 == 0);
  }
  // Localizadores com separadores: anéis alternados até a distância 4.
  for (auto [cx, cy] : {std::pair{3, 3}, std::pair{n - 4, 3}, std::pair{3, n - 4}})
    for (int dy = -4; dy <= 4; ++dy)
      for (int dx = -4; dx <= 4; ++dx) {
        const int x = cx + dx, y = cy + dy;
        // The larger axis distance from the centre sets the colour: 0 and 1 form the dark core, 2
        // is light, 3 is a dark ring and 4 a light separator. Modules off the grid are dropped.
        const int d = std::max(std::abs(dx), std::abs(dy));
        if (x >= 0 && x < n && y >= 0 && y < n)
          m.Fixo(x, y, d != 2 && d != 4);
      }
  const std::vector<int> pos = PosicoesAlinhamento(v);
  const size_t k = pos.size();
  for (size_t i = 0; i < k; ++i)
    for (size_t j = 0; j < k; ++j) {
      if ((i == 0 && j == 0) || (i == 0 && j == k - 1) || (i == k - 1 && j == 0))
        continue; // cantos dos localizadores
      for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx)
          m.Fixo(pos[i] + dx, pos[j] + dy, std::max(std::abs(dx), std::abs(dy)) != 1);
    }
  DesenharFormato(m, 0); // reserva a área; a máscara escolhida reescreve
  DesenharVersao(m, v);
}

// Zigue-zague de baixo para cima a partir do canto inferior direito, pulando a coluna de sincronismo.
void ColocarCodigos(TMatriz &m, const std::vector<uint8_t> &codigos) {
  const int n = m.n;
  size_t i = 0;
  for (int direita = n - 1; direita >= 1; direita -= 2) {
    // Column 6 holds the vertical timing line, so the pair that would include it shifts one column
    // left, and all later pairs follow.
    if (direita == 6)
      direita = 5;
    for (int vert = 0; vert < n; ++vert)
      for (int j = 0; j < 2; ++j) {
        const int x = direita - j;
        // Direction alternates per pair: with n = 21, pair (20, 19) runs bottom-up and pair (18,
        // 17) top-down.
        const bool subindo = ((direita + 1) & 2) == 0;
        const int y = subindo ? n - 1 - vert : vert;
        // Free modules left after the last bit stay light.
        if (!m.Funcao(x, y) && i < codigos.size() * 8) {
          m.escuro[size_t(y * n + x)] = Bit(codigos[i >> 3], 7 - int(i & 7));
          ++i;
        }
      }
  }
}

bool MascaraInverte(int mascara, int x, int y) {
  switch (mascara) {
  case 0:
    return (x + y) % 2 == 0;
  case 1:
    return y % 2 == 0;
  case 2:
    return x % 3 == 0;
  case 3:
    return (x + y) % 3 == 0;
  case 4:
    return (x / 3 + y / 2) % 2 == 0;
  case 5:
    return x * y % 2 + x * y % 3 == 0;
  case 6:
    return (x * y % 2 + x * y % 3) % 2 == 0;
  default:
    return ((x + y) % 2 + x * y % 3) % 2 == 0;
  }
}

void AplicarMascara(TMatriz &m, int mascara) {
  for (int y = 0; y < m.n; ++y)
    for (int x = 0; x < m.n; ++x)
      if (!m.Funcao(x, y) && MascaraInverte(mascara, x, y))
        m.escuro[size_t(y * m.n + x)] ^= 1;
}

// Regras 1, 2 e 4 da pontuação; a dos padrões parecidos com localizador não conta.
long Penalidade(const TMatriz &m) {
  const int n = m.n;
  long r = 0;
  for (int eixo = 0; eixo < 2; ++eixo)
    for (int a = 0; a < n; ++a) {
      int corrida = 0;
      bool cor = false;
      for (int b = 0; b <= n; ++b) {
        const bool fim = b == n;
        const bool e = !fim && (eixo == 0 ? m.Escuro(b, a) : m.Escuro(a, b));
        // Runs are counted along rows (eixo 0) and columns (eixo 1); b == n flushes the last run
        // of a line.
        if (!fim && b > 0 && e == cor) {
          ++corrida;
          continue;
        }
        if (corrida >= 5)
          r += 3 + (corrida - 5);
        corrida = 1;
        cor = e;
      }
    }
  for (int y = 0; y + 1 < n; ++y)
    for (int x = 0; x + 1 < n; ++x) {
      const bool e = m.Escuro(x, y);
      // Each 2×2 square of one colour costs 3; overlapping squares are counted separately.
      if (e == m.Escuro(x + 1, y) && e == m.Escuro(x, y + 1) && e == m.Escuro(x + 1, y + 1))
        r += 3;
    }
  long escuros = 0;
  for (uint8_t e : m.escuro)
    escuros += e;
  const long total = long(n) * n;
  // Counts whole 5 % steps by which the dark share is off 50 %, rounded up, minus one. Example:
  // 441 modules with 250 dark give |5000−4410| = 590 and (590+440)/441 = 2, so k = 1, adding 10.
  const long k = (std::labs(escuros * 20 - total * 10) + total - 1) / total - 1;
  if (k > 0)
    r += 10 * k;
  return r;
}

// Modo byte, terminador, alinhamento ao byte e enchimento EC/11 até a capacidade.
std::vector<uint8_t> FluxoDeDados(std::string_view texto, int v) {
  std::vector<bool> bits;
  auto acrescentar = [&bits](uint32_t valor, int quantos) {
    for (int i = quantos - 1; i >= 0; --i)
      bits.push_back(Bit(valor, i));
  };
  // Mode indicator for byte mode, then the length: 8 bits up to version 9 and 16 above it.
  acrescentar(0b0100, 4);
  acrescentar(uint32_t(texto.size()), v <= 9 ? 8 : 16);
  for (char ch : texto)
    acrescentar(static_cast<unsigned char>(ch), 8);
  const size_t capacidade = size_t(CodigosDeDados(v)) * 8;
  // The terminator has up to 4 zero bits, fewer when the capacity is nearly full.
  acrescentar(0, int(std::min<size_t>(4, capacidade - bits.size())));
  acrescentar(0, int((8 - bits.size() % 8) % 8));
  // XOR with both values toggles pad between EC and 11. Example: 10 bytes in version 1 take 92
  // bits, 96 after the terminator; then EC 11 EC 11 fill the 128.
  for (uint32_t pad = 0xEC; bits.size() < capacidade; pad ^= 0xEC ^ 0x11)
    acrescentar(pad, 8);
  std::vector<uint8_t> r(bits.size() / 8, 0);
  for (size_t i = 0; i < bits.size(); ++i)
    if (bits[i])
      r[i / 8] |= uint8_t(0x80 >> (i % 8));
  return r;
}

// Blocos curtos primeiro; correção de cada um; intercalados coluna a coluna (dados, depois correção).
std::vector<uint8_t> IntercalarComCorrecao(const std::vector<uint8_t> &dados, int v) {
  const int blocos = kBlocos[v], correcao = kCorrecaoPorBloco[v];
  const int brutos = ModulosBrutos(v) / 8;
  // Example: v=8 has 242 codewords in 4 blocks; 242 % 4 = 2 gives 2 short blocks of 60 and 2 long
  // ones of 61. Each has 22 correction bytes, holding 38 and 39 data bytes.
  const int curtos = blocos - brutos % blocos;
  const int tamCurto = brutos / blocos;
  const std::vector<uint8_t> gerador = GeradorRS(correcao);
  std::vector<std::vector<uint8_t>> lista;
  size_t k = 0;
  for (int i = 0; i < blocos; ++i) {
    const size_t tam = size_t(tamCurto - correcao + (i < curtos ? 0 : 1));
    std::vector<uint8_t> bloco(dados.begin() + long(k), dados.begin() + long(k + tam));
    k += tam;
    const std::vector<uint8_t> ec = RestoRS(bloco, gerador);
    if (i < curtos)
      bloco.push_back(0); // vaga que o intercalar pula
    bloco.insert(bloco.end(), ec.begin(), ec.end());
    lista.push_back(std::move(bloco));
  }
  std::vector<uint8_t> r;
  for (size_t i = 0; i < lista[0].size(); ++i)
    for (size_t j = 0; j < lista.size(); ++j)
      if (i != size_t(tamCurto - correcao) || j >= size_t(curtos))
        r.push_back(lista[j][i]);
  return r;
}

} // namespace

bool GerarQRCode(std::string_view texto, std::vector<std::string> &linhas, int maxModulos) {
  linhas.clear();
  int v = 1;
  // Needs the text plus the 4-bit mode and the length field. Example: 14 bytes need 112+12 = 124
  // of version 1's 128 bits; 15 bytes need 132, so version 2 is used.
  while (v <= kVersaoMaxima && size_t(CodigosDeDados(v)) * 8 < texto.size() * 8 + (v <= 9 ? 12 : 20))
    ++v;
  if (v > kVersaoMaxima)
    return false;
  const int n = 4 * v + 17;
  if (n > maxModulos)
    return false;

  TMatriz base(n);
  DesenharPadroes(base, v);
  ColocarCodigos(base, IntercalarComCorrecao(FluxoDeDados(texto, v), v));

  // Menor pontuação vence; no empate, a máscara de número menor.
  TMatriz melhor(n);
  long melhorPontos = -1;
  for (int mascara = 0; mascara < 8; ++mascara) {
    // Each mask starts from the unmasked base, so masks never stack.
    TMatriz m = base;
    AplicarMascara(m, mascara);
    // The format bits carry the mask number, so they are redrawn before scoring.
    DesenharFormato(m, mascara);
    const long p = Penalidade(m);
    if (melhorPontos < 0 || p < melhorPontos) {
      melhorPontos = p;
      melhor = std::move(m);
    }
  }
  // The rows have no quiet zone; QRCodeImagem leaves room for it when sizing.
  for (int y = 0; y < n; ++y) {
    std::string l(size_t(n), '0');
    for (int x = 0; x < n; ++x)
      if (melhor.Escuro(x, y))
        l[size_t(x)] = '1';
    linhas.push_back(std::move(l));
  }
  return true;
}

std::string ModoQRCode(std::string_view ajuste) {
  if (ajuste == "nativo" || ajuste == "bematech")
    return std::string(ajuste);
  // Any other value, including an empty one, falls back to the image mode.
  return "imagem";
}

std::string QRCodeImagem(std::string_view texto, int colunas) {
  std::vector<std::string> linhas;
  if (!GerarQRCode(texto, linhas, 79))
    return {};
  const int n = int(linhas.size());
  // 12 dots per text column, capped at 512: 48 columns would give 576 and become 512, while 32
  // columns give 384.
  const int w = std::min(std::max(colunas, 0) * 12, 512); // pontos
  // The +8 keeps room for 4 quiet modules on each side. Example: n=33 on 512 dots gives 512/41 =
  // 12, clamped to 6, so the code is 198 dots wide with a 157-dot left margin.
  const int m = std::clamp(w / (n + 8), 2, 6);
  // Módulo mínimo mais largo que o papel: os pontos escuros passariam do fim da fileira.
  if (n * m > w)
    return {};
  const int margem = (w - n * m) / 2;
  const int bytesPorFileira = (w + 7) / 8;
  const int fileiras = n * m;
  // The raster header that EscPosParaTexto skips, followed by bytes per row and row count, each
  // low byte first.
  std::string r("\x1D\x76\x30\x00"sv);
  r += char(bytesPorFileira & 0xFF);
  r += char(bytesPorFileira >> 8);
  r += char(fileiras & 0xFF);
  r += char(fileiras >> 8);
  std::string fileira;
  for (const std::string &linha : linhas) {
    fileira.assign(size_t(bytesPorFileira), '\0');
    for (int col = 0; col < n; ++col)
      if (linha[size_t(col)] == '1')
        for (int x = col * m + margem; x < col * m + margem + m; ++x)
          fileira[size_t(x / 8)] = char(fileira[size_t(x / 8)] | (0x80 >> (x % 8)));
    // Each module row is repeated m times, so modules come out square.
    for (int i = 0; i < m; ++i)
      r += fileira;
  }
  return r;
}

std::string BlocoQRCode(std::string_view texto, std::string_view modo, int colunas) {
  const std::string qual = ModoQRCode(modo);
  if (qual == "imagem") {
    const std::string r = QRCodeImagem(texto, colunas);
    // An empty image, too big or wider than the paper, falls through to the printer's own QR
    // commands below.
    if (!r.empty())
      return std::string("\x1B\x61\x00"sv) + r + std::string("\x1B\x61\x01\n"sv);
  }
  std::string r;
  if (qual == "bematech") {
    // O tamanho vai em dois bytes: um texto maior sairia com tamanho errado e o resto viraria comando.
    const std::string_view t = texto.substr(0, 0xFFFF);
    r += "\x1D\xF9\x20\x00"sv;
    r += "\x1B\x61\x01"sv;
    r += "\x1D\x6B\x51\x01\x08\x00\x01"sv;
    r += char(t.size() & 0xFF);
    r += char(t.size() >> 8);
    r += t;
    r += "\x1D\xF9\x20\x01"sv;
    r += "\x1B\x61\x01\n"sv;
    return r;
  }
  const std::string_view t = texto.substr(0, 0xFFFF - 3); // idem, com os 3 bytes de função no tamanho
  const size_t p = t.size() + 3;
  r += "\x1B\x61\x01"sv;
  r += "\x1D\x28\x6B\x04\x00\x31\x41\x32\x00"sv; // modelo 2
  r += "\x1D\x28\x6B\x03\x00\x31\x43\x06"sv;     // módulo de 6 pontos
  r += "\x1D\x28\x6B\x03\x00\x31\x45\x31"sv;     // correção M
  r += "\x1D\x28\x6B"sv;
  r += char(p & 0xFF);
  r += char(p >> 8);
  r += "\x31\x50\x30"sv;
  r += t;
  r += "\x1D\x28\x6B\x03\x00\x31\x51\x30\n"sv; // imprime
  return r;
}

std::vector<std::string> TesteQr(std::string_view texto) {
  std::vector<std::string> linhas;
  if (!GerarQRCode(texto, linhas, 79))
    return {"NAO CABE"};
  return linhas;
}
