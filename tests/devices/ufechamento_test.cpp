// Relatório de fechamento e comprovante de movimento: byte a byte contra as referências em fixtures/fechamento/
// (reescritas só com TARVIO_REESCREVER_GOLDENS=1; um teste que falha nunca as toca) e as regras de colunas.
#include "devices/ufechamento.h"

#include "core/net/usessao.h"
#include "devices/upreviapapel.h"
#include "platform/files.h"

#include <gtest/gtest.h>

#include "legivel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace std::literals;

namespace {

// Each reference file lives under this folder, and the rewrite branch writes to the same paths it
// otherwise reads.
const std::string kPasta = std::string(TARVIO_FIXTURES) + "/fechamento/";

// Year, month and seconds are fixed, so cases differ only in day, hour and minute. The expected
// lines never carry seconds.
plat::TDateTime Em(int dia, int hora, int min) {
  return plat::EncodeDateTime(2026, 3, dia, hora, min, 10);
}

// Um turno cheio: movimentos fora de ordem (um sem hora, um sem motivo, um motivo comprido) e uma falta de
// R$ 12.345,67 no dinheiro, que a 48 e 42 colunas não cabe na coluna da diferença.
TDadosFechamento TurnoCompleto() {
  TDadosFechamento d;
  d.empresaNome = "Mercadinho São José Ltda";
  d.empresaCnpj = "12.345.678/0001-90";
  d.empresaEndereco = "Av. Brasil, 1500"; // o relatório não imprime o endereço
  d.caixa = "002";
  d.operador = "Maria Aparecida dos Santos Conceição";
  d.abertura = Em(7, 8, 2);
  d.fechamento = Em(7, 18, 47);
  d.trocoInicial = 100;
  d.vendasDinheiro = 1234.5;
  d.itensCancelados = 2;
  d.valorItensCancelados = 12.4;
  d.vendasCanceladas = 1;
  d.valorVendasCanceladas = 45.9;
  d.atendimentos = 37;
  d.vendaTotal = 4321.09; // ticket 116,786... → R$ 116,79
  d.cuponsFiscais = 12;
  d.valorCuponsFiscais = 987.65;
  d.movimentos = {{"sangria", "Retirada para o cofre", Em(7, 12, 30), 500},
                  {"reforco", "Troco em moedas", Em(7, 9, 15), 50},
                  {"despesa", "Pagamento do entregador de gás e água mineral da semana", Em(7, 16, 5), 85.5},
                  {"sangria", "", Em(7, 11, 0), 200},
                  {"sangria", "Depósito", 0, 300}};
  // Paired by index with esperado, so the differences informado − esperado are −12345.67, 0,
  // −10.50, 0 and +15.25.
  d.informado = {100, 850.30, 1200, 0, 315.25};
  d.esperado = {12445.67, 850.30, 1210.50, 0, 300};
  d.caderneta = 75.8;
  return d;
}

// Turno sem nada: sem CNPJ, sem caixa, sem atendimento (sem ticket médio), sem movimento.
TDadosFechamento TurnoVazio() {
  TDadosFechamento d;
  d.empresaNome = "Lanchonete Açaí & Cia";
  d.operador = "Ana";
  d.abertura = Em(6, 22, 10);
  // The shift crosses midnight, running from 22:10 on day 6 to 06:00 on day 7.
  d.fechamento = Em(7, 6, 0);
  return d;
}

// Builds the same sangria receipt, via 1 with caixa "002", at whatever width is asked.
std::string Sangria(int colunas) {
  return MontarMovimento(Em(7, 12, 30), "sangria", "Retirada para o cofre", "Mercadinho São José Ltda", 1, "002",
                         "Maria Aparecida dos Santos Conceição", 500, colunas, false);
}

// As linhas de texto do documento, sem os comandos da impressora.
std::vector<std::string> Linhas(const std::string &doc) {
  std::vector<std::string> r;
  const std::string t = EscPosParaTexto(doc);
  size_t inicio = 0;
  // Only text ended by CRLF is kept. Anything after the last CRLF is dropped, so a missing final
  // line ending hides that line from the checks.
  for (size_t p = t.find("\r\n"); p != std::string::npos; p = t.find("\r\n", inicio)) {
    r.push_back(t.substr(inicio, p - inicio));
    inicio = p + 2;
  }
  return r;
}

bool TemLinha(const std::vector<std::string> &linhas, const std::string &linha) {
  return std::find(linhas.begin(), linhas.end(), linha) != linhas.end();
}

bool Contem(const std::string &doc, std::string_view trecho) {
  return doc.find(trecho) != std::string::npos;
}

} // namespace

