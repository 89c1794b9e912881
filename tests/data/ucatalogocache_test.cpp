#include "data/ucatalogocache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

#include "core/utexto.h"
#include "tests/data/pasta_temporaria.h"

namespace {

TProduto P(std::string id, std::string codigo, std::string nome, double preco = 1) {
  TProduto p;
  p.id = std::move(id);
  p.codigo = std::move(codigo);
  p.nome = std::move(nome);
  p.preco = preco;
  return p;
}

using CacheCatalogo = PastaTemporaria;

TEST_F(CacheCatalogo, IdaEVolta) {
  std::vector<TProduto> ps = {P("a", "789", "LEITE \"INTEGRAL\" 1L", 5.99), P("b", "", "barra \\ e\ttab\n", 0.1),
                              P("c", "0045", "MAÇÃ € 😀", 1e-3), P("d", "7", "", 123456789.125)};
  ps[1].unidade = "KG";
  ps[1].vendido_por_peso = true;
  ps[2].enviar_balanca = true;
  ps[3].preco_no_caixa = true;
  ps[3].unidade = "";
  SubstituirCatalogo(std::vector<TProduto>(ps), "loja-a", "2025-03-01T00:02:00.5+00:00");
  ASSERT_TRUE(SalvarCatalogo());
  EXPECT_TRUE(plat::FileExists(PastaDados() + "catalogo-loja-a.json"));
  EXPECT_EQ(Aparar(Ler(PastaDados() + "catalogo-loja-a.json.marca")), "2025-03-01T00:02:00.5+00:00");

  LimparCatalogo();
  ASSERT_TRUE(CarregarCatalogo());
  ASSERT_EQ(Catalogo.Count(), 4);
  EXPECT_EQ(EmpresaCatalogo(), "loja-a");
  EXPECT_EQ(CursorCatalogo(), "2025-03-01T00:02:00.5+00:00");
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Catalogo[i].id, ps[i].id);
    EXPECT_EQ(Catalogo[i].codigo, ps[i].codigo);
    EXPECT_EQ(Catalogo[i].nome, ps[i].nome);
    EXPECT_EQ(Catalogo[i].preco, ps[i].preco); // o número volta exato
    EXPECT_EQ(Catalogo[i].unidade, ps[i].unidade);
    EXPECT_EQ(Catalogo[i].vendido_por_peso, ps[i].vendido_por_peso);
    EXPECT_EQ(Catalogo[i].enviar_balanca, ps[i].enviar_balanca);
    EXPECT_EQ(Catalogo[i].preco_no_caixa, ps[i].preco_no_caixa);
  }
  EXPECT_EQ(AcharProduto("45"), 2); // o índice vem junto
}

TEST_F(CacheCatalogo, TextoQueNaoEUtf8AindaRele) {
  TProduto p = P("a", "1", std::string("CAF\xC9 \xFF fim"));
  p.preco = std::numeric_limits<double>::quiet_NaN();
  SubstituirCatalogo({p}, "loja-a", "");
  ASSERT_TRUE(SalvarCatalogo());
  LimparCatalogo();
  ASSERT_TRUE(CarregarCatalogo());
  ASSERT_EQ(Catalogo.Count(), 1);
  EXPECT_EQ(Catalogo[0].nome, "CAF\xEF\xBF\xBD \xEF\xBF\xBD fim");
  EXPECT_EQ(Catalogo[0].preco, 0);
  EXPECT_EQ(CursorCatalogo(), "");
}

TEST_F(CacheCatalogo, ListaVaziaNaoGrava) {
  const std::string arquivo = PastaDados() + "catalogo-loja-a.json";
  ASSERT_TRUE(plat::WriteFileAtomic(arquivo, R"([{"id":"x","c":"1","n":"GUARDADO"}])"));
  EXPECT_FALSE(SalvarCatalogo());
  EXPECT_EQ(Ler(arquivo), R"([{"id":"x","c":"1","n":"GUARDADO"}])");
}

