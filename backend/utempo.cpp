/*
 * Keeps time as microseconds since 1970 UTC, shifted by a process-wide offset in seconds. The
 * offset is held in an atomic so that any thread can set or read it. AgoraUs adds the offset to
 * the system clock. FormatarDataHora and DataHttp turn microsecond values into ISO 8601 text
 * ending in +00:00 or into an HTTP date. LerDataHora parses ISO-style text back into microseconds
 * and checks each field. Decompor splits a value into UTC calendar fields, rounding negative
 * values down.
 */
#include "backend/utempo.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace backend {

namespace {
std::atomic<int> deslocamentoSeg{0};

// Dias desde 1970-01-01 para uma data civil (algoritmo de Howard Hinnant).
int64_t DiasDaData(int64_t a, int m, int d) {
  // Worked example for 2024-03-01: a=2024, era=5, ae=24, dda=(153*0+2)/5+0=0, dde=24*365+6-0=8766,
  // and the result is 730485+8766-719468=19783.
  a -= m <= 2;
  const int64_t era = (a >= 0 ? a : a - 399) / 400;
  const int64_t ae = a - era * 400;
  const int64_t dda = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t dde = ae * 365 + ae / 4 - ae / 100 + dda;
  return era * 146097 + dde - 719468;
}

int DiasNoMes(int a, int m) {
  static const int dias[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m == 2 && ((a % 4 == 0 && a % 100 != 0) || a % 400 == 0))
    return 29;
  return dias[m - 1];
}

bool Digitos(const std::string &s, size_t pos, size_t n, int &valor) {
  // Bounds are checked before any read, so a short string fails instead of indexing past its end.
  if (pos + n > s.size())
    return false;
  valor = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9')
      return false;
    valor = valor * 10 + (s[i] - '0');
  }
  return true;
}

std::tm Decompor(int64_t us) {
  int64_t seg = us / 1000000;
  // Division truncates toward zero, so us=-1 first gives seg 0; the decrement turns it into -1,
  // which is 1969-12-31 23:59:59.
  if (us % 1000000 < 0)
    --seg;
  std::time_t t = static_cast<std::time_t>(seg);
  std::tm tm{};
  gmtime_r(&t, &tm);
  return tm;
}
} // namespace

int64_t AgoraUs() {
  const auto agora = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::duration_cast<std::chrono::microseconds>(agora).count() +
         int64_t(deslocamentoSeg.load()) * 1000000;
}

void DefinirDeslocamento(int segundos) {
  deslocamentoSeg = segundos;
}
int Deslocamento() {
  return deslocamentoSeg.load();
}

std::string FormatarDataHora(int64_t us) {
  const std::tm tm = Decompor(us);
  int64_t frac = us % 1000000;
  // The fraction is normalized into 0..999999 to match the floored seconds.
  if (frac < 0)
    frac += 1000000;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  std::string s = buf;
  if (frac) {
    char f[16];
    std::snprintf(f, sizeof f, ".%06lld", static_cast<long long>(frac));
    std::string fs = f;
    // Trailing zeros are dropped, so 500000 prints as ".5"; a zero fraction prints nothing.
    while (fs.back() == '0')
      fs.pop_back();
    s += fs;
  }
  return s + "+00:00";
}

bool LerDataHora(const std::string &texto, int64_t &us) {
  const std::string &s = texto;
  int a, m, d, hh = 0, mi = 0, ss = 0;
  // The date is required and must be a real day, so "2024-02-30" is rejected by DiasNoMes. A date
  // alone means midnight UTC.
  if (!Digitos(s, 0, 4, a) || s.size() < 10 || s[4] != '-' || !Digitos(s, 5, 2, m) || s[7] != '-' ||
      !Digitos(s, 8, 2, d))
    return false;
  if (m < 1 || m > 12 || d < 1 || d > DiasNoMes(a, m))
    return false;
  size_t p = 10;
  int64_t frac = 0;
  int64_t fusoSeg = 0;
  if (p < s.size()) {
    if (s[p] != 'T' && s[p] != ' ')
      return false;
    // Hours and minutes are required after 'T' or a space; seconds and the fraction are optional.
    if (!Digitos(s, p + 1, 2, hh) || p + 3 >= s.size() || s[p + 3] != ':' || !Digitos(s, p + 4, 2, mi))
      return false;
    p += 6;
    if (p < s.size() && s[p] == ':') {
      if (!Digitos(s, p + 1, 2, ss))
        return false;
      p += 3;
      if (p < s.size() && s[p] == '.') {
        ++p;
        int casas = 0;
        // Digits past the sixth are consumed and ignored, not rounded. Shorter fractions are
        // scaled up afterwards, so ".5" becomes 500000.
        while (p < s.size() && s[p] >= '0' && s[p] <= '9') {
          if (casas < 6) {
            frac = frac * 10 + (s[p] - '0');
            ++casas;
          }
          ++p;
        }
        if (casas == 0)
          return false;
        for (; casas < 6; ++casas)
          frac *= 10;
      }
    }
    // A seconds value of 60 is accepted and carries into the next minute in the sum.
    if (hh > 23 || mi > 59 || ss > 60)
      return false;
    if (p < s.size()) {
      // 'Z' is accepted only as the last character. Offsets may be ±HH, ±HHMM or ±HH:MM.
      if (s[p] == 'Z' && p + 1 == s.size()) {
        p = s.size();
      } else if (s[p] == '+' || s[p] == '-') {
        int fh, fm = 0;
        if (!Digitos(s, p + 1, 2, fh))
          return false;
        size_t q = p + 3;
        if (q < s.size()) {
          if (s[q] == ':')
            ++q;
          if (!Digitos(s, q, 2, fm) || q + 2 != s.size())
            return false;
        }
        // The offset is subtracted below, so "10:00-03:00" becomes 13:00 UTC.
        fusoSeg = (s[p] == '-' ? -1 : 1) * (fh * 3600 + fm * 60);
        p = s.size();
      } else {
        return false;
      }
    }
  }
  us = ((DiasDaData(a, m, d) * 86400 + hh * 3600 + mi * 60 + ss) - fusoSeg) * 1000000 + frac;
  return true;
}

std::string DataHttp(int64_t us) {
  static const char *dias[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char *meses[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::tm tm = Decompor(us);
  char buf[64];
  // Fixed English names are used whatever the locale, as the HTTP date format requires.
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", dias[tm.tm_wday], tm.tm_mday, meses[tm.tm_mon],
                tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

} // namespace backend
