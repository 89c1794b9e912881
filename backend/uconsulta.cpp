/*
 * Turns a PostgREST-style query string into a TConsulta. SepararQuery splits the string into
 * decoded pairs. LerConsulta then sends each key to the reader for select, order, limit/offset,
 * on_conflict, a logic group or a plain column filter. Nested text (embedded selects and and/or
 * groups) is split by SepararVirgulas, and LerLogico and LerItemLogico call each other to build
 * filter trees. Any failure fills the caller's TErroPg with a 400 PGRST100 error and returns false
 * at once, so parts read earlier stay in the output.
 */
#include "backend/uconsulta.h"

#include <cstdlib>

namespace backend {

namespace {

// Every parse failure has this shape, with the offending fragment inside the message, which is
// itself wrapped in literal double quotes.
TErroPg ErroAnalise(const std::string &oque, const std::string &texto) {
  return ErroPg(400, "PGRST100", "\"failed to parse " + oque + " (" + texto + ")\"", "unexpected input");
}

// Parte em vírgulas de nível zero (fora de parênteses e aspas).
std::vector<std::string> SepararVirgulas(const std::string &s) {
  std::vector<std::string> partes;
  std::string atual;
  // nivel counts open parentheses and aspas flips on each quote; a comma splits only when both are
  // at rest, so "a,(b,c),\"d,e\"" gives the three parts a, (b,c) and "d,e" (with its quotes).
  int nivel = 0;
  bool aspas = false;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    // Dentro de aspas, \" e \\ são o caractere, não o fim do valor.
    if (aspas && c == '\\' && i + 1 < s.size()) {
      atual += c;
      atual += s[++i];
      continue;
    }
    // The quote itself is still appended below, so quoted parts keep their quotes until SemAspas
    // removes them.
    if (c == '"')
      aspas = !aspas;
    if (!aspas) {
      if (c == '(')
        ++nivel;
      else if (c == ')')
        --nivel;
      else if (c == ',' && nivel == 0) {
        partes.push_back(atual);
        atual.clear();
        continue;
      }
    }
    atual += c;
  }
  // The last part is always pushed, so empty input yields one empty part and "a,,b" yields a, an
  // empty part, and b.
  partes.push_back(atual);
  return partes;
}

std::string SemAspas(const std::string &s) {
  // Strips quotes only when both ends are quotes; inside, a backslash is dropped and the next
  // character kept, so "a\"b" in quotes becomes a"b; a backslash just before the closing quote
  // stays.
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') {
    std::string r;
    for (size_t i = 1; i + 1 < s.size(); ++i) {
      if (s[i] == '\\' && i + 2 < s.size())
        ++i;
      r += s[i];
    }
    return r;
  }
  return s;
}

bool OpValido(const std::string &op) {
  // Any operator outside this list is a parse error.
  static const char *ops[] = {"eq", "neq", "gt", "gte", "lt", "lte", "in", "is", "like", "ilike"};
  for (const char *o : ops)
    if (op == o)
      return true;
  return false;
}

// "op.valor" ou "not.op.valor" sobre uma coluna já conhecida.
bool LerOperacao(const std::string &coluna, std::string expr, TFiltro &f, TErroPg &erro) {
  f.coluna = coluna;
  // A leading "not." marks the filter as negated and is removed before the operator is read.
  if (expr.rfind("not.", 0) == 0) {
    f.negado = true;
    expr = expr.substr(4);
  }
  // The split is at the first dot, so the value may contain dots: "eq.1.5" gives op eq and value
  // 1.5.
  const auto ponto = expr.find('.');
  if (ponto == std::string::npos) {
    erro = ErroAnalise("filter", expr);
    return false;
  }
  f.op = expr.substr(0, ponto);
  f.valor = expr.substr(ponto + 1);
  if (!OpValido(f.op)) {
    erro = ErroAnalise("filter", expr);
    return false;
  }
  // in needs surrounding parentheses; each item is unquoted on its own, so in.(a,"b,c") gives the
  // list a and b,c, and in.() gives an empty list without error.
  if (f.op == "in") {
    if (f.valor.size() < 2 || f.valor.front() != '(' || f.valor.back() != ')') {
      erro = ErroAnalise("filter", expr);
      return false;
    }
    const std::string dentro = f.valor.substr(1, f.valor.size() - 2);
    if (!dentro.empty())
      for (const auto &v : SepararVirgulas(dentro))
        f.lista.push_back(SemAspas(v));
  } else if (f.op == "is") {
    // is accepts only these four words and keeps the value as written.
    if (f.valor != "null" && f.valor != "true" && f.valor != "false" && f.valor != "unknown") {
      erro = ErroAnalise("filter", expr);
      return false;
    }
  } else {
    f.valor = SemAspas(f.valor);
  }
  return true;
}

