#include "core/net/ucep.h"

#include "core/net/uapi.h"

#include <curl/curl.h>

#include <cstdlib>
#include <mutex>

namespace {
constexpr long kConexaoMs = 5000, kTotalMs = 11000, kParadoSeg = 6;
constexpr size_t kLimite = 64 * 1024;

std::mutex gTrava;
std::string &Base() {
  static std::string b = [] {
    const char *v = std::getenv("TARVIO_CEP_URL");
    return std::string(v && *v ? v : "https://viacep.com.br");
  }();
  return b;
}

struct TRecebido {
  std::string *bytes;
  bool estourou = false;
};

size_t Receber(char *p, size_t tam, size_t n, void *dados) {
  auto *r = static_cast<TRecebido *>(dados);
  if (r->bytes->size() + tam * n > kLimite) {
    r->estourou = true;
    return 0;
  }
  r->bytes->append(p, tam * n);
  return tam * n;
}
} // namespace

std::string EnderecoCep() {
  std::lock_guard<std::mutex> g(gTrava);
  return Base();
}

void DefinirEnderecoCep(const std::string &base) {
  std::lock_guard<std::mutex> g(gTrava);
  Base() = base;
}

bool ConsultarCep(const std::string &cep, std::string &resposta, std::string &erro) {
  resposta.clear();
  erro.clear();
  for (char c : cep)
    if (c < '0' || c > '9') {
      erro = "CEP com caractere estranho";
      return false;
    }
  CURL *h = curl_easy_init();
  if (!h) {
    erro = "sem cliente HTTP";
    return false;
  }
  const std::string url = EnderecoCep() + "/ws/" + cep + "/json/";
  const std::string ca = Enderecos().Ca;
  TRecebido r{&resposta};
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_PROXY, "");
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, kConexaoMs);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, kTotalMs);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, kParadoSeg);
  curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(kLimite));
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, Receber);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &r);
  if (!ca.empty())
    curl_easy_setopt(h, CURLOPT_CAINFO, ca.c_str());
  const CURLcode c = curl_easy_perform(h);
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(h);
  if (r.estourou || c == CURLE_FILESIZE_EXCEEDED)
    erro = "resposta maior que o limite";
  else if (c != CURLE_OK)
    erro = curl_easy_strerror(c);
  else if (status != 200)
    erro = "status " + std::to_string(status);
  if (!erro.empty()) {
    resposta.clear();
    return false;
  }
  return true;
}
