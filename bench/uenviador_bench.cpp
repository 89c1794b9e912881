// O enviador: 1 000 vendas na fila subindo ao substituto por loopback (vendas/s; a linha de base é só o POST
// do pedido, uma chamada por venda, também com os CAs do sistema), e ContarPendentes sobre 10 000 arquivos (com a
// pasta parada e com a pasta mudando a cada contagem) contra só listar a pasta.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "bench/substituto_bench.h"
#include "core/net/uapi.h"
#include "core/net/ucaminho.h"
#include "core/net/usessao.h"
#include "core/upasta.h"
#include "data/uenviador.h"
#include "data/ufila.h"
#include "platform/clock.h"
#include "platform/files.h"

using nlohmann::json;

namespace {

const char *const kLoja = "loja-b";

json Pedido(const std::string &ref) {
  return {{"empresa_id", kLoja},
          {"vendedor_id", "v1"},
          {"caixa", "001"},
          {"forma_pagamento", "Dinheiro"},
          {"subtotal", 10.5},
          {"total", 10.5},
          {"origem", "checkout"},
          {"status", "concluido"},
          {"criado_em", "2025-03-01T10:00:00Z"},
          {"client_ref", ref}};
}

json Venda(const std::string &ref) {
  return {{"pedido", Pedido(ref)},
          {"itens", json::array({{{"produto_id", "p1"}, {"nome", "CAFE"}, {"preco", 5.25}, {"quantidade", 2}}})},
          {"pagamentos", json::array({{{"empresa_id", kLoja}, {"forma", "Dinheiro"}, {"valor", 10.5}}})},
          {"local", json::object()}};
}

// Servidor, sessão e pasta de dados próprios, uma vez por processo.
struct Ambiente : TAmbienteSubstituto {
  Ambiente() : TAmbienteSubstituto(kLoja) {}
  std::string Fila() { return PastaDados() + "fila/"; }
  void LimparFila() {
    std::filesystem::remove_all(Fila());
    plat::ForceDirectories(Fila());
  }
};

Ambiente &Amb() {
  static Ambiente a;
  return a;
}

int g_serie = 0;

void BM_FilaDeVendas(benchmark::State &st) {
  auto &a = Amb();
  const int n = int(st.range(0));
  for (auto _ : st) {
    st.PauseTiming();
    a.LimparFila();
    a.s.Resetar();
    a.s.Entrar("caixa@tarvio.test", "caixa123");
    for (int i = 0; i < n; ++i) {
      const std::string ref = "b" + std::to_string(g_serie) + "-" + std::to_string(i);
      plat::WriteFileAtomic(a.Fila() + ref + ".json", Venda(ref).dump());
    }
    ++g_serie;
    st.ResumeTiming();
    std::thread t(UmaPassada); // fora do fio principal, como o fio do enviador
    t.join();
  }
  st.SetItemsProcessed(st.iterations() * n);
}

// n POSTs de pedido num fio fora do principal, como o fio do enviador; prefixo distingue as séries.
void PostarPedidos(benchmark::State &st, const char *prefixo) {
  auto &a = Amb();
  const int n = int(st.range(0));
  for (auto _ : st) {
    st.PauseTiming();
    a.s.Resetar();
    ++g_serie;
    st.ResumeTiming();
    std::thread t([&] {
      for (int i = 0; i < n; ++i) {
        std::string resposta, erro;
        int status = 0;
        ChamarRest("POST", TCaminho::Tabela("pedidos").Texto(),
                   Pedido(prefixo + std::to_string(g_serie) + "-" + std::to_string(i)).dump(), "return=representation",
                   30000, resposta, status, erro);
      }
    });
    t.join();
  }
  st.SetItemsProcessed(st.iterations() * n);
}

// Linha de base: só o POST do pedido, uma chamada HTTP por venda.
void BM_SoOPostDoPedido(benchmark::State &st) {
  PostarPedidos(st, "c");
}

// O mesmo POST com um arquivo de CAs do tamanho do pacote do sistema (o que o caixa usa sem TARVIO_CA): os CAs do
// sistema mais o de teste. Mede o que custa ler os CAs (uma vez por fio, não a cada conexão).
void BM_SoOPostComOsCasDoSistema(benchmark::State &st) {
  auto &a = Amb();
  const std::string pacote = a.raiz + "/cas.pem";
  std::string sistema, teste;
  if (!plat::ReadFile("/etc/ssl/certs/ca-certificates.crt", sistema) ||
      !plat::ReadFile(standin::TServidorTeste::ArquivoCa(), teste) || !plat::WriteFileAtomic(pacote, sistema + teste)) {
    st.SkipWithError("sem o pacote de CAs do sistema");
    return;
  }
  DefinirEnderecos({a.s.Url(), a.s.Url(), a.s.Url(), pacote});
  PostarPedidos(st, "s");
  DefinirEnderecos({a.s.Url(), a.s.Url(), a.s.Url(), standin::TServidorTeste::ArquivoCa()});
}

// Um nome de venda como os da fila: o client_ref (um GUID) e ".json".
std::string NomeVenda(int i) {
  char ref[48];
  std::snprintf(ref, sizeof ref, "%08x-0000-4000-8000-%012x.json", unsigned(i), unsigned(i));
  return ref;
}

void PrepararPasta(int n) {
  auto &a = Amb();
  a.LimparFila();
  for (int i = 0; i < n; ++i)
    plat::WriteFileAtomic(a.Fila() + NomeVenda(i), "{}");
}

// O relógio do caixa uma hora à frente: as vendas da pasta esperam há uma hora, como num caixa que ficou sem rede.
struct TUmaHoraDepois {
  TUmaHoraDepois() { plat::test_clock::Freeze(plat::GetTickCount64(), plat::NowUtc() + 1.0 / 24); }
  ~TUmaHoraDepois() { plat::test_clock::Release(); }
};

// A pasta sem mudança há alguns segundos, como entre duas vendas (a contagem só confia na hora de mudança da pasta
// quando ela é bem mais velha que a listagem).
void EsperarPastaQuieta() {
  std::this_thread::sleep_for(std::chrono::milliseconds(3500));
}

// A cada 3 s no relógio do caixa, com a pasta parada: a contagem sai da memória.
void BM_ContarPendentes(benchmark::State &st) {
  PrepararPasta(int(st.range(0)));
  EsperarPastaQuieta();
  TUmaHoraDepois relogio;
  ContarPendentes(60); // a primeira contagem depois da partida lê as criações de todas
  for (auto _ : st)
    benchmark::DoNotOptimize(ContarPendentes(60));
}

// No fim de cada venda: a pasta acabou de ganhar um arquivo, a contagem lista de novo.
void BM_ContarPendentesPastaMudando(benchmark::State &st) {
  PrepararPasta(int(st.range(0)));
  TUmaHoraDepois relogio;
  ContarPendentes(60);
  int i = 0;
  for (auto _ : st) {
    st.PauseTiming();
    plat::WriteFileAtomic(Amb().Fila() + NomeVenda(1000000 + i++), "{}");
    st.ResumeTiming();
    benchmark::DoNotOptimize(ContarPendentes(60));
  }
}

// Linha de base: contar as entradas da pasta, sem filtro nem datas.
void BM_SoListarAPasta(benchmark::State &st) {
  PrepararPasta(int(st.range(0)));
  for (auto _ : st) {
    int n = 0;
    for (const auto &e : std::filesystem::directory_iterator(Amb().Fila()))
      n += e.is_regular_file();
    benchmark::DoNotOptimize(n);
  }
}

} // namespace

// O trabalho corre noutro fio: vendas/s contam pelo relógio de parede, não pelo tempo de CPU do fio do benchmark.
BENCHMARK(BM_SoOPostDoPedido)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_FilaDeVendas)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_SoOPostComOsCasDoSistema)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_SoListarAPasta)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ContarPendentes)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ContarPendentesPastaMudando)->Arg(10000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
