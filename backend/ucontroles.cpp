/*
 * Holds the test hooks. Tomar matches armed failures in the order they were armed and uses them up
 * one call at a time. Registrar adds entries to an in-memory JSON log and, optionally, to an
 * append-only file. Counters and the raw date are kept here too.
 */
#include "backend/ucontroles.h"

#include <fstream>

namespace backend {

namespace {
bool Casa(const std::string &padrao, const std::string &texto) {
  if (!padrao.empty() && padrao.back() == '*')
    return texto.compare(0, padrao.size() - 1, padrao, 0, padrao.size() - 1) == 0;
  return padrao == texto;
}
} // namespace

bool TControles::Tomar(const std::string &metodo, const std::string &caminho, const std::string &consulta,
                       TFalhaArmada &f) {
  // The first matching failure in arming order wins; later ones wait their turn.
  for (auto it = falhas_.begin(); it != falhas_.end(); ++it) {
    if (!it->metodo.empty() && it->metodo != "*" && it->metodo != metodo)
      continue;
    // An armed path containing "?" is compared with path?query, so it can pin the query too.
    const bool comQuery = it->caminho.find('?') != std::string::npos;
    if (!Casa(it->caminho, comQuery ? caminho + "?" + consulta : caminho))
      continue;
    if (!it->contem.empty() && consulta.find(it->contem) == std::string::npos)
      continue;
    f = *it;
    // An entry armed with vezes of 0 or less still fires once and is then removed; the function
    // returns right after erase, so the iterator is not used again.
    if (--it->vezes <= 0)
      falhas_.erase(it);
    return true;
  }
  return false;
}

void TControles::Registrar(const nlohmann::json &entrada) {
  log_.push_back(entrada);
  if (!arquivoLog_.empty()) {
    // Log de linhas JSON: só acrescenta, nunca reescreve.
    std::ofstream arq(arquivoLog_, std::ios::app);
    arq << entrada.dump() << "\n";
  }
}

nlohmann::json TControles::Chamadas() const {
  nlohmann::json j = nlohmann::json::object();
  for (const auto &[k, v] : chamadas_)
    j[k] = v;
  return j;
}

// The log file path and the in-flight count are kept.
void TControles::Limpar() {
  falhas_.clear();
  log_ = nlohmann::json::array();
  chamadas_.clear();
  dataBruta_.clear();
}

// Missing keys take the defaults (vezes 1, everything else empty, zero or false).
TFalhaArmada FalhaDeJson(const nlohmann::json &j) {
  TFalhaArmada f;
  f.metodo = j.value("metodo", "");
  f.caminho = j.value("caminho", "");
  f.vezes = j.value("vezes", 1);
  f.status = j.value("status", 0);
  f.corpo = j.value("corpo", "");
  f.atrasoMs = j.value("atrasoMs", 0);
  f.recusar = j.value("recusar", false);
  f.resetar = j.value("resetar", false);
  f.gravarECortar = j.value("gravarECortar", false);
  f.contem = j.value("contem", "");
  return f;
}

} // namespace backend
