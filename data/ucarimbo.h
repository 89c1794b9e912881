// O carimbo "atualizado_em" das linhas do servidor: o instante dele (a única ordem entre carimbos), a forma que pode
// virar marca e ir numa URL, e os minutos para trás da janela.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// Nenhum instante (um carimbo que não se deixa ler, uma varredura que ainda não houve).
inline constexpr int64_t kSemInstante = INT64_MIN;

// O instante do carimbo em microssegundos UTC (o fuso aplicado, as casas além da sexta ignoradas); false quando o texto
// não é uma data e hora que exista.
bool MicrossegundosDoCarimbo(std::string_view carimbo, int64_t &us);
// O instante como carimbo em UTC, com seis casas quando há fração: "2025-02-01T10:00:00.500000+00:00",
// "2025-02-01T10:00:00+00:00".
std::string CarimboDeMicrossegundos(int64_t us);
// O carimbo menos alguns minutos, em UTC e com "+00:00" (sem as frações); um texto que não é data e hora volta igual.
std::string DeslocarCarimbo(std::string_view carimbo, int minutos);

// Carimbo com as frações de segundo levadas a seis dígitos.
std::string NormalizarCarimbo(std::string_view carimbo);
// a é mais novo que b: pelos instantes quando os dois são carimbos (um fuso diferente não engana); senão pelos textos
// normalizados (um carimbo é mais novo que o texto vazio).
bool CarimboMaisNovo(std::string_view a, std::string_view b);
// Carimbo com cara de carimbo do servidor ("2025-03-01T00:02:00.5+00:00"): o que pode virar marca e ir numa URL.
bool CarimboValido(std::string_view carimbo);