// Builds every case in memory first, then either rewrites the fixture files or compares each one
// byte for byte.
TEST(UFechamento, ByteAByteContraAsReferencias) {
  struct Caso {
    const char *arquivo;
    std::string montado;
  };
  const std::vector<Caso> casos = {
      {"fechamento-48.bin", MontarFechamento(TurnoCompleto(), 48, false)},
      {"fechamento-42.bin", MontarFechamento(TurnoCompleto(), 42, false)},
      {"fechamento-32.bin", MontarFechamento(TurnoCompleto(), 32, false)},
      {"fechamento-42-vazio-alta.bin", MontarFechamento(TurnoVazio(), 42, true)},
      {"movimento-48.bin", Sangria(48)},
      {"movimento-42.bin", Sangria(42)},
      {"movimento-32.bin", Sangria(32)},
      // Reforço sem caixa e sem motivo, via 2, letra alta.
      {"movimento-32-reforco-alta.bin", MontarMovimento(Em(7, 12, 30), "reforco", "", "Mercadinho São José Ltda", 2, "",
                                                        "Maria Aparecida dos Santos Conceição", 12345.67, 32, true)},
  };
  // Only the exact value "1" rewrites. In that case each document is written atomically and the
  // comparison is skipped, so a rewrite run cannot fail on content.
  const char *reescrever = std::getenv("TARVIO_REESCREVER_GOLDENS");
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.arquivo);
    if (reescrever && std::string(reescrever) == "1") {
      ASSERT_TRUE(plat::WriteFileAtomic(kPasta + c.arquivo, c.montado));
      continue;
    }
    std::string referencia;
    ASSERT_TRUE(plat::ReadFile(kPasta + c.arquivo, referencia)) << kPasta + c.arquivo;
    if (c.montado != referencia) {
      // i stops at the first differing byte, or at the shorter length when one document is a
      // prefix of the other.
      size_t i = 0;
      while (i < c.montado.size() && i < referencia.size() && c.montado[i] == referencia[i])
        ++i;
      ADD_FAILURE() << "difere no byte " << i << "\n--- montado ---\n"
                    << Legivel(c.montado) << "\n--- referência ---\n"
                    << Legivel(referencia);
    }
  }
}