// A lista sabe de que loja é: nunca vai parar no cache de outra, nem recebe linhas de outra.
TEST_F(CacheCatalogo, GuardaDaLoja) {
  SubstituirCatalogo({P("a", "1", "DA LOJA A")}, "loja-a", "2025-01-01T00:00:00+00:00");
  Entrar("loja-b");
  const std::string arquivoB = PastaDados() + "catalogo-loja-b.json";
  ASSERT_TRUE(plat::WriteFileAtomic(arquivoB, R"([{"id":"b","c":"2","n":"DA LOJA B"}])"));
  EXPECT_FALSE(SalvarCatalogo());
  EXPECT_FALSE(MesclarProdutos({P("b2", "3", "LINHA DA B")}, "loja-b"));
  EXPECT_EQ(Ler(arquivoB), R"([{"id":"b","c":"2","n":"DA LOJA B"}])");
  EXPECT_FALSE(plat::FileExists(PastaDados() + "catalogo-loja-a.json"));
  EXPECT_EQ(Catalogo.Count(), 1);

  // Carregar troca a lista pela da loja da sessão, e a guarda passa a ser ela.
  ASSERT_TRUE(CarregarCatalogo());
  EXPECT_EQ(EmpresaCatalogo(), "loja-b");
  EXPECT_EQ(Catalogo[0].nome, "DA LOJA B");
  EXPECT_EQ(CursorCatalogo(), ""); // sem arquivo de marca
  EXPECT_TRUE(MesclarProdutos({P("b2", "3", "LINHA DA B")}, "loja-b"));
  EXPECT_TRUE(SalvarCatalogo());

  // Sem loja, ou com um id que não serve para nome de arquivo, nada é lido nem gravado.
  for (const char *id : {"", "../loja-b", "a/b", ".."}) {
    SCOPED_TRACE(id);
    Entrar(id);
    EXPECT_FALSE(CarregarCatalogo());
    EXPECT_FALSE(SalvarCatalogo());
    EXPECT_EQ(EmpresaCatalogo(), "loja-b");
  }
}

TEST_F(CacheCatalogo, SemArquivoNadaMuda) {
  SubstituirCatalogo({P("a", "1", "NA MEMORIA")}, "loja-a", "2025-01-01T00:00:00+00:00");
  EXPECT_FALSE(CarregarCatalogo());
  EXPECT_EQ(Catalogo.Count(), 1);
  EXPECT_EQ(CursorCatalogo(), "2025-01-01T00:00:00+00:00");
}

// Cache estragado: false, a lista e a marca da memória ficam, o arquivo fica no disco, e o log diz o que houve.
TEST_F(CacheCatalogo, CacheEstragado) {
  const std::string bom = R"([{"id":"a","c":"1","n":"UM","p":2.5,"u":"UN","w":false,"b":false,"pc":false}])";
  const std::string casos[] = {
      "",
      "não é json",
      bom.substr(0, bom.size() - 3), // cortado no meio
      "[{\"id\":\"a\"}",             // lista sem fim
      "{\"id\":\"a\"}",              // objeto solto
      "5",
      "\"texto\"",
      "null",
      bom + " lixo",
      std::string("[\x00\x01\xFF\xFE]", 6),
      "[{\"id\":\"a\",\"n\":\"\xC3\x28\"}]", // UTF-8 inválido dentro de um texto
      std::string(200000, '['),              // fundo demais e sem fim: sem estourar a pilha
  };
  for (const auto &conteudo : casos) {
    SCOPED_TRACE(conteudo);
    SubstituirCatalogo({P("m", "9", "NA MEMORIA")}, "loja-a", "2025-01-01T00:00:00+00:00");
    const std::string arquivo = PastaDados() + "catalogo-loja-a.json";
    ASSERT_TRUE(plat::WriteFileAtomic(arquivo, conteudo));
    ASSERT_TRUE(plat::WriteFileAtomic(arquivo + ".marca", "2030-01-01T00:00:00+00:00"));
    plat::DeleteFile(PastaDados() + "eventos.log");
    EXPECT_FALSE(CarregarCatalogo());
    ASSERT_EQ(Catalogo.Count(), 1);
    EXPECT_EQ(Catalogo[0].nome, "NA MEMORIA");
    EXPECT_EQ(CursorCatalogo(), "2025-01-01T00:00:00+00:00"); // a marca não foi lida antes da hora
    EXPECT_EQ(Ler(arquivo), conteudo);
    EXPECT_NE(Ler(PastaDados() + "eventos.log").find("catalogo guardado ilegivel"), std::string::npos);
  }
}

