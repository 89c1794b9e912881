/*
 * Sends every payment terminal call through one function. That function builds the request, uses
 * the test transport when one is set, and reduces the result to success, an error text and a hint
 * on whether the request may have reached the provider. Status lookup and cancellation choose the
 * route and body by provider, and by whether the charge is an on-screen Pix, then go through that
 * same call. The transport is kept under a mutex and copied out before use.
 */
#include "sale/ucobrancaapi.h"

#include "core/net/ucaminho.h"

#include <mutex>
#include <utility>

using nlohmann::json;

namespace {

// Guards gTransporte only: ChamarMaquininha copies the function under the lock and calls it
// outside, so a slow call never holds the lock.
std::mutex gTravaTransporte;
TTransporteMaquininha gTransporte;

// Uma falha sem resposta de quem pode ter recebido o pedido: a conexão ficou pronta (ou o status veio de um
// intermediário que desistiu de esperar). Recusa na conexão e nome que não resolve não saíram do caixa.
bool PodeTerChegado(const TResultado &r) {
  if (r.Ok)
    return false;
  // Prefix matches (rfind at 0) for failures where the request never left the register; these
  // never set semResposta.
  for (const char *naoSaiu : {"ESocketError: Connect to", "ESocketError: Connection to", "ESocketError: Host name",
                              "EHTTPClient: Endereço do servidor", "Sem internet (o caixa segue"})
    if (r.Erro.rfind(naoSaiu, 0) == 0)
      return false;
  // The prefix is 46 characters, so index 46 is the status's first digit: "code: 504" may have
  // arrived, "code: 404" did not. Any other failure text counts as possibly arrived.
  if (r.Erro.rfind("EHTTPClient: Unexpected response status code: ", 0) == 0)
    return r.Erro.size() > 46 && r.Erro[46] == '5';
  return true;
}

// Stone uses one route whatever the type; Mercado Pago splits on-screen Pix from the terminal.
std::string RotaStatus(int provedor, const std::string &tipo, const std::string &id) {
  const char *rota = provedor == pcStone         ? "pdv/stone/status"
                     : PixNaTela(provedor, tipo) ? "maquininha/pix-status"
                                                 : "maquininha/status";
  return TCaminho::Api(rota).Param("id", id).Texto();
}

} // namespace

bool PixNaTela(int provedor, const std::string &tipo) {
  return provedor == pcMercadoPago && tipo == "pix";
}

bool RespostaLogico(const json &j, const char *chave) {
  return j.is_object() && j.contains(chave) && j[chave].is_boolean() && j[chave].get<bool>();
}

std::string RespostaTexto(const json &j, const char *chave) {
  return j.is_object() && j.contains(chave) && j[chave].is_string() ? j[chave].get<std::string>() : std::string();
}

bool ChamarMaquininha(const std::string &metodo, const std::string &caminho, const std::string &corpo, int tempoMs,
                      json &resposta, std::string &erro, bool *semResposta) {
  // Outputs are reset first, so a failure never leaves a previous call's content in them.
  resposta = json();
  erro.clear();
  if (semResposta)
    *semResposta = false;
  const TChamada c = MontarChamada(true, metodo, caminho, corpo, "", tempoMs);
  TTransporteMaquininha transporte;
  {
    std::lock_guard<std::mutex> l(gTravaTransporte);
    transporte = gTransporte;
  }
  // An empty function means the real network.
  const TResultado r = transporte ? transporte(c) : Chamar(c);
  if (!r.Ok) {
    erro = r.Erro.empty() ? "Sem conexão com o servidor." : r.Erro;
    if (semResposta)
      *semResposta = PodeTerChegado(r);
    return false;
  }
  // Parsed without exceptions: a bad body becomes a discarded value, not an object, and falls to
  // the error path.
  resposta = json::parse(r.Resposta, nullptr, false);
  if (r.Status == 200 && resposta.is_object() && RespostaLogico(resposta, "ok"))
    return true;
  erro = RespostaTexto(resposta, "erro");
  if (erro.empty())
    erro = "Falha ao falar com a maquininha (" + std::to_string(r.Status) + ").";
  // Callers only ever get an object or null back.
  if (!resposta.is_object())
    resposta = json();
  return false;
}

TConsultaCob ConsultarNoProvedor(int provedor, const std::string &tipo, const std::string &id, int tempoMs) {
  json r;
  std::string erro;
  // Any failed call, including a 200 without "ok", reads as Falhou; "aprovado" is checked before
  // "finalizado", so a response with both is approved.
  if (!ChamarMaquininha("GET", RotaStatus(provedor, tipo, id), "", tempoMs, r, erro))
    return TConsultaCob::Falhou;
  if (RespostaLogico(r, "aprovado"))
    return TConsultaCob::Aprovada;
  if (RespostaLogico(r, "finalizado"))
    return TConsultaCob::Finalizada;
  return TConsultaCob::Pendente;
}

bool CancelarNoProvedor(int provedor, const std::string &tipo, const std::string &id, int tempoMs, json &resposta,
                        std::string &erro) {
  json corpo;
  // Stone takes orderId; Mercado Pago takes intentId, with "pix": true for the on-screen Pix.
  if (provedor == pcStone)
    corpo = {{"orderId", id}};
  else if (PixNaTela(provedor, tipo))
    corpo = {{"intentId", id}, {"pix", true}};
  else
    corpo = {{"intentId", id}};
  const std::string rota = provedor == pcStone ? "pdv/stone/cancelar" : "maquininha/cancelar";
  return ChamarMaquininha("POST", TCaminho::Api(rota).Texto(), corpo.dump(), tempoMs, resposta, erro);
}

void DefinirTransporteMaquininha(TTransporteMaquininha f) {
  std::lock_guard<std::mutex> l(gTravaTransporte);
  gTransporte = std::move(f);
}
