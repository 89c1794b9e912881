#include "platform/picture.h"

#include "platform/files.h"

#include <algorithm>
#include <cairo.h>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <jpeglib.h>
#include <optional>
#include <zlib.h>

namespace plat {
namespace {

bool DimensoesAceitas(long w, long h, const PictureLimits &lim) {
  return w > 0 && h > 0 && w <= lim.MaxSide && h <= lim.MaxSide && w <= lim.MaxPixels / h;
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

cairo_status_t GravarPng(void *fechamento, const unsigned char *dados, unsigned int tam) {
  static_cast<std::string *>(fechamento)->append(reinterpret_cast<const char *>(dados), tam);
  return CAIRO_STATUS_SUCCESS;
}

uint32_t Be32(const unsigned char *p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Só o que a imagem precisa segue para o leitor; texto e perfis (comprimidos ou não) ficam de fora.
bool BlocoUtil(const unsigned char *tipo) {
  for (const char *t : {"IHDR", "PLTE", "tRNS", "IDAT", "IEND", "gAMA", "sRGB", "cHRM", "sBIT"})
    if (std::memcmp(tipo, t, 4) == 0)
      return true;
  return false;
}

// Bits por pixel de cada combinação válida de tipo de cor e profundidade; 0 = combinação inválida.
uint64_t BitsPorPixel(unsigned tipoCor, unsigned profundidade) {
  auto uma = [&](std::initializer_list<unsigned> validas, unsigned canais) -> uint64_t {
    for (unsigned v : validas)
      if (v == profundidade)
        return uint64_t(canais) * profundidade;
    return 0;
  };
  switch (tipoCor) {
  case 0:
    return uma({1, 2, 4, 8, 16}, 1);
  case 2:
    return uma({8, 16}, 3);
  case 3:
    return uma({1, 2, 4, 8}, 1);
  case 4:
    return uma({8, 16}, 2);
  case 6:
    return uma({8, 16}, 4);
  default:
    return 0;
  }
}

// Quantos bytes descomprimidos as linhas do cabeçalho pedem: cada linha é um byte de filtro e os pixels dela; no
// entrelaçado, as sete passadas, cada uma com as suas linhas. 0 = cabeçalho inválido.
uint64_t BytesDasLinhas(const unsigned char *ihdr) {
  const uint64_t w = Be32(ihdr), h = Be32(ihdr + 4);
  const uint64_t bits = BitsPorPixel(ihdr[9], ihdr[8]);
  const unsigned entrelacado = ihdr[12];
  if (bits == 0 || entrelacado > 1)
    return 0;
  const auto linhas = [&](uint64_t largura, uint64_t altura) {
    return largura == 0 || altura == 0 ? 0 : altura * (1 + (largura * bits + 7) / 8);
  };
  if (entrelacado == 0)
    return linhas(w, h);
  // Adam7: início e passo de cada passada, em x e em y.
  static constexpr unsigned kPassadas[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                               {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  uint64_t total = 0;
  for (const auto &p : kPassadas)
    total += linhas(w > p[0] ? (w - p[0] + p[2] - 1) / p[2] : 0, h > p[1] ? (h - p[1] + p[3] - 1) / p[3] : 0);
  return total;
}

// Descomprime os IDAT à medida que aparecem, sem guardar nada, só contando: o decodificador descomprime o fluxo
// inteiro, e um PNG 1 × 1 com megabytes de zeros depois da linha dele custaria segundos. Passou do que as linhas
// pedem, a imagem é recusada antes dele.
class TContaDescomprimido {
public:
  // Cru (sem o cabeçalho zlib, pulado à mão): a soma de conferência fica para o decodificador, e a contagem não a
  // calcula uma segunda vez.
  explicit TContaDescomprimido(uint64_t esperado) : esperado_(esperado) { ok_ = inflateInit2(&z_, -15) == Z_OK; }
  ~TContaDescomprimido() {
    if (ok_)
      inflateEnd(&z_);
  }
  TContaDescomprimido(const TContaDescomprimido &) = delete;
  TContaDescomprimido &operator=(const TContaDescomprimido &) = delete;

  // nullptr enquanto cabe; senão o motivo. Bytes depois do fim do fluxo são ignorados, como o decodificador faz.
  // n vem de um bloco, que nunca passa de 2^31 - 1.
  const char *Acrescentar(const unsigned char *p, size_t n) {
    if (!ok_)
      return "PNG inválido ou truncado.";
    const size_t pulados = std::min(n, kCabecalhoZlib - cabecalho_);
    cabecalho_ += pulados;
    p += pulados;
    n -= pulados;
    z_.next_in = const_cast<unsigned char *>(p);
    z_.avail_in = uInt(n);
    bool cheia = false; // a saída encheu: pode haver mais a sair mesmo sem entrada nova
    while (!fim_ && (z_.avail_in > 0 || cheia)) {
      unsigned char saida[16384];
      z_.next_out = saida;
      z_.avail_out = sizeof saida;
      const int r = inflate(&z_, Z_NO_FLUSH);
      total_ += sizeof saida - z_.avail_out;
      if (total_ > esperado_)
        return "PNG com mais dados do que as linhas da imagem.";
      cheia = z_.avail_out == 0;
      if (r == Z_STREAM_END)
        fim_ = true;
      else if (r == Z_BUF_ERROR) // nada a fazer sem o próximo bloco
        break;
      else if (r != Z_OK)
        return "PNG inválido ou truncado.";
    }
    return nullptr;
  }

private:
  static constexpr size_t kCabecalhoZlib = 2;
  z_stream z_{};
  size_t cabecalho_ = 0; // bytes do cabeçalho zlib já pulados (ele pode vir partido entre dois IDAT)
  uint64_t esperado_, total_ = 0;
  bool ok_ = false, fim_ = false;
};

// Percorre os blocos antes do leitor do Cairo, que aloca o tamanho que o bloco declara antes de ver se os bytes
// existem (41 bytes pedindo 2 GB): cada tamanho tem de caber no que de fato veio, o IHDR vem primeiro com
// dimensões dentro do limite e os dados descomprimidos dentro do que as linhas dele pedem, e o IEND fecha. Em
// limpo ficam só os blocos úteis, até o IEND.
const char *FiltrarPng(std::string_view dados, const PictureLimits &lim, std::string &limpo) {
  auto *p = reinterpret_cast<const unsigned char *>(dados.data());
  size_t i = 8;
  limpo.assign(dados.data(), 8);
  std::optional<TContaDescomprimido> conta;
  for (bool primeiro = true;; primeiro = false) {
    if (dados.size() - i < 12)
      return "PNG truncado.";
    const uint32_t tam = Be32(p + i);
    const unsigned char *tipo = p + i + 4;
    if (tam > 0x7FFFFFFFu || tam > dados.size() - i - 12)
      return "PNG com bloco maior que os bytes presentes.";
    const bool ihdr = std::memcmp(tipo, "IHDR", 4) == 0;
    if (primeiro != ihdr || (ihdr && tam != 13))
      return "PNG sem cabeçalho válido.";
    if (ihdr) {
      if (!DimensoesAceitas(long(Be32(p + i + 8)), long(Be32(p + i + 12)), lim))
        return "PNG com dimensões fora do limite.";
      const uint64_t esperado = BytesDasLinhas(p + i + 8);
      if (esperado == 0)
        return "PNG sem cabeçalho válido.";
      conta.emplace(esperado);
    }
    if (std::memcmp(tipo, "IDAT", 4) == 0)
      if (const char *motivo = conta->Acrescentar(p + i + 8, tam))
        return motivo;
    if (BlocoUtil(tipo))
      limpo.append(dados.data() + i, tam + 12);
    i += tam + 12;
    if (std::memcmp(tipo, "IEND", 4) == 0)
      return nullptr;
  }
}

cairo_surface_t *DecodificarPng(std::string_view dados, const PictureLimits &lim, std::string *erro) {
  std::string limpo;
  if (const char *motivo = FiltrarPng(dados, lim, limpo)) {
    Falhar(erro, motivo);
    return nullptr;
  }
  Leitura l{reinterpret_cast<const unsigned char *>(limpo.data()), limpo.size()};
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

// Chamado pela libjpeg a cada linha de blocos lida: uma passada além do limite encerra a leitura.
struct ProgressoJpeg {
  jpeg_progress_mgr pub;
  int maxPassadas;
  volatile bool excedeu = false; // lido depois do longjmp
};

void VigiarPassadas(j_common_ptr info) {
  auto *p = reinterpret_cast<ProgressoJpeg *>(info->progress);
  if (reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > p->maxPassadas) {
    p->excedeu = true;
    SairJpeg(info);
  }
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
cairo_surface_t *DecodificarJpeg(std::string_view dados, const PictureLimits &lim, const char **motivo) {
  jpeg_decompress_struct info;
  ErroJpeg erro;
  ProgressoJpeg progresso;
  progresso.pub.progress_monitor = VigiarPassadas;
  progresso.maxPassadas = lim.MaxScans;
  cairo_surface_t *volatile sup = nullptr;
  info.err = jpeg_std_error(&erro.pub);
  erro.pub.error_exit = SairJpeg;
  erro.pub.output_message = CalarJpeg;
  if (setjmp(erro.salto)) {
    jpeg_destroy_decompress(&info);
    if (sup)
      cairo_surface_destroy(sup);
    *motivo = progresso.excedeu ? "JPEG progressivo com passadas demais."
                                : "JPEG inválido ou num formato de cor não suportado.";
    return nullptr;
  }
  jpeg_create_decompress(&info);
  info.progress = &progresso.pub;
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char *>(dados.data()), (unsigned long)dados.size());
  jpeg_read_header(&info, TRUE);
  if (!DimensoesAceitas(long(info.image_width), long(info.image_height), lim)) {
    jpeg_destroy_decompress(&info);
    *motivo = "JPEG com dimensões fora do limite.";
    return nullptr;
  }
  // A memória da libjpeg (os coeficientes de um progressivo, até 8 bytes por pixel em CMYK) também tem teto:
  // além dele a biblioteca falha em vez de alocar.
  info.mem->max_memory_to_use = lim.MaxPixels * 10 + (8L << 20);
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

bool Picture::LoadFromFile(const std::string &caminho, std::string *erro, const PictureLimits &limites) {
  std::string dados;
  if (!ReadFile(caminho, dados)) {
    Falhar(erro, "Não foi possível ler o arquivo da imagem.");
    return false;
  }
  return LoadFromMemory(dados, erro, limites);
}

bool Picture::LoadFromMemory(std::string_view dados, std::string *erro, const PictureLimits &limites) {
  static const unsigned char kPng[8] = {137, 'P', 'N', 'G', 13, 10, 26, 10};
  cairo_surface_t *nova = nullptr;
  if (dados.size() >= 8 && std::memcmp(dados.data(), kPng, 8) == 0) {
    nova = DecodificarPng(dados, limites, erro);
  } else if (dados.size() >= 3 && uint8_t(dados[0]) == 0xFF && uint8_t(dados[1]) == 0xD8 && uint8_t(dados[2]) == 0xFF) {
    const char *motivo = "";
    nova = DecodificarJpeg(dados, limites, &motivo);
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

Picture Picture::ScaledToFit(int largura, int altura) const {
  Picture r;
  if (!sup_ || largura <= 0 || altura <= 0)
    return r;
  const int w = Width(), h = Height();
  const double escala = std::min({1.0, double(largura) / w, double(altura) / h});
  const int nw = std::max(1, int(w * escala + 0.5)), nh = std::max(1, int(h * escala + 0.5));
  cairo_surface_t *nova = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, nw, nh);
  cairo_t *cr = cairo_create(nova);
  cairo_scale(cr, double(nw) / w, double(nh) / h);
  cairo_set_source_surface(cr, sup_, 0, 0);
  // GOOD reduz com a média dos pixels de origem, não só pegando alguns.
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  cairo_paint(cr);
  cairo_destroy(cr);
  if (cairo_surface_status(nova) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(nova);
    return r;
  }
  r.sup_ = nova;
  return r;
}

bool Picture::EncodePng(std::string &bytes) const {
  bytes.clear();
  return sup_ && cairo_surface_write_to_png_stream(sup_, GravarPng, &bytes) == CAIRO_STATUS_SUCCESS;
}

} // namespace plat
