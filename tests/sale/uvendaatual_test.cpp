// A venda sem janela: as regras do carrinho com o tempo passado à mão e um catálogo pequeno na memória.
#include "sale/uvendaatual.h"

#include "data/ucatalogo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr plat::TDateTime kAgora = 45726.5; // 10/03/2025 12:00
// One second in the units of plat::TDateTime, so kAgora - 31 * kSegundo is a moment 31 seconds
// before kAgora.
constexpr double kSegundo = 1.0 / 86400;

// Builds a product with id "id-" plus its code. The unit follows peso: "KG" when sold by weight,
// "UN" otherwise.
TProduto Produto(const std::string &codigo, const std::string &nome, double preco, bool peso = false,
                 bool precoNoCaixa = false) {
  TProduto p;
  p.id = "id-" + codigo;
  p.codigo = codigo;
  p.nome = nome;
  p.preco = preco;
  p.vendido_por_peso = peso;
  p.unidade = peso ? "KG" : "UN";
  p.preco_no_caixa = precoNoCaixa;
  return p;
}

// Each test gets a fresh TVendaAtual and a global catalogue seeded with the same three products.
// The catalogue is cleared again in TearDown so no test sees another's products.
class VendaAtual : public ::testing::Test {
protected:
  TVendaAtual venda;

  void SetUp() override {
    // The catalogue is global, so it is emptied before seeding; leftovers from an earlier test
    // would shift the indexes that LerEtiqueta returns.
    LimparCatalogo();
    AcrescentarProduto(Produto("00123", "Queijo Prato", 59.90, true)); // balança: PLU 123
    AcrescentarProduto(Produto("67890", "Bolo de Pote", 12.50));       // etiqueta por unidade
    // A weighed product with price zero, used by the label case that expects such a product not to
    // become a line.
    AcrescentarProduto(Produto("00456", "Pesado Sem Preço", 0, true)); // PLU 456
  }
  void TearDown() override { LimparCatalogo(); }

  // Uma linha que entrou há tantos segundos.
  void Linha(double preco, int idadeSegundos, double quantidade = 1) {
    // Each helper line uses a throwaway product and passes its real price separately. Its
    // timestamp is pushed back by idadeSegundos, so age-based removal rules run without waiting.
    // An ASSERT inside a void helper only leaves the helper, not the test.
    ASSERT_EQ(venda.AdicionarItem(Produto("1", "Item", 0), preco, quantidade, kAgora - idadeSegundos * kSegundo, false),
              TEntradaLinha::Entrou);
  }
};

TEST_F(VendaAtual, SepararQuantidade) {
  struct Caso {
    const char *texto;
    double qtd;
    const char *codigo;
  };
  // A quantity before '*', 'x' or 'X' (comma or dot decimal) is split off and spaces are trimmed.
  // "3*" with nothing after keeps the whole text with quantity 1. A zero quantity ("0*123") and a
  // malformed one ("1,2,3*9") both fall back to 1 but still drop the prefix.
  const std::vector<Caso> casos = {
      {"3*789100", 3, "789100"}, {"0,5 x 123", 0.5, "123"}, {"3*", 1, "3*"},     {"2X55", 2, "55"},   {"abc", 1, "abc"},
      {"  7891  ", 1, "7891"},   {"1.5*  99 ", 1.5, "99"},  {"0*123", 1, "123"}, {"1,2,3*9", 1, "9"},
  };
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.texto);
    double q = 0;
    std::string codigo;
    TVendaAtual::SepararQuantidade(c.texto, q, codigo);
    EXPECT_DOUBLE_EQ(q, c.qtd);
    EXPECT_EQ(codigo, c.codigo);
  }
}

