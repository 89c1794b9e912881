/*
 * Tests how the sale window turns a typed or scanned code line into cart items: the "n*" quantity
 * prefix, scale labels that start with 2, CPF or CNPJ naming the customer, and the dialogs for a
 * typed price, a weight and a loose item. They also check that bad input is turned away. Each test
 * opens a fresh window with Abrir from AmbienteVenda. It drives the window with Lancar, Digitar
 * and Tecla, then checks Venda.Carrinho, Modal and the warning text.
 */
#include "ambiente_venda.h"

#include "core/utexto.h"

#include <cmath>

namespace {
using namespace plat;

class Carrinho : public AmbienteVenda {};

// "3*" sets the quantity, so 3 × 4.99 gives 14.97; the new line becomes the selection and the
// typed code is cleared.
TEST_F(Carrinho, PrefixoDeQuantidadeAdicionaAsUnidades) {
  TFormVenda &v = Abrir();
  Lancar("3*7891000100103");
  ASSERT_EQ(v.Venda.Carrinho.size(), 1u);
  EXPECT_EQ(v.Venda.Carrinho[0].Quantidade, 3);
  EXPECT_EQ(v.Venda.Carrinho[0].Nome, "Leite Integral 1L");
  EXPECT_DOUBLE_EQ(v.Venda.Total(), 14.97);
  EXPECT_EQ(v.Venda.Selecionado, 0);
  EXPECT_TRUE(v.Venda.CodigoDigitado.empty());

  // Pelo teclado o "x" abriria a busca (não há "*" no código); o leitor e as outras telas chamam direto.
  v.LancarCodigo("0,5 x 7894900011517");
  // The decimal comma in "0,5" gives a quantity of 0.5. The second line gets Sequencia 2, and the
  // total quantity is 3 + 0.5 = 3.5.
  ASSERT_EQ(v.Venda.Carrinho.size(), 2u);
  EXPECT_EQ(v.Venda.Carrinho[1].Quantidade, 0.5);
  EXPECT_EQ(v.Venda.Carrinho[1].Sequencia, 2);
  EXPECT_DOUBLE_EQ(v.Venda.TotalQuantidade(), 3.5);
}

// An unknown code adds nothing. It sets NaoEncontrado and opens the SemCadastro dialog, which
// shows the code as typed.
TEST_F(Carrinho, CodigoDesconhecidoMarcaEAbreOAviso) {
  TFormVenda &v = Abrir();
  Lancar("999888777");
  EXPECT_TRUE(v.Venda.Carrinho.empty());
  EXPECT_TRUE(v.Venda.NaoEncontrado);
  EXPECT_EQ(v.Modal.Tipo, TTipoModal::SemCadastro);
  EXPECT_EQ(v.Modal.Texto, "999888777");
  // O Enter que o leitor manda logo atrás não fecha o aviso; meio segundo depois, fecha.
  Tecla(VK_RETURN);
  EXPECT_TRUE(v.Modal.Aberto());
  // Moving the test clock 501 ms goes past the half-second guard, so this Enter closes the dialog.
  Avancar(501);
  Tecla(VK_RETURN);
  EXPECT_FALSE(v.Modal.Aberto());
  // A linha de código mostra a marca até a próxima digitação.
  auto c = Pintar();
  EXPECT_TRUE(v.Venda.NaoEncontrado);
  Digitar("1");
  EXPECT_FALSE(v.Venda.NaoEncontrado);
}

// In the unit case, "2678900012508" reads as PLU 67890 and value 0012.50. That value becomes the
// price, with quantity 1. With six PLU digits, "2000123029950" reads as PLU 000123 and value
// 029.95, which is still 0.5 kg.
TEST_F(Carrinho, EtiquetaDeBalanca) {
  struct Caso {
    const char *nome;
    const char *codigo;
    int pluDigitos;
    bool entra;
    double preco, qtd;
    const char *nomeProduto;
  };
  // 2 + PLU 5 + valor 6 + dígito: "2 00123 002995 x" = Queijo a 59,90/kg por 29,95 → 0,500 kg.
  const std::vector<Caso> casos = {
      {"pesada, PLU de 5", "2001230029950", 0, true, 59.90, 0.5, "Queijo Prato"},
      {"unidade, valor da etiqueta", "2678900012508", 0, true, 12.50, 1, "Bolo de Pote"},
      {"PLU de 6 só com a loja em 6", "2000123029950", 6, true, 59.90, 0.5, "Queijo Prato"},
      {"valor zero cai no catálogo", "2001230000000", 0, false, 0, 0, ""},
      {"mais de 100 kg não entra", "2001236000009", 0, false, 0, 0, ""},
      {"unidade acima de 5000 não entra", "2678905000019", 0, false, 0, 0, ""},
      {"PLU que não existe", "2999990012340", 0, false, 0, 0, ""},
  };
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.nome);
    // Set before each window opens. Zero in every case except the one that needs a six-digit PLU.
    DefinirPermissoes({.PluDigitos = c.pluDigitos});
    TFormVenda &v = Abrir();
    Lancar(c.codigo);
    // A label that is rejected is not an error by itself. The code goes on to the normal catalog
    // lookup, which does not find it.
    if (!c.entra) {
      EXPECT_TRUE(v.Venda.Carrinho.empty());
      EXPECT_EQ(v.Modal.Tipo, TTipoModal::SemCadastro); // seguiu para o catálogo e não achou
      continue;
    }
    ASSERT_EQ(v.Venda.Carrinho.size(), 1u);
    EXPECT_EQ(v.Venda.Carrinho[0].Nome, c.nomeProduto);
    EXPECT_DOUBLE_EQ(v.Venda.Carrinho[0].Preco, c.preco);
    EXPECT_DOUBLE_EQ(v.Venda.Carrinho[0].Quantidade, c.qtd);
  }
}

