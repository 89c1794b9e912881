// O relógio do servidor nos testes das sincronias: o instante em que o caixa o sabe parado e os carimbos de um dia
// fixo, como o servidor os escreve.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/net/usessao.h"
#include "data/uturno.h"
#include "platform/clock.h"

namespace relogio_teste {

// O relógio do servidor, como o caixa o sabe, parado neste instante (UTC); quem chama o solta com
// FixarAgoraServidor(0).
inline void RelogioDoServidor(const std::string &carimbo) {
  plat::TDateTime utc = 0;
  ASSERT_TRUE(IsoParaUtc(carimbo, utc)) << carimbo;
  FixarAgoraServidor(utc + plat::LocalUtcOffset());
}

// O carimbo de 2025-02-01 tantos milissegundos depois da meia-noite, como o servidor o escreve (a fração sem zeros no
// fim); Carimbo(hora, ms), ms depois da hora cheia.
inline std::string CarimboMs(long long ms) {
  char t[48];
  std::snprintf(t, sizeof t, "2025-02-01T%02lld:%02lld:%02lld.%03lld", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60,
                ms % 1000);
  std::string c = t;
  while (c.back() == '0')
    c.pop_back();
  if (c.back() == '.')
    c.pop_back();
  return c + "+00:00";
}
inline std::string Carimbo(int hora, long long ms) {
  return CarimboMs(hora * 3600000LL + ms);
}

} // namespace relogio_teste
