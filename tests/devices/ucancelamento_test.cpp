// Comprovantes de cancelamento e a página de teste: byte a byte contra as referências em fixtures/cancelamento/
// (reescritas só com TARVIO_REESCREVER_GOLDENS=1) e as regras que os distinguem (número e total só no carrinho
// inteiro, "Venda das" sem número, quantidade com vírgula sem depender do formato do processo).
#include "devices/ucancelamento.h"

#include "core/net/usessao.h"
#include "devices/upaginateste.h"
#include "devices/upreviapapel.h"

#include <gtest/gtest.h>

#include "legivel.h"

#include <clocale>
#include <string>
#include <vector>

namespace {

// The folder comes from the TARVIO_FIXTURES build value, and each case appends its file name to
// it.
const std::string kPasta = std::string(TARVIO_FIXTURES) + "/cancelamento/";

class Comprovantes : public ::testing::Test {
protected:
  // The server clock is frozen at 31/01/2026 14:05:09, so the printed "31/01/2026 14:05" and the
  // golden bytes come out the same on every run.
  void SetUp() override { FixarAgoraServidor(plat::EncodeDateTime(2026, 1, 31, 14, 5, 9)); }
  // Setting it back to 0 after each test undoes what SetUp froze.
  void TearDown() override { FixarAgoraServidor(0); }

  // A single weighed item, with false as the fourth argument: the text must have no "01. "
  // numbering and no "Total cancelado", and the line total is 1.5 × 59.90 = R$ 89,85.
  static std::string Item(int colunas, bool alta = false) {
    return MontarCancelamentoItens("ITEM CANCELADO", "Mercadinho São José Ltda", "Maria Aparecida dos Santos", false,
                                   {{"Queijo Prato Fatiado", "KG", 59.9, 1.5}}, "Gerente João (pelo celular)", "002",
                                   colunas, alta);
  }
  // The whole cart, with true: the items are numbered and a total is printed, 2 × 4.99 = 9.98 plus
  // 0.355 × 14.90 = 5.2895, giving R$ 15,27.
  static std::string Carrinho(int colunas) {
    return MontarCancelamentoItens("VENDA CANCELADA", "Mercadinho São José Ltda", "Maria Aparecida dos Santos", true,
                                   {{"Leite Integral 1L", "UN", 4.99, 2}, {"Pão Francês", "KG", 14.9, 0.355}},
                                   "Código do celular (cód 0042)", "002", colunas, false);
  }
  // A numero of 0 also empties the payment form and the reason, which is the "Venda das" case with
  // no number; 27 with nfce true gives "Venda no 27" and the SEFAZ line.
  static std::string Venda(int colunas, int numero, bool nfce, bool alta = false) {
    return MontarCancelamentoVenda("Mercadinho São José Ltda", "Maria Aparecida dos Santos", "002", nfce, 123.45,
                                   numero, "13:42", numero ? "Cartão de Crédito" : "",
                                   numero ? "Cliente desistiu da compra depois de passar o cartão, estorno combinado"
                                          : "",
                                   "Gerente João (cód 0042)", colunas, alta);
  }
};

TEST_F(Comprovantes, ByteAByteContraAsReferencias) {
  struct Caso {
    const char *arquivo;
    std::string montado;
  };
  const std::vector<Caso> casos = {
      {"item-48.bin", Item(48)},
      {"item-32-alta.bin", Item(32, true)},
      {"carrinho-48.bin", Carrinho(48)},
      {"carrinho-32.bin", Carrinho(32)},
      {"venda-48.bin", Venda(48, 27, true)},
      {"venda-32.bin", Venda(32, 27, true)},
      {"venda-48-sem-numero.bin", Venda(48, 0, false)},
      {"venda-32-sem-numero-alta.bin", Venda(32, 0, false, true)},
      {"teste-48-imagem.bin", MontarTeste(48, false, "imagem")},
      {"teste-32-nativo.bin", MontarTeste(32, false, "nativo")},
      {"teste-48-bematech-alta.bin", MontarTeste(48, true, "bematech")},
  };
  // The trace names the fixture file, so a failure shows which document differs and at which byte.
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.arquivo);
    CompararComReferencia(kPasta + c.arquivo, c.montado);
  }
}

// O que um comprovante mostra e o outro não, em texto.
TEST_F(Comprovantes, LinhasQueDistinguem) {
  struct Caso {
    const char *nome;
    std::string doc;
    std::vector<std::string> tem, naoTem;
  };
  const std::vector<Caso> casos = {
      {"uma linha: sem número e sem total",
       Item(48),
       {"ITEM CANCELADO", "Queijo Prato Fatiado", "   1,5 KG x R$ 59,90", "R$ 89,85", "31/01/2026 14:05",
        "Liberado por"},
       {"01. ", "Total cancelado", "VENDA CANCELADA"}},
      {"carrinho: numerado e com total",
       Carrinho(48),
       {"01. Leite Integral 1L", "02. Pao Frances", "   0,355 KG x R$ 14,90", "Total cancelado", "R$ 15,27",
        "VENDA CANCELADA"},
       {"ITEM CANCELADO"}},
      {"venda com número e nota",
       Venda(48, 27, true),
       {"Venda no 27 das 13:42", "Cartao de Credito", "Total cancelado", "R$ 123,45", "cancelada na SEFAZ",
        "Motivo: Cliente desistiu"},
       {"Venda das"}},
      {"venda sem número, sem forma, sem motivo",
       Venda(32, 0, false),
       {"Venda das 13:42", "Motivo:"},
       {"NFC-e", "Forma"}},
  };
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.nome);
    // The expected strings have no accents ("Pao Frances" for "Pão Francês"), so the checks run
    // against the printed form of the text.
    const std::string t = EscPosParaTexto(c.doc);
    for (const std::string &s : c.tem)
      EXPECT_NE(t.find(s), std::string::npos) << s << "\n" << t;
    for (const std::string &s : c.naoTem)
      EXPECT_EQ(t.find(s), std::string::npos) << s << "\n" << t;
  }
}

// A quantidade no papel: até três casas, vírgula, sem zeros à direita; o formato numérico do processo não muda nada.
TEST(QuantidadeNoPapel, VirgulaSemDependerDoProcesso) {
  // The current value is copied at once, because a later setlocale call may overwrite the string
  // this pointer refers to.
  const char *antes = std::setlocale(LC_NUMERIC, nullptr);
  const std::string guardado = antes ? antes : "C";
  // If the machine lacks this locale, setlocale fails and the process stays in "C", so the cases
  // still run, just without the comma locale.
  std::setlocale(LC_NUMERIC, "pt_BR.UTF-8"); // quando a máquina o tem; senão segue no "C"
  const std::vector<std::pair<double, std::string>> casos = {
      {1, "1"}, {1.5, "1,5"}, {0.355, "0,355"}, {2.25, "2,25"}, {0.0004, "0"}, {1234.5, "1234,5"}, {10, "10"}};
  for (const auto &[q, esperado] : casos) {
    SCOPED_TRACE(esperado);
    EXPECT_EQ(QuantidadePapel(q), esperado);
  }
  // Restores the saved locale so later tests format numbers as before.
  std::setlocale(LC_NUMERIC, guardado.c_str());
}

} // namespace
