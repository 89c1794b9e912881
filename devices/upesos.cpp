/*
 * Three parsers pull a weight in kilograms out of raw scale bytes, each scanning for the last
 * candidate and returning false when there is none. ExtrairPeso tries them in an order set by the
 * protocol flag and stops at the first success. Two helpers render raw bytes as text for logs.
 */
#include "devices/upesos.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

bool Digito(char c) {
  return c >= '0' && c <= '9';
}

// Gramas inteiras de um texto só de dígitos (no máximo 6, o que cabe num int).
long Gramas(std::string_view digitos) {
  long g = 0;
  for (char c : digitos)
    g = g * 10 + (c - '0');
  return g;
}

} // namespace

// Walks runs of digits, commas and dots from the end. Example: "P 0,350 kg" yields run "0,350",
// read as 0.350. A run without a dot, with the dot first, with two dots or with more than 3
// decimals is rejected, and the scan continues left of it.
bool ExtrairPesoDecimal(std::string_view dados, double &kg) {
  std::size_t fim = dados.size();
  while (fim > 0) {
    // O último dígito antes de `fim`.
    std::size_t d = fim;
    while (d > 0 && !Digito(dados[d - 1]))
      --d;
    if (d == 0)
      return false;
    std::size_t ini = d;
    while (ini > 0 && (Digito(dados[ini - 1]) || dados[ini - 1] == ',' || dados[ini - 1] == '.'))
      --ini;
    std::string run(dados.substr(ini, d - ini));
    for (char &c : run)
      if (c == ',')
        c = '.';
    const std::size_t ponto = run.find('.');
    if (ponto != std::string::npos && ponto > 0 && run.size() - ponto - 1 <= 3 &&
        run.find('.', ponto + 1) == std::string::npos) {
      char *resto = nullptr;
      const double v = std::strtod(run.c_str(), &resto);
      if (resto && *resto == '\0' && v >= 0 && v < 1000) {
        // Rounds to whole grams so the binary error of strtod does not reach the result.
        kg = std::nearbyint(v * 1000) / 1000;
        return true;
      }
    }
    fim = ini;
  }
  return false;
}

bool ExtrairPesoStxEtx(std::string_view dados, double &kg) {
  const std::size_t etx = dados.rfind('\x03');
  if (etx == std::string_view::npos || etx == 0)
    return false;
  const std::size_t stx = dados.rfind('\x02', etx - 1);
  if (stx == std::string_view::npos)
    return false;
  const std::string_view dentro = dados.substr(stx + 1, etx - stx - 1);
  std::string digitos;
  // A primeira sequência de mais de 3 dígitos; senão todos os dígitos juntos.
  for (std::size_t i = 0; i < dentro.size();) {
    if (!Digito(dentro[i])) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < dentro.size() && Digito(dentro[j]))
      ++j;
    if (j - i > 3) {
      digitos = std::string(dentro.substr(i, j - i));
      break;
    }
    i = j;
  }
  if (digitos.empty())
    for (char c : dentro)
      if (Digito(c))
        digitos += c;
  if (digitos.size() <= 3)
    return false;
  // Keeping the last 6 digits bounds the value at 999999 grams.
  if (digitos.size() > 6)
    digitos = digitos.substr(digitos.size() - 6);
  kg = static_cast<double>(Gramas(digitos)) / 1000.0;
  return true;
}

bool ExtrairPesoCincoDigitos(std::string_view dados, double &kg) {
  std::size_t fim = dados.size();
  while (fim > 0) {
    std::size_t d = fim;
    while (d > 0 && !Digito(dados[d - 1]))
      --d;
    if (d == 0)
      return false;
    std::size_t ini = d;
    while (ini > 0 && Digito(dados[ini - 1]))
      --ini;
    // Example: "001250" is a 6-digit run; its last 5 digits "01250" are 1250 g, 1.250 kg. Shorter
    // runs are skipped.
    if (d - ini >= 5) {
      kg = static_cast<double>(Gramas(dados.substr(d - 5, 5))) / 1000.0;
      return true;
    }
    fim = ini;
  }
  return false;
}

bool ExtrairPeso(std::string_view dados, bool toledo, double &kg) {
  if (toledo)
    return ExtrairPesoStxEtx(dados, kg) || ExtrairPesoDecimal(dados, kg) || ExtrairPesoCincoDigitos(dados, kg);
  return ExtrairPesoDecimal(dados, kg) || ExtrairPesoStxEtx(dados, kg) || ExtrairPesoCincoDigitos(dados, kg);
}

std::string BytesLegiveis(std::string_view dados) {
  std::string r;
  for (unsigned char c : dados) {
    if (c >= 32 && c <= 126) {
      r += static_cast<char>(c);
    } else {
      char h[8];
      std::snprintf(h, sizeof h, "<%02x>", c);
      r += h;
    }
  }
  return r;
}

std::string BytesHexa(std::string_view dados) {
  std::string r;
  for (unsigned char c : dados) {
    char h[4];
    std::snprintf(h, sizeof h, "%02x", c);
    if (!r.empty())
      r += ' ';
    r += h;
  }
  return r;
}