// Declared ahead because LerItemLogico and LerLogico recurse into each other.
bool LerLogico(const std::string &texto, bool ou, bool negado, TFiltro &g, TErroPg &erro);

// Um item dentro de or=(...): "col.op.valor", "col.not.op.valor", "and(...)", "not.or(...)".
bool LerItemLogico(std::string item, TFiltro &f, TErroPg &erro) {
  bool negado = false;
  // "not." is taken here only before a nested group; a negated column test such as
  // "idade.not.gt.5" is left for LerOperacao.
  if (item.rfind("not.", 0) == 0 && (item.rfind("not.and(", 0) == 0 || item.rfind("not.or(", 0) == 0)) {
    negado = true;
    item = item.substr(4);
  }
  for (const char *nome : {"and", "or"}) {
    const std::string pre = std::string(nome) + "(";
    // pre.size() - 1 keeps the "(" so LerLogico receives "(...)", as it requires.
    if (item.rfind(pre, 0) == 0 && item.back() == ')')
      return LerLogico(item.substr(pre.size() - 1), std::string(nome) == "or", negado, f, erro);
  }
  // For a plain item, the column is the text before the first dot and the rest is the operation.
  const auto ponto = item.find('.');
  if (ponto == std::string::npos) {
    erro = ErroAnalise("logic tree", item);
    return false;
  }
  return LerOperacao(item.substr(0, ponto), item.substr(ponto + 1), f, erro);
}

// texto = "(a,b,...)"
bool LerLogico(const std::string &texto, bool ou, bool negado, TFiltro &g, TErroPg &erro) {
  // An empty group "()" still gives one empty item, which fails in LerItemLogico.
  if (texto.size() < 2 || texto.front() != '(' || texto.back() != ')') {
    erro = ErroAnalise("logic tree", texto);
    return false;
  }
  g.grupo = true;
  g.ou = ou;
  g.negado = negado;
  for (const auto &item : SepararVirgulas(texto.substr(1, texto.size() - 2))) {
    TFiltro f;
    if (!LerItemLogico(item, f, erro))
      return false;
    g.filhos.push_back(std::move(f));
  }
  return true;
}

// Accepts only text that strtoll consumes completely and that is not negative, so "10a" and "-1"
// fail.
bool LerInteiro(const std::string &s, long long &v) {
  if (s.empty())
    return false;
  char *fim = nullptr;
  v = std::strtoll(s.c_str(), &fim, 10);
  return *fim == '\0' && v >= 0;
}

// Returns -1 for anything that is not a hex digit, and callers treat that as "not an escape".
int Hex(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

} // namespace

std::string DecodificarUrl(const std::string &s, bool maisEhEspaco) {
  std::string r;
  for (size_t i = 0; i < s.size(); ++i) {
    // A percent sign is decoded only when two hex digits follow; "%zz" or a trailing "%4" is
    // copied unchanged.
    if (s[i] == '%' && i + 2 < s.size() && Hex(s[i + 1]) >= 0 && Hex(s[i + 2]) >= 0) {
      r += static_cast<char>(Hex(s[i + 1]) * 16 + Hex(s[i + 2]));
      i += 2;
    } else if (s[i] == '+' && maisEhEspaco) {
      r += ' ';
    } else {
      r += s[i];
    }
  }
  return r;
}

std::vector<std::string> Separar(const std::string &texto, char sep) {
  std::vector<std::string> partes;
  size_t ini = 0;
  while (true) {
    const auto fim = texto.find(sep, ini);
    // Empty parts are kept: "a..b" split on '.' gives a, an empty part, and b.
    partes.push_back(texto.substr(ini, fim == std::string::npos ? std::string::npos : fim - ini));
    if (fim == std::string::npos)
      return partes;
    ini = fim + 1;
  }
}

TParams SepararQuery(const std::string &query) {
  TParams ps;
  for (const auto &par : Separar(query, '&')) {
    // Empty pairs from "&&" are dropped, a key with no "=" gets an empty value, and the split
    // happens before decoding, so "a=b%3Dc" gives key a and value b=c.
    if (!par.empty()) {
      const auto igual = par.find('=');
      if (igual == std::string::npos)
        ps.emplace_back(DecodificarUrl(par, true), "");
      else
        ps.emplace_back(DecodificarUrl(par.substr(0, igual), true), DecodificarUrl(par.substr(igual + 1), true));
    }
  }
  return ps;
}

