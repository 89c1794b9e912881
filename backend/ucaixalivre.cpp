/*
 * Answers whether a register number is free for the calling device. It first records the computer
 * name each device reports in a process-wide map guarded by a mutex. It then looks up the latest
 * shift of the caller's store with that number that was opened by a different device. If such a
 * shift exists, it replies with that device's last reported computer name, or with the device id
 * itself when no name was recorded.
 */
#include "backend/ucaixalivre.h"

#include "backend/urotas.h"

#include <map>
#include <mutex>

namespace backend {

namespace {

// Returns the first value whose key matches exactly, or an empty string when the parameter is
// absent, so a missing parameter and an empty one look the same.
std::string Param(const TParams &params, const std::string &nome) {
  for (const auto &[k, v] : params)
    if (k == nome)
      return v;
  return {};
}

// O nome de computador que cada aparelho informou por último (o turno guarda só o aparelho).
struct TComputadores {
  std::mutex trava;
  std::map<std::string, std::string> porAparelho;
};
TComputadores &Computadores() {
  static TComputadores c;
  return c;
}

} // namespace

void RegistrarCaixaLivre() {
  RegistrarApi("GET", "/api/pdv/caixa-livre", [](TChamada &c) {
    const std::string numero = Param(c.params, "numero");
    const std::string aparelho = Param(c.params, "aparelho");
    if (numero.empty())
      return TRespostaRota{400, {{"ok", false}, {"erro", "numero ausente"}}};
    auto &comp = Computadores();
    if (!aparelho.empty()) {
      std::lock_guard<std::mutex> l(comp.trava);
      // This is recorded before the lookup, so even a call that later fails with 500 refreshes
      // this device's entry; an absent computador parameter stores an empty name.
      comp.porAparelho[aparelho] = Param(c.params, "computador");
    }
    std::vector<TLinha> linhas;
    TFalhaSql falha;
    const bool ok = c.banco.Executar("SELECT aparelho_id FROM caixa_sessoes WHERE empresa_id = ? AND caixa_numero = ? "
                                     "AND aparelho_id IS NOT NULL AND aparelho_id <> ? ORDER BY aberto_em DESC LIMIT 1",
                                     {EmpresaDoUsuario(c.banco, c.ctx.usuarioId), numero, aparelho}, &linhas, &falha);
    if (!ok)
      return TRespostaRota{500, {{"ok", false}, {"erro", falha.mensagem}}};
    // A null aparelho_id, or no matching shift, leaves the number free.
    if (linhas.empty() || linhas[0].empty() || !linhas[0][0].is_string())
      return TRespostaRota{200, {{"ok", true}, {"livre", true}}};
    const std::string outro = linhas[0][0].get<std::string>();
    std::string computador = outro;
    {
      std::lock_guard<std::mutex> l(comp.trava);
      const auto it = comp.porAparelho.find(outro);
      // An empty recorded name falls back to the other device's id.
      if (it != comp.porAparelho.end() && !it->second.empty())
        computador = it->second;
    }
    return TRespostaRota{200, {{"ok", true}, {"livre", false}, {"computador", computador}}};
  });
}

} // namespace backend
