// A sincronia do catálogo e o preço digitado no caixa: o carimbo menos cinco minutos, o caminho exato das
// páginas, o corpo do envio, e rodadas contra o servidor substituto (falha no meio, repetidas, troca de loja no meio
// de uma rodada). A janela e a sua promessa estão em usincronia_janela_test.cpp.
#include "tests/data/sincronia_servidor.h"

using nlohmann::json;

namespace {

using namespace sincronia_teste;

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

// O começo de uma varredura pede os carimbos depois da partida; a página seguinte, as linhas depois da última lida,
// pela chave (carimbo, id), com os valores entre aspas dentro do grupo. Cada valor é codificado: nada dele parte a
// query ou o grupo.
TEST(Sincronia, CaminhoDaPagina) {
  const std::string base = std::string("/rest/v1/produtos?select=") + kColunasProduto + "&empresa_id=eq.";
  const std::string ordem = "&order=atualizado_em.asc,id.asc&limit=1000";
  struct Caso {
    const char *empresa, *carimbo, *id;
    std::string esperado;
  } casos[] = {
      {"loja-1", "2025-02-28T23:57:00+00:00", "", base + "loja-1&atualizado_em=gt.2025-02-28T23:57:00%2B00:00" + ordem},
      {"loja-1", "2025-02-01T10:00:00.5+00:00", "0b0c-1",
       base + "loja-1&or=(atualizado_em.gt.%222025-02-01T10%3A00%3A00.5%2B00%3A00%22,and(atualizado_em.eq." +
           "%222025-02-01T10%3A00%3A00.5%2B00%3A00%22,id.gt.%220b0c-1%22))" + ordem},
      // Aspas e barra do id vão escapadas dentro das aspas; vírgula e parêntese ficam presos nelas.
      {"loja-1", "2025-02-01T10:00:00+00:00", "a\"b\\c,d)",
       base + "loja-1&or=(atualizado_em.gt.%222025-02-01T10%3A00%3A00%2B00%3A00%22,and(atualizado_em.eq." +
           "%222025-02-01T10%3A00%3A00%2B00%3A00%22,id.gt.%22a%5C%22b%5C%5Cc%2Cd%29%22))" + ordem},
      {"loja-1", "2025 x&limit=1#", "", base + "loja-1&atualizado_em=gt.2025%20x%26limit%3D1%23" + ordem},
      {"a&b=c", "z", "", base + "a%26b%3Dc&atualizado_em=gt.z" + ordem},
  };
  for (const auto &c : casos) {
    SCOPED_TRACE(std::string(c.carimbo) + " " + c.id);
    EXPECT_EQ(CaminhoSincronia(c.empresa, c.carimbo, c.id), c.esperado);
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

// Uma rodada que falha na terceira página não entrega nada nem mexe no disco; a seguinte aplica tudo.
TEST_F(SincroniaServidor, FalhaNumaPaginaNaoEntregaNadaEARodadaSeguinteAplicaTudo) {
  CatalogoInicial();
  // Cinco carimbos de 500 linhas: cada página continua da última linha da anterior.
  for (int k = 0; k < 4; ++k)
    s.SemearMercado(kLoja, 500, 500 * k, "2025-02-01T09:0" + std::to_string(k) + ":00+00:00");
  s.SemearMercado(kLoja, 500, 2000, kCarimbo);
  const std::string cacheAntes = Cache(), marcaAntes = Marca();
  s.LimparLog();
  // A terceira página é a que continua do último carimbo da segunda (09:03).
  s.FalharProximasContendo("GET", "/rest/v1/produtos", "T09:03:00", 1, {500, "{}", 0, false, false, false});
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
  EXPECT_EQ(Marca().substr(0, Marca().find('\n') + 1), std::string(kCarimbo) + "\n");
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