bool LerSelecao(const std::string &texto, std::vector<TSelecao> &sel, TErroPg &erro) {
  for (std::string item : SepararVirgulas(texto)) {
    TSelecao s;
    // An empty item, such as from a trailing comma, is an error.
    if (item.empty()) {
      erro = ErroAnalise("select", texto);
      return false;
    }
    const auto abre = item.find('(');
    std::string cabeca = abre == std::string::npos ? item : item.substr(0, abre);
    // Text inside the parentheses is read recursively into filhos; the head before "(" is the
    // embedded name.
    if (abre != std::string::npos) {
      if (item.back() != ')') {
        erro = ErroAnalise("select", texto);
        return false;
      }
      s.embutido = true;
      if (!LerSelecao(item.substr(abre + 1, item.size() - abre - 2), s.filhos, erro))
        return false;
    }
    const auto doisPontos = cabeca.find(':');
    // A single colon sets the alias, but "::" does not: "nome:col::text" gives alias nome and name
    // col.
    if (doisPontos != std::string::npos && cabeca.compare(doisPontos, 2, "::") != 0) {
      s.alias = cabeca.substr(0, doisPontos);
      cabeca = cabeca.substr(doisPontos + 1);
    }
    // Conversões ("::text") e dicas de chave ("!fk") não mudam nada aqui.
    const auto cast = cabeca.find("::");
    if (cast != std::string::npos)
      cabeca = cabeca.substr(0, cast);
    const auto dica = cabeca.find('!');
    if (dica != std::string::npos)
      cabeca = cabeca.substr(0, dica);
    s.nome = cabeca;
    sel.push_back(std::move(s));
  }
  return true;
}

bool LerConsulta(const TParams &params, TConsulta &c, TErroPg &erro) {
  // Pairs are processed in order: a repeated select or filter adds more entries, while a repeated
  // limit or offset overwrites the value.
  for (const auto &[chave, valor] : params) {
    if (chave == "select") {
      if (!LerSelecao(valor, c.selecao, erro))
        return false;
    } else if (chave == "order") {
      for (const auto &item : SepararVirgulas(valor)) {
        TOrdem o;
        // "col.desc.nullslast" gives column col, desc true and nulos 2; a later modifier overrides
        // an earlier one, and an unknown one is an error.
        const auto partes = Separar(item, '.');
        o.coluna = partes[0];
        for (size_t i = 1; i < partes.size(); ++i) {
          if (partes[i] == "asc")
            o.desc = false;
          else if (partes[i] == "desc")
            o.desc = true;
          else if (partes[i] == "nullsfirst")
            o.nulos = 1;
          else if (partes[i] == "nullslast")
            o.nulos = 2;
          else {
            erro = ErroAnalise("order", valor);
            return false;
          }
        }
        // An item that starts with a dot, such as ".desc", has an empty column and is rejected.
        if (o.coluna.empty()) {
          erro = ErroAnalise("order", valor);
          return false;
        }
        c.ordem.push_back(o);
      }
    } else if (chave == "limit") {
      if (!LerInteiro(valor, c.limite)) {
        erro = ErroAnalise("limit", valor);
        return false;
      }
    } else if (chave == "offset") {
      if (!LerInteiro(valor, c.deslocamento)) {
        erro = ErroAnalise("offset", valor);
        return false;
      }
    } else if (chave == "on_conflict") {
      // Column names are stored as written, with no unquoting or checking.
      for (const auto &col : SepararVirgulas(valor))
        c.conflito.push_back(col);
    } else if (chave == "columns") {
      // Só muda a lista de colunas de um POST em lote; as chaves de cada objeto já dizem isso aqui.
    } else if (chave == "or" || chave == "and" || chave == "not.or" || chave == "not.and") {
      TFiltro g;
      // The "not." prefix negates the whole group, and only or and not.or make it an OR group.
      const bool negado = chave.rfind("not.", 0) == 0;
      if (!LerLogico(valor, chave == "or" || chave == "not.or", negado, g, erro))
        return false;
      c.filtros.push_back(std::move(g));
    } else {
      // Any other key is taken as a column name; whether the column exists is not checked here.
      TFiltro f;
      if (!LerOperacao(chave, valor, f, erro))
        return false;
      c.filtros.push_back(std::move(f));
    }
  }
  return true;
}

} // namespace backend