// Um valor nunca é cortado nem encosta no vizinho; o espaço sai do nome e, sem espaço, os valores descem.
TEST(UFechamento, ColunasNuncaCortamValor) {
  struct Caso {
    const char *nome;
    std::string linha, esperado;
  };
  // At 48 the name gets 12 characters and each value 12. A value needs its length plus one space,
  // so "-R$ 12.345,67" (13) takes 14 and the name gives up 2, leaving 10 + 12 + 12 + 14 = 48. Once
  // even the bare name no longer fits, it goes alone on one line and the values follow
  // right-aligned below: 4 + 16 + 16 + 12 = 48.
  const std::vector<Caso> casos = {
      {"tudo cabe: colunas fixas", QuatroColunas("Débito", "R$ 850,30", "R$ 1,00", "+R$ 0,00", 12, 48),
       "Debito      "s + "   R$ 850,30" + "     R$ 1,00" + "    +R$ 0,00"},
      {"cabeçalho de 42", QuatroColunas("Forma", "Em maos", "Em caixa", "Diferenca", 10, 42),
       "Forma       "s + "   Em maos" + "  Em caixa" + " Diferenca"},
      {"diferença de 13 a 48: o nome cede um", QuatroColunas("Pix", "R$ 0,00", "R$ 0,00", "-R$ 12.345,67", 12, 48),
       "Pix       "s + "     R$ 0,00" + "     R$ 0,00" + " -R$ 12.345,67"},
      // Do tamanho exato da coluna colaria no vizinho ("1.000,00100.000,00"): ganha o espaço também.
      {"valor do tamanho da coluna", QuatroColunas("Pix", "1.000,00", "100.000,00", "-99.000,00", 10, 42),
       "Pix       "s + "  1.000,00" + " 100.000,00" + " -99.000,00"},
      {"sem espaço nem para o nome: valores na linha de baixo",
       QuatroColunas("Dinheiro", "R$ 1.234.567,89", "R$ 1.234.567,89", "+R$ 0,00", 12, 48),
       "Dinheiro\n"s + "    " + " R$ 1.234.567,89" + " R$ 1.234.567,89" + "    +R$ 0,00"},
      {"três colunas a 32", TresColunas("Crédito", "1.200,00", "1.210,50", 32),
       "Credito     "s + "  1.200,00" + "  1.210,50"},
      {"três colunas a 32, milhão", TresColunas("Dinheiro", "1.234.567,89", "0,00", 32),
       "Dinheiro "s + " 1.234.567,89" + "      0,00"},
      {"três colunas a 32, dois milhões descem", TresColunas("Dinheiro", "1.234.567,89", "1.234.567,89", 32),
       "Dinheiro\n"s + "      " + " 1.234.567,89" + " 1.234.567,89"},
  };
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.nome);
    EXPECT_EQ(c.linha, c.esperado);
  }
}

// Qualquer valor sai inteiro em qualquer largura, e nenhuma linha passa do papel até a casa dos milhões.
TEST(UFechamento, TabelaComValoresGrandes) {
  for (double grande : {-12345.67, 123456.78, -1234567.89}) {
    for (int colunas : {48, 42, 32}) {
      SCOPED_TRACE(std::to_string(grande) + " a " + std::to_string(colunas));
      TDadosFechamento d = TurnoVazio();
      d.informado = {grande, 0, 0, 0, 0}; // a diferença é o próprio valor
      const std::string doc = MontarFechamento(d, colunas, false);
      const std::string t = EscPosParaTexto(doc);
      const std::string sinal = grande >= 0 ? "+" : "-";
      // At 48 the table shows R$ amounts and a signed difference, and at 42 the amounts drop R$.
      // Below 42 the cash row is checked only as a two-column line carrying the signed difference.
      if (colunas >= 48) {
        EXPECT_TRUE(Contem(t, " " + FormatarReaisCupom(grande) + " ")) << t;
        EXPECT_TRUE(Contem(t, " " + FormatarSinalCupom(grande) + "\r\n")) << t;
      } else if (colunas >= 42) { // sem "R$" na tabela
        EXPECT_TRUE(Contem(t, " " + FormatarValorCupom(grande) + " ")) << t;
        // FormatarValorCupom gives a minus for negatives but no plus for positives, so the sign is
        // built separately around the absolute value.
        EXPECT_TRUE(Contem(t, " " + sinal + FormatarValorCupom(std::abs(grande)) + "\r\n")) << t;
      } else {
        EXPECT_TRUE(Contem(t, " " + FormatarValorCupom(grande) + " ")) << t;
        EXPECT_TRUE(TemLinha(Linhas(doc), LinhaDuasColunas("Dinheiro", FormatarSinalCupom(grande), 32))) << t;
      }
      // Every text line, not only the cash row, must fit the width.
      for (const std::string &l : Linhas(doc))
        EXPECT_LE(int(l.size()), colunas) << l;
    }
  }
}