TEST_F(CacheCatalogo, ElementosEstranhosSaoPulados) {
  ASSERT_TRUE(plat::WriteFileAtomic(PastaDados() + "catalogo-loja-a.json",
                                    R"([1, "x", null, [], {"id":"a","p":"5","u":null,"w":"true","n":{"x":[1,{}]}},
                                        {"id":"b","c":"2","extra":{"c":"9"},"p":3,"b":true}])"));
  ASSERT_TRUE(CarregarCatalogo());
  ASSERT_EQ(Catalogo.Count(), 2);
  EXPECT_EQ(Catalogo[0].id, "a");
  EXPECT_EQ(Catalogo[0].preco, 0);
  EXPECT_EQ(Catalogo[0].unidade, "UN");
  EXPECT_FALSE(Catalogo[0].vendido_por_peso);
  EXPECT_EQ(Catalogo[0].nome, "");
  EXPECT_EQ(Catalogo[1].codigo, "2"); // a chave "c" de um objeto aninhado não conta
  EXPECT_EQ(Catalogo[1].preco, 3);
  EXPECT_TRUE(Catalogo[1].enviar_balanca);
}

// A marca numa linha e o começo da última varredura na seguinte; a marca estranha fica vazia (e o começo com ela), o
// começo estranho fica desconhecido.
TEST_F(CacheCatalogo, MarcaEstranhaViraVazia) {
  const struct {
    const char *conteudo; // nullptr = sem arquivo
    const char *cursor;
    const char *comeco; // "" = desconhecido
  } casos[] = {
      {nullptr, "", ""},
      {"", "", ""},
      {"  \r\n", "", ""},
      {"lixo", "", ""},
      {"2025-03-01 00:02:00+00:00", "", ""}, // sem o T
      {"2025-03-01T00:02:00+00:00&order=x", "", ""},
      {"\x01\x02\xFF", "", ""},
      {"2025-03-01T00:02:00.5+00:00\r\n", "2025-03-01T00:02:00.5+00:00", ""},
      {"2025-03-01T00:02:00Z", "2025-03-01T00:02:00Z", ""},
      {"2025-03-01T00:02:00+00:00\n2025-03-02T00:00:00.25+00:00\n", "2025-03-01T00:02:00+00:00",
       "2025-03-02T00:00:00.250000+00:00"},
      {"2025-03-01T00:02:00+00:00\r\n2025-03-01T21:00:00-03:00", "2025-03-01T00:02:00+00:00",
       "2025-03-02T00:00:00+00:00"},
      {"2025-03-01T00:02:00+00:00\nlixo", "2025-03-01T00:02:00+00:00", ""},
      {"2025-03-01T00:02:00+00:00\n2025-02-30T00:00:00+00:00", "2025-03-01T00:02:00+00:00", ""},
      {"lixo\n2025-03-02T00:00:00+00:00", "", ""},
  };
  const std::string arquivo = PastaDados() + "catalogo-loja-a.json";
  ASSERT_TRUE(plat::WriteFileAtomic(arquivo, R"([{"id":"a","c":"1","n":"UM"}])"));
  for (const auto &c : casos) {
    SCOPED_TRACE(c.conteudo ? c.conteudo : "(sem arquivo)");
    plat::DeleteFile(arquivo + ".marca");
    if (c.conteudo) {
      ASSERT_TRUE(plat::WriteFileAtomic(arquivo + ".marca", c.conteudo));
    }
    // A marca e o começo antigos da memória não sobrevivem.
    DefinirCursorCatalogo("2024-01-01T00:00:00+00:00");
    DefinirComecoVarreduraCatalogo(1);
    ASSERT_TRUE(CarregarCatalogo());
    EXPECT_EQ(CursorCatalogo(), c.cursor);
    const int64_t comeco = ComecoVarreduraCatalogo();
    EXPECT_EQ(comeco == kSemInstante ? "" : CarimboDeMicrossegundos(comeco), c.comeco);
  }
  // Gravado e relido: o mesmo par; sem o começo, a marca sozinha, como um arquivo de antes.
  int64_t us = 0;
  ASSERT_TRUE(MicrossegundosDoCarimbo("2025-03-01T00:07:30.000001+00:00", us));
  DefinirCursorCatalogo("2025-03-01T00:02:00.5+00:00");
  DefinirComecoVarreduraCatalogo(us);
  ASSERT_TRUE(SalvarCatalogo());
  EXPECT_EQ(Ler(arquivo + ".marca"), "2025-03-01T00:02:00.5+00:00\n2025-03-01T00:07:30.000001+00:00\n");
  LimparCatalogo();
  ASSERT_TRUE(CarregarCatalogo());
  EXPECT_EQ(ComecoVarreduraCatalogo(), us);
  DefinirComecoVarreduraCatalogo(kSemInstante);
  ASSERT_TRUE(SalvarCatalogo());
  EXPECT_EQ(Ler(arquivo + ".marca"), "2025-03-01T00:02:00.5+00:00\n");
}

