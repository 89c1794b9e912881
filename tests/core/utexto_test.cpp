/*
 * Checks the text helpers from core/utexto.h against tables of expected output. They cover
 * currency, three-decimal and digits-to-cents formatting, clock time, the Christmas-season window,
 * number/text conversion under a TFormatoNumero, UTF-8 character handling, document masks and
 * integer cents. Most tests loop over a local Caso table and wrap each check in SCOPED_TRACE, so a
 * failing row names its input. The test that swaps RelogioServidor puts the previous clock back
 * before returning, so later tests see the original.
 */
#include "core/utexto.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {
// The currency symbol and the amount are joined by this no-break space rather than an ordinary
// space, so every expected FormatarReais string is built from it.
const std::string kNbsp = "\u00A0";
}

TEST(UTexto, FormatarReais) {
  struct Caso {
    double valor;
    std::string esperado;
  };
  // Infinity, like NaN, must come out as zero reais rather than as text such as inf.
  const double inf = std::numeric_limits<double>::infinity();
  // Rows check thousand dots at 1000 and 100000, and the minus sign placed before the symbol. They
  // also check that -0.0 prints without a minus.
  for (const Caso &c : std::vector<Caso>{
           {0, "R$" + kNbsp + "0,00"},
           {1234567.891, "R$" + kNbsp + "1.234.567,89"},
           {0.125, "R$" + kNbsp + "0,12"}, // metade exata: vai para o centavo par
           {0.375, "R$" + kNbsp + "0,38"},
           {2.5, "R$" + kNbsp + "2,50"},
           {1000, "R$" + kNbsp + "1.000,00"},
           {100000, "R$" + kNbsp + "100.000,00"},
           {-12.5, "-R$" + kNbsp + "12,50"},
           {-1234.5, "-R$" + kNbsp + "1.234,50"},
           {-0.004, "-R$" + kNbsp + "0,00"}, // arredonda a zero mas continua negativo
           {-0.0, "R$" + kNbsp + "0,00"},
           {1e20, "R$" + kNbsp + "100.000.000.000.000.000.000,00"}, // sem estourar um inteiro de 64 bits
           {std::nan(""), "R$" + kNbsp + "0,00"},
           {inf, "R$" + kNbsp + "0,00"},
       }) {
    SCOPED_TRACE(testing::Message() << c.valor);
    EXPECT_EQ(FormatarReais(c.valor), c.esperado);
  }
}

TEST(UTexto, FormatarTresCasas) {
  struct Caso {
    double valor;
    const char *esperado;
  };
  // There is no currency symbol and always exactly three decimals, so 1.25 gives 1,250.
  for (const Caso &c : std::vector<Caso>{{0, "0,000"},
                                         {1.25, "1,250"},
                                         {-0.5, "-0,500"},
                                         {-0.0004, "-0,000"}, // o sinal fica
                                         {0.0015, "0,002"},   // metades exatas em milésimos: vão para o par
                                         {0.0025, "0,002"},
                                         {1234567.891, "1234567,891"}}) { // sem milhar
    SCOPED_TRACE(testing::Message() << c.valor);
    EXPECT_EQ(FormatarTresCasas(c.valor), c.esperado);
  }
}

TEST(UTexto, FormatarDuasCasas) {
  struct Caso {
    const char *digitos;
    const char *esperado;
  };
  // The digits are read as an integer count of cents, and the last two become the decimals: "5"
  // gives 0,05 and "1234" gives 12,34. Anything other than one optional minus followed by digits
  // yields 0,00.
  for (const Caso &c : std::vector<Caso>{{"", "0,00"},
                                         {"abc", "0,00"},
                                         {"12a", "0,00"},
                                         {"1234", "12,34"},
                                         {"5", "0,05"},
                                         {"007", "0,07"},
                                         {"100", "1,00"},
                                         {"-5", "-0,05"}, // o sinal na frente, não "0,-5"
                                         {"-1234", "-12,34"},
                                         {"--5", "0,00"},
                                         {"9223372036854775807", "92233720368547758,07"},
                                         {"9223372036854775808", "0,00"}}) { // não cabe em 64 bits
    SCOPED_TRACE(c.digitos);
    EXPECT_EQ(FormatarDuasCasas(c.digitos), c.esperado);
  }
}

