/*
 * Registers four RPC handlers that let support agents enter and leave stores. A caller counts as
 * an agent when the caller's user id has a row in suporte_agentes. suporte_lojas lists the stores
 * that have suporte_habilitado set. suporte_entrar_loja, inside one transaction, removes any
 * earlier support link and vendor of the agent, then inserts a usuarios_empresa row flagged
 * suporte and a vendor row with id "suporte-<user>". suporte_sair_loja runs the same removal.
 * Every handler answers status 200, and a refusal is sent in the body as {"ok": false, "erro":
 * ...}.
 */
#include "backend/usuportelojas.h"

#include "backend/uesquema.h"
#include "backend/urest.h"
#include "backend/urotas.h"

namespace backend {

using nlohmann::json;

namespace {
// Any non-string value becomes "", so a missing or numeric p_empresa_id fails the store lookup and
// is refused as a store with support switched off.
std::string Texto(const json &v) {
  return v.is_string() ? v.get<std::string>() : "";
}

bool Agente(TBanco &banco, const std::string &usuario) {
  std::vector<TLinha> ls;
  banco.Executar("SELECT 1 FROM suporte_agentes WHERE user_id = ?", {usuario}, &ls, nullptr);
  // The query runs even for an empty id, but the empty check means a caller with no user id is
  // never an agent.
  return !usuario.empty() && !ls.empty();
}

// One fixed id per agent lets Soltar delete the vendor by id alone, without looking it up.
std::string IdVendedorSuporte(const std::string &usuario) {
  return "suporte-" + usuario;
}

// Tira o vínculo de suporte do agente com qualquer loja e o vendedor que veio com ele.
void Soltar(TBanco &banco, const std::string &usuario) {
  // Only rows flagged suporte are removed, so the user's ordinary store memberships stay.
  banco.Executar("DELETE FROM usuarios_empresa WHERE user_id = ? AND suporte", {usuario}, nullptr, nullptr);
  banco.Executar("DELETE FROM vendedores WHERE id = ?", {IdVendedorSuporte(usuario)}, nullptr, nullptr);
}

json Recusa(const std::string &erro) {
  return {{"ok", false}, {"erro", erro}};
}
} // namespace

void RegistrarSuporteLojas() {
  RegistrarRpc("suporte_sou_agente", [](TChamada &c) {
    return TRespostaRota{200, json::array({{{"agente", Agente(c.banco, c.ctx.usuarioId)}}})};
  });
  RegistrarRpc("suporte_lojas", [](TChamada &c) {
    json r = json::array();
    // A non-agent gets an empty list, not an error.
    if (!Agente(c.banco, c.ctx.usuarioId))
      return TRespostaRota{200, r};
    std::vector<TLinha> ls;
    // The display name falls back to nome when nome_fantasia is null or empty; ordering by id as
    // well keeps stores with equal names in a stable order.
    c.banco.Executar("SELECT id, COALESCE(NULLIF(nome_fantasia, ''), nome) AS n FROM empresas "
                     "WHERE suporte_habilitado ORDER BY n, id",
                     {}, &ls, nullptr);
    for (const auto &l : ls)
      r.push_back({{"id", l[0]}, {"nome", l[1]}});
    return TRespostaRota{200, r};
  });
  RegistrarRpc("suporte_entrar_loja", [](TChamada &c) {
    const std::string usuario = c.ctx.usuarioId;
    const std::string empresa = c.corpo.is_object() ? Texto(c.corpo.value("p_empresa_id", json())) : "";
    if (!Agente(c.banco, usuario)) {
      std::vector<TLinha> ls;
      // The refusal text depends on whether the user already holds a non-support membership.
      c.banco.Executar("SELECT 1 FROM usuarios_empresa WHERE user_id = ? AND NOT suporte", {usuario}, &ls, nullptr);
      return TRespostaRota{200, Recusa(ls.empty() ? "esta conta nao e do suporte"
                                                  : "esta conta ja pertence a uma loja; use a conta de suporte")};
    }
    std::vector<TLinha> loja;
    c.banco.Executar("SELECT suporte_habilitado FROM empresas WHERE id = ?", {empresa}, &loja, nullptr);
    // A store that is unknown, has a non-numeric flag or has the flag at zero is treated as having
    // support switched off.
    if (loja.empty() || !loja[0][0].is_number() || loja[0][0].get<double>() == 0)
      return TRespostaRota{200, Recusa("a loja esta com o suporte desligado")};
    const std::string email = c.ctx.email;
    const std::string nome = email.substr(0, email.find('@'));
    // The transaction lets a failed insert also roll back the deletes made by Soltar and the first
    // insert, so a link never stays without its vendor.
    c.banco.Comecar();
    Soltar(c.banco, usuario);
    TErroPg e;
    // The && skips the vendor insert when the link insert fails, so e holds the error of whichever
    // insert failed.
    const bool ok =
        InserirObjeto(
            c.banco, *ProcurarTabela("usuarios_empresa"),
            {{"user_id", usuario}, {"empresa_id", empresa}, {"papel", "suporte"}, {"suporte", true}, {"email", email}},
            e) &&
        InserirObjeto(c.banco, *ProcurarTabela("vendedores"),
                      {{"id", IdVendedorSuporte(usuario)},
                       {"user_id", usuario},
                       {"empresa_id", empresa},
                       {"ativo", true},
                       {"nome", "Suporte " + nome},
                       {"funcao", "caixa"}},
                      e);
    if (!ok) {
      c.banco.Desfazer();
      return TRespostaRota{200, Recusa(e.message)};
    }
    c.banco.Confirmar();
    return TRespostaRota{200, {{"ok", true}}};
  });
  RegistrarRpc("suporte_sair_loja", [](TChamada &c) {
    // There is no agent check and no transaction here; for any caller, only rows flagged suporte
    // and the vendor with the "suporte-" id are deleted.
    Soltar(c.banco, c.ctx.usuarioId);
    return TRespostaRota{200, {{"ok", true}}};
  });
}

} // namespace backend
