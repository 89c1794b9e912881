// A primeira pintura do painel da cobrança quando chega um Pix com um QR novo, em 1024 × 768: com um QR bom pequeno
// (a linha de base) e com um PNG 1 × 1 de 750 MiB de zeros depois da linha (perto de 1 MB de Base64, o maior que a
// cobrança aceita). Meta: abaixo de 50 ms com qualquer QR; a imagem não é decodificada na pintura.
#include "platform/app.h"
#include "platform/canvas.h"
#include "sale/ucobranca.h"
#include "tests/comum/base64.h"
#include "tests/comum/png_zeros.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace {

// Dois códigos que se alternam: a pintura nunca acha o anterior pronto.
std::string gQr[2];
int gVez = 0;

TResultado Responder(const TChamada &c) {
  TResultado r;
  r.Ok = true;
  r.Status = 200;
  if (c.Caminho.find("/api/maquininha/pix") == 0)
    r.Resposta = nlohmann::json{{"ok", true},
                                {"id", "pix-" + std::to_string(gVez)},
                                {"qrCodeBase64", gQr[gVez]},
                                {"copiaECola", "00020126PIX"}}
                     .dump();
  else
    r.Resposta = R"({"ok":true,"aprovado":false,"finalizado":false})";
  return r;
}

void Preparar() {
  static bool pronto = false;
  if (pronto)
    return;
  pronto = true;
  plat::app::InitializeHeadless();
  std::string molde = (std::filesystem::temp_directory_path() / "tarvio-bench-cobranca-XXXXXX").string();
  if (mkdtemp(molde.data()))
    setenv("XDG_DATA_HOME", molde.c_str(), 1);
  DefinirTransporteMaquininha(Responder);
}

void PrimeiraPintura(benchmark::State &s, std::string a, std::string b) {
  Preparar();
  gQr[0] = std::move(a);
  gQr[1] = std::move(b);
  auto tela = plat::Canvas::Offscreen(1024, 768);
  for (auto _ : s) {
    s.PauseTiming();
    gVez = 1 - gVez;
    IniciarCobranca(pcMercadoPago, "pix", "", 2590);
    while (EstadoCobranca() != TEstadoCob::Aguardando)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    s.ResumeTiming();
    DesenharCobranca(*tela, 1024, 768);
    s.PauseTiming();
    EsperarQrCobranca();
    EncerrarCobranca();
    s.ResumeTiming();
  }
  PararCobrancas();
}

void BM_PrimeiraPinturaQrBom(benchmark::State &s) {
  PrimeiraPintura(s, Base64(png_zeros::PngDeZeros(2, 2, false, 6)), Base64(png_zeros::PngDeZeros(3, 3, false, 12)));
}
BENCHMARK(BM_PrimeiraPinturaQrBom)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_PrimeiraPinturaQrDeZerosDemais(benchmark::State &s) {
  PrimeiraPintura(s, Base64(png_zeros::PngComZeros(750)), Base64(png_zeros::PngComZeros(749)));
}
BENCHMARK(BM_PrimeiraPinturaQrDeZerosDemais)->Unit(benchmark::kMillisecond)->Iterations(6);

} // namespace

BENCHMARK_MAIN();
