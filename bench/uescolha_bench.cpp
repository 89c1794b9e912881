// A escolha de loja do suporte com 5 000 lojas: cada tecla na busca filtra e repinta a janela; o orçamento é um
// quadro (16 ms). A linha de base é só o filtro sobre os nomes já dobrados, para ver quanto a pintura acrescenta.
#include <benchmark/benchmark.h>

#include "core/uescolha.h"
#include "platform/app.h"
#include "platform/canvas.h"

#include <string>
#include <vector>

namespace {

constexpr int kLojas = 5000;

void Lojas(std::vector<std::string> &ids, std::vector<std::string> &nomes) {
  static const char *const tipos[] = {"Padaria", "Açougue", "Empório", "Mercado", "Farmácia", "Café", "Quitanda"};
  static const char *const bairros[] = {"São João", "Centro", "Jardim Itália", "Vila Conceição", "Cambuí"};
  for (int i = 0; i < kLojas; ++i) {
    ids.push_back("loja-" + std::to_string(i));
    nomes.push_back(std::string(tipos[i % 7]) + " " + bairros[(i / 7) % 5] + " " + std::to_string(i));
  }
}

// Uma busca digitada e apagada letra a letra, como o agente faz: cada passo é um filtro.
const std::vector<std::string> kPassos = {"p",           "pa",        "pad",         "pada",
                                          "padaria",     "padaria s", "padaria sao", "padaria sao j",
                                          "padaria sao", "padaria",   "pa",          ""};

void FiltroSozinho(benchmark::State &st) {
  std::vector<std::string> ids, nomes, dobrados;
  Lojas(ids, nomes);
  for (const std::string &n : nomes)
    dobrados.push_back(DobrarBusca(n));
  size_t i = 0;
  for (auto _ : st) {
    auto v = FiltrarLojas(dobrados, DobrarBusca(kPassos[i++ % kPassos.size()]));
    benchmark::DoNotOptimize(v.data());
  }
}
BENCHMARK(FiltroSozinho)->Unit(benchmark::kMillisecond);

void FiltroERepintura(benchmark::State &st) {
  plat::app::InitializeHeadless();
  std::vector<std::string> ids, nomes;
  Lojas(ids, nomes);
  TFormEscolha f(ids, nomes, ids[2500]);
  auto tela = plat::Canvas::Offscreen(kEscolhaLargura, kEscolhaAltura);
  size_t i = 0;
  for (auto _ : st) {
    f.Busca = kPassos[i++ % kPassos.size()];
    f.Filtrar();
    f.Paint(*tela);
    benchmark::DoNotOptimize(f.Visiveis.data());
  }
}
BENCHMARK(FiltroERepintura)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
