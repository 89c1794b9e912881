/*
 * Converts values per column type between the API's JSON, filter text and what SQLite stores, and
 * produces PostgreSQL-style input errors. ParaBanco checks and converts incoming values, and
 * ParaJson turns stored values back into response JSON. In storage, booleans are kept as 0/1, JSON
 * as its dumped text, and timestamps as integer microseconds from LerDataHora, which
 * FormatarDataHora reverses. ValorPadrao reuses ParaBanco, so a column's default obeys the same
 * rules as a body value.
 */
#include "backend/uvalores.h"

#include "backend/utempo.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <openssl/rand.h>

namespace backend {

namespace {
// Gives status 400 with SQLSTATE 22P02, and quotes the offending text in the message.
TErroPg ErroEntrada(const char *tipo, const std::string &texto) {
  return ErroPg(400, "22P02", std::string("invalid input syntax for type ") + tipo + ": \"" + texto + "\"");
}

// Strings come out without quotes, while any other JSON is dumped, so an error shows true or [1]
// as written.
std::string ComoTexto(const nlohmann::json &v) {
  return v.is_string() ? v.get<std::string>() : v.dump();
}
} // namespace

std::string NovoUuid() {
  unsigned char b[16];
  RAND_bytes(b, sizeof b);
  // Sets the version-4 nibble and the RFC 4122 variant bits, so the rest stays random.
  b[6] = (b[6] & 0x0f) | 0x40;
  b[8] = (b[8] & 0x3f) | 0x80;
  char s[37];
  std::snprintf(s, sizeof s, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1], b[2],
                b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return s;
}

// Null passes for every type; on failure erro is filled and saida is left untouched.
bool ParaBanco(const TColuna &c, const nlohmann::json &v, nlohmann::json &saida, TErroPg &erro) {
  if (v.is_null()) {
    saida = nullptr;
    return true;
  }
  switch (c.tipo) {
  case TTipo::Texto:
    saida = ComoTexto(v);
    return true;
  case TTipo::Json:
    saida = v.dump();
    return true;
  case TTipo::Numero: {
    if (v.is_number()) {
      saida = v.get<double>();
      return true;
    }
    const std::string s = ComoTexto(v);
    char *fim = nullptr;
    const double d = std::strtod(s.c_str(), &fim);
    // A non-string such as true is rejected, and so is "12abc", because fim stops at 'a'; "inf"
    // and "nan" fail isfinite.
    if (!v.is_string() || s.empty() || *fim != '\0' || !std::isfinite(d)) {
      erro = ErroEntrada("numeric", s);
      return false;
    }
    saida = d;
    return true;
  }
  case TTipo::Inteiro: {
    // A JSON float like 2.5 is not an integer, so it reaches the string path and is rejected.
    if (v.is_number_integer()) {
      saida = v.get<int64_t>();
      return true;
    }
    const std::string s = ComoTexto(v);
    char *fim = nullptr;
    const long long n = std::strtoll(s.c_str(), &fim, 10);
    if (!v.is_string() || s.empty() || *fim != '\0') {
      erro = ErroEntrada("integer", s);
      return false;
    }
    saida = static_cast<int64_t>(n);
    return true;
  }
  case TTipo::Logico: {
    if (v.is_boolean()) {
      saida = v.get<bool>() ? 1 : 0;
      return true;
    }
    const std::string s = ComoTexto(v);
    if (v.is_string() && (s == "true" || s == "t")) {
      saida = 1;
      return true;
    }
    if (v.is_string() && (s == "false" || s == "f")) {
      saida = 0;
      return true;
    }
    erro = ErroEntrada("boolean", s);
    return false;
  }
  case TTipo::DataHora: {
    int64_t us = 0;
    const std::string s = ComoTexto(v);
    // Stores the instant as integer microseconds since 1970 UTC.
    if (!v.is_string() || !LerDataHora(s, us)) {
      erro = ErroPg(400, "22007", "invalid input syntax for type timestamp with time zone: \"" + s + "\"");
      return false;
    }
    saida = us;
    return true;
  }
  }
  // Reached only for a tipo outside these cases, and erro is not set.
  return false;
}

nlohmann::json ParaJson(const TColuna &c, const nlohmann::json &cru) {
  if (cru.is_null())
    return nullptr;
  switch (c.tipo) {
  case TTipo::Logico:
    return cru.is_number() ? nlohmann::json(cru.get<int64_t>() != 0) : cru;
  case TTipo::Numero:
    if (cru.is_number()) {
      // 2.5 stays a double, and values of 1e15 or more in magnitude also stay doubles.
      const double d = cru.get<double>();
      // 10 sai como 10, não 10.0, como o numeric do PostgreSQL.
      if (std::floor(d) == d && std::fabs(d) < 1e15)
        return static_cast<int64_t>(d);
      return d;
    }
    return cru;
  case TTipo::Json: {
    if (!cru.is_string())
      return cru;
    // Parses without throwing; text that is not valid JSON is returned as the stored string.
    auto j = nlohmann::json::parse(cru.get<std::string>(), nullptr, false);
    return j.is_discarded() ? cru : j;
  }
  case TTipo::DataHora:
    return cru.is_number_integer() ? nlohmann::json(FormatarDataHora(cru.get<int64_t>())) : cru;
  default:
    return cru;
  }
}

nlohmann::json ValorPadrao(const TColuna &c) {
  // "uuid" and "agora" are keywords; any other default is read as a JSON literal, so a text
  // default must carry its own quotes.
  if (c.padrao.empty())
    return nullptr;
  if (c.padrao == "uuid")
    return NovoUuid();
  if (c.padrao == "agora")
    return AgoraUs();
  nlohmann::json saida;
  TErroPg erro;
  // An unparsable or invalid literal yields null, and its error is dropped.
  const auto lit = nlohmann::json::parse(c.padrao, nullptr, false);
  if (lit.is_discarded() || !ParaBanco(c, lit, saida, erro))
    return nullptr;
  return saida;
}

} // namespace backend
