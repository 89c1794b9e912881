// A entrega da sincronia num catálogo de 100 000 produtos, do substituto por loopback: quanto o fio principal gasta
// com ela. O caminho do relógio (um pedaço da entrega por volta, a busca refeita só no que mudou, o cache copiado
// aos pedaços e gravado num fio) contra a linha de base, o passo como era: a entrega inteira mesclada, o cache
// montado e gravado, e os textos da busca refeitos inteiros, numa volta só. Medidas por volta do relógio (p95 e a
// maior) e a soma, para 1 308 preços mudados, 50 000 preços e 50 000 nomes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/substituto_bench.h"
#include "bench/voltas_bench.h"
#include "core/net/uapi.h"
#include "core/net/usessao.h"
#include "data/ucatalogo.h"
#include "data/ucatalogocache.h"
#include "data/ucatalogoservidor.h"
#include "data/usincronia.h"
#include "tools/ubuscaindice.h"

namespace {

const char *const kLoja = "loja-b";
constexpr int kProdutos = 100000;

struct Ambiente : TAmbienteSubstituto {
  Ambiente() : TAmbienteSubstituto(kLoja) {
    s.SemearMercado(kLoja, kProdutos, 0, "2025-02-01T10:00:00+00:00");
    int quantidade = 0;
    std::string erro;
    if (!BaixarCatalogo(quantidade, erro) || !SalvarCatalogo()) {
      std::fprintf(stderr, "carga completa: %s\n", erro.c_str());
      std::exit(1);
    }
    PrepararBusca();
  }
};

Ambiente &Amb() {
  static Ambiente a;
  return a;
}

int gSerie = 0;

// Muda no servidor as primeiras `linhas` da lista (em ordem de id) e roda a sincronia até a entrega ter todas.
void MudarEEntregar(int linhas, bool nome) {
  auto &a = Amb();
  ++gSerie;
  const std::string corpo = nome ? R"({"nome":"PRODUTO RENOMEADO )" + std::to_string(gSerie) + "\"}"
                                 : R"({"preco":)" + std::to_string(1000 + gSerie) + "}";
  const auto r =
      a.s.Rest("PATCH", "/rest/v1/produtos?empresa_id=eq." + std::string(kLoja) + "&id=lt." + Catalogo[linhas].id,
               corpo, a.token);
  if (r.status != 204) {
    std::fprintf(stderr, "PATCH: %d %s\n", r.status, r.corpo.c_str());
    std::exit(1);
  }
  for (int rodada = 0; rodada < 5; ++rodada) {
    IniciarSincronia();
    EsperarFiosCatalogo();
  }
}

// O passo do relógio, volta a volta, até a entrega entrar toda e o cache ir para o fio que grava.
void PeloRelogio(benchmark::State &st, int linhas, bool nome) {
  std::vector<double> voltas;
  double soma = 0;
  for (auto _ : st) {
    st.PauseTiming();
    MudarEEntregar(linhas, nome);
    st.ResumeTiming();
    double total = 0;
    for (bool mais = true; mais;) {
      const auto t0 = std::chrono::steady_clock::now();
      mais = PassoCatalogo();
      PrepararBusca();
      voltas.push_back(MsDesde(t0));
      total += voltas.back();
    }
    st.SetIterationTime(total / 1000.0);
    soma += total;
    st.PauseTiming();
    EsperarGravacaoCatalogo();
    st.ResumeTiming();
  }
  ContarVoltas(st, voltas, soma);
}

// Linha de base: o passo como era, a entrega inteira numa volta, o cache gravado esperando, a busca refeita inteira.
void NumaVolta(benchmark::State &st, int linhas, bool nome) {
  std::vector<double> voltas;
  double soma = 0;
  for (auto _ : st) {
    st.PauseTiming();
    MudarEEntregar(linhas, nome);
    st.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    std::vector<TProduto> ls;
    if (AplicarCatalogoDoFio(ls) && !ls.empty()) {
      MesclarProdutos(ls, SessaoEmpresaId());
      SalvarCatalogo();
      RefazerBusca();
    }
    voltas.push_back(MsDesde(t0));
    st.SetIterationTime(voltas.back() / 1000.0);
    soma += voltas.back();
  }
  ContarVoltas(st, voltas, soma);
}

// Linha de base ao lado de cada caminho do relógio: o mesmo número de linhas mudadas, do mesmo jeito.
BENCHMARK_CAPTURE(PeloRelogio, Precos1308, 1308, false)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(NumaVolta, BasePrecos1308, 1308, false)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(PeloRelogio, Precos50mil, 50000, false)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(NumaVolta, BasePrecos50mil, 50000, false)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(PeloRelogio, Nomes50mil, 50000, true)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(NumaVolta, BaseNomes50mil, 50000, true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  Amb();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
