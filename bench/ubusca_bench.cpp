// A busca de produtos no catálogo de mercado sintético: o tempo de cada tecla (p50/p95) com termos digitados
// letra a letra como a operadora digita (prefixos de nome e de código, duas palavras, erros, nada achado), a
// 100 000 produtos, contra a classificação literal (normaliza tudo a cada tecla e ordena por inserção) a 5 000;
// a montagem dos textos a 100 000; e a entrega de 1000 linhas da sincronia (mescla + cache) contra só a mescla.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "backend/umercado.h"
#include "core/net/usessao.h"
#include "data/ucatalogo.h"
#include "data/ucatalogocache.h"
#include "tools/ubuscaindice.h"

namespace {

const std::vector<std::string> kTermos = {"arroz tipo 1",
                                          "leite integral",
                                          "cafe torrado tarvio",
                                          "sabao em po",
                                          "7890000123",
                                          "78900004567",
                                          "1016",
                                          "arroz boa mesa",
                                          "leite 1l",
                                          "tomate",
                                          "banana prata",
                                          "macarao espaguete",
                                          "refrigerente",
                                          "detergemte neutro",
                                          "xyzzyq",
                                          "queijo mucarela nobre",
                                          "0000123",
                                          "agua mineral 2l"};

std::vector<TProduto> Mercado(int n) {
  std::vector<TProduto> ps;
  ps.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    const auto l = mercado::Produto(i, "bench");
    TProduto p;
    p.id = l.id;
    p.codigo = l.codigo;
    p.nome = l.nome;
    p.preco = l.preco;
    p.unidade = l.unidade;
    p.vendido_por_peso = l.porPeso;
    ps.push_back(std::move(p));
  }
  return ps;
}

// A classificação como escrita: normaliza cada produto a cada tecla, ordena por inserção.
std::vector<int> BuscaLiteral(const std::string &termoCru) {
  struct TPar {
    int i, f;
    std::string k;
  };
  const std::string termo = NormalizarBusca(termoCru);
  std::vector<TPar> pares;
  auto digitos = [](const std::string &t) { return !t.empty() && t.find_first_not_of("0123456789") == t.npos; };
  auto semZeros = [](std::string t) {
    while (t.size() > 1 && t[0] == '0')
      t.erase(0, 1);
    return t;
  };
  for (int pass = 1; pass <= 2 && pares.empty(); ++pass)
    for (int i = 0; i < Catalogo.Count(); ++i) {
      if (Catalogo[i].codigo == "0")
        continue;
      const std::string c = NormalizarBusca(Catalogo[i].codigo), n = NormalizarBusca(Catalogo[i].nome);
      int f = -1;
      if (pass == 2)
        f = CasarPalavras(termo, n + " " + c, true) ? 6 : -1;
      else if (c == termo)
        f = 0;
      else if (digitos(termo) && digitos(c) && semZeros(termo) == semZeros(c))
        f = 1;
      else if (c.rfind(termo, 0) == 0)
        f = 2;
      else if (n.rfind(termo, 0) == 0)
        f = 3;
      else if (c.find(termo) != c.npos)
        f = 4;
      else if (n.find(termo) != n.npos)
        f = 5;
      else if (CasarPalavras(termo, n + " " + c, false))
        f = 6;
      if (f >= 0)
        pares.push_back({i, f, n});
    }
  for (size_t i = 1; i < pares.size(); ++i) {
    TPar x = pares[i];
    size_t j = i;
    while (j > 0 && (pares[j - 1].f > x.f || (pares[j - 1].f == x.f && pares[j - 1].k > x.k))) {
      pares[j] = std::move(pares[j - 1]);
      --j;
    }
    pares[j] = std::move(x);
  }
  std::vector<int> r;
  for (size_t i = 0; i < pares.size() && i < 100; ++i)
    r.push_back(pares[i].i);
  return r;
}

