// Abrir as vendas do dia num caixa de meses: 5 000 vendas de hoje já enviadas e 50 000 mais velhas (com a hora de
// escrita no passado, como num caixa de verdade), contra a linha de base de só listar as mesmas pastas. A primeira
// abertura lê as de hoje; as seguintes só listam e olham o que mudou.
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/time.h>

#include "core/net/usessao.h"
#include "core/upasta.h"
#include "data/uturno.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "tools/uvendasdia.h"

namespace {

constexpr int kHoje = 5000;
constexpr int kVelhas = 50000;

std::string Venda(int i, const std::string &criado) {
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
                                {"total", 18.0},
                                {"status", "concluido"},
                                {"criado_em", criado},
                                {"client_ref", std::to_string(i)}}},
                              {"itens", itens},
                              {"pagamentos", {{{"forma", "Dinheiro"}, {"valor", 18.0}}}},
                              {"local", {{"cupom", i}, {"caixa", "001"}, {"unidades", {"UN", "UN", "UN", "UN"}}}},
                              {"status_fila", "enviada"}};
  return v.dump();
}

// Gravação crua do cenário (sem fsync: são dados de medida, não do caixa).
void Escrever(const std::string &caminho, const std::string &texto) {
  if (FILE *f = std::fopen(caminho.c_str(), "wb")) {
    std::fwrite(texto.data(), 1, texto.size(), f);
    std::fclose(f);
  }
}

struct TAmbiente {
  std::string raiz, dados;
  TAmbiente() {
    std::string molde = (std::filesystem::temp_directory_path() / "tarvio-vdia-bench-XXXXXX").string();
    if (!mkdtemp(molde.data()))
      std::abort();
    raiz = molde;
    setenv("XDG_DATA_HOME", raiz.c_str(), 1);
    dados = PastaDados();
    const std::string enviadas = dados + "fila/enviadas/";
    std::filesystem::create_directories(enviadas);
    std::filesystem::create_directories(dados + "carrinhos-cancelados");
    const plat::TDateTime hoje = std::floor(plat::Now());
    FixarAgoraServidor(hoje + 20.0 / 24); // 20h de hoje
    const plat::TDateTime inicioUtc = hoje + 8.0 / 24 - plat::LocalUtcOffset();
    for (int i = 0; i < kHoje; ++i)
      Escrever(enviadas + "h" + std::to_string(i) + ".json", Venda(i, UtcParaIso(inicioUtc + i / 86400.0)));
    const double agora = double(time(nullptr));
    for (int i = 0; i < kVelhas; ++i) {
      const double dias = 2 + i % 300;
      const std::string caminho = enviadas + "v" + std::to_string(i) + ".json";
      Escrever(caminho, Venda(i, UtcParaIso(inicioUtc - dias)));
      const double quando = agora - dias * 86400;
      timeval t[2] = {{time_t(quando), 0}, {time_t(quando), 0}};
      utimes(caminho.c_str(), t);
    }
  }
  ~TAmbiente() {
    FixarAgoraServidor(0);
    std::error_code ec;
    std::filesystem::remove_all(raiz, ec);
  }
};

TAmbiente &Ambiente() {
  static TAmbiente a;
  return a;
}

// Linha de base: só listar as três pastas.
void BM_SoListarAsPastas(benchmark::State &state) {
  const std::string dados = Ambiente().dados;
  for (auto _ : state) {
    size_t n = 0;
    for (const char *p : {"fila/", "fila/enviadas/", "carrinhos-cancelados/"})
      plat::ListFiles(dados + p, [&](std::string_view) { ++n; });
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(BM_SoListarAsPastas)->Unit(benchmark::kMillisecond);

// A primeira abertura de cada partida do caixa: lê as vendas de hoje.
void BM_PrimeiraAbertura(benchmark::State &state) {
  const std::string dados = Ambiente().dados;
  for (auto _ : state) {
    TLeitorVendasDia leitor;
    const auto &lista = leitor.Ler(dados, "v1");
    if (lista.size() != size_t(kHoje))
      state.SkipWithError("lista errada");
  }
}
BENCHMARK(BM_PrimeiraAbertura)->Unit(benchmark::kMillisecond);

// Cada F9 depois da primeira: o painel abre (e copia a lista) com as pastas iguais.
void BM_AberturaSeguinte(benchmark::State &state) {
  TPainelVDia painel;
  painel.PastaDados = Ambiente().dados;
  painel.Abrir("v1");
  for (auto _ : state) {
    painel.Abrir("v1");
    if (painel.Lista.size() != size_t(kHoje))
      state.SkipWithError("lista errada");
  }
}
BENCHMARK(BM_AberturaSeguinte)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
