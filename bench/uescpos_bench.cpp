// Montar um cupom de 60 linhas e o QR da nota: a operadora não pode sentir pausa (meta: até 1 ms).
#include "devices/uescpos.h"
#include "devices/uqrcode.h"

#include <benchmark/benchmark.h>

namespace {

TDadosCupom Cupom60() {
  TDadosCupom d;
  d.empresaNome = "Mercadinho São José Ltda";
  d.empresaCnpj = "12.345.678/0001-90";
  d.empresaEndereco = "Av. Brasil, 1500 - Jardim América - Ribeirão Preto/SP";
  d.numero = 4521;
  d.caixa = "001";
  d.operador = "Joana Conceição";
  for (int i = 0; i < 60; ++i)
    d.itens.push_back({"Produto número " + std::to_string(i) + " com descrição média", "UN", double(1 + i % 3), 9.99 + i});
  d.total = d.subtotal = 1234.56;
  d.pagamentos = {{"Dinheiro", 1234.56, 1300, 65.44}};
  return d;
}

const std::string kUrl = "https://www.homologacao.nfce.fazenda.sp.gov.br/NFCeConsultaPublica/Paginas/"
                         "ConsultaQRCode.aspx?p=35260112345678000190650010000001281000001283|2|2|1|3F0A9C1B7D2E";

// Linha de base: só copiar um texto do tamanho de um cupom.
void BM_Base_CopiaDeTexto(benchmark::State &s) {
  const std::string t(4000, 'x');
  for (auto _ : s)
    benchmark::DoNotOptimize(std::string(t));
}
BENCHMARK(BM_Base_CopiaDeTexto)->Unit(benchmark::kMicrosecond);

void BM_Cupom60Linhas(benchmark::State &s) {
  const TDadosCupom d = Cupom60();
  for (auto _ : s)
    benchmark::DoNotOptimize(MontarCupomVenda(d, 48, false));
}
BENCHMARK(BM_Cupom60Linhas)->Unit(benchmark::kMicrosecond);

void BM_QrImagemDaNota(benchmark::State &s) {
  for (auto _ : s)
    benchmark::DoNotOptimize(BlocoQRCode(kUrl, "imagem", 48));
}
BENCHMARK(BM_QrImagemDaNota)->Unit(benchmark::kMicrosecond);

void BM_CupomMaisQr(benchmark::State &s) {
  const TDadosCupom d = Cupom60();
  for (auto _ : s)
    benchmark::DoNotOptimize(MontarCupomVenda(d, 48, false) + BlocoQRCode(kUrl, "imagem", 48));
}
BENCHMARK(BM_CupomMaisQr)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
