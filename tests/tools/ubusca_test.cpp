// A busca de produtos: as regras de palavras e a distância de edição, a classificação comparada com a versão
// literal (normaliza tudo a cada busca e ordena por inserção) em termos ao acaso, as teclas, caracteres e
// cliques de cada vista, e posições velhas depois de o catálogo mudar com o painel aberto.
#include "tools/ubusca.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

#include "backend/umercado.h"
#include "core/udesenho.h"
#include "data/ucatalogo.h"
#include "platform/app.h"
#include "platform/canvas.h"
#include "platform/clock.h"
#include "platform/keys.h"
#include "tools/ubuscaindice.h"

namespace {

// ---- a classificação literal, só para os testes ----

struct TParLiteral {
  int indice, faixa;
  std::string chave;
};

bool SoDigitosLit(const std::string &t) {
  return !t.empty() && t.find_first_not_of("0123456789") == std::string::npos;
}
std::string SemZerosLit(std::string t) {
  while (t.size() > 1 && t[0] == '0')
    t.erase(0, 1);
  return t;
}

std::vector<int> BuscaLiteral(const std::string &termoCru, bool soPeso) {
  const std::string termo = NormalizarBusca(termoCru);
  std::vector<int> r;
  auto elegivel = [&](const TProduto &p) { return p.codigo != "0" && (!soPeso || p.vendido_por_peso); };
  if (termo.empty()) {
    for (int i = 0; i < Catalogo.Count() && r.size() < 100; ++i)
      if (elegivel(Catalogo[i]))
        r.push_back(i);
    return r;
  }
  std::vector<TParLiteral> pares;
  for (int i = 0; i < Catalogo.Count(); ++i) {
    if (!elegivel(Catalogo[i]))
      continue;
    const std::string c = NormalizarBusca(Catalogo[i].codigo), n = NormalizarBusca(Catalogo[i].nome);
    int f = -1;
    if (c == termo)
      f = 0;
    else if (SoDigitosLit(termo) && SoDigitosLit(c) && SemZerosLit(termo) == SemZerosLit(c))
      f = 1;
    else if (c.rfind(termo, 0) == 0)
      f = 2;
    else if (n.rfind(termo, 0) == 0)
      f = 3;
    else if (c.find(termo) != std::string::npos)
      f = 4;
    else if (n.find(termo) != std::string::npos)
      f = 5;
    else if (CasarPalavras(termo, n + " " + c, false))
      f = 6;
    if (f >= 0)
      pares.push_back({i, f, n});
  }
  if (pares.empty())
    for (int i = 0; i < Catalogo.Count(); ++i) {
      if (!elegivel(Catalogo[i]))
        continue;
      const std::string c = NormalizarBusca(Catalogo[i].codigo), n = NormalizarBusca(Catalogo[i].nome);
      if (CasarPalavras(termo, n + " " + c, true))
        pares.push_back({i, 6, n});
    }
  for (size_t i = 1; i < pares.size(); ++i) { // inserção: estável
    TParLiteral x = pares[i];
    size_t j = i;
    while (j > 0 && (pares[j - 1].faixa > x.faixa || (pares[j - 1].faixa == x.faixa && pares[j - 1].chave > x.chave))) {
      pares[j] = pares[j - 1];
      --j;
    }
    pares[j] = x;
  }
  for (size_t i = 0; i < pares.size() && i < 100; ++i)
    r.push_back(pares[i].indice);
  return r;
}

TProduto Prod(const std::string &id, const std::string &codigo, const std::string &nome, double preco = 1,
              bool peso = false) {
  TProduto p;
  p.id = id;
  p.codigo = codigo;
  p.nome = nome;
  p.preco = preco;
  p.vendido_por_peso = peso;
  return p;
}

void CatalogoMercado(int n) {
  std::vector<TProduto> ps;
  for (int i = 0; i < n; ++i) {
    const auto l = mercado::Produto(i, "loja");
    ps.push_back(Prod(l.id, l.codigo, l.nome, l.preco, l.porPeso));
  }
  SubstituirCatalogo(std::move(ps), "loja", "");
}

// ---- regras ----

TEST(Busca, PalavrasEDistancia) {
  struct Caso {
    const char *termo, *texto;
    bool comErros, casa;
  } casos[] = {
      {"arroz 500", "arroz tipo 1 500g 789", false, true},
      {"arroz 500", "arroz tipo 1 5000g 789", false, false},
      {"500 arroz", "arroz tipo 1 500g 789", false, true}, // a ordem não importa
      {"arroz feijao", "arroz tipo 1 500g 789", false, false},
      {"00123", "queijo 000000000123", false, true}, // palavra do texto com mais de 10: sem os zeros
      {"00123", "queijo 0000123", false, false},
      {"123", "queijo 123abc", false, true},
      {"12", "queijo 123", false, false},
      {"", "qualquer", false, true},
      {"  ", "qualquer", false, true},
      {"marcarrao", "macarrao espaguete", false, false},
      {"marcarrao", "macarrao espaguete", true, true}, // 9 letras, uma a mais: limite 2
      {"macarao", "macarrao espaguete", true, true},   // 7 letras, uma a menos
      {"maacrrao", "macarrao espaguete", true, true},  // vizinhas trocadas custam 1... duas trocas, limite 2
      {"cafe", "cafa torrado", true, false},           // até 4 letras: sem tolerância
      {"leite2", "leitx integral", true, false},       // palavra com dígito: sem tolerância
      {"spaguete", "macarrao espaguete", true, true},
      {"integrl", "leite integral", true, true},
  };
  for (const auto &c : casos) {
    SCOPED_TRACE(std::string(c.termo) + " / " + c.texto);
    EXPECT_EQ(CasarPalavras(c.termo, c.texto, c.comErros), c.casa);
  }
  struct Dist {
    const char *a, *b;
    int limite, d;
  } dists[] = {
      {"abc", "abc", 2, 0},        {"abc", "acb", 2, 1},        {"abcd", "badc", 3, 2}, {"ca", "abc", 3, 3},
      {"kitten", "sitting", 5, 3}, {"kitten", "sitting", 2, 3}, {"a", "abcd", 2, 3},    {"", "ab", 2, 2},
  };
  for (const auto &d : dists) {
    SCOPED_TRACE(std::string(d.a) + " / " + d.b);
    EXPECT_EQ(DistanciaEdicao(d.a, d.b, d.limite), d.d);
  }
  EXPECT_EQ(NormalizarBusca("  Pão Francês\t"), "pao frances");
  EXPECT_EQ(NormalizarBusca("AÇÚCAR"), "acucar");
}

TEST(Busca, FaixasDoCatalogoPequeno) {
  SubstituirCatalogo({Prod("a", "000123", "QUEIJO"), Prod("b", "1234", "PRESUNTO"), Prod("c", "0", "DIVERSOS"),
                      Prod("d", "777", "ARROZ TIPO 1 500G"), Prod("e", "778", "ARROZ TIPO 1 5000G"),
                      Prod("f", "123", "MANTEIGA")},
                     "loja", "");
  EXPECT_EQ(BuscarProdutos("123", false), (std::vector<int>{5, 0, 1}));
  EXPECT_EQ(BuscarProdutos("arroz 500", false), (std::vector<int>{3}));
  EXPECT_EQ(BuscarProdutos("500", false), (std::vector<int>{4, 3}));       // faixa 5 as duas: "5000g" < "500g" em bytes
  EXPECT_EQ(BuscarProdutos("", false), (std::vector<int>{0, 1, 3, 4, 5})); // nunca o de código "0"
  EXPECT_EQ(BuscarProdutos("diversos", false), (std::vector<int>{}));
  EXPECT_EQ(BuscarProdutos("manteigaa", false), (std::vector<int>{5})); // só na segunda passada
  EXPECT_EQ(BuscarProdutos("mant", false), (std::vector<int>{5}));
  EXPECT_EQ(BuscarProdutos("manx", false), (std::vector<int>{}));
  LimparCatalogo();
}

// A busca com os textos feitos uma vez e a seleção parcial responde o mesmo que a literal, em termos ao acaso.
TEST(Busca, IgualALiteralEmTermosAoAcaso) {
  std::mt19937 rnd(2024);
  auto termos = [&](int n) {
    std::vector<std::string> ts = {"",
                                   "a",
                                   "ar",
                                   "arroz",
                                   "0",
                                   "00",
                                   "123",
                                   "0001234",
                                   "xyzw",
                                   "arroz 500",
                                   "500 arroz",
                                   "arroz  tipo",
                                   "1 5",
                                   "g 789",
                                   "pao-de",
                                   "0 0",
                                   "refrigerente tarvio",
                                   "000000000000789",
                                   "bananna",
                                   "macarao espaguete",
                                   "cafe 1kg",
                                   "789"};
    for (int k = 0; k < n; ++k) {
      const auto &p = Catalogo[static_cast<int>(rnd() % Catalogo.Count())];
      const std::string nome = NormalizarBusca(p.nome);
      switch (rnd() % 7) {
      case 0: // prefixo do nome
        ts.push_back(nome.substr(0, 1 + rnd() % std::max<size_t>(1, nome.size())));
        break;
      case 1: // prefixo do código, às vezes com zeros na frente
        ts.push_back((rnd() % 2 ? "00" : "") + p.codigo.substr(0, 1 + rnd() % p.codigo.size()));
        break;
      case 2: { // duas palavras do nome, trocadas
        const auto e = nome.find(' ');
        ts.push_back(e == std::string::npos ? nome : nome.substr(e + 1, 4) + " " + nome.substr(0, e));
        break;
      }
      case 3: { // erro de digitação na primeira palavra longa
        std::string w = nome.substr(0, nome.find(' '));
        if (w.size() >= 5) {
          const size_t i = rnd() % w.size();
          if (rnd() % 2)
            w.insert(i, 1, 'q');
          else
            w[i] = 'x';
        }
        ts.push_back(w);
        break;
      }
      case 4: // um pedaço do meio
        ts.push_back(nome.substr(nome.size() / 2, 5));
        break;
      case 5: // dígitos soltos
        ts.push_back(std::to_string(rnd() % 1000));
        break;
      default: // nada
        ts.push_back("zzq" + std::to_string(rnd() % 100));
      }
    }
    return ts;
  };
  for (int tamanho : {800, 4000}) {
    CatalogoMercado(tamanho);
    for (const auto &t : termos(150))
      for (bool peso : {false, true}) {
        SCOPED_TRACE(std::to_string(tamanho) + " \"" + t + "\" peso=" + std::to_string(peso));
        ASSERT_EQ(BuscarProdutos(t, peso), BuscaLiteral(t, peso));
      }
  }
  // Muitos nomes iguais: o desempate é a posição.
  std::vector<TProduto> iguais;
  for (int i = 0; i < 400; ++i)
    iguais.push_back(Prod("i" + std::to_string(i), std::to_string(5000 - i), i % 3 ? "LEITE INTEGRAL" : "LEITE"));
  SubstituirCatalogo(std::move(iguais), "loja", "");
  for (const char *t : {"leite", "lei", "integral", "4", "49", "leitte", "integrl leite", ""}) {
    SCOPED_TRACE(t);
    ASSERT_EQ(BuscarProdutos(t, false), BuscaLiteral(t, false));
  }
  // Depois de uma mescla os textos são refeitos.
  MesclarProdutos({Prod("i7", "1", "ABACAXI")}, "loja");
  EXPECT_EQ(BuscarProdutos("abacaxi", false), (std::vector<int>{7}));
  LimparCatalogo();
}

// Entregas seguidas da sincronia refazem só as posições que mudaram: depois de cada uma, a busca responde o mesmo
// que a literal, e no fim o mesmo que os textos refeitos do catálogo inteiro.
TEST(Busca, MesclasRefazemSoOQueMudouEAchamOMesmo) {
  std::mt19937 rnd(39);
  CatalogoMercado(3000);
  PrepararBusca();
  const std::vector<std::string> termos = {"",        "a",    "arroz", "leite integral", "789", "0",       "00123",
                                           "abacaxi", "novo", "zz",    "integrl",        "1",   "arroz 5", "kg",
                                           "banana"};
  auto conferir = [&](const std::string &quando) {
    for (const auto &t : termos)
      for (bool peso : {false, true}) {
        SCOPED_TRACE(quando + " \"" + t + "\" peso=" + std::to_string(peso));
        ASSERT_EQ(BuscarProdutos(t, peso), BuscaLiteral(t, peso));
      }
  };
  for (int rodada = 0; rodada < 6; ++rodada) {
    std::vector<TProduto> linhas;
    for (int k = 0; k < 80; ++k) {
      TProduto p = Catalogo[static_cast<int>(rnd() % Catalogo.Count())];
      switch (k % 8) {
      case 0: // outro nome, uma palavra que o catálogo não tinha
        p.nome = "ABACAXI PEROLA " + std::to_string(rnd() % 50);
        break;
      case 1: // o nome de outro produto: o desempate é a posição
        p.nome = Catalogo[static_cast<int>(rnd() % Catalogo.Count())].nome;
        break;
      case 2: // outro código, às vezes "0" (sai da busca)
        p.codigo = rnd() % 3 ? std::to_string(rnd() % 100000) : "0";
        break;
      case 3: // passa a ser vendido por peso, ou deixa de ser
        p.vendido_por_peso = !p.vendido_por_peso;
        break;
      case 4: // só o preço: nada muda na busca
        p.preco += 1;
        break;
      case 5: // nome vazio
        p.nome.clear();
        break;
      case 6: // novo no fim da lista
        p.id = "novo-" + std::to_string(rodada) + "-" + std::to_string(k);
        p.nome = "PRODUTO NOVO " + std::to_string(k);
        p.codigo = "55" + std::to_string(k);
        break;
      default: // a mesma linha de novo: igual ao que a lista tem
        break;
      }
      linhas.push_back(std::move(p));
    }
    ASSERT_TRUE(MesclarProdutos(linhas, "loja"));
    PrepararBusca();
    conferir("rodada " + std::to_string(rodada));
  }
  std::vector<std::vector<int>> aosPedacos;
  for (const auto &t : termos)
    for (bool peso : {false, true})
      aosPedacos.push_back(BuscarProdutos(t, peso));
  RefazerBusca();
  size_t k = 0;
  for (const auto &t : termos)
    for (bool peso : {false, true}) {
      SCOPED_TRACE("\"" + t + "\" peso=" + std::to_string(peso));
      EXPECT_EQ(BuscarProdutos(t, peso), aosPedacos[k++]);
    }
  LimparCatalogo();
}

// ---- o painel ----

class Painel : public ::testing::Test {
protected:
  TPainelBusca b;
  std::vector<int> escolhidos;
  int fechou = 0;

