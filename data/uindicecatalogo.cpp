/*
 * Implements the key index as an open-addressing table with linear probing over a power-of-two
 * slot array. Each slot keeps the key's hash and its smallest position in the product list; any
 * further positions live in a sorted side vector inside outras_. Keys are never stored: Achar
 * recomputes them from the product at the slot's first position, so a product's key must not
 * change without Tirar before and Por after. Removal leaves a tombstone, which Crescer discards
 * when it rehashes.
 */
#include "data/uindicecatalogo.h"

#include <algorithm>
#include <functional>

namespace {
// The maximum size_t value, which is never a real slot index.
constexpr size_t kNenhuma = static_cast<size_t>(-1);

uint64_t Espalhar(std::string_view chave) {
  return std::hash<std::string_view>{}(chave);
}
} // namespace

void TIndiceChaves::Limpar(size_t previstos) {
  // The slot count is a power of two, at least twice previstos and at least 16. For example,
  // previstos 100 doubles 16 up to 256, so masking with size-1 replaces a modulo.
  size_t n = 16;
  while (n < previstos * 2)
    n *= 2;
  vagas_ = std::vector<TVaga>(n); // devolve a memória de uma lista maior que veio antes
  outras_.clear();
  usadas_ = 0;
}

size_t TIndiceChaves::Achar(const std::vector<TProduto> &lista, std::string_view chave, uint64_t h) const {
  if (vagas_.empty())
    return kNenhuma;
  const size_t mascara = vagas_.size() - 1;
  std::string memoria;
  for (size_t i = h & mascara;; i = (i + 1) & mascara) {
    const TVaga &v = vagas_[i];
    // A free slot ends the probe, while tombstones (-2) fail the primeira >= 0 test and are
    // stepped over. The load limit in Por guarantees that a free slot exists.
    if (v.primeira == -1)
      return kNenhuma;
    // Hash igual não basta: a chave é conferida no produto da primeira posição.
    if (v.primeira >= 0 && v.hash == h && chave_(lista[static_cast<size_t>(v.primeira)], memoria) == chave)
      return i;
  }
}

void TIndiceChaves::Crescer() {
  std::vector<TVaga> velhas;
  velhas.swap(vagas_);
  // Tombstones are not copied, so after growth usadas_ equals the live count.
  vagas_.assign(std::max<size_t>(16, velhas.size() * 2), TVaga{});
  usadas_ = 0;
  const size_t mascara = vagas_.size() - 1;
  for (const TVaga &v : velhas) {
    if (v.primeira < 0)
      continue;
    size_t i = v.hash & mascara;
    while (vagas_[i].primeira != -1)
      i = (i + 1) & mascara;
    vagas_[i] = v;
    ++usadas_;
  }
}

void TIndiceChaves::Por(const std::vector<TProduto> &lista, int pos) {
  std::string memoria;
  const std::string_view chave = chave_(lista[static_cast<size_t>(pos)], memoria);
  if (chave.empty() && !vaziaConta_)
    return;
  const uint64_t h = Espalhar(chave);
  // For an existing key, primeira always holds the smallest position and the displaced value goes
  // into the sorted side list. For example, primeira 5 followed by Por(3) gives primeira 3 and
  // outras [5].
  if (const size_t i = Achar(lista, chave, h); i != kNenhuma) {
    TVaga &v = vagas_[i];
    int resto = pos;
    if (pos < v.primeira) {
      resto = v.primeira;
      v.primeira = pos;
    }
    if (v.outras < 0) {
      v.outras = static_cast<int32_t>(outras_.size());
      outras_.emplace_back();
    }
    auto &o = outras_[static_cast<size_t>(v.outras)];
    o.insert(std::lower_bound(o.begin(), o.end(), resto), resto);
    return;
  }
  // Grows when the live slots plus tombstones would exceed half of all slots.
  if ((usadas_ + 1) * 2 > vagas_.size())
    Crescer();
  const size_t mascara = vagas_.size() - 1;
  size_t i = h & mascara;
  while (vagas_[i].primeira >= 0) // a primeira livre ou apagada do caminho
    i = (i + 1) & mascara;
  // Reusing a tombstone does not raise usadas_, because that slot was already counted.
  if (vagas_[i].primeira == -1)
    ++usadas_;
  vagas_[i] = TVaga{h, pos, -1};
}

void TIndiceChaves::Tirar(const std::vector<TProduto> &lista, int pos) {
  std::string memoria;
  const std::string_view chave = chave_(lista[static_cast<size_t>(pos)], memoria);
  if (chave.empty() && !vaziaConta_)
    return;
  const size_t i = Achar(lista, chave, Espalhar(chave));
  if (i == kNenhuma)
    return;
  TVaga &v = vagas_[i];
  std::vector<int> *o = v.outras >= 0 ? &outras_[static_cast<size_t>(v.outras)] : nullptr;
  if (v.primeira == pos) {
    if (!o || o->empty()) {
      // Becomes a tombstone rather than a free slot, so probes for keys placed after it keep
      // going.
      v.primeira = -2;
      v.outras = -1;
      return;
    }
    // The smallest remaining position is promoted, keeping primeira the minimum.
    v.primeira = o->front();
    o->erase(o->begin());
    return;
  }
  if (o) {
    auto it = std::lower_bound(o->begin(), o->end(), pos);
    if (it != o->end() && *it == pos)
      o->erase(it);
  }
}

TAchados TIndiceChaves::Procurar(const std::vector<TProduto> &lista, std::string_view chave) const {
  const size_t i = Achar(lista, chave, Espalhar(chave));
  if (i == kNenhuma)
    return {};
  const TVaga &v = vagas_[i];
  // The outras pointer stays valid only until the next Por that creates a new side list, or until
  // Limpar, since either can reallocate outras_.
  return {v.primeira, v.outras >= 0 ? &outras_[static_cast<size_t>(v.outras)] : nullptr};
}