TEST(UTexto, FormatarHora) {
  // Only hours, minutes and seconds are printed, each zero-padded to two digits, and the date is
  // ignored.
  EXPECT_EQ(FormatarHora(plat::EncodeDateTime(2024, 3, 5, 7, 8, 9)), "07:08:09");
  // The 999 milliseconds are dropped rather than rounded, so the time does not roll over to
  // midnight.
  EXPECT_EQ(FormatarHora(plat::EncodeDateTime(2024, 3, 5, 23, 59, 59, 999)), "23:59:59");
  EXPECT_EQ(FormatarHora(plat::EncodeDateTime(2024, 3, 5, 0, 0, 0)), "00:00:00");
}

TEST(UTexto, EhNatalDe16DeNovembroA6DeJaneiro) {
  struct Caso {
    int mes, dia;
    bool natal;
  };
  for (const Caso &c : std::vector<Caso>{{11, 15, false},
                                         {11, 16, true},
                                         {12, 1, true},
                                         {12, 31, true},
                                         {1, 1, true},
                                         {1, 6, true},
                                         {1, 7, false},
                                         {7, 20, false}}) {
    SCOPED_TRACE(testing::Message() << c.dia << "/" << c.mes);
    // Every row uses 23:30, so the first and last days of the window must count late in the day
    // too.
    EXPECT_EQ(EhNatal(plat::EncodeDateTime(2024, c.mes, c.dia, 23, 30, 0)), c.natal);
  }
}

TEST(UTexto, EhNatalPeloRelogioDoServidor) {
  // The argument-less EhNatal takes its date from RelogioServidor, so the test swaps in fixed
  // clocks and keeps the old one to restore.
  auto antigo = RelogioServidor;
  RelogioServidor = [] { return plat::EncodeDateTime(2024, 12, 24, 12, 0, 0); };
  EXPECT_TRUE(EhNatal());
  RelogioServidor = [] { return plat::EncodeDateTime(2024, 6, 24, 12, 0, 0); };
  EXPECT_FALSE(EhNatal());
  // EXPECT failures do not abort the test, so this restore runs even when a check fails.
  RelogioServidor = antigo;
}

TEST(UTexto, NumerosNoFormatoPonto) {
  EXPECT_EQ(NumeroEmTexto(1234.5, 2, FormatoPonto), "1234.50");
  EXPECT_EQ(NumeroEmTexto(-0.25, 3, FormatoPonto), "-0.250");
  EXPECT_EQ(NumeroEmTexto(1.5, 0, FormatoPonto), "2");
  // This format uses the comma as the decimal separator, both when printing and when parsing
  // below.
  const TFormatoNumero virgula{',', '.'};
  EXPECT_EQ(NumeroEmTexto(1.5, 1, virgula), "1,5");

  struct Caso {
    const char *texto;
    bool ok;
    double valor;
  };
  for (const Caso &c : std::vector<Caso>{{"1.5", true, 1.5},
                                         {" -2.25 ", true, -2.25},
                                         {"+3", true, 3},
                                         {"1,5", false, 0}, // a vírgula não é o separador deste formato
                                         {"1.000.000", false, 0},
                                         {"1e3", false, 0},
                                         {"inf", false, 0},
                                         {"", false, 0},
                                         {"abc", false, 0}}) {
    SCOPED_TRACE(c.texto);
    // Seeded with -99 so the next check can tell an untouched output from a parsed value.
    // Surrounding spaces and a leading plus are accepted, while grouping, exponents and inf are
    // rejected.
    double v = -99;
    EXPECT_EQ(TextoEmNumero(c.texto, v, FormatoPonto), c.ok);
    EXPECT_EQ(v, c.ok ? c.valor : -99); // falha não mexe na saída
  }
  double v = 0;
  EXPECT_TRUE(TextoEmNumero("1,5", v, virgula));
  EXPECT_EQ(v, 1.5);
}

