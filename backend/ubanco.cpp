/*
 * Wraps one in-memory SQLite connection whose schema is built from Tabelas(). Abrir must run
 * first, since it opens db_ and creates every table and unique index. Executar then runs one
 * parameterized statement, turning JSON parameters into bindings and columns back into JSON, and
 * sorts constraint failures into TRestricao. Comecar, Confirmar and Desfazer send raw BEGIN,
 * COMMIT and ROLLBACK, and Esvaziar deletes every row.
 */
#include "backend/ubanco.h"

#include <sqlite3.h>

namespace backend {

// Quotes an identifier and doubles any inner quote: a"b becomes "a""b".
std::string Ident(const std::string &nome) {
  std::string s = "\"";
  for (char c : nome) {
    if (c == '"')
      s += '"';
    s += c;
  }
  return s + "\"";
}

namespace {
// Logico and DataHora become INTEGER columns, which matches Executar binding booleans as 0/1.
const char *TipoSql(TTipo t) {
  switch (t) {
  case TTipo::Numero:
    return "REAL";
  case TTipo::Inteiro:
  case TTipo::Logico:
  case TTipo::DataHora:
    return "INTEGER";
  default:
    return "TEXT";
  }
}

std::string Lista(const std::vector<std::string> &cols) {
  std::string s;
  for (const auto &c : cols)
    s += (s.empty() ? "" : ", ") + Ident(c);
  return s;
}

std::string CriarTabela(const TTabela &t) {
  std::string sql = "CREATE TABLE " + Ident(t.nome) + " (";
  bool primeira = true;
  for (const auto &c : t.colunas) {
    sql += (primeira ? "" : ", ") + Ident(c.nome) + " " + TipoSql(c.tipo);
    bool naChave = false;
    for (const auto &k : t.chave)
      naChave |= k == c.nome;
    // Key columns get NOT NULL too, since SQLite otherwise accepts NULL in a non-INTEGER primary
    // key.
    if (c.obrigatoria || naChave)
      sql += " NOT NULL";
    primeira = false;
  }
  if (!t.chave.empty())
    sql += ", PRIMARY KEY (" + Lista(t.chave) + ")";
  for (const auto &e : t.estrangeiras) {
    sql += ", FOREIGN KEY (" + Ident(e.coluna) + ") REFERENCES " + Ident(e.alvo) + " (" + Ident(e.colunaAlvo) + ")";
    if (e.cascata)
      sql += " ON DELETE CASCADE";
  }
  sql += ");";
  // Unique indexes follow as separate statements, and onde is inserted verbatim as a partial-index
  // condition.
  for (const auto &u : t.unicas) {
    sql += "CREATE UNIQUE INDEX " + Ident(u.nome) + " ON " + Ident(t.nome) + " (" + Lista(u.colunas) + ")";
    if (!u.onde.empty())
      sql += " WHERE " + u.onde;
    sql += ";";
  }
  return sql;
}
} // namespace

TBanco::~TBanco() {
  if (db_)
    sqlite3_close(db_);
}

bool TBanco::Abrir(std::string &erro) {
  if (sqlite3_open(":memory:", &db_) != SQLITE_OK) {
    erro = "não abri o SQLite em memória";
    return false;
  }
  // Makes result codes extended, such as SQLITE_CONSTRAINT_UNIQUE instead of plain
  // SQLITE_CONSTRAINT.
  sqlite3_extended_result_codes(db_, 1);
  // LIKE sensível a caixa, como no PostgreSQL; ilike usa lower() dos dois lados.
  std::string sql = "PRAGMA foreign_keys = ON; PRAGMA case_sensitive_like = ON;";
  for (const auto &t : Tabelas())
    sql += CriarTabela(t);
  char *msg = nullptr;
  // sqlite3_exec runs the statements in order and stops at the first failure.
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &msg) != SQLITE_OK) {
    erro = msg ? msg : "falha ao criar as tabelas";
    sqlite3_free(msg);
    return false;
  }
  return true;
}

