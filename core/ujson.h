// Números de JSON que viram inteiros. Um double fora da faixa convertido direto é comportamento indefinido (e lixo
// no caixa): aqui um valor que não cabe, que tem fração ou que nem é número dá false, e quem lê decide o que fazer.
#pragma once
#include <cmath>
#include <cstdint>
#include <utility>

template <typename Json, typename T> bool InteiroDoJson(const Json &v, T &saida) {
  if (v.is_number_unsigned()) {
    const auto u = v.template get<uint64_t>();
    if (!std::in_range<T>(u))
      return false;
    saida = static_cast<T>(u);
    return true;
  }
  if (v.is_number_integer()) {
    const auto i = v.template get<int64_t>();
    if (!std::in_range<T>(i))
      return false;
    saida = static_cast<T>(i);
    return true;
  }
  if (!v.is_number_float())
    return false;
  const double d = v.template get<double>();
  // 2^63 é o primeiro double que não cabe em int64_t; o intervalo é meio aberto de propósito.
  if (!std::isfinite(d) || d != std::floor(d) || d < -9223372036854775808.0 || d >= 9223372036854775808.0)
    return false;
  const auto i = static_cast<int64_t>(d);
  if (!std::in_range<T>(i))
    return false;
  saida = static_cast<T>(i);
  return true;
}