template <class F> void Teclas(benchmark::State &st, int produtos, F buscar) {
  SubstituirCatalogo(Mercado(produtos), "bench", "");
  buscar(std::string("a")); // os textos normalizados montados fora da medida (medidos abaixo)
  // Cada tecla é medida 5 vezes e vale a menor: numa máquina dividida com outros processos, a menor é a que
  // sofreu menos interrupção, e a ordem das teclas é a mesma que a operadora digitaria.
  std::vector<double> ms;
  for (auto _ : st) {
    ms.clear();
    for (const auto &termo : kTermos)
      for (size_t n = 1; n <= std::min<size_t>(termo.size(), 20); ++n) {
        double menor = 1e9;
        for (int k = 0; k < 5; ++k) {
          const auto t0 = std::chrono::steady_clock::now();
          benchmark::DoNotOptimize(buscar(termo.substr(0, n)));
          menor =
              std::min(menor, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        }
        ms.push_back(menor);
        if (std::getenv("TARVIO_BENCH_LENTAS") && ms.back() > 4)
          std::fprintf(stderr, "%8.2f ms  \"%s\"\n", ms.back(), termo.substr(0, n).c_str());
      }
  }
  std::sort(ms.begin(), ms.end());
  st.counters["teclas"] = static_cast<double>(ms.size());
  st.counters["p50_ms"] = ms[ms.size() / 2];
  st.counters["p95_ms"] = ms[ms.size() * 95 / 100];
  st.counters["max_ms"] = ms.back();
}

void TeclaBusca100mil(benchmark::State &st) {
  Teclas(st, 100000, [](const std::string &t) { return BuscarProdutos(t, false); });
}
BENCHMARK(TeclaBusca100mil)->Unit(benchmark::kMillisecond)->Iterations(1);

void TeclaBusca5mil(benchmark::State &st) {
  Teclas(st, 5000, [](const std::string &t) { return BuscarProdutos(t, false); });
}
BENCHMARK(TeclaBusca5mil)->Unit(benchmark::kMillisecond)->Iterations(1);

// Linha de base: a classificação literal a 5 000 produtos.
void BaseTeclaLiteral5mil(benchmark::State &st) {
  Teclas(st, 5000, [](const std::string &t) { return BuscaLiteral(t); });
}
BENCHMARK(BaseTeclaLiteral5mil)->Unit(benchmark::kMillisecond)->Iterations(1);

// Os textos normalizados do catálogo inteiro, refeitos depois de uma mudança da lista.
void MontarTextos100mil(benchmark::State &st) {
  SubstituirCatalogo(Mercado(100000), "bench", "");
  for (auto _ : st)
    RefazerBusca();
}
BENCHMARK(MontarTextos100mil)->Unit(benchmark::kMillisecond)->Iterations(5);

// A entrega de 1000 linhas da sincronia num catálogo de 100 000: a mescla e o cache gravado, como o relógio faz.
std::vector<TProduto> Entrega(int rodada) {
  std::vector<TProduto> ls;
  for (int k = 0; k < 1000; ++k) {
    TProduto p = Catalogo[(k * 97 + rodada * 13) % Catalogo.Count()];
    p.preco += 1;
    ls.push_back(std::move(p));
  }
  return ls;
}
void EntregaMesclaEGrava(benchmark::State &st) {
  SubstituirCatalogo(Mercado(100000), "bench", "2025-03-01T00:00:00+00:00");
  int rodada = 0;
  for (auto _ : st) {
    st.PauseTiming();
    auto ls = Entrega(rodada++);
    st.ResumeTiming();
    MesclarProdutos(ls, "bench");
    if (!SalvarCatalogo())
      st.SkipWithError("cache não gravado");
  }
}
BENCHMARK(EntregaMesclaEGrava)->Unit(benchmark::kMillisecond)->Iterations(10);

// Linha de base: só a mescla.
void BaseEntregaSoMescla(benchmark::State &st) {
  SubstituirCatalogo(Mercado(100000), "bench", "2025-03-01T00:00:00+00:00");
  int rodada = 0;
  for (auto _ : st) {
    st.PauseTiming();
    auto ls = Entrega(rodada++);
    st.ResumeTiming();
    MesclarProdutos(ls, "bench");
  }
}
BENCHMARK(BaseEntregaSoMescla)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char **argv) {
  const std::string raiz = (std::filesystem::temp_directory_path() / "tarvio-bench-busca").string();
  std::filesystem::remove_all(raiz);
  std::filesystem::create_directories(raiz);
  setenv("XDG_DATA_HOME", raiz.c_str(), 1);
  TSessao s;
  s.EmpresaId = "bench";
  DefinirSessao(s);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(raiz);
  return 0;
}
