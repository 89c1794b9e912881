// A sincronia do catálogo e o preço digitado no caixa: o carimbo menos cinco minutos, o caminho exato das
// páginas, o corpo do envio, e rodadas contra o servidor substituto (falha no meio, repetidas, limite de páginas,
// troca de loja no meio de uma rodada).
#include "data/usincronia.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <set>

#include "backend/teste/uservidorteste.h"
#include "backend/umercado.h"
#include "core/net/uapi.h"
#include "core/net/usessao.h"
#include "core/uvigia.h"
#include "data/ucatalogocache.h"
#include "data/ucatalogoservidor.h"
#include "data/uturno.h"
#include "platform/clock.h"
#include "tests/comum/loja_substituto.h"
#include "tests/data/pasta_temporaria.h"

using nlohmann::json;

namespace {

// 50 páginas de 1000 linhas: sob o TSan, cliente e substituto ficam tão lentos que uma página passa do prazo de
// 30 s. A regra das páginas não é de fios; o ASan a roda, e o TSan roda a sincronia em tests/data/fios.
#if defined(__SANITIZE_THREAD__)
#define PULAR_NO_TSAN() GTEST_SKIP() << "lento demais sob o TSan"
#else
#define PULAR_NO_TSAN() (void)0
#endif

const char *const kLoja = "loja-s";
const char *const kOutra = "loja-b";
const char *const kCarimbo = "2025-02-01T10:00:00.5+00:00";
const char *const kMarcaInicial = "2025-01-01T00:00:00+00:00";

TEST(Sincronia, DeslocarCarimbo) {
  struct Caso {
    const char *entrada;
    int minutos;
    const char *saida;
  } casos[] = {
      {"2025-03-01T00:02:00.5+00:00", 5, "2025-02-28T23:57:00+00:00"}, // volta o dia e o mês
      {"2024-03-01T00:02:00+00:00", 5, "2024-02-29T23:57:00+00:00"},   // ano bissexto
      {"2025-01-01T00:00:00Z", 5, "2024-12-31T23:55:00+00:00"},
      {"2025-06-10T12:30:45.123456", 5, "2025-06-10T12:25:45+00:00"}, // sem fuso: UTC
      {"2025-06-10T09:30:00-03:00", 5, "2025-06-10T12:25:00+00:00"},  // o instante em UTC
      {"2025-06-10T01:00:00+02:00", 5, "2025-06-09T22:55:00+00:00"},
      {"2025-06-10T12:00:00.9+0530", 0, "2025-06-10T06:30:00+00:00"},
      {"2025-06-10 12:00:00+00:00", 5, "2025-06-10 12:00:00+00:00"}, // sem "T": igual
      {"2025-02-30T10:00:00+00:00", 5, "2025-02-30T10:00:00+00:00"}, // dia que não existe
      {"1999-12-31T23:59:59+00:00", 5, "1999-12-31T23:59:59+00:00"},
      {"2025-13-01T00:00:00+00:00", 5, "2025-13-01T00:00:00+00:00"},
      {"2025-01-01T24:00:00+00:00", 5, "2025-01-01T24:00:00+00:00"},
      {"2025-0a-01T00:00:00+00:00", 5, "2025-0a-01T00:00:00+00:00"},
      {"2025-01-01T00:00", 5, "2025-01-01T00:00"}, // curto
      {"", 5, ""},
  };
  for (const auto &c : casos) {
    SCOPED_TRACE(c.entrada);
    EXPECT_EQ(DeslocarCarimbo(c.entrada, c.minutos), c.saida);
  }
}

// Os carimbos da lista: tem a linha o mesmo id com o mesmo instante (em qualquer fuso, com qualquer número de
// casas); não a tem o carimbo antigo de um id, outro id, nem um id sem carimbo de verdade.
TEST(Sincronia, CarimbosDaLista) {
  TCarimbosDaLista c;
  c.Guardar("b", "2025-02-01T10:00:00.5+00:00");
  c.Guardar("a", "2025-02-01T10:00:00+00:00");
  c.Guardar("b", "2025-02-01T10:00:01+00:00"); // de novo na mesma leva: a última vale, como na mescla
  c.Guardar("x", "ontem");
  c.Guardar(std::string(300, 'l'), "2025-02-01T10:00:00+00:00"); // id grande demais para guardar
  c.Fechar();
  c.Guardar("a", "2025-02-01T10:05:00+00:00"); // outra leva: troca o que havia
  c.Guardar("c", "2025-02-01T09:00:00-03:00");
  c.Guardar("d", "2025-02-01T10:00:00+00:00");
  c.Guardar("d", "ontem"); // o último de d não é carimbo: d não entra
  c.Fechar();
  struct Caso {
    std::string id;
    const char *carimbo;
    bool tem;
  } casos[] = {
      {"a", "2025-02-01T10:05:00+00:00", true},
      {"a", "2025-02-01T10:05:00.0000009+00:00", true}, // a sétima casa não conta
      {"a", "2025-02-01T10:00:00+00:00", false},        // o carimbo de antes
      {"b", "2025-02-01T10:00:01.000+00:00", true},
      {"b", "2025-02-01T10:00:00.5+00:00", false},
      {"c", "2025-02-01T12:00:00Z", true}, // o mesmo instante em UTC
      {"c", "2025-02-01T12:00:00.000001Z", false},
      {"d", "2025-02-01T10:00:00+00:00", false},
      {"x", "ontem", false},
      {"e", "2025-02-01T10:00:00+00:00", false},
      {std::string(300, 'l'), "2025-02-01T10:00:00+00:00", false},
  };
  for (const auto &k : casos) {
    SCOPED_TRACE(k.id.substr(0, 8) + " " + k.carimbo);
    EXPECT_EQ(c.Tem(k.id, k.carimbo), k.tem);
  }
  // Um carimbo que não é carimbo tira o que o id tinha.
  c.Guardar("a", "ontem");
  c.Fechar();
  EXPECT_FALSE(c.Tem("a", "2025-02-01T10:05:00+00:00"));
}

TEST(Sincronia, CaminhoDaPagina) {
  const std::string base = std::string("/rest/v1/produtos?select=") + kColunasProduto + "&empresa_id=eq.";
  struct Caso {
    const char *empresa, *limite;
    int offset;
    std::string esperado;
  } casos[] = {
      {"loja-1", "2025-02-28T23:57:00+00:00", 0,
       base + "loja-1&atualizado_em=gt.2025-02-28T23:57:00%2B00:00&order=atualizado_em.asc,id.asc&limit=1000"
              "&offset=0"},
      // Só o "+" do carimbo é codificado; uma marca sem cara de carimbo vai igual, mas codificada: nada dela parte
      // a query.
      {"loja-1", "2025 x&limit=1#", 3000,
       base + "loja-1&atualizado_em=gt.2025%20x%26limit%3D1%23&order=atualizado_em.asc,id.asc&limit=1000&offset=3000"},
      {"a&b=c", "z", 1000, base + "a%26b%3Dc&atualizado_em=gt.z&order=atualizado_em.asc,id.asc&limit=1000&offset=1000"},
  };
  for (const auto &c : casos) {
    SCOPED_TRACE(c.limite);
    EXPECT_EQ(CaminhoSincronia(c.empresa, c.limite, c.offset), c.esperado);
  }
}

TEST(Sincronia, CorpoDoPreco) {
  EXPECT_EQ(CorpoPrecoCaixa("p1", 12.5), R"({"produtoId":"p1","preco":12.50})");
  EXPECT_EQ(CorpoPrecoCaixa("p1", 150), R"({"produtoId":"p1","preco":150.00})");
  EXPECT_EQ(CorpoPrecoCaixa("p1", 10.004), R"({"produtoId":"p1","preco":10.00})");
  EXPECT_EQ(CorpoPrecoCaixa("p1", 0.125), R"({"produtoId":"p1","preco":0.12})"); // metade para o par
  // O id vai escapado: aspas e barras não quebram o JSON.
  const std::string corpo = CorpoPrecoCaixa("a\"b\\c", 1);
  const auto j = json::parse(corpo);
  EXPECT_EQ(j["produtoId"], "a\"b\\c");
  EXPECT_DOUBLE_EQ(j["preco"].get<double>(), 1.0);
}

class SincroniaServidor : public PastaTemporaria {
protected:
  standin::TServidorTeste s;

