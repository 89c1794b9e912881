// Peças do substituto testadas sem servidor: datas do PostgreSQL e do HTTP, e a leitura da query string.
#include "backend/uconsulta.h"
#include "backend/utempo.h"

#include <gtest/gtest.h>

using namespace backend;

// Each input is read into int64 microseconds and written back in UTC with +00:00. Trailing zeros
// of the fraction are dropped, and digits beyond six are cut off, not rounded (.1234567 becomes
// .123456). The offsets are applied: 21:02 at -03:00 is 00:02 the next day, and 05:32+0530 is
// 00:02.
TEST(Unidades, DataHoraIdaEVolta) {
  struct Caso {
    std::string entrada, saida;
  };
  const std::vector<Caso> casos = {
      {"2025-03-01T00:02:00.5Z", "2025-03-01T00:02:00.5+00:00"},
      {"2025-03-01T00:02:00.500000+00:00", "2025-03-01T00:02:00.5+00:00"},
      {"2025-03-01T00:02:00Z", "2025-03-01T00:02:00+00:00"},
      {"2025-03-01 00:02:00", "2025-03-01T00:02:00+00:00"},
      {"2025-03-01T00:02", "2025-03-01T00:02:00+00:00"},
      {"2025-02-28T21:02:00-03:00", "2025-03-01T00:02:00+00:00"},
      {"2025-03-01T05:32:00+0530", "2025-03-01T00:02:00+00:00"},
      {"2025-03-01T00:02:00.1234567Z", "2025-03-01T00:02:00.123456+00:00"},
      {"2024-02-29", "2024-02-29T00:00:00+00:00"},
      {"1969-12-31T23:59:59.5Z", "1969-12-31T23:59:59.5+00:00"},
  };
  for (const auto &c : casos) {
    SCOPED_TRACE(c.entrada);
    int64_t us = 0;
    ASSERT_TRUE(LerDataHora(c.entrada, us));
    EXPECT_EQ(FormatarDataHora(us), c.saida);
  }
  // Rejected inputs include month 13, Feb 29 in 2025 (not a leap year), hour 24, an hour without
  // minutes, an unknown suffix, a dot with no digits, and a one-digit offset.
  for (const std::string ruim : {"", "ontem", "2025-13-01", "2025-02-29", "2025-03-01T24:00:00Z", "2025-03-01T10",
                                 "2025-03-01T10:00:00X", "2025-03-01T10:00:00.Z", "2025-03-01T10:00:00+3"}) {
    SCOPED_TRACE(ruim);
    int64_t us = 0;
    EXPECT_FALSE(LerDataHora(ruim, us));
  }
}

TEST(Unidades, DataHttp) {
  int64_t us = 0;
  ASSERT_TRUE(LerDataHora("2025-03-01T14:05:09.9Z", us));
  // The HTTP date drops the fraction: .9 does not round 09 up to 10.
  EXPECT_EQ(DataHttp(us), "Sat, 01 Mar 2025 14:05:09 GMT");
}

TEST(Unidades, QueryDecodificadaNaOrdem) {
  // Pairs keep their order. %XX is decoded and "+" becomes a space. A key without "=" gets an
  // empty value, and an invalid escape such as %ZZ stays as written.
  const TParams ps = SepararQuery("b=gt.2025-03-01T00%3A00%3A00%2B00%3A00&a=eq.um+dois&c=&d&e=%ZZ");
  const TParams esperado = {
      {"b", "gt.2025-03-01T00:00:00+00:00"}, {"a", "eq.um dois"}, {"c", ""}, {"d", ""}, {"e", "%ZZ"}};
  EXPECT_EQ(ps, esperado);
}

TEST(Unidades, LeituraDaConsulta) {
  TConsulta c;
  TErroPg e;
  ASSERT_TRUE(LerConsulta({{"select", "id,nome:n,empresas!fk(nome,uf),itens(x,sub(y))"},
                           {"or", "(a.is.null,not.and(b.eq.1,c.in.(\"x,y\",z)))"},
                           {"order", "a.desc.nullslast,b"},
                           {"limit", "5"},
                           {"offset", "10"},
                           {"on_conflict", "empresa_id,aparelho_id"}},
                          c, e))
      << e.message;
  ASSERT_EQ(c.selecao.size(), 4u);
  // In "nome:n" the part before the colon is the alias and the part after it is the name.
  EXPECT_EQ(c.selecao[1].nome, "n");
  EXPECT_EQ(c.selecao[1].alias, "nome");
  EXPECT_TRUE(c.selecao[2].embutido);
  // The "!fk" hint is removed from the embed's name.
  EXPECT_EQ(c.selecao[2].nome, "empresas");
  EXPECT_EQ(c.selecao[3].filhos[1].filhos[0].nome, "y");
  ASSERT_EQ(c.filtros.size(), 1u);
  const TFiltro &ou = c.filtros[0];
  EXPECT_TRUE(ou.grupo && ou.ou);
  EXPECT_TRUE(ou.filhos[1].grupo && !ou.filhos[1].ou && ou.filhos[1].negado);
  // A quoted in. item keeps its comma and stays a single element.
  EXPECT_EQ(ou.filhos[1].filhos[1].lista, (std::vector<std::string>{"x,y", "z"}));
  EXPECT_TRUE(c.ordem[0].desc);
  EXPECT_EQ(c.ordem[0].nulos, 2);
  EXPECT_FALSE(c.ordem[1].desc);
  EXPECT_EQ(c.limite, 5);
  EXPECT_EQ(c.deslocamento, 10);
  EXPECT_EQ(c.conflito, (std::vector<std::string>{"empresa_id", "aparelho_id"}));
}
