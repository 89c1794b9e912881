#include "core/auth/uhash.h"

#include "core/net/usessao.h"
#include "core/utexto.h"
#include "platform/clock.h"

#include <atomic>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cmath>
#include <cstdio>

namespace {

std::string Resumo(const std::string &dados, const EVP_MD *md) {
  unsigned char saida[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (EVP_Digest(dados.data(), dados.size(), saida, &n, md, nullptr) != 1)
    return std::string(size_t(EVP_MD_get_size(md)), '\0');
  return std::string(reinterpret_cast<const char *>(saida), n);
}

int ValorHex(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// Os 4 primeiros bytes do HMAC como inteiro big-endian, mod 10000, com zeros à esquerda.
std::string CodigoDaMensagem(const std::string &segredo, const std::string &mensagem) {
  const std::string mac = HmacSha256(HexParaBytes(segredo), mensagem);
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i)
    v = (v << 8) | static_cast<unsigned char>(mac[size_t(i)]);
  char texto[8];
  std::snprintf(texto, sizeof texto, "%.4u", unsigned(v % 10000));
  return texto;
}

// Tamanhos conferidos antes de qualquer cálculo; a janela vai de m-3 a m+3, nessa ordem.
template <class F> bool ConferirNaJanela(const std::string &codigo, const std::string &segredo, F gerar) {
  if (segredo.size() != 64 || codigo.size() != 4)
    return false;
  const int64_t m = MinutoAtual();
  for (int64_t d = -3; d <= 3; ++d)
    if (gerar(m + d) == codigo)
      return true;
  return false;
}

} // namespace

std::string Sha1Hex(const std::string &dados) {
  return BytesParaHex(Resumo(dados, EVP_sha1()));
}

std::string Sha512Texto(const std::string &dados) {
  return Resumo(dados, EVP_sha512());
}

std::string Sha256(const std::string &dados) {
  return Resumo(dados, EVP_sha256());
}

std::string HmacSha256(const std::string &chave, const std::string &mensagem) {
  unsigned char saida[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  static const unsigned char vazio = 0;
  const void *k = chave.empty() ? static_cast<const void *>(&vazio) : chave.data();
  if (!HMAC(EVP_sha256(), k, int(chave.size()), reinterpret_cast<const unsigned char *>(mensagem.data()),
            mensagem.size(), saida, &n))
    return std::string(32, '\0');
  return std::string(reinterpret_cast<const char *>(saida), n);
}

namespace {
std::atomic<uint64_t> gPbkdf2Rodados{0};
}

uint64_t Pbkdf2Rodados() {
  return gPbkdf2Rodados.load();
}

std::string Pbkdf2Sha512(const std::string &senha, const std::string &sal, int voltas, int tamanho) {
  tamanho = tamanho < 0 ? 0 : (tamanho > 64 ? 64 : tamanho);
  if (tamanho == 0)
    return {};
  ++gPbkdf2Rodados;
  unsigned char saida[64];
  // A libcrypto guarda os estados da chave uma vez e faz duas compressões por volta.
  if (PKCS5_PBKDF2_HMAC(senha.data(), int(senha.size()), reinterpret_cast<const unsigned char *>(sal.data()),
                        int(sal.size()), voltas < 2 ? 1 : voltas, EVP_sha512(), tamanho, saida) != 1)
    return {}; // nunca bate com marca nenhuma
  return BytesParaHex(std::string(reinterpret_cast<const char *>(saida), size_t(tamanho)));
}

std::string BytesParaHex(const std::string &bytes, size_t n) {
  static const char digitos[] = "0123456789abcdef";
  if (n > bytes.size())
    n = bytes.size();
  std::string r;
  r.reserve(n * 2);
  for (size_t i = 0; i < n; ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    r += digitos[b >> 4];
    r += digitos[b & 15];
  }
  return r;
}

std::string HexParaBytes(const std::string &texto) {
  std::string r;
  r.reserve(texto.size() / 2);
  for (size_t i = 0; i + 1 < texto.size(); i += 2) {
    const int a = ValorHex(texto[i]), b = ValorHex(texto[i + 1]);
    r += (a < 0 || b < 0) ? '\0' : char((a << 4) | b);
  }
  return r;
}

int64_t MinutoAtual() {
  // Milissegundos inteiros antes de dividir, para que 12:00:00 não vire 11:59:59,999 pelo arredondamento.
  const double ms = std::round((AgoraServidorUtc() - 25569.0) * 86400000.0);
  return int64_t(std::floor(ms / 60000.0));
}

std::string CodigoMinuto(const std::string &segredo, const std::string &texto, int64_t minuto) {
  return CodigoDaMensagem(segredo, texto + ":" + std::to_string(minuto));
}

std::string CodigoMinutoFinalidade(const std::string &segredo, const std::string &texto, const std::string &finalidade,
                                   int64_t minuto) {
  return CodigoDaMensagem(segredo, texto + ":" + finalidade + ":" + std::to_string(minuto));
}

bool ConferirCodigo(const std::string &codigo, const std::string &segredo, const std::string &texto) {
  return ConferirNaJanela(codigo, segredo, [&](int64_t m) { return CodigoMinuto(segredo, texto, m); });
}

bool ConferirCodigoFinalidade(const std::string &codigo, const std::string &segredo, const std::string &texto,
                              const std::string &finalidade) {
  return ConferirNaJanela(codigo, segredo,
                          [&](int64_t m) { return CodigoMinutoFinalidade(segredo, texto, finalidade, m); });
}

std::vector<std::string> TestePbkdf2() {
  struct Vetor {
    const char *rotulo;
    int voltas;
    const char *esperado;
  };
  // Vetores publicados do PBKDF2-HMAC-SHA512 com "password" e "salt", 64 bytes.
  static const Vetor vetores[] = {
      {"c=1: ", 1,
       "867f70cf1ade02cff3752599a3a53dc4af34c7a669815ae5d513554e1c8cf252c02d470a285a0501bad999bfe943c08f050235d7d68b1da"
       "55e"
       "63f73b60a57fce"},
      {"c=2: ", 2,
       "e1d9c16aa681708a45f5c7c4e215ceb66e011a2e9f0040713f18aefdb866d53cf76cab2868a39b9f7840edce4fef5a82be67335c77a6068"
       "e"
       "04112754f27ccf4e"},
      {"c=4096: ", 4096,
       "d197b1b33db0143e018b12f3d1d1479e6cdebdcc97c5c0f87f6902e072f457b5143f30602641b3d55cd335988cb36b84376060ecd532e03"
       "9"
       "b742a239434af2d5"},
  };
  auto Linha = [](const std::string &rotulo, const std::string &calculado, const std::string &esperado) {
    return rotulo + (calculado == esperado ? std::string("OK") : "ERRADO " + calculado);
  };
  std::vector<std::string> linhas;
  for (const Vetor &v : vetores)
    linhas.push_back(Linha(v.rotulo, Pbkdf2Sha512("password", "salt", v.voltas, 64), v.esperado));
  linhas.push_back(Linha("sha256(abc): ", BytesParaHex(Sha256("abc")),
                         "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
  linhas.push_back(
      Linha("hmac-sha256: ", BytesParaHex(HmacSha256("key", "The quick brown fox jumps over the lazy dog")),
            "f7bc83f430538424b13298e6aa6fb143ef4d59a14946175997479dbc2d1a3cd8"));
  // O custo de uma conferência offline pela lista da equipe, com senha e sal fixos.
  const uint64_t inicio = plat::GetTickCount64();
  const std::string marca =
      Pbkdf2Sha512("senha-de-teste", HexParaBytes("000102030405060708090a0b0c0d0e0f"), 210000, 32);
  const double segundos = double(plat::GetTickCount64() - inicio) / 1000.0;
  linhas.push_back("210000 voltas: " + NumeroEmTexto(segundos, 2, TFormatoNumero{',', '.'}) + " s  -> " + marca);
  return linhas;
}
