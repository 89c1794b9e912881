/*
 * Registers the RPCs and the route the cashier login needs beyond table access: the email for a
 * CPF, the store's cancellation-code secret, its releasing users, whether the caller may authorize
 * cancellations, and the offline team list. PapelNaLoja is the membership check shared by the
 * secret and authorization calls. ServirArquivo answers a single fixed public file path from bytes
 * compiled into the program.
 */
#include "backend/ulogin.h"

#include "backend/urotas.h"

namespace backend {

using nlohmann::json;

namespace {
// Um PNG de 32 × 32 (quadrado branco no azul da marca), o logo de exemplo.
const unsigned char kLogoPng[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
    0x00, 0x20, 0x00, 0x00, 0x00, 0x20, 0x08, 0x02, 0x00, 0x00, 0x00, 0xfc, 0x18, 0xed, 0xa3, 0x00, 0x00, 0x00,
    0x2f, 0x49, 0x44, 0x41, 0x54, 0x78, 0xda, 0x63, 0xd0, 0x9b, 0x73, 0x9b, 0xa6, 0x88, 0x61, 0xd4, 0x82, 0x51,
    0x0b, 0x86, 0xb0, 0x05, 0xff, 0x49, 0x04, 0xa3, 0x16, 0x8c, 0x5a, 0x30, 0x6a, 0xc1, 0xa8, 0x05, 0xa3, 0x16,
    0x0c, 0x4f, 0x0b, 0x46, 0xab, 0xcc, 0x51, 0x0b, 0x46, 0x90, 0x05, 0x00, 0x95, 0x89, 0xec, 0x6a, 0x70, 0xd8,
    0xab, 0x63, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

std::string Texto(const json &v) {
  return v.is_string() ? v.get<std::string>() : "";
}

// Papel de quem chama na sua loja ("" quando não é de loja nenhuma).
std::string PapelNaLoja(TBanco &banco, const std::string &usuario, const std::string &empresa, bool &libera) {
  std::vector<TLinha> ls;
  banco.Executar("SELECT papel, libera FROM usuarios_empresa WHERE user_id = ? AND empresa_id = ?", {usuario, empresa},
                 &ls, nullptr);
  // libera is true only for a non-zero integer column; with no membership row it is false and the
  // role is "".
  libera = !ls.empty() && ls[0][1].is_number() && ls[0][1].get<int64_t>() != 0;
  return ls.empty() ? "" : Texto(ls[0][0]);
}
} // namespace

// Only "/arquivos/logo.png" is known; any other path returns false and leaves bytes untouched.
bool ServirArquivo(const std::string &caminho, std::string &bytes) {
  if (caminho != "/arquivos/logo.png")
    return false;
  bytes.assign(reinterpret_cast<const char *>(kLogoPng), sizeof kLogoPng);
  return true;
}

void RegistrarLogin() {
  // Antes de entrar: o e-mail da conta de um CPF (só dígitos); null quando ninguém tem esse CPF.
  RegistrarRpc(
      "email_por_cpf",
      [](TChamada &c) {
        const std::string d = c.corpo.is_object() ? Texto(c.corpo.value("p_digitos", json())) : "";
        std::vector<TLinha> ls;
        // The cpf <> '' condition keeps an empty p_digitos from matching accounts whose CPF is
        // blank. The earliest row wins when several share a CPF, and JSON null comes back when
        // there is no row or the email is not a string.
        c.banco.Executar("SELECT email FROM usuarios_empresa WHERE cpf = ? AND cpf <> '' ORDER BY rowid LIMIT 1", {d},
                         &ls, nullptr);
        return TRespostaRota{200, ls.empty() || !ls[0][0].is_string() ? json() : ls[0][0]};
      },
      true);
  RegistrarRpc("segredo_codigo_cancelamento", [](TChamada &c) {
    const std::string empresa = c.corpo.is_object() ? Texto(c.corpo.value("p_empresa_id", json())) : "";
    bool libera = false;
    // A caller with no usuarios_empresa row for the given store gets null instead of the secret.
    if (PapelNaLoja(c.banco, c.ctx.usuarioId, empresa, libera).empty())
      return TRespostaRota{200, json()};
    std::vector<TLinha> ls;
    c.banco.Executar("SELECT segredo_codigo FROM empresas WHERE id = ?", {empresa}, &ls, nullptr);
    return TRespostaRota{200, ls.empty() ? json() : ls[0][0]};
  });
  RegistrarRpc("liberadores_da_loja", [](TChamada &c) {
    std::vector<TLinha> ls;
    // Returns only the user_id values, earliest first, of members flagged libera in the caller's
    // own store.
    c.banco.Executar("SELECT user_id FROM usuarios_empresa WHERE empresa_id = ? AND libera ORDER BY rowid",
                     {EmpresaDoUsuario(c.banco, c.ctx.usuarioId)}, &ls, nullptr);
    json r = json::array();
    for (const auto &l : ls)
      r.push_back(l[0]);
    return TRespostaRota{200, r};
  });
  RegistrarRpc("autoriza_cancelamento", [](TChamada &c) {
    const std::string empresa = c.corpo.is_object() ? Texto(c.corpo.value("p_empresa_id", json())) : "";
    bool libera = false;
    const std::string papel = PapelNaLoja(c.banco, c.ctx.usuarioId, empresa, libera);
    // True for members flagged libera or with role dono, gestor or gerente; non-members get false.
    return TRespostaRota{200, json(libera || papel == "dono" || papel == "gestor" || papel == "gerente")};
  });
  // A equipe da loja de quem chama, com os hashes publicados pelos caixas, para os logins sem internet.
  RegistrarApi("GET", "/api/pdv/equipe-offline", [](TChamada &c) {
    std::vector<TLinha> ls;
    // The team comes from acessos_offline. papel prefers the offline record's value over the
    // membership role, cpf is '' without a membership row, and vendedor_id is null when the user
    // has no seller in that store.
    c.banco.Executar("SELECT a.email, COALESCE(u.cpf, ''), a.user_id, a.nome, COALESCE(a.papel, u.papel), "
                     "(SELECT v.id FROM vendedores v WHERE v.user_id = a.user_id AND v.empresa_id = a.empresa_id "
                     "LIMIT 1), a.salt, a.marca, a.voltas FROM acessos_offline a LEFT JOIN usuarios_empresa u "
                     "ON u.user_id = a.user_id AND u.empresa_id = a.empresa_id WHERE a.empresa_id = ? ORDER BY a.rowid",
                     {EmpresaDoUsuario(c.banco, c.ctx.usuarioId)}, &ls, nullptr);
    json equipe = json::array();
    // The nine names follow the SELECT column order by index, so a column added to the query needs
    // a name here in the same position.
    static const char *const nomes[] = {"email",       "cpf",  "user_id", "nome",  "papel",
                                        "vendedor_id", "salt", "marca",   "voltas"};
    for (const auto &l : ls) {
      json e = json::object();
      for (size_t i = 0; i < l.size(); ++i)
        e[nomes[i]] = l[i];
      equipe.push_back(e);
    }
    return TRespostaRota{200, {{"ok", true}, {"equipe", equipe}}};
  });
}

} // namespace backend