// A gravação ao fundo: a lista copiada aos pedaços (uma lista grande leva várias voltas), o que muda no meio da
// cópia entra nela, e o arquivo fica com os mesmos bytes da gravação que espera, com a marca da lista no fim.
TEST_F(CacheCatalogo, GravacaoAoFundoGuardaOsBytesEAMarcaDoFim) {
  std::vector<TProduto> ps;
  for (int i = 0; i < 45000; ++i)
    ps.push_back(P("id" + std::to_string(i), std::to_string(i), "PRODUTO " + std::to_string(i), i));
  SubstituirCatalogo(std::move(ps), "loja-a", "2025-01-01T00:00:00+00:00");
  const std::string arquivo = PastaDados() + "catalogo-loja-a.json";
  ASSERT_TRUE(SalvarCatalogo());
  const std::string antes = Ler(arquivo);

  SalvarCatalogoAoFundo(); // o primeiro pedaço
  // Mudanças antes e depois do ponto da cópia, e um produto novo no fim, com a marca andando junto.
  ASSERT_TRUE(MesclarProdutos({P("id5", "5", "MUDOU NO COMEÇO", 55), P("id44000", "44000", "MUDOU NO FIM", 1),
                               P("novo", "777", "NOVO NO FIM", 7)},
                              "loja-a"));
  DefinirCursorCatalogo("2025-01-01T00:05:00+00:00");
  AvancarGravacaoCatalogo();
  EXPECT_EQ(Ler(arquivo), antes); // a cópia ainda não acabou: nada foi gravado
  AlterarProduto(6).preco = 66;
  AvancarGravacaoCatalogo();
  EsperarGravacaoCatalogo();
  EXPECT_EQ(Ler(arquivo), CatalogoEmJson(Catalogo.Itens()));
  EXPECT_EQ(Ler(arquivo + ".marca"), "2025-01-01T00:05:00+00:00\n");

  // A lista trocada inteira no meio da cópia: a cópia desiste, e o disco fica com o que estava.
  const std::string gravado = Ler(arquivo);
  SalvarCatalogoAoFundo();
  SubstituirCatalogo({P("x", "1", "OUTRA LISTA")}, "loja-a", "2025-02-01T00:00:00+00:00");
  AvancarGravacaoCatalogo();
  EsperarGravacaoCatalogo();
  EXPECT_EQ(Ler(arquivo), gravado);
  EXPECT_EQ(Ler(arquivo + ".marca"), "2025-01-01T00:05:00+00:00\n");

  // A gravação que espera é a mais nova: a que ia ao fundo antes dela não a sobrescreve depois.
  SalvarCatalogoAoFundo();
  AlterarProduto(0).nome = "MAIS NOVO";
  ASSERT_TRUE(SalvarCatalogo());
  EsperarGravacaoCatalogo();
  EXPECT_EQ(Ler(arquivo), CatalogoEmJson(Catalogo.Itens()));
}