TEST_F(VendaAtual, CodigoQueNaoPodeSerLancado) {
  struct Caso {
    std::string texto;
    const char *avisoComeca; // "" = pode
  };
  // The limits these cases pin down: 60 characters pass and 61 are refused; quantity 9999 passes
  // and 10000 is flagged. Zero, negative or empty numbers before '*' are invalid, while
  // non-numeric text before '*' stays part of the code.
  const std::vector<Caso> casos = {
      {"7891000100103", ""},
      {"3*7891000100103", ""},
      {"9999*7891000100103", ""},
      {"abc*def", ""}, // texto antes do "*" não é quantidade: segue como código
      {std::string(60, '7'), ""},
      {std::string(61, '7'), "Código comprido demais (61 caracteres)"},
      {"789\x02"
       "1000",
       "Código com caracteres de controle"},
      {"789\x7f", "Código com caracteres de controle"},
      {"0*7891000100103", "Quantidade inválida"},
      {"-3*7891000100103", "Quantidade inválida"},
      {",*7891000100103", "Quantidade inválida"},
      {"10000*7891000100103", "Quantidade fora do comum (10000)"},
  };
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.texto);
    const std::string aviso = TVendaAtual::ProblemaCodigo(c.texto);
    // An empty expected prefix means ProblemaCodigo must return exactly ""; otherwise only the
    // start of the warning is compared, so the message may continue with more detail.
    if (*c.avisoComeca == '\0')
      EXPECT_EQ(aviso, "");
    else
      EXPECT_EQ(aviso.rfind(c.avisoComeca, 0), 0u) << aviso;
  }
}

TEST_F(VendaAtual, LinhaDeCodigo) {
  venda.NaoEncontrado = true;
  // Typing any character clears the not-found flag left by the previous search.
  venda.Digitar("7");
  EXPECT_FALSE(venda.NaoEncontrado);
  venda.Digitar("ç");
  // "ç" takes two bytes in UTF-8, so a byte-wise backspace would leave a broken half character
  // instead of "7".
  venda.ApagarUltimoCaractere(); // o caractere inteiro, não meio
  EXPECT_EQ(venda.CodigoDigitado, "7");
  for (int i = 0; i < 200; ++i)
    venda.Digitar("9");
  // After 200 keystrokes the typed code holds 100 bytes, which shows input past that cap is
  // dropped.
  EXPECT_EQ(venda.CodigoDigitado.size(), 100u);
  // TomarCodigo hands back the whole typed text and empties the line in the same call.
  EXPECT_EQ(venda.TomarCodigo().size(), 100u);
  EXPECT_EQ(venda.CodigoDigitado, "");
}

TEST_F(VendaAtual, EtiquetaDeBalanca) {
  struct Caso {
    const char *nome;
    const char *codigo;
    int pluDigitos;
    bool reconhece;
    const char *produto;
    double preco, qtd;
  };
  // The rules these cases set: 100 kg is accepted but 100.001 kg is not; 5000.00 per unit is
  // accepted but 5000.01 is not. A store set to 5 PLU digits cannot read a 6-digit one, and 0 lets
  // the reader try other lengths. The code must start with '2' and have 13 digits. A weighed
  // product without a price is refused.
  const std::vector<Caso> casos = {
      {"PLU de 4 quando 5 e 6 não acham", "2012300029950", 0, true, "Queijo Prato", 59.90, 0.5},
      {"exatos 100 kg entram", "2001235990000", 0, true, "Queijo Prato", 59.90, 100},
      {"100,001 kg não", "2001235990060", 0, false, "", 0, 0},
      {"exatos 5000,00 por unidade entram", "2678905000000", 0, true, "Bolo de Pote", 5000.00, 1},
      {"5000,01 não", "2678905000010", 0, false, "", 0, 0},
      {"loja em 5 dígitos não lê PLU de 6", "2000123029950", 5, false, "", 0, 0},
      {"loja em 6 dígitos lê PLU de 6", "2000123029950", 6, true, "Queijo Prato", 59.90, 0.5},
      {"pesado sem preço não vira linha", "2004560029950", 0, false, "", 0, 0},
      {"não começa com 2", "3001230029950", 0, false, "", 0, 0},
      {"12 dígitos", "200123002995", 0, false, "", 0, 0},
  };
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.nome);
    TEtiquetaBalanca e;
    // ASSERT, not EXPECT, so Catalogo[e.Indice] is read only after a label was recognized and
    // Indice is meaningful.
    ASSERT_EQ(TVendaAtual::LerEtiqueta(c.codigo, c.pluDigitos, e), c.reconhece);
    if (!c.reconhece)
      continue;
    EXPECT_EQ(Catalogo[e.Indice].nome, c.produto);
    EXPECT_DOUBLE_EQ(e.Preco, c.preco);
    EXPECT_DOUBLE_EQ(e.Quantidade, c.qtd);
  }
}

