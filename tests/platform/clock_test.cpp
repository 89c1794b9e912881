/*
 * Checks that encoding a date and time and decoding it gives back every field for each case, and
 * that noon on 1899-12-30 encodes as 0.5, so values are measured in days. It also checks that the
 * frozen test clock moves only through Advance.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

TEST(Relogio, DatasIdaEVolta) {
  struct Caso {
    int a, m, d, h, n, s;
  } casos[] = {{1899, 12, 30, 0, 0, 0}, {2024, 2, 29, 23, 59, 59}, {2026, 1, 31, 14, 5, 0}, {1970, 1, 1, 0, 0, 1}};
  for (auto c : casos) {
    SCOPED_TRACE(c.a);
    auto p = plat::DecodeDateTime(plat::EncodeDateTime(c.a, c.m, c.d, c.h, c.n, c.s));
    EXPECT_EQ(p.ano, c.a);
    EXPECT_EQ(p.mes, c.m);
    EXPECT_EQ(p.dia, c.d);
    EXPECT_EQ(p.hora, c.h);
    EXPECT_EQ(p.min, c.n);
    EXPECT_EQ(p.seg, c.s);
  }
  EXPECT_DOUBLE_EQ(plat::EncodeDateTime(1899, 12, 30, 12, 0, 0), 0.5);
}

TEST(Relogio, RelogioDeTesteSoAndaQuandoMandado) {
  plat::test_clock::Freeze(1000, 46000.0);
  EXPECT_TRUE(plat::test_clock::Frozen());
  EXPECT_EQ(plat::GetTickCount64(), 1000u);
  plat::test_clock::Advance(550);
  EXPECT_EQ(plat::GetTickCount64(), 1550u);
  // The 550 ms advance adds 550/86400000 of a day to the frozen 46000.0.
  EXPECT_NEAR(plat::NowUtc(), 46000.0 + 550.0 / 86400000.0, 1e-12);
  plat::test_clock::Release();
  EXPECT_FALSE(plat::test_clock::Frozen());
  EXPECT_NE(plat::GetTickCount64(), 1550u);
}
