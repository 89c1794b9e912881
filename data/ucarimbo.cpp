/*
 * Reads the server's "atualizado_em" stamps into microseconds since 1970 in UTC and writes UTC
 * stamps back. LerCarimbo is the shared parser. It checks the fixed date-time fields, rejects
 * dates that do not exist by converting them to a day count and back, and subtracts the zone
 * offset that FusoEmMinutos reads. CarimboDeSegundos does the reverse through DataDeDias and
 * always ends in "+00:00". CarimboMaisNovo orders by instant and falls back to comparing text when
 * either side does not parse.
 */
#include "data/ucarimbo.h"

#include <algorithm>
#include <cstdio>

namespace {

// Reads exactly n digits starting at inicio and fails on the first non-digit. Callers must already
// have checked that inicio + n fits in t.
bool LerInteiro(std::string_view t, size_t inicio, size_t n, int &v) {
  v = 0;
  for (size_t i = inicio; i < inicio + n; ++i) {
    if (t[i] < '0' || t[i] > '9')
      return false;
    v = v * 10 + (t[i] - '0');
  }
  return true;
}

// Dias desde 1970-01-01 (calendário gregoriano proléptico).
long long DiasDeData(long long a, unsigned m, unsigned d) {
  // The year is counted from March, so 29 February is the last day of the year. Check: 1970-01-01
  // becomes year 1969, era 4, day of era 135080, and 4 × 146097 + 135080 − 719468 = 0.
  a -= m <= 2;
  const long long era = (a >= 0 ? a : a - 399) / 400;
  const unsigned aDaEra = static_cast<unsigned>(a - era * 400);
  const unsigned diaDoAno = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned diaDaEra = aDaEra * 365 + aDaEra / 4 - aDaEra / 100 + diaDoAno;
  return era * 146097 + static_cast<long long>(diaDaEra) - 719468;
}

// Inverse of DiasDeData. Day 0 gives 1970-01-01, and negative days fall before 1970 because era
// rounds down.
void DataDeDias(long long z, long long &a, unsigned &m, unsigned &d) {
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned diaDaEra = static_cast<unsigned>(z - era * 146097);
  const unsigned aDaEra = (diaDaEra - diaDaEra / 1460 + diaDaEra / 36524 - diaDaEra / 146096) / 365;
  const unsigned diaDoAno = diaDaEra - (365 * aDaEra + aDaEra / 4 - aDaEra / 100);
  const unsigned mp = (5 * diaDoAno + 2) / 153;
  d = diaDoAno - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  a = static_cast<long long>(aDaEra) + era * 400 + (m <= 2);
}

// O deslocamento do fuso depois dos segundos (e das frações), em minutos; "Z", nada ou um sufixo que não se deixa
// ler valem como UTC.
int FusoEmMinutos(std::string_view resto) {
  size_t i = 0;
  if (i < resto.size() && resto[i] == '.') {
    ++i;
    while (i < resto.size() && resto[i] >= '0' && resto[i] <= '9')
      ++i;
  }
  resto.remove_prefix(i);
  // The offset forms accepted are +hh, +hhmm and +hh:mm, with either sign. "-03:00" gives −180, so
  // a local 10:00 becomes 13:00 UTC.
  if (resto.size() < 3 || (resto[0] != '+' && resto[0] != '-'))
    return 0;
  int h = 0, min = 0;
  if (!LerInteiro(resto, 1, 2, h))
    return 0;
  if (resto.size() == 6 && resto[3] == ':') {
    if (!LerInteiro(resto, 4, 2, min))
      return 0;
  } else if (resto.size() == 5) {
    if (!LerInteiro(resto, 3, 2, min))
      return 0;
  } else if (resto.size() != 3) {
    return 0;
  }
  if (h > 23 || min > 59)
    return 0;
  return (resto[0] == '-' ? -1 : 1) * (h * 60 + min);
}

// O instante de um carimbo: segundos desde 1970 em UTC e a fração em microssegundos (os dígitos além do sexto não
// contam); false quando o texto não é uma data e hora que exista.
bool LerCarimbo(std::string_view c, long long &segundos, int &micro) {
  // Only the '-' at position 4 and the 'T' at position 10 are checked. The other separator
  // positions are skipped by the fixed-offset digit reads.
  if (c.size() < 19 || c[4] != '-' || c[10] != 'T')
    return false;
  int a, m, d, h, n, s;
  if (!LerInteiro(c, 0, 4, a) || !LerInteiro(c, 5, 2, m) || !LerInteiro(c, 8, 2, d) || !LerInteiro(c, 11, 2, h) ||
      !LerInteiro(c, 14, 2, n) || !LerInteiro(c, 17, 2, s))
    return false;
  if (a <= 1999 || m < 1 || m > 12 || d < 1 || d > 31 || h > 23 || n > 59 || s > 59)
    return false;
  // The round trip catches days past the end of the month. 2025-02-30 comes back as 2 March, so d2
  // is 2 rather than 30.
  const long long dias = DiasDeData(a, static_cast<unsigned>(m), static_cast<unsigned>(d));
  long long a2;
  unsigned m2, d2;
  DataDeDias(dias, a2, m2, d2);
  if (d2 != static_cast<unsigned>(d)) // 30 de fevereiro e afins
    return false;
  // O instante em UTC: a hora local menos o fuso.
  segundos = dias * 86400 + h * 3600 + n * 60 + s - static_cast<long long>(FusoEmMinutos(c.substr(19))) * 60;
  // At most six fraction digits are read, then padded to six. ".5" gives 500000, and ".1234567"
  // gives 123456.
  micro = 0;
  int casas = 0;
  if (c.size() > 19 && c[19] == '.')
    for (size_t i = 20; i < c.size() && c[i] >= '0' && c[i] <= '9' && casas < 6; ++i, ++casas)
      micro = micro * 10 + (c[i] - '0');
  for (; casas < 6; ++casas)
    micro *= 10;
  return true;
}

// Rounds toward minus infinity, so FloorDiv(-1, 86400) is −1. That leaves a remainder of 86399,
// which prints as 1969-12-31T23:59:59.
long long FloorDiv(long long a, long long b) {
  return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// Segundos desde 1970 em UTC como carimbo, com o texto da fração (vazio, ou ".500000").
std::string CarimboDeSegundos(long long segundos, const char *fracao) {
  const long long dias = FloorDiv(segundos, 86400);
  const long long resto = segundos - dias * 86400;
  long long a;
  unsigned m, d;
  DataDeDias(dias, a, m, d);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02lld:%02lld:%02lld%s+00:00", a, m, d, resto / 3600,
                resto / 60 % 60, resto % 60, fracao);
  return buf;
}

} // namespace

