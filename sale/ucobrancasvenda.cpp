/*
 * Stores the current sale's pending charges as a JSON array, in one file per company and till. The
 * file is always read and rewritten as a whole. AlterarCobrancasVenda is the writer here: it takes
 * the module-wide mutex, reads the list with LerCobrancasVenda, runs the caller's change on the
 * vector and saves the result through Gravar with an atomic write. TirarCobrancaVenda uses it to
 * drop entries by reference. Calling LerCobrancasVenda directly takes no lock.
 */
#include "sale/ucobrancasvenda.h"

#include "core/upasta.h"
#include "core/uvigia.h"
#include "platform/files.h"

#include <mutex>
#include <nlohmann/json.hpp>

using nlohmann::json;

namespace {

// There is a single mutex for every path, so changes to two different files also wait for each
// other.
std::mutex gTrava;

// Returns an empty string when the key is missing or holds a non-string, so a hand-edited file
// never throws here.
std::string Texto(const json &o, const char *chave) {
  return o.contains(chave) && o[chave].is_string() ? o[chave].get<std::string>() : std::string();
}

// The whole list is serialised in one go. A failed write is logged as an event and reported by
// returning false.
bool Gravar(const std::string &caminho, const std::vector<TCobrancaVenda> &lista) {
  json j = json::array();
  for (const auto &e : lista)
    j.push_back({{"referencia", e.Referencia},
                 {"provedor", e.Provedor},
                 {"tipo", e.Tipo},
                 {"valorCentavos", e.ValorCentavos},
                 {"client_ref", e.ClientRef},
                 {"id", e.Id},
                 {"aprovado", e.Aprovado}});
  std::string erro;
  if (!plat::WriteFileAtomic(caminho, j.dump(), &erro)) {
    RegistrarEvento("cobrancas: não gravou " + caminho + ": " + erro, true);
    return false;
  }
  return true;
}

} // namespace

std::string CaminhoCobrancasVenda(const std::string &empresa, const std::string &caixa) {
  // Both names pass through NomeParaArquivo before joining, giving
  // "cobrancas-<empresa>-<caixa>.json" under PastaDados().
  return PastaDados() + "cobrancas-" + NomeParaArquivo(empresa) + "-" + NomeParaArquivo(caixa) + ".json";
}

std::vector<TCobrancaVenda> LerCobrancasVenda(const std::string &caminho) {
  std::vector<TCobrancaVenda> r;
  std::string texto;
  // A missing or unreadable file yields an empty list and leaves nothing moved aside.
  if (!plat::ReadFile(caminho, texto))
    return r;
  // With exceptions off, bad JSON parses to a discarded value, which is not an array. Corrupt text
  // therefore goes to PorDeLado and reads as empty.
  const json j = json::parse(texto, nullptr, false);
  if (!j.is_array()) {
    PorDeLado(caminho);
    return r;
  }
  for (const auto &o : j) {
    // Non-object elements are skipped. Fields of the wrong type fall back to empty, 0 or false, so
    // one bad field never drops the rest of the list.
    if (!o.is_object())
      continue;
    TCobrancaVenda e;
    e.Referencia = Texto(o, "referencia");
    e.ClientRef = Texto(o, "client_ref");
    e.Tipo = Texto(o, "tipo");
    e.Id = Texto(o, "id");
    e.Provedor = o.contains("provedor") && o["provedor"].is_number_integer() ? o["provedor"].get<int>() : 0;
    e.ValorCentavos =
        o.contains("valorCentavos") && o["valorCentavos"].is_number_integer() ? o["valorCentavos"].get<int64_t>() : 0;
    e.Aprovado = o.contains("aprovado") && o["aprovado"].is_boolean() && o["aprovado"].get<bool>();
    r.push_back(e);
  }
  return r;
}

void AlterarCobrancasVenda(const std::string &caminho,
                           const std::function<void(std::vector<TCobrancaVenda> &)> &alterar) {
  // An empty path means there is no file, so the caller's change is not even run.
  if (caminho.empty())
    return;
  std::lock_guard<std::mutex> l(gTrava);
  // The read happens under the lock, so a change from another thread cannot slip in between this
  // read and the write.
  std::vector<TCobrancaVenda> lista = LerCobrancasVenda(caminho);
  const size_t antes = lista.size();
  alterar(lista);
  // Nada havia e nada ficou: nenhum arquivo novo.
  if (lista.empty() && antes == 0 && !plat::FileExists(caminho))
    return;
  Gravar(caminho, lista);
}

void TirarCobrancaVenda(const std::string &caminho, const std::string &referencia) {
  AlterarCobrancasVenda(caminho, [&](std::vector<TCobrancaVenda> &l) {
    // Removes every entry with that reference, so duplicates go together. An unknown reference
    // changes nothing, but an existing file is still rewritten.
    std::erase_if(l, [&](const TCobrancaVenda &e) { return e.Referencia == referencia; });
  });
}
