// A tela de venda por tecla: uma tecla tratada mais a repintura inteira fora da tela em 1920 × 1080, com 12 linhas
// no carrinho e 100 000 produtos no catálogo. A linha de base é só a repintura. Os percentis (p50/p95/p99, em
// ms) saem como contadores; a meta é p95 ≤ 8 ms (meio quadro de 60 Hz).
#include "app/uaplicacao.h"
#include "core/net/usessao.h"
#include "data/ucatalogo.h"
#include "devices/uimpressao.h"
#include "platform/app.h"
#include "platform/canvas.h"
#include "platform/spooler.h"
#include "sale/uvenda.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

namespace {

struct TAmbiente {
  plat::RecordingSpooler spooler;
  std::unique_ptr<TFormVenda> venda;
  std::unique_ptr<plat::Canvas> tela;

  TAmbiente() {
    plat::app::InitializeHeadless();
    std::string molde = (std::filesystem::temp_directory_path() / "tarvio-bench-venda-XXXXXX").string();
    if (mkdtemp(molde.data()))
      setenv("XDG_DATA_HOME", molde.c_str(), 1);
    DefinirSpoolerImpressao(&spooler);
    TSessao s;
    s.EmpresaNome = "Mercado Boa Vista";
    s.Vendedor = "Ana Souza";
    DefinirSessao(s);
    Demo = true; // nada gravado nem enviado durante a medida
    LimparCatalogo();
    for (int i = 0; i < 100000; ++i) {
      TProduto p;
      p.id = "p" + std::to_string(i);
      p.codigo = std::to_string(7890000000000LL + i * 7);
      p.nome = "Produto de teste número " + std::to_string(i);
      p.preco = 1 + (i % 5000) / 100.0;
      AcrescentarProduto(p);
    }
    ReindexarCatalogo();
    venda = std::make_unique<TFormVenda>();
    venda->Janela.SetBounds(0, 0, 1920, 1080);
    for (int i = 0; i < 12; ++i)
      venda->LancarCodigo(std::to_string(7890000000000LL + i * 7001 * 7));
    tela = plat::Canvas::Offscreen(1920, 1080);
  }
};

TAmbiente &Ambiente() {
  static TAmbiente a;
  return a;
}

void Percentis(benchmark::State &state, std::vector<double> &ms) {
  if (ms.empty())
    return;
  std::sort(ms.begin(), ms.end());
  auto p = [&](double f) { return ms[std::min(ms.size() - 1, static_cast<size_t>(f * ms.size()))]; };
  state.counters["p50_ms"] = p(0.50);
  state.counters["p95_ms"] = p(0.95);
  state.counters["p99_ms"] = p(0.99);
}

template <typename F> void Medir(benchmark::State &state, F passo) {
  std::vector<double> ms;
  ms.reserve(4096);
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    passo();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  Percentis(state, ms);
}

// Linha de base: só a repintura.
void BM_SoRepintura(benchmark::State &state) {
  TAmbiente &a = Ambiente();
  Medir(state, [&] { a.venda->FormPaint(*a.tela); });
}

// Uma seta (move a seleção e rola) e a repintura.
void BM_SetaERepintura(benchmark::State &state) {
  TAmbiente &a = Ambiente();
  bool subir = true;
  Medir(state, [&] {
    int k = subir ? plat::VK_UP : plat::VK_DOWN;
    subir = !subir;
    a.venda->FormKeyDown(k, {});
    a.venda->FormPaint(*a.tela);
  });
}

// Um dígito na linha de código e a repintura.
void BM_DigitoERepintura(benchmark::State &state) {
  TAmbiente &a = Ambiente();
  Medir(state, [&] {
    std::string c = "7";
    a.venda->FormUTF8KeyPress(c);
    if (a.venda->Venda.CodigoDigitado.size() > 13)
      a.venda->Venda.CodigoDigitado.clear();
    a.venda->FormPaint(*a.tela);
  });
}

// Enter com 13 dígitos: busca no catálogo de 100 000, a linha entra, a repintura; a linha sai fora da medida.
void BM_EnterComCodigoERepintura(benchmark::State &state) {
  TAmbiente &a = Ambiente();
  long long i = 50000;
  std::vector<double> ms;
  for (auto _ : state) {
    a.venda->Venda.CodigoDigitado = std::to_string(7890000000000LL + (i++ % 100000) * 7);
    const auto t0 = std::chrono::steady_clock::now();
    int k = plat::VK_RETURN;
    a.venda->FormKeyDown(k, {});
    a.venda->FormPaint(*a.tela);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    state.PauseTiming();
    if (a.venda->Venda.Carrinho.size() != 13 || a.venda->Modal.Aberto())
      state.SkipWithError("o código não entrou no carrinho");
    a.venda->Venda.Carrinho.pop_back();
    a.venda->Venda.Selecionado = 11;
    state.ResumeTiming();
  }
  Percentis(state, ms);
}

BENCHMARK(BM_SoRepintura)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_SetaERepintura)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_DigitoERepintura)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_EnterComCodigoERepintura)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