// Texto digitado: nunca meio caractere, e nada de controle entra como se fosse letra.
TEST(UTexto, TextoDigitadoEmUtf8) {
  struct Caso {
    std::string texto;
    size_t caracteres;
    std::string semOUltimo;
  };
  // Counts are of UTF-8 characters, so the two-byte ç, the three-byte € and the four-byte emoji
  // each count as one. A lone continuation byte counts as nothing.
  const std::vector<Caso> casos = {
      {"", 0, ""},    {"abc", 3, "ab"}, {"pão", 3, "pã"},  {"ção", 3, "çã"}, {"a€", 2, "a"},
      {"x😀", 2, "x"}, {"\x80", 0, ""},  {"a\xC3", 2, "a"}, // byte inicial sem continuação: sai inteiro
  };
  for (const auto &c : casos) {
    SCOPED_TRACE(c.texto);
    EXPECT_EQ(ContarCaracteres(c.texto), c.caracteres);
    std::string t = c.texto;
    TirarUltimoCaractere(t);
    EXPECT_EQ(t, c.semOUltimo);
  }

  // A string passes only when it is one whole character that is not a control code. The no-break
  // space passes, while tab, carriage return, DEL, C1 codes and the empty string fail.
  const std::vector<std::pair<std::string, bool>> imprimiveis = {
      {"a", true},     {" ", true},   {"ç", true},   {"€", true},     {"\u00A0", true},
      {"", false},     {"\t", false}, {"\r", false}, {"\x7F", false}, {"\u0085", false}, // C1
      {"\x9F", false},                                                                   // continuação solta
  };
  for (const auto &[c, esperado] : imprimiveis) {
    SCOPED_TRACE(c);
    EXPECT_EQ(CaractereImprimivel(c), esperado);
  }

  // Spaces, tabs, CR and LF are removed from both ends, while the inner space is kept.
  EXPECT_EQ(Aparado("  \t caixa 1 \r\n"), "caixa 1");
  EXPECT_EQ(Aparado(" \t "), "");
}

// Digitando, a máscara vai até onde os dígitos chegaram; completa, só 11 ou 14 dígitos a ganham.
TEST(UTexto, MascaraDocumentoDe0A15Digitos) {
  // Each row uses the first n digits of this string, as if n digits had been typed.
  const std::string d = "123456789012345";
  struct Caso {
    size_t n;
    const char *digitando, *completa;
  };
  // While typing, up to 11 digits follow the 000.000.000-00 layout, and from 12 on the
  // 00.000.000/0000-00 layout, with extra digits appended. The complete form masks only 11 or 14
  // digits and returns other lengths unchanged.
  const std::vector<Caso> casos = {
      {0, "", ""},
      {1, "1", "1"},
      {2, "12", "12"},
      {3, "123", "123"},
      {4, "123.4", "1234"},
      {5, "123.45", "12345"},
      {6, "123.456", "123456"},
      {7, "123.456.7", "1234567"},
      {8, "123.456.78", "12345678"},
      {9, "123.456.789", "123456789"},
      {10, "123.456.789-0", "1234567890"},
      {11, "123.456.789-01", "123.456.789-01"},
      {12, "12.345.678/9012-", "123456789012"},
      {13, "12.345.678/9012-3", "1234567890123"},
      {14, "12.345.678/9012-34", "12.345.678/9012-34"},
      {15, "12.345.678/9012-345", "123456789012345"},
  };
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.n);
    EXPECT_EQ(MascaraDocumento(d.substr(0, c.n), TMascaraDocumento::Digitando), c.digitando);
    EXPECT_EQ(MascaraDocumento(d.substr(0, c.n)), c.completa);
  }
  // Completa não mascara o que não é só dígitos.
  EXPECT_EQ(MascaraDocumento("529.982.24725"), "529.982.24725");
  EXPECT_EQ(MascaraDocumento("5299822472a"), "5299822472a");
}

// Os centavos inteiros seguem a regra de ArredondarCentavos: meio centavo exato vai para o par.
TEST(UTexto, EmCentavos) {
  struct Caso {
    double reais;
    int64_t centavos;
  };
  // 0.1 + 0.2 is slightly above 0.3 in binary yet must give 30. 12.344999 is below the half cent,
  // so it gives 1234.
  const std::vector<Caso> casos = {
      {0, 0},        {12.34, 1234},   {0.1 + 0.2, 30},  {19.99, 1999},     {0.125, 12},    {0.375, 38},
      {-0.125, -12}, {-12.34, -1234}, {1e6, 100000000}, {12.344999, 1234}, {12.346, 1235},
  };
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.reais);
    EXPECT_EQ(EmCentavos(c.reais), c.centavos);
    // Dividing the integer cents by 100 must equal ArredondarCentavos exactly, which ties both
    // functions to the same rounding.
    EXPECT_EQ(double(EmCentavos(c.reais)) / 100.0, ArredondarCentavos(c.reais));
  }
}
