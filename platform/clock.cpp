#include "platform/clock.h"

#include <atomic>
#include <cmath>
#include <ctime>
#include <mutex>

namespace plat {
namespace {
std::atomic<bool> congelado{false};
std::atomic<uint64_t> ticksTeste{0};
std::atomic<double> utcTeste{0};

uint64_t MonotonicoMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec) / 1000000;
}

constexpr double kDiasAte1970 = 25569.0; // 30/12/1899 a 01/01/1970
} // namespace

uint64_t GetTickCount64() {
  return congelado ? ticksTeste.load() : MonotonicoMs();
}
uint32_t GetTickCount() {
  return uint32_t(GetTickCount64());
}

TDateTime NowUtc() {
  if (congelado)
    return utcTeste.load();
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return kDiasAte1970 + (double(ts.tv_sec) + ts.tv_nsec / 1e9) / 86400.0;
}

TDateTime LocalUtcOffset() {
  time_t agora = time(nullptr);
  tm local{};
  localtime_r(&agora, &local);
  return double(local.tm_gmtoff) / 86400.0;
}

double UnixSeconds(TDateTime utc) {
  return (utc - kDiasAte1970) * 86400.0;
}

TDateTime Now() {
  return NowUtc() + LocalUtcOffset();
}

// Dias civis (algoritmo de Howard Hinnant): evita timegm e funciona para qualquer ano.
static long DiasDesde1970(int a, int m, int d) {
  a -= m <= 2;
  long era = (a >= 0 ? a : a - 399) / 400;
  unsigned yoe = unsigned(a - era * 400);
  unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + long(doe) - 719468;
}

TDateTime EncodeDateTime(int ano, int mes, int dia, int hora, int min, int seg, int ms) {
  return kDiasAte1970 + DiasDesde1970(ano, mes, dia) +
         (hora * 3600000.0 + min * 60000.0 + seg * 1000.0 + ms) / 86400000.0;
}

int DaysInMonth(int ano, int mes) {
  static constexpr int kDias[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool bissexto = (ano % 4 == 0 && ano % 100 != 0) || ano % 400 == 0;
  return mes == 2 && bissexto ? 29 : kDias[mes - 1];
}

DateTimeParts DecodeDateTime(TDateTime t) {
  // Arredonda ao milissegundo para não perder um segundo por erro de ponto flutuante.
  long long msTotal = std::llround((t - kDiasAte1970) * 86400000.0);
  long long dias = msTotal >= 0 ? msTotal / 86400000 : -((-msTotal + 86399999) / 86400000);
  long long resto = msTotal - dias * 86400000;
  long z = long(dias) + 719468;
  long era = (z >= 0 ? z : z - 146096) / 146097;
  unsigned doe = unsigned(z - era * 146097);
  unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long y = long(yoe) + era * 400;
  unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  unsigned mp = (5 * doy + 2) / 153;
  unsigned d = doy - (153 * mp + 2) / 5 + 1;
  unsigned m = mp < 10 ? mp + 3 : mp - 9;
  DateTimeParts p{};
  p.ano = int(y + (m <= 2));
  p.mes = int(m);
  p.dia = int(d);
  p.hora = int(resto / 3600000);
  p.min = int(resto / 60000 % 60);
  p.seg = int(resto / 1000 % 60);
  p.ms = int(resto % 1000);
  return p;
}

namespace test_clock {
void Freeze(uint64_t ticks, TDateTime utc) {
  ticksTeste = ticks;
  utcTeste = utc;
  congelado = true;
}
void Advance(uint64_t ms) {
  ticksTeste += ms;
  utcTeste = utcTeste.load() + double(ms) / 86400000.0;
}
void Release() {
  congelado = false;
}
bool Frozen() {
  return congelado;
}
} // namespace test_clock

} // namespace plat