bool MicrossegundosDoCarimbo(std::string_view c, int64_t &us) {
  long long segundos = 0;
  int micro = 0;
  if (!LerCarimbo(c, segundos, micro))
    return false;
  us = segundos * 1000000 + micro;
  return true;
}

std::string CarimboDeMicrossegundos(int64_t us) {
  // −500000 µs splits into −1 s plus 500000 µs, so the fraction is never negative. A zero fraction
  // prints no ".000000".
  const long long segundos = FloorDiv(us, 1000000);
  const long long micro = us - segundos * 1000000;
  char fracao[16] = "";
  if (micro != 0)
    std::snprintf(fracao, sizeof fracao, ".%06lld", micro);
  return CarimboDeSegundos(segundos, fracao);
}

std::string DeslocarCarimbo(std::string_view c, int minutos) {
  long long seg = 0;
  int micro = 0;
  if (!LerCarimbo(c, seg, micro))
    return std::string(c);
  // The shifted stamp loses its fraction.
  return CarimboDeSegundos(seg - static_cast<long long>(minutos) * 60, "");
}

std::string NormalizarCarimbo(std::string_view carimbo) {
  const size_t ponto = carimbo.find('.');
  if (ponto == std::string_view::npos)
    return std::string(carimbo);
  size_t fim = ponto + 1;
  while (fim < carimbo.size() && carimbo[fim] >= '0' && carimbo[fim] <= '9')
    ++fim;
  std::string fracao(carimbo.substr(ponto + 1, fim - ponto - 1));
  // resize pads short fractions and truncates long ones, so ".5" and ".500000" become the same
  // text.
  fracao.resize(6, '0');
  return std::string(carimbo.substr(0, ponto + 1)) + fracao + std::string(carimbo.substr(fim));
}

bool CarimboMaisNovo(std::string_view a, std::string_view b) {
  int64_t ua = 0, ub = 0;
  if (MicrossegundosDoCarimbo(a, ua) && MicrossegundosDoCarimbo(b, ub))
    return ua > ub;
  // The fallback compares text directly, so it only orders correctly when both stamps share the
  // same layout and offset.
  return NormalizarCarimbo(a) > NormalizarCarimbo(b);
}

bool CarimboValido(std::string_view c) {
  // Only the shape is checked here. "2025-02-30T…" passes, and the suffix may contain only digits,
  // '.', '+', '-', ':' and 'Z'.
  static const char molde[] = "dddd-dd-ddTdd:dd:dd";
  if (c.size() < 19 || c.size() > 40)
    return false;
  for (size_t i = 0; i < 19; ++i) {
    const bool digito = c[i] >= '0' && c[i] <= '9';
    if (molde[i] == 'd' ? !digito : c[i] != molde[i])
      return false;
  }
  return std::all_of(c.begin() + 19, c.end(), [](char x) {
    return (x >= '0' && x <= '9') || x == '.' || x == '+' || x == '-' || x == ':' || x == 'Z';
  });
}