TEST_F(VendaAtual, OQueCadaProdutoPede) {
  struct Caso {
    const char *nome;
    TProduto produto;
    TPedidoProduto pedido;
  };
  // The precedence shown by these cases: price-at-register wins over both a stored price and
  // weight. A zero price wins over weight. Weight is asked for only when a price exists; otherwise
  // the product is added directly.
  const std::vector<Caso> casos = {
      {"com preço", Produto("1", "a", 4.99), TPedidoProduto::Adicionar},
      {"preço no caixa, mesmo com preço", Produto("2", "b", 3.50, false, true), TPedidoProduto::PrecoDoCaixa},
      {"preço no caixa pesado", Produto("3", "c", 0, true, true), TPedidoProduto::PrecoDoCaixa},
      {"sem preço, mesmo pesado", Produto("4", "d", 0, true), TPedidoProduto::PrecoNovo},
      {"pesado com preço", Produto("5", "e", 8.00, true), TPedidoProduto::Peso},
  };
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.nome);
    EXPECT_EQ(TVendaAtual::Pedido(c.produto), c.pedido);
  }
}

// Cada linha em centavos antes de somar: três de 0,125 kg a 2,99 dão 0,37 cada, 1,11 (não 1,12).
TEST_F(VendaAtual, TotalSomaAsLinhasJaEmCentavos) {
  for (int i = 0; i < 3; ++i)
    Linha(2.99, 0, 0.125);
  EXPECT_DOUBLE_EQ(venda.Total(), 1.11);
  EXPECT_DOUBLE_EQ(venda.TotalQuantidade(), 0.375);
  EXPECT_EQ(venda.Selecionado, 2);
  EXPECT_EQ(venda.Carrinho[2].Sequencia, 3);
}

// Tirando todas as linhas, da última à primeira: quem conta na lista e quando o cupom fica esvaziado.
TEST_F(VendaAtual, TirarLinhasEOCupomEsvaziado) {
  struct L {
    double preco;
    int idade; // segundos desde que entrou
  };
  struct Caso {
    const char *nome;
    std::vector<L> linhas;
    size_t contadas;
    bool esvaziado;
  };
  // A line counts only when older than 30 s (29 s does not, 31 s does). The receipt counts as
  // emptied when every line removed was counted and either four were counted or their value
  // reached 30.00. For example, 10.00 + 10.00 + 9.99 = 29.99 in three lines is not enough. In the
  // 29.00 + 1.00 case only the old 1.00 line counts, so the receipt is not emptied.
  const std::vector<Caso> casos = {
      {"29 s não conta", {{9.50, 29}}, 0, false},
      {"3 linhas velhas somando 29,99 limpam a lista", {{10.00, 31}, {10.00, 31}, {9.99, 31}}, 3, false},
      {"4 linhas velhas esvaziam", {{1.00, 31}, {1.00, 31}, {1.00, 31}, {1.00, 31}}, 4, true},
      {"uma linha velha de 30,00 esvazia", {{30.00, 31}}, 1, true},
      {"4 linhas novas não", {{9.50, 29}, {9.50, 29}, {9.50, 29}, {9.50, 29}}, 0, false},
      {"3 velhas e uma nova não", {{1.00, 31}, {1.00, 29}, {1.00, 31}, {1.00, 31}}, 3, false},
      {"30,00 só com as novas não", {{29.00, 29}, {1.00, 31}}, 1, false},
  };
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.nome);
    // The whole object is reset per case so sequences, the removal list and the emptied state of
    // the previous case do not leak in.
    venda = TVendaAtual();
    for (const L &l : c.linhas)
      Linha(l.preco, l.idade);
    size_t contadas = 0;
    double valor = 0;
    TLinhaTirada t;
    // Removing the selected line each time empties the cart from the last line to the first. After
    // the loop, t holds the result of the final removal, which is the one that can report
    // Esvaziou.
    while (!venda.Vazia()) {
      ASSERT_TRUE(venda.TirarLinha(venda.Selecionado, kAgora, t));
      contadas += t.Contada;
      valor += t.Contada ? t.Valor : 0;
    }
    EXPECT_EQ(contadas, c.contadas);
    EXPECT_EQ(t.Esvaziou, c.esvaziado);
    EXPECT_EQ(venda.CupomEsvaziado(), c.esvaziado);
    // EsvaziadoEm takes the moment passed to TirarLinha when the receipt empties, and stays 0
    // otherwise.
    EXPECT_EQ(venda.EsvaziadoEm, c.esvaziado ? kAgora : 0);
    // Esvaziado, a lista fica para o cancelamento; senão é esquecida.
    EXPECT_EQ(venda.Removidos.size(), c.esvaziado ? c.contadas : 0u);
    EXPECT_DOUBLE_EQ(venda.ValorRemovido, c.esvaziado ? valor : 0);
    EXPECT_EQ(venda.Selecionado, -1);
  }
}

