/*
 * Builds TTabela declarations through chained TDecl calls that edit a private copy; the conversion
 * hands out that copy. Lookups scan linearly and return pointers into the stored tables.
 */
#include "backend/uesquema.h"

namespace backend {

const TColuna *TTabela::Coluna(const std::string &n) const {
  for (const auto &c : colunas)
    if (c.nome == n)
      return &c;
  return nullptr;
}

TDecl::TDecl(std::string nome) {
  t_.nome = std::move(nome);
}

// Replaces any earlier key with just "id" and makes the column required.
TDecl &TDecl::Id(TTipo tipo, std::string padrao) {
  t_.colunas.push_back({"id", tipo, true, std::move(padrao), false});
  t_.chave = {"id"};
  return *this;
}

TDecl &TDecl::Col(std::string nome, TTipo tipo, std::string padrao, bool obrigatoria) {
  t_.colunas.push_back({std::move(nome), tipo, obrigatoria, std::move(padrao), false});
  return *this;
}

// This and Carimbo change the most recently added column, so they must come after a column call.
TDecl &TDecl::Obrigatoria() {
  t_.colunas.back().obrigatoria = true;
  return *this;
}

TDecl &TDecl::Carimbo() {
  t_.colunas.back().agoraAoAlterar = true;
  return *this;
}

TDecl &TDecl::Chave(std::vector<std::string> colunas) {
  t_.chave = std::move(colunas);
  return *this;
}

TDecl &TDecl::Unica(std::vector<std::string> colunas, std::string onde, std::string nome) {
  // The default name is table_col1_col2_key: "pedidos" with client_ref gives
  // "pedidos_client_ref_key".
  if (nome.empty()) {
    nome = t_.nome;
    for (const auto &c : colunas)
      nome += "_" + c;
    nome += "_key";
  }
  t_.unicas.push_back({std::move(nome), std::move(colunas), std::move(onde)});
  return *this;
}

TDecl &TDecl::Liga(std::string coluna, std::string alvo, bool cascata) {
  // The target column is always "id".
  t_.estrangeiras.push_back({std::move(coluna), std::move(alvo), "id", cascata});
  return *this;
}

// The returned pointer points into the vector from Tabelas(); a name that is not found gives null.
const TTabela *ProcurarTabela(const std::string &nome) {
  for (const auto &t : Tabelas())
    if (t.nome == nome)
      return &t;
  return nullptr;
}

} // namespace backend
