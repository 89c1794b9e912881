// O salão: uma rodada do fio (contas abertas e tickets da cozinha) com 200 contas e 2 000 itens no substituto,
// contra os mesmos GETs pedidos crus na mesma execução (a diferença é a parte do caixa); e a pintura de 999 mesas
// e de 300 tickets, que tem de caber num quadro (16 ms).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "backend/teste/uservidorteste.h"
#include "core/net/uapi.h"
#include "core/net/ucaminho.h"
#include "core/net/usessao.h"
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

struct Ambiente {
  std::string raiz;
  standin::TServidorTeste s;
  std::string token;
  Ambiente() {
    std::string molde = (std::filesystem::temp_directory_path() / "tarvio-bench-XXXXXX").string();
    raiz = mkdtemp(molde.data());
    setenv("XDG_DATA_HOME", raiz.c_str(), 1);
    DefinirEnderecos({s.Url(), s.Url(), s.Url(), standin::TServidorTeste::ArquivoCa()});
    const auto t = s.Entrar("caixa@tarvio.test", "caixa123");
    token = t.acesso;
    TSessao sessao;
    sessao.Token = t.acesso;
    sessao.Refresh = t.refresh;
    sessao.UsuarioId = t.usuarioId;
    sessao.EmpresaId = kLoja;
    DefinirSessao(sessao);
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
  ~Ambiente() { std::filesystem::remove_all(raiz); }
};

Ambiente &Amb() {
  static Ambiente a;
  return a;
}

void BM_RodadaDoFio(benchmark::State &st) {
  Amb();
  size_t maiorUrl = 0;
  for (auto _ : st) {
    TContasSalao contas;
    TKdsTickets tickets;
    std::string erro;
    if (!CarregarKds("Cozinha", tickets, erro) || !CarregarContasAbertas(contas, erro) || contas.size() != 200 ||
        tickets.size() != 200)
      st.SkipWithError(erro.c_str());
  }
  for (const auto &l : Amb().s.Log())
    maiorUrl = std::max(maiorUrl, l.value("caminho", "").size() + l.value("consulta", "").size() + 1);
  Amb().s.LimparLog();
  st.counters["maior_url"] = static_cast<double>(maiorUrl);
}
BENCHMARK(BM_RodadaDoFio)->Unit(benchmark::kMillisecond)->UseRealTime();

// A linha de base: os mesmos pedidos, só a troca HTTP.
void BM_RodadaCrua(benchmark::State &st) {
  auto &a = Amb();
  const std::string itens =
      TCaminho::Tabela("conta_itens")
          .Select(
              "id,conta_id,nome,quantidade,preparo,criado_em,complementos,vendedor_id,setor_preparo,vendedores(nome)")
          .Eq("empresa_id", kLoja)
          .Eq("status", "ativo")
          .Filtro("preparo", "neq", "pronto")
          .Order("criado_em.asc")
          .Texto();
  std::vector<std::string> partes;
  for (int p = 0; p < 2; ++p) {
    std::vector<std::string> ids;
    for (int i = p * 100; i < (p + 1) * 100; ++i)
      ids.push_back(Id(i));
    partes.push_back(
        TCaminho::Tabela("contas").Select("id,tipo,referencia").Eq("status", "aberta").In("id", ids).Texto());
  }
  const std::string contas = TCaminho::Tabela("contas")
                                 .Select("id,tipo,referencia,vendedor_id,qtd_pessoas,aberta_em,modo,vendedores(nome),"
                                         "conta_itens(preco,quantidade,status)")
                                 .Eq("empresa_id", kLoja)
                                 .Eq("status", "aberta")
                                 .Order("aberta_em.asc")
                                 .Texto();
  for (auto _ : st) {
    benchmark::DoNotOptimize(a.s.Rest("GET", itens, "", a.token));
    for (const auto &p : partes)
      benchmark::DoNotOptimize(a.s.Rest("GET", p, "", a.token));
    benchmark::DoNotOptimize(a.s.Rest("GET", contas, "", a.token));
  }
}
BENCHMARK(BM_RodadaCrua)->Unit(benchmark::kMillisecond)->UseRealTime();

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
  json contas = json::array(), itens = json::array();
  for (int i = 200; i < 300; ++i) {
    contas.push_back({{"id", Id(i)}, {"empresa_id", kLoja}, {"tipo", "mesa"}, {"referencia", std::to_string(i + 1)}});
    itens.push_back({{"conta_id", Id(i)}, {"empresa_id", kLoja}, {"nome", "Prato"}, {"setor_preparo", "Cozinha"}});
  }
  a.s.Semear({{"tabelas", {{"contas", contas}, {"conta_itens", itens}}}});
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
