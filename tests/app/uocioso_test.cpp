// O login ocioso: depois do logout, um preço mudado no servidor chega ao cache enquanto a janela de login espera,
// e a contagem do catálogo vai para o relatório do suporte.
#include "app/uaplicacao.h"

#include <gtest/gtest.h>

#include "core/net/uapi.h"
#include "core/net/usessao.h"
#include "data/ucatalogo.h"
#include "data/ucatalogocache.h"
#include "data/ucatalogoservidor.h"
#include "data/uenviador.h"
#include "data/usincronia.h"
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

TEST_F(Ocioso, PrecoMudadoChegaAoCacheComOLoginEsperando) {
  s.SemearMercado(kLoja, 20, 0, "2025-02-01T10:00:00+00:00");
  int quantidade = 0;
  std::string erro;
  ASSERT_TRUE(BaixarCatalogo(quantidade, erro)) << erro;
  ASSERT_TRUE(SalvarCatalogo());

  app.FormLogin->Janela.Show();
  app.AoEntrar();
  app.AoSair();
  ASSERT_TRUE(app.FormLogin->Janela.Visible());

  const std::string id = Catalogo[3].id;
  const auto r = s.Rest("PATCH", "/rest/v1/produtos?id=eq." + id, R"({"preco":42.42})", token);
  ASSERT_EQ(r.status, 204) << r.corpo;

  app.OciosoTimer(); // parte a rodada
  EsperarFiosCatalogo();
  app.OciosoTimer(); // mescla a entrega e a manda gravar
  EsperarGravacaoCatalogo();
  std::string texto, motivo;
  ASSERT_TRUE(plat::ReadFile(ArquivoCatalogo(kLoja), texto));
  std::vector<TProduto> lidos;
  ASSERT_TRUE(LerCatalogoJson(texto, lidos, motivo)) << motivo;
  ASSERT_EQ(lidos.size(), 20u);
  EXPECT_DOUBLE_EQ(lidos[3].preco, 42.42);
  EXPECT_EQ(PublicadoRelogio().Produtos, 20);

  // Com a janela de venda à vista o ocioso não faz nada. O relógio da própria janela sincroniza sozinho: parado,
  // para que só o ocioso possa chamar o servidor aqui.
  app.AoEntrar();
  TFormVendaTeste::TimerRelogio(*app.FormVenda).SetEnabled(false);
  EsperarFiosCatalogo();
  s.LimparLog();
  app.OciosoTimer();
  EsperarFiosCatalogo();
  for (const auto &e : s.Log())
    ADD_FAILURE() << e.dump();
}

} // namespace
