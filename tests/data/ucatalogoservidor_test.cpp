// O catálogo contra o servidor substituto: carga completa em páginas, falhas no meio, 401, GTIN e códigos.
#include "data/ucatalogoservidor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <set>
#include <thread>

#include "backend/teste/uservidorteste.h"
#include "core/net/uapi.h"
#include "data/ucatalogocache.h"
#include "data/usincronia.h"
#include "tests/data/pasta_temporaria.h"

using nlohmann::json;

namespace {

const char *const kLoja = "loja-t";

json Produto(int i, const std::string &empresa = kLoja) {
  char id[16], codigo[16], carimbo[40];
  std::snprintf(id, sizeof id, "p%04d", i);
  std::snprintf(codigo, sizeof codigo, "789%010d", i);
  std::snprintf(carimbo, sizeof carimbo, "2025-02-%02dT10:00:00.%d+00:00", 1 + i % 28, i % 10);
  return {{"id", id},         {"empresa_id", empresa},   {"codigo", codigo}, {"nome", "ITEM " + std::to_string(i)},
          {"preco", 1.5 + i}, {"atualizado_em", carimbo}};
}

class CatalogoServidor : public PastaTemporaria {
protected:
  standin::TServidorTeste s;

  void SetUp() override {
    PastaTemporaria::SetUp();
    ASSERT_GT(s.Porta(), 0) << s.UltimoErro();
    DefinirFioPrincipal();
    MarcarRede(true);
    DefinirEnderecos({s.Url(), s.Url(), s.Url(), standin::TServidorTeste::ArquivoCa()});
    s.Semear({{"tabelas",
               {{"empresas", json::array({{{"id", kLoja}, {"nome", "Loja T"}}, {{"id", "outra"}, {"nome", "Outra"}}})},
                {"usuarios_empresa", json::array({{{"user_id", "00000000-0000-4000-8000-0000000000c1"},
                                                   {"empresa_id", kLoja},
                                                   {"papel", "caixa"}}})}}}});
    const auto t = s.Entrar("caixa@tarvio.test", "caixa123");
    ASSERT_FALSE(t.acesso.empty()) << s.UltimoErro();
    TSessao sessao;
    sessao.Token = t.acesso;
    sessao.Refresh = t.refresh;
    sessao.UsuarioId = t.usuarioId;
    sessao.EmpresaId = kLoja;
    DefinirSessao(sessao);
    DefinirProgressoCatalogo(nullptr);
  }
  void TearDown() override {
    DefinirProgressoCatalogo(nullptr);
    EsperarFiosAbandonados();
    PastaTemporaria::TearDown();
  }

