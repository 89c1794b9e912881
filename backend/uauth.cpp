/*
 * Keeps users, issued refresh tokens and a signing secret in memory. A password is stored as
 * SHA-256 of a random salt followed by the password. EntrarComSenha checks it, and Sessao issues
 * an HS256 JWT signed with segredo_ plus a random refresh token kept in refresh_ under a family
 * number. Renovar spends a refresh token once and issues the next one in the same family, and
 * Verificar checks signature, user and expiry to fill TContexto. The setters change these paths,
 * and RevogarTudo replaces the secret and revokes every stored refresh token.
 */
#include "backend/uauth.h"

#include "backend/utempo.h"
#include "backend/uvalores.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

namespace backend {

using nlohmann::json;

const char *const kChavePublica = "wx_ycdjvqvtxts_Bb8PdE6wFr3EpH5cXl4Xu6-Oy_TzOmH";

namespace {

// Unpadded base64url: each 3 bytes become 4 characters, one leftover byte becomes 2 characters and
// two leftover bytes become 3, so "ab" gives 3 characters and no '='.
std::string Base64Url(const std::string &dados) {
  static const char *alfa = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string s;
  size_t i = 0;
  for (; i + 2 < dados.size(); i += 3) {
    const unsigned v = (unsigned char)dados[i] << 16 | (unsigned char)dados[i + 1] << 8 | (unsigned char)dados[i + 2];
    s += {alfa[v >> 18 & 63], alfa[v >> 12 & 63], alfa[v >> 6 & 63], alfa[v & 63]};
  }
  if (i + 1 == dados.size()) {
    const unsigned v = (unsigned char)dados[i] << 16;
    s += {alfa[v >> 18 & 63], alfa[v >> 12 & 63]};
  } else if (i + 2 == dados.size()) {
    const unsigned v = (unsigned char)dados[i] << 16 | (unsigned char)dados[i + 1] << 8;
    s += {alfa[v >> 18 & 63], alfa[v >> 12 & 63], alfa[v >> 6 & 63]};
  }
  return s;
}

// Gathers 6 bits per character and emits a byte whenever 8 are pending; fewer than 8 leftover bits
// at the end are dropped, which matches the unpadded output of Base64Url. Any character outside
// the alphabet, '=' included, makes it return false.
bool DeBase64Url(const std::string &s, std::string &dados) {
  auto valor = [](char c) -> int {
    if (c >= 'A' && c <= 'Z')
      return c - 'A';
    if (c >= 'a' && c <= 'z')
      return c - 'a' + 26;
    if (c >= '0' && c <= '9')
      return c - '0' + 52;
    return c == '-' ? 62 : c == '_' ? 63 : -1;
  };
  dados.clear();
  unsigned acc = 0;
  int bits = 0;
  for (char c : s) {
    const int v = valor(c);
    if (v < 0)
      return false;
    acc = acc << 6 | unsigned(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      dados += static_cast<char>(acc >> bits & 0xff);
    }
  }
  return true;
}

// Used for the 32-byte signing secret, the 16-byte salts and the 16-byte refresh tokens, which
// become 22 base64url characters.
std::string Aleatorio(size_t bytes) {
  std::string b(bytes, '\0');
  RAND_bytes(reinterpret_cast<unsigned char *>(b.data()), static_cast<int>(bytes));
  return b;
}

std::string Hmac(const std::string &chave, const std::string &msg) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  HMAC(EVP_sha256(), chave.data(), static_cast<int>(chave.size()), reinterpret_cast<const unsigned char *>(msg.data()),
       msg.size(), md, &n);
  return std::string(reinterpret_cast<char *>(md), n);
}

std::string Marca(const std::string &sal, const std::string &senha) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  const std::string msg = sal + senha;
  EVP_Digest(msg.data(), msg.size(), md, &n, EVP_sha256(), nullptr);
  return std::string(reinterpret_cast<char *>(md), n);
}

std::string Minusculo(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  while (!s.empty() && s.back() == ' ')
    s.pop_back();
  while (!s.empty() && s.front() == ' ')
    s.erase(0, 1);
  return s;
}

TRespostaAuth ErroAuth(int status, const std::string &codigo, const std::string &msg) {
  return {status, {{"code", status}, {"error_code", codigo}, {"msg", msg}}};
}

} // namespace

