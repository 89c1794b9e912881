// Quantas páginas de produtos a sincronia lê (uma contagem, não um tempo), contra o servidor substituto, com as
// rodadas a cada 20 s e o relógio do servidor que o caixa conhece parado em cada uma:
// - o caixa quieto nos dez minutos depois de uma importação em massa de 100 000 produtos (cada linha com o carimbo do
//   relógio do substituto ao ser gravada) e da carga completa 30 s depois dela;
// - uma hora sem internet com 400 mudanças, em páginas de 4 (cem páginas), e os dez minutos seguintes.
// Só usa o que o caixa de antes também tem: o mesmo arquivo mede as duas versões, lado a lado.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/substituto_bench.h"
#include "core/net/usessao.h"
#include "data/ucatalogo.h"
#include "data/ucatalogocache.h"
#include "data/ucatalogoservidor.h"
#include "data/usincronia.h"
#include "platform/clock.h"

namespace {

constexpr double kSegundo = 1.0 / 86400.0; // em dias, como o TDateTime

int Gets(standin::TServidorTeste &s) {
  int n = 0;
  for (const auto &l : s.Log())
    if (l.value("caminho", "") == "/rest/v1/produtos" && l.value("metodo", "") == "GET")
      ++n;
  return n;
}

// Rodadas do jeito que o relógio do caixa as colhe, com o relógio do servidor (UTC) em cada uma; as páginas de cada.
std::vector<int> Rodadas(standin::TServidorTeste &s, plat::TDateTime primeira, int quantas) {
  std::vector<int> paginas;
  for (int r = 0; r < quantas; ++r) {
    FixarAgoraServidor(primeira + r * 20 * kSegundo + plat::LocalUtcOffset());
    s.LimparLog();
    IniciarSincronia();
    EsperarFiosCatalogo();
    std::vector<TProduto> linhas;
    if (AplicarCatalogoDoFio(linhas) && !linhas.empty()) {
      MesclarProdutos(linhas, SessaoEmpresaId());
      SalvarCatalogo();
    }
    paginas.push_back(Gets(s));
  }
  return paginas;
}

void Relatar(benchmark::State &st, const char *nome, const std::vector<int> &paginas) {
  int total = 0, maior = 0;
  std::string todas;
  for (int p : paginas) {
    total += p;
    maior = std::max(maior, p);
    todas += std::to_string(p) + " ";
  }
  st.counters["paginas"] = total;
  st.counters["maior_rodada"] = maior;
  std::fprintf(stderr, "%s, páginas por rodada: %s\n", nome, todas.c_str());
}

void QuietoDepoisDaImportacao(benchmark::State &st) {
  for (auto _ : st) {
    TAmbienteSubstituto a("loja-massa");
    a.s.SemearMercado("loja-massa", 100000); // carimbos do relógio do substituto, agora
    const plat::TDateTime carga = plat::NowUtc() + 30 * kSegundo;
    FixarAgoraServidor(carga + plat::LocalUtcOffset());
    int quantidade = 0;
    std::string erro;
    if (!BaixarCatalogo(quantidade, erro) || !SalvarCatalogo()) {
      std::fprintf(stderr, "carga completa: %s\n", erro.c_str());
      std::exit(1);
    }
    Relatar(st, "quieto depois de importar 100 000", Rodadas(a.s, carga + 20 * kSegundo, 30));
    FixarAgoraServidor(0);
    LimparCatalogo();
  }
}

void HoraSemInternet(benchmark::State &st) {
  for (auto _ : st) {
    TAmbienteSubstituto a("loja-hora");
    DefinirPaginaSincronia(4);
    const std::string marca = "2025-02-01T10:00:00+00:00";
    plat::TDateTime m = plat::EncodeDateTime(2025, 2, 1, 10, 0, 0);
    SubstituirCatalogo({TProduto{"velho", "1", "VELHO", "UN", 2, false, false, false}}, "loja-hora", marca);
    SalvarCatalogo();
    Rodadas(a.s, m + 10 * kSegundo, 1); // a última rodada antes de cair a rede
    for (int i = 0; i < 400; ++i) {
      const int seg = 9 * (i + 1);
      char t[48];
      std::snprintf(t, sizeof t, "2025-02-01T%02d:%02d:%02d+00:00", 10 + seg / 3600, seg / 60 % 60, seg % 60);
      a.s.SemearMercado("loja-hora", 1, i, t);
    }
    Relatar(st, "hora sem internet com 400 mudanças", Rodadas(a.s, m + 61 * 60 * kSegundo, 30));
    DefinirPaginaSincronia(0);
    FixarAgoraServidor(0);
    LimparCatalogo();
  }
}

BENCHMARK(QuietoDepoisDaImportacao)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(HoraSemInternet)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
