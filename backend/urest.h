// O motor REST no jeito do PostgREST sobre as tabelas declaradas: GET, POST (objeto ou lista, upsert),
// PATCH e DELETE, com select/embutidos, filtros, ordem e páginas; erros com os códigos do PostgreSQL.
#pragma once
#include "backend/ubanco.h"
#include "backend/uconsulta.h"
#include "backend/uerro.h"

#include <nlohmann/json.hpp>
#include <string>

namespace backend {

struct TPedidoRest {
  std::string metodo; // GET, POST, PATCH, DELETE
  std::string tabela;
  TParams params;
  std::string corpo;
  std::string prefer;
};

struct TRespostaRest {
  int status = 200;
  std::string corpo; // JSON; vazio em 201/204 sem representação
};

TRespostaRest ExecutarRest(TBanco &banco, const TPedidoRest &p);
// O mesmo, para as funções do servidor que chamam as tabelas: o corpo nulo não vai.
TRespostaRest Rest(TBanco &banco, const std::string &metodo, const std::string &tabela, TParams params,
                   const nlohmann::json &corpo = nullptr, const std::string &prefer = "");
// Insere um objeto (para a semente), com os mesmos padrões e conversões do POST.
bool InserirObjeto(TBanco &banco, const TTabela &t, const nlohmann::json &obj, TErroPg &erro);
// Todas as linhas, todas as colunas, na ordem de inserção.
nlohmann::json DespejarTabela(TBanco &banco, const TTabela &t);
// GET /rest/v1/: um documento no jeito do OpenAPI com as tabelas e colunas.
nlohmann::json DocumentoRaiz();

} // namespace backend
