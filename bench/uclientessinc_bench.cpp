// Quantas páginas de clientes a sincronia lê e quantos clientes chegam (uma contagem, não um tempo), contra o servidor
// substituto, com as rodadas a cada 20 s: um caixa com o cache de uma loja pequena, e então uma importação de 60 000
// clientes com um carimbo só; um limite mudado 20 s depois dela. Só usa o que o caixa de antes também tem: o mesmo
// arquivo mede as duas versões, lado a lado.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/substituto_bench.h"
#include "core/net/usessao.h"
#include "data/uclientes.h"
#include "platform/clock.h"

namespace {

constexpr double kSegundo = 1.0 / 86400.0; // em dias, como o TDateTime
const char *const kLoja = "loja-imp";
const char *const kImportacao = "2025-02-01T10:00:00+00:00";

int Gets(standin::TServidorTeste &s) {
  int n = 0;
  for (const auto &l : s.Log())
    n += l.value("caminho", "") == "/rest/v1/clientes" && l.value("metodo", "") == "GET";
  return n;
}

void Patch(TAmbienteSubstituto &a, const std::string &filtro, const std::string &corpo) {
  const auto r = a.s.Rest("PATCH", "/rest/v1/clientes?empresa_id=eq." + std::string(kLoja) + filtro, corpo, a.token);
  if (r.status != 204) {
    std::fprintf(stderr, "PATCH: %d %s\n", r.status, r.corpo.c_str());
    std::exit(1);
  }
}

void Importacao60mil(benchmark::State &st) {
  for (auto _ : st) {
    TAmbienteSubstituto a(kLoja);
    // O caixa entra numa loja de 10 clientes, carimbados uma hora antes da importação.
    a.s.SemearClientes(kLoja, 10);
    Patch(a, "", R"({"atualizado_em":"2025-02-01T09:00:00+00:00"})");
    int n = 0;
    std::string erro;
    if (!BaixarClientes(n, erro) || !SalvarClientes()) {
      std::fprintf(stderr, "carga completa: %s\n", erro.c_str());
      std::exit(1);
    }
    // A importação: 60 000 com um carimbo só.
    a.s.SemearClientes(kLoja, 60000, 10);
    Patch(a, "&id=gte.cli-" + std::string(kLoja) + "-000010",
          std::string(R"({"atualizado_em":")") + kImportacao + "\"}");
    plat::TDateTime agora = plat::EncodeDateTime(2025, 2, 1, 10, 0, 30);
    std::vector<int> paginas, chegados;
    bool mudado = false;
    for (int r = 0; r < 45; ++r, agora += 20 * kSegundo) {
      FixarAgoraServidor(agora + plat::LocalUtcOffset());
      if (r == 1) { // um limite mudado 20 s depois da importação
        Patch(a, "&id=eq.cli-" + std::string(kLoja) + "-000003",
              R"({"limite_credito":777,"atualizado_em":"2025-02-01T10:00:20+00:00"})");
      }
      a.s.LimparLog();
      IniciarFioClientes();
      EsperarFioClientes();
      if (AplicarClientesDoFio())
        SalvarClientes();
      paginas.push_back(Gets(a.s));
      chegados.push_back(QuantidadeClientes());
      const int i = AcharClientePorId("cli-" + std::string(kLoja) + "-000003");
      mudado = i >= 0 && Clientes()[static_cast<size_t>(i)].limite_credito == 777;
    }
    int total = 0, depois7 = 0;
    std::string todas;
    for (size_t r = 0; r < paginas.size(); ++r) {
      total += paginas[r];
      todas += std::to_string(paginas[r]) + " ";
      if (r >= 21) // sete minutos depois da última mudança (10:00:20 + 7 min = a rodada 22)
        depois7 = std::max(depois7, paginas[r]);
    }
    st.counters["paginas"] = total;
    st.counters["maior_depois_de_7min"] = depois7;
    st.counters["clientes"] = chegados.back();
    st.counters["limite_mudado_chegou"] = mudado;
    std::fprintf(stderr, "páginas por rodada: %s\nclientes depois das rodadas 1, 2, 3, 4, 45: %d %d %d %d %d\n",
                 todas.c_str(), chegados[0], chegados[1], chegados[2], chegados[3], chegados.back());
    FixarAgoraServidor(0);
    LimparClientes();
  }
}

BENCHMARK(Importacao60mil)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