  void SetUp() override {
    plat::app::InitializeHeadless();
    plat::test_clock::Freeze(1'000'000, plat::EncodeDateTime(2025, 3, 10, 14, 0, 0));
    SubstituirCatalogo({Prod("p1", "7891000100103", "Leite Integral 1L", 4.99),
                        Prod("p2", "12", "Pão Francês", 15.9, true), Prod("p3", "0", "DIVERSOS"),
                        Prod("p4", "4321", "Açúcar Refinado 1kg", 5.49), Prod("p5", "00099", "Tomate", 8, true)},
                       "loja", "");
    b.AoEscolher = [this](int i) { escolhidos.push_back(i); };
    b.AoFechar = [this] { ++fechou; };
  }
  void TearDown() override {
    LimparCatalogo();
    plat::test_clock::Release();
  }
  void Digitar(const std::string &s) {
    for (size_t i = 0; i < s.size();) {
      size_t n = 1;
      while (i + n < s.size() && (static_cast<unsigned char>(s[i + n]) & 0xC0) == 0x80)
        ++n;
      b.KeyPress(s.substr(i, n));
      i += n;
    }
  }
  void Pintar() {
    auto c = plat::Canvas::Offscreen(1024, 768);
    b.Paint(*c, 1024, 768);
  }
};

TEST_F(Painel, TeclasDaLista) {
  // Aberto por uma letra: Backspace até o termo vazio fecha; o acento sai inteiro.
  b.Abrir("a");
  Digitar("çú");
  EXPECT_EQ(b.Termo, "açú");
  b.KeyDown(plat::VK_BACK);
  EXPECT_EQ(b.Termo, "aç");
  b.KeyDown(plat::VK_BACK);
  b.KeyDown(plat::VK_BACK);
  EXPECT_FALSE(b.Visivel);
  EXPECT_EQ(fechou, 1);

  // Aberto com F5: o primeiro Esc esvazia o termo, o segundo fecha.
  b.Abrir("");
  Digitar("lei");
  ASSERT_EQ(b.Resultados, (std::vector<int>{0}));
  EXPECT_TRUE(b.KeyDown(plat::VK_ESCAPE));
  EXPECT_TRUE(b.Visivel);
  EXPECT_EQ(b.Termo, "");
  EXPECT_EQ(b.Resultados.size(), 4u); // tudo menos o de código "0"
  b.KeyDown(plat::VK_ESCAPE);
  EXPECT_FALSE(b.Visivel);

  // Aberto com termo: Esc fecha de uma vez.
  b.Abrir("l");
  b.KeyDown(plat::VK_ESCAPE);
  EXPECT_FALSE(b.Visivel);

  // Setas não passam das pontas; Enter com nome digitado devagar adiciona a linha selecionada.
  b.Abrir("");
  b.KeyDown(plat::VK_UP);
  EXPECT_EQ(b.Selecionado, 0);
  for (int i = 0; i < 9; ++i)
    b.KeyDown(plat::VK_DOWN);
  EXPECT_EQ(b.Selecionado, 3);
  Digitar("tom");
  plat::test_clock::Advance(500);
  EXPECT_TRUE(b.KeyDown(plat::VK_RETURN));
  EXPECT_EQ(escolhidos, (std::vector<int>{4}));
  EXPECT_FALSE(b.Visivel);
  // O termo não passa de 60 caracteres; controle não entra.
  b.Abrir("");
  Digitar(std::string(70, 'x'));
  EXPECT_EQ(b.Termo.size(), 60u);
  b.KeyPress("\t");
  b.KeyPress("\x7f");
  EXPECT_EQ(b.Termo.size(), 60u);
  EXPECT_FALSE(b.KeyDown(plat::VK_RETURN)); // sem resultados: não usa
}

// A regra dos 120 ms: o leitor de código digita e manda Enter de uma vez; a prévia só mostra, outro Enter adiciona.
TEST_F(Painel, EnterDoLeitorMostraAPrevia) {
  struct Caso {
    const char *nome, *termo;
    uint64_t esperaMs;
    bool previa;
  } casos[] = {
      {"13 dígitos devagar", "7891000100103", 1000, true}, {"7 dígitos devagar adiciona", "4321", 1000, false},
      {"7 dígitos depressa", "4321", 119, true},           {"120 ms exatos adiciona", "4321", 120, false},
      {"letra depressa adiciona", "tom", 10, false},
  };
  for (const auto &c : casos) {
    SCOPED_TRACE(c.nome);
    escolhidos.clear();
    b.Abrir("");
    Digitar(c.termo);
    plat::test_clock::Advance(c.esperaMs);
    b.KeyDown(plat::VK_RETURN);
    if (c.previa) {
      EXPECT_TRUE(escolhidos.empty());
      ASSERT_GE(b.Escolhido, 0);
      Pintar();
      ASSERT_GT(b.RetAdicionar.Right, b.RetAdicionar.Left);
      b.KeyDown(plat::VK_RETURN);
      EXPECT_EQ(escolhidos.size(), 1u);
    } else {
      EXPECT_EQ(escolhidos.size(), 1u);
    }
  }
  // A prévia pelo clique: Esc volta à lista; o botão adiciona.
  b.Abrir("");
  Pintar();
  ASSERT_EQ(b.RetLinhas.size(), 4u);
  const TRect r = b.RetLinhas[2];
  b.MouseDown(r.Left + 5, r.Top + 5);
  EXPECT_EQ(b.Escolhido, b.Resultados[2]);
  b.KeyDown(plat::VK_ESCAPE);
  EXPECT_EQ(b.Escolhido, -1);
  EXPECT_TRUE(b.Visivel);
  Pintar();
  b.MouseDown(r.Left + 5, r.Top + 5);
  Pintar();
  escolhidos.clear();
  b.MouseMove(b.RetAdicionar.Left + 3, b.RetAdicionar.Top + 3);
  EXPECT_TRUE(b.SobreBotao());
  b.MouseMove(b.RetAdicionar.Left - 3, b.RetAdicionar.Top - 3);
  EXPECT_FALSE(b.SobreBotao());
  b.MouseDown(b.RetAdicionar.Left + 3, b.RetAdicionar.Top + 3);
  EXPECT_EQ(escolhidos, (std::vector<int>{b.Resultados[2]}));
}

TEST_F(Painel, ConsultaDePesoNuncaAdiciona) {
  b.Abrir("");
  b.KeyDown(plat::VK_F1 + 4);
  EXPECT_TRUE(b.ModoPeso);
  EXPECT_EQ(b.Resultados, (std::vector<int>{1, 4})); // só os vendidos por peso
  // Um só resultado já é a consulta: os caracteres seguintes são o peso (letras não entram).
  Digitar("tom");
  EXPECT_EQ(b.Termo, "t");
  ASSERT_EQ(b.ProdutoConsulta(), 4);
  Digitar("1.5");
  EXPECT_EQ(b.PesoDigitado, "1,5");
  EXPECT_DOUBLE_EQ(b.PesoDigitadoKg(), 1.5);
  Digitar("x12345678");
  EXPECT_EQ(b.PesoDigitado.size(), 8u);
  b.KeyDown(plat::VK_BACK);
  EXPECT_EQ(b.PesoDigitado.size(), 7u);
  Pintar();
  EXPECT_TRUE(b.KeyDown(plat::VK_RETURN)); // nada: só consulta
  EXPECT_TRUE(escolhidos.empty());
  b.KeyDown(plat::VK_ESCAPE); // esvazia o peso
  EXPECT_EQ(b.PesoDigitado, "");
  EXPECT_TRUE(b.Visivel);
  // Um clique numa linha da lista de peso abre a consulta, nunca a venda.
  b.KeyDown(plat::VK_F1 + 4);
  b.KeyDown(plat::VK_F1 + 4);
  Pintar();
  ASSERT_EQ(b.RetLinhas.size(), 2u);
  b.MouseDown(b.RetLinhas[0].Left + 4, b.RetLinhas[0].Top + 4);
  EXPECT_EQ(b.ProdutoConsulta(), 1);
  Pintar();
  b.MouseDown(600, 500);
  EXPECT_TRUE(escolhidos.empty());
  // F5 de novo: volta à busca com o termo vazio.
  b.KeyDown(plat::VK_F1 + 4);
  EXPECT_FALSE(b.ModoPeso);
  EXPECT_EQ(b.Termo, "");
  EXPECT_EQ(b.Escolhido, -1);
}

// O catálogo muda com a prévia aberta: o Enter adiciona o mesmo produto (achado pelo id) ou nada, nunca o vizinho.
TEST_F(Painel, PosicoesVelhasNuncaAdicionamOVizinho) {
  b.Abrir("");
  Digitar("4321");
  plat::test_clock::Advance(10);
  b.KeyDown(plat::VK_RETURN);
  ASSERT_EQ(b.Escolhido, 3);
  // Trocado inteiro, em outra ordem.
  SubstituirCatalogo({Prod("p4", "4321", "Açúcar Refinado 1kg", 5.49), Prod("p1", "7891000100103", "Leite", 4.99),
                      Prod("p9", "4321", "Outro 4321", 3)},
                     "loja", "");
  Pintar();
  b.KeyDown(plat::VK_RETURN);
  ASSERT_EQ(escolhidos, (std::vector<int>{0}));
  EXPECT_EQ(Catalogo[escolhidos[0]].id, "p4");

  // A mescla tira o produto de vista: a prévia volta à lista e o Enter não adiciona o vizinho.
  escolhidos.clear();
  b.Abrir("");
  Digitar("7891000100103");
  b.KeyDown(plat::VK_RETURN);
  ASSERT_EQ(b.Escolhido, 1);
  SubstituirCatalogo({Prod("p4", "4321", "Açúcar", 5.49), Prod("px", "7891000100103", "Leite Desnatado", 4)}, "loja",
                     "");
  b.KeyDown(plat::VK_RETURN); // p1 sumiu: este Enter só mostra a lista nova, mesmo com outro no mesmo lugar
  EXPECT_TRUE(escolhidos.empty());
  EXPECT_EQ(b.Escolhido, -1);
  ASSERT_EQ(b.Resultados, (std::vector<int>{1}));
  b.KeyDown(plat::VK_RETURN); // agora é a prévia do que a lista mostra
  EXPECT_TRUE(escolhidos.empty());
  b.KeyDown(plat::VK_RETURN);
  ASSERT_EQ(escolhidos.size(), 1u);
  EXPECT_EQ(Catalogo[escolhidos[0]].id, "px");

  // A linha selecionada segue o seu produto depois de uma mescla que muda as posições dos acertos.
  escolhidos.clear();
  b.Abrir("");
  b.KeyDown(plat::VK_DOWN); // px
  ASSERT_EQ(Catalogo[b.Resultados[b.Selecionado]].id, "px");
  MesclarProdutos({Prod("new", "1", "Abacate", 9)}, "loja");
  plat::test_clock::Advance(1000);
  b.KeyDown(plat::VK_RETURN);
  ASSERT_EQ(escolhidos.size(), 1u);
  EXPECT_EQ(Catalogo[escolhidos[0]].id, "px");
}

// O cursor que pisca fica na caixa do termo (busca e consulta de peso): a única diferença entre a fase acesa e a
// apagada está dentro dela.
TEST_F(Painel, CursorPiscaDentroDaCaixaDoTermo) {
  const auto pintarNaFase = [&](uint64_t tique) {
    plat::test_clock::Freeze(tique, 46000.5);
    auto c = plat::Canvas::Offscreen(1024, 768);
    b.Paint(*c, 1024, 768);
    plat::test_clock::Release();
    return c;
  };
  for (bool peso : {false, true}) {
    SCOPED_TRACE(peso ? "peso" : "busca");
    b.Abrir("a");
    if (peso)
      b.KeyDown(plat::VK_F1 + 4); // F5
    ASSERT_EQ(b.ModoPeso, peso);
    const auto acesa = pintarNaFase(100), apagada = pintarNaFase(700);
    TRect dif{1024, 768, -1, -1};
    for (int y = 0; y < 768; ++y)
      for (int x = 0; x < 1024; ++x)
        if (acesa->PixelAt(x, y) != apagada->PixelAt(x, y))
          dif = {std::min(dif.Left, x), std::min(dif.Top, y), std::max(dif.Right, x), std::max(dif.Bottom, y)};
    const TRect caixa = b.Geometria(1024, 768).Caixa;
    ASSERT_GE(dif.Right, 0) << "o cursor não piscou";
    EXPECT_GE(dif.Top, caixa.Top);
    EXPECT_LE(dif.Bottom, caixa.Bottom);
    EXPECT_GE(dif.Left, caixa.Left);
    EXPECT_LE(dif.Right, caixa.Right);
    b.Fechar();
  }
}

TEST_F(Painel, PinturaDeCadaVista) {
  b.Abrir("");
  Pintar();
  EXPECT_EQ(b.RetLinhas.size(), 4u);
  Digitar("nada disso");
  Pintar();
  EXPECT_TRUE(b.RetLinhas.empty());
  LimparCatalogo();
  Pintar(); // catálogo vazio: a busca refeita, sem linhas
  EXPECT_TRUE(b.Resultados.empty());
  // Muitas linhas: o giro rola, nunca acima do topo.
  CatalogoMercado(300);
  b.Abrir("");
  Pintar();
  EXPECT_EQ(b.Resultados.size(), 100u);
  EXPECT_TRUE(b.MouseWheel(-240));
  EXPECT_EQ(b.Rolagem, 148);
  b.MouseWheel(1200);
  EXPECT_EQ(b.Rolagem, 0);
  // A seta leva a rolagem junto: a selecionada aparece inteira.
  for (int i = 0; i < 30; ++i)
    b.KeyDown(plat::VK_DOWN);
  Pintar();
  EXPECT_GT(b.Rolagem, 0);
  const TRect sel = b.RetLinhas[static_cast<size_t>(b.Selecionado)];
  EXPECT_EQ(sel.Bottom - sel.Top, 68);
}

// Os textos de cada vista, como a pintura os escreve.
TEST_F(Painel, TextosDeCadaVista) {
  const std::string rs = "R$\u00a0";
  struct Caso {
    const char *nome;
    std::function<void()> preparar;
    std::vector<std::string> textos;
  };
  const std::vector<Caso> casos = {
      {"lista",
       [&] { b.Abrir(""); },
       {"Buscar Produto", "F5 troca p/ consulta de peso", "Nome ou código do produto…", "Cód: 7891000100103",
        "Leite Integral 1L", rs + "4,99", "Cód: 12 · por kg", "/kg", "↑ ↓ Navegar", "Enter Adicionar", "F5 Peso",
        "Esc Fechar"}},
      {"nada achado",
       [&] {
         b.Abrir("");
         Digitar("zzz");
       },
       {"zzz", "Nenhum produto encontrado.", "5 produtos no catálogo."}},
      {"peso sem acerto",
       [&] {
         b.Abrir("");
         b.KeyDown(plat::VK_F1 + 4);
         Digitar("x");
       },
       {"Consulta de peso", "F5 volta à busca · só consulta", "Nenhum produto por peso com esse termo.",
        "F5 volta pra busca normal.", "Enter Escolher", "F5 Busca"}},
      {"peso vazio",
       [&] {
         b.Abrir("");
         b.KeyDown(plat::VK_F1 + 4);
       },
       {"Código ou nome do produto por peso…", "Pão Francês", rs + "15,90"}},
      {"prévia",
       [&] {
         b.Abrir("");
         Digitar("7891000100103");
         b.KeyDown(plat::VK_RETURN);
       },
       {"Cód: 7891000100103", "Leite Integral 1L", "Preço", rs + "4,99", "Adicionar à venda (Enter)",
        "Bipar só mostra o produto e o preço. Enter adiciona · Esc volta pra busca.", "Enter Adicionar", "Esc Voltar"}},
      {"consulta sem balança",
       [&] {
         b.Abrir("");
         b.KeyDown(plat::VK_F1 + 4);
         Digitar("t1,5");
       },
       {"Cód: 00099", "Tomate", rs + "8,00 / kg", "Peso (kg) — digite (balança não conectada)", "1,5",
        "Valor da consulta", rs + "12,00", "Só consulta — não adiciona à venda. Esc volta.", "Digite o peso",
        "F5 Busca", "Esc Voltar"}},
      {"consulta com balança",
       [&] {
         b.BalancaConectada = [] { return true; };
         b.PesoBalanca = [] { return 1.25; };
         b.Abrir("");
         b.KeyDown(plat::VK_F1 + 4);
         Digitar("t");
       },
       {"Peso na balança", "1,250 kg", rs + "10,00"}},
      {"catálogo vazio",
       [&] {
         LimparCatalogo();
         b.Abrir("");
       },
       {"O catálogo não carregou nesta máquina.", "Feche e abra o Tarvio."}},
  };
  for (const auto &c : casos) {
    SCOPED_TRACE(c.nome);
    c.preparar();
    std::vector<std::string> pintados;
    DefinirTextosDesenhados(&pintados);
    Pintar();
    DefinirTextosDesenhados(nullptr);
    for (const auto &t : c.textos)
      EXPECT_NE(std::find(pintados.begin(), pintados.end(), t), pintados.end()) << t;
  }
}

} // namespace