// Only the first statement in sql is compiled. Parameters bind 1-based in order. Rows are read
// only when linhas is given, but the statement always steps to completion. On failure, falha gets
// the message and the kind, and rows already appended stay in linhas.
bool TBanco::Executar(const std::string &sql, const std::vector<nlohmann::json> &params, std::vector<TLinha> *linhas,
                      TFalhaSql *falha) {
  sqlite3_stmt *st = nullptr;
  auto falhar = [&]() {
    if (falha) {
      const int codigo = sqlite3_extended_errcode(db_);
      // A duplicate primary key counts as Unica, the same as a unique index.
      falha->restricao = codigo == SQLITE_CONSTRAINT_UNIQUE || codigo == SQLITE_CONSTRAINT_PRIMARYKEY
                             ? TRestricao::Unica
                         : codigo == SQLITE_CONSTRAINT_NOTNULL    ? TRestricao::NaoNula
                         : codigo == SQLITE_CONSTRAINT_FOREIGNKEY ? TRestricao::Estrangeira
                                                                  : TRestricao::Outra;
      falha->mensagem = sqlite3_errmsg(db_);
    }
    sqlite3_finalize(st);
    return false;
  };
  if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
    return falhar();
  for (size_t i = 0; i < params.size(); ++i) {
    const auto &p = params[i];
    const int n = static_cast<int>(i + 1);
    if (p.is_null())
      sqlite3_bind_null(st, n);
    else if (p.is_boolean())
      sqlite3_bind_int64(st, n, p.get<bool>() ? 1 : 0);
    else if (p.is_number_integer())
      sqlite3_bind_int64(st, n, p.get<int64_t>());
    else if (p.is_number())
      sqlite3_bind_double(st, n, p.get<double>());
    else if (p.is_string()) {
      const auto &s = p.get_ref<const std::string &>();
      sqlite3_bind_text(st, n, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
    } else {
      // Arrays and objects are stored as their JSON text; SQLITE_TRANSIENT makes SQLite copy it,
      // since s is destroyed at the end of this block.
      const std::string s = p.dump();
      sqlite3_bind_text(st, n, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
    }
  }
  for (;;) {
    const int rc = sqlite3_step(st);
    if (rc == SQLITE_DONE)
      break;
    if (rc != SQLITE_ROW)
      return falhar();
    if (!linhas)
      continue;
    TLinha l;
    const int ncol = sqlite3_column_count(st);
    for (int c = 0; c < ncol; ++c) {
      switch (sqlite3_column_type(st, c)) {
      case SQLITE_INTEGER:
        l.push_back(static_cast<int64_t>(sqlite3_column_int64(st, c)));
        break;
      case SQLITE_FLOAT:
        l.push_back(sqlite3_column_double(st, c));
        break;
      case SQLITE_NULL:
        l.push_back(nullptr);
        break;
      default: {
        const auto *txt = reinterpret_cast<const char *>(sqlite3_column_text(st, c));
        // Reads by byte count, so text with embedded NUL bytes, and blobs, come back whole as
        // strings.
        l.push_back(std::string(txt ? txt : "", static_cast<size_t>(sqlite3_column_bytes(st, c))));
      }
      }
    }
    linhas->push_back(std::move(l));
  }
  sqlite3_finalize(st);
  return true;
}

// Errors are ignored; nothing is returned.
void TBanco::Comecar() {
  sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr);
}
void TBanco::Confirmar() {
  sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
}
void TBanco::Desfazer() {
  sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

void TBanco::Esvaziar() {
  // Foreign keys are off during the deletes so table order doesn't matter, and are turned back on
  // afterwards.
  std::string sql = "PRAGMA foreign_keys = OFF;";
  for (const auto &t : Tabelas())
    sql += "DELETE FROM " + Ident(t.nome) + ";";
  sql += "PRAGMA foreign_keys = ON;";
  sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr);
}

} // namespace backend
