// Catálogo de 100 000 produtos: leitura do cache contra um parse simples do nlohmann no mesmo arquivo, buscas
// por código, GTIN e código de balança (contra a varredura da lista), mescla de uma página de 1000 linhas e a
// memória do catálogo carregado.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "core/net/usessao.h"
#include "core/utexto.h"
#include "data/ucatalogo.h"
#include "data/ucatalogocache.h"
#include "platform/files.h"

namespace {

constexpr int kProdutos = 100000;
std::string gArquivo;
std::vector<std::string> gCodigos, gGtins, gPlus;

std::string Uuid(std::mt19937_64 &r) {
  char b[40];
  const uint64_t a = r(), c = r();
  std::snprintf(b, sizeof b, "%08x-%04x-4%03x-8%03x-%012llx", unsigned(a), unsigned(a >> 32) & 0xffff,
                unsigned(a >> 48) & 0xfff, unsigned(c) & 0xfff, (unsigned long long)(c >> 16));
  return b;
}

// Um catálogo de mercado: 85% com EAN-13, 10% com código interno curto, 5% pesados com código de balança.
std::vector<TProduto> Gerar() {
  std::mt19937_64 r(42);
  const char *nomes[] = {"ARROZ TIPO 1", "FEIJÃO CARIOCA", "AÇÚCAR REFINADO", "CAFÉ TORRADO", "LEITE INTEGRAL",
                         "PÃO FRANCÊS",  "MAÇÃ GALA",      "ÓLEO DE SOJA",    "SABÃO EM PÓ",  "REFRIGERANTE COLA"};
  std::vector<TProduto> ps;
  ps.reserve(kProdutos);
  for (int i = 0; i < kProdutos; ++i) {
    TProduto p;
    p.id = Uuid(r);
    char cod[24];
    const int tipo = i % 20;
    if (tipo < 17) {
      std::snprintf(cod, sizeof cod, "789%010d", i * 7 + 3);
      gGtins.push_back(cod);
    } else if (tipo < 19) {
      std::snprintf(cod, sizeof cod, "%d", i);
      gCodigos.push_back(cod);
    } else {
      std::snprintf(cod, sizeof cod, "%05d", i / 20);
      p.enviar_balanca = true;
      p.vendido_por_peso = true;
      p.unidade = "KG";
      gPlus.push_back(std::to_string(i / 20));
    }
    p.codigo = cod;
    p.nome = std::string(nomes[i % 10]) + " " + std::to_string(i) + " MARCA EXEMPLO";
    p.preco = double(r() % 100000) / 100.0;
    ps.push_back(std::move(p));
  }
  std::shuffle(gCodigos.begin(), gCodigos.end(), r);
  std::shuffle(gGtins.begin(), gGtins.end(), r);
  std::shuffle(gPlus.begin(), gPlus.end(), r);
  return ps;
}

long RssKb() {
  std::ifstream f("/proc/self/status");
  std::string linha;
  while (std::getline(f, linha))
    if (linha.rfind("VmRSS:", 0) == 0)
      return std::atol(linha.c_str() + 6);
  return 0;
}

void CarregarCache(benchmark::State &st) {
  for (auto _ : st) {
    if (!CarregarCatalogo())
      st.SkipWithError("cache não carregou");
  }
  st.counters["produtos"] = Catalogo.Count();
}
BENCHMARK(CarregarCache)->Unit(benchmark::kMillisecond);

// Linha de base: o mesmo arquivo lido e passado pelo parse comum do nlohmann (a árvore JSON, sem produtos).
void BaseParseNlohmann(benchmark::State &st) {
  for (auto _ : st) {
    std::string texto;
    plat::ReadFile(gArquivo, texto);
    auto j = nlohmann::json::parse(texto);
    benchmark::DoNotOptimize(j.size());
  }
}
BENCHMARK(BaseParseNlohmann)->Unit(benchmark::kMillisecond);

template <int (*Achar)(std::string_view)> void Buscar(benchmark::State &st, const std::vector<std::string> &qs) {
  size_t i = 0;
  for (auto _ : st) {
    benchmark::DoNotOptimize(Achar(qs[i]));
    if (++i == qs.size())
      i = 0;
  }
}
void BuscaCodigoInterno(benchmark::State &st) {
  Buscar<AcharProduto>(st, gCodigos);
}
void BuscaGtin(benchmark::State &st) {
  Buscar<AcharProduto>(st, gGtins);
}
void BuscaCodigoBalanca(benchmark::State &st) {
  Buscar<AcharProdutoPorPlu>(st, gPlus);
}
BENCHMARK(BuscaCodigoInterno);
BENCHMARK(BuscaGtin);
BENCHMARK(BuscaCodigoBalanca);

// Linha de base das buscas: a varredura exata da lista, sem índice.
void BaseVarreduraGtin(benchmark::State &st) {
  size_t i = 0;
  for (auto _ : st) {
    const std::string q = Minusculas(Aparar(gGtins[i]));
    int achado = -1;
    for (int k = 0; k < Catalogo.Count() && achado < 0; ++k)
      if (Minusculas(Aparar(Catalogo[k].codigo)) == q)
        achado = k;
    benchmark::DoNotOptimize(achado);
    i = (i + 1) % gGtins.size();
  }
}
BENCHMARK(BaseVarreduraGtin)->Unit(benchmark::kMillisecond);

// Uma página da sincronia: 900 produtos conhecidos com preço e código novos, 100 novos.
std::vector<TProduto> Pagina(std::mt19937 &r, int rodada) {
  std::vector<TProduto> pagina;
  pagina.reserve(1000);
  for (int k = 0; k < 1000; ++k) {
    TProduto p = k < 900 ? Catalogo[int(r() % kProdutos)] : TProduto{};
    if (k >= 900) {
      p.id = "novo-" + std::to_string(rodada) + "-" + std::to_string(k);
      p.nome = "PRODUTO NOVO";
    }
    p.codigo = "79" + std::to_string(10000000000 + r() % 1000000000);
    p.preco += 1;
    pagina.push_back(std::move(p));
  }
  return pagina;
}

void MesclarPagina1000(benchmark::State &st) {
  std::mt19937 r(7);
  int rodada = 0;
  for (auto _ : st) {
    st.PauseTiming();
    auto pagina = Pagina(r, rodada++);
    st.ResumeTiming();
    if (!MesclarProdutos(pagina, "bench"))
      st.SkipWithError("mescla recusada");
  }
  st.counters["produtos"] = Catalogo.Count();
}
BENCHMARK(MesclarPagina1000)->Unit(benchmark::kMillisecond);

// A primeira página depois de carregar o cache (o índice dos ids já vem montado da carga).
void PrimeiraMesclaDepoisDaCarga(benchmark::State &st) {
  std::mt19937 r(9);
  int rodada = 100000;
  for (auto _ : st) {
    st.PauseTiming();
    CarregarCatalogo();
    auto pagina = Pagina(r, rodada++);
    st.ResumeTiming();
    MesclarProdutos(pagina, "bench");
  }
}
BENCHMARK(PrimeiraMesclaDepoisDaCarga)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
  const std::string raiz = (std::filesystem::temp_directory_path() / "tarvio-bench-catalogo").string();
  std::filesystem::remove_all(raiz);
  std::filesystem::create_directories(raiz);
  setenv("XDG_DATA_HOME", raiz.c_str(), 1);
  TSessao s;
  s.EmpresaId = "bench";
  DefinirSessao(s);
  {
    SubstituirCatalogo(Gerar(), "bench", "2025-03-01T00:02:00.5+00:00");
    if (!SalvarCatalogo()) {
      std::fprintf(stderr, "não consegui gravar o cache\n");
      return 1;
    }
    gArquivo = ArquivoCatalogo("bench");
    SubstituirCatalogo({}, "", ""); // devolve a memória da lista gerada (clear guardaria a capacidade)
  }
  // Memória do catálogo carregado (lista, índice e nomes em minúsculas), medida antes de tudo o mais.
  malloc_trim(0);
  const long rss0 = RssKb();
  const size_t heap0 = mallinfo2().uordblks;
  CarregarCatalogo();
  const long rss1 = RssKb();
  const size_t heap1 = mallinfo2().uordblks;
  std::printf("cache: %.1f MB em disco; catálogo carregado: %.1f MB residentes a mais, %.1f MB de heap em uso\n",
              double(std::filesystem::file_size(gArquivo)) / 1048576.0, double(rss1 - rss0) / 1024.0,
              double(heap1 - heap0) / 1048576.0);

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(raiz);
  return 0;
}
