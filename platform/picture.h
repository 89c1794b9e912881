// Imagem carregada de PNG (leitor do Cairo) ou JPEG (libjpeg), de arquivo ou da memória, para a tela desenhar.
#pragma once
#include <string>
#include <string_view>

typedef struct _cairo_surface cairo_surface_t;

namespace plat {

class Picture {
public:
  Picture() = default;
  ~Picture();
  Picture(Picture &&outra) noexcept;
  Picture &operator=(Picture &&outra) noexcept;
  Picture(const Picture &) = delete;
  Picture &operator=(const Picture &) = delete;

  // O formato vem da assinatura dos bytes, não da extensão. Numa falha a imagem anterior fica como estava.
  bool LoadFromFile(const std::string &caminho, std::string *erro = nullptr);
  bool LoadFromMemory(std::string_view dados, std::string *erro = nullptr);
  void Clear();

  bool Empty() const { return sup_ == nullptr; }
  int Width() const;
  int Height() const;
  cairo_surface_t *Surface() const { return sup_; }

private:
  cairo_surface_t *sup_ = nullptr;
};

} // namespace plat