// The label's own weight wins over the prefix: 0.5 kg at 59.90 is 29.95, not three times that.
TEST_F(Carrinho, PrefixoAntesDaEtiquetaEIgnorado) {
  TFormVenda &v = Abrir();
  Lancar("3*2001230029950");
  ASSERT_EQ(v.Venda.Carrinho.size(), 1u);
  EXPECT_DOUBLE_EQ(v.Venda.Carrinho[0].Quantidade, 0.5);
  EXPECT_DOUBLE_EQ(v.Venda.Total(), 29.95);
}

// A valid CPF adds no item and opens no dialog. Only the digits are stored, and LegendaCliente
// formats them again for display.
TEST_F(Carrinho, CpfOuCnpjNaLinhaDeCodigoIdentificaOCliente) {
  TFormVenda &v = Abrir();
  Lancar("529.982.247-25");
  EXPECT_TRUE(v.Venda.Carrinho.empty());
  EXPECT_FALSE(v.Modal.Aberto());
  EXPECT_EQ(v.Venda.Identidade.TipoDocumento, "CPF");
  EXPECT_EQ(v.Venda.Identidade.Documento, "52998224725");
  EXPECT_EQ(LegendaCliente(v.Venda.Identidade), "CPF 529.982.247-25");
  Lancar("11222333000181");
  EXPECT_EQ(LegendaCliente(v.Venda.Identidade), "CNPJ 11.222.333/0001-81");
  // Com "*" os mesmos dígitos são procurados como produto.
  v.TirarCliente();
  // With a prefix, the same eleven digits are looked up as a product and are not found.
  Lancar("1*52998224725");
  EXPECT_EQ(v.Venda.Identidade.Documento, "");
  EXPECT_EQ(v.Modal.Tipo, TTipoModal::SemCadastro);
}

