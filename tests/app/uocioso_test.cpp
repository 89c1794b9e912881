// O login ocioso: depois do logout, um preço mudado no servidor chega ao cache enquanto a janela de login espera,
// e a contagem do catálogo vai para o relatório do suporte.
#include "app/uaplicacao.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/net/uapi.h"
#include "core/net/usessao.h"
#include "core/utexto.h"
#include "data/ucatalogo.h"
#include "data/ucatalogocache.h"
#include "data/ucatalogoservidor.h"
#include "data/uenviador.h"
#include "data/usincronia.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "sale/urelogio.h"
#include "tests/comum/loja_substituto.h"
#include "tests/comum/pasta_dados_teste.h"
#include "tests/sale/uvendateste.h"

using nlohmann::json;

namespace {

const char *const kLoja = "loja-oc";

class Ocioso : public ::testing::Test {
protected:
  TPastaDadosTeste pasta;
  standin::TServidorTeste s;
  TAplicacao app;
  std::string token;

  void SetUp() override {
    plat::app::InitializeHeadless();
    DefinirSessao(TSessao{});
    token = EntrarNoSubstituto(s, {kLoja}).acesso;
    LimparCatalogo();
    LimparPedidosRelogio();
    app.FormLogin = std::make_unique<TFormLogin>();
  }
  void TearDown() override {
    EsperarFiosCatalogo();
    PararEnviador();
    LimparCatalogo();
    LimparPedidosRelogio();
    DefinirSessao(TSessao{});
    EsperarFiosAbandonados();
  }
};

// Depois do logout, um preço mudado no servidor chega ao cache e à marca antes do ocioso seguinte (20 s), com uma loja
// do tamanho da de amostra e com 100 000 produtos: o ocioso parte a rodada, e os passos curtos levam a entrega à lista
// e a cópia do cache ao fio que grava, um pedaço por vez.
TEST_F(Ocioso, PrecoMudadoChegaAoDiscoAntesDoOciosoSeguinte) {
  s.SemearMercado(kLoja, 305, 0, "2025-02-01T10:00:00+00:00"); // o tamanho da loja de amostra
  plat::test_clock::Freeze(1000000, plat::NowUtc());
  struct Soltar {
    ~Soltar() { plat::test_clock::Release(); }
  } soltar;
  for (const int produtos : {305, 100000}) {
    SCOPED_TRACE(std::to_string(produtos) + " produtos");
    int quantidade = 0;
    std::string erro;
    ASSERT_TRUE(BaixarCatalogo(quantidade, erro)) << erro;
    std::vector<TProduto> daLoja;
    for (int i = 305; i < produtos; ++i) // os outros só na lista: o que conta é o tamanho da cópia do cache
      daLoja.push_back({"local-" + std::to_string(i), std::to_string(100000 + i), "PRODUTO", "UN", 1});
    ASSERT_TRUE(daLoja.empty() || MesclarProdutos(daLoja, kLoja));
    ASSERT_TRUE(SalvarCatalogo());
    const std::string marcaAntes = CursorCatalogo();

    app.FormLogin->Janela.Show();
    app.AoEntrar();
    app.AoSair();
    ASSERT_TRUE(app.FormLogin->Janela.Visible());
    const std::string id = Catalogo[3].id;
    const double preco = 40 + produtos % 7;
    const auto r = s.Rest("PATCH", "/rest/v1/produtos?id=eq." + id, json{{"preco", preco}}.dump(), token);
    ASSERT_EQ(r.status, 204) << r.corpo;

    app.OciosoTimer(); // parte a rodada e liga os passos
    const auto prazo = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (SincroniaEmCurso()) {
      ASSERT_LT(std::chrono::steady_clock::now(), prazo) << "a rodada não acabou";
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    int passado = 0;
    while (app.PassoOcioso->Enabled() && passado < 20000) {
      plat::test_clock::Advance(250);
      passado += 250;
      plat::app::FireDueTimers();
    }
    EXPECT_LT(passado, 20000) << "o trabalho do catálogo passou do ocioso seguinte";
    EXPECT_FALSE(GravacaoCatalogoEmCurso());
    EsperarGravacaoCatalogo(); // só o fio que grava: a cópia já saiu do fio principal
    std::string texto, motivo, marca;
    ASSERT_TRUE(plat::ReadFile(ArquivoCatalogo(kLoja), texto));
    std::vector<TProduto> lidos;
    ASSERT_TRUE(LerCatalogoJson(texto, lidos, motivo)) << motivo;
    ASSERT_EQ(lidos.size(), static_cast<size_t>(produtos));
    EXPECT_DOUBLE_EQ(lidos[3].preco, preco);
    ASSERT_TRUE(plat::ReadFile(ArquivoMarcaCatalogo(kLoja), marca));
    marca = Aparar(marca.substr(0, marca.find('\n'))); // a marca, na primeira linha
    EXPECT_TRUE(CarimboMaisNovo(marca, marcaAntes)) << marca;
    EXPECT_EQ(marca, CursorCatalogo());
    EXPECT_EQ(PublicadoRelogio().Produtos, produtos);
  }

  // Com a janela de venda à vista o ocioso não faz nada. O relógio da própria janela sincroniza sozinho: parado,
  // para que só o ocioso possa chamar o servidor aqui.
  app.AoEntrar();
  EXPECT_FALSE(app.PassoOcioso->Enabled());
  TFormVendaTeste::TimerRelogio(*app.FormVenda).SetEnabled(false);
  EsperarFiosCatalogo();
  s.LimparLog();
  app.OciosoTimer();
  EsperarFiosCatalogo();
  for (const auto &e : s.Log())
    ADD_FAILURE() << e.dump();
}

} // namespace
