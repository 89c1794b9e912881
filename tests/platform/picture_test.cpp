// O leitor de imagens com limites: imagens hostis recusadas depressa e sem alocar muito; as boas ainda passam;
// a redução e o PNG gravado que o logo usa.
#include "platform/canvas.h"
#include "platform/files.h"
#include "platform/picture.h"
#include "tests/comum/maior_alocacao.h"
#include "tests/comum/png_zeros.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

using plat::Picture;
using plat::PictureLimits;

namespace {

const std::string kFixtures = std::string(TARVIO_FIXTURES) + "/picture/";

std::string Ler(const std::string &nome) {
  std::string d;
  EXPECT_TRUE(plat::ReadFile(kFixtures + nome, d)) << nome;
  return d;
}

// Um PNG bom com um bloco de texto inteiro no meio: o filtro tira o texto e a imagem fica.
std::string ComTexto(const std::string &png) {
  const std::string texto = std::string("\0\0\0\5", 4) + "tEXt" + std::string("a\0ola", 5) + std::string(4, '\0');
  return png.substr(0, 33) + texto + png.substr(33); // 17 bytes depois do IHDR
}

} // namespace

TEST(Leitor, ImagensHostisRecusadasDepressaESemAlocarMuito) {
  struct Caso {
    const char *nome;
    std::string dados;
  };
  const std::string png = Ler("quatro_cores.png");
  std::string semFim = png.substr(0, png.size() - 12);                                      // sem o IEND
  std::string textoAntes = png.substr(0, 8) + ComTexto(png).substr(33, 17) + png.substr(8); // IHDR não é o primeiro
  for (const Caso &caso : std::vector<Caso>{
           // 16384 × 3051 em 10000 passadas vazias: dezenas de segundos e centenas de MB num leitor sem limite.
           {"jpeg progressivo grande de passadas vazias", Ler("progressivo_vazio_grande.jpg")},
           // 512 × 512: cabe em qualquer limite de pixels, só o de passadas o recusa.
           {"jpeg progressivo pequeno de passadas vazias", Ler("progressivo_vazio_pequeno.jpg")},
           // 41 bytes: um bloco de texto que diz ter 2113929253 bytes.
           {"png com bloco de texto gigante", Ler("texto_gigante.png")},
           {"png sem IEND", semFim},
           {"png com texto antes do IHDR", textoAntes},
           // 1 × 1 com 200 e 1000 MiB de zeros depois da linha (200 KB e 1 MB): segundos num leitor que descomprime
           // o fluxo inteiro.
           {"png 1 x 1 com 200 MiB depois da linha", png_zeros::PngComZeros(200)},
           {"png 1 x 1 com 1000 MiB depois da linha", png_zeros::PngComZeros(1000)},
       }) {
    SCOPED_TRACE(caso.nome);
    Picture p;
    std::string erro;
    bool ok = true;
    size_t maior = 0;
    const auto inicio = std::chrono::steady_clock::now();
    const bool mediu = maior_alocacao::Medir([&] { ok = p.LoadFromMemory(caso.dados, &erro); }, maior);
    const double seg = std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
    EXPECT_FALSE(ok);
    EXPECT_FALSE(erro.empty());
    EXPECT_TRUE(p.Empty());
    if (mediu) {
      EXPECT_LT(maior, size_t(8) << 20) << "alocou " << maior << " bytes";
    }
    // Sem limite, o primeiro leva minutos; aqui a folga é larga para uma máquina ocupada.
    EXPECT_LT(seg, 5.0);
    RecordProperty(caso.nome, std::to_string(seg));
  }
}