  void SetUp() override {
    PastaTemporaria::SetUp();
    token = EntrarNoSubstituto(s, {kLoja, kOutra}).acesso;
    DescartarSincronia();
  }
  void TearDown() override {
    EsperarFiosCatalogo();
    DescartarSincronia();
    TomarPedidoCatalogoInteiro();
    EsperarFiosAbandonados();
    FixarAgoraServidor(0);
    PastaTemporaria::TearDown();
  }

  std::string token;

  // Um catálogo da loja já baixado, gravado, com a marca antiga.
  static void CatalogoInicial(const std::string &loja = kLoja, const std::string &marca = kMarcaInicial) {
    AlterarSessao([&](TSessao &x) { x.EmpresaId = loja; });
    SubstituirCatalogo({TProduto{"velho", "1", "VELHO", "UN", 2, false, false, false}}, loja, marca);
    ASSERT_TRUE(SalvarCatalogo());
  }
  // Uma rodada inteira, do jeito que o relógio a colhe: parte, espera, toma, mescla e grava.
  static bool Rodada(std::vector<TProduto> &linhas) {
    IniciarSincronia();
    EsperarFiosCatalogo();
    if (!AplicarCatalogoDoFio(linhas))
      return false;
    if (!linhas.empty()) {
      EXPECT_TRUE(MesclarProdutos(linhas, SessaoEmpresaId()));
      EXPECT_TRUE(SalvarCatalogo());
    }
    return true;
  }
  int GetsDeProdutos() {
    int n = 0;
    for (const auto &l : s.Log())
      if (l.value("caminho", "") == "/rest/v1/produtos" && l.value("metodo", "") == "GET")
        ++n;
    return n;
  }
  // Rodadas seguidas, com antes(r) chamado antes da rodada r.
  struct TRodadas {
    std::map<std::string, int> chegadas; // quantas vezes cada id chegou
    size_t maisCarimbos = 0;             // o maior número de carimbos de fora ("neq") que um pedido levou
    std::vector<int> paginas;            // os GET de produtos de cada rodada
  };
  TRodadas Rodadas(int n, const std::function<void(int)> &antes = {}) {
    TRodadas t;
    std::vector<TProduto> linhas;
    for (int r = 0; r < n; ++r) {
      if (antes)
        antes(r);
      s.LimparLog();
      if (Rodada(linhas))
        for (const auto &p : linhas)
          ++t.chegadas[p.id];
      t.paginas.push_back(GetsDeProdutos());
      for (const auto &l : s.Log()) {
        const std::string consulta = l.value("consulta", "");
        size_t fora = 0;
        for (auto i = consulta.find("atualizado_em=neq."); i != std::string::npos;
             i = consulta.find("atualizado_em=neq.", i + 1))
          ++fora;
        t.maisCarimbos = std::max(t.maisCarimbos, fora);
      }
    }
    return t;
  }
  std::string Cache(const std::string &loja = kLoja) { return Ler(ArquivoCatalogo(loja)); }
  std::string Marca(const std::string &loja = kLoja) { return Ler(ArquivoMarcaCatalogo(loja)); }

