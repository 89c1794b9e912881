// Contas do fechamento com "enviadas" cheia (meses de vendas: 10 000 arquivos, 200 deles do turno) contra a
// linha de base de só ler os mesmos arquivos do disco, sem entender o JSON.
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/net/usessao.h"
#include "core/upasta.h"
#include "data/ufila.h"
#include "data/uturno.h"
#include "platform/files.h"

namespace {

constexpr int kEnviadas = 10000;
constexpr int kDoTurno = 200;

std::string Venda(int i, bool doTurno) {
  char ref[40], criado[32];
  std::snprintf(ref, sizeof ref, "%08x-0000-4000-8000-%012x", unsigned(i), unsigned(i));
  std::snprintf(criado, sizeof criado, doTurno ? "2026-03-02T12:%02d:%02dZ" : "2026-02-%02dT10:%02d:00Z",
                doTurno ? i % 60 : 1 + i % 28, i % 60);
  nlohmann::ordered_json itens = nlohmann::ordered_json::array();
  for (int k = 0; k < 4; ++k)
    itens.push_back(
        {{"produto_id", "p" + std::to_string(k)}, {"nome", "PRODUTO DE TESTE"}, {"preco", 4.5}, {"quantidade", 1}});
  nlohmann::ordered_json v = {{"pedido",
                               {{"empresa_id", "loja-a"},
                                {"vendedor_id", "v1"},
                                {"caixa", "001"},
                                {"forma_pagamento", "Dinheiro"},
                                {"tipo_cartao", nullptr},
                                {"subtotal", 18.0},
                                {"total", 18.0},
                                {"desconto_pct", 0},
                                {"origem", "checkout"},
                                {"status", "concluido"},
                                {"criado_em", criado},
                                {"client_ref", ref}}},
                              {"itens", itens},
                              {"pagamentos",
                               {{{"empresa_id", "loja-a"},
                                 {"forma", i % 2 ? "Dinheiro" : "Cartao"},
                                 {"tipo_cartao", "Debito"},
                                 {"valor", 18.0}}}},
                              {"local", {{"cupom", i}, {"caixa", "001"}, {"unidades", {"UN", "UN", "UN", "UN"}}}},
                              {"status_fila", "pendente"}};
  return v.dump();
}

struct TAmbiente {
  std::string raiz;
  TAmbiente() {
    std::string molde = (std::filesystem::temp_directory_path() / "tarvio-turno-bench-XXXXXX").string();
    if (!mkdtemp(molde.data()))
      std::abort();
    raiz = molde;
    setenv("XDG_DATA_HOME", raiz.c_str(), 1);
    TSessao s;
    s.EmpresaId = "loja-a";
    DefinirSessao(s);
    const std::string enviadas = PastaFila() + "enviadas/";
    plat::ForceDirectories(enviadas);
    for (int i = 0; i < kEnviadas; ++i)
      plat::WriteFileAtomic(enviadas + std::to_string(i) + ".json", Venda(i, i >= kEnviadas - kDoTurno));
    const std::string turno = R"({"id":"t1","aberto_em":"2026-03-02T12:00:00Z","valor_abertura":100,"caixa":"001",)"
                              R"("empresa_id":"loja-a","vendedor_id":"v1","fechado":false})";
    plat::WriteFileAtomic(PastaDados() + "turno-loja-a.json", turno);
    plat::WriteFileAtomic(PastaFila() + "abertura-t1.abre", "{}");
    CarregarTurno();
  }
  ~TAmbiente() {
    std::error_code ec;
    std::filesystem::remove_all(raiz, ec);
  }
};

TAmbiente &Ambiente() {
  static TAmbiente a;
  return a;
}

// Linha de base: abrir e ler cada arquivo de "enviadas".
void BM_LerArquivos(benchmark::State &st) {
  (void)Ambiente();
  const std::string enviadas = PastaFila() + "enviadas/";
  for (auto _ : st) {
    size_t bytes = 0;
    for (const auto &e : std::filesystem::directory_iterator(enviadas)) {
      std::string s;
      plat::ReadFile(e.path().string(), s);
      bytes += s.size();
    }
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_LerArquivos)->Unit(benchmark::kMillisecond);

void BM_CalcularEsperadoFechamento(benchmark::State &st) {
  (void)Ambiente();
  for (auto _ : st) {
    TValoresFormas esperado;
    double fiado, total;
    int quantidade;
    CalcularEsperadoFechamento(esperado, fiado, total, quantidade);
    if (quantidade != kDoTurno)
      st.SkipWithError("contagem errada");
    benchmark::DoNotOptimize(esperado);
  }
}
BENCHMARK(BM_CalcularEsperadoFechamento)->Unit(benchmark::kMillisecond);

void BM_CalcularResumoTurno(benchmark::State &st) {
  (void)Ambiente();
  for (auto _ : st) {
    TResumoTurno r;
    CalcularResumoTurno(r);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_CalcularResumoTurno)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