  void SemearProdutos(int quantos, int outraLoja = 0) {
    json linhas = json::array();
    for (int i = 0; i < quantos; ++i)
      linhas.push_back(Produto(i));
    for (int i = 0; i < outraLoja; ++i)
      linhas.push_back(Produto(5000 + i, "outra"));
    s.Semear({{"tabelas", {{"produtos", linhas}}}});
  }
  // Pedidos de produtos que chegaram ao servidor, com a query decodificada.
  std::vector<std::string> PedidosDeProdutos() {
    std::vector<std::string> r;
    for (const auto &l : s.Log())
      if (l.value("caminho", "") == "/rest/v1/produtos")
        r.push_back(l.value("consulta", ""));
    return r;
  }
  // A página da carga depois do id dado (vazio = a primeira).
  static std::string PaginaDepois(const std::string &id) {
    return std::string("/rest/v1/produtos?select=") + kColunasProduto + "&empresa_id=eq." + kLoja +
           (id.empty() ? "" : "&id=gt." + id) + "&order=id&limit=1000";
  }
  static void CatalogoAntigo() {
    SubstituirCatalogo({TProduto{"velho", "1", "VELHO", "UN", 2, false, false, false}}, kLoja,
                       "2024-01-01T00:00:00+00:00");
  }
};

TEST_F(CatalogoServidor, MilLinhasPedemASegundaPagina) {
  SemearProdutos(1000, 3);
  s.LimparLog();
  std::vector<int> progresso;
  DefinirProgressoCatalogo([&](int n) { progresso.push_back(n); });
  int quantidade = -1;
  std::string erro = "antigo";
  ASSERT_TRUE(BaixarCatalogo(quantidade, erro)) << erro;
  EXPECT_EQ(erro, "");
  EXPECT_EQ(quantidade, 1000);
  const auto pedidos = PedidosDeProdutos();
  ASSERT_EQ(pedidos.size(), 2u);
  EXPECT_EQ("/rest/v1/produtos?" + pedidos[0], PaginaDepois(""));
  EXPECT_EQ("/rest/v1/produtos?" + pedidos[1], PaginaDepois("p0999"));
  EXPECT_EQ(progresso, (std::vector<int>{1000, 1000}));
  EXPECT_EQ(Catalogo[0].id, "p0000"); // na ordem do servidor (por id)
  EXPECT_EQ(Catalogo[999].id, "p0999");
  EXPECT_EQ(EmpresaCatalogo(), kLoja);
  // O mais novo comparado com as frações em seis casas: dia 28, 10:00:00.9.
  EXPECT_EQ(CursorCatalogo(), "2025-02-28T10:00:00.9+00:00");
  EXPECT_EQ(AcharProduto("7890000000042"), 42);
}

TEST_F(CatalogoServidor, PaginaCurtaTermina) {
  SemearProdutos(1500);
  s.LimparLog();
  int quantidade = 0;
  std::string erro;
  ASSERT_TRUE(BaixarCatalogo(quantidade, erro)) << erro;
  EXPECT_EQ(quantidade, 1500);
  EXPECT_EQ(PedidosDeProdutos().size(), 2u);
}

// Uma falha em qualquer página deixa o catálogo, a loja e a marca como estavam.
TEST_F(CatalogoServidor, FalhaNoMeioMantemOCatalogoAntigo) {
  SemearProdutos(1200);
  json primeira = json::array(); // a primeira página de novo: o id não anda
  for (int i = 0; i < 1000; ++i)
    primeira.push_back(Produto(i));
  struct Caso {
    const char *nome;
    standin::Falha falha;
    std::string erro; // vazio = o texto do cliente, qualquer um
  } casos[] = {
      {"status 500", {500, "{}", 0, false, false, false}, "Erro ao baixar os produtos (500)"},
      {"status 403", {403, "{}", 0, false, false, false}, "Erro ao baixar os produtos (403)"},
      {"resposta cortada",
       {200, "[{\"id\":\"x\"", 0, false, false, false},
       "Erro ao baixar os produtos (resposta inválida)"},
      {"objeto em vez de lista",
       {200, "{\"id\":\"x\"}", 0, false, false, false},
       "Erro ao baixar os produtos (resposta inválida)"},
      {"conexão recusada", {0, "", 0, true, false, false}, ""},
      {"a mesma página de novo",
       {200, primeira.dump(), 0, false, false, false},
       "Erro ao baixar os produtos (resposta inválida)"},
  };
  for (const auto &c : casos) {
    SCOPED_TRACE(c.nome);
    CatalogoAntigo();
    s.LimparFalhas();
    s.FalharProximas("GET", PaginaDepois("p0999"), 1, c.falha);
    MarcarRede(true);
    int quantidade = -1;
    std::string erro;
    EXPECT_FALSE(BaixarCatalogo(quantidade, erro));
    if (c.erro.empty())
      EXPECT_FALSE(erro.empty());
    else
      EXPECT_EQ(erro, c.erro);
    EXPECT_EQ(quantidade, 1);
    ASSERT_EQ(Catalogo.Count(), 1);
    EXPECT_EQ(Catalogo[0].id, "velho");
    EXPECT_EQ(CursorCatalogo(), "2024-01-01T00:00:00+00:00");
    EXPECT_EQ(AcharProduto("1"), 0);
  }
}

TEST_F(CatalogoServidor, SemProdutosNoServidor) {
  CatalogoAntigo();
  int quantidade = -1;
  std::string erro;
  EXPECT_FALSE(BaixarCatalogo(quantidade, erro));
  EXPECT_EQ(erro, "O servidor nao devolveu produtos.");
  EXPECT_EQ(quantidade, 1);
  EXPECT_EQ(Catalogo[0].id, "velho");
}

TEST_F(CatalogoServidor, Um401RenovaERepeteAPagina) {
  SemearProdutos(10);
  const std::string refreshAntes = SessaoRefresh();
  s.FalharProximas("GET", PaginaDepois(""), 1, {401, R"({"message":"JWT expired"})", 0, false, false, false});
  s.LimparLog();
  int quantidade = 0;
  std::string erro;
  ASSERT_TRUE(BaixarCatalogo(quantidade, erro)) << erro;
  EXPECT_EQ(quantidade, 10);
  EXPECT_NE(SessaoRefresh(), refreshAntes); // renovou (o refresh roda a cada renovação)
  EXPECT_EQ(PedidosDeProdutos().size(), 2u);

  // Um 401 que a renovação não cura para a carga.
  CatalogoAntigo();
  s.RecusarRenovacao(true);
  s.FalharProximas("GET", PaginaDepois(""), 2, {401, R"({"message":"JWT expired"})", 0, false, false, false});
  EXPECT_FALSE(BaixarCatalogo(quantidade, erro));
  EXPECT_EQ(erro, "Erro ao baixar os produtos (401)");
  EXPECT_EQ(Catalogo[0].id, "velho");
  EXPECT_TRUE(SessaoPerdida()); // a tela pede o novo login, que a limpa
  DefinirSessaoPerdida(false);
}

TEST_F(CatalogoServidor, GtinEntraPeloId) {
  SemearProdutos(3);
  CatalogoAntigo();
  AcrescentarProduto(TProduto{"p0001", "7890000000001", "NOME ANTIGO", "UN", 1, false, false, false});
  s.LimparLog();
  // Tamanhos e textos que nem saem do caixa.
  for (const char *c : {"", "1234567", "123456789", "1234567890", "12345678901", "123456789012345", "7890000000a01"}) {
    SCOPED_TRACE(c);
    EXPECT_FALSE(BuscarGtin(c));
  }
  EXPECT_TRUE(s.Log().empty());

  ASSERT_TRUE(BuscarGtin(" 7890000000001 "));
  ASSERT_EQ(Catalogo.Count(), 2); // o mesmo id foi trocado, não repetido
  EXPECT_EQ(Catalogo[1].nome, "ITEM 1");
  EXPECT_DOUBLE_EQ(Catalogo[1].preco, 2.5);
  ASSERT_TRUE(BuscarGtin("7890000000002"));
  ASSERT_EQ(Catalogo.Count(), 3);
  EXPECT_EQ(AcharProduto("7890000000002"), 2);
  EXPECT_FALSE(BuscarGtin("7899999999999")); // o serviço não conhece
  EXPECT_EQ(Catalogo.Count(), 3);

  // O cache vai ao disco ao fundo com o produto novo.
  EsperarGravacaoCatalogo();
  LimparCatalogo();
  ASSERT_TRUE(CarregarCatalogo());
  EXPECT_EQ(Catalogo.Count(), 3);

  // 401: renova e manda de novo.
  s.FalharProximas("POST", "/api/pdv/gtin", 1, {401, "{}", 0, false, false, false});
  EXPECT_TRUE(BuscarGtin("7890000000000"));
  EXPECT_EQ(Catalogo.Count(), 4);
}

TEST_F(CatalogoServidor, CodigosDoServidor) {
  SemearProdutos(2);
  s.Semear(
      {{"tabelas",
        {{"produtos", json::array({{{"id", "q1"}, {"empresa_id", kLoja}, {"codigo", "123456"}, {"nome", "A"}},
                                   {{"id", "q2"}, {"empresa_id", kLoja}, {"codigo", "0123456"}, {"nome", "B"}},
                                   {{"id", "q3"}, {"empresa_id", "outra"}, {"codigo", "123456"}, {"nome", "C"}}})}}}});
  CatalogoAntigo();
  AcrescentarProduto(TProduto{"q1", "123456", "A ANTIGO", "UN", 1, false, false, false});
  s.LimparLog();
  for (const char *c : {"12345", "abcdefg", "12345a", ""}) {
    SCOPED_TRACE(c);
    EXPECT_FALSE(BuscarCodigosServidor(c));
  }
  EXPECT_TRUE(s.Log().empty());

  ASSERT_TRUE(BuscarCodigosServidor("123456"));
  const auto pedidos = PedidosDeProdutos();
  ASSERT_EQ(pedidos.size(), 1u);
  EXPECT_EQ(pedidos[0], std::string("select=") + kColunasProduto +
                            "&empresa_id=eq.loja-t&codigo=in.(123456,0123456,123456)&limit=3");
  ASSERT_EQ(Catalogo.Count(), 3);
  EXPECT_EQ(Catalogo[1].nome, "A");
  EXPECT_EQ(Catalogo[2].nome, "B");
  EXPECT_FALSE(BuscarCodigosServidor("999999")); // nada no servidor
}

// Linhas pedidas para a loja da sessão não entram numa lista de outra loja (login de outra loja que falhou).
TEST_F(CatalogoServidor, BuscasNaoMisturamLojas) {
  SemearProdutos(3);
  SubstituirCatalogo({TProduto{"z", "1", "DA OUTRA", "UN", 1, false, false, false}}, "outra", "");
  EXPECT_FALSE(BuscarGtin("7890000000001"));
  EXPECT_FALSE(BuscarCodigosServidor("7890000000001"));
  EXPECT_EQ(Catalogo.Count(), 1);
  EXPECT_FALSE(plat::FileExists(PastaDados() + "catalogo-outra.json"));
  EXPECT_FALSE(plat::FileExists(PastaDados() + "catalogo-loja-t.json"));
}

// Um id de loja com "&", "=", espaço e "#" vai codificado: o servidor lê a loja inteira e nenhum parâmetro a
// mais (sem codificar, a query partiria em "empresa_id=eq.a" e "b=c", e a carga viria vazia ou recusada).
TEST_F(CatalogoServidor, IdDeLojaHostilVaiCodificado) {
  const std::string hostil = "a&b=c d#e,(f)";
  s.Semear({{"tabelas",
             {{"produtos", json::array({{{"id", "h1"}, {"empresa_id", hostil}, {"codigo", "123456"}, {"nome", "H1"}},
                                        {{"id", "h2"}, {"empresa_id", hostil}, {"codigo", "2"}, {"nome", "H2"}},
                                        {{"id", "h3"}, {"empresa_id", "a"}, {"codigo", "3"}, {"nome", "H3"}}})}}}});
  AlterarSessao([&](TSessao &x) { x.EmpresaId = hostil; });
  int quantidade = 0;
  std::string erro;
  ASSERT_TRUE(BaixarCatalogo(quantidade, erro)) << erro;
  EXPECT_EQ(quantidade, 2);
  EXPECT_EQ(EmpresaCatalogo(), hostil);
  LimparCatalogo();
  ASSERT_TRUE(BuscarCodigosServidor("123456"));
  ASSERT_EQ(Catalogo.Count(), 1);
  EXPECT_EQ(Catalogo[0].id, "h1");
}

// 2 500 produtos: com a segunda página presa no servidor, dois produtos da primeira (já lidos) são apagados. A segunda
// continua depois do último id lido, e cada um dos outros está na lista (um deslocamento pularia dois deles, e nenhuma
// rodada os traria de volta: os carimbos deles são velhos).
TEST_F(CatalogoServidor, ApagadoDuranteACargaNaoEscondeOutroProduto) {
  SemearProdutos(2500);
  standin::Falha presa;
  presa.atrasoMs = 1500;
  s.FalharProximas("GET", PaginaDepois("p0999"), 1, presa);
  s.LimparLog();
  IniciarCargaCompleta();
  const auto prazo = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (PedidosDeProdutos().empty() || s.EmCurso() == 0) {
    ASSERT_LT(std::chrono::steady_clock::now(), prazo) << "a segunda página não chegou ao servidor";
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const auto r = s.Rest("DELETE", "/rest/v1/produtos?id=in.(p0005,p0010)", "", SessaoToken());
  ASSERT_EQ(r.status, 204) << r.corpo;
  EsperarFiosCatalogo();
  bool trocou = false;
  std::string erro;
  ASSERT_TRUE(AplicarCargaCompleta(trocou, erro));
  ASSERT_TRUE(trocou) << erro;
  std::set<std::string> ids;
  for (const auto &p : Catalogo)
    ids.insert(p.id);
  EXPECT_EQ(ids.size(), 2500u); // os dois apagados já tinham vindo na primeira página
  for (int i = 0; i < 2500; ++i)
    EXPECT_TRUE(ids.count(Produto(i)["id"].get<std::string>())) << "produto " << i;
}

} // namespace
