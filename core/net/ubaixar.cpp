/*
 * Downloads files over HTTPS with libcurl and computes a file's SHA-1. BaixarEndereco buffers the
 * whole body into a string, while BaixarHttps streams each chunk to a caller's callback. Both
 * share Configurar's options and the Progresso callback, which aborts the transfer once *parar
 * becomes true. Each write callback enforces the byte limit on its own and sets a flag, so the
 * caller can tell an oversize body from a plain write error after curl_easy_perform returns.
 */
#include "core/net/ubaixar.h"

#include "core/net/uapi.h"

#include <curl/curl.h>
#include <openssl/evp.h>

#include <cstdio>
#include <vector>

namespace {
// O comum aos dois downloads: cliente próprio, sem proxy, até 5 redirecionamentos nos protocolos dados, prazo de
// conexão, leitura parada por paradoSeg encerra, tamanho máximo, a CA configurada.
void Configurar(CURL *h, const std::string &url, const char *protocolos, long conexaoMs, long paradoSeg,
                uint64_t limite) {
  // Enderecos() is read on every call, so a CA path changed through DefinirEnderecos applies to
  // the next download. An empty path leaves libcurl's default CA store.
  const std::string ca = Enderecos().Ca;
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, protocolos);
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, protocolos);
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_PROXY, "");
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, conexaoMs);
  // Together with LOW_SPEED_TIME, a transfer that averages under 1 byte/s for paradoSeg seconds is
  // aborted as stalled.
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, paradoSeg);
  // This limit stops the download early only when the server announces a size; the write callbacks
  // catch bodies of unknown length.
  curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(limite));
  if (!ca.empty())
    curl_easy_setopt(h, CURLOPT_CAINFO, ca.c_str()); // o libcurl guarda uma cópia do texto
}

struct TRecebido {
  std::string *bytes;
  size_t limite;
  bool estourou = false;
};

size_t Receber(char *p, size_t tam, size_t n, void *dados) {
  auto *r = static_cast<TRecebido *>(dados);
  // The check runs before appending. With limite 1000, 900 bytes held and a 200-byte chunk, 1100 >
  // 1000, so the transfer aborts and nothing past the limit is stored.
  if (r->bytes->size() + tam * n > r->limite) {
    r->estourou = true;
    return 0; // corta a transferência: nada além do limite entra na memória
  }
  r->bytes->append(p, tam * n);
  return tam * n;
}

// Chamado pelo libcurl algumas vezes por segundo, mesmo sem dados: a parada do programa não espera o prazo.
int Progresso(void *parar, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // A null parar means the transfer can never be cancelled this way.
  const auto *p = static_cast<const std::atomic<bool> *>(parar);
  return p && p->load() ? 1 : 0;
}
} // namespace

