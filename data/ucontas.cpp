/*
 * Sends the dining-room calls to the server with one fixed timeout and turns each reply into
 * success or a message the cashier can read. ChamarSalao is the single point that calls the REST
 * client. LerRespostaSalao builds reads on it and EscreverSalao builds writes on it. FecharConta
 * and VincularPedido are PATCHes on the contas table that go through EscreverSalao, and they
 * report through semResposta when no HTTP reply came back.
 */
#include "data/ucontas.h"

#include "core/net/ucaminho.h"
#include "core/net/usessao.h"
#include "core/utexto.h"
#include "data/ucatalogo.h"
#include "data/uturno.h"

using nlohmann::json;

const char *const kSemInternetSalao = "Sem internet: o salão fica no servidor, junto com o aparelho do garçom.";
const char *const kRespostaInesperadaSalao = "Resposta inesperada do servidor.";
const char *const kContaJaFechada = "A conta já estava fechada.";

namespace {

std::string StatusRespondido(int status) {
  return "O servidor respondeu " + std::to_string(status) + ".";
}

} // namespace

// Dumped compact (indent -1, no ASCII escaping), so accented text stays as UTF-8 bytes inside the
// quotes.
std::string TextoJson(std::string_view texto) {
  // Um texto que não é UTF-8 válido não derruba o caixa: os bytes ruins viram U+FFFD.
  return json(std::string(texto)).dump(-1, ' ', false, json::error_handler_t::replace);
}

// The value is rounded to cents before formatting, so the text always has exactly two decimals.
std::string PrecoPonto(double valor) {
  return NumeroEmTexto(ArredondarCentavos(valor), 2, FormatoPonto);
}

std::string QuantidadePonto(double valor) {
  return NumeroAteCasas(valor, 3, FormatoPonto);
}

// Counts characters, not bytes: each step takes one lead byte and skips the 10xxxxxx continuation
// bytes after it. For "ação" with a limit of 2, i stops at 3 and the result is "aç".
std::string CortarErroSalao(std::string_view texto) {
  size_t i = 0;
  for (int n = 0; i < texto.size() && n < 160; ++n) {
    ++i;
    while (i < texto.size() && (static_cast<unsigned char>(texto[i]) & 0xC0) == 0x80)
      ++i;
  }
  return std::string(texto.substr(0, i));
}

TRespostaSalao ChamarSalao(const std::string &metodo, const std::string &caminho, const std::string &corpo,
                           const std::string &prefer) {
  TRespostaSalao r;
  // The return value of the REST call is not used; Ok and the rest are taken from Status, Corpo
  // and Erro.
  ChamarRestRenovando(metodo, caminho, corpo, prefer, kPrazoSalaoMs, r.Corpo, r.Status, r.Erro);
  // Com status houve resposta, seja qual for; sem ele, o pedido pode ter saído ou não.
  r.Ok = r.Status != 0;
  // An error text from the client is kept; the no-internet phrase only fills an empty one.
  if (!r.Ok && r.Erro.empty())
    r.Erro = kSemInternetSalao;
  return r;
}

bool LerRespostaSalao(const std::string &caminho, json &dados, std::string &erro) {
  // Cleared first so that a failure never leaves an older document in dados.
  dados = json();
  const TRespostaSalao r = ChamarSalao("GET", caminho, "", "");
  if (!r.Ok) {
    erro = r.Erro;
    return false;
  }
  if (r.Status != 200) {
    erro = StatusRespondido(r.Status);
    return false;
  }
  // Parsed without exceptions; invalid JSON comes back as discarded.
  dados = json::parse(r.Corpo, nullptr, false);
  if (dados.is_discarded()) {
    dados = json();
    erro = kRespostaInesperadaSalao;
    return false;
  }
  erro.clear();
  return true;
}

bool EscreverSalao(const std::string &metodo, const std::string &caminho, const std::string &corpo,
                   const std::string &prefer, std::string &resposta, std::string &erro, int &status) {
  const TRespostaSalao r = ChamarSalao(metodo, caminho, corpo, prefer);
  resposta = r.Corpo;
  status = r.Status;
  if (!r.Ok) {
    erro = r.Erro;
    return false;
  }
  if (r.Status >= 200 && r.Status <= 299) {
    erro.clear();
    return true;
  }
  // The check ignores case, so a "Duplicate key" in the body also maps to the open-account phrase.
  if (Minusculas(r.Corpo).find("duplicate") != std::string::npos)
    erro = "Já existe uma conta aberta nessa mesa/comanda.";
  else
    erro = CortarErroSalao(r.Corpo);
  // An empty or blank body falls back to the status, for example "O servidor respondeu 409."
  if (Aparado(erro).empty())
    erro = StatusRespondido(r.Status);
  return false;
}

bool EscreverSalao(const std::string &metodo, const std::string &caminho, const std::string &corpo,
                   const std::string &prefer, std::string &resposta, std::string &erro) {
  int status = 0;
  return EscreverSalao(metodo, caminho, corpo, prefer, resposta, erro, status);
}

bool FecharConta(const std::string &contaId, const std::string &pedidoId, std::string &erro, bool *semResposta) {
  if (semResposta)
    *semResposta = false;
  // Values pass through TextoJson so they are quoted and escaped; pedido_id goes in only when
  // there is one.
  std::string corpo = "{\"status\":\"fechada\",\"fechada_em\":" + TextoJson(AgoraUtcIso());
  if (!pedidoId.empty())
    corpo += ",\"pedido_id\":" + TextoJson(pedidoId);
  corpo += "}";
  std::string resposta;
  int status = 0;
  // A representação diz se alguma conta aberta foi baixada: um PATCH que não casou nada também é 200.
  if (!EscreverSalao("PATCH", TCaminho::Tabela("contas").Eq("id", contaId).Eq("status", "aberta").Texto(), corpo,
                     "return=representation", resposta, erro, status)) {
    // Status 0 means no HTTP reply, so the PATCH may or may not have been applied.
    if (semResposta)
      *semResposta = status == 0;
    return false;
  }
  // With the aberta filter, an empty array means no open row matched. semResposta stays false
  // because the server did answer.
  const json linhas = json::parse(resposta, nullptr, false);
  if (!linhas.is_array() || linhas.empty()) {
    erro = kContaJaFechada;
    return false;
  }
  return true;
}

bool VincularPedido(const std::string &contaId, const std::string &pedidoId, std::string &erro, bool soSemPedido,
                    bool *semResposta) {
  if (semResposta)
    *semResposta = false;
  TCaminho c = TCaminho::Tabela("contas");
  c.Eq("id", contaId);
  // Without return=representation, a PATCH that matched no row still counts as success here.
  if (soSemPedido)
    c.EhNulo("pedido_id");
  std::string resposta;
  int status = 0;
  const bool ok =
      EscreverSalao("PATCH", c.Texto(), "{\"pedido_id\":" + TextoJson(pedidoId) + "}", "", resposta, erro, status);
  if (!ok && semResposta)
    *semResposta = status == 0;
  return ok;
}
