#include "platform/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Só A-Z mudam, em qualquer localidade: os bytes de UTF-8 (acentos, "Ç", "É") passam iguais.
TEST(Text, AsciiLower) {
  struct Caso {
    std::string entrada, saida;
  };
  const std::vector<Caso> casos = {
      {"", ""},
      {"ABC xyz 09 @[`{", "abc xyz 09 @[`{"},
      {"Could Not RESOLVE host", "could not resolve host"},
      {"ÇÃO Émail", "ÇÃo Émail"},
      {std::string("\xC0\xDE\xFF\x80", 4), std::string("\xC0\xDE\xFF\x80", 4)},
  };
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.entrada);
    EXPECT_EQ(plat::AsciiLower(c.entrada), c.saida);
  }
  for (int b = 0; b < 256; ++b) {
    const char c = char(b);
    EXPECT_EQ(plat::AsciiLower(c), b >= 'A' && b <= 'Z' ? char(b + 32) : c) << b;
  }
}