bool BaixarEndereco(const std::string &url, int prazoMs, size_t limiteBytes, const std::atomic<bool> *parar,
                    std::string &bytes, std::string &erro) {
  bytes.clear();
  erro.clear();
  // rfind with position 0 only matches at the start, so this is a prefix test.
  if (url.rfind("https://", 0) != 0) {
    erro = "endereço fora de https";
    return false;
  }
  CURL *h = curl_easy_init();
  if (!h) {
    erro = "sem cliente HTTP";
    return false;
  }
  TRecebido r{&bytes, limiteBytes};
  // Leitura parada por mais que o prazo também encerra; um servidor que pinga um byte por vez, o prazo total.
  Configurar(h, url, "https", prazoMs, (prazoMs + 999) / 1000, limiteBytes);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, long(kPrazoTotalEnderecoMs));
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, Receber);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &r);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, Progresso);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, parar);
  const CURLcode c = curl_easy_perform(h);
  long status = 0;
  // The status is read before cleanup frees the handle. Because redirects are followed, it is the
  // final response's code.
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(h);
  // Returning 0 from Receber makes libcurl fail with a write error, so the overflow flag is
  // checked before the generic error text.
  if (r.estourou || c == CURLE_FILESIZE_EXCEEDED) {
    erro = "arquivo maior que o limite";
    bytes.clear();
    return false;
  }
  if (c != CURLE_OK) {
    erro = c == CURLE_ABORTED_BY_CALLBACK ? "interrompido" : curl_easy_strerror(c);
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

namespace {
struct TFluxo {
  const std::function<bool(const char *, size_t)> *receber = nullptr;
  uint64_t limite = 0;
  uint64_t recebidos = 0;
  bool estourou = false;
  bool recusou = false;
};

size_t ReceberFluxo(char *p, size_t tam, size_t n, void *dados) {
  auto *f = static_cast<TFluxo *>(dados);
  const size_t bytes = tam * n;
  if (f->recebidos + bytes > f->limite) {
    f->estourou = true;
    return 0;
  }
  // The callback sees only chunks that fit the limit, and recebidos counts only accepted bytes.
  if (!(*f->receber)(p, bytes)) {
    f->recusou = true;
    return 0;
  }
  f->recebidos += bytes;
  return bytes;
}

} // namespace

bool BaixarHttps(const std::string &url, uint64_t limiteBytes, const std::function<bool(const char *, size_t)> &receber,
                 const std::atomic<bool> *parar, std::string &erro) {
  erro.clear();
  if (url.rfind("https://", 0) != 0) {
    erro = "endereço fora de https";
    return false;
  }
  CURL *h = curl_easy_init();
  if (!h) {
    erro = "sem cliente HTTP";
    return false;
  }
  TFluxo f;
  f.receber = &receber;
  f.limite = limiteBytes;
  // Um redirecionamento para http exporia o resumo e o executável: só https, do primeiro ao último salto.
  Configurar(h, url, "https", 20000, 60, limiteBytes);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, ReceberFluxo);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &f);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, Progresso);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, parar);
  const CURLcode c = curl_easy_perform(h);
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(h);
  // The order matters. Overflow and refusal both surface as a libcurl write error, so their flags
  // are tested before curl_easy_strerror would report a vaguer message.
  if (f.estourou || c == CURLE_FILESIZE_EXCEEDED) {
    erro = "arquivo maior que o limite";
    return false;
  }
  if (c == CURLE_ABORTED_BY_CALLBACK) {
    erro = "interrompido";
    return false;
  }
  if (f.recusou) {
    erro = "gravação falhou";
    return false;
  }
  if (c != CURLE_OK) {
    erro = curl_easy_strerror(c);
    return false;
  }
  // Unlike BaixarEndereco, this accepts only exactly 200, so a 204 or 206 counts as a failure.
  if (status != 200) {
    erro = "status " + std::to_string(status);
    return false;
  }
  return true;
}

std::string Sha1HexArquivo(const std::string &caminho) {
  std::FILE *a = std::fopen(caminho.c_str(), "rb");
  if (!a)
    return {};
  EVP_MD_CTX *ctx = EVP_MD_CTX_new();
  bool ok = ctx && EVP_DigestInit_ex(ctx, EVP_sha1(), nullptr) == 1;
  std::vector<unsigned char> bloco(64 * 1024);
  while (ok) {
    const size_t n = std::fread(bloco.data(), 1, bloco.size(), a);
    if (n > 0)
      ok = EVP_DigestUpdate(ctx, bloco.data(), n) == 1;
    // A short read means end of file or a read error, and ferror separates the two. An empty file
    // yields the digest of zero bytes.
    if (n < bloco.size()) {
      ok = ok && !std::ferror(a);
      break;
    }
  }
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int tam = 0;
  ok = ok && EVP_DigestFinal_ex(ctx, md, &tam) == 1;
  EVP_MD_CTX_free(ctx);
  std::fclose(a);
  if (!ok)
    return {};
  // Each byte becomes two lowercase hex digits, high nibble first. For example, 0xA3 becomes "a3",
  // so a 20-byte SHA-1 gives 40 characters.
  static const char *hex = "0123456789abcdef";
  std::string s;
  for (unsigned i = 0; i < tam; ++i) {
    s += hex[md[i] >> 4];
    s += hex[md[i] & 15];
  }
  return s;
}