// O login lê o cache enquanto a gravação ao fundo de uma entrega está com o fio (20 000 produtos; cada entrega muda
// todos os preços para o número da volta e anda a marca para o carimbo da volta): a lista lida nunca é mais velha
// que a marca lida com ela.
TEST_F(CacheCatalogo, LeituraDuranteAGravacaoAoFundoNaoJuntaCacheVelhoEMarcaNova) {
  constexpr int kProdutos = 20000;
  auto carimbo = [](int volta) {
    char t[40];
    std::snprintf(t, sizeof t, "2025-01-01T00:00:00.%06d+00:00", volta);
    return std::string(t);
  };
  std::vector<TProduto> ps;
  for (int i = 0; i < kProdutos; ++i)
    ps.push_back(P("id" + std::to_string(i), std::to_string(i), "PRODUTO " + std::to_string(i), 0));
  SubstituirCatalogo(std::move(ps), "loja-a", carimbo(0));
  ASSERT_TRUE(SalvarCatalogo());
  for (int volta = 1; volta <= 12; ++volta) {
    SCOPED_TRACE(volta);
    for (int i = 0; i < kProdutos; ++i)
      AlterarProduto(i).preco = volta;
    DefinirCursorCatalogo(carimbo(volta));
    SalvarCatalogoAoFundo();
    while (GravacaoCatalogoEmCurso()) // a cópia pronta vai para o fio que grava
      AvancarGravacaoCatalogo();
    ASSERT_TRUE(CarregarCatalogo());
    const int daMarca = std::stoi(CursorCatalogo().substr(20, 6));
    const auto maisVelho = std::min_element(Catalogo.begin(), Catalogo.end(),
                                            [](const TProduto &a, const TProduto &b) { return a.preco < b.preco; });
    ASSERT_GE(maisVelho->preco, daMarca) << "a marca da volta " << daMarca << " com o cache de uma volta antes";
  }
}

// Filho: entregas seguidas, cada uma muda todos os preços para o número da volta e só então anda a marca para o
// carimbo da volta; a gravação vai ao fundo, sem esperar. As voltas seguem as do filho anterior (a lista que ele
// deixou no disco), para a marca nunca voltar atrás. Roda até ser morto.
[[noreturn]] void EntregarSemParar() {
  double maior = 0;
  for (const TProduto &p : Catalogo)
    maior = std::max(maior, p.preco);
  for (int volta = static_cast<int>(maior) + 1;; ++volta) {
    std::vector<TProduto> linhas;
    for (int i = 0; i < 300; ++i)
      linhas.push_back(P("id" + std::to_string(i), std::to_string(i), "PRODUTO " + std::to_string(i), volta));
    MesclarProdutos(linhas, "loja-a");
    char carimbo[40];
    std::snprintf(carimbo, sizeof carimbo, "2025-01-01T00:00:00.%06d+00:00", volta);
    DefinirCursorCatalogo(carimbo);
    SalvarCatalogoAoFundo();
    AvancarGravacaoCatalogo();
  }
}

// Morto a qualquer momento: a partida seguinte lê um cache inteiro, e a marca nunca está à frente dele (cada preço
// do cache é pelo menos a volta que a marca diz).
TEST_F(CacheCatalogo, MortoNoMeioDaGravacaoAoFundo) {
  SubstituirCatalogo({P("id0", "0", "PRODUTO 0", 0)}, "loja-a", "2025-01-01T00:00:00.000000+00:00");
  ASSERT_TRUE(SalvarCatalogo());
  std::mt19937 sorteio(39);
  std::uniform_int_distribution<int> atraso(1000, 60000); // microssegundos até o SIGKILL
  for (int volta = 0; volta < 25; ++volta) {
    SCOPED_TRACE(volta);
    const pid_t filho = fork();
    ASSERT_GE(filho, 0);
    if (filho == 0)
      EntregarSemParar();
    usleep(static_cast<useconds_t>(atraso(sorteio))); // escolhe o momento da queda, não espera timer nenhum
    kill(filho, SIGKILL);
    int st = 0;
    ASSERT_EQ(waitpid(filho, &st, 0), filho);

    LimparCatalogo();
    ASSERT_TRUE(CarregarCatalogo());
    const std::string marca = CursorCatalogo();
    ASSERT_EQ(marca.size(), 32u) << marca;
    const int daMarca = std::stoi(marca.substr(20, 6));
    for (const TProduto &p : Catalogo)
      ASSERT_GE(p.preco, daMarca) << p.id;
  }
}

} // namespace
