// O desenho da janela de login e da tela de carga, sem tela: as figuras ficam na pasta do build.
#include "tests/core/auth/ambiente_login.h"

#include "platform/canvas.h"

namespace {
class Desenho : public AmbienteLogin {};

uint32_t Rgb(const TCanvas &c, int x, int y) {
  return c.PixelAt(x, y) & 0xFFFFFF;
}
} // namespace

TEST_F(Desenho, JanelaDeLoginETelaDeCarga) {
  f->CampoLogin.DefinirTexto("529.982.247-25");
  f->CampoSenha.DefinirTexto("senha");
  auto tela = f->Janela.RenderOffscreen();
  ASSERT_TRUE(tela);
  ASSERT_TRUE(tela->WritePng(std::string(TARVIO_SAIDA) + "/login.png"));
  const TGeometriaLogin g = GeometriaLogin(1024, 768, false);
  EXPECT_EQ(Rgb(*tela, 5, 700), 0x2E9CDBu);                                 // fundo azul
  EXPECT_EQ(Rgb(*tela, g.Cartao.Left + 20, g.Cartao.Top + 100), 0xFFFFFFu); // cartão branco
  EXPECT_EQ(Rgb(*tela, g.CampoLogin.Right - 60, g.CampoLogin.Top + 4), 0xF0F8FDu);
  EXPECT_EQ(Rgb(*tela, g.Entrar.Left + 30, g.Entrar.Top + 5), 0x2E9CDBu);
  // A sombra aparece abaixo do cartão: a camada de cima no meio, a de baixo perto da ponta.
  EXPECT_EQ(Rgb(*tela, g.Cartao.Left + 200, g.Cartao.Bottom + 8), 0x2B92CDu);
  EXPECT_EQ(Rgb(*tela, g.Cartao.Left + 380, g.Cartao.Bottom + 4), 0x2D98D5u);
  // Canto arredondado: o pixel do canto do cartão não é branco.
  EXPECT_NE(Rgb(*tela, g.Cartao.Left, g.Cartao.Top), 0xFFFFFFu);

  f->TextosEtapa[1] = "1.250 produtos";
  f->MostrarEtapa(2, "");
  auto carga = f->Janela.RenderOffscreen();
  ASSERT_TRUE(carga->WritePng(std::string(TARVIO_SAIDA) + "/carga.png"));
  // Tudo azul em volta; a barra começa em 62 % na etapa 2 (trilho de 340 px).
  EXPECT_EQ(Rgb(*carga, 5, 5), 0x2E9CDBu);
  const int x = 512, y = 384 - 200;
  EXPECT_EQ(Rgb(*carga, x - 170 + 340 * 62 / 100 - 3, y + 209), 0xFFFFFFu);
  EXPECT_EQ(Rgb(*carga, x - 170 + 340 * 62 / 100 + 3, y + 209), 0x2B92CDu);
  f->MostrarEtapa(-1, "");
  EXPECT_FALSE(f->TimerAnimacao.Enabled());
}

TEST(Progresso, CadaEtapaSaltaParaOComecoDaFaixaEAndaSemPassarDoFim) {
  struct Caso {
    int etapa;
    uint64_t ticks;
    int esperado;
  } casos[] = {
      {0, 0, 0},     {0, 10, 2}, {0, 1000000, 12},  {1, 0, 12},  {1, 60, 42},  {2, 0, 62},
      {2, 1000, 81}, {3, 0, 82}, {3, 1u << 31, 96}, {4, 0, 100}, {-1, 0, 100},
  };
  for (const Caso &k : casos) {
    SCOPED_TRACE(std::to_string(k.etapa) + " / " + std::to_string(k.ticks));
    EXPECT_EQ(ProgressoCarga(k.etapa, k.ticks), k.esperado);
  }
}
