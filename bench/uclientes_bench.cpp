// Os clientes a 50 000 e as carteiras a 500: o filtro do seletor por tecla (p50/p95) com termos digitados letra a
// letra (nomes, nome fantasia, celular, CPF, nada achado), contra a varredura que normaliza cada linha a cada tecla;
// e a mescla de 20 000 clientes mudados pelo mapa de ids, contra a busca linear por id.
// E, contra o servidor substituto, a 20 000 e a 60 000 clientes, quanto o fio principal gasta por volta do relógio
// com uma rodada aplicada (1 200 e 20 000 clientes mudados) e com o fiado de uma venda: o passo do relógio (a entrega
// aos pedaços, o cache copiado aos pedaços e gravado num fio) contra a linha de base, o passo como era (a entrega
// inteira e o cache montado e gravado na volta). p95 e a maior por volta, e a soma.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/substituto_bench.h"
#include "bench/voltas_bench.h"
#include "data/uclientes.h"
#include "tools/ubuscaindice.h"
#include "tools/uclientepick.h"

namespace {

constexpr int kClientes = 50000, kFuncionarios = 500, kMudados = 20000;

const std::vector<std::string> kTermos = {"maria souza", "padaria sol", "11912345", "52998", "joao pereira lima",
                                          "mercadinho",  "xyzzy",       "1190000",  "ana",   "goncalves martins"};

std::vector<TCliente> Clientes50k() {
  static const char *const nomes[] = {"Ana",  "Bruno", "Carla",  "Diego", "Elaine", "Fábio",  "Gisele", "Hugo",
                                      "Iara", "João",  "Karina", "Lucas", "Márcia", "Nelson", "Otávio", "Paula"};
  static const char *const sobrenomes[] = {"Silva", "Souza",    "Oliveira", "Santos",    "Lima",    "Pereira",
                                           "Costa", "Ferreira", "Almeida",  "Gonçalves", "Ribeiro", "Martins"};
  static const char *const fantasias[] = {"", "", "", "Padaria Sol", "Mercadinho Bom Preço", "Bar do Zé", "", ""};
  std::vector<TCliente> cs;
  cs.reserve(kClientes);
  for (int i = 0; i < kClientes; ++i) {
    TCliente c;
    c.id = "cli-" + std::to_string(i);
    c.nome = std::string(nomes[i % 16]) + " " + sobrenomes[(i / 16) % 12] + " " + sobrenomes[(i / 192) % 12];
    c.nome_fantasia = fantasias[i % 8];
    char doc[24], fone[24];
    std::snprintf(doc, sizeof doc, "%011lld", 52998224725LL + i * 37LL);
    std::snprintf(fone, sizeof fone, "119%08d", (i * 7919) % 100000000);
    c.cpf_cnpj = i % 3 == 0 ? "" : doc;
    c.contato = fone;
    c.limite_credito = i % 4 == 0 ? 200 : 0;
    cs.push_back(std::move(c));
  }
  return cs;
}

std::vector<TFuncCarteira> Funcionarios500() {
  std::vector<TFuncCarteira> fs;
  for (int i = 0; i < kFuncionarios; ++i)
    fs.push_back({"f" + std::to_string(i), "Funcionário " + std::to_string(i), std::to_string(10000000000LL + i),
                  i % 2 ? 100.0 : 0.0, 0});
  return fs;
}

// A varredura ingênua: normaliza cada linha a cada tecla, sem parar nas 50.
size_t VarreduraIngenua(const std::string &termo) {
  const std::string t = NormalizarBusca(termo);
  size_t n = 0;
  for (const auto &f : Funcionarios())
    n += NormalizarBusca(f.nome).find(t) != std::string::npos;
  for (const auto &c : Clientes())
    n += NormalizarBusca(c.nome + " " + c.nome_fantasia).find(t) != std::string::npos ||
         c.contato.find(t) != std::string::npos || c.cpf_cnpj.find(t) != std::string::npos;
  return n;
}

template <class F> void Teclas(benchmark::State &st, F filtrar) {
  DefinirClientes(Clientes50k(), Funcionarios500(), "bench", "");
  filtrar(std::string("a")); // os textos normalizados feitos fora da medida (uma vez por carga)
  std::vector<double> ms;
  for (auto _ : st) {
    ms.clear();
    for (const auto &termo : kTermos)
      for (size_t n = 1; n <= termo.size(); ++n) {
        double menor = 1e9;
        for (int k = 0; k < 3; ++k) {
          const auto t0 = std::chrono::steady_clock::now();
          filtrar(termo.substr(0, n));
          menor =
              std::min(menor, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        }
        ms.push_back(menor);
      }
  }
  std::sort(ms.begin(), ms.end());
  st.counters["teclas"] = static_cast<double>(ms.size());
  st.counters["p50_ms"] = ms[ms.size() / 2];
  st.counters["p95_ms"] = ms[ms.size() * 95 / 100];
  st.counters["max_ms"] = ms.back();
  LimparClientes();
}

void BM_FiltroDoSeletor(benchmark::State &st) {
  TPainelClientePick p;
  Teclas(st, [&p](const std::string &termo) {
    p.Termo = termo;
    p.Filtrar();
    benchmark::DoNotOptimize(p.Linhas.data());
  });
}
BENCHMARK(BM_FiltroDoSeletor)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_FiltroVarreduraIngenua(benchmark::State &st) {
  Teclas(st, [](const std::string &termo) { benchmark::DoNotOptimize(VarreduraIngenua(termo)); });
}
BENCHMARK(BM_FiltroVarreduraIngenua)->Unit(benchmark::kMillisecond)->Iterations(1);

std::vector<TCliente> Mudados() {
  std::vector<TCliente> cs;
  for (int i = 0; i < kMudados; ++i) {
    TCliente c;
    c.id = "cli-" + std::to_string((i * 7) % (kClientes + 5000)); // alguns novos, no fim
    c.nome = "Mudado " + std::to_string(i);
    cs.push_back(std::move(c));
  }
  return cs;
}

void BM_MesclaPorMapa(benchmark::State &st) {
  const auto mudados = Mudados();
  for (auto _ : st) {
    st.PauseTiming();
    DefinirClientes(Clientes50k(), {}, "bench", "");
    st.ResumeTiming();
    for (const auto &c : mudados)
      GuardarCliente(c);
  }
  st.counters["clientes"] = QuantidadeClientes();
  LimparClientes();
}
BENCHMARK(BM_MesclaPorMapa)->Unit(benchmark::kMillisecond)->Iterations(3);

// A mescla como a busca linear faria: cada mudado procura o seu id do começo da lista.
void BM_MesclaLinear(benchmark::State &st) {
  const auto mudados = Mudados();
  for (auto _ : st) {
    st.PauseTiming();
    std::vector<TCliente> lista = Clientes50k();
    st.ResumeTiming();
    for (const auto &c : mudados) {
      auto it = std::find_if(lista.begin(), lista.end(), [&c](const TCliente &x) { return x.id == c.id; });
      if (it != lista.end())
        *it = c;
      else
        lista.push_back(c);
    }
    benchmark::DoNotOptimize(lista.data());
  }
}
BENCHMARK(BM_MesclaLinear)->Unit(benchmark::kMillisecond)->Iterations(1);

// ---- a rodada e o fiado no relógio ----

// Uma loja de `clientes` clientes baixada e gravada, numa pasta de dados própria.
struct TLojaClientes : TAmbienteSubstituto {
  std::string loja;
  int serie = 0;
  TLojaClientes(const std::string &l, int clientes) : TAmbienteSubstituto(l), loja(l) {
    s.SemearClientes(loja, clientes);
    // Cadastrados há muito tempo: a janela do caixa quieto parte da marca e traz só o que o servidor mudar.
    s.Rest("PATCH", "/rest/v1/clientes?empresa_id=eq." + loja, R"({"atualizado_em":"2025-01-01T00:00:00+00:00"})",
           token);
    int n = 0;
    std::string erro;
    if (!BaixarClientes(n, erro) || !SalvarClientes()) {
      std::fprintf(stderr, "carga completa: %s\n", erro.c_str());
      std::exit(1);
    }
  }
  ~TLojaClientes() { LimparClientes(); }
  // O servidor muda o limite dos `mudados` primeiros (em ordem de id), e uma rodada os traz.
  void MudarEEntregar(int mudados) {
    ++serie;
    const auto r = s.Rest("PATCH", "/rest/v1/clientes?empresa_id=eq." + loja + "&id=lt." + Clientes()[mudados].id,
                          R"({"limite_credito":)" + std::to_string(100 + serie) + "}", token);
    if (r.status != 204) {
      std::fprintf(stderr, "PATCH: %d %s\n", r.status, r.corpo.c_str());
      std::exit(1);
    }
    IniciarFioClientes();
    EsperarFioClientes();
  }
};

// Passos do relógio até não restar trabalho, cada um medido.
double PassosAteOFim(std::vector<double> &voltas) {
  double total = 0;
  for (bool mais = true; mais;) {
    const auto t0 = std::chrono::steady_clock::now();
    mais = PassoClientes();
    voltas.push_back(MsDesde(t0));
    total += voltas.back();
  }
  return total;
}

void Rodada(benchmark::State &st, int clientes, int mudados, bool peloRelogio) {
  TLojaClientes loja("loja-r" + std::to_string(clientes), clientes);
  std::vector<double> voltas;
  double soma = 0;
  for (auto _ : st) {
    st.PauseTiming();
    loja.MudarEEntregar(mudados);
    st.ResumeTiming();
    double total = 0;
    if (peloRelogio) {
      total = PassosAteOFim(voltas);
    } else { // a linha de base: a entrega inteira e o cache gravado na mesma volta
      const auto t0 = std::chrono::steady_clock::now();
      if (AplicarClientesDoFio())
        SalvarClientes();
      voltas.push_back(total = MsDesde(t0));
    }
    st.SetIterationTime(total / 1000.0);
    soma += total;
    st.PauseTiming();
    EsperarGravacaoClientes();
    st.ResumeTiming();
  }
  ContarVoltas(st, voltas, soma);
}

// O fiado de uma venda gravada: o usado novo de um cliente e o cache.
void Fiado(benchmark::State &st, int clientes, bool peloRelogio) {
  TLojaClientes loja("loja-f" + std::to_string(clientes), clientes);
  const std::string id = Clientes()[static_cast<size_t>(clientes / 2)].id;
  std::vector<double> voltas;
  double soma = 0, usado = 0;
  for (auto _ : st) {
    usado += 10;
    const auto t0 = std::chrono::steady_clock::now();
    AtualizarCreditoUsado(id, false, usado);
    if (!peloRelogio)
      SalvarClientes(); // a linha de base: gravado na mesma volta
    voltas.push_back(MsDesde(t0));
    double total = voltas.back();
    if (peloRelogio)
      total += PassosAteOFim(voltas);
    st.SetIterationTime(total / 1000.0);
    soma += total;
    st.PauseTiming();
    EsperarGravacaoClientes();
    st.ResumeTiming();
  }
  ContarVoltas(st, voltas, soma);
}

BENCHMARK_CAPTURE(Rodada, Relogio20mil1200, 20000, 1200, true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(Rodada, Base20mil1200, 20000, 1200, false)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(Rodada, Relogio20mil20mil, 20000, 19999, true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(Rodada, Base20mil20mil, 20000, 19999, false)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(Rodada, Relogio60mil1200, 60000, 1200, true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(Rodada, Base60mil1200, 60000, 1200, false)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(Rodada, Relogio60mil20mil, 60000, 20000, true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(Rodada, Base60mil20mil, 60000, 20000, false)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(Fiado, Relogio20mil, 20000, true)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(Fiado, Base20mil, 20000, false)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(Fiado, Relogio60mil, 60000, true)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(Fiado, Base60mil, 60000, false)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

BENCHMARK_MAIN();
