// O salão: uma rodada do fio (contas abertas e tickets da cozinha) com 200 contas e 2 000 itens no substituto,
// contra os mesmos GETs pedidos crus na mesma execução (a diferença é a parte do caixa); o maior tempo que a
// trava das fotos fica presa com o fio rodando; e a pintura de 999 mesas e de 300 tickets, que tem de caber num
// quadro (16 ms). Os números valem na compilação release.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "bench/substituto_bench.h"
#include "core/net/uapi.h"
#include "core/net/ucaminho.h"
#include "core/net/usessao.h"
#include "data/ucontas.h"
#include "platform/canvas.h"
#include "restaurant/ukds.h"
#include "restaurant/upainelsalao.h"
#include "restaurant/usalao.h"

using nlohmann::json;

namespace {

const char *const kLoja = "loja-s";

std::string Id(int i) {
  char b[40];
  std::snprintf(b, sizeof b, "00000000-0000-4000-8000-%012d", i);
  return b;
}

struct Ambiente : TAmbienteSubstituto {
  Ambiente() : TAmbienteSubstituto(kLoja) {
    json contas = json::array(), itens = json::array();
    for (int i = 0; i < 200; ++i) {
      contas.push_back({{"id", Id(i)},
                        {"empresa_id", kLoja},
                        {"tipo", i % 4 ? "mesa" : "comanda"},
                        {"referencia", std::to_string(i + 1)}});
      for (int k = 0; k < 10; ++k)
        itens.push_back({{"conta_id", Id(i)},
                         {"empresa_id", kLoja},
                         {"nome", "Prato " + std::to_string(k)},
                         {"preco", 10 + k},
                         {"quantidade", 1},
                         {"setor_preparo", k % 2 ? "Bar" : "Cozinha"}});
    }
    s.Semear({{"tabelas", {{"contas", contas}, {"conta_itens", itens}}}});
  }
};

Ambiente &Amb() {
  static Ambiente a;
  return a;
}

// Os GETs da última rodada como saíram do caixa (o alvo codificado), tirados do registro do substituto.
std::vector<std::string> &GetsDaRodada() {
  static std::vector<std::string> gets;
  return gets;
}

// Uma rodada do fio, a parte fora da trava: a cozinha e as contas, lidas e montadas.
void BM_RodadaDoFio(benchmark::State &st) {
  auto &a = Amb();
  a.s.LimparLog();
  for (auto _ : st) {
    TContasSalao contas;
    TKdsTickets tickets;
    std::string erro;
    if (!CarregarKds("Cozinha", tickets, erro) || !CarregarContasAbertas(contas, erro) || contas.size() != 200 ||
        tickets.size() != 200)
      st.SkipWithError(erro.empty() ? "contas ou tickets a menos" : erro.c_str());
  }
  // Uma rodada tem sempre os mesmos pedidos: os do fim do registro.
  const json log = a.s.Log();
  std::vector<std::string> gets;
  size_t maiorUrl = 0;
  for (const auto &l : log) {
    const std::string alvo = l.value("alvo", "");
    maiorUrl = std::max(maiorUrl, alvo.size());
    if (l.value("metodo", "") == "GET")
      gets.push_back(alvo);
  }
  const size_t porRodada = gets.size() / std::max<size_t>(1, st.iterations());
  GetsDaRodada().assign(gets.end() - static_cast<std::ptrdiff_t>(porRodada), gets.end());
  a.s.LimparLog();
  st.counters["pedidos"] = static_cast<double>(porRodada);
  st.counters["maior_url"] = static_cast<double>(maiorUrl);
}
BENCHMARK(BM_RodadaDoFio)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// A linha de base: os mesmos GETs pelo mesmo cliente HTTP do caixa, sem ler as respostas.
void BM_RodadaCrua(benchmark::State &st) {
  Amb();
  if (GetsDaRodada().empty()) {
    st.SkipWithError("a rodada não rodou antes");
    return;
  }
  for (auto _ : st)
    for (const auto &g : GetsDaRodada()) {
      const TRespostaSalao r = ChamarSalao("GET", g, "", "");
      if (r.Status != 200)
        st.SkipWithError(r.Erro.c_str());
      benchmark::DoNotOptimize(r.Corpo.data());
    }
}
BENCHMARK(BM_RodadaCrua)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

double CpuDoFioMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// A parte do caixa: o processador da rodada menos o dos mesmos GETs crus, as duas medidas na mesma iteração.
void BM_ParteDoCaixa(benchmark::State &st) {
  Amb();
  double rodada = 0, crua = 0;
  for (auto _ : st) {
    double t0 = CpuDoFioMs();
    TContasSalao contas;
    TKdsTickets tickets;
    std::string erro;
    if (!CarregarKds("Cozinha", tickets, erro) || !CarregarContasAbertas(contas, erro))
      st.SkipWithError(erro.c_str());
    const double r = CpuDoFioMs() - t0;
    t0 = CpuDoFioMs();
    for (const auto &g : GetsDaRodada())
      benchmark::DoNotOptimize(ChamarSalao("GET", g, "", "").Corpo.data());
    const double c = CpuDoFioMs() - t0;
    rodada += r;
    crua += c;
    st.SetIterationTime(std::max(0.0, r - c) / 1e3);
  }
  const double n = static_cast<double>(std::max<int64_t>(1, st.iterations()));
  st.counters["cpu_rodada_ms"] = rodada / n;
  st.counters["cpu_crua_ms"] = crua / n;
}
BENCHMARK(BM_ParteDoCaixa)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);