// A changed check digit, a string of one repeated digit, a wrong length or a letter makes the
// check fail. Punctuation in the right places is accepted.
TEST_F(Carrinho, ValidarDocumento) {
  struct Caso {
    const char *texto;
    bool ok;
    const char *tipo;
  };
  const std::vector<Caso> casos = {
      {"52998224725", true, "CPF"}, {"529.982.247-25", true, "CPF"},      {"52998224724", false, ""},
      {"11111111111", false, ""},   {"11.222.333/0001-81", true, "CNPJ"}, {"11222333000180", false, ""},
      {"5299822472", false, ""},    {"52998a24725", false, ""},           {"", false, ""},
  };
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.texto);
    std::string tipo, digitos;
    EXPECT_EQ(ValidarDocumento(c.texto, tipo, digitos), c.ok);
    if (c.ok) {
      EXPECT_EQ(tipo, c.tipo);
    }
  }
}

// "2*4321" opens the typed-price dialog. The digits "0350" are read as cents, so the price is
// 3.50, and the quantity 2 is kept.
TEST_F(Carrinho, PrecoDigitadoNoCaixaEProdutoSemPreco) {
  TFormVenda &v = Abrir();
  Lancar("2*4321");
  ASSERT_EQ(v.Modal.Tipo, TTipoModal::PrecoDigitado);
  EXPECT_EQ(v.Modal.Titulo, "Digite o preço desta venda");
  Digitar("0350");
  Tecla(VK_RETURN);
  ASSERT_EQ(v.Venda.Carrinho.size(), 1u);
  EXPECT_DOUBLE_EQ(v.Venda.Carrinho[0].Preco, 3.50);
  EXPECT_EQ(v.Venda.Carrinho[0].Quantidade, 2);
  // O preço fica para a próxima: vem sugerido, e Enter o mantém.
  Lancar("4321");
  ASSERT_EQ(v.Modal.Tipo, TTipoModal::PrecoDigitado);
  EXPECT_TRUE(v.Modal.Prefill);
  // The leading zero is gone from the remembered price.
  EXPECT_EQ(v.Modal.ValorDigitos, "350");
  Tecla(VK_RETURN);
  ASSERT_EQ(v.Venda.Carrinho.size(), 2u);
  EXPECT_DOUBLE_EQ(v.Venda.Carrinho[1].Preco, 3.50);

  // A code with no price opens the same dialog, but under the new-product title.
  Lancar("5555");
  EXPECT_EQ(v.Modal.Titulo, "Produto novo — defina o preço");
}

// With no scale, the weight is typed. A dot shows as a comma, and 0.750 kg gives a total of 6.00.
TEST_F(Carrinho, PesadoSemBalancaPedeOPesoDigitado) {
  TFormVenda &v = Abrir();
  Lancar("12345");
  ASSERT_EQ(v.Modal.Tipo, TTipoModal::Peso);
  EXPECT_EQ(v.Modal.Titulo, "Tomate");
  Digitar("0.750");
  EXPECT_EQ(v.Modal.PesoTexto, "0,750");
  Tecla(VK_RETURN);
  ASSERT_EQ(v.Venda.Carrinho.size(), 1u);
  EXPECT_DOUBLE_EQ(v.Venda.Carrinho[0].Quantidade, 0.75);
  EXPECT_DOUBLE_EQ(v.Venda.Total(), 6.00);
}

// Code 0 is the loose item. The price 1990 is read in cents as 19.90, and the "2*" prefix still
// applies.
TEST_F(Carrinho, ItemAvulso) {
  TFormVenda &v = Abrir();
  Lancar("2*0");
  ASSERT_EQ(v.Modal.Tipo, TTipoModal::ItemAvulso);
  EXPECT_EQ(v.Modal.Titulo, "Item avulso (Diversos)");
  Digitar("1990");
  Tecla(VK_RETURN);
  ASSERT_EQ(v.Venda.Carrinho.size(), 1u);
  EXPECT_EQ(v.Venda.Carrinho[0].Nome, "DIVERSOS");
  EXPECT_EQ(v.Venda.Carrinho[0].Codigo, "0");
  EXPECT_EQ(v.Venda.Carrinho[0].Quantidade, 2);
  EXPECT_DOUBLE_EQ(v.Venda.Carrinho[0].Preco, 19.90);
}