TEST_F(VendaAtual, LinhaForaDoCarrinhoNaoSai) {
  TLinhaTirada t;
  // TirarLinha accepts only indexes in [0, size): an empty cart, index 1 with one line, and -1 are
  // all refused.
  EXPECT_FALSE(venda.TirarLinha(0, kAgora, t));
  Linha(9.50, 40, 0.5);
  EXPECT_FALSE(venda.TirarLinha(1, kAgora, t));
  EXPECT_FALSE(venda.TirarLinha(-1, kAgora, t));
  ASSERT_TRUE(venda.TirarLinha(0, kAgora, t));
  EXPECT_EQ(t.Item.Nome, "Item");
  // The line's value is price times quantity: 9.50 × 0.5 = 4.75. Being 40 s old, the line counts.
  EXPECT_DOUBLE_EQ(t.Valor, 4.75);
  EXPECT_TRUE(t.Contada);
  EXPECT_EQ(venda.Removidos.size(), 0u); // uma linha de 4,75 não esvazia: a lista é esquecida
}

// Esvaziado o cupom, uma linha nova só entra dentro de um minuto; depois trava até o cancelamento.
TEST_F(VendaAtual, CupomEsvaziadoAceitaLinhaSoPorUmMinuto) {
  struct Caso {
    const char *nome;
    int depois; // segundos desde o esvaziamento
    bool demo;
    TEntradaLinha entrada;
  };
  // The window is measured from EsvaziadoEm: 59 s after is inside it and 61 s is not, while demo
  // mode skips the lock entirely.
  const std::vector<Caso> casos = {
      {"59 s: entra e o cupom volta ao normal", 59, false, TEntradaLinha::Entrou},
      {"61 s: travado", 61, false, TEntradaLinha::CupomTravado},
      {"61 s no demo: entra", 61, true, TEntradaLinha::Entrou},
  };
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.nome);
    venda = TVendaAtual();
    Linha(30.00, 31);
    TLinhaTirada t;
    ASSERT_TRUE(venda.TirarLinha(0, kAgora, t));
    ASSERT_TRUE(t.Esvaziou);
    const TEntradaLinha e = venda.AdicionarItem(Produto("1", "Novo", 1), 1, 1, kAgora + c.depois * kSegundo, c.demo);
    EXPECT_EQ(e, c.entrada);
    const bool entrou = e == TEntradaLinha::Entrou;
    EXPECT_EQ(venda.Carrinho.size(), entrou ? 1u : 0u);
    EXPECT_EQ(venda.Esvaziado, !entrou);
    // Fora do demo, a linha que entra tira o cupom do esvaziamento; no demo a guarda nem olha.
    EXPECT_EQ(venda.EsvaziadoEm == 0, entrou && !c.demo);
    // In all three cases the list keeps the one line removed earlier, even after a new line brings
    // the receipt back to normal.
    EXPECT_EQ(venda.Removidos.size(), 1u);
  }
}

TEST_F(VendaAtual, QuemPrecisaDeLiberacao) {
  struct Caso {
    const char *nome;
    bool exige, daPausa, podeLiberar;
    const char *autorizador;
    bool exigeLiberacao, precisa;
  };
  // ExigeLiberacao is true when the store demands release or the sale came from a pause, unless
  // the operator can release. PrecisaLiberacao is also false once an authorizer is recorded for
  // this sale.
  const std::vector<Caso> casos = {
      {"loja livre", false, false, false, "", false, false},
      {"loja exige", true, false, false, "", true, true},
      {"venda da pausa", false, true, false, "", true, true},
      {"quem opera libera", true, true, true, "", false, false},
      {"já liberado nesta venda", true, false, false, "Gerente", true, false},
  };
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.nome);
    venda.DaPausa = c.daPausa;
    venda.Autorizador = c.autorizador;
    EXPECT_EQ(venda.ExigeLiberacao(c.exige, c.podeLiberar), c.exigeLiberacao);
    EXPECT_EQ(venda.PrecisaLiberacao(c.exige, c.podeLiberar), c.precisa);
  }
}