TEST(Leitor, ImagensBoasPassamEOsLimitesValemNosDoisFormatos) {
  // vermelho_azul.jpg 16 × 8, quatro_cores.png 2 × 2, progressivo_vermelho_azul.jpg 64 × 32 em 10 passadas.
  struct Caso {
    const char *nome;
    std::string dados;
    int largura;
  };
  const std::string png = Ler("quatro_cores.png");
  for (const Caso &caso : std::vector<Caso>{{"jpeg", Ler("vermelho_azul.jpg"), 16},
                                            {"jpeg progressivo", Ler("progressivo_vermelho_azul.jpg"), 64},
                                            {"png", png, 2},
                                            {"png com texto e lixo depois do fim", ComTexto(png) + "lixo", 2}}) {
    SCOPED_TRACE(caso.nome);
    Picture p;
    std::string erro;
    ASSERT_TRUE(p.LoadFromMemory(caso.dados, &erro)) << erro;
    EXPECT_EQ(p.Width(), caso.largura);
    // Um pixel a menos que a imagem: recusada antes de decodificar, e a anterior fica.
    PictureLimits justo;
    justo.MaxPixels = long(p.Width()) * p.Height() - 1;
    EXPECT_FALSE(p.LoadFromMemory(caso.dados, &erro, justo));
    EXPECT_EQ(p.Width(), caso.largura);
  }
  // O progressivo bom tem 10 passadas: com limite 9 é recusado.
  PictureLimits nove;
  nove.MaxScans = 9;
  Picture p;
  std::string erro;
  EXPECT_FALSE(p.LoadFromMemory(Ler("progressivo_vermelho_azul.jpg"), &erro, nove));
  EXPECT_EQ(erro, "JPEG progressivo com passadas demais.");
}

// Os dados descomprimidos contra o que as linhas do cabeçalho pedem (um byte de filtro por linha): 3 × 3 pede 12
// bytes; entrelaçado, 15 (as sete passadas, as vazias sem nada). Um byte a mais já é recusado, também com o fluxo
// partido em IDATs de um byte.
TEST(Leitor, PngComDadosAlemDasLinhasRecusado) {
  struct Caso {
    uint32_t largura, altura;
    bool entrelacado;
    uint64_t bytes;
    bool aceito;
    size_t porIdat = 0; // o fluxo partido em IDATs deste tamanho
  };
  for (const Caso &k : std::vector<Caso>{{1, 1, false, 2, true},
                                         {1, 1, false, 3, false},
                                         {3, 3, false, 12, true},
                                         {3, 3, false, 13, false},
                                         {3, 3, true, 15, true},
                                         {3, 3, true, 16, false},
                                         {1000, 1, false, 1001, true},
                                         {1000, 1, false, 1002 + (1 << 20), false},
                                         {3, 3, true, 15, true, 1},
                                         {3, 3, true, 16, false, 1}}) {
    SCOPED_TRACE(testing::Message() << k.largura << "x" << k.altura << (k.entrelacado ? " entrelaçado " : " ")
                                    << k.bytes << " em IDATs de " << k.porIdat);
    Picture p;
    std::string erro;
    EXPECT_EQ(p.LoadFromMemory(png_zeros::PngDeZeros(k.largura, k.altura, k.entrelacado, k.bytes, k.porIdat), &erro),
              k.aceito)
        << erro;
    if (k.aceito)
      EXPECT_EQ(p.Width(), int(k.largura));
    else
      EXPECT_EQ(erro, "PNG com mais dados do que as linhas da imagem.");
  }
}

TEST(Leitor, ReduzParaCaberEGravaUmPngQueSeLeDeVolta) {
  Picture p;
  ASSERT_TRUE(p.LoadFromMemory(Ler("progressivo_vermelho_azul.jpg")));
  struct Caso {
    int w, h, esperadoW, esperadoH;
  };
  for (const Caso &k : std::vector<Caso>{{32, 32, 32, 16}, {64, 8, 16, 8}, {1000, 1000, 64, 32}}) {
    SCOPED_TRACE(testing::Message() << k.w << "x" << k.h);
    const Picture r = p.ScaledToFit(k.w, k.h);
    EXPECT_EQ(r.Width(), k.esperadoW);
    EXPECT_EQ(r.Height(), k.esperadoH);
    std::string bytes;
    ASSERT_TRUE(r.EncodePng(bytes));
    Picture volta;
    ASSERT_TRUE(volta.LoadFromMemory(bytes));
    EXPECT_EQ(volta.Width(), k.esperadoW);
    // As cores sobrevivem à redução: vermelho à esquerda, azul à direita.
    auto c = plat::Canvas::Offscreen(volta.Width(), volta.Height());
    c->DrawPicture(volta, 0, 0, volta.Width(), volta.Height());
    EXPECT_GT((c->PixelAt(1, volta.Height() / 2) >> 16) & 0xFF, 200u);
    EXPECT_GT(c->PixelAt(volta.Width() - 2, volta.Height() / 2) & 0xFF, 200u);
  }
  EXPECT_TRUE(Picture().ScaledToFit(10, 10).Empty());
  std::string bytes;
  EXPECT_FALSE(Picture().EncodePng(bytes));
}
