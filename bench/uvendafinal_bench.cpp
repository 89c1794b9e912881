// O fim da venda do Enter até o registro durável no disco (tmp, fsync, rename, fsync da pasta), com 12 linhas e
// dois pagamentos. A linha de base é o mesmo texto gravado sem fsync (tmp e rename); a razão entre os dois mostra
// quanto custa a durabilidade. Meta: ≤ 5 ms por venda.
#include "app/uaplicacao.h"
#include "core/net/usessao.h"
#include "core/uconfig.h"
#include "data/ufila.h"
#include "devices/uimpressao.h"
#include "platform/app.h"
#include "platform/spooler.h"
#include "sale/uvenda.h"
#include "sale/uvendafinal.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace {

using Relogio = std::chrono::steady_clock;
Relogio::time_point gGravado;

struct TAmbiente {
  plat::RecordingSpooler spooler;
  std::unique_ptr<TFormVenda> venda;
  std::string pasta;

  TAmbiente() {
    plat::app::InitializeHeadless();
    std::string molde = (std::filesystem::temp_directory_path() / "tarvio-bench-fim-XXXXXX").string();
    if (mkdtemp(molde.data()))
      setenv("XDG_DATA_HOME", molde.c_str(), 1);
    pasta = molde;
    DefinirSpoolerImpressao(&spooler);
    TSessao s;
    s.EmpresaId = "emp-1";
    s.EmpresaNome = "Mercado Boa Vista";
    s.Vendedor = "Ana Souza";
    s.VendedorId = "op-7";
    DefinirSessao(s);
    Demo = false;
    venda = std::make_unique<TFormVenda>();
    TConfig cfg = Config();
    cfg.ImpressoraAtiva = false; // mede o disco, não a impressora
    DefinirConfig(cfg);
    DefinirGanchoFimVenda([](const char *passo) {
      if (std::string(passo) == "gravado")
        gGravado = Relogio::now();
    });
  }
  ~TAmbiente() {
    std::error_code ec;
    std::filesystem::remove_all(pasta, ec);
  }

  void EncherCarrinho() {
    for (int i = 0; i < 12; ++i)
      venda->Venda.Carrinho.push_back(
          {{"p" + std::to_string(i), "789" + std::to_string(i), "Produto de teste número " + std::to_string(i), "UN",
            1.99 + i, static_cast<double>(1 + i % 3)},
           i + 1,
           0});
    venda->Pagto.Abrir(venda->Venda.Total());
  }
};

TAmbiente &Ambiente() {
  static TAmbiente a;
  return a;
}

TPagtos Pagamentos(double total) {
  return {{TFormaPagamento::Pix, 20, 0, 0, false}, {TFormaPagamento::Credito, total - 20, 0, 0, false}};
}

void BM_FimAteRegistroDuravel(benchmark::State &estado) {
  TAmbiente &a = Ambiente();
  for (auto _ : estado) {
    a.EncherCarrinho();
    const double total = std::nearbyint(a.venda->Venda.Total() * 100) / 100;
    const TPagtos p = Pagamentos(total);
    const auto inicio = Relogio::now();
    a.venda->PagamentoConcluido(p, 0, total);
    estado.SetIterationTime(std::chrono::duration<double>(gGravado - inicio).count());
  }
}
BENCHMARK(BM_FimAteRegistroDuravel)->UseManualTime()->Unit(benchmark::kMicrosecond);

// O mesmo registro, gravado em tmp e renomeado sem fsync nenhum.
void BM_LinhaDeBaseSemFsync(benchmark::State &estado) {
  TAmbiente &a = Ambiente();
  const std::string fila = a.pasta + "/base/";
  std::filesystem::create_directories(fila);
  TDadosRegistro d;
  d.EmpresaId = "emp-1";
  d.VendedorId = "op-7";
  d.Caixa = "001";
  d.CriadoEm = "2025-03-10T14:00:00Z";
  for (int i = 0; i < 12; ++i)
    d.Itens.push_back({"p" + std::to_string(i), "", "Produto de teste número " + std::to_string(i), "UN", 1.99 + i,
                       static_cast<double>(1 + i % 3)});
  d.Pagamentos = Pagamentos(100);
  d.Subtotal = d.Total = 100;
  for (auto _ : estado) {
    const auto inicio = Relogio::now();
    d.ClientRef = NovoClientRef();
    const std::string texto = MontarRegistroVenda(d);
    const std::string caminho = fila + d.ClientRef + ".json";
    if (FILE *f = std::fopen((caminho + ".tmp").c_str(), "wb")) {
      std::fwrite(texto.data(), 1, texto.size(), f);
      std::fclose(f);
      std::rename((caminho + ".tmp").c_str(), caminho.c_str());
    }
    estado.SetIterationTime(std::chrono::duration<double>(Relogio::now() - inicio).count());
  }
}
BENCHMARK(BM_LinhaDeBaseSemFsync)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
