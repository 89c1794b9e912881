// Montar um cupom de 60 linhas e o QR da nota: a operadora não pode sentir pausa (meta: até 1 ms).
// A nota fiscal: ler uma resposta de 100 KB do serviço (meta: até 2 ms, contra só o parse do JSON) e montar o papel
// de 300 itens com o QR em imagem a 48 colunas (meta: até 5 ms, contra o cupom dos mesmos itens).
#include "data/ufiscal.h"
#include "devices/uescpos.h"
#include "devices/uqrcode.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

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
    d.itens.push_back(
        {"Produto número " + std::to_string(i) + " com descrição média", "UN", double(1 + i % 3), 9.99 + i});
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

// ---- a nota fiscal ----

const std::string kChave = "35250312345678000195650010000001231000012345";

// Uma resposta de emissão de uns 100 KB: 300 itens na lista e no XML (cada um com os impostos).
std::string Resposta100k() {
  nlohmann::json itens = nlohmann::json::array();
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><nfeProc versao=\"4.00\"><NFe><infNFe Id=\"NFe" +
                    kChave +
                    "\" versao=\"4.00\"><ide><cUF>35</cUF><mod>65</mod><serie>1</serie><nNF>123</nNF>"
                    "<tpEmis>1</tpEmis><tpAmb>2</tpAmb></ide>";
  for (int i = 0; i < 300; ++i) {
    const std::string nome = "Produto numero " + std::to_string(i) + " com descricao media";
    itens.push_back({{"nome", nome}, {"quantidade", 1 + i % 3}, {"valorUnitario", 9.99 + i}});
    xml += "<det nItem=\"" + std::to_string(i + 1) + "\"><prod><cProd>" + std::to_string(1000 + i) + "</cProd><xProd>" +
           nome +
           "</xProd><NCM>21069090</NCM><CFOP>5102</CFOP><uCom>UN</uCom><qCom>1.0000</qCom>"
           "<vUnCom>9.99</vUnCom></prod><imposto><ICMS><ICMSSN102><orig>0</orig><CSOSN>102</CSOSN>"
           "</ICMSSN102></ICMS><PIS><PISOutr><CST>99</CST></PISOutr></PIS></imposto></det>";
  }
  xml += "<infAdic><infCpl>Tributos &amp; Lei 12.741</infCpl></infAdic></infNFe><infNFeSupl><qrCode><![CDATA[" + kUrl +
         "]]></qrCode><urlChave>https://www.homologacao.nfce.fazenda.sp.gov.br/consulta</urlChave>"
         "</infNFeSupl></NFe><protNFe><infProt><dhRecbto>2025-03-01T14:05:09-03:00</dhRecbto>"
         "<nProt>135250000000123</nProt></infProt></protNFe></nfeProc>";
  const nlohmann::json r = {{"nfceStatus", "autorizada"},
                            {"mensagem", ""},
                            {"chaveAcesso", kChave},
                            {"nfcePrint",
                             {{"empresaNome", "Mercadinho"},
                              {"empresaCnpj", "12345678000195"},
                              {"formaPagamento", "Dinheiro"},
                              {"total", 1234.56},
                              {"itens", itens},
                              {"xml", xml}}}};
  return r.dump();
}

// Linha de base: só o parse da resposta.
void BM_Base_ParseDaResposta100k(benchmark::State &s) {
  const std::string r = Resposta100k();
  for (auto _ : s)
    benchmark::DoNotOptimize(nlohmann::json::parse(r));
  s.counters["bytes"] = double(r.size());
}
BENCHMARK(BM_Base_ParseDaResposta100k)->Unit(benchmark::kMicrosecond);

// A resposta inteira: parse e leitura do papel (os campos, os itens e as tags do XML).
void BM_LerImpressaoNfce100k(benchmark::State &s) {
  const std::string r = Resposta100k();
  for (auto _ : s) {
    const nlohmann::json j = nlohmann::json::parse(r);
    TResultadoFiscal res;
    res.chaveAcesso = j["chaveAcesso"].get<std::string>();
    LerImpressaoNfce(j["nfcePrint"], res);
    benchmark::DoNotOptimize(res);
  }
}
BENCHMARK(BM_LerImpressaoNfce100k)->Unit(benchmark::kMicrosecond);

// Só a leitura, com a resposta já em objeto.
void BM_LerImpressaoNfceSemParse(benchmark::State &s) {
  const nlohmann::json j = nlohmann::json::parse(Resposta100k());
  for (auto _ : s) {
    TResultadoFiscal res;
    LerImpressaoNfce(j["nfcePrint"], res);
    benchmark::DoNotOptimize(res);
  }
}
BENCHMARK(BM_LerImpressaoNfceSemParse)->Unit(benchmark::kMicrosecond);

TDanfe Danfe300() {
  TDanfe d;
  d.empresaNome = "Mercadinho São José Ltda";
  d.empresaCnpj = "12345678000195";
  d.empresaEndereco = "Av. Brasil, 1500 - Jardim América - Ribeirão Preto/SP";
  for (int i = 0; i < 300; ++i)
    d.itens.push_back({"Produto número " + std::to_string(i) + " com descrição média", double(1 + i % 3), 9.99 + i});
  d.total = 1234.56;
  d.formaPagamento = "Dinheiro";
  d.operador = "Joana Conceição";
  d.caixa = "001";
  d.qrCode = kUrl;
  d.urlChave = "https://www.homologacao.nfce.fazenda.sp.gov.br/consulta";
  d.chave = kChave;
  d.nNF = "123";
  d.serie = "1";
  d.nProt = "135250000000123";
  d.dhRecbto = "01/03/2025 14:05";
  d.tpAmb = "2";
  d.tpEmis = "1";
  return d;
}

// Linha de base: o cupom sem valor fiscal dos mesmos 300 itens, sem QR.
void BM_Base_Cupom300Itens(benchmark::State &s) {
  const TDanfe n = Danfe300();
  TDadosCupom d = Cupom60();
  d.itens.clear();
  for (const TItemDanfe &it : n.itens)
    d.itens.push_back({it.nome, "UN", it.quantidade, it.valorUnitario});
  for (auto _ : s)
    benchmark::DoNotOptimize(MontarCupomVenda(d, 48, false));
}
BENCHMARK(BM_Base_Cupom300Itens)->Unit(benchmark::kMicrosecond);

void BM_Danfe300ItensQrImagem(benchmark::State &s) {
  const TDanfe d = Danfe300();
  for (auto _ : s)
    benchmark::DoNotOptimize(MontarDanfe(d, 48, false, "imagem"));
}
BENCHMARK(BM_Danfe300ItensQrImagem)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
