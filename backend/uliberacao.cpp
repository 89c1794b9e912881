/*
 * Registers the server-side release checks: a password that must match a releasing user of the
 * given store, the store's f7_liberado flag, and the caller's store tem_motoboy flag. The last two
 * default to true when the store row is absent.
 */
#include "backend/uliberacao.h"

#include "backend/urotas.h"

namespace backend {

using nlohmann::json;

namespace {
std::string Texto(const json &v) {
  return v.is_string() ? v.get<std::string>() : "";
}

// Reads a string parameter from the body; a missing or non-string value, or a non-object body,
// gives "".
std::string Parametro(const TChamada &c, const char *nome) {
  return c.corpo.is_object() ? Texto(c.corpo.value(nome, json())) : "";
}

// Accepts both SQLite integer flags and JSON booleans.
bool Verdade(const json &v) {
  return (v.is_number() && v.get<double>() != 0) || (v.is_boolean() && v.get<bool>());
}

// Quem chama é da loja dada.
bool DaLoja(TBanco &banco, const std::string &usuario, const std::string &empresa) {
  std::vector<TLinha> ls;
  banco.Executar("SELECT 1 FROM usuarios_empresa WHERE user_id = ? AND empresa_id = ?", {usuario, empresa}, &ls,
                 nullptr);
  return !ls.empty();
}

// Uma coluna lógica da loja; padrao quando a loja não existe.
bool ColunaLoja(TBanco &banco, const char *coluna, const std::string &empresa, bool padrao) {
  std::vector<TLinha> ls;
  // coluna is concatenated into the SQL, so it must be a fixed column name, as both callers here
  // pass.
  banco.Executar(std::string("SELECT ") + coluna + " FROM empresas WHERE id = ?", {empresa}, &ls, nullptr);
  return ls.empty() ? padrao : Verdade(ls[0][0]);
}
} // namespace

void RegistrarLiberacao() {
  // A senha de um usuário da loja que pode liberar (dono, gestor, gerente ou marcado "libera").
  RegistrarRpc("liberar_cancelamento_por_senha", [](TChamada &c) {
    const json recusa = {{"ok", false}, {"erro", "Senha incorreta."}};
    const std::string empresa = Parametro(c, "p_empresa_id"), senha = Parametro(c, "p_senha");
    // Every failure, including a caller who is not in the store, answers with the same refusal.
    if (empresa.empty() || senha.empty() || !c.auth || !DaLoja(c.banco, c.ctx.usuarioId, empresa))
      return TRespostaRota{200, recusa};
    std::vector<TLinha> ls;
    c.banco.Executar("SELECT u.user_id, COALESCE((SELECT v.nome FROM vendedores v WHERE v.user_id = u.user_id AND "
                     "v.empresa_id = u.empresa_id LIMIT 1), u.email) FROM usuarios_empresa u WHERE u.empresa_id = ? "
                     "AND (u.papel IN ('dono', 'gestor', 'gerente') OR u.libera) ORDER BY u.rowid",
                     {empresa}, &ls, nullptr);
    // Candidates are tried in rowid order and the first whose password matches wins; the name
    // returned is the user's seller name in that store, else the email.
    for (const auto &l : ls)
      if (c.auth->SenhaConfere(Texto(l[0]), senha))
        return TRespostaRota{200, {{"ok", true}, {"nome", l[1]}, {"codigo", nullptr}}};
    return TRespostaRota{200, recusa};
  });
  RegistrarRpc("pdv_f7_liberado", [](TChamada &c) {
    // An empty or unknown p_empresa_id finds no row and so answers true.
    return TRespostaRota{200, json(ColunaLoja(c.banco, "f7_liberado", Parametro(c, "p_empresa_id"), true))};
  });
  RegistrarApi("GET", "/api/pdv/entrega", [](TChamada &c) {
    const std::string empresa = EmpresaDoUsuario(c.banco, c.ctx.usuarioId);
    return TRespostaRota{200, {{"ok", true}, {"temMotoboy", ColunaLoja(c.banco, "tem_motoboy", empresa, true)}}};
  });
}

} // namespace backend
