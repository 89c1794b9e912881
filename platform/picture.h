// Imagem carregada de PNG (leitor do Cairo) ou JPEG (libjpeg), de arquivo ou da memória, para a tela desenhar.
// Toda imagem do caixa passa por este leitor, com limites: os bytes vêm de fora (logo, QR do PIX, arquivos).
#pragma once
#include <string>
#include <string_view>

typedef struct _cairo_surface cairo_surface_t;

namespace plat {

// O que um leitor aceita: pixels e lado (a memória), passadas de um JPEG progressivo (o tempo: cada passada
// percorre a imagem inteira, mesmo sem trazer dado nenhum).
struct PictureLimits {
  long MaxPixels = 4096L * 4096;
  long MaxSide = 16384;
  int MaxScans = 64;
};

class Picture {
public:
  Picture() = default;
  ~Picture();
  Picture(Picture &&outra) noexcept;
  Picture &operator=(Picture &&outra) noexcept;
  Picture(const Picture &) = delete;
  Picture &operator=(const Picture &) = delete;

  // O formato vem da assinatura dos bytes, não da extensão. Numa falha a imagem anterior fica como estava.
  bool LoadFromFile(const std::string &caminho, std::string *erro = nullptr, const PictureLimits &limites = {});
  bool LoadFromMemory(std::string_view dados, std::string *erro = nullptr, const PictureLimits &limites = {});
  void Clear();

  // Uma cópia reduzida (nunca ampliada) para caber em largura × altura, na mesma proporção; vazia se esta é vazia.
  Picture ScaledToFit(int largura, int altura) const;
  // Os bytes de um PNG com esta imagem; false se vazia ou se o Cairo falha.
  bool EncodePng(std::string &bytes) const;

  bool Empty() const { return sup_ == nullptr; }
  int Width() const;
  int Height() const;
  cairo_surface_t *Surface() const { return sup_; }

private:
  cairo_surface_t *sup_ = nullptr;
};

} // namespace plat
