#include "core/net/ubaixar.h"

#include "core/net/uapi.h"

#include <curl/curl.h>

namespace {
struct TRecebido {
  std::string *bytes;
  size_t limite;
  bool estourou = false;
};

size_t Receber(char *p, size_t tam, size_t n, void *dados) {
  auto *r = static_cast<TRecebido *>(dados);
  if (r->bytes->size() + tam * n > r->limite) {
    r->estourou = true;
    return 0; // corta a transferência: nada além do limite entra na memória
  }
  r->bytes->append(p, tam * n);
  return tam * n;
}
} // namespace

bool BaixarEndereco(const std::string &url, int prazoMs, size_t limiteBytes, std::string &bytes, std::string &erro) {
  bytes.clear();
  erro.clear();
  CURL *h = curl_easy_init();
  if (!h) {
    erro = "sem cliente HTTP";
    return false;
  }
  TRecebido r{&bytes, limiteBytes};
  const std::string ca = Enderecos().Ca;
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_PROXY, "");
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, long(prazoMs));
  // Leitura parada por mais que o prazo também encerra.
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, long((prazoMs + 999) / 1000));
  curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(limiteBytes));
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, Receber);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &r);
  if (!ca.empty())
    curl_easy_setopt(h, CURLOPT_CAINFO, ca.c_str());
  const CURLcode c = curl_easy_perform(h);
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(h);
  if (r.estourou || c == CURLE_FILESIZE_EXCEEDED) {
    erro = "arquivo maior que o limite";
    bytes.clear();
    return false;
  }
  if (c != CURLE_OK) {
    erro = curl_easy_strerror(c);
    bytes.clear();
    return false;
  }
  if (status < 200 || status > 299) {
    erro = "status " + std::to_string(status);
    bytes.clear();
    return false;
  }
  return true;
}
