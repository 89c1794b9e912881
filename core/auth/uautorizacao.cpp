/*
 * Decides whether a supervisor authorizes an action at the register, by a 4-digit code or by a
 * password. The password is checked first against the local cache of PBKDF2-SHA512 marks, then on
 * the server through an RPC. Wrong offline passwords are kept as monotonic ticks in gFalhas, and
 * five within 5 minutes block both the cache check and codes. ConferirSenhaOnline takes back the
 * failure its cache attempt added while the server decides, and puts it back if the server cannot
 * be reached. F7Liberado answers from a stored flag file and can refresh it from the server.
 */
#include "core/auth/uautorizacao.h"

#include "core/auth/uhash.h"
#include "core/auth/uliberacao.h"
#include "core/auth/uoperadoras.h"
#include "core/net/uapi.h"
#include "core/net/ucaminho.h"
#include "core/net/usessao.h"
#include "core/upasta.h"
#include "core/utexto.h"
#include "data/ucatalogo.h"
#include "platform/clock.h"
#include "platform/files.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <vector>

using Json = nlohmann::ordered_json;

namespace {
constexpr const char *kMuitasTentativas = "Muitas tentativas erradas. Espere 5 minutos e tente de novo.";
constexpr const char *kSenhaIncorreta = "Senha incorreta.";
// 5 × 60 × 1000 = 300000 ms; ContarFalhasRecentes drops older ticks.
constexpr uint64_t kJanelaFalhasMs = 5 * 60 * 1000;
// Caps the entries that are eligible to release, not the matches; skipped entries with a bad salt
// still use up a slot.
constexpr int kMaxTentativasOffline = 12;

// Ticks (ms) das senhas erradas sem internet, desta partida do programa.
std::vector<uint64_t> gFalhas;

// Empty when the key is missing or not a string, so a numeric "nome" gives "".
std::string Texto(const Json &o, const char *chave) {
  const auto it = o.find(chave);
  return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Texto de um valor JSON como o cache o guarda: texto como está, número escrito.
std::string ComoTexto(const Json &v) {
  // An integer 42 becomes "42"; floats and other values go through dump, and null becomes "".
  if (v.is_string())
    return v.get<std::string>();
  if (v.is_number_integer())
    return std::to_string(v.get<int64_t>());
  return v.is_null() ? std::string() : v.dump();
}

// True for an empty string, so callers pair it with a size check.
bool SoHex(const std::string &s) {
  return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
}

// Exactly four ASCII digits: "0123" passes, while "12345" or "12a4" do not.
bool EhCodigo(const std::string &t) {
  return t.size() == 4 && std::all_of(t.begin(), t.end(), [](unsigned char c) { return c >= '0' && c <= '9'; });
}

// A conferência sem internet; falhou = pôs uma falha na lista (para quem quiser tirá-la de volta).
bool Offline(const std::string &senha, TAutorizacao &r, bool &falhou) {
  // Reset first, so the caller can tell whether this call pushed a failure.
  falhou = false;
  r.Quem.clear();
  // Checked before any file read, so a lockout runs no PBKDF2 and adds no new failure.
  if (ContarFalhasRecentes() >= 5) {
    r.Erro = kMuitasTentativas;
    return false;
  }
  const std::string arquivo = ArquivoLiberacao(SessaoEmpresaId());
  if (arquivo.empty() || !plat::FileExists(arquivo)) {
    r.Erro = "Sem internet e este computador ainda não guardou as senhas de quem libera. Tente com a internet.";
    return false;
  }
  std::string bruto;
  Json cache;
  // Parsed without exceptions; malformed JSON shows up as discarded.
  if (!plat::ReadFile(arquivo, bruto) || (cache = Json::parse(bruto, nullptr, false)).is_discarded()) {
    r.Erro = "Sem internet: não consegui ler as senhas guardadas.";
    return false;
  }
  if (!cache.is_object() || !cache.contains("acessos") || !cache["acessos"].is_array()) {
    r.Erro = "Sem internet e sem senhas guardadas neste computador.";
    return false;
  }
  std::vector<std::string> liberadores;
  if (cache.contains("liberadores") && cache["liberadores"].is_array())
    for (const Json &l : cache["liberadores"])
      liberadores.push_back(ComoTexto(l));
  int tentativas = 0;
  for (const Json &e : cache["acessos"]) {
    if (!e.is_object())
      continue;
    const std::string papel = Texto(e, "papel");
    const std::string usuario = e.contains("user_id") ? ComoTexto(e["user_id"]) : std::string();
    // Releases when the role is dono, gestor or gerente, or when the user id is listed in
    // "liberadores".
    const bool libera =
        papel == "dono" || papel == "gestor" || papel == "gerente" ||
        (!usuario.empty() && std::find(liberadores.begin(), liberadores.end(), usuario) != liberadores.end());
    if (!libera)
      continue;
    // No máximo 12 PBKDF2 no fio da tela, seja qual for o tamanho do cache.
    if (++tentativas > kMaxTentativasOffline)
      break;
    const std::string sal = Texto(e, "salt"), marca = Texto(e, "marca");
    if (sal.empty() || marca.empty())
      continue;
    // Voltas e sal vêm de linhas que cada caixa grava: sem limite, uma entrada prenderia a tela por horas; sal que
    // não é hex viraria zeros.
    int voltas = 0;
    // The salt must be even-length hex so that every byte comes from one pair; otherwise the entry
    // is skipped.
    if (!VoltasDaEntrada(e, voltas) || sal.size() % 2 != 0 || !SoHex(sal))
      continue;
    // The stored mark is lowercased before it is compared with the derived 32-byte result.
    if (Pbkdf2Sha512(senha, HexParaBytes(sal), voltas, 32) == Minusculas(marca)) {
      r.Quem = Texto(e, "nome");
      if (r.Quem.empty())
        r.Quem = Texto(e, "email");
      if (r.Quem.empty())
        r.Quem = "responsável";
      r.Erro.clear();
      return true;
    }
  }
  // Reached only when no entry matched, including when the cap stopped the loop, so each call adds
  // at most one failure.
  gFalhas.push_back(plat::GetTickCount64());
  falhou = true;
  r.Erro = kSenhaIncorreta;
  return false;
}

bool LerRespostaSenha(const std::string &resposta, TAutorizacao &r) {
  const Json j = Json::parse(resposta, nullptr, false);
  if (!j.is_object()) {
    r.Erro = "Não consegui conferir a senha agora. Tente de novo.";
    return false;
  }
  const auto ok = j.find("ok");
  // Only a JSON true counts; "ok": 1 or "true" as a string is a refusal.
  if (ok != j.end() && ok->is_boolean() && ok->get<bool>()) {
    r.Quem = Texto(j, "nome");
    if (r.Quem.empty())
      r.Quem = "responsável";
    const auto cod = j.find("codigo");
    // A numeric code 1234 is kept as "1234".
    if (cod != j.end() && !cod->is_null())
      r.Codigo = ComoTexto(*cod);
    r.Erro.clear();
    return true;
  }
  // Shows the server's "erro" text, or kSenhaIncorreta when there is none.
  r.Erro = Texto(j, "erro");
  if (r.Erro.empty())
    r.Erro = kSenhaIncorreta;
  return false;
}
} // namespace

int ContarFalhasRecentes() {
  const uint64_t agora = plat::GetTickCount64();
  // A tick exactly 300000 ms old is already removed.
  std::erase_if(gFalhas, [agora](uint64_t t) { return agora - t >= kJanelaFalhasMs; });
  return int(gFalhas.size());
}

void LimparFalhas() {
  gFalhas.clear();
}

std::string LerSegredoCodigo() {
  const std::string arquivo = ArquivoLiberacao(SessaoEmpresaId());
  std::string bruto;
  // No session company or no readable file gives an empty secret.
  if (arquivo.empty() || !plat::ReadFile(arquivo, bruto))
    return {};
  const Json j = Json::parse(bruto, nullptr, false);
  if (!j.is_object())
    return {};
  const std::string s = Texto(j, "segredo");
  // Um segredo fora do formato daria uma chave quase toda zero: ninguém confere código com ele.
  return s.size() == 64 && SoHex(s) ? s : std::string();
}

bool ConferirSenhaOffline(const std::string &senha, TAutorizacao &r) {
  bool falhou = false;
  return Offline(senha, r, falhou);
}

bool ConferirSenhaOnline(const std::string &senha, const std::string &caixa, TAutorizacao &r) {
  if (senha.empty()) {
    r.Erro = "Digite a senha.";
    return false;
  }
  // Primeiro o cache (sem servidor quando confere); a falha desta tentativa não conta, o servidor ainda decide.
  bool tentouOffline = false, falhouOffline = false;
  uint64_t falhaTirada = 0;
  TAutorizacao antes;
  // At five or more recent failures the cache is skipped and only the server decides.
  if (ContarFalhasRecentes() < 5) {
    tentouOffline = true;
    if (Offline(senha, r, falhouOffline))
      return true;
    // Keeps the cache's refusal so it can be restored if the server gives no answer.
    antes = r;
    if (falhouOffline) {
      // Offline pushes its single failure last, so back() is the tick from this attempt.
      falhaTirada = gFalhas.back();
      gFalhas.pop_back();
    }
    r.Quem.clear();
    r.Erro.clear();
  }
  if (SessaoToken().empty())
    RenovarSessao();
  Json corpo = Json::object();
  corpo["p_empresa_id"] = SessaoEmpresaId();
  corpo["p_senha"] = senha;
  if (!caixa.empty())
    corpo["p_caixa"] = caixa;
  const std::string caminho = TCaminho::Rpc("liberar_cancelamento_por_senha").Texto();
  const std::string dados = corpo.dump(-1, ' ', false, Json::error_handler_t::replace);
  std::string resposta, erro;
  int status = 0;
  bool ok = ChamarRest("POST", caminho, dados, "", 30000, resposta, status, erro);
  // Retries once, only when renewing the session succeeds after a 401 or 403.
  if (ok && (status == 401 || status == 403) && RenovarSessao())
    ok = ChamarRest("POST", caminho, dados, "", 30000, resposta, status, erro);
  if (!ok) {
    // Sem resposta: vale o que o cache já disse, sem rodar as voltas outra vez; a falha volta a contar.
    if (!tentouOffline)
      return ConferirSenhaOffline(senha, r);
    r = antes;
    if (falhouOffline)
      gFalhas.push_back(falhaTirada);
    return false;
  }
  // A non-200 reply keeps the cache failure taken out above.
  if (status != 200) {
    r.Erro = "Não consegui conferir a senha agora. Tente de novo.";
    return false;
  }
  return LerRespostaSenha(resposta, r);
}

bool Autorizar(const std::string &texto, const std::string &codigoCelular, const std::string &caixa, TAutorizacao &r) {
  r = TAutorizacao{};
  const std::string t = Aparar(texto);
  if (EhCodigo(t)) {
    // Same threshold as the offline check: five recent failures.
    if (ContarFalhasRecentes() > 4) {
      r.Erro = kMuitasTentativas;
      return false;
    }
    // The code of the phone request in progress is compared first, then the code is checked
    // against the cached secret.
    if ((!codigoCelular.empty() && t == codigoCelular) || ConferirCodigo(t, LerSegredoCodigo(), SessaoEmpresaId())) {
      r.Quem = "Código do celular";
      r.ViaCodigo = true;
      return true;
    }
    // Um código que não confere ainda pode ser uma senha de 4 números.
  }
  // Passes the untrimmed text, so a four-digit password is tried as typed.
  return ConferirSenhaOnline(texto, caixa, r);
}

bool F7Liberado(int tempoMs) {
  const std::string empresa = SessaoEmpresaId();
  // Without a company or a release cache there is nothing to lock, so F7 opens.
  if (empresa.empty())
    return true;
  const std::string arquivo = ArquivoLiberacao(empresa);
  if (arquivo.empty())
    return true;
  const std::string f7 = PastaDados() + "f7-" + empresa + ".txt";
  std::string guardado;
  // Only a stored "0" (after trimming) locks; a missing file counts as free.
  bool livre = !(plat::ReadFile(f7, guardado) && Aparar(guardado) == "0");
  // Zero or negative time means no network call.
  if (tempoMs < 1)
    return livre;
  Json corpo = Json::object();
  corpo["p_empresa_id"] = empresa;
  std::string resposta, erro;
  int status = 0;
  if (ChamarRest("POST", TCaminho::Rpc("pdv_f7_liberado").Texto(), corpo.dump(), "", tempoMs, resposta, status, erro) &&
      status == 200) {
    const std::string v = Minusculas(Aparar(resposta));
    // Any other body leaves both the answer and the file as they were.
    if (v == "true" || v == "false") {
      livre = v == "true";
      plat::WriteFileAtomic(f7, livre ? "1" : "0");
    }
  }
  return livre;
}

bool ConferirCodigoSuporte(const std::string &texto) {
  return ConferirCodigoFinalidade(Aparar(texto), LerSegredoCodigo(), SessaoEmpresaId(), "f7");
}
