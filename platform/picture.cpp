#include "platform/picture.h"

#include "platform/files.h"

#include <cairo.h>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <jpeglib.h>

namespace plat {
namespace {

// Imagens vêm da rede (logo da loja): um cabeçalho que promete dimensões absurdas não pode alocar gigabytes.
constexpr long kLadoMaximo = 16384;
constexpr long kPixelsMaximos = 50'000'000;

bool DimensoesAceitas(long w, long h) {
  return w > 0 && h > 0 && w <= kLadoMaximo && h <= kLadoMaximo && w * h <= kPixelsMaximos;
}

void Falhar(std::string *erro, const char *msg) {
  if (erro)
    *erro = msg;
}

// ---- PNG ----
struct Leitura {
  const unsigned char *p;
  size_t resta;
};

cairo_status_t LerPng(void *fechamento, unsigned char *dest, unsigned int tam) {
  auto *l = static_cast<Leitura *>(fechamento);
  if (tam > l->resta)
    return CAIRO_STATUS_READ_ERROR;
  std::memcpy(dest, l->p, tam);
  l->p += tam;
  l->resta -= tam;
  return CAIRO_STATUS_SUCCESS;
}

uint32_t Be32(const unsigned char *p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

cairo_surface_t *DecodificarPng(std::string_view dados, std::string *erro) {
  auto *p = reinterpret_cast<const unsigned char *>(dados.data());
  // Assinatura (8) + tamanho e tipo do IHDR (8) + largura e altura (8).
  if (dados.size() < 24 || std::memcmp(p + 12, "IHDR", 4) != 0) {
    Falhar(erro, "PNG sem cabeçalho válido.");
    return nullptr;
  }
  if (!DimensoesAceitas(long(Be32(p + 16)), long(Be32(p + 20)))) {
    Falhar(erro, "PNG com dimensões fora do limite.");
    return nullptr;
  }
  Leitura l{p, dados.size()};
  cairo_surface_t *sup = cairo_image_surface_create_from_png_stream(LerPng, &l);
  if (cairo_surface_status(sup) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(sup);
    Falhar(erro, "PNG inválido ou truncado.");
    return nullptr;
  }
  return sup;
}

// ---- JPEG ----
struct ErroJpeg {
  jpeg_error_mgr pub;
  jmp_buf salto;
};

void SairJpeg(j_common_ptr info) {
  longjmp(reinterpret_cast<ErroJpeg *>(info->err)->salto, 1);
}
void CalarJpeg(j_common_ptr) {} // avisos da libjpeg não vão para o stderr do caixa

// Quatro bytes CMYK por pixel viram o pixel RGB24 no mesmo lugar. Com o marcador Adobe (Photoshop) os
// valores vêm invertidos: 255 é sem tinta.
void CmykParaRgb(unsigned char *p, unsigned largura, bool invertido) {
  for (unsigned i = 0; i < largura; ++i, p += 4) {
    unsigned c = p[0], m = p[1], y = p[2], k = p[3];
    if (!invertido)
      c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
    uint32_t px = 0xFF000000u | (c * k / 255) << 16 | (m * k / 255) << 8 | (y * k / 255);
    std::memcpy(p, &px, 4);
  }
}

// Sem objetos C++ com destrutor entre o setjmp e o longjmp: só ponteiros crus, limpos no caminho de erro.
cairo_surface_t *DecodificarJpeg(std::string_view dados, const char **motivo) {
  jpeg_decompress_struct info;
  ErroJpeg erro;
  cairo_surface_t *volatile sup = nullptr;
  info.err = jpeg_std_error(&erro.pub);
  erro.pub.error_exit = SairJpeg;
  erro.pub.output_message = CalarJpeg;
  if (setjmp(erro.salto)) {
    jpeg_destroy_decompress(&info);
    if (sup)
      cairo_surface_destroy(sup);
    *motivo = "JPEG inválido ou num formato de cor não suportado.";
    return nullptr;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char *>(dados.data()), (unsigned long)dados.size());
  jpeg_read_header(&info, TRUE);
  if (!DimensoesAceitas(long(info.image_width), long(info.image_height))) {
    jpeg_destroy_decompress(&info);
    *motivo = "JPEG com dimensões fora do limite.";
    return nullptr;
  }
  // CMYK (comum em logos saídos de gráfica) a libjpeg não converte para RGB: converte-se linha a linha abaixo.
  bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA; // BGRA: a ordem dos bytes de CAIRO_FORMAT_RGB24 aqui
#else
  info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_ARGB;
#endif
  jpeg_start_decompress(&info);
  sup = cairo_image_surface_create(CAIRO_FORMAT_RGB24, int(info.output_width), int(info.output_height));
  if (cairo_surface_status(sup) != CAIRO_STATUS_SUCCESS) {
    jpeg_destroy_decompress(&info);
    cairo_surface_destroy(sup);
    *motivo = "Sem memória para a imagem.";
    return nullptr;
  }
  cairo_surface_flush(sup);
  unsigned char *base = cairo_image_surface_get_data(sup);
  int stride = cairo_image_surface_get_stride(sup);
  while (info.output_scanline < info.output_height) {
    JSAMPROW linha = base + size_t(info.output_scanline) * size_t(stride);
    jpeg_read_scanlines(&info, &linha, 1);
    if (cmyk)
      CmykParaRgb(linha, info.output_width, info.saw_Adobe_marker);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  cairo_surface_mark_dirty(sup);
  return sup;
}

} // namespace

Picture::~Picture() {
  Clear();
}

Picture::Picture(Picture &&outra) noexcept : sup_(outra.sup_) {
  outra.sup_ = nullptr;
}

Picture &Picture::operator=(Picture &&outra) noexcept {
  if (this != &outra) {
    Clear();
    sup_ = outra.sup_;
    outra.sup_ = nullptr;
  }
  return *this;
}

void Picture::Clear() {
  if (sup_)
    cairo_surface_destroy(sup_);
  sup_ = nullptr;
}

int Picture::Width() const {
  return sup_ ? cairo_image_surface_get_width(sup_) : 0;
}
int Picture::Height() const {
  return sup_ ? cairo_image_surface_get_height(sup_) : 0;
}

bool Picture::LoadFromFile(const std::string &caminho, std::string *erro) {
  std::string dados;
  if (!ReadFile(caminho, dados)) {
    Falhar(erro, "Não foi possível ler o arquivo da imagem.");
    return false;
  }
  return LoadFromMemory(dados, erro);
}

bool Picture::LoadFromMemory(std::string_view dados, std::string *erro) {
  static const unsigned char kPng[8] = {137, 'P', 'N', 'G', 13, 10, 26, 10};
  cairo_surface_t *nova = nullptr;
  if (dados.size() >= 8 && std::memcmp(dados.data(), kPng, 8) == 0) {
    nova = DecodificarPng(dados, erro);
  } else if (dados.size() >= 3 && uint8_t(dados[0]) == 0xFF && uint8_t(dados[1]) == 0xD8 && uint8_t(dados[2]) == 0xFF) {
    const char *motivo = "";
    nova = DecodificarJpeg(dados, &motivo);
    if (!nova)
      Falhar(erro, motivo);
  } else {
    Falhar(erro, "Formato de imagem não reconhecido (só PNG e JPEG).");
  }
  if (!nova)
    return false;
  Clear();
  sup_ = nova;
  return true;
}

} // namespace plat
