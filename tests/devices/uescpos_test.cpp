/*
 * Checks the receipt helpers from devices/uescpos.h against fixed expected strings: accent
 * folding, money and quantity text, column layout, word wrapping, the drawer command and whole
 * sale receipts. BemFormado walks a built receipt byte by byte and accepts only the command shapes
 * it lists, printable ASCII and LF. It returns the text lines so their widths can be checked.
 * UmItem derives subtotal and total from one item, so a test varies only the item and the
 * discount.
 */
#include "devices/uescpos.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace std::literals;

namespace {

// Percorre o documento: cada comando tem de ser um dos que os documentos usam, com o tamanho certo, e o resto
// só ASCII imprimível e LF. Devolve as linhas de texto (sem os comandos) ou, no primeiro byte estranho, falha.
testing::AssertionResult BemFormado(const std::string &doc, std::vector<std::string> &linhas) {
  // Starts with one empty line so text before the first LF has somewhere to go. Each LF opens
  // another line, so a document ending in LF leaves a trailing empty line.
  linhas.assign(1, "");
  for (size_t i = 0; i < doc.size();) {
    const unsigned char b = static_cast<unsigned char>(doc[i]);
    size_t tam = 1;
    // The byte after a 0x1B or 0x1D prefix picks a fixed total length of 2, 3 or 5 bytes. Any
    // other pair fails, so command bytes that leak in from input data are reported.
    if (b == 0x1B || b == 0x1D) {
      if (i + 1 >= doc.size())
        return testing::AssertionFailure() << "comando cortado no fim";
      const char cmd = doc[i + 1];
      if (b == 0x1B && cmd == '@')
        tam = 2;
      else if (b == 0x1B && cmd == 'p')
        tam = 5;
      else if ((b == 0x1B && std::string_view("MaE!3").find(cmd) != std::string_view::npos) ||
               (b == 0x1D && (cmd == '!' || cmd == 'V')))
        tam = 3;
      else
        return testing::AssertionFailure() << "comando desconhecido no byte " << i;
      // Argument bytes are skipped by tam and never read as text, so they may hold any value, but
      // all of them must lie inside the document.
      if (i + tam > doc.size())
        return testing::AssertionFailure() << "comando cortado no byte " << i;
    } else if (b == '\n') {
      linhas.emplace_back();
    } else if (b >= 32 && b <= 126) {
      linhas.back() += char(b);
    } else {
      // Tab, CR and every byte from 127 up fail here, so any UTF-8 byte left over from the input
      // is caught.
      return testing::AssertionFailure() << "byte " << int(b) << " fora do ASCII no byte " << i;
    }
    i += tam;
  }
  return testing::AssertionSuccess();
}

// For example, item 1 × 10 with discount 0.01 gives subtotal 10 and total 9.99. The other fields
// keep their TDadosCupom defaults.
TDadosCupom UmItem(const TItemCupom &item, double desconto = 0) {
  TDadosCupom d;
  d.empresaNome = "Loja";
  d.itens = {item};
  d.subtotal = item.quantidade * item.preco;
  d.desconto = desconto;
  d.total = d.subtotal - desconto;
  return d;
}

bool Contem(const std::string &doc, std::string_view trecho) {
  return doc.find(trecho) != std::string::npos;
}

} // namespace

