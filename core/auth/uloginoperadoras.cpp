/*
 * Copies a store's five permissions into the session setters and reads the ones this computer
 * saved for a login in "operadoras.json" in the data folder. FlagsGuardadas returns the TFlagsLoja
 * defaults when the key or company is empty, the file can't be read or parsed, or the record is
 * not an object or belongs to another store.
 */
#include "core/auth/uloginoperadoras.h"

#include "core/auth/uoperadoras.h"
#include "core/net/usessao.h"
#include "data/upasta.h"
#include "platform/files.h"

#include <nlohmann/json.hpp>

#include <algorithm>

void AplicarFlags(const TFlagsLoja &f) {
  DefinirExigeCancel(f.ExigeCancel);
  DefinirPodeLiberar(f.PodeLiberar);
  DefinirPodeEntrega(f.PodeEntrega);
  DefinirTemMotoboy(f.TemMotoboy);
  DefinirPluDigitos(f.PluDigitos);
}

TFlagsLoja FlagsGuardadas(const std::string &login, const std::string &empresaId) {
  TFlagsLoja f;
  const std::string chave = ChaveLogin(login);
  std::string texto;
  if (chave.empty() || empresaId.empty() || !plat::ReadFile(PastaDados() + "operadoras.json", texto))
    return f;
  const auto j = nlohmann::json::parse(texto, nullptr, false);
  if (!j.is_object() || !j.contains(chave) || !j[chave].is_object())
    return f;
  const auto &r = j[chave];
  if (!r.contains("empresa_id") || r["empresa_id"] != empresaId)
    return f;
  auto logico = [&](const char *k, bool padrao) {
    return r.contains(k) && r[k].is_boolean() ? r[k].get<bool>() : padrao;
  };
  f.ExigeCancel = logico("exige_cancel", false);
  f.PodeLiberar = logico("pode_liberar", false);
  f.PodeEntrega = logico("pode_entrega", false);
  f.TemMotoboy = logico("tem_motoboy", true);
  // The PLU digit count is clamped to 0–20, so a stored 35 becomes 20.
  if (r.contains("plu_digitos") && r["plu_digitos"].is_number_integer())
    f.PluDigitos = int(std::clamp<int64_t>(r["plu_digitos"].get<int64_t>(), 0, 20));
  return f;
}