// O fim da venda esquece o cupom e quem liberou nele, mas as sequências nunca voltam e o número da venda não é dela.
TEST_F(VendaAtual, LimparGuardaOsContadores) {
  Linha(9.50, 40);
  Linha(9.50, 40);
  TLinhaTirada t;
  ASSERT_TRUE(venda.TirarLinha(0, kAgora, t));
  venda.CodigoDigitado = "12";
  venda.NaoEncontrado = true;
  venda.Identidade.Documento = "52998224725";
  venda.CupomCodigo = "DEZ";
  venda.CupomValor = 10;
  venda.DaPausa = true;
  venda.Numero = 7;
  venda.ContaSalao = "mesa-3";
  venda.Autorizador = "Gerente (pelo celular)";
  venda.Limpar();
  EXPECT_TRUE(venda.Vazia());
  EXPECT_EQ(venda.Selecionado, -1);
  EXPECT_EQ(venda.CodigoDigitado, "");
  EXPECT_FALSE(venda.NaoEncontrado);
  EXPECT_TRUE(venda.Removidos.empty());
  EXPECT_EQ(venda.QtdRemovida, 0);
  EXPECT_FALSE(TemIdentidade(venda.Identidade));
  EXPECT_EQ(venda.CupomCodigo, "");
  EXPECT_EQ(venda.CupomValor, 0);
  EXPECT_FALSE(venda.DaPausa);
  EXPECT_EQ(venda.Autorizador, ""); // a venda seguinte pede liberação de novo
  EXPECT_EQ(venda.Numero, 7);
  EXPECT_EQ(venda.ContaSalao, "mesa-3"); // baixada pelo fim da venda, não pela limpeza
  Linha(1, 0);
  // Two lines took sequences 1 and 2 before Limpar, so the next gets 3: clearing the sale does not
  // reset the counter.
  EXPECT_EQ(venda.Carrinho[0].Sequencia, 3);
}

TEST_F(VendaAtual, RetomarContinuaAsSequenciasEPedeLiberacao) {
  Linha(1, 0);
  venda.Limpar();
  // A linha que volta de um arquivo não traz sequência: ela continua a do carrinho.
  std::vector<TLinhaVenda> linhas(2);
  linhas[0].Nome = "a";
  linhas[1].Nome = "b";
  // The line added before Limpar used sequence 1, so the resumed lines get 2 and 3. Each is
  // stamped with the given moment, and the last one is selected.
  venda.Retomar(linhas, kAgora);
  ASSERT_EQ(venda.Carrinho.size(), 2u);
  EXPECT_EQ(venda.Carrinho[1].Nome, "b");
  EXPECT_EQ(venda.Carrinho[0].Sequencia, 2);
  EXPECT_EQ(venda.Carrinho[1].Sequencia, 3);
  EXPECT_EQ(venda.Carrinho[1].Adicionado, kAgora);
  EXPECT_EQ(venda.Selecionado, 1);
  EXPECT_TRUE(venda.DaPausa);
  venda.Limpar();
  // Resuming with no lines does not mark the sale as coming from a pause.
  venda.Retomar({}, kAgora);
  EXPECT_FALSE(venda.DaPausa);
}

// Só a linha que a taxa pôs sai: outra com o mesmo nome fica.
TEST_F(VendaAtual, TaxaDeEntregaSaiSozinha) {
  Linha(5, 0);
  ASSERT_EQ(venda.AdicionarItem(Produto("t", kNomeTaxaEntrega, 0), 7, 1, kAgora, false), TEntradaLinha::Entrou);
  // Only the sequence stored here marks the fee line; the later line with the same name and price
  // 9 is an ordinary line.
  venda.SequenciaTaxaEntrega = venda.Carrinho.back().Sequencia;
  ASSERT_EQ(venda.AdicionarItem(Produto("t", kNomeTaxaEntrega, 0), 9, 1, kAgora, false), TEntradaLinha::Entrou);
  venda.TirarTaxaEntrega();
  ASSERT_EQ(venda.Carrinho.size(), 2u);
  // The 7.00 fee line leaves, so 5 + 9 = 14 remains. The selection moves to the last line, index
  // 1, and the stored sequence returns to 0, so a second call has nothing to remove.
  EXPECT_DOUBLE_EQ(venda.Total(), 14);
  EXPECT_EQ(venda.Selecionado, 1);
  EXPECT_EQ(venda.SequenciaTaxaEntrega, 0);
  venda.TirarTaxaEntrega(); // sem taxa posta, nada sai
  EXPECT_EQ(venda.Carrinho.size(), 2u);
}

} // namespace