TAuth::TAuth() : segredo_(Aleatorio(32)) {}

void TAuth::RevogarTudo() {
  // Assinatura nova: os tokens de acesso antigos não conferem mais.
  segredo_ = Aleatorio(32);
  // Entries stay in the map marked revoked, so Renovar answers refresh_token_not_found for them.
  for (auto &[token, r] : refresh_)
    r.revogado = true;
}

// The secret, the family counter and the switches are kept; access tokens already issued still
// carry a valid signature but fail Verificar because their user is gone.
void TAuth::Limpar() {
  usuarios_.clear();
  refresh_.clear();
}

bool TAuth::AdicionarUsuario(const json &u, std::string &erro) {
  if (!u.is_object() || !u.contains("email") || !u["email"].is_string() || !u.contains("senha") ||
      !u["senha"].is_string()) {
    erro = "usuário sem \"email\" ou \"senha\" de texto: " + u.dump();
    return false;
  }
  TUsuario novo;
  novo.email = Minusculo(u["email"].get<std::string>());
  novo.id = u.contains("id") && u["id"].is_string() ? u["id"].get<std::string>() : NovoUuid();
  novo.sal = Aleatorio(16);
  novo.marca = Marca(novo.sal, u["senha"].get<std::string>());
  for (auto &x : usuarios_)
    if (x.email == novo.email) {
      // Senha trocada: a conta continua a mesma, com o mesmo id, salvo quando outro id vem dado.
      if (!u.contains("id"))
        novo.id = x.id;
      // Salt and hash are replaced; if the id changed, refresh tokens tied to the old id fail
      // PorId in Renovar.
      x = novo;
      return true;
    }
  usuarios_.push_back(novo);
  return true;
}

json TAuth::Usuarios() const {
  json lista = json::array();
  for (const auto &u : usuarios_)
    lista.push_back({{"id", u.id}, {"email", u.email}});
  return lista;
}

const TAuth::TUsuario *TAuth::PorId(const std::string &id) const {
  for (const auto &u : usuarios_)
    if (u.id == id)
      return &u;
  return nullptr;
}

TRespostaAuth TAuth::Sessao(const TUsuario &u, int familia) {
  // Seconds from the AgoraUs microseconds. Example: agora 1000 and vidaSeg_ 3600 give exp and
  // expires_at 4600 and expires_in 3600.
  const int64_t agora = AgoraUs() / 1000000;
  const json cabeca = {{"alg", "HS256"}, {"typ", "JWT"}};
  const json carga = {{"sub", u.id},
                      {"email", u.email},
                      {"role", "authenticated"},
                      {"aud", "authenticated"},
                      {"iat", agora},
                      {"exp", agora + vidaSeg_},
                      {"session_id", std::to_string(familia)}};
  const std::string base = Base64Url(cabeca.dump()) + "." + Base64Url(carga.dump());
  // The signature covers header.payload, the same prefix that Verificar recomputes up to the
  // second dot.
  const std::string acesso = base + "." + Base64Url(Hmac(segredo_, base));
  json corpo = {{"access_token", acesso},
                {"token_type", "bearer"},
                {"expires_in", vidaSeg_},
                {"expires_at", agora + vidaSeg_},
                {"user",
                 {{"id", u.id},
                  {"aud", "authenticated"},
                  {"role", "authenticated"},
                  {"email", u.email},
                  {"app_metadata", {{"provider", "email"}}},
                  {"user_metadata", json::object()}}}};
  if (!semRefresh_) {
    const std::string r = Base64Url(Aleatorio(16));
    // Stored unused and unrevoked, bound to the user and the family; with semRefresh_ set, no
    // token is stored or returned.
    refresh_[r] = {u.id, familia, false, false};
    corpo["refresh_token"] = r;
  }
  return {200, corpo};
}

TRespostaAuth TAuth::EntrarComSenha(const json &corpo) {
  if (!corpo.is_object() || !corpo.contains("email") || !corpo["email"].is_string() || !corpo.contains("password") ||
      !corpo["password"].is_string())
    return ErroAuth(400, "validation_failed", "missing email or phone");
  const std::string email = Minusculo(corpo["email"].get<std::string>());
  // AdicionarUsuario keeps e-mails unique, so at most one user matches; an unknown e-mail and a
  // wrong password give the same error.
  for (const auto &u : usuarios_) {
    if (u.email != email)
      continue;
    const std::string m = Marca(u.sal, corpo["password"].get<std::string>());
    // Sizes are compared first because CRYPTO_memcmp reads m.size() bytes of both; the time of the
    // compare doesn't depend on where the bytes differ.
    if (m.size() == u.marca.size() && CRYPTO_memcmp(m.data(), u.marca.data(), m.size()) == 0)
      return Sessao(u, proximaFamilia_++);
  }
  return ErroAuth(400, "invalid_credentials", "Invalid login credentials");
}

