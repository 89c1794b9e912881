// As medidas por volta do relógio dos benchmarks do fio principal: o tempo de cada volta e o resumo (p95, a maior e a
// soma por iteração).
#pragma once
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

inline double MsDesde(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

inline void ContarVoltas(benchmark::State &st, std::vector<double> &voltas, double soma) {
  std::sort(voltas.begin(), voltas.end());
  st.counters["voltas"] = static_cast<double>(voltas.size());
  st.counters["p95_ms"] = voltas[std::min(voltas.size() - 1, voltas.size() * 95 / 100)];
  st.counters["max_ms"] = voltas.back();
  st.counters["soma_ms"] = soma / static_cast<double>(st.iterations());
}
