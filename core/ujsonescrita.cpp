/*
 * Writes JSON strings and numbers straight onto a text. Strings are quoted and escaped byte by
 * byte, and TamanhoUtf8 decides whether each high byte starts a well-formed UTF-8 sequence that
 * can be copied whole.
 */
#include "core/ujsonescrita.h"

#include <charconv>
#include <cmath>

namespace {

// Bytes da sequência UTF-8 bem formada que começa em i; 0 quando não é uma.
size_t TamanhoUtf8(std::string_view t, size_t i) {
  // Reads past the end yield 0, which fails every continuation test, so a truncated sequence
  // counts as malformed.
  auto b = [&](size_t k) { return k < t.size() ? static_cast<unsigned char>(t[k]) : 0u; };
  auto cont = [&](size_t k) { return (b(k) & 0xC0u) == 0x80u; };
  const unsigned c = b(i);
  if (c >= 0xC2 && c <= 0xDF)
    return cont(i + 1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    const unsigned d = b(i + 1);
    // These ranges reject overlong forms and UTF-16 surrogates; the F4 limit below keeps code
    // points at or under U+10FFFF.
    const bool ok2 = c == 0xE0 ? (d >= 0xA0 && d <= 0xBF) : c == 0xED ? (d >= 0x80 && d <= 0x9F) : cont(i + 1);
    return ok2 && cont(i + 2) ? 3 : 0;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    const unsigned d = b(i + 1);
    const bool ok2 = c == 0xF0 ? (d >= 0x90 && d <= 0xBF) : c == 0xF4 ? (d >= 0x80 && d <= 0x8F) : cont(i + 1);
    return ok2 && cont(i + 2) && cont(i + 3) ? 4 : 0;
  }
  return 0;
}

} // namespace

void EscreverTextoJson(std::string &s, std::string_view t) {
  static const char hex[] = "0123456789abcdef";
  s += '"';
  for (size_t i = 0; i < t.size();) {
    const auto c = static_cast<unsigned char>(t[i]);
    if (c >= 0x80) {
      const size_t n = TamanhoUtf8(t, i);
      // Only the bad byte is replaced: a lone 0xC3 before 'a' gives U+FFFD and then 'a'.
      if (n == 0) {
        s += "\xEF\xBF\xBD";
        ++i;
      } else {
        s.append(t.substr(i, n));
        i += n;
      }
      continue;
    }
    if (c == '"' || c == '\\') {
      s += '\\';
      s += static_cast<char>(c);
    } else if (c < 0x20) {
      s += "\\u00";
      s += hex[c >> 4];
      s += hex[c & 15];
    } else {
      s += static_cast<char>(c);
    }
    ++i;
  }
  s += '"';
}

void EscreverNumeroJson(std::string &s, double v) {
  if (!std::isfinite(v)) // JSON não tem NaN nem infinito; o cache inteiro ficaria ilegível
    v = 0;
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  s.append(buf, r.ptr);
}
