// O maior bloco pedido ao alocador enquanto uma função roda, pelos ganchos do sanitizador (ASan e TSan). Sem
// sanitizador não há ganchos: Medir devolve false e o teste confere só o resto.
#pragma once
#include <atomic>
#include <cstddef>
#include <functional>

extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void *, size_t),
                                                         void (*)(const volatile void *)) __attribute__((weak));

namespace maior_alocacao {
inline std::atomic<bool> gLigado{false};
inline std::atomic<size_t> gMaior{0};

inline void AoAlocar(const volatile void *, size_t n) {
  if (!gLigado.load(std::memory_order_relaxed))
    return;
  size_t m = gMaior.load(std::memory_order_relaxed);
  while (n > m && !gMaior.compare_exchange_weak(m, n, std::memory_order_relaxed)) {
  }
}
inline void AoLiberar(const volatile void *) {}

// true quando mediu; maior recebe o maior bloco pedido, em qualquer fio, enquanto f rodou.
inline bool Medir(const std::function<void()> &f, size_t &maior) {
  static const bool instalado = __sanitizer_install_malloc_and_free_hooks != nullptr &&
                                __sanitizer_install_malloc_and_free_hooks(AoAlocar, AoLiberar) != 0;
  gMaior = 0;
  gLigado = true;
  f();
  gLigado = false;
  maior = gMaior;
  return instalado;
}
} // namespace maior_alocacao
