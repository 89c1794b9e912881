// Relógios: contagem de ticks (GetTickCount/GetTickCount64) e data-hora TDateTime (dias desde 30/12/1899).
// Os testes podem congelar e avançar os dois, para nunca dormir à espera de um timer.
#pragma once
#include <cstdint>

namespace plat {

using TDateTime = double;

// Milissegundos de CLOCK_MONOTONIC (ou do relógio de teste, quando fixado).
uint64_t GetTickCount64();
uint32_t GetTickCount();

// Agora em hora local e em UTC, como TDateTime.
TDateTime Now();
TDateTime NowUtc();

// Conversões de data sem fuso: campos <-> TDateTime.
TDateTime EncodeDateTime(int ano, int mes, int dia, int hora, int min, int seg, int ms = 0);
struct DateTimeParts {
  int ano, mes, dia, hora, min, seg, ms;
};
DateTimeParts DecodeDateTime(TDateTime t);
// Dias do mês (1 … 12) no ano do calendário gregoriano (fevereiro com 29 nos bissextos).
int DaysInMonth(int ano, int mes);
// Diferença local − UTC agora, em dias.
TDateTime LocalUtcOffset();
// Segundos desde 01/01/1970 de um TDateTime em UTC (com a fração).
double UnixSeconds(TDateTime utc);

// Relógio de teste: enquanto fixado, ticks e data-hora só andam por Advance.
namespace test_clock {
void Freeze(uint64_t ticks, TDateTime utc);
void Advance(uint64_t ms);
void Release();
bool Frozen();
} // namespace test_clock

} // namespace plat
