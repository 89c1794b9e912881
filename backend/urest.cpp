/*
 * Runs PostgREST-style requests against SQLite. ExecutarRest finds the table, parses the query
 * parameters into filters, selection, order and paging through LerConsulta, reads the Prefer
 * header and dispatches by method. Filters become parameterized WHERE clauses, embedded selections
 * are resolved through foreign keys with one query per parent row, and Formar shapes each row.
 * Writes run inside a transaction (Comecar, then Confirmar or Desfazer) and read the
 * representation back by rowid before committing. MapearFalha turns SQLite constraint failures
 * into PostgreSQL error codes and messages.
 */
#include "backend/urest.h"

#include "backend/utempo.h"
#include "backend/uvalores.h"

#include <map>

namespace backend {

using nlohmann::json;

namespace {

struct TPrefer {
  bool representacao = false;
  std::string resolucao; // "", "merge-duplicates", "ignore-duplicates"
};

// Splits on commas and trims spaces. "return=representation, resolution=merge-duplicates" sets
// both fields; unknown items are ignored.
TPrefer LerPrefer(const std::string &texto) {
  TPrefer p;
  for (std::string item : Separar(texto, ',')) {
    while (!item.empty() && item.front() == ' ')
      item.erase(0, 1);
    while (!item.empty() && item.back() == ' ')
      item.pop_back();
    if (item == "return=representation")
      p.representacao = true;
    else if (item.rfind("resolution=", 0) == 0)
      p.resolucao = item.substr(11);
  }
  return p;
}

TErroPg ColunaInexistente(const TTabela &t, const std::string &c) {
  return ErroPg(400, "42703", "column " + t.nome + "." + c + " does not exist");
}

TErroPg ColunaDesconhecidaNoCorpo(const TTabela &t, const std::string &c) {
  return ErroPg(400, "PGRST204", "Could not find the '" + c + "' column of '" + t.nome + "' in the schema cache");
}

TErroPg JsonInvalido() {
  return ErroPg(400, "PGRST102", "Empty or invalid json");
}

std::string ColunasSql(const TTabela &t) {
  std::string s;
  for (const auto &c : t.colunas)
    s += (s.empty() ? "" : ", ") + Ident(c.nome);
  return s;
}

int Indice(const TTabela &t, const std::string &c) {
  for (size_t i = 0; i < t.colunas.size(); ++i)
    if (t.colunas[i].nome == c)
      return static_cast<int>(i);
  return -1;
}

// Strings come out raw and other values as JSON text, so 5 becomes "5" and null becomes "null";
// used in error details.
std::string Texto(const json &v) {
  return v.is_string() ? v.get<std::string>() : v.dump();
}

// ---- relações dos embutidos ----

struct TRelacao {
  const TTabela *alvo = nullptr;
  bool paraUm = false;
  std::string colunaLocal, colunaAlvo;
};

// Looks first for a foreign key on t pointing at nome (a to-one embed), then for one on nome
// pointing back at t (a to-many embed), so the to-one reading wins when both exist. An unknown
// table, or no link, gives PGRST200.
bool AcharRelacao(const TTabela &t, const std::string &nome, TRelacao &r, TErroPg &erro) {
  const TTabela *alvo = ProcurarTabela(nome);
  if (alvo) {
    for (const auto &e : t.estrangeiras)
      if (e.alvo == nome) {
        r = {alvo, true, e.coluna, e.colunaAlvo};
        return true;
      }
    for (const auto &e : alvo->estrangeiras)
      if (e.alvo == t.nome) {
        r = {alvo, false, e.colunaAlvo, e.coluna};
        return true;
      }
  }
  erro = ErroPg(400, "PGRST200",
                "Could not find a relationship between '" + t.nome + "' and '" + nome + "' in the schema cache",
                "Searched for a foreign key relationship between '" + t.nome + "' and '" + nome +
                    "' in the schema 'public', but no matches were found.");
  return false;
}

// Checks the whole selection tree before any SQL runs; "*" is always accepted, and embeds are
// checked recursively against their target table.
bool ValidarSelecao(const TTabela &t, const std::vector<TSelecao> &sel, TErroPg &erro) {
  for (const auto &s : sel) {
    if (s.embutido) {
      TRelacao r;
      if (!AcharRelacao(t, s.nome, r, erro) || !ValidarSelecao(*r.alvo, s.filhos, erro))
        return false;
    } else if (s.nome != "*" && !t.Coluna(s.nome)) {
      erro = ColunaInexistente(t, s.nome);
      return false;
    }
  }
  return true;
}

// ---- filtros ----

std::string PadraoLike(const std::string &v) {
  std::string s;
  for (char c : v)
    s += c == '*' ? '%' : c;
  return s;
}

// Appends one filter to sql and its bound values to ps, keeping them in the same order as their
// placeholders; groups recurse into expr.
bool MontarFiltro(const TTabela &t, const TFiltro &f, std::string &sql, std::vector<json> &ps, TErroPg &erro) {
  std::string expr;
  if (f.grupo) {
    expr = "(";
    for (size_t i = 0; i < f.filhos.size(); ++i) {
      if (i)
        expr += f.ou ? " OR " : " AND ";
      if (!MontarFiltro(t, f.filhos[i], expr, ps, erro))
        return false;
    }
    // An empty OR group renders "(0)", matching nothing, and an empty AND group renders "(1)",
    // matching everything.
    if (f.filhos.empty())
      expr += f.ou ? "0" : "1";
    expr += ")";
  } else {
    const TColuna *c = t.Coluna(f.coluna);
    if (!c) {
      erro = ColunaInexistente(t, f.coluna);
      return false;
    }
    const std::string col = Ident(c->nome);
    auto valor = [&](const std::string &texto) {
      json v;
      if (!ParaBanco(*c, json(texto), v, erro))
        return false;
      ps.push_back(v);
      return true;
    };
    static const std::map<std::string, std::string> comparacoes = {{"eq", "="},   {"neq", "<>"}, {"gt", ">"},
                                                                   {"gte", ">="}, {"lt", "<"},   {"lte", "<="}};
    // Comparison values go through ParaBanco for the column's type, so one unconvertible value
    // fails the whole request.
    if (auto it = comparacoes.find(f.op); it != comparacoes.end()) {
      if (!valor(f.valor))
        return false;
      expr = col + " " + it->second + " ?";
    } else if (f.op == "like" || f.op == "ilike") {
      // like and ilike bind the pattern as text without type conversion; ilike lowercases both
      // sides.
      ps.push_back(PadraoLike(f.valor));
      expr = f.op == "like" ? col + " LIKE ? ESCAPE '\\'" : "lower(" + col + ") LIKE lower(?) ESCAPE '\\'";
    } else if (f.op == "in") {
      expr = col + " IN (";
      for (size_t i = 0; i < f.lista.size(); ++i) {
        if (!valor(f.lista[i]))
          return false;
        expr += i ? ", ?" : "?";
      }
      expr += ")";
    } else if (f.op == "is") {
      // "true" and "false" compare against 1 and 0; any other value tests for NULL.
      expr = f.valor == "true" ? col + " IS 1" : f.valor == "false" ? col + " IS 0" : col + " IS NULL";
    }
  }
  sql += f.negado ? "NOT " + expr : expr;
  return true;
}

// Two filters give " WHERE a = ? AND b = ?"; with no filters nothing is appended.
bool MontarOnde(const TTabela &t, const std::vector<TFiltro> &fs, std::string &sql, std::vector<json> &ps,
                TErroPg &erro) {
  for (size_t i = 0; i < fs.size(); ++i) {
    sql += i ? " AND " : " WHERE ";
    if (!MontarFiltro(t, fs[i], sql, ps, erro))
      return false;
  }
  return true;
}

bool MontarOrdem(const TTabela &t, const std::vector<TOrdem> &ordem, std::string &sql, TErroPg &erro) {
  for (size_t i = 0; i < ordem.size(); ++i) {
    const auto &o = ordem[i];
    if (!t.Coluna(o.coluna)) {
      erro = ColunaInexistente(t, o.coluna);
      return false;
    }
    // O PostgreSQL põe os nulos por último no ASC e primeiro no DESC.
    const bool nulosPrimeiro = o.nulos == 0 ? o.desc : o.nulos == 1;
    sql += (i ? ", " : " ORDER BY ") + Ident(o.coluna) + (o.desc ? " DESC" : " ASC") +
           (nulosPrimeiro ? " NULLS FIRST" : " NULLS LAST");
  }
  return true;
}

// ---- forma da resposta ----

json Formar(TBanco &banco, const TTabela &t, const std::vector<TSelecao> &sel, const TLinha &linha);

// Fetches the related rows for one parent row. A null local key yields [], or null for a to-one
// link, and a to-one embed returns only the first matching row.
json Embutido(TBanco &banco, const TTabela &t, const TSelecao &s, const TLinha &linha) {
  TRelacao r;
  TErroPg erro;
  AcharRelacao(t, s.nome, r, erro); // já validada
  const json &local = linha[static_cast<size_t>(Indice(t, r.colunaLocal))];
  json lista = json::array();
  if (!local.is_null()) {
    std::vector<TLinha> filhas;
    banco.Executar("SELECT " + ColunasSql(*r.alvo) + " FROM " + Ident(r.alvo->nome) + " WHERE " + Ident(r.colunaAlvo) +
                       " = ? ORDER BY rowid",
                   {local}, &filhas, nullptr);
    for (const auto &f : filhas)
      lista.push_back(Formar(banco, *r.alvo, s.filhos, f));
  }
  if (r.paraUm)
    return lista.empty() ? json(nullptr) : lista[0];
  return lista;
}

// Plain columns are looked up without a null check, so the selection must already have passed
// ValidarSelecao. An empty selection means all columns, "*" adds them all, and an alias replaces
// the key name.
json Formar(TBanco &banco, const TTabela &t, const std::vector<TSelecao> &sel, const TLinha &linha) {
  json obj = json::object();
  auto todas = [&]() {
    for (size_t i = 0; i < t.colunas.size(); ++i)
      obj[t.colunas[i].nome] = ParaJson(t.colunas[i], linha[i]);
  };
  if (sel.empty())
    todas();
  for (const auto &s : sel) {
    const std::string nome = s.alias.empty() ? s.nome : s.alias;
    if (s.nome == "*")
      todas();
    else if (s.embutido)
      obj[nome] = Embutido(banco, t, s, linha);
    else
      obj[nome] = ParaJson(*t.Coluna(s.nome), linha[static_cast<size_t>(Indice(t, s.nome))]);
  }
  return obj;
}

// Linhas (todas as colunas) pelas rowids, na ordem dada.
json LerPorRowid(TBanco &banco, const TTabela &t, const std::vector<int64_t> &ids, const std::vector<TSelecao> &sel) {
  json lista = json::array();
  // One query per id keeps the caller's order; ids with no row left are skipped.
  for (int64_t id : ids) {
    std::vector<TLinha> ls;
    banco.Executar("SELECT " + ColunasSql(t) + " FROM " + Ident(t.nome) + " WHERE rowid = ?", {id}, &ls, nullptr);
    for (const auto &l : ls)
      lista.push_back(Formar(banco, t, sel, l));
  }
  return lista;
}

// ---- falhas do SQLite -> erros do PostgreSQL ----

std::vector<std::string> ColunasDaMensagem(const std::string &msg) {
  std::vector<std::string> cols;
  // Parses SQLite's "... failed: table.col, table.col" text: "UNIQUE constraint failed:
  // pedidos.id, pedidos.x" gives {"id", "x"}, and a message without "failed: " gives none.
  auto p = msg.find("failed: ");
  if (p == std::string::npos)
    return cols;
  std::string resto = msg.substr(p + 8);
  size_t ini = 0;
  while (ini < resto.size()) {
    size_t fim = resto.find(", ", ini);
    if (fim == std::string::npos)
      fim = resto.size();
    std::string item = resto.substr(ini, fim - ini);
    const auto ponto = item.find('.');
    cols.push_back(ponto == std::string::npos ? item : item.substr(ponto + 1));
    ini = fim + 2;
  }
  return cols;
}

TErroPg MapearFalha(TBanco &banco, const TTabela &t, const TFalhaSql &f, const json &valores, bool exclusao) {
  switch (f.restricao) {
  case TRestricao::Unica: {
    // The constraint name defaults to table_cols_key and becomes the primary key name when the
    // columns equal the key; a declared unique with the same columns overrides both. Detail values
    // come from the body, with "" for columns it lacks.
    const auto cols = ColunasDaMensagem(f.mensagem);
    std::string nome = t.nome;
    for (const auto &c : cols)
      nome += "_" + c;
    nome += "_key";
    if (cols == t.chave)
      nome = t.NomeChave();
    for (const auto &u : t.unicas)
      if (u.colunas == cols)
        nome = u.nome;
    std::string chaves, vals;
    for (const auto &c : cols) {
      chaves += (chaves.empty() ? "" : ", ") + c;
      vals += (vals.empty() ? "" : ", ") + (valores.contains(c) ? Texto(valores[c]) : std::string());
    }
    return ErroPg(409, "23505", "duplicate key value violates unique constraint \"" + nome + "\"",
                  "Key (" + chaves + ")=(" + vals + ") already exists.");
  }
  case TRestricao::NaoNula: {
    // Names the first column in the message and lists a row of every table column in order,
    // printing "null" for values absent or null in the body.
    const auto cols = ColunasDaMensagem(f.mensagem);
    const std::string col = cols.empty() ? "" : cols[0];
    std::string linha;
    for (const auto &c : t.colunas)
      linha += (linha.empty() ? "" : ", ") +
               (valores.contains(c.nome) && !valores[c.nome].is_null() ? Texto(valores[c.nome]) : std::string("null"));
    return ErroPg(400, "23502",
                  "null value in column \"" + col + "\" of relation \"" + t.nome + "\" violates not-null constraint",
                  "Failing row contains (" + linha + ").");
  }
  case TRestricao::Estrangeira:
    // On delete, the first other table with a non-cascading foreign key to t is reported, without
    // checking which row actually refers to it.
    if (exclusao) {
      for (const auto &outra : Tabelas())
        for (const auto &e : outra.estrangeiras)
          if (e.alvo == t.nome && !e.cascata)
            return ErroPg(409, "23503",
                          "update or delete on table \"" + t.nome + "\" violates foreign key constraint \"" +
                              outra.nome + "_" + e.coluna + "_fkey\" on table \"" + outra.nome + "\"",
                          "Key is still referenced from table \"" + outra.nome + "\".");
    }
    // On insert or update, each non-null foreign key value in the body is looked up in its target.
    // The first one missing is reported with its value; if none is missing, a generic 23503 comes
    // back.
    for (const auto &e : t.estrangeiras) {
      if (!valores.contains(e.coluna) || valores[e.coluna].is_null())
        continue;
      std::vector<TLinha> ls;
      const TTabela *alvo = ProcurarTabela(e.alvo);
      json v;
      TErroPg ignora;
      if (!alvo || !ParaBanco(*alvo->Coluna(e.colunaAlvo), valores[e.coluna], v, ignora))
        continue;
      banco.Executar("SELECT 1 FROM " + Ident(e.alvo) + " WHERE " + Ident(e.colunaAlvo) + " = ?", {v}, &ls, nullptr);
      if (ls.empty())
        return ErroPg(409, "23503",
                      "insert or update on table \"" + t.nome + "\" violates foreign key constraint \"" + t.nome + "_" +
                          e.coluna + "_fkey\"",
                      "Key (" + e.coluna + ")=(" + Texto(valores[e.coluna]) + ") is not present in table \"" + e.alvo +
                          "\".");
    }
    return ErroPg(409, "23503", "insert or update on table \"" + t.nome + "\" violates foreign key constraint");
  default:
    // A conflict target with no matching unique index maps to 42P10; anything else is a 500
    // carrying SQLite's own message.
    if (f.mensagem.find("ON CONFLICT clause does not match") != std::string::npos)
      return ErroPg(400, "42P10", "there is no unique or exclusion constraint matching the ON CONFLICT columns");
    return ErroPg(500, "XX000", f.mensagem);
  }
}

// ---- escrita ----

bool ConferirChaves(const TTabela &t, const json &obj, TErroPg &erro) {
  // Rejects a non-object body with PGRST102, and any key that is not a column with PGRST204,
  // before any conversion.
  if (!obj.is_object()) {
    erro = JsonInvalido();
    return false;
  }
  for (const auto &[k, v] : obj.items())
    if (!t.Coluna(k)) {
      erro = ColunaDesconhecidaNoCorpo(t, k);
      return false;
    }
  return true;
}

bool InserirUm(TBanco &banco, const TTabela &t, const json &obj, const TPrefer &pf,
               const std::vector<std::string> &conflito, std::vector<int64_t> *ids, TErroPg &erro) {
  if (!ConferirChaves(t, obj, erro))
    return false;
  std::string cols, marcas;
  std::vector<json> ps;
  // Columns are taken in table order: body values are converted by ParaBanco, absent columns with
  // a declared default get ValorPadrao, and the rest are left out so SQLite decides.
  for (const auto &c : t.colunas) {
    json v;
    if (obj.contains(c.nome)) {
      if (!ParaBanco(c, obj[c.nome], v, erro))
        return false;
    } else if (!c.padrao.empty()) {
      v = ValorPadrao(c);
    } else {
      continue;
    }
    cols += (cols.empty() ? "" : ", ") + Ident(c.nome);
    marcas += marcas.empty() ? "?" : ", ?";
    ps.push_back(v);
  }
  std::string sql = "INSERT INTO " + Ident(t.nome) + " (" + cols + ") VALUES (" + marcas + ")";
  if (!pf.resolucao.empty()) {
    // The conflict target is on_conflict when given, else the primary key.
    const auto &alvo = conflito.empty() ? t.chave : conflito;
    std::string lista;
    for (const auto &c : alvo)
      lista += (lista.empty() ? "" : ", ") + Ident(c);
    std::string sets;
    for (const auto &c : t.colunas) {
      bool noAlvo = false;
      for (const auto &a : alvo)
        noAlvo |= a == c.nome;
      // The update list takes columns outside the target that the body sent or that are marked
      // agoraAoAlterar, copying each from excluded.
      if (!noAlvo && (obj.contains(c.nome) || c.agoraAoAlterar))
        sets += (sets.empty() ? "" : ", ") + Ident(c.nome) + " = excluded." + Ident(c.nome);
    }
    // merge-duplicates with nothing to update falls back to DO NOTHING, and so does every other
    // non-empty resolution.
    if (pf.resolucao == "merge-duplicates" && !sets.empty())
      sql += " ON CONFLICT (" + lista + ") DO UPDATE SET " + sets;
    else
      sql += " ON CONFLICT (" + lista + ") DO NOTHING";
  }
  // Rows skipped by DO NOTHING return no rowid, so they are left out of ids and of the
  // representation.
  sql += " RETURNING rowid";
  std::vector<TLinha> ls;
  TFalhaSql falha;
  if (!banco.Executar(sql, ps, &ls, &falha)) {
    erro = MapearFalha(banco, t, falha, obj, false);
    return false;
  }
  if (ids)
    for (const auto &l : ls)
      ids->push_back(l[0].get<int64_t>());
  return true;
}

TRespostaRest Resposta(int status, const json &corpo) {
  return {status, corpo.dump()};
}
TRespostaRest Falha(const TErroPg &e) {
  return {e.status, e.Corpo().dump()};
}

// A single object is treated as a one-element array, and all rows go in one transaction, so any
// failure rolls back every row. Answers 201, with a body only under return=representation.
TRespostaRest Post(TBanco &banco, const TTabela &t, const TConsulta &c, const TPrefer &pf, const std::string &corpo) {
  TErroPg erro;
  const json dados = json::parse(corpo, nullptr, false);
  if (dados.is_discarded() || !(dados.is_object() || dados.is_array()))
    return Falha(JsonInvalido());
  for (const auto &col : c.conflito)
    if (!t.Coluna(col))
      return Falha(ColunaInexistente(t, col));
  if (pf.representacao && !ValidarSelecao(t, c.selecao, erro))
    return Falha(erro);
  std::vector<int64_t> ids;
  banco.Comecar();
  const json lista = dados.is_array() ? dados : json::array({dados});
  for (const auto &obj : lista)
    if (!InserirUm(banco, t, obj, pf, c.conflito, &ids, erro)) {
      banco.Desfazer();
      return Falha(erro);
    }
  json rep = pf.representacao ? LerPorRowid(banco, t, ids, c.selecao) : json();
  banco.Confirmar();
  return pf.representacao ? Resposta(201, rep) : TRespostaRest{201, ""};
}

TRespostaRest Patch(TBanco &banco, const TTabela &t, const TConsulta &c, const TPrefer &pf, const std::string &corpo) {
  TErroPg erro;
  const json obj = json::parse(corpo, nullptr, false);
  if (obj.is_discarded() || !ConferirChaves(t, obj, erro))
    return Falha(obj.is_discarded() ? JsonInvalido() : erro);
  if (pf.representacao && !ValidarSelecao(t, c.selecao, erro))
    return Falha(erro);
  std::string sets;
  std::vector<json> ps;
  // Columns sent in the body are converted; agoraAoAlterar columns not sent get the current time
  // in microseconds.
  for (const auto &col : t.colunas) {
    json v;
    if (obj.contains(col.nome)) {
      if (!ParaBanco(col, obj[col.nome], v, erro))
        return Falha(erro);
    } else if (col.agoraAoAlterar) {
      v = AgoraUs();
    } else {
      continue;
    }
    sets += (sets.empty() ? "" : ", ") + Ident(col.nome) + " = ?";
    ps.push_back(v);
  }
  // An empty object updates nothing: 200 with [] under representation, else 204.
  if (obj.empty())
    return pf.representacao ? Resposta(200, json::array()) : TRespostaRest{204, ""};
  std::string sql = "UPDATE " + Ident(t.nome) + " SET " + sets;
  // With no filters, the UPDATE applies to every row of the table.
  if (!MontarOnde(t, c.filtros, sql, ps, erro))
    return Falha(erro);
  sql += " RETURNING rowid";
  std::vector<TLinha> ls;
  TFalhaSql falha;
  banco.Comecar();
  if (!banco.Executar(sql, ps, &ls, &falha)) {
    erro = MapearFalha(banco, t, falha, obj, false);
    banco.Desfazer();
    return Falha(erro);
  }
  std::vector<int64_t> ids;
  for (const auto &l : ls)
    ids.push_back(l[0].get<int64_t>());
  json rep = pf.representacao ? LerPorRowid(banco, t, ids, c.selecao) : json();
  banco.Confirmar();
  return pf.representacao ? Resposta(200, rep) : TRespostaRest{204, ""};
}

TRespostaRest Delete(TBanco &banco, const TTabela &t, const TConsulta &c, const TPrefer &pf) {
  TErroPg erro;
  if (pf.representacao && !ValidarSelecao(t, c.selecao, erro))
    return Falha(erro);
  // Rowids are collected first so the representation can be read and each row deleted by id.
  std::string sql = "SELECT rowid FROM " + Ident(t.nome);
  std::vector<json> ps;
  if (!MontarOnde(t, c.filtros, sql, ps, erro))
    return Falha(erro);
  std::vector<TLinha> ls;
  TFalhaSql falha;
  banco.Comecar();
  banco.Executar(sql, ps, &ls, nullptr);
  std::vector<int64_t> ids;
  for (const auto &l : ls)
    ids.push_back(l[0].get<int64_t>());
  // A representação sai antes de apagar: depois não há mais o que ler.
  json rep = pf.representacao ? LerPorRowid(banco, t, ids, c.selecao) : json();
  // Rows are deleted one at a time; a failure on any of them rolls back those already deleted and
  // is mapped with exclusao true.
  for (int64_t id : ids)
    if (!banco.Executar("DELETE FROM " + Ident(t.nome) + " WHERE rowid = ?", {id}, nullptr, &falha)) {
      erro = MapearFalha(banco, t, falha, json::object(), true);
      banco.Desfazer();
      return Falha(erro);
    }
  banco.Confirmar();
  return pf.representacao ? Resposta(200, rep) : TRespostaRest{204, ""};
}

TRespostaRest Get(TBanco &banco, const TTabela &t, const TConsulta &c) {
  TErroPg erro;
  if (!ValidarSelecao(t, c.selecao, erro))
    return Falha(erro);
  std::string sql = "SELECT " + ColunasSql(t) + " FROM " + Ident(t.nome);
  std::vector<json> ps;
  if (!MontarOnde(t, c.filtros, sql, ps, erro) || !MontarOrdem(t, c.ordem, sql, erro))
    return Falha(erro);
  // Without an explicit order, rows come back in rowid order, which keeps paging stable.
  if (c.ordem.empty())
    sql += " ORDER BY rowid";
  // With only an offset, the negative limite is bound as is, which SQLite reads as no limit; the
  // query skips deslocamento rows and returns the rest.
  if (c.limite >= 0 || c.deslocamento > 0) {
    sql += " LIMIT ? OFFSET ?";
    ps.push_back(static_cast<int64_t>(c.limite));
    ps.push_back(static_cast<int64_t>(c.deslocamento));
  }
  std::vector<TLinha> ls;
  TFalhaSql falha;
  if (!banco.Executar(sql, ps, &ls, &falha))
    return Falha(MapearFalha(banco, t, falha, json::object(), false));
  json lista = json::array();
  for (const auto &l : ls)
    lista.push_back(Formar(banco, t, c.selecao, l));
  return Resposta(200, lista);
}

} // namespace

// An unknown table answers 404 PGRST205; methods other than GET, POST, PATCH and DELETE answer 405
// PGRST117.
TRespostaRest ExecutarRest(TBanco &banco, const TPedidoRest &p) {
  const TTabela *t = ProcurarTabela(p.tabela);
  if (!t)
    return Falha(ErroPg(404, "PGRST205", "Could not find the table 'public." + p.tabela + "' in the schema cache"));
  TConsulta c;
  TErroPg erro;
  if (!LerConsulta(p.params, c, erro))
    return Falha(erro);
  const TPrefer pf = LerPrefer(p.prefer);
  if (p.metodo == "GET")
    return Get(banco, *t, c);
  if (p.metodo == "POST")
    return Post(banco, *t, c, pf, p.corpo);
  if (p.metodo == "PATCH")
    return Patch(banco, *t, c, pf, p.corpo);
  if (p.metodo == "DELETE")
    return Delete(banco, *t, c, pf);
  return Falha(ErroPg(405, "PGRST117", "Unsupported HTTP method: " + p.metodo));
}

// A plain insert with no Prefer, no conflict target, no returned ids and no transaction of its
// own, so the caller decides when to commit.
bool InserirObjeto(TBanco &banco, const TTabela &t, const json &obj, TErroPg &erro) {
  return InserirUm(banco, t, obj, TPrefer{}, {}, nullptr, erro);
}

// Every row and column in rowid order; on failure the result is the parsed error object instead of
// an array.
json DespejarTabela(TBanco &banco, const TTabela &t) {
  const auto r = Get(banco, t, TConsulta{});
  return json::parse(r.corpo, nullptr, false);
}

// Builds a Swagger 2.0 description listing each table as a path and as a definition; each column's
// type name is picked from the six-entry list by the numeric value of its tipo.
json DocumentoRaiz() {
  json doc = {{"swagger", "2.0"},
              {"info", {{"title", "tarvio-backend"}, {"version", "1"}}},
              {"basePath", "/"},
              {"paths", {{"/", json::object()}}},
              {"definitions", json::object()}};
  for (const auto &t : Tabelas()) {
    doc["paths"]["/" + t.nome] = json::object();
    json props = json::object();
    for (const auto &c : t.colunas) {
      static const char *tipos[] = {"string", "number", "integer", "boolean", "object", "string"};
      props[c.nome] = {{"type", tipos[static_cast<int>(c.tipo)]}};
    }
    doc["definitions"][t.nome] = {{"type", "object"}, {"properties", props}};
  }
  return doc;
}

// Wraps the arguments into a TPedidoRest; a null corpo leaves the body empty, which POST and PATCH
// then reject as invalid JSON.
TRespostaRest Rest(TBanco &banco, const std::string &metodo, const std::string &tabela, TParams params,
                   const nlohmann::json &corpo, const std::string &prefer) {
  TPedidoRest p;
  p.metodo = metodo;
  p.tabela = tabela;
  p.params = std::move(params);
  if (!corpo.is_null())
    p.corpo = corpo.dump();
  p.prefer = prefer;
  return ExecutarRest(banco, p);
}

} // namespace backend
