/*
 * Keeps one publication per channel, "" or "teste", in canais_. Publicar reads the whole file,
 * builds the versao.json text and keeps the redirect and cut options. Servir maps a path under
 * kBase to that channel's entry. Retirar and Limpar drop entries, after which Servir answers its
 * default 404.
 */
#include "backend/ubaixar.h"

#include <openssl/evp.h>

#include <fstream>
#include <iterator>

namespace backend {

using nlohmann::json;

namespace {
std::string Sha1Hex(const std::string &dados) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(dados.data(), dados.size(), md, &n, EVP_sha1(), nullptr);
  static const char *hex = "0123456789abcdef";
  std::string s;
  for (unsigned i = 0; i < n; ++i) {
    s += hex[md[i] >> 4];
    s += hex[md[i] & 15];
  }
  return s;
}
constexpr const char *kBase = "/baixar/tarvio-lite/";
} // namespace

bool TAreaBaixar::Publicar(const json &corpo, std::string &erro) {
  // A missing arquivo defaults to "", passes this check and then fails to open; a missing versao
  // defaults to null and is refused here.
  if (!corpo.is_object() || !corpo.value("arquivo", json("")).is_string() ||
      !corpo.value("versao", json()).is_string()) {
    erro = "arquivo e versao são obrigatórios";
    return false;
  }
  const std::string canal = corpo.value("canal", "");
  if (canal != "" && canal != "teste") {
    erro = "canal desconhecido";
    return false;
  }
  std::ifstream f(corpo.value("arquivo", ""), std::ios::binary);
  if (!f) {
    erro = "arquivo não abre";
    return false;
  }
  TPublicacao p;
  p.bytes.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  json v = json::object();
  v["versao"] = corpo["versao"];
  // A given tamanho or sha1 is copied as it comes, so a test can announce values that differ from
  // the file.
  v["tamanho"] = corpo.contains("tamanho") ? corpo["tamanho"] : json(p.bytes.size());
  v["sha1"] = corpo.contains("sha1") ? corpo["sha1"] : json(Sha1Hex(p.bytes));
  p.versaoJson = v.dump();
  p.redirecionar = corpo.value("redirecionar", "");
  p.cortarEm = corpo.value("cortarEm", -1L);
  // Publishing again to a channel replaces its previous entry.
  canais_[canal] = std::move(p);
  return true;
}

void TAreaBaixar::Retirar(const std::string &canal) {
  canais_.erase(canal);
}

bool TAreaBaixar::Servir(const std::string &caminho, TRespostaBaixar &r) const {
  if (caminho.rfind(kBase, 0) != 0)
    return false;
  std::string resto = caminho.substr(std::string(kBase).size());
  std::string canal;
  if (resto.rfind("teste/", 0) == 0) {
    canal = "teste";
    resto = resto.substr(6);
  }
  // Example: /baixar/tarvio-lite/teste/linux-x86_64/versao.json selects channel teste; an
  // unpublished channel or an unknown file name returns true with the default 404.
  r = {};
  const auto p = canais_.find(canal);
  if (p == canais_.end())
    return true;
  if (resto == "linux-x86_64/versao.json") {
    r.status = 200;
    r.corpo = p->second.versaoJson;
  } else if (resto == "linux-x86_64/tarvio-nativo") {
    // A redirect takes precedence over the bytes and over cortarEm.
    if (!p->second.redirecionar.empty()) {
      r.status = 302;
      r.local = p->second.redirecionar;
    } else {
      r.status = 200;
      r.corpo = p->second.bytes;
      r.cortarEm = p->second.cortarEm;
    }
  }
  return true;
}

} // namespace backend