TEST(UFechamento, SecoesDeMovimentos) {
  struct Caso {
    const char *nome;
    std::vector<TMovFechamento> movimentos;
    int colunas;
    std::vector<std::string> tem, naoTem;
  };
  const std::string longo = "Conserto da porta de vidro da frente com vidraceiro"; // 51 letras
  // At 32 a movement line is "HH:MM " (6) plus the reason, one space and the value ("-R$ 100,00"
  // is 10). A 15-letter reason makes exactly 32. A 16-letter reason pushes the value onto a line
  // with the hour alone and moves the reason below, indented by two spaces, in pieces of 32 − 2 =
  // 30.
  const std::vector<Caso> casos = {
      {"sem movimento: só retiradas e despesas, vazias",
       {},
       48,
       {"Nenhuma retirada", "Nenhuma despesa", LinhaDuasColunas("TOTAL RETIRADAS", "-R$ 0,00", 48)},
       {"REFORCOS (troco)", "ESTORNOS (devolucoes)", "Nenhum reforco", "Nenhum estorno"}},
      {"estorno com sinal de menos; cancelamentos não são movimentos de dinheiro do papel",
       {{"estorno", "Troca de produto", Em(7, 10, 0), 19.9}, {"cancelamento_item", "x", Em(7, 10, 1), 5}},
       48,
       {"ESTORNOS (devolucoes)", LinhaDuasColunas("10:00 Troca de produto", "-R$ 19,90", 48),
        LinhaDuasColunas("TOTAL ESTORNOS", "-R$ 19,90", 48)},
       {"REFORCOS (troco)", "10:01 x"}},
      {"motivo comprido a 32: hora sozinha e pedaços de 30 com dois espaços",
       {{"despesa", longo, Em(7, 14, 20), 250}},
       32,
       {LinhaDuasColunas("14:20", "-R$ 250,00", 32), "  " + longo.substr(0, 30), "  " + longo.substr(30)},
       {}},
      {"hora + motivo + valor + 1 exatamente no papel fica numa linha",
       {{"sangria", std::string(32 - 6 - 10 - 1, 'm'), Em(7, 14, 20), 100}},
       32,
       {"14:20 " + std::string(15, 'm') + " -R$ 100,00"},
       {}},
      {"um a mais desce",
       {{"sangria", std::string(16, 'm'), Em(7, 14, 20), 100}},
       32,
       {LinhaDuasColunas("14:20", "-R$ 100,00", 32), "  " + std::string(16, 'm')},
       {}},
      {"sem hora e motivo comprido: a linha do valor fica sem nada à esquerda",
       {{"sangria", std::string(40, 'm'), 0, 100}},
       32,
       {LinhaDuasColunas("", "-R$ 100,00", 32), "  " + std::string(30, 'm'), "  " + std::string(10, 'm')},
       {}},
      {"motivo só de emoji conta como sem motivo",
       {{"reforco", "\U0001F4B0", Em(7, 9, 0), 10}},
       48,
       {LinhaDuasColunas("09:00 sem motivo", "+R$ 10,00", 48)},
       {}},
  };
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.nome);
    // TurnoVazio keeps every other section empty, so only the movements vary.
    TDadosFechamento d = TurnoVazio();
    d.movimentos = c.movimentos;
    const std::vector<std::string> linhas = Linhas(MontarFechamento(d, c.colunas, false));
    for (const std::string &l : c.tem)
      EXPECT_TRUE(TemLinha(linhas, l)) << "falta: [" << l << "]";
    // A naoTem entry must not appear even inside a line, which is stricter than the whole-line
    // match used for tem.
    for (const std::string &l : c.naoTem)
      for (const std::string &linha : linhas)
        EXPECT_EQ(linha.find(l), std::string::npos) << linha;
  }
}

