/*
 * Tests the sale screen's delivery fee. The fixture replaces the fee call with a lambda that
 * records each requested path and answers with the body, status and network result the test has
 * set. It then opens a sale with one product, a customer, an address and the payment panel. The
 * checks cover the fee line in the cart, the panel notice, whether delivery stays on and the panel
 * total. Other tests cover key 7 toggling, demo mode skipping the call, the demo change screen,
 * and a credit sale with no customer opening the picker.
 */
#include "ambiente_venda.h"
#include "sale/upagto.h"

#include <string>
#include <vector>

namespace {
using namespace plat;

const std::string kRs = "R$\xC2\xA0"; // "R$" e espaço inseparável

class TaxaEntrega : public AmbienteVenda {
protected:
  std::vector<std::string> caminhos;
  bool chamadaOk = true;
  int status = 200;
  std::string resposta;

  void SetUp() override {
    AmbienteVenda::SetUp();
    // The lambda reports success only when the network is up and the status is exactly 200. A 500
    // status therefore fails with an empty error text, while a network failure fails with "sem
    // rede".
    DefinirChamadaTaxa([this](const std::string &caminho, std::string &r, int &s, std::string &erro) {
      caminhos.push_back(caminho);
      r = resposta;
      s = status;
      erro = chamadaOk ? "" : "sem rede";
      return chamadaOk && status == 200;
    });
  }
  void TearDown() override {
    // Clearing the hook keeps later tests from calling a lambda that captured this fixture after
    // it is destroyed.
    DefinirChamadaTaxa(nullptr);
    AmbienteVenda::TearDown();
  }

  // Venda de um leite com cliente e endereço, painel aberto.
  TFormVenda &VendaComEntrega() {
    TFormVenda &v = Abrir();
    v.LancarCodigo("7891000100103");
    v.Pagto.EntregaPermitida = true;
    v.Pagto.TemCliente = true;
    v.Pagto.EnderecoEntrega = "Rua A, 10";
    // The panel opens with the sale total, 4.99 for the single product, and the total checks below
    // add to that figure.
    v.Pagto.Abrir(v.Venda.Total());
    return v;
  }
};

TEST_F(TaxaEntrega, RespostasDoServidor) {
  struct Caso {
    const char *nome;
    bool ok;
    int status;
    const char *corpo;
    bool linha; // a linha da taxa entra no carrinho
    double preco;
    std::string aviso;
    bool entregaDepois;
  };
  // The table covers formatting and fallbacks. A fee of 7.5 with 3.24 km shows as "7,50 (3,2 km)",
  // and the fee "5" sent as a string is read as 5. A free or zero fee adds no line. Only an
  // out-of-area answer turns delivery off.
  const std::vector<Caso> casos = {
      {"taxa com km e produto", true, 200,
       R"({"ok":true,"cobra":true,"taxa":7.5,"km":3.24,"produto":{"id":"pt","codigo":"999"}})", true, 7.5,
       "Taxa de entrega " + kRs + "7,50 (3,2 km).", true},
      {"taxa sem km", true, 200, R"({"ok":true,"cobra":true,"taxa":"5","km":0})", true, 5,
       "Taxa de entrega " + kRs + "5,00.", true},
      {"grátis", true, 200, R"({"ok":true,"cobra":true,"taxa":7,"gratis":true})", false, 0, "Entrega grátis.", true},
      {"taxa zero", true, 200, R"({"ok":true,"cobra":true,"taxa":0})", false, 0, "Entrega grátis.", true},
      {"não cobra", true, 200, R"({"ok":true,"cobra":false})", false, 0, "", true},
      {"fora da área", true, 200, R"({"ok":false,"foraArea":true,"erro":"longe"})", false, 0,
       "Endereço fora da área de entrega da loja.", false},
      {"erro do servidor", true, 200, R"({"ok":false,"erro":"endereço não encontrado"})", false, 0,
       "Taxa de entrega: endereço não encontrado (vai sem taxa).", true},
      {"erro sem texto", true, 200, R"({"ok":false})", false, 0,
       "Taxa de entrega: não consegui calcular a taxa (vai sem taxa).", true},
      {"status 500", true, 500, "{}", false, 0, "Sem conexão: não deu pra calcular a taxa de entrega (vai sem taxa).",
       true},
      {"sem rede", false, 0, "", false, 0, "Sem conexão: não deu pra calcular a taxa de entrega (vai sem taxa).", true},
      {"JSON quebrado", true, 200, "{\"ok\":tr", false, 0, "Não deu pra calcular a taxa de entrega (vai sem taxa).",
       true},
  };
  TFormVenda &v = VendaComEntrega();
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.nome);
    chamadaOk = c.ok;
    status = c.status;
    resposta = c.corpo;
    // Delivery and the notice are reset on each case, because the out-of-area case switches
    // delivery off and would otherwise carry into the next case.
    v.Pagto.Entrega = true;
    v.Pagto.Aviso.clear();
    v.CalcularTaxaEntrega(); // tira a taxa do caso anterior antes de pedir de novo
    ASSERT_EQ(v.Venda.Carrinho.size(), c.linha ? 2u : 1u);
    if (c.linha) {
      EXPECT_EQ(v.Venda.Carrinho[1].Nome, "TAXA DE ENTREGA");
      EXPECT_DOUBLE_EQ(v.Venda.Carrinho[1].Preco, c.preco);
      EXPECT_DOUBLE_EQ(v.Venda.Carrinho[1].Quantidade, 1);
    }
    EXPECT_EQ(v.Pagto.Aviso, c.aviso);
    EXPECT_EQ(v.Pagto.Entrega, c.entregaDepois);
    // For example, the first case expects 4.99 + 7.5 = 12.49, and every case without a fee line
    // expects 4.99.
    EXPECT_DOUBLE_EQ(v.Pagto.Total, 4.99 + (c.linha ? c.preco : 0));
  }
  // The last case, broken JSON, adds no fee, so only the product line remains after the loop.
  EXPECT_EQ(v.Venda.Carrinho.size(), 1u);
  ASSERT_FALSE(caminhos.empty());
  // The first request encodes the address's spaces as %20 and its comma as %2C, and sends the
  // product-only subtotal of 4.99.
  EXPECT_EQ(caminhos[0], "/api/pdv/entrega-taxa?endereco=Rua%20A%2C%2010&subtotal=4.99");
}

