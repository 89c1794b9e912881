/*
 * Loads a seed document into the database and the user store. It checks the seed's shape first, so
 * malformed input fails before anything is written. Table rows go in one transaction, in the order
 * of Tabelas() rather than the seed's key order, and any rejected row rolls the whole batch back.
 * Users are added only after the commit.
 */
#include "backend/usemente.h"

#include "backend/urest.h"

namespace backend {

using nlohmann::json;

bool AplicarSemente(TBanco &banco, TAuth &auth, const json &semente, std::string &erro) {
  if (!semente.is_object()) {
    erro = "a semente não é um objeto JSON";
    return false;
  }
  for (const auto &[k, v] : semente.items())
    if (k != "usuarios" && k != "tabelas") {
      erro = "chave desconhecida na semente: " + k;
      return false;
    }
  const json tabelas = semente.value("tabelas", json::object());
  if (!tabelas.is_object()) {
    erro = "\"tabelas\" não é um objeto";
    return false;
  }
  for (const auto &[nome, linhas] : tabelas.items())
    if (!ProcurarTabela(nome) || !linhas.is_array()) {
      erro = "tabela desconhecida na semente (ou sem lista de linhas): " + nome;
      return false;
    }
  banco.Comecar();
  for (const auto &t : Tabelas()) {
    if (!tabelas.contains(t.nome))
      continue;
    for (const auto &linha : tabelas[t.nome]) {
      TErroPg e;
      if (!InserirObjeto(banco, t, linha, e)) {
        banco.Desfazer();
        erro = t.nome + ": " + e.message + (e.details.is_string() ? " (" + e.details.get<std::string>() + ")" : "");
        return false;
      }
    }
  }
  banco.Confirmar();
  // A rejected user returns false here, but the table rows are already committed and the earlier
  // users already added.
  for (const auto &u : semente.value("usuarios", json::array()))
    if (!auth.AdicionarUsuario(u, erro))
      return false;
  return true;
}

json SementeDeTeste() {
  return {{"usuarios", json::array({{{"id", "00000000-0000-4000-8000-0000000000c1"},
                                     {"email", "caixa@tarvio.test"},
                                     {"senha", "caixa123"}}})}};
}

} // namespace backend
