/*
 * Keeps two process-wide handler tables: one keyed by RPC function name, and one keyed by method
 * and path joined with a space. The dispatcher reads them through ProcurarRpc and ProcurarApi.
 * Each subject's Registrar...() call fills them through RegistrarRpc and RegistrarApi, and
 * registering an existing key replaces its handler. RegistrarRotas runs every registrar and, only
 * in test mode, adds an echo handler under one RPC name and two API routes. EmpresaDoUsuario
 * resolves the caller's store for handlers that need it.
 */
#include "backend/urotas.h"

#include "backend/uaniversario.h"
#include "backend/ucaixalivre.h"
#include "backend/ucancelamento.h"
#include "backend/uclientes.h"
#include "backend/ucobranca.h"
#include "backend/ufila.h"
#include "backend/ufiscal.h"
#include "backend/ugtin.h"
#include "backend/uliberacao.h"
#include "backend/ulogin.h"
#include "backend/uprecocaixa.h"
#include "backend/usuportelojas.h"

#include <map>

namespace backend {

namespace {
// Function-local statics, so the maps already exist when a registrar runs, whatever order static
// objects are initialised in.
std::map<std::string, TRota> &Rpcs() {
  static std::map<std::string, TRota> m;
  return m;
}
std::map<std::string, TRota> &Apis() {
  static std::map<std::string, TRota> m;
  return m;
}
} // namespace

void RegistrarRpc(const std::string &nome, TFuncao f, bool anonima) {
  Rpcs()[nome] = {std::move(f), anonima};
}

void RegistrarApi(const std::string &metodo, const std::string &caminho, TFuncao f) {
  // API routes are never marked anonymous, and the key takes the form "POST /api/teste/eco", which
  // ProcurarApi rebuilds the same way.
  Apis()[metodo + " " + caminho] = {std::move(f), false};
}

const TRota *ProcurarRpc(const std::string &nome) {
  auto it = Rpcs().find(nome);
  return it == Rpcs().end() ? nullptr : &it->second;
}

const TRota *ProcurarApi(const std::string &metodo, const std::string &caminho) {
  auto it = Apis().find(metodo + " " + caminho);
  return it == Apis().end() ? nullptr : &it->second;
}

std::string EmpresaDoUsuario(TBanco &banco, const std::string &usuarioId) {
  std::vector<TLinha> ls;
  banco.Executar("SELECT empresa_id FROM usuarios_empresa WHERE user_id = ? ORDER BY rowid LIMIT 1", {usuarioId}, &ls,
                 nullptr);
  // A NULL or non-text empresa_id gives "", the same as having no row.
  return ls.empty() || !ls[0][0].is_string() ? "" : ls[0][0].get<std::string>();
}

void RegistrarRotas(bool teste) {
  RegistrarFila();
  RegistrarCaixaLivre();
  RegistrarGtin();
  RegistrarLogin();
  RegistrarFiscal();
  RegistrarCobranca();
  RegistrarLiberacao();
  RegistrarPrecoCaixa();
  RegistrarAniversario();
  RegistrarCancelamento();
  RegistrarSuporteLojas();
  RegistrarClientes();
  if (!teste)
    return;
  // Para os testes do cliente e do registro: ecoa o corpo, a query e quem chamou.
  auto eco = [](TChamada &c) {
    nlohmann::json params = nlohmann::json::object();
    for (const auto &[k, v] : c.params)
      params[k] = v;
    return TRespostaRota{200,
                         {{"corpo", c.corpo},
                          {"params", params},
                          {"usuario_id", c.ctx.usuarioId},
                          {"empresa_id", c.ctx.anonimo ? "" : EmpresaDoUsuario(c.banco, c.ctx.usuarioId)}}};
  };
  RegistrarRpc("teste_eco", eco, true);
  RegistrarApi("POST", "/api/teste/eco", eco);
  RegistrarApi("GET", "/api/teste/eco", eco);
}

} // namespace backend