  // O relógio do servidor, como o caixa o sabe, parado neste instante (UTC); o TearDown o solta.
  static void RelogioDoServidor(const std::string &carimbo) {
    plat::TDateTime utc = 0;
    ASSERT_TRUE(IsoParaUtc(carimbo, utc)) << carimbo;
    FixarAgoraServidor(utc + plat::LocalUtcOffset());
  }
  // O dono muda o preço do produto i da loja, com o carimbo dado; devolve o id.
  std::string Mudar(int produto, double preco, const std::string &em) {
    const std::string id = mercado::Produto(produto, kLoja).id;
    const auto r =
        s.Rest("PATCH", "/rest/v1/produtos?id=eq." + id, json{{"preco", preco}, {"atualizado_em", em}}.dump(), token);
    EXPECT_EQ(r.status, 204) << r.corpo;
    return id;
  }
  // O preço de cada produto da lista, pelo id.
  static std::map<std::string, double> Precos() {
    std::map<std::string, double> precos;
    for (const auto &p : Catalogo)
      precos[p.id] = p.preco;
    return precos;
  }
};

// O carimbo de 2025-02-01 na hora dada mais ms milissegundos, como o servidor o escreve (a fração sem zeros no fim).
std::string Carimbo(int hora, long long ms) {
  char t[48];
  std::snprintf(t, sizeof t, "2025-02-01T%02d:%02lld:%02lld.%03lld", hora, ms / 60000, ms / 1000 % 60, ms % 1000);
  std::string c = t;
  while (c.back() == '0')
    c.pop_back();
  if (c.back() == '.')
    c.pop_back();
  return c + "+00:00";
}

// Uma rodada que falha na terceira página não entrega nada nem mexe no disco; a seguinte aplica tudo.
TEST_F(SincroniaServidor, FalhaNumaPaginaNaoEntregaNadaEARodadaSeguinteAplicaTudo) {
  CatalogoInicial();
  // Cinco carimbos de 500 linhas: nenhuma página num carimbo só, as páginas vão por deslocamento.
  for (int k = 0; k < 4; ++k)
    s.SemearMercado(kLoja, 500, 500 * k, "2025-02-01T09:0" + std::to_string(k) + ":00+00:00");
  s.SemearMercado(kLoja, 500, 2000, kCarimbo);
  const std::string cacheAntes = Cache(), marcaAntes = Marca();
  s.LimparLog();
  s.FalharProximasContendo("GET", "/rest/v1/produtos", "offset=2000", 1, {500, "{}", 0, false, false, false});
  std::vector<TProduto> linhas;
  EXPECT_FALSE(Rodada(linhas));
  EXPECT_EQ(GetsDeProdutos(), 3);
  EXPECT_EQ(Catalogo.Count(), 1);
  EXPECT_EQ(CursorCatalogo(), kMarcaInicial);
  EXPECT_EQ(Cache(), cacheAntes);
  EXPECT_EQ(Marca(), marcaAntes);

  ASSERT_TRUE(Rodada(linhas));
  EXPECT_EQ(linhas.size(), 2500u);
  EXPECT_EQ(Catalogo.Count(), 2501);
  EXPECT_EQ(CursorCatalogo(), kCarimbo);
  EXPECT_EQ(Marca(), std::string(kCarimbo) + "\n");
  LimparCatalogo();
  ASSERT_TRUE(CarregarCatalogo());
  EXPECT_EQ(Catalogo.Count(), 2501);
  const auto l = mercado::Produto(1234, kLoja);
  const int pos = AcharProduto(l.codigo);
  ASSERT_GE(pos, 0);
  EXPECT_EQ(Catalogo[pos].nome, l.nome);
}

// A mesma linha buscada de novo (a volta de cinco minutos) entra uma vez; mudada de novo, entra outra vez. Uma
// rodada sem novidade custa um GET e nenhuma gravação.
TEST_F(SincroniaServidor, RepetidaUmaVezMudadaDuasVezes) {
  CatalogoInicial();
  s.SemearMercado(kLoja, 3, 0, kCarimbo);
  RelogioDoServidor(DeslocarCarimbo(kCarimbo, -1));
  std::vector<TProduto> linhas;
  ASSERT_TRUE(Rodada(linhas));
  EXPECT_EQ(linhas.size(), 3u);

  // A marca é kCarimbo; o limite, cinco minutos antes: as três voltam do servidor e nada é entregue.
  const std::string cache = Cache();
  plat::DeleteFile(ArquivoMarcaCatalogo(kLoja));
  s.LimparLog();
  EXPECT_FALSE(Rodada(linhas));
  EXPECT_EQ(GetsDeProdutos(), 1);
  EXPECT_EQ(Cache(), cache);
  EXPECT_FALSE(plat::FileExists(ArquivoMarcaCatalogo(kLoja))); // nada gravado

  // O dono muda um preço: o carimbo novo faz a linha entrar de novo.
  const std::string id = mercado::Produto(1, kLoja).id;
  const auto r = s.Rest("PATCH", "/rest/v1/produtos?id=eq." + id, R"({"preco":77.7})", token);
  ASSERT_EQ(r.status, 204) << r.corpo;
  ASSERT_TRUE(Rodada(linhas));
  ASSERT_EQ(linhas.size(), 1u);
  EXPECT_EQ(linhas[0].id, id);
  EXPECT_DOUBLE_EQ(linhas[0].preco, 77.7);
  EXPECT_EQ(Catalogo.Count(), 4);
  EXPECT_TRUE(CarimboMaisNovo(CursorCatalogo(), kCarimbo));
  EXPECT_NE(Cache().find("77.7"), std::string::npos);
  // E não de novo na rodada seguinte.
  EXPECT_FALSE(Rodada(linhas));
}

// Uma linha cujo carimbo não é carimbo entra, mas não vira marca (iria para a URL e para o arquivo).
TEST_F(SincroniaServidor, CarimboEstranhoNaoViraMarca) {
  CatalogoInicial();
  s.SemearMercado(kLoja, 1, 0, kCarimbo);
  s.FalharProximas(
      "GET", "/rest/v1/produtos", 1,
      {200, R"([{"id":"x1","nome":"X","preco":1,"atualizado_em":"9999&limit=1"}])", 0, false, false, false});
  std::vector<TProduto> linhas;
  ASSERT_TRUE(Rodada(linhas));
  ASSERT_EQ(linhas.size(), 1u);
  EXPECT_EQ(CursorCatalogo(), kMarcaInicial);
}

// 50 500 linhas com o mesmo carimbo: a rodada para nas 50 páginas e entrega o que leu; a seguinte continua do
// último id do carimbo, sem carga completa, e depois disso a rodada quieta custa uma página.
TEST_F(SincroniaServidor, LimiteDePaginasNumCarimboSoContinuaPeloId) {
  PULAR_NO_TSAN();
  CatalogoInicial(kLoja, "2025-02-01T10:00:00+00:00");
  s.SemearMercado(kLoja, 50500, 0, kCarimbo);
  s.LimparLog();
  TomarPedidoCatalogoInteiro();
  std::vector<TProduto> linhas;
  ASSERT_TRUE(Rodada(linhas));
  EXPECT_EQ(GetsDeProdutos(), 50);
  EXPECT_EQ(linhas.size(), 50000u);
  EXPECT_EQ(CursorCatalogo(), kCarimbo);
  s.LimparLog();
  ASSERT_TRUE(Rodada(linhas));
  EXPECT_EQ(linhas.size(), 500u);
  EXPECT_EQ(GetsDeProdutos(), 2);
  EXPECT_EQ(Catalogo.Count(), 50501);
  s.LimparLog();
  EXPECT_FALSE(Rodada(linhas));
  EXPECT_EQ(GetsDeProdutos(), 1);
  EXPECT_FALSE(TomarPedidoCatalogoInteiro());
}

// Uma mudança em massa (todos os produtos com um carimbo só, mais do que cabe numa rodada), com páginas de 10
// linhas (50 páginas = 500 linhas por rodada): cada produto chega uma vez, nenhuma carga completa é pedida, e
// daí em diante a rodada quieta custa uma página. Um produto mudado depois chega na rodada seguinte. O mesmo
// depois de uma carga completa (no fio, trocada no principal): as linhas do carimbo dela não voltam.
TEST_F(SincroniaServidor, MudancaEmMassaConvergeSemCargaCompleta) {
  DefinirPaginaSincronia(10);
  struct Limpar {
    ~Limpar() { DefinirPaginaSincronia(0); }
  } limpar;
  CatalogoInicial();
  const int kTotal = 1234;
  s.SemearMercado(kLoja, kTotal, 0, kCarimbo);
  TomarPedidoCatalogoInteiro();
  std::map<std::string, int> chegadas;
  std::vector<int> gets;
  std::vector<TProduto> linhas;
  for (int r = 0; r < 8; ++r) {
    s.LimparLog();
    if (Rodada(linhas))
      for (const auto &p : linhas)
        ++chegadas[p.id];
    gets.push_back(GetsDeProdutos());
    EXPECT_FALSE(TomarPedidoCatalogoInteiro()) << "rodada " << r;
  }
  EXPECT_EQ(chegadas.size(), static_cast<size_t>(kTotal));
  for (const auto &[id, n] : chegadas)
    EXPECT_EQ(n, 1) << id;
  EXPECT_EQ(Catalogo.Count(), kTotal + 1);
  EXPECT_EQ(CursorCatalogo(), kCarimbo);
  // 1234 linhas: três rodadas no limite de 50 páginas, a quarta fecha o carimbo; as quietas, uma página.
  EXPECT_EQ(gets, (std::vector<int>{50, 50, 26, 1, 1, 1, 1, 1}));

  // A carga completa pedida com o caixa aberto: baixada no fio, trocada aqui; o carimbo da massa não volta.
  IniciarCargaCompleta();
  EsperarFiosCatalogo();
  bool trocou = false;
  std::string erro;
  ASSERT_TRUE(AplicarCargaCompleta(trocou, erro));
  ASSERT_TRUE(trocou) << erro;
  EXPECT_EQ(Catalogo.Count(), kTotal);
  for (int r = 0; r < 3; ++r) {
    s.LimparLog();
    EXPECT_FALSE(Rodada(linhas)) << "rodada " << r << " trouxe " << linhas.size();
    EXPECT_EQ(GetsDeProdutos(), 1);
  }
  const std::string id = mercado::Produto(7, kLoja).id;
  ASSERT_EQ(s.Rest("PATCH", "/rest/v1/produtos?id=eq." + id, R"({"preco":55.5})", token).status, 204);
  s.LimparLog();
  ASSERT_TRUE(Rodada(linhas));
  ASSERT_EQ(linhas.size(), 1u);
  EXPECT_DOUBLE_EQ(linhas[0].preco, 55.5);
  EXPECT_LE(GetsDeProdutos(), 2);

  // Outra carga: a linha da janela (a mudada) chegou com ela; a rodada seguinte não a entrega de novo.
  int quantidade = 0;
  ASSERT_TRUE(BaixarCatalogo(quantidade, erro)) << erro;
  s.LimparLog();
  EXPECT_FALSE(Rodada(linhas)) << linhas.size();
  EXPECT_EQ(GetsDeProdutos(), 1);

  EXPECT_FALSE(TomarPedidoCatalogoInteiro());
}

// Uma janela maior que uma rodada que não tem como continuar: a última linha lida tem um id que não cabe na URL (o
// servidor responde sempre a mesma página cheia). A rodada parada pede a carga completa uma vez pela marca, não de
// novo na rodada seguinte nem depois de a carga trocar a lista (a mesma janela, cheia).
TEST_F(SincroniaServidor, JanelaQueNaoContinuaPedeCargaCompletaUmaVez) {
  DefinirPaginaSincronia(4);
  struct Limpar {
    ~Limpar() { DefinirPaginaSincronia(0); }
  } limpar;
  const std::string marca = "2025-02-01T10:00:03+00:00";
  CatalogoInicial(kLoja, marca);
  json pagina = json::array();
  for (int k = 0; k < 4; ++k)
    pagina.push_back({{"id", std::string(70, static_cast<char>('a' + k))},
                      {"nome", "LONGO"},
                      {"preco", 1},
                      {"atualizado_em", "2025-02-01T10:00:0" + std::to_string(k) + "+00:00"}});
  s.FalharProximas("GET", "/rest/v1/produtos", 1000, {200, pagina.dump(), 0, false, false, false});
  TomarPedidoCatalogoInteiro();
  std::vector<TProduto> linhas;
  s.LimparLog();
  Rodada(linhas);
  EXPECT_EQ(GetsDeProdutos(), 50);
  EXPECT_TRUE(TomarPedidoCatalogoInteiro());
  Rodada(linhas);
  EXPECT_FALSE(TomarPedidoCatalogoInteiro());
  int quantidade = 0;
  std::string erro;
  ASSERT_TRUE(BaixarCatalogo(quantidade, erro)) << erro;
  ASSERT_EQ(CursorCatalogo(), marca);
  for (int r = 0; r < 2; ++r) {
    Rodada(linhas);
    EXPECT_FALSE(TomarPedidoCatalogoInteiro()) << "rodada " << r;
  }
}

// Uma carga completa com muitas mudanças em massa na janela da marca (cada lote, um carimbo com uma página de linhas):
// só as dezesseis mais novas viram multidões, e nenhum pedido da sincronia depois dela leva mais que dezesseis
// carimbos na URL. Nenhum produto se perde por isso: mudado um produto de cada lote depois da carga, com carimbos
// mais novos que a marca, e outro depois da primeira rodada com um carimbo no meio dos lotes (uma gravação que chega
// atrasada), as rodadas trazem cada mudança e só elas. Cem lotes passam das 50 páginas de uma rodada.
TEST_F(SincroniaServidor, CargaComMuitasMultidoesGuardaAsMaisNovasENaoPerdeProduto) {
  constexpr int kPagina = 4;
  DefinirPaginaSincronia(kPagina);
  struct Limpar {
    ~Limpar() { DefinirPaginaSincronia(0); }
  } limpar;
  struct Caso {
    int lotes;
    int hora; // cada caso numa hora sua: os lotes do anterior ficam fora da janela
  };
  for (const Caso c : {Caso{17, 10}, Caso{100, 12}}) {
    SCOPED_TRACE(std::to_string(c.lotes) + " lotes");
    auto carimbo = [&](int segundo) {
      char t[40];
      std::snprintf(t, sizeof t, "2025-02-01T%02d:%02d:%02d.5+00:00", c.hora, segundo / 60, segundo % 60);
      return std::string(t);
    };
    const int inicio = 1000 * c.hora;
    for (int k = 0; k < c.lotes; ++k) // o lote k: kPagina produtos com o carimbo do segundo 2k
      s.SemearMercado(kLoja, kPagina, inicio + k * kPagina, carimbo(2 * k));
    int quantidade = 0;
    std::string erro;
    ASSERT_TRUE(BaixarCatalogo(quantidade, erro)) << erro;
    ASSERT_EQ(CursorCatalogo(), carimbo(2 * (c.lotes - 1)));
    std::set<std::string> guardadas, maisNovas;
    for (const auto &m : MultidoesCatalogo())
      guardadas.insert(m.carimbo);
    for (int k = c.lotes - 16; k < c.lotes; ++k)
      maisNovas.insert(carimbo(2 * k));
    EXPECT_EQ(guardadas, maisNovas);

    // O relógio do servidor logo depois das mudanças: a gravação atrasada ainda cai na janela da marca.
    RelogioDoServidor(carimbo(3 * c.lotes + 30));

    // Um produto de cada lote (o primeiro, um do meio ou o último) muda depois da carga, cada um com o seu carimbo.
    std::map<std::string, double> mudados;
    for (int k = 0; k < c.lotes; ++k)
      mudados[Mudar(inicio + k * kPagina + k % kPagina, 1000 + k, carimbo(2 * c.lotes + k))] = 1000 + k;

    const auto rodadas = Rodadas(8, [&](int r) {
      if (r == 1)
        mudados[Mudar(inicio + 2 * kPagina + 1, 999, carimbo(5))] = 999;
    });
    EXPECT_LE(rodadas.maisCarimbos, 16u);
    // Só as mudanças chegam: as linhas dos lotes vieram com a carga.
    for (const auto &[id, n] : rodadas.chegadas)
      EXPECT_TRUE(mudados.count(id)) << id << " chegou " << n << " vez(es) sem ter mudado";
    const auto precos = Precos();
    for (const auto &[id, preco] : mudados) {
      ASSERT_TRUE(precos.count(id)) << id;
      EXPECT_DOUBLE_EQ(precos.at(id), preco) << id;
    }
    TomarPedidoCatalogoInteiro();
  }
}

// Sem carga completa: cem lotes novos de seis linhas (uma página e meia) passam das dezesseis multidões que cabem na
// URL e das 50 páginas de uma rodada. A janela que para sem andar a marca continua, na rodada seguinte, de onde
// parou (no meio de um lote): todo produto chega, e nenhum pedido leva mais que dezesseis carimbos.
TEST_F(SincroniaServidor, JanelaMaiorQueUmaRodadaContinuaDeOndeParou) {
  DefinirPaginaSincronia(4);
  struct Limpar {
    ~Limpar() { DefinirPaginaSincronia(0); }
  } limpar;
  CatalogoInicial();
  constexpr int kLotes = 100, kLinhas = 6;
  for (int k = 0; k < kLotes; ++k) {
    char carimbo[40];
    std::snprintf(carimbo, sizeof carimbo, "2025-02-01T10:%02d:%02d.5+00:00", 2 * k / 60, 2 * k % 60);
    s.SemearMercado(kLoja, kLinhas, kLinhas * k, carimbo);
  }
  EXPECT_LE(Rodadas(10).maisCarimbos, 16u);
  EXPECT_EQ(Catalogo.Count(), kLotes * kLinhas + 1);
  std::set<std::string> ids;
  for (const auto &p : Catalogo)
    ids.insert(p.id);
  for (int i = 0; i < kLotes * kLinhas; ++i)
    EXPECT_TRUE(ids.count(mercado::Produto(i, kLoja).id)) << "produto " << i;
}

// Duas páginas cheias seguidas, cada uma num carimbo só (páginas de 4), viram duas multidões; as linhas depois delas
// na janela ainda chegam, e também a mais nova, dez minutos depois.
TEST_F(SincroniaServidor, DuasMultidoesSeguidasNaoEscondemAsLinhasDepoisDelas) {
  DefinirPaginaSincronia(4);
  struct Limpar {
    ~Limpar() { DefinirPaginaSincronia(0); }
  } limpar;
  CatalogoInicial();
  s.SemearMercado(kLoja, 4, 0, "2025-02-01T10:00:00.5+00:00");
  s.SemearMercado(kLoja, 4, 4, "2025-02-01T10:00:01.5+00:00");
  for (int i = 0; i < 4; ++i)
    s.SemearMercado(kLoja, 1, 8 + i, "2025-02-01T10:00:0" + std::to_string(2 + i) + ".5+00:00");
  s.SemearMercado(kLoja, 1, 12, "2025-02-01T10:10:00.5+00:00");
  std::vector<TProduto> linhas;
  for (int r = 0; r < 2; ++r)
    Rodada(linhas);
  EXPECT_EQ(Catalogo.Count(), 14);
  for (int i = 0; i < 13; ++i)
    EXPECT_GE(AcharProduto(mercado::Produto(i, kLoja).codigo), 0) << "produto " << i;
}

// Depois da carga completa, uma janela maior que uma rodada (páginas de 4; produtos com carimbos a cada passo desde
// hh:00:00.5, o relógio do servidor um minuto depois do mais novo) é lida de rodada em rodada. Antes de uma rodada
// que continua de uma parada, o dono grava o produto 5 com um carimbo dentro da janela mas antes do ponto em que a
// leitura parou (uma gravação que chega atrasada), e o produto n - 10 com um carimbo que anda a marca além de cinco
// minutos: os dois chegam, só eles, e a marca fica no mais novo.
TEST_F(SincroniaServidor, GravacaoAtrasadaAntesDaParadaChega) {
  DefinirPaginaSincronia(4);
  struct Limpar {
    ~Limpar() { DefinirPaginaSincronia(0); }
  } limpar;
  struct Caso {
    int produtos, passoMs;
    int rodada; // a gravação vem antes desta rodada
    int hora;   // cada caso numa hora sua: os produtos do anterior ficam fora da janela
  } casos[] = {
      {250, 1000, 1, 10}, // 63 páginas: a rodada 0 para na página 50 (em 10:03:19.5), a 1 continua até o fim
      {450, 500, 2, 12},  // 113 páginas: as rodadas 0 e 1 param, a 2 continua até o fim
      {450, 500, 1, 14},  // a gravação antes da primeira continuação, que também para
  };
  for (const auto &c : casos) {
    SCOPED_TRACE(std::to_string(c.produtos) + " produtos, gravação antes da rodada " + std::to_string(c.rodada));
    const int base = 1000 * c.hora;
    for (int i = 0; i < c.produtos; ++i)
      s.SemearMercado(kLoja, 1, base + i, Carimbo(c.hora, 500 + i * c.passoMs));
    int quantidade = 0;
    std::string erro;
    ASSERT_TRUE(BaixarCatalogo(quantidade, erro)) << erro;
    const std::string maisNovo = Carimbo(c.hora, 500 + (c.produtos - 1) * c.passoMs);
    ASSERT_EQ(NormalizarCarimbo(CursorCatalogo()), NormalizarCarimbo(maisNovo));
    ASSERT_TRUE(MultidoesCatalogo().empty());
    RelogioDoServidor(DeslocarCarimbo(maisNovo, -1));

    const std::string depois = Carimbo(c.hora, 30 * 60000 + 500);
    std::map<std::string, double> mudados;
    const auto rodadas = Rodadas(c.rodada + 5, [&](int r) {
      if (r != c.rodada)
        return;
      mudados[Mudar(base + 5, 555, Carimbo(c.hora, 30500))] = 555;
      mudados[Mudar(base + c.produtos - 10, 777, depois)] = 777;
    });
    EXPECT_EQ(rodadas.paginas[0], 50);
    for (const auto &[id, n] : rodadas.chegadas) {
      EXPECT_TRUE(mudados.count(id)) << id << " chegou " << n << " vez(es) sem ter mudado";
      EXPECT_EQ(n, 1) << id;
    }
    const auto precos = Precos();
    for (const auto &[id, preco] : mudados)
      EXPECT_DOUBLE_EQ(precos.at(id), preco) << id;
    EXPECT_EQ(NormalizarCarimbo(CursorCatalogo()), NormalizarCarimbo(depois));
  }
}

// Uma importação em massa: 25 974 produtos em 26 carimbos num quarto de segundo (999 por carimbo: nenhuma página
// num carimbo só), mais do que as 20 000 chaves das vistas. Depois da carga completa, com o caixa quieto:
// - enquanto o relógio do servidor não passa cinco minutos da marca, a janela (a marca menos cinco minutos) é relida
//   inteira, e nenhuma linha volta: a lista já tem cada id com o seu carimbo;
// - passados os cinco minutos, a rodada lê uma página;
// - o caixa que ficou uma hora sem rodar recebe cada mudança dessa hora, e só elas.
TEST_F(SincroniaServidor, CargaEmMassaNaoVoltaEJanelaQuietaCustaUmaPagina) {
  PULAR_NO_TSAN();
  constexpr int kLotes = 26, kPorLote = 999;
  for (int k = 0; k < kLotes; ++k)
    s.SemearMercado(kLoja, kPorLote, k * kPorLote, Carimbo(10, 10 * k));
  int quantidade = 0;
  std::string erro;
  ASSERT_TRUE(BaixarCatalogo(quantidade, erro)) << erro;
  ASSERT_EQ(quantidade, kLotes * kPorLote);
  const std::string marca = CursorCatalogo();

  struct Fase {
    const char *nome;
    int minutos; // o relógio do servidor, em minutos depois da marca
    int paginas; // os GET de produtos de cada rodada
  } fases[] = {{"dentro dos cinco minutos", 1, 26}, {"passados os cinco minutos", 6, 1}};
  for (const auto &f : fases) {
    SCOPED_TRACE(f.nome);
    RelogioDoServidor(DeslocarCarimbo(marca, -f.minutos));
    const auto rodadas = Rodadas(3);
    EXPECT_TRUE(rodadas.chegadas.empty()) << rodadas.chegadas.size() << " linhas que a lista já tem";
    EXPECT_EQ(rodadas.paginas, std::vector<int>(3, f.paginas));
  }

  // Uma hora sem rodar: mudanças com carimbos ao longo dela, a primeira um minuto depois da marca.
  std::map<std::string, double> mudados;
  for (int k = 0; k < 12; ++k)
    mudados[Mudar(k * 2000, 100 + k, DeslocarCarimbo(marca, -(1 + 5 * k)))] = 100 + k;
  RelogioDoServidor(DeslocarCarimbo(marca, -65));
  const auto rodadas = Rodadas(2);
  EXPECT_EQ(rodadas.chegadas.size(), mudados.size());
  for (const auto &[id, n] : rodadas.chegadas) {
    EXPECT_TRUE(mudados.count(id)) << id << " chegou sem ter mudado";
    EXPECT_EQ(n, 1) << id;
  }
  const auto precos = Precos();
  for (const auto &[id, preco] : mudados)
    EXPECT_DOUBLE_EQ(precos.at(id), preco) << id;
  EXPECT_EQ(rodadas.paginas, (std::vector<int>{1, 1}));
}

// Carimbos que andam: o limite não pede carga completa e a rodada seguinte continua de onde parou.
TEST_F(SincroniaServidor, LimiteDePaginasComCarimbosQueAndam) {
  PULAR_NO_TSAN();
  CatalogoInicial();
  s.SemearMercado(kLoja, 25000, 0, "2025-02-01T10:00:00+00:00");
  s.SemearMercado(kLoja, 25000, 25000, "2025-02-01T11:00:00+00:00");
  s.SemearMercado(kLoja, 700, 50000, "2025-02-01T12:00:00+00:00");
  TomarPedidoCatalogoInteiro();
  std::vector<TProduto> linhas;
  ASSERT_TRUE(Rodada(linhas));
  // Cada carimbo de 25 000 enche páginas: vai pelo id; o primeiro até a página curta que o fecha (uma página
  // vazia gasta), o segundo até o limite de 50 páginas.
  EXPECT_EQ(linhas.size(), 49000u);
  EXPECT_FALSE(TomarPedidoCatalogoInteiro());
  EXPECT_EQ(CursorCatalogo(), "2025-02-01T11:00:00+00:00");
  // A seguinte continua de onde a leitura parou: o resto do carimbo das 11 h pelo id e, depois dele, as 700 que
  // faltavam; nada do que já chegou vem de novo.
  s.LimparLog();
  ASSERT_TRUE(Rodada(linhas));
  EXPECT_EQ(linhas.size(), 1700u);
  const auto log = s.Log();
  ASSERT_FALSE(log.empty());
  EXPECT_NE(log[0].value("consulta", "").find("atualizado_em=gt.2025-02-01T11:00:00+00:00"), std::string::npos);
  EXPECT_EQ(CursorCatalogo(), "2025-02-01T12:00:00+00:00");
  EXPECT_EQ(Catalogo.Count(), 50701);
}

// Logout e login em outra loja com uma rodada da primeira no meio: a loja nova nunca recebe as linhas da
// primeira, e a marca dela fica como estava.
TEST_F(SincroniaServidor, TrocaDeLojaNoMeioDaRodada) {
  CatalogoInicial(kOutra);
  const std::string cacheB = Cache(kOutra), marcaB = Marca(kOutra);
  LimparCatalogo();
  CatalogoInicial();
  s.SemearMercado(kLoja, 5, 0, kCarimbo);
  s.FalharProximas("GET", "/rest/v1/produtos", 1, {0, "", 800, false, false, false}); // atraso, depois responde
  IniciarSincronia();
  ASSERT_TRUE(SincroniaEmCurso());
  // Logout; login na loja B, que lê o próprio cache.
  DescartarSincronia();
  AlterarSessao([](TSessao &x) { x.EmpresaId = kOutra; });
  ASSERT_TRUE(CarregarCatalogo());
  IniciarSincronia(); // uma rodada já em curso: nada
  EsperarFiosCatalogo();
  std::vector<TProduto> linhas;
  EXPECT_FALSE(AplicarCatalogoDoFio(linhas));
  EXPECT_TRUE(linhas.empty());
  EXPECT_EQ(Catalogo.Count(), 1);
  EXPECT_EQ(CursorCatalogo(), kMarcaInicial);
  SalvarCatalogo();
  EXPECT_EQ(Cache(kOutra), cacheB);
  EXPECT_EQ(Marca(kOutra), marcaB);

  // A mesma loja, mas a lista foi trocada (cache lido de novo) durante a rodada: a entrega também não vale.
  AlterarSessao([](TSessao &x) { x.EmpresaId = kLoja; });
  ASSERT_TRUE(CarregarCatalogo());
  s.FalharProximas("GET", "/rest/v1/produtos", 1, {0, "", 300, false, false, false});
  IniciarSincronia();
  ASSERT_TRUE(CarregarCatalogo());
  EsperarFiosCatalogo();
  EXPECT_FALSE(AplicarCatalogoDoFio(linhas));
  // A rodada seguinte traz as mesmas linhas: nada ficou marcado como visto.
  ASSERT_TRUE(Rodada(linhas));
  EXPECT_EQ(linhas.size(), 5u);
}

TEST_F(SincroniaServidor, NaoParteSemMarcaOuComListaDeOutraLoja) {
  std::vector<TProduto> linhas;
  s.LimparLog();
  SubstituirCatalogo({TProduto{"velho", "1", "VELHO", "UN", 2, false, false, false}}, kLoja, "");
  IniciarSincronia();
  EXPECT_FALSE(SincroniaEmCurso());
  SubstituirCatalogo({TProduto{"velho", "1", "VELHO", "UN", 2, false, false, false}}, kOutra, kMarcaInicial);
  IniciarSincronia();
  EXPECT_FALSE(SincroniaEmCurso());
  EsperarFiosCatalogo();
  EXPECT_EQ(GetsDeProdutos(), 0);
}

// O preço digitado: a faixa de um décimo a dez vezes decide a lista; o envio sai em todo caso.
TEST_F(SincroniaServidor, PrecoDigitadoNoCaixa) {
  struct Caso {
    const char *nome;
    double atual, digitado;
    bool marcado;
    double fica;       // preço na lista depois
    const char *corpo; // "" = nada enviado
  } casos[] = {
      {"150 sobre 10: fica 10, sobe 150", 10, 150, true, 10, R"({"produtoId":"p","preco":150.00})"},
      {"0,80 sobre 0,50", 0.5, 0.8, true, 0.8, R"({"produtoId":"p","preco":0.80})"},
      {"10,004 sobre 10: nada", 10, 10.004, true, 10, ""},
      {"dez vezes exato", 10, 100, true, 100, R"({"produtoId":"p","preco":100.00})"},
      {"um décimo exato", 10, 1, true, 1, R"({"produtoId":"p","preco":1.00})"},
      {"abaixo de um décimo", 10, 0.99, true, 10, R"({"produtoId":"p","preco":0.99})"},
      {"sem preço no caixa", 10, 12, false, 10, ""},
      {"zero", 10, 0, true, 10, ""},
      {"produto novo sem preço", 0, 7.5, true, 7.5, R"({"produtoId":"p","preco":7.50})"},
  };
  for (const auto &c : casos) {
    SCOPED_TRACE(c.nome);
    SubstituirCatalogo({TProduto{"p", "1", "P", "UN", c.atual, false, false, c.marcado}}, kLoja, kMarcaInicial);
    s.LimparLog();
    AlterarPrecoNoCaixa(0, c.digitado);
    EsperarFiosCatalogo();
    EXPECT_DOUBLE_EQ(Catalogo[0].preco, c.fica);
    std::vector<std::string> corpos;
    for (const auto &l : s.Log())
      if (l.value("caminho", "") == "/api/pdv/preco-caixa")
        corpos.push_back(l.value("corpo", ""));
    if (*c.corpo) {
      ASSERT_EQ(corpos.size(), 1u);
      EXPECT_EQ(corpos[0], c.corpo);
    } else {
      EXPECT_TRUE(corpos.empty());
    }
    // A lista mudou: o cache também.
    if (c.fica != c.atual) {
      std::vector<TProduto> lidos;
      std::string motivo;
      ASSERT_TRUE(LerCatalogoJson(Cache(), lidos, motivo)) << motivo;
      EXPECT_DOUBLE_EQ(lidos[0].preco, c.fica);
    }
  }
  // Posição fora da lista: nada.
  s.LimparLog();
  AlterarPrecoNoCaixa(5, 3);
  AlterarPrecoNoCaixa(-1, 3);
  EsperarFiosCatalogo();
  EXPECT_TRUE(s.Log().empty());
}

// Um envio recusado ou perdido fica nos erros de fundo; não há nova tentativa.
TEST_F(SincroniaServidor, PrecoQueNaoSobeFicaRegistrado) {
  SubstituirCatalogo({TProduto{"p", "1", "P", "UN", 10, false, false, true}}, kLoja, kMarcaInicial);
  s.FalharProximas("POST", "/api/pdv/preco-caixa", 1, {500, R"({"ok":false})", 0, false, false, false});
  s.LimparLog();
  AlterarPrecoNoCaixa(0, 11);
  EsperarFiosCatalogo();
  EXPECT_NE(ErrosFundo().find("preco-caixa nao subiu: status 500"), std::string::npos);
  EXPECT_EQ(s.Log().size(), 1u);
  EXPECT_DOUBLE_EQ(Catalogo[0].preco, 11);

  // 401: renova a sessão e manda de novo, uma vez.
  s.FalharProximas("POST", "/api/pdv/preco-caixa", 1, {401, "{}", 0, false, false, false});
  s.LimparLog();
  AlterarPrecoNoCaixa(0, 12);
  EsperarFiosCatalogo();
  int envios = 0;
  for (const auto &l : s.Log())
    envios += l.value("caminho", "") == "/api/pdv/preco-caixa";
  EXPECT_EQ(envios, 2);
}

} // namespace