bool TAuth::SenhaConfere(const std::string &usuarioId, const std::string &senha) const {
  const TUsuario *u = PorId(usuarioId);
  if (!u)
    return false;
  const std::string m = Marca(u->sal, senha);
  return m.size() == u->marca.size() && CRYPTO_memcmp(m.data(), u->marca.data(), m.size()) == 0;
}

// Checks in order: the shape of the body; then the refusal switch, an unknown, revoked or userless
// token, each giving not_found; then an already used token, giving already_used. Otherwise the
// token is spent and a new session in the same family is issued.
TRespostaAuth TAuth::Renovar(const json &corpo) {
  if (!corpo.is_object() || !corpo.contains("refresh_token") || !corpo["refresh_token"].is_string())
    return ErroAuth(400, "validation_failed", "refresh_token required");
  auto it = refresh_.find(corpo["refresh_token"].get<std::string>());
  // A troca de senha derruba as renovações: o caixa precisa entrar de novo.
  if (recusarRenovacao_ || it == refresh_.end() || it->second.revogado || !PorId(it->second.usuarioId))
    return ErroAuth(400, "refresh_token_not_found", "Invalid Refresh Token: Refresh Token Not Found");
  // Example: family 3 holds A (spent) and B (current); presenting A again with detectarReuso_ set
  // revokes B too, so B then gets not_found.
  if (it->second.usado) {
    if (detectarReuso_)
      for (auto &[k, r] : refresh_)
        if (r.familia == it->second.familia)
          r.revogado = true;
    return ErroAuth(400, "refresh_token_already_used", "Invalid Refresh Token: Already Used");
  }
  const TUsuario u = *PorId(it->second.usuarioId);
  const int familia = it->second.familia;
  // Sem refresh_token na resposta o cliente fica com o antigo, que então continua valendo.
  if (!semRefresh_)
    it->second.usado = true;
  return Sessao(u, familia);
}

// Resets ctx first, so every result except Ok leaves an anonymous context; the public key returns
// Anonimo before any parsing.
TAuth::TVerificacao TAuth::Verificar(const std::string &token, TContexto &ctx) const {
  ctx = TContexto{};
  if (token == kChavePublica)
    return TVerificacao::Anonimo;
  const auto p1 = token.find('.');
  const auto p2 = p1 == std::string::npos ? p1 : token.find('.', p1 + 1);
  if (p2 == std::string::npos)
    return TVerificacao::Invalido;
  // Everything after the second dot is the received signature, so a token with a third dot fails
  // the compare.
  const std::string assinatura = Base64Url(Hmac(segredo_, token.substr(0, p2)));
  const std::string recebida = token.substr(p2 + 1);
  std::string carga;
  if (assinatura.size() != recebida.size() ||
      CRYPTO_memcmp(assinatura.data(), recebida.data(), assinatura.size()) != 0 ||
      !DeBase64Url(token.substr(p1 + 1, p2 - p1 - 1), carga))
    return TVerificacao::Invalido;
  // Parsing without exceptions yields a discarded value on bad JSON, which is not an object and
  // ends as Invalido.
  const json j = json::parse(carga, nullptr, false);
  if (!j.is_object() || !j.contains("sub") || !j.contains("exp") || !j["exp"].is_number_integer())
    return TVerificacao::Invalido;
  const TUsuario *u = PorId(j["sub"].get<std::string>());
  if (!u)
    return TVerificacao::Invalido;
  // An unknown user is Invalido before expiry is looked at; an exp equal to the current second
  // already counts as Expirado.
  if (j["exp"].get<int64_t>() <= AgoraUs() / 1000000)
    return TVerificacao::Expirado;
  ctx.anonimo = false;
  ctx.usuarioId = u->id;
  ctx.email = u->email;
  return TVerificacao::Ok;
}

} // namespace backend