TEST_F(TaxaEntrega, TeclaSeteLigaEDesligaPelaJanela) {
  // The response is set before the sale opens, so the first press of 7 gets a fee of 6 and a total
  // of 4.99 + 6 = 10.99.
  resposta = R"({"ok":true,"cobra":true,"taxa":6,"produto":{"id":"pt","codigo":"999"}})";
  TFormVenda &v = VendaComEntrega();
  Digitar("7");
  EXPECT_TRUE(v.Pagto.Entrega);
  ASSERT_EQ(v.Venda.Carrinho.size(), 2u);
  EXPECT_EQ(v.Venda.Carrinho[1].ProdutoId, "pt");
  EXPECT_EQ(v.Venda.Carrinho[1].Codigo, "999");
  EXPECT_DOUBLE_EQ(v.Pagto.Total, 10.99);
  // Desligar tira a linha que a taxa pôs.
  Digitar("7");
  EXPECT_FALSE(v.Pagto.Entrega);
  EXPECT_EQ(v.Venda.Carrinho.size(), 1u);
  EXPECT_DOUBLE_EQ(v.Pagto.Total, 4.99);
  EXPECT_EQ(caminhos.size(), 1u); // desligar não chama o servidor
}

TEST_F(TaxaEntrega, ModoDemoNaoChama) {
  TFormVenda &v = VendaComEntrega();
  // Demo is switched on after the sale is built, so only the fee request itself is skipped.
  TFormVendaTeste::Demo(v) = true;
  v.Pagto.Entrega = true;
  v.CalcularTaxaEntrega();
  EXPECT_TRUE(caminhos.empty());
  EXPECT_EQ(v.Venda.Carrinho.size(), 1u);
}

TEST_F(TaxaEntrega, TrocoDeDemonstracaoNaOrdemCertaEPainelPelaJanela) {
  // The command-line options must be set before Abrir so the opening screen already shows the demo
  // change values.
  DefinirLinhaComando({"--tela-1024", "--demo-troco"});
  TFormVenda &v = Abrir();
  EXPECT_DOUBLE_EQ(v.Troco.Troco, 4.33);
  EXPECT_DOUBLE_EQ(v.Troco.Recebido, 30.00);
  Tecla(VK_ESCAPE);
  EXPECT_FALSE(v.Troco.Visivel);
  // Painel aberto: dígitos vão para o painel, não para a linha de código.
  v.LancarCodigo("7891000100103");
  v.Pagto.Abrir(v.Venda.Total());
  Digitar("1");
  EXPECT_EQ(v.Pagto.Forma, fpDinheiro);
  EXPECT_TRUE(v.Venda.CodigoDigitado.empty());
  Digitar("10");
  Pintar();
  EXPECT_EQ(v.Pagto.ValorTexto, "10");
}

} // namespace

namespace {
// O fiado sem ninguém na venda abre o seletor de cliente por cima do pagamento.
TEST_F(TaxaEntrega, FiadoSemPessoaAbreOSeletor) {
  TFormVenda &v = Abrir();
  v.LancarCodigo("7891000100103");
  v.Pagto.Abrir(v.Venda.Total());
  // Key 6 with no customer leaves the payment method unset and opens the customer picker.
  Digitar("6");
  EXPECT_EQ(v.Pagto.Forma, fpNenhuma);
  EXPECT_EQ(v.Pagto.Aviso, "Digite o CPF do cliente ou do funcionário pra vender fiado.");
  EXPECT_TRUE(v.ClientePick.Visivel);
}
} // namespace
