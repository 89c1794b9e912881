/*
 * Builds lowercase, hyphenated GUID text in two ways: a random version 4 from std::random_device,
 * and a name-based version 5 from a local SHA-1 over a fixed 16-byte namespace followed by the
 * name. Both set the version nibble in byte 6 and the variant bits in byte 8. Both then hand the
 * bytes to Formatar, which prints the first 16 as 8-4-4-4-12 hex.
 */
#include "core/uguid.h"

#include <cstdint>
#include <cstdio>
#include <random>
#include <string_view>

namespace {
std::string Formatar(const unsigned char *b) {
  // Room for 32 hex digits, 4 hyphens and the terminating NUL.
  char s[37];
  std::snprintf(s, sizeof s, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1], b[2],
                b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return s;
}

// Rotates left; n must stay within 1..31, and the callers pass only 1, 5 and 30.
uint32_t Girar(uint32_t x, int n) {
  return (x << n) | (x >> (32 - n));
}

// SHA-1 (RFC 3174): só para derivar ids, nunca para segredo.
void Sha1(const std::string &m, unsigned char saida[20]) {
  uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  std::string d = m;
  // The padding is one 0x80 byte, then zeros until the length is 8 short of a multiple of 64, then
  // the bit length big-endian; a 19-byte input grows to exactly one 64-byte block.
  d += char(0x80);
  while (d.size() % 64 != 56)
    d += char(0);
  const uint64_t bits = uint64_t(m.size()) * 8;
  for (int i = 7; i >= 0; --i)
    d += char((bits >> (8 * i)) & 0xFF);
  for (size_t bloco = 0; bloco < d.size(); bloco += 64) {
    uint32_t w[80];
    for (int i = 0; i < 16; ++i)
      w[i] = uint32_t(uint8_t(d[bloco + 4 * i])) << 24 | uint32_t(uint8_t(d[bloco + 4 * i + 1])) << 16 |
             uint32_t(uint8_t(d[bloco + 4 * i + 2])) << 8 | uint32_t(uint8_t(d[bloco + 4 * i + 3]));
    for (int i = 16; i < 80; ++i)
      w[i] = Girar(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = h[0], b = h[1], c = h[2], e4 = h[3], e = h[4];
    for (int i = 0; i < 80; ++i) {
      uint32_t f, k;
      if (i < 20) {
        f = (b & c) | (~b & e4);
        k = 0x5A827999;
      } else if (i < 40) {
        f = b ^ c ^ e4;
        k = 0x6ED9EBA1;
      } else if (i < 60) {
        f = (b & c) | (b & e4) | (c & e4);
        k = 0x8F1BBCDC;
      } else {
        f = b ^ c ^ e4;
        k = 0xCA62C1D6;
      }
      const uint32_t t = Girar(a, 5) + f + e + k + w[i];
      e = e4;
      e4 = c;
      c = Girar(b, 30);
      b = a;
      a = t;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += e4;
    h[4] += e;
  }
  for (int i = 0; i < 5; ++i)
    for (int k = 0; k < 4; ++k)
      saida[4 * i + k] = static_cast<unsigned char>(h[i] >> (24 - 8 * k));
}
} // namespace

std::string NovoGuid() {
  // random_device lê a entropia do sistema (getrandom ou /dev/urandom): dois caixas nunca geram o mesmo id.
  std::random_device rd;
  unsigned char b[16];
  // Each rd() value supplies four bytes, low byte first, so four calls fill the 16.
  for (size_t i = 0; i < sizeof b; i += 4) {
    const unsigned v = rd();
    for (size_t k = 0; k < 4; ++k)
      b[i + k] = static_cast<unsigned char>(v >> (8 * k));
  }
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40); // versão 4: aleatório
  // Sets the top two bits of byte 8 to 10, the RFC 4122 variant.
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  return Formatar(b);
}

std::string GuidDoNome(std::string_view nome) {
  // O espaço de nomes do caixa (um GUID fixo, próprio).
  static const unsigned char kEspaco[16] = {0x6f, 0x3a, 0x1c, 0x52, 0x9e, 0x0b, 0x4d, 0x71,
                                            0x8a, 0x25, 0xc4, 0x17, 0x3e, 0x90, 0x5b, 0xd8};
  std::string m(reinterpret_cast<const char *>(kEspaco), sizeof kEspaco);
  m += nome;
  unsigned char h[20];
  Sha1(m, h);
  h[6] = static_cast<unsigned char>((h[6] & 0x0F) | 0x50); // versão 5: pelo nome
  h[8] = static_cast<unsigned char>((h[8] & 0x3F) | 0x80);
  // Formatar reads only the first 16 of the 20 hash bytes.
  return Formatar(h);
}
