// O logo da loja pelo leitor de imagens: decodificar o logo de exemplo (meta: abaixo de 100 µs, o leitor com limites
// contra o mesmo caminho sem eles, medido no mesmo arquivo na versão anterior), a preparação inteira do fio do logo
// (decodificar, reduzir, gravar o PNG), um JPEG progressivo de 2000 passadas vazias e PNGs 1 × 1 com 200 e 1000 MiB
// de zeros depois da linha (meta: recusados em até 50 ms), que o leitor recusa.
#include "core/auth/ulogo.h"
#include "platform/picture.h"
#include "tests/comum/png_zeros.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// O logo de exemplo do servidor substituto (backend/ulogin.cpp): PNG de 32 × 32.
const unsigned char kAmostra[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
    0x00, 0x20, 0x00, 0x00, 0x00, 0x20, 0x08, 0x02, 0x00, 0x00, 0x00, 0xfc, 0x18, 0xed, 0xa3, 0x00, 0x00, 0x00,
    0x2f, 0x49, 0x44, 0x41, 0x54, 0x78, 0xda, 0x63, 0xd0, 0x9b, 0x73, 0x9b, 0xa6, 0x88, 0x61, 0xd4, 0x82, 0x51,
    0x0b, 0x86, 0xb0, 0x05, 0xff, 0x49, 0x04, 0xa3, 0x16, 0x8c, 0x5a, 0x30, 0x6a, 0xc1, 0xa8, 0x05, 0xa3, 0x16,
    0x0c, 0x4f, 0x0b, 0x46, 0xab, 0xcc, 0x51, 0x0b, 0x46, 0x90, 0x05, 0x00, 0x95, 0x89, 0xec, 0x6a, 0x70, 0xd8,
    0xab, 0x63, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

std::string Amostra() {
  return std::string(reinterpret_cast<const char *>(kAmostra), sizeof kAmostra);
}

// 512 × 512 em tons de cinza, passadas de DC sem dado nenhum (o mesmo que tests/platform/fixtures/picture gera).
std::string JpegPassadasVazias(int passadas) {
  const auto segmento = [](unsigned char marca, const std::string &corpo) {
    const size_t n = corpo.size() + 2;
    return std::string{char(0xFF), char(marca), char(n >> 8), char(n & 0xFF)} + corpo;
  };
  const std::string dqt = segmento(0xDB, std::string(1, '\0') + std::string(64, '\1'));
  const std::string sof2 = segmento(0xC2, std::string("\x08\x02\x00\x02\x00\x01\x01\x11\x00", 9));
  const std::string dht = segmento(0xC4, std::string("\x00\x01", 2) + std::string(15, '\0') + std::string(1, '\0'));
  const std::string sos = segmento(0xDA, std::string("\x01\x01\x00\x00\x00\x00", 6));
  std::string r = "\xFF\xD8" + dqt + sof2 + dht;
  for (int i = 0; i < passadas; ++i)
    r += sos;
  return r + "\xFF\xD9";
}

void BM_LogoAmostra(benchmark::State &s) {
  const std::string bytes = Amostra();
  for (auto _ : s) {
    plat::Picture p;
    benchmark::DoNotOptimize(p.LoadFromMemory(bytes));
  }
}
BENCHMARK(BM_LogoAmostra)->Unit(benchmark::kMicrosecond);

void BM_LogoAmostraPreparado(benchmark::State &s) {
  const std::string bytes = Amostra();
  plat::PictureLimits limites;
  limites.MaxPixels = kPixelsLogoOriginal;
  for (auto _ : s) {
    plat::Picture p;
    std::string png;
    benchmark::DoNotOptimize(p.LoadFromMemory(bytes, nullptr, limites) &&
                             p.ScaledToFit(kLogoLargura, kLogoAltura).EncodePng(png));
  }
}
BENCHMARK(BM_LogoAmostraPreparado)->Unit(benchmark::kMicrosecond);

void BM_JpegDePassadasVazias(benchmark::State &s) {
  const std::string bytes = JpegPassadasVazias(2000);
  for (auto _ : s) {
    plat::Picture p;
    benchmark::DoNotOptimize(p.LoadFromMemory(bytes));
  }
}
BENCHMARK(BM_JpegDePassadasVazias)->Unit(benchmark::kMillisecond);

void BM_PngComZerosDepoisDaLinha(benchmark::State &s) {
  const std::string bytes = png_zeros::PngComZeros(unsigned(s.range(0)));
  for (auto _ : s) {
    plat::Picture p;
    benchmark::DoNotOptimize(p.LoadFromMemory(bytes));
  }
  s.counters["KB"] = double(bytes.size()) / 1024;
}
BENCHMARK(BM_PngComZerosDepoisDaLinha)->Arg(200)->Arg(1000)->Unit(benchmark::kMillisecond)->MinTime(0.5);

} // namespace

BENCHMARK_MAIN();