// Letters outside SemAcento's table (Ë, Ì, emoji, the dash) vanish without leaving a space, so "Ü
// Ë" becomes "U " with only the original space. Broken or lone high UTF-8 bytes are dropped the
// same way.
TEST(UEscPos, SemAcento) {
  struct Caso {
    const char *nome;
    std::string texto, esperado;
  };
  // Literals such as "\x7F" "d" are split because a hex escape keeps swallowing hex digits.
  // Joined, the d would become part of the escape.
  for (const Caso &c : std::vector<Caso>{
           {"tabela, Ë fora dela", "Ação Ótima Ü Ë", "Acao Otima U "},
           {"minúsculas", "áàâãä éèêë íìîï óòôõö úùûü ç ñ", "aaaaa eeee iiii ooooo uuuu c n"},
           {"maiúsculas da tabela", "ÁÀÂÃÄ ÉÈÊ Í ÓÔÕ ÚÜ Ç Ñ", "AAAAA EEE I OOO UU C N"},
           {"maiúsculas fora da tabela somem", "ËÌÎÏÒÖÙÛ", ""},
           {"espaço inseparável", "R$\u00A01,00", "R$ 1,00"},
           {"controle, tab e quebras somem",
            "a\tb\r\nc\x01\x7F"
            "d",
            "abcd"},
           {"emoji e travessão somem", "caf\u00E9 \U0001F600 \u2014 ok", "cafe   ok"},
           {"UTF-8 cortado no fim", "p\xC3", "p"},
           {"byte alto solto antes de letra", "\xC3\xC3\xA9", "e"},
           {"ASCII passa igual", " !~09AZaz", " !~09AZaz"},
       }) {
    SCOPED_TRACE(c.nome);
    EXPECT_EQ(SemAcento(c.texto), c.esperado);
  }
  // O nome da loja: dobrado primeiro, depois maiúsculo só em ASCII.
  EXPECT_EQ(MaiusculasAscii(SemAcento("Padaria São João")), "PADARIA SAO JOAO");
}

// Zero takes a plus sign, and negatives put the minus before R$. Exact halves round to the even
// cent: 0.125 gives 0,12 while 0.375 gives 0,38, and 0.25 × 14.90 is expected as 3,72.
TEST(UEscPos, DinheiroEQuantidadeNoPapel) {
  struct Caso {
    double x;
    const char *reais, *valor, *sinal;
  };
  for (const Caso &c : std::vector<Caso>{
           {1234.5, "R$ 1.234,50", "1.234,50", "+R$ 1.234,50"},
           {-0.5, "-R$ 0,50", "-0,50", "-R$ 0,50"},
           {1234567.891, "R$ 1.234.567,89", "1.234.567,89", "+R$ 1.234.567,89"},
           {0, "R$ 0,00", "0,00", "+R$ 0,00"},
           {0.125, "R$ 0,12", "0,12", "+R$ 0,12"}, // metade exata: centavo par
           {0.375, "R$ 0,38", "0,38", "+R$ 0,38"},
           {0.25 * 14.90, "R$ 3,72", "3,72", "+R$ 3,72"}, // 0,250 kg × R$ 14,90 = 3,725
       }) {
    SCOPED_TRACE(testing::Message() << c.x);
    EXPECT_EQ(FormatarReaisCupom(c.x), c.reais);
    EXPECT_EQ(FormatarValorCupom(c.x), c.valor);
    EXPECT_EQ(FormatarSinalCupom(c.x), c.sinal);
  }
  // FormatarQtd drops the sign, keeps three decimals and adds no thousands dot: -2 gives 2,000 and
  // 1234.5678 gives 1234,568.
  for (auto [x, qtd] : std::vector<std::pair<double, const char *>>{
           {1.25, "1,250"}, {0, "0,000"}, {-2, "2,000"}, {0.0005, "0,000"}, {1234.5678, "1234,568"}}) {
    SCOPED_TRACE(x);
    EXPECT_EQ(FormatarQtd(x), qtd);
  }
}