// O fio de verdade rodando enquanto a tela tira as fotos como cada pintura tira: o maior tempo que a trava
// ficou presa, por quem for.
void BM_TravaDoSalao(benchmark::State &st) {
  Amb();
  LigarSalao(true);
  LigarKds(true, "Cozinha");
  MaiorTravaSalaoNs();
  uint64_t maior = 0;
  for (auto _ : st) {
    uint64_t antes = 0, inicio = 0;
    TKdsTickets t;
    TContasSalao c;
    int idade;
    std::string erro;
    FotoKds(t, idade, erro, &antes);
    AcordarFioSalao();
    // Até a próxima foto da cozinha; a das contas da rodada anterior chega nesse meio.
    for (int i = 0; i < 20000 && inicio <= antes; ++i) {
      FotoKds(t, idade, erro, &inicio);
      FotoContas(c);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    if (inicio <= antes)
      st.SkipWithError("a foto da cozinha não chegou");
    maior = std::max(maior, MaiorTravaSalaoNs());
  }
  LigarKds(false, "");
  LigarSalao(false);
  PararFioSalao();
  st.counters["trava_max_us"] = static_cast<double>(maior) / 1000.0;
}
BENCHMARK(BM_TravaDoSalao)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(30);

void BM_Pintar999Mesas(benchmark::State &st) {
  TConfigSalao c;
  c.config_carregada = true;
  c.qtd_mesas = 999;
  DefinirConfigSalao(c);
  TPainelSalao p;
  p.Visivel = true;
  auto tela = plat::Canvas::Offscreen(1920, 1080);
  for (auto _ : st)
    p.Paint(*tela, 1920, 1080);
}
BENCHMARK(BM_Pintar999Mesas)->Unit(benchmark::kMillisecond);

void BM_Pintar300Tickets(benchmark::State &st) {
  auto &a = Amb();
  // O Google Benchmark chama a função mais de uma vez: as 100 contas a mais entram uma vez só.
  static const bool semeado = [&a] {
    json contas = json::array(), itens = json::array();
    for (int i = 200; i < 300; ++i) {
      contas.push_back({{"id", Id(i)}, {"empresa_id", kLoja}, {"tipo", "mesa"}, {"referencia", std::to_string(i + 1)}});
      itens.push_back({{"conta_id", Id(i)}, {"empresa_id", kLoja}, {"nome", "Prato"}, {"setor_preparo", "Cozinha"}});
    }
    a.s.Semear({{"tabelas", {{"contas", contas}, {"conta_itens", itens}}}});
    return true;
  }();
  (void)semeado;
  TPainelKds p;
  p.Abrir("Loja S");
  TKdsTickets t;
  int idade = -1;
  std::string erro;
  for (int i = 0; i < 2000 && !(FotoKds(t, idade, erro) && t.size() == 300); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (t.size() != 300)
    st.SkipWithError("a foto da cozinha não chegou");
  auto tela = plat::Canvas::Offscreen(1920, 1080);
  for (auto _ : st)
    p.Paint(*tela, 1920, 1080);
  p.Fechar();
  PararFioSalao();
}
BENCHMARK(BM_Pintar300Tickets)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
