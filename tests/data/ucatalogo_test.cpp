/*
 * Checks the catalogue's indexed lookups (AcharProduto and AcharProdutoPorPlu) against plain
 * linear scans that spell out the lookup rules. The checks use both a fixed table of cases and a
 * seeded random catalogue that grows, merges and is edited in place. Other tests cover merging
 * rows by id within one store, the change journal that lists positions changed since a generation,
 * parsing a server row from JSON, and comparing server timestamps at six fractional digits. The
 * catalogue is global state, so each test that reads it first clears or replaces it.
 */
#include "core/utexto.h"
#include "data/ucatalogo.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <random>

namespace {

// Sets only id, code, name and the scale flag; every other field keeps TProduto's default.
TProduto P(std::string id, std::string codigo, std::string nome, bool balanca = false) {
  TProduto p;
  p.id = std::move(id);
  p.codigo = std::move(codigo);
  p.nome = std::move(nome);
  p.enviar_balanca = balanca;
  return p;
}

// Builds a catalogue by hand through LimparCatalogo and appends. Such a list belongs to no store,
// which MesclaPeloIdNaMesmaLoja relies on.
void Montar(const std::vector<TProduto> &ps) {
  LimparCatalogo();
  for (const auto &p : ps)
    AcrescentarProduto(p);
  ReindexarCatalogo();
}

// As buscas como o caixa sempre as fez: varreduras em ordem da lista, sem índice.
int VarrerAchar(std::string_view texto) {
  // Each stage runs only when the previous one found nothing: trimmed exact code ignoring case,
  // then normalized code, then (for non-digit text) a name substring. For example, "00123" has no
  // exact match, and its normalized form equals that of positions 0, 1 and 8, so 0 wins.
  const std::string t = Aparar(texto);
  if (t.empty())
    return -1;
  for (int i = 0; i < Catalogo.Count(); ++i)
    if (Minusculas(Aparar(Catalogo[i].codigo)) == Minusculas(t))
      return i;
  // Products with an empty code are skipped here, so a bare number never matches an uncoded
  // product through normalization.
  const std::string n = NormalizarCodigo(t);
  for (int i = 0; i < Catalogo.Count(); ++i)
    if (!Catalogo[i].codigo.empty() && NormalizarCodigo(Catalogo[i].codigo) == n)
      return i; // a menor posição responde quando dois códigos normalizados empatam
  // Digit-only text that matched no code stops here: "777" does not find "SEM CODIGO 777" by its
  // name.
  if (TudoDigitos(t))
    return -1;
  // Both sides are lowercased, so "PÃO" reaches "Pão de queijo" as the cases expect.
  for (int i = 0; i < Catalogo.Count(); ++i)
    if (Minusculas(Catalogo[i].nome).find(Minusculas(t)) != std::string::npos)
      return i;
  return -1;
}

int VarrerPlu(std::string_view texto) {
  // A key with no content ("abc" in the cases) finds nothing.
  const std::string k = ChavePlu(texto);
  if (k.empty())
    return -1;
  int primeiro = -1;
  // The first product marked for the scale and sharing the key returns at once. Otherwise the
  // first one with the key is kept. For "45", positions 3 and 4 share a key and 4 is marked, so 4
  // answers.
  for (int i = 0; i < Catalogo.Count(); ++i)
    if (ChavePlu(Catalogo[i].codigo) == k) {
      if (Catalogo[i].enviar_balanca)
        return i;
      if (primeiro < 0)
        primeiro = i;
    }
  return primeiro;
}

TEST(Catalogo, RegrasDeBusca) {
  Montar({
      P("a", "123", "LEITE INTEGRAL"),                // 0
      P("b", "000123", "LEITE DESNATADO"),            // 1
      P("c", "7891000100103", "AÇÚCAR REFINADO 1KG"), // 2
      P("d", "45", "BANANA PRATA"),                   // 3
      P("e", "0045", "MAÇÃ GALA", true),              // 4
      P("f", "ABC-9", "Pão de queijo"),               // 5
      P("g", "", "SEM CODIGO 777"),                   // 6
      P("h", "0", "DIVERSOS"),                        // 7
      P("i", "0123", "LEITE EM PO"),                  // 8
      P("j", " 555 ", "CAFE"),                        // 9
  });
  struct Caso {
    const char *oque;
    bool plu;
    const char *texto;
    int esperado;
  } casos[] = {
      {"código exato antes do índice", false, "000123", 1},
      {"código exato", false, "123", 0},
      {"aparado", false, "\t 123  ", 0},
      {"normalizado: a menor posição responde", false, "00123", 0},
      {"exato ganha do normalizado", false, "0123", 8},
      {"sem diferença de maiúsculas", false, "abc-9", 5},
      {"zeros viram um zero", false, "000", 7},
      {"código com espaços no cadastro", false, "555", 9},
      {"GTIN", false, "7891000100103", 2},
      {"dígitos sem código não procuram nome", false, "777", -1},
      {"dígitos desconhecidos", false, "999", -1},
      {"pedaço do nome, o primeiro", false, "leite", 0},
      {"pedaço do nome", false, "desnat", 1},
      {"nome com acento em minúsculas", false, "açúcar", 2},
      {"nome com acento em maiúsculas", false, "PÃO", 5},
      {"nada", false, "xyz", -1},
      {"vazio", false, "", -1},
      {"só espaços", false, "   ", -1},
      {"balança: o marcado ganha", true, "45", 4},
      {"balança: zeros e letras caem", true, "ab0045", 4},
      {"balança: sem marcado, o primeiro", true, "123", 0},
      {"balança: dígitos de código com letras", true, "9", 5},
      {"balança: produto sem código fica de fora", true, "777", -1},
      {"balança: zero", true, "00", 7},
      {"balança: sem dígitos", true, "abc", -1},
  };
  for (const auto &c : casos) {
    SCOPED_TRACE(std::string(c.oque) + " [" + c.texto + "]");
    const int achado = c.plu ? AcharProdutoPorPlu(c.texto) : AcharProduto(c.texto);
    // Each case is checked against the written expectation and against the scan, so the scans
    // themselves stay tied to the rules.
    EXPECT_EQ(achado, c.esperado);
    EXPECT_EQ(achado, c.plu ? VarrerPlu(c.texto) : VarrerAchar(c.texto));
  }
}

// O índice responde o mesmo que as varreduras num catálogo sorteado com muitos códigos repetidos, também
// depois de mesclas que trocam códigos de produtos já indexados.
TEST(Catalogo, IndiceIgualAsVarreduras) {
  // A fixed seed makes any failing query reproducible.
  std::mt19937 sorte(20250301);
  auto num = [&](int n) { return static_cast<int>(sorte() % static_cast<unsigned>(n)); };
  // Mixes empty codes, leading zeros, upper and lower case letters, padded codes, dashed codes and
  // a narrow numeric range. This forces many codes that collide once trimmed, lowercased or
  // normalized.
  auto codigo = [&]() -> std::string {
    switch (num(8)) {
    case 0:
      return "";
    case 1:
      return std::string(static_cast<size_t>(num(3)), '0') + std::to_string(num(60));
    case 2:
      return std::string(num(2) ? "AB" : "ab") + std::to_string(num(20));
    case 3:
      return " " + std::to_string(num(40)) + " ";
    case 4:
      return std::to_string(num(9)) + "-" + std::to_string(num(9));
    default:
      return std::to_string(7890000 + num(300));
    }
  };
  const char *palavras[] = {"leite", "PÃO", "café", "BANANA", "arroz", "Feijão", "óleo", "sal"};
  auto produto = [&](int id) {
    TProduto p =
        P("id" + std::to_string(id), codigo(), std::string(palavras[num(8)]) + " " + palavras[num(8)], num(3) == 0);
    return p;
  };
  // Queries reuse the same shapes, and range 320 overshoots the codes' 300, so some numeric
  // queries must miss.
  auto consulta = [&]() -> std::string {
    switch (num(6)) {
    case 0:
      return "00" + std::to_string(num(60));
    case 1:
      return Catalogo.empty() ? "" : Catalogo[num(Catalogo.Count())].codigo;
    case 2:
      return palavras[num(8)];
    case 3:
      return "aB" + std::to_string(num(20));
    case 4:
      return std::to_string(7890000 + num(320));
    default:
      return "  " + std::to_string(num(70));
    }
  };

  // Um a um, para o índice crescer no caminho; ids repetidos também.
  SubstituirCatalogo({}, "loja", "");
  // 1500 appends with ids drawn from 1200 values guarantee repeated ids. Appending one by one
  // makes the index grow on the way.
  for (int i = 0; i < 1500; ++i)
    AcrescentarProduto(produto(num(1200)));
  for (int rodada = 0; rodada < 6; ++rodada) {
    // Six rounds of the same cycle: 400 compared queries, a merge of 200 rows, then 50 in-place
    // edits.
    for (int i = 0; i < 400; ++i) {
      const std::string q = consulta();
      SCOPED_TRACE("rodada " + std::to_string(rodada) + " [" + q + "]");
      ASSERT_EQ(AcharProduto(q), VarrerAchar(q));
      ASSERT_EQ(AcharProdutoPorPlu(q), VarrerPlu(q));
    }
    std::vector<TProduto> linhas;
    for (int i = 0; i < 200; ++i)
      linhas.push_back(produto(num(1400)));
    // Same store as SubstituirCatalogo above, so the merge is accepted.
    ASSERT_TRUE(MesclarProdutos(linhas, "loja"));
    // Mudanças no lugar, cada uma seguida de uma busca (que acerta o índice).
    for (int i = 0; i < 50; ++i) {
      // The returned reference overwrites the whole product, code included. The lookup right after
      // must already see the change.
      TProduto &p = AlterarProduto(num(Catalogo.Count()));
      p = produto(num(1400));
      const std::string q = consulta();
      SCOPED_TRACE("alterado [" + q + "]");
      ASSERT_EQ(AcharProduto(q), VarrerAchar(q));
      ASSERT_EQ(AcharProdutoPorPlu(q), VarrerPlu(q));
    }
  }
}

TEST(Catalogo, MesclaPeloIdNaMesmaLoja) {
  LimparCatalogo();
  SubstituirCatalogo({P("a", "1", "UM"), P("b", "2", "DOIS"), P("a", "3", "UM DE NOVO")}, "loja-a", "c");
  TProduto novoA = P("a", "11", "UM NOVO");
  // Only the first row with id "a" (position 0) is replaced. Both "c" rows are new: the first is
  // appended at 3 and the second replaces it, leaving 4 rows.
  ASSERT_TRUE(MesclarProdutos({novoA, P("c", "4", "QUATRO"), P("c", "5", "QUATRO NOVO")}, "loja-a"));
  ASSERT_EQ(Catalogo.Count(), 4);
  EXPECT_EQ(Catalogo[0].nome, "UM NOVO"); // o primeiro de mesmo id é o trocado
  EXPECT_EQ(Catalogo[2].nome, "UM DE NOVO");
  EXPECT_EQ(Catalogo[3].nome, "QUATRO NOVO"); // a segunda linha do mesmo id troca a que acabou de entrar
  // Position 2 keeps code "3"; only the replaced row's old code "1" is gone.
  EXPECT_EQ(AcharProduto("1"), -1);           // o código antigo saiu do índice
  EXPECT_EQ(AcharProduto("11"), 0);
  EXPECT_EQ(AcharProduto("5"), 3);

  // Linhas de outra loja (ou sem loja) não entram.
  EXPECT_FALSE(MesclarProdutos({P("z", "9", "OUTRA")}, "loja-b"));
  EXPECT_FALSE(MesclarProdutos({P("z", "9", "OUTRA")}, ""));
  EXPECT_EQ(Catalogo.Count(), 4);
  EXPECT_EQ(EmpresaCatalogo(), "loja-a");

  // Lista vazia e sem loja passa a ser da loja das linhas; lista montada à mão (exemplo) não é de loja nenhuma.
  LimparCatalogo();
  // An empty list with no store adopts the store of the first accepted merge.
  EXPECT_TRUE(MesclarProdutos({P("z", "9", "PRIMEIRO")}, "loja-b"));
  EXPECT_EQ(EmpresaCatalogo(), "loja-b");
  Montar({P("x", "1", "EXEMPLO")});
  EXPECT_FALSE(MesclarProdutos({P("z", "9", "OUTRA")}, "loja-b"));
}

// Quem guarda algo por posição (a busca, a gravação do cache) pergunta ao diário o que mudou desde a sua geração:
// a linha igual ao que a lista tem não muda nada; a trocada, a nova e a alterada no lugar aparecem uma vez cada;
// depois de a lista ser trocada inteira, a resposta é refazer tudo.
TEST(Catalogo, DiarioDasPosicoesMudadas) {
  SubstituirCatalogo({P("a", "1", "UM"), P("b", "2", "DOIS"), P("c", "3", "TRES")}, "loja", "");
  const uint64_t carga = GeracaoCatalogo();
  std::vector<int> posicoes{99};
  // Asking from the current generation succeeds and overwrites the vector, so the planted 99
  // disappears.
  EXPECT_TRUE(MudancasDesde(carga, posicoes));
  EXPECT_TRUE(posicoes.empty());

  // Rows identical to the list change nothing, not even the generation.
  ASSERT_TRUE(MesclarProdutos({P("a", "1", "UM"), P("c", "3", "TRES")}, "loja")); // iguais ao que a lista tem
  EXPECT_EQ(GeracaoCatalogo(), carga);

  TProduto maisCaro = P("b", "2", "DOIS");
  maisCaro.preco = 9;
  // "b" changes at position 1 and "d" is appended at 3. The second identical "b" adds nothing, so
  // each position is reported once, in ascending order.
  ASSERT_TRUE(MesclarProdutos({maisCaro, P("a", "1", "UM"), P("d", "4", "QUATRO"), maisCaro}, "loja"));
  const uint64_t mescla = GeracaoCatalogo();
  EXPECT_GT(mescla, carga);
  EXPECT_TRUE(MudancasDesde(carga, posicoes));
  EXPECT_EQ(posicoes, (std::vector<int>{1, 3}));
  // Editing in place and appending both enter the journal: since the merge {2, 4}, since the load
  // the union {1, 2, 3, 4}.
  AlterarProduto(2).preco = 7;
  AcrescentarProduto(P("e", "5", "CINCO"));
  EXPECT_TRUE(MudancasDesde(mescla, posicoes));
  EXPECT_EQ(posicoes, (std::vector<int>{2, 4}));
  EXPECT_TRUE(MudancasDesde(carga, posicoes));
  EXPECT_EQ(posicoes, (std::vector<int>{1, 2, 3, 4}));

  // Muitas mudanças nas mesmas posições: o diário fica só com a última de cada uma e ainda responde a quem ficou
  // para trás.
  const uint64_t antes = GeracaoCatalogo();
  // The last pass (i = 4999, odd) edits position 0, and i = 4998 edits position 3. Each edit
  // advances the generation by one, so depois - 1 is the generation of the edit to 3.
  for (int i = 0; i < 5000; ++i)
    AlterarProduto(i % 2 ? 0 : 3).preco = i;
  const uint64_t depois = GeracaoCatalogo();
  AlterarProduto(1).preco = 1;
  EXPECT_TRUE(MudancasDesde(antes, posicoes));
  EXPECT_EQ(posicoes, (std::vector<int>{0, 1, 3}));
  // Since depois - 1 only position 0 (at depois) and the later edit to 1 remain; since depois only
  // 1.
  EXPECT_TRUE(MudancasDesde(depois - 1, posicoes));
  EXPECT_EQ(posicoes, (std::vector<int>{0, 1}));
  EXPECT_TRUE(MudancasDesde(depois, posicoes));
  EXPECT_EQ(posicoes, (std::vector<int>{1}));

  SubstituirCatalogo({P("a", "1", "UM")}, "loja", "");
  // After a whole replacement an older generation gets false, meaning the caller must rebuild
  // everything.
  EXPECT_FALSE(MudancasDesde(depois, posicoes));
  EXPECT_TRUE(MudancasDesde(GeracaoCatalogo(), posicoes));
  EXPECT_TRUE(posicoes.empty());
  LimparCatalogo();
}

TEST(Catalogo, AlterarProdutoRefazOIndice) {
  Montar({P("a", "1", "UM"), P("b", "2", "DOIS")});
  EXPECT_EQ(AcharProduto("1"), 0);
  // Changing the code through the reference is enough; the next lookup drops "1" and finds "10"
  // without ReindexarCatalogo.
  AlterarProduto(0).codigo = "10";
  EXPECT_EQ(AcharProduto("1"), -1);
  EXPECT_EQ(AcharProduto("10"), 0);
  AcrescentarProduto(P("c", "3", "TRES")); // sem reindexar: a busca já vê
  EXPECT_EQ(AcharProduto("3"), 2);
  // The appended row is reachable by code and by a lowercase piece of its name.
  EXPECT_EQ(AcharProduto("tres"), 2);
}

TEST(Catalogo, LinhaDoServidor) {
  struct Caso {
    const char *oque;
    const char *json;
    TProduto esperado;
  };
  auto Q = [](std::string id, std::string cod, std::string nome, double preco, std::string un, bool peso, bool bal,
              bool pc) {
    TProduto p = P(std::move(id), std::move(cod), std::move(nome), bal);
    p.preco = preco;
    p.unidade = std::move(un);
    p.vendido_por_peso = peso;
    p.preco_no_caixa = pc;
    return p;
  };
  // Missing, null or wrongly typed fields all fall back to the defaults, with unit "UN". An
  // integer price is accepted as a number. Units kg, G and Kgm in any case force sold-by-weight,
  // even over an explicit false.
  const Caso casos[] = {
      {"completa",
       R"({"id":"p1","codigo":"789","nome":"LEITE","preco":5.99,"unidade_comercial":"LT","vendido_por_peso":false,
           "enviar_balanca":true,"preco_no_caixa":true,"atualizado_em":"2025-03-01T00:02:00.5+00:00"})",
       Q("p1", "789", "LEITE", 5.99, "LT", false, true, true)},
      {"vazia", "{}", Q("", "", "", 0, "UN", false, false, false)},
      {"unidade vazia vira UN", R"({"unidade_comercial":""})", Q("", "", "", 0, "UN", false, false, false)},
      {"kg minúsculo pesa", R"({"unidade_comercial":"kg","vendido_por_peso":false})",
       Q("", "", "", 0, "kg", true, false, false)},
      {"G pesa", R"({"unidade_comercial":"G"})", Q("", "", "", 0, "G", true, false, false)},
      {"KGM pesa", R"({"unidade_comercial":"Kgm"})", Q("", "", "", 0, "Kgm", true, false, false)},
      {"nulos são ausentes",
       R"({"id":null,"codigo":null,"nome":null,"preco":null,"unidade_comercial":null,"vendido_por_peso":null,
           "enviar_balanca":null,"preco_no_caixa":null})",
       Q("", "", "", 0, "UN", false, false, false)},
      {"tipos errados são ausentes",
       R"({"id":7,"codigo":123,"nome":["x"],"preco":"5,99","unidade_comercial":1,"vendido_por_peso":"true",
           "enviar_balanca":1,"preco_no_caixa":{}})",
       Q("", "", "", 0, "UN", false, false, false)},
      {"preço inteiro", R"({"preco":12})", Q("", "", "", 12, "UN", false, false, false)},
  };
  for (const auto &c : casos) {
    SCOPED_TRACE(c.oque);
    // atualizado_em in the first case is not among the compared fields.
    const TProduto p = LerProdutoJson(nlohmann::json::parse(c.json));
    EXPECT_EQ(p.id, c.esperado.id);
    EXPECT_EQ(p.codigo, c.esperado.codigo);
    EXPECT_EQ(p.nome, c.esperado.nome);
    EXPECT_DOUBLE_EQ(p.preco, c.esperado.preco);
    EXPECT_EQ(p.unidade, c.esperado.unidade);
    EXPECT_EQ(p.vendido_por_peso, c.esperado.vendido_por_peso);
    EXPECT_EQ(p.enviar_balanca, c.esperado.enviar_balanca);
    EXPECT_EQ(p.preco_no_caixa, c.esperado.preco_no_caixa);
  }
}

TEST(Catalogo, CarimbosComparadosComSeisCasas) {
  struct Caso {
    const char *a, *b;
    bool aMaisNovo;
  } casos[] = {
      {"2025-03-01T00:02:00.5+00:00", "2025-03-01T00:02:00.49+00:00", true},
      {"2025-03-01T00:02:00.5+00:00", "2025-03-01T00:02:00.500000+00:00", false},
      {"2025-03-01T00:02:00.1234567+00:00", "2025-03-01T00:02:00.123456+00:00", false}, // a sétima casa cai
      {"2025-03-01T00:02:01+00:00", "2025-03-01T00:02:00.9+00:00", true},
      {"2025-03-01T00:02:00+00:00", "", true},
  };
  for (const auto &c : casos) {
    SCOPED_TRACE(std::string(c.a) + " x " + c.b);
    EXPECT_EQ(CarimboMaisNovo(c.a, c.b), c.aMaisNovo);
  }
  // The fraction is padded to six digits, which is the form the comparisons above use.
  EXPECT_EQ(NormalizarCarimbo("2025-03-01T00:02:00.5+00:00"), "2025-03-01T00:02:00.500000+00:00");
}

} // namespace