// The right text is never cut. With w 14 and "R$ 1,00" (7 characters), the left keeps 14 − 7 − 1 =
// 6 letters, "Operad". A right side as wide as w or wider gets just one space before it, so the
// line goes past w.
TEST(UEscPos, Colunas) {
  // LinhaDuasColunas: esquerda cortada para caber, ao menos um espaço.
  struct Caso {
    const char *esq, *dir;
    int w;
    std::string esperado;
  };
  for (const Caso &c : std::vector<Caso>{
           {"Operador", "X", 10, "Operador X"},
           {"Operador", "1234567890", 10, " 1234567890"}, // direita da largura toda: a esquerda some
           {"Operador", "12345678901", 10, " 12345678901"},
           {"Operador longo", "R$ 1,00", 14, "Operad R$ 1,00"},
           {"", "R$ 1,00", 10, "   R$ 1,00"},
           {"Ação", "Só", 10, "Acao    So"}, // os dois dobrados antes de medir
       }) {
    SCOPED_TRACE(testing::Message() << c.esq << " | " << c.dir << " @" << c.w);
    EXPECT_EQ(LinhaDuasColunas(c.esq, c.dir, c.w), c.esperado);
  }
  EXPECT_EQ(Ajustar("abcdef", 4, false), "abcd");
  EXPECT_EQ(Ajustar("ab", 4, false), "ab  ");
  EXPECT_EQ(Ajustar("ab", 4, true), "  ab");
  EXPECT_EQ(Ajustar("ab", -1, true), "");
  // Left padding is (w − length) / 2 with no right padding: "ab" at 7 gets 2 spaces, and the
  // folded "Pao" at 10 gets 3.
  EXPECT_EQ(Centralizar("ab", 7), "  ab"); // nada à direita
  EXPECT_EQ(Centralizar("Pão", 10), "   Pao");
  EXPECT_EQ(Centralizar("abcdef", 4), "abcd");
  EXPECT_EQ(Repetir('-', 5), "-----");
  EXPECT_EQ(Repetir('-', -3), "");
}

TEST(UEscPos, QuebrarTexto) {
  struct Caso {
    const char *nome;
    std::string texto;
    int w;
    std::vector<std::string> esperado;
  };
  const std::string semEspacos(60, 'x');
  for (const Caso &c : std::vector<Caso>{
           {"vazio", "", 10, {}},
           {"só espaços", "    ", 10, {}},
           {"cabe, aparado", "  Pão de mel  ", 20, {"Pao de mel"}},
           {"60 sem espaço em 32", semEspacos, 32, {std::string(32, 'x'), std::string(28, 'x')}},
           {"palavra termina na coluna w", "abcd efgh", 4, {"abcd", "efgh"}},
           {"quebra no último espaço que cabe", "um dois tres quatro", 10, {"um dois", "tres", "quatro"}},
           {"vários espaços entre palavras", "abc    def", 5, {"abc", "def"}},
           // espaço na posição 2 não conta (procura de w+1 até 3): corte seco
           {"espaço cedo demais", "a bcdef", 4, {"a bc", "def"}},
           {"largura 1", "ab c", 1, {"a", "b", "c"}},
           // largura zero ou negativa contaria como sem fim: vale 1
           {"largura 0", "abc", 0, {"a", "b", "c"}},
           {"largura negativa", "ab", -7, {"a", "b"}},
       }) {
    SCOPED_TRACE(c.nome);
    // Starts non-empty to show that QuebrarTexto appends after the existing lines instead of
    // replacing them.
    std::vector<std::string> linhas{"já estava"};
    QuebrarTexto(linhas, c.texto, c.w);
    std::vector<std::string> esperado{"já estava"};
    esperado.insert(esperado.end(), c.esperado.begin(), c.esperado.end());
    EXPECT_EQ(linhas, esperado);
  }
}

// The s suffix keeps the embedded 0x00 in the expected string; a plain char pointer would end
// there.
TEST(UEscPos, Gaveta) {
  EXPECT_EQ(ComandoGaveta(), "\x1B\x70\x00\x19\xFA\x1B\x70\x01\x19\xFA"s);
}

