// PNGs de teste feitos de zeros, para o limite dos dados descomprimidos: o bom, com exatamente os bytes que as linhas
// pedem, e o 1 × 1 com megabytes de zeros depois da linha (cada MiB comprime em perto de 1 KB, e um decodificador que
// descomprime o fluxo inteiro leva segundos). Os megabytes não são comprimidos um a um: repete-se um pedaço
// comprimido com descarga completa, que não depende do anterior.
#pragma once
#include <cstdint>
#include <string>
#include <zlib.h>

namespace png_zeros {

inline std::string Comprimir(const std::string &dados) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY); // cru: o cabeçalho zlib vai à mão
  std::string saida(deflateBound(&z, dados.size()) + 16, '\0');
  z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(dados.data()));
  z.avail_in = uInt(dados.size());
  z.next_out = reinterpret_cast<Bytef *>(saida.data());
  z.avail_out = uInt(saida.size());
  deflate(&z, Z_FULL_FLUSH);
  saida.resize(saida.size() - z.avail_out);
  deflateEnd(&z);
  return saida;
}

inline std::string Be32(uint32_t v) {
  return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

inline std::string Bloco(const char *tipo, const std::string &dados) {
  const std::string corpo = std::string(tipo, 4) + dados;
  return Be32(uint32_t(dados.size())) + corpo +
         Be32(uint32_t(crc32(0, reinterpret_cast<const Bytef *>(corpo.data()), uInt(corpo.size()))));
}

// Um PNG largura × altura em tons de cinza de 8 bits cujo fluxo descomprime em n zeros, com o adler32 certo: com
// exatamente os bytes que as linhas pedem ele é bom; com mais, só o excesso o estraga. porIdat > 0 parte o fluxo em
// IDATs desse tamanho (o cabeçalho zlib também).
inline std::string PngDeZeros(uint32_t largura, uint32_t altura, bool entrelacado, uint64_t n, size_t porIdat = 0) {
  const uint64_t kMega = 1 << 20;
  const std::string mega(kMega, '\0'), resto(n % kMega, '\0');
  const std::string pedaco = Comprimir(mega);
  std::string fluxo = "\x78\xDA" + Comprimir(resto);
  uLong adler = adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef *>(resto.data()), uInt(resto.size()));
  const uLong adlerMega = adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef *>(mega.data()), uInt(kMega));
  for (uint64_t i = 0; i < n / kMega; ++i) {
    fluxo += pedaco;
    adler = adler32_combine(adler, adlerMega, z_off_t(kMega));
  }
  fluxo += std::string("\x03\x00", 2); // o bloco final, vazio
  fluxo += Be32(uint32_t(adler));
  const std::string ihdr = Be32(largura) + Be32(altura) + std::string{8, 0, 0, 0, char(entrelacado ? 1 : 0)};
  std::string idat;
  for (size_t i = 0; i < fluxo.size(); i += porIdat ? porIdat : fluxo.size())
    idat += Bloco("IDAT", fluxo.substr(i, porIdat ? porIdat : fluxo.size()));
  return "\x89PNG\r\n\x1a\n" + Bloco("IHDR", ihdr) + idat + Bloco("IEND", "");
}

// O PNG 1 × 1 com mib MiB de zeros depois da linha (o filtro e o pixel): cerca de mib KB no disco.
inline std::string PngComZeros(unsigned mib) {
  return PngDeZeros(1, 1, false, 2 + (uint64_t(mib) << 20));
}

} // namespace png_zeros
