// O relógio do servidor substituto: hora real mais um deslocamento que os testes ajustam (o mesmo relógio dá
// o cabeçalho "Date", os carimbos gravados e a validade dos tokens), e os formatos de data do PostgreSQL e do HTTP.
#pragma once
#include <cstdint>
#include <string>

namespace backend {

// Microssegundos desde 1970 (UTC), já deslocados.
int64_t AgoraUs();
void DefinirDeslocamento(int segundos);
int Deslocamento();

// Como o PostgreSQL devolve timestamptz em UTC: "2025-03-01T00:02:00.5+00:00" (fração sem zeros à direita).
std::string FormatarDataHora(int64_t us);
// Aceita "aaaa-mm-dd", "aaaa-mm-ddThh:mm[:ss[.fff]]" (ou com espaço) com "Z", "+hh[:mm]" ou "-hh[:mm]";
// sem fuso vale UTC.
bool LerDataHora(const std::string &texto, int64_t &us);
// RFC 1123: "Sat, 01 Mar 2025 14:05:09 GMT".
std::string DataHttp(int64_t us);

} // namespace backend