// Entrada ruim: aviso claro, carrinho igual, nada de queda.
TEST_F(Carrinho, EntradaRuim) {
  struct Caso {
    const char *nome;
    std::string texto;
    const char *avisoComeca;
  };
  const std::vector<Caso> casos = {
      {"200 caracteres", std::string(200, '7'), "Código comprido demais"},
      {"quantidade zero", "0*7891000100103", "Quantidade inválida"},
      {"quantidade negativa", "-3*7891000100103", "Quantidade inválida"},
      {"quantidade absurda", "99999*7891000100103", "Quantidade fora do comum"},
      {"só separadores", ",*7891000100103", "Quantidade inválida"},
  };
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.nome);
    // A valid item is added first, so a rejected line must leave exactly one line in the cart.
    TFormVenda &v = Abrir();
    Lancar("7891000100103");
    Lancar(c.texto);
    EXPECT_EQ(v.Venda.Carrinho.size(), 1u);
    // rfind at position 0 works as a starts-with check on the warning.
    EXPECT_EQ(TFormVendaTeste::AvisoTexto(v).rfind(c.avisoComeca, 0), 0u) << TFormVendaTeste::AvisoTexto(v);
    EXPECT_TRUE(v.AvisoVisivel());
    EXPECT_FALSE(v.Modal.Aberto());
  }
}

TEST_F(Carrinho, CaracteresDeControleNaoEntramNoCodigo) {
  TFormVenda &v = Abrir();
  for (const char *c : {"\x01", "\x07", "\x1b", "\t", "\x7f"}) {
    std::string s = c;
    v.FormUTF8KeyPress(s);
  }
  // Control characters typed one by one never reach the code line.
  EXPECT_TRUE(v.Venda.CodigoDigitado.empty());
  // Um código com controle no meio (colado por um leitor mal configurado) é recusado inteiro.
  v.LancarCodigo("789\x02"
                 "1000100103");
  EXPECT_TRUE(v.Venda.Carrinho.empty());
  EXPECT_EQ(TFormVendaTeste::AvisoTexto(v), "Código com caracteres de controle. Passe o produto de novo.");
}

TEST_F(Carrinho, PrecoZeroOuAbsurdoNoDialogo) {
  TFormVenda &v = Abrir();
  Lancar("5555");
  ASSERT_EQ(v.Modal.Tipo, TTipoModal::PrecoDigitado);
  Tecla(VK_RETURN); // nada digitado
  EXPECT_TRUE(v.Modal.Aberto());
  // An empty Enter keeps the dialog open and only shows a warning.
  EXPECT_EQ(TFormVendaTeste::AvisoTexto(v), "Digite um preço maior que zero.");
  Digitar("500001");
  // "500001" is 5,000.01, which is over the limit, so it is refused.
  Tecla(VK_RETURN);
  EXPECT_TRUE(v.Modal.Aberto());
  EXPECT_EQ(TFormVendaTeste::AvisoTexto(v),
            "Preço fora do comum (R$\u00a05.000,01). Se bipou o código sem querer, digite o valor à mão.");
  Tecla(VK_BACK);
  Tecla(VK_BACK);
  Digitar("00");
  // Two Backspaces leave "5000" and "00" makes it 5,000.00. That is accepted, so the limit
  // includes 5,000.00.
  Tecla(VK_RETURN);
  ASSERT_EQ(v.Venda.Carrinho.size(), 1u);
  EXPECT_DOUBLE_EQ(v.Venda.Carrinho[0].Preco, 5000.00);
  // Dez dígitos no máximo: o valor não cresce sem fim.
  Lancar("5555");
  Digitar(std::string(30, '9'));
  // Typing is capped at ten digits, so the thirty nines do not pile up.
  EXPECT_EQ(v.Modal.ValorDigitos.size(), 10u);
}

} // namespace
