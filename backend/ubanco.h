// O banco SQLite em memória por trás das tabelas declaradas: criação, execução com parâmetros, transações.
#pragma once
#include "backend/uesquema.h"

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

struct sqlite3;

namespace backend {

// Uma linha crua: null, inteiro, real ou texto, na ordem das colunas do SELECT.
using TLinha = std::vector<nlohmann::json>;

// Qual restrição uma falha violou (o resto é Outra).
enum class TRestricao { Outra, Unica, NaoNula, Estrangeira };

struct TFalhaSql {
  TRestricao restricao = TRestricao::Outra;
  std::string mensagem; // a do SQLite: "UNIQUE constraint failed: t.a, t.b"
};

class TBanco {
public:
  TBanco() = default;
  ~TBanco();
  TBanco(const TBanco &) = delete;
  TBanco &operator=(const TBanco &) = delete;

  // Abre em memória e cria as tabelas de Tabelas(), com chaves estrangeiras ligadas.
  bool Abrir(std::string &erro);
  bool Executar(const std::string &sql, const std::vector<nlohmann::json> &params, std::vector<TLinha> *linhas,
                TFalhaSql *falha);
  void Comecar();
  void Confirmar();
  void Desfazer();
  // Apaga as linhas de todas as tabelas (as tabelas ficam).
  void Esvaziar();

private:
  sqlite3 *db_ = nullptr;
};

// Aspas de identificador SQL.
std::string Ident(const std::string &nome);

} // namespace backend
