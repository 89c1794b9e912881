/*
 * Keeps each started thread with a done flag that the thread sets after its body. Joining checks
 * that flag, so finished threads can be joined without waiting. The live counter is shared with
 * the threads, so detached ones still decrement it.
 */
#include "core/ufiossoltos.h"

#include <chrono>

void TFiosSoltos::Soltar(std::function<void()> corpo) {
  auto acabou = std::make_shared<std::atomic<bool>>(false);
  ++*vivos_;
  fios_.push_back({std::thread([corpo = std::move(corpo), acabou, vivos = vivos_] {
                     corpo();
                     acabou->store(true);
                     --*vivos;
                   }),
                   acabou});
}

void TFiosSoltos::JuntarAcabados() {
  for (auto it = fios_.begin(); it != fios_.end();) {
    if (it->acabou->load()) {
      it->fio.join();
      it = fios_.erase(it);
    } else {
      ++it;
    }
  }
}

void TFiosSoltos::JuntarTodos() {
  for (auto &f : fios_)
    f.fio.join();
  fios_.clear();
}

// Polls every 10 ms. At the deadline, the remaining threads are detached, not joined.
bool TFiosSoltos::JuntarAte(int limiteMs) {
  const auto fim = std::chrono::steady_clock::now() + std::chrono::milliseconds(limiteMs);
  for (;;) {
    JuntarAcabados();
    if (fios_.empty() || std::chrono::steady_clock::now() >= fim)
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const bool todos = fios_.empty();
  for (auto &f : fios_)
    f.fio.detach();
  fios_.clear();
  return todos;
}
