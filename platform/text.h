// Letras ASCII sem a localidade do processo: std::tolower segue o LC_CTYPE, que a partida põe no do sistema, e
// numa localidade de 8 bits mudaria bytes de UTF-8.
#pragma once
#include <string>

namespace plat {

// A-Z viram a-z; qualquer outro byte (os de UTF-8 também) passa igual.
constexpr char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}
inline std::string AsciiLower(std::string texto) {
  for (char &c : texto)
    c = AsciiLower(c);
  return texto;
}

} // namespace plat
