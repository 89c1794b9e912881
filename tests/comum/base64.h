// Base64 padrão (com "=") para os testes montarem data URIs e respostas; o caixa só decodifica.
#pragma once
#include <algorithm>
#include <cstdint>
#include <string>

inline std::string Base64(const std::string &b) {
  static const char *k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string r;
  for (size_t i = 0; i < b.size(); i += 3) {
    const size_t n = std::min<size_t>(3, b.size() - i);
    const uint32_t v = (uint8_t(b[i]) << 16) | (n > 1 ? uint8_t(b[i + 1]) << 8 : 0) | (n > 2 ? uint8_t(b[i + 2]) : 0);
    r += k[(v >> 18) & 63];
    r += k[(v >> 12) & 63];
    r += n > 1 ? k[(v >> 6) & 63] : '=';
    r += n > 2 ? k[v & 63] : '=';
  }
  return r;
}