// Ordem de criado_em, estável nos empates; o total é a soma dos movimentos, não o campo do resumo.
TEST(UFechamento, MovimentosEmOrdemDeHora) {
  TDadosFechamento d = TurnoVazio();
  d.sangrias = 999; // só o resumo; o papel soma os movimentos
  d.movimentos = {{"sangria", "C", Em(7, 15, 0), 0.1},
                  {"sangria", "A", Em(7, 9, 0), 0.2},
                  {"sangria", "B1", Em(7, 12, 0), 1},
                  {"sangria", "B2", Em(7, 12, 0), 2}};
  const std::vector<std::string> linhas = Linhas(MontarFechamento(d, 48, false));
  // Lines with ":" in the third position are taken as "HH:MM reason" lines, and the reason runs
  // from index 6 to the next space.
  std::vector<std::string> motivos;
  for (const std::string &l : linhas)
    if (l.size() > 6 && l[2] == ':')
      motivos.push_back(l.substr(6, l.find(' ', 6) - 6));
  EXPECT_EQ(motivos, (std::vector<std::string>{"A", "B1", "B2", "C"}));
  // Here the total is 0.1 + 0.2 + 1 + 2 = 3.30.
  EXPECT_TRUE(TemLinha(linhas, LinhaDuasColunas("TOTAL RETIRADAS", "-R$ 3,30", 48)));
}

// Diferenças arredondadas a centavos antes do sinal: 0,1 + 0,2 contra 0,3 não é "-R$ 0,00".
TEST(UFechamento, DiferencaArredondadaAntesDoSinal) {
  TDadosFechamento d = TurnoVazio();
  // In double, 0.1 + 0.2 is slightly above 0.3, so the two amounts differ by a tiny nonzero value.
  // That difference must print as +R$ 0,00, the form zero takes.
  d.informado = {0.1 + 0.2, 0, 0, 0, 0};
  d.esperado = {0.3, 0, 0, 0, 0};
  for (int colunas : {48, 42, 32}) {
    SCOPED_TRACE(colunas);
    const std::string t = EscPosParaTexto(MontarFechamento(d, colunas, false));
    // Uses the same three layouts as the large-value test: R$ and signed columns at 48, bare
    // numbers at 42, and a two-column line below that.
    const std::string linhaDinheiro = colunas >= 48 ? "Dinheiro    "s + "     R$ 0,30" + "     R$ 0,30" + "    +R$ 0,00"
                                      : colunas >= 42 ? "Dinheiro    "s + "      0,30" + "      0,30" + "     +0,00"
                                                      : LinhaDuasColunas("Dinheiro", "+R$ 0,00", colunas);
    EXPECT_TRUE(Contem(t, linhaDinheiro + "\r\n")) << t;
    EXPECT_TRUE(Contem(t, LinhaDuasColunas("DIFERENCA", "+R$ 0,00", colunas)));
  }
}

TEST(UFechamento, ComprovanteDeMovimento) {
  struct Caso {
    const char *tipo, *titulo;
  };
  // Matching is case-sensitive: "Sangria" and the empty type both get the estorno title.
  for (const Caso &c : std::vector<Caso>{{"sangria", "SANGRIA (RETIRADA)"},
                                         {"reforco", "REFORCO (SUPRIMENTO)"},
                                         {"despesa", "DESPESA PAGA DO CAIXA"},
                                         {"estorno", "ESTORNO (DEVOLUCAO)"},
                                         {"Sangria", "ESTORNO (DEVOLUCAO)"},
                                         {"", "ESTORNO (DEVOLUCAO)"}}) {
    SCOPED_TRACE(c.tipo);
    const std::vector<std::string> linhas =
        Linhas(MontarMovimento(Em(7, 12, 30), c.tipo, "", "Loja", 2, "", "Ana", 5, 32, false));
    // Requires at least four lines, so indexes 1 and 3 exist before they are read.
    ASSERT_GE(linhas.size(), 4u);
    EXPECT_EQ(linhas[1], c.titulo);
    // Sem caixa, a data sozinha na primeira linha; sem motivo, nenhuma linha de motivo.
    EXPECT_EQ(linhas[3], LinhaDuasColunas("07/03/2026 12:30", "", 32));
    // "Motivo: " alone is what an empty reason would print.
    EXPECT_FALSE(TemLinha(linhas, "Motivo: "));
    EXPECT_TRUE(TemLinha(linhas, Centralizar("Via 2 de 2", 32)));
  }
  // O motivo sai numa linha só, mesmo passando do papel.
  const std::string motivo(50, 'x');
  // "Motivo: " plus 50 letters makes a 58-character line on 32-column paper.
  EXPECT_TRUE(TemLinha(Linhas(MontarMovimento(0, "sangria", motivo, "Loja", 1, "1", "Ana", 5, 32, false)),
                       "Motivo: " + motivo));
}

