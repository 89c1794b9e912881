// A janela de venda com a sincronia de verdade contra o servidor substituto: o relógio parte a rodada e mescla
// a entrega (e grava o cache), e o preço digitado no diálogo fica na lista dentro da faixa e sobe ao servidor.
#include "ambiente_venda.h"

#include "data/ucatalogocache.h"
#include "data/usincronia.h"
#include "sale/urelogio.h"
#include "tests/comum/loja_substituto.h"
#include "tools/ubuscaindice.h"

using nlohmann::json;

namespace {
using namespace plat;

const char *const kLoja = "loja-vs";
const char *const kMarca = "2025-01-01T00:00:00+00:00";

class VendaSincronia : public AmbienteVenda {
protected:
  standin::TServidorTeste s;
  std::string token;

  void SetUp() override {
    AmbienteVenda::SetUp();
    token = EntrarNoSubstituto(s, {kLoja}).acesso;
    Produto("p8", "8888", "Queijo Minas Peça", 10.00, false, true);
    Produto("p9", "9999", "Cheiro Verde", 0.50, false, true);
    std::vector<TProduto> itens = Catalogo.Itens();
    SubstituirCatalogo(std::move(itens), kLoja, kMarca);
    LimparPedidosRelogio();
    DescartarSincronia();
  }
  void TearDown() override {
    venda.reset();
    EsperarFiosCatalogo();
    DescartarSincronia();
    LimparPedidosRelogio();
    EsperarFiosAbandonados();
    AmbienteVenda::TearDown();
  }
  std::vector<std::string> CorposPreco() {
    std::vector<std::string> r;
    for (const auto &l : s.Log())
      if (l.value("caminho", "") == "/api/pdv/preco-caixa")
        r.push_back(l.value("corpo", ""));
    return r;
  }
  double PrecoNoCache(const std::string &id) {
    std::string texto, motivo;
    std::vector<TProduto> lidos;
    if (!plat::ReadFile(ArquivoCatalogo(kLoja), texto) || !LerCatalogoJson(texto, lidos, motivo))
      return -1;
    for (const auto &p : lidos)
      if (p.id == id)
        return p.preco;
    return -1;
  }
};

TEST_F(VendaSincronia, PrecoDigitadoNoDialogo) {
  struct Caso {
    const char *nome, *codigo, *digitos;
    double linha, lista;
    bool noCache;      // o cache gravado tem o preço novo
    const char *corpo; // "" = nada sobe
  } casos[] = {
      {"150 sobre 10: a lista fica com 10, sobe 150", "8888", "15000", 150, 10, false,
       R"({"produtoId":"p8","preco":150.00})"},
      {"0,80 sobre 0,50: fica e sobe", "9999", "080", 0.80, 0.80, true, R"({"produtoId":"p9","preco":0.80})"},
      {"o mesmo preço: nada sobe", "9999", "", 0.80, 0.80, true, ""},
      {"11 sobre 10: fica e sobe", "8888", "1100", 11, 11, true, R"({"produtoId":"p8","preco":11.00})"},
  };
  for (const auto &c : casos) {
    SCOPED_TRACE(c.nome);
    TFormVenda &v = Abrir();
    s.LimparLog();
    Lancar(c.codigo);
    ASSERT_EQ(v.Modal.Tipo, TTipoModal::PrecoDigitado);
    if (*c.digitos) {
      Tecla(VK_BACK);
      Tecla(VK_BACK);
      Tecla(VK_BACK);
      Tecla(VK_BACK);
      Digitar(c.digitos);
    }
    Tecla(VK_RETURN);
    EsperarFiosCatalogo();
    ASSERT_EQ(v.Venda.Carrinho.size(), 1u);
    EXPECT_DOUBLE_EQ(v.Venda.Carrinho[0].Preco, c.linha);
    const int pos = AcharProduto(c.codigo);
    EXPECT_DOUBLE_EQ(Catalogo[pos].preco, c.lista);
    const auto corpos = CorposPreco();
    if (*c.corpo) {
      ASSERT_EQ(corpos.size(), 1u);
      EXPECT_EQ(corpos[0], c.corpo);
    } else {
      EXPECT_TRUE(corpos.empty());
    }
    if (c.noCache) {
      EXPECT_DOUBLE_EQ(PrecoNoCache(Catalogo[pos].id), c.lista);
    }
    venda.reset();
  }
  // 11,004 sobre 11: menos de meio centavo de diferença; nada muda, nada sobe.
  TFormVenda &v = Abrir();
  s.LimparLog();
  Lancar("8888");
  v.ModalConfirmado(TTipoModal::PrecoDigitado, "", 11.004);
  EsperarFiosCatalogo();
  EXPECT_TRUE(CorposPreco().empty());
  // 5000,01 é recusado no diálogo: nada sobe.
  Lancar("8888");
  Digitar("500001");
  Tecla(VK_RETURN);
  EXPECT_TRUE(v.Modal.Aberto());
  EsperarFiosCatalogo();
  EXPECT_TRUE(CorposPreco().empty());
}

// O relógio parte a rodada (passos 2) e, numa volta seguinte, mescla e grava o que veio (passo 4).
TEST_F(VendaSincronia, RelogioSincronizaEMescla) {
  s.SemearMercado(kLoja, 5, 0, "2025-02-01T10:00:00+00:00");
  Abrir();
  s.LimparLog();
  Avancar(500);
  EsperarFiosCatalogo();
  Avancar(500);
  EsperarGravacaoCatalogo();
  EXPECT_EQ(Catalogo.Count(), 14);
  EXPECT_EQ(CursorCatalogo(), "2025-02-01T10:00:00+00:00");
  std::string marca;
  ASSERT_TRUE(plat::ReadFile(ArquivoMarcaCatalogo(kLoja), marca));
  EXPECT_EQ(marca.substr(0, marca.find('\n') + 1), "2025-02-01T10:00:00+00:00\n");
  int gets = 0;
  for (const auto &l : s.Log())
    gets += l.value("caminho", "") == "/rest/v1/produtos";
  EXPECT_EQ(gets, 1);
  // A próxima rodada só depois de 20 s.
  for (int i = 0; i < 39; ++i)
    Avancar(500);
  EsperarFiosCatalogo();
  gets = 0;
  for (const auto &l : s.Log())
    gets += l.value("caminho", "") == "/rest/v1/produtos";
  EXPECT_EQ(gets, 1);
  Avancar(500);
  EsperarFiosCatalogo();
  gets = 0;
  for (const auto &l : s.Log())
    gets += l.value("caminho", "") == "/rest/v1/produtos";
  EXPECT_EQ(gets, 2);
}

// Uma entrega grande entra aos pedaços, uma parte por volta do relógio: no meio dela a marca não anda (nem na
// memória nem no arquivo, que uma gravação no meio escreveria), e a busca já acha o que entrou. Com a última parte,
// a marca anda e o cache vai ao disco com tudo.
TEST_F(VendaSincronia, EntregaGrandeEntraAosPedacos) {
  s.SemearMercado(kLoja, 4500, 0, "2025-02-01T10:00:00+00:00");
  Abrir();
  ASSERT_TRUE(SalvarCatalogo());
  const std::string marcaAntes = kMarca + std::string("\n");
  Avancar(500); // parte a rodada
  EsperarFiosCatalogo();
  std::vector<int> porVolta;
  for (int volta = 0; volta < 4 && Catalogo.Count() < 4509; ++volta) {
    const int antes = Catalogo.Count();
    Avancar(500);
    porVolta.push_back(Catalogo.Count() - antes);
    if (Catalogo.Count() < 4509) {
      SCOPED_TRACE(volta);
      EXPECT_EQ(CursorCatalogo(), kMarca);
      ASSERT_TRUE(SalvarCatalogo()); // uma gravação no meio da entrega grava a marca de antes
      std::string marca;
      ASSERT_TRUE(plat::ReadFile(ArquivoMarcaCatalogo(kLoja), marca));
      EXPECT_EQ(marca.substr(0, marca.find('\n') + 1), marcaAntes);
      EXPECT_FALSE(BuscarProdutos(Catalogo[Catalogo.Count() - 1].nome, false).empty());
    }
  }
  EXPECT_EQ(porVolta, (std::vector<int>{2000, 2000, 500}));
  EXPECT_EQ(CursorCatalogo(), "2025-02-01T10:00:00+00:00");
  EsperarGravacaoCatalogo();
  std::string marca, texto, motivo;
  ASSERT_TRUE(plat::ReadFile(ArquivoMarcaCatalogo(kLoja), marca));
  EXPECT_EQ(marca.substr(0, marca.find('\n') + 1), "2025-02-01T10:00:00+00:00\n");
  ASSERT_TRUE(plat::ReadFile(ArquivoCatalogo(kLoja), texto));
  EXPECT_EQ(texto, CatalogoEmJson(Catalogo.Itens()));
}

} // namespace
