// JSON escrito direto num texto, sem a árvore no meio: os caches grandes (o catálogo, os clientes) saem num passo só
// e com a memória de um texto.
#pragma once
#include <string>
#include <string_view>

// O texto entre aspas. Bytes que não são UTF-8 válido viram U+FFFD: um cache gravado sempre relê.
void EscreverTextoJson(std::string &s, std::string_view t);
// O número mais curto que relê igual; NaN e infinito (que o JSON não tem) saem 0.
void EscreverNumeroJson(std::string &s, double v);
