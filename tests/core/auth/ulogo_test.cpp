// O logo da loja: data URI e endereço do substituto, tamanhos e formatos recusados, troca de extensão.
#include "tests/core/auth/ambiente_login.h"

#include "core/auth/ulogo.h"

namespace {
class Logo : public AmbienteLogin {
protected:
  void SetUp() override {
    AmbienteLogin::SetUp();
    TSessao ss;
    ss.EmpresaId = "loja-l";
    DefinirSessao(ss);
    plat::ForceDirectories(Pasta());
  }
  std::string Arq(const char *ext) { return Pasta() + "logo-loja-l" + ext; }
};

std::string Base64(const std::string &b) {
  static const char *t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string r;
  size_t i = 0;
  for (; i + 2 < b.size(); i += 3) {
    const uint32_t v = uint32_t(uint8_t(b[i])) << 16 | uint32_t(uint8_t(b[i + 1])) << 8 | uint8_t(b[i + 2]);
    r += {t[v >> 18], t[(v >> 12) & 63], t[(v >> 6) & 63], t[v & 63]};
  }
  if (i + 1 == b.size()) {
    const uint32_t v = uint32_t(uint8_t(b[i])) << 16;
    r += {t[v >> 18], t[(v >> 12) & 63], '=', '='};
  } else if (i + 2 == b.size()) {
    const uint32_t v = uint32_t(uint8_t(b[i])) << 16 | uint32_t(uint8_t(b[i + 1])) << 8;
    r += {t[v >> 18], t[(v >> 12) & 63], t[(v >> 6) & 63], '='};
  }
  return r;
}
} // namespace

TEST_F(Logo, GuardaSoImagemDeVerdadeEUmaExtensaoSo) {
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(120, 'p');
  const std::string jpg = std::string("\xFF\xD8\xFF\xE0", 4) + std::string(120, 'j');
  ASSERT_TRUE(plat::WriteFileAtomic(Arq(".jpg"), jpg));
  struct Caso {
    const char *oque;
    std::string logo;
  } casos[] = {
      {"data sem base64", "data:image/png," + png},
      {"99 bytes", "data:image/png;base64," + Base64(png.substr(0, 99))},
      {"nem PNG nem JPEG", "data:image/gif;base64," + Base64("GIF89a" + std::string(120, 'g'))},
      {"outro esquema", "ftp://exemplo/logo.png"},
      {"endereço que não responde", "https://127.0.0.1:1/logo.png"},
  };
  for (const Caso &k : casos) {
    SCOPED_TRACE(k.oque);
    BaixarLogo(k.logo);
    std::string t;
    ASSERT_TRUE(plat::ReadFile(Arq(".jpg"), t));
    EXPECT_EQ(t, jpg); // o anterior fica
    EXPECT_FALSE(plat::FileExists(Arq(".png")));
  }
  // Um PNG novo tira o JPEG antigo.
  BaixarLogo("data:image/png;base64," + Base64(png));
  std::string t;
  ASSERT_TRUE(plat::ReadFile(Arq(".png"), t));
  EXPECT_EQ(t, png);
  EXPECT_FALSE(plat::FileExists(Arq(".jpg")));
  EXPECT_EQ(ArquivoLogo("loja-l"), Arq(".png"));
}

TEST_F(Logo, BaixaDoEnderecoComLimite) {
  BaixarLogo(s->Url() + "/arquivos/logo.png");
  std::string t;
  ASSERT_TRUE(plat::ReadFile(Arq(".png"), t));
  EXPECT_EQ(t.substr(1, 3), "PNG");
  // Maior que 5 MiB: para no limite e o logo anterior fica.
  standin::Falha grande;
  grande.status = 200;
  grande.corpo = std::string(kMaxLogo + 10, 'x'); // o harness só manda texto; o limite vem antes do formato
  s->FalharProximas("GET", "/arquivos/logo.png", 1, grande);
  BaixarLogo(s->Url() + "/arquivos/logo.png");
  std::string depois;
  ASSERT_TRUE(plat::ReadFile(Arq(".png"), depois));
  EXPECT_EQ(depois, t);
}