// PreviaPapel returns the paper preview as lines, and each section title must appear three times,
// once per width.
TEST(UFechamento, NaPreviaDoPapel) {
  const std::vector<std::string> previa = PreviaPapel(false);
  for (const char *secao : {"--- FECHAMENTO DE CAIXA ---", "--- SANGRIA (via 1) ---"})
    EXPECT_EQ(std::count(previa.begin(), previa.end(), std::string(secao)), 3) << secao;
  // Cada largura com o seu relatório: a linha de '=' do tamanho do papel.
  for (int colunas : {48, 42, 32})
    EXPECT_TRUE(TemLinha(previa, std::string(size_t(colunas), '='))) << colunas;
}

// Montar nunca falha: larguras fora do comum do config.ini (16 a 255) e números absurdos dão um documento
// inteiro, com cada valor normal sem passar do papel a partir de 32 colunas.
TEST(UFechamento, LargurasEValoresForaDoComum) {
  // HUGE_VAL is positive infinity for double.
  const double nan = std::nan(""), inf = HUGE_VAL;
  for (int colunas : {16, 20, 31, 32, 41, 47, 80, 255}) {
    SCOPED_TRACE(colunas);
    for (const std::string &doc :
         {MontarFechamento(TurnoCompleto(), colunas, false),
          MontarMovimento(Em(7, 1, 2), "despesa", std::string(300, 'z'), "Loja", 1, "1", "Ana", 1, colunas, true)}) {
      // rfind with position 0 tests only the start, so this checks that the document begins with
      // 0x1B 0x40.
      EXPECT_EQ(doc.rfind("\x1B\x40", 0), 0u);
      // substr(size − 3) assumes at least three bytes, and the last three must be the same 0x1D
      // command at every width.
      EXPECT_EQ(doc.substr(doc.size() - 3), "\x1D\x56\x01");
    }
    if (colunas >= 32) {
      for (const std::string &l : Linhas(MontarFechamento(TurnoCompleto(), colunas, false)))
        EXPECT_LE(int(l.size()), colunas) << l;
    }

    TDadosFechamento d = TurnoCompleto();
    // Each payment form gets a different broken number: NaN, both infinities, 1e300 and a tiny
    // negative.
    d.informado = {nan, inf, -inf, 1e300, -1e-9};
    d.vendaTotal = nan;
    d.abertura = nan;
    // A NaN opening time, a 1e300 closing and a movement with infinite time and NaN value must
    // still let the document finish.
    d.fechamento = 1e300;
    d.movimentos.push_back({"sangria", "x", inf, nan});
    const std::string doc = MontarFechamento(d, colunas, false);
    EXPECT_EQ(doc.substr(doc.size() - 3), "\x1D\x56\x01");
    // A movement with NaN time, empty texts and an infinite value must still produce bytes.
    EXPECT_FALSE(MontarMovimento(nan, "sangria", "", "", 1, "", "", inf, colunas, false).empty());
  }
}