TEST(UEscPosCupom, LinhasDeItensEDesconto) {
  // Desconto até 0,004 não aparece: só a contagem.
  std::string doc = MontarCupomVenda(UmItem({"Pão", "UN", 1, 10}, 0.004), 48, false);
  EXPECT_TRUE(Contem(doc, LinhaDuasColunas("Itens", "1", 48) + "\n"));
  EXPECT_FALSE(Contem(doc, "Subtotal"));
  doc = MontarCupomVenda(UmItem({"Pão", "UN", 1, 10}, 0.01), 48, false);
  EXPECT_TRUE(Contem(doc, LinhaDuasColunas("Subtotal (1 item)", "R$ 10,00", 48) + "\n"));
  EXPECT_TRUE(Contem(doc, LinhaDuasColunas("Desconto", "-R$ 0,01", 48) + "\n"));
  EXPECT_FALSE(Contem(doc, "Itens"));

  // O preço nunca sai cortado: sem caber ao lado do total, a linha de quantidade vai inteira sozinha.
  TDadosCupom d = UmItem({"X", "UN", 2, 1234.56});
  doc = MontarCupomVenda(d, 32, false);
  EXPECT_TRUE(Contem(doc, "\x1B\x45\x00"s + "2,000 UN x R$ 1.234,56\n" + std::string(21, ' ') + "R$ 2.469,12\n"));
  doc = MontarCupomVenda(d, 42, false); // cabe: uma linha só, como sempre
  EXPECT_TRUE(Contem(doc, "\x1B\x45\x00"s + "2,000 UN x R$ 1.234,56" + std::string(9, ' ') + "R$ 2.469,12\n"));
}

TEST(UEscPosCupom, ReimpressaoSemTituloDaVenda) {
  TDadosCupom d = UmItem({"Pão", "UN", 1, 10});
  d.numero = 77;
  EXPECT_TRUE(Contem(MontarCupomVenda(d, 48, false), "VENDA 77\n"));
  d.reimpressao = true;
  const std::string doc = MontarCupomVenda(d, 48, false);
  EXPECT_TRUE(Contem(doc, "\x1B\x45\x01*** REIMPRESSAO ***\n\x1B\x45\x00"sv));
  EXPECT_FALSE(Contem(doc, "VENDA"));
}

// Entrada ruim não quebra o documento: só comandos conhecidos, texto ASCII e nenhuma linha além do papel.
TEST(UEscPosCupom, EntradaRuimAindaDaDocumentoBemFormado) {
  // Every field gets bad input: emoji, embedded command bytes, tabs and LF, 500-character strings,
  // NaN, infinity, negative and huge numbers, and INT32_MIN. Each is tried at the three widths and
  // with both letter sizes.
  const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
  TDadosCupom d;
  d.empresaNome = "Loja \U0001F355 \x1B\x40 Pizza";
  d.empresaEndereco = std::string(500, 'r');
  d.operador = "Operadora com nome muito comprido de verdade mesmo \t\r\n";
  d.caixa = "0\x1D"
            "01";
  d.cliente = "\x07\x08 Cliente \u2014 \U0001F600";
  d.enderecoEntrega = "Rua \x1B\x69 cortada\n\nem linhas";
  d.dataHora = nan;
  d.itens = {{"\U0001F60A\U0001F60A\U0001F60A", "UN", 1, 5},
             {std::string(500, 'n'), "KG", 0, 9.99},
             {"Devolvido", "UN", -3, 2.5},
             {"Pr\x00"
              "eco"s,
              "\x1B", nan, inf},
             {"", "", 1e9, 1e9}};
  d.subtotal = inf;
  d.desconto = nan;
  d.total = -1e12;
  d.divididoPor = -4;
  d.pagamentos = {{"\x1B\x70\x00\x19\xFA"s, nan, -1, inf}, {std::string(300, 'p'), 1, 2, 3}};
  d.numero = INT32_MIN;
  for (int colunas : {48, 42, 32}) {
    for (bool alta : {false, true}) {
      SCOPED_TRACE(testing::Message() << colunas << " colunas, letra alta " << alta);
      const std::string doc = MontarCupomVenda(d, colunas, alta);
      std::vector<std::string> linhas;
      // ASSERT ends this iteration on a malformed document, since its line list would be
      // incomplete.
      ASSERT_TRUE(BemFormado(doc, linhas));
      for (const std::string &l : linhas)
        EXPECT_LE(int(l.size()), colunas) << l;
      // Every document must still end with the same three-byte 0x1D command.
      EXPECT_TRUE(doc.ends_with("\x1D\x56\x01"));
    }
  }
}
