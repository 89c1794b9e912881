#include "platform/errorbox.h"

#include "tela_x.h"

#include "platform/app.h"
#include "platform/canvas.h"
#include "platform/keys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

using plat::ErrorBox;

namespace {

class CaixaDeErro : public ::testing::Test {
protected:
  void SetUp() override { plat::app::InitializeHeadless(); }
};

const std::string kLongo =
    "Não consegui criar a pasta de dados /home/caixa/.local/share/tarvionativo: permissão negada. Confira o dono "
    "da pasta e o espaço no disco, depois abra o caixa de novo; sem a pasta o caixa não guarda vendas.";

int Canal(uint32_t px, int desl) {
  return int((px >> desl) & 0xFF);
}

// O pixel mais escuro de uma faixa (o texto escreve em tinta escura sobre branco).
int MaisEscuro(const plat::Canvas &c, const plat::BoxRect &r) {
  int menor = 255;
  for (int y = r.t; y < r.b; ++y)
    for (int x = r.l; x < r.r; ++x)
      menor = std::min(menor, Canal(c.PixelAt(x, y), 8));
  return menor;
}

} // namespace

TEST_F(CaixaDeErro, TextoLongoQuebraEmLinhasEOBotaoFicaAbaixoDele) {
  auto medida = plat::Canvas::Offscreen(1, 1);
  auto curta = plat::LayoutErrorBox(*medida, "Tarvio", "Falhou.", 700);
  auto longa = plat::LayoutErrorBox(*medida, "Tarvio", kLongo, 700);
  EXPECT_EQ(curta.width, longa.width);
  EXPECT_GT(longa.text.b - longa.text.t, 2 * (curta.text.b - curta.text.t)); // várias linhas, não uma cortada
  for (const auto &g : {curta, longa}) {
    EXPECT_LE(g.text.r, g.width);
    EXPECT_GE(g.button.t, g.text.b);
    EXPECT_LE(g.button.b, g.height);
    EXPECT_GE(g.text.t, g.title.b);
  }
  // Um texto maior que a tela fica recortado: a caixa e o OK continuam dentro dela.
  std::string enorme;
  for (int i = 0; i < 60; ++i)
    enorme += kLongo + "\n";
  auto g = plat::LayoutErrorBox(*medida, "Tarvio", enorme, 500);
  EXPECT_LE(g.height, 500);
  EXPECT_GT(g.button.t, g.text.t);
}

TEST_F(CaixaDeErro, FechaComEnterEscOkOuFecharDaJanelaESoComEles) {
  struct Caso {
    const char *nome;
    std::function<void(ErrorBox &)> fazer;
    bool fecha;
  };
  auto tecla = [](int vk) {
    return [vk](ErrorBox &b) {
      int k = vk;
      b.Window().OnKeyDown(k, {});
    };
  };
  auto clique = [](plat::MouseButton botao, bool noOk) {
    return [botao, noOk](ErrorBox &b) {
      const auto &r = b.Geometry().button;
      const int x = noOk ? (r.l + r.r) / 2 : r.l - 5, y = noOk ? (r.t + r.b) / 2 : b.Geometry().text.t + 2;
      b.Window().OnMouseDown(botao, x, y, {});
    };
  };
  const Caso casos[] = {
      {"Enter", tecla(plat::VK_RETURN), true},
      {"Esc", tecla(plat::VK_ESCAPE), true},
      {"clique no OK", clique(plat::MouseButton::Left, true), true},
      {"fechar da janela", [](ErrorBox &b) { b.Window().Close(); }, true},
      {"letra", tecla('A'), false},
      {"F1", tecla(plat::VK_F1), false},
      {"clique fora do OK", clique(plat::MouseButton::Left, false), false},
      {"botão direito no OK", clique(plat::MouseButton::Right, true), false},
  };
  for (const auto &c : casos) {
    SCOPED_TRACE(c.nome);
    ErrorBox caixa("Tarvio", "Falhou.");
    c.fazer(caixa);
    EXPECT_EQ(caixa.Closed(), c.fecha);
  }
}

TEST_F(CaixaDeErro, LacoModalVoltaQuandoFechadaEDevolveAModalDeAntes) {
  plat::Form outra;
  plat::app::SetModalForm(&outra);
  ErrorBox caixa("Tarvio", "Falhou.");
  plat::app::PostToMainThread([&] {
    int k = plat::VK_RETURN;
    caixa.Window().OnKeyDown(k, {});
  });
  caixa.ShowModal();
  EXPECT_TRUE(caixa.Closed());
  EXPECT_FALSE(caixa.Window().Visible());
  EXPECT_EQ(plat::app::SetModalForm(nullptr), &outra);
}

TEST_F(CaixaDeErro, PintaTituloTextoEBotao) {
  ErrorBox caixa("Tarvio", kLongo);
  caixa.Window().Show();
  auto c = caixa.Window().RenderOffscreen();
  const auto &g = caixa.Geometry();
  ASSERT_EQ(c->Width(), g.width);
  ASSERT_EQ(c->Height(), g.height);
  // A faixa do título é vermelha; o título é branco nela.
  const uint32_t faixa = c->PixelAt(2, 2);
  EXPECT_GT(Canal(faixa, 16), Canal(faixa, 8) + 60);
  // Cada linha do texto tem tinta escura (o texto quebrado chega até a última linha medida).
  const int meio = (g.text.t + g.text.b) / 2;
  EXPECT_LT(MaisEscuro(*c, {g.text.l, g.text.t, g.text.r, meio}), 100);
  EXPECT_LT(MaisEscuro(*c, {g.text.l, meio, g.text.r, g.text.b}), 100);
  // O botão é azul, com o "OK" em branco no meio.
  const uint32_t botao = c->PixelAt(g.button.l + 6, g.button.t + 6);
  EXPECT_GT(Canal(botao, 0), Canal(botao, 16) + 60);
}

TEST_F(CaixaDeErro, SemTelaAMensagemVaiParaASaidaDeErro) {
  testing::internal::CaptureStderr();
  plat::app::ShowErrorBox("Tarvio", "Não consegui gravar na pasta de dados.");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Tarvio: Não consegui gravar na pasta de dados.\n");
}

using CaixaDeErroNaTela = TecladoX;

// Sem gerenciador de janelas, a caixa fechada com Enter deixava o foco do X em None e toda tecla seguinte se perdia.
TEST_F(CaixaDeErroNaTela, FechadaComEnterOTecladoVoltaAJanelaDaFrente) {
  plat::Form dona;
  NaFrente(dona);
  Recebido naDona;
  naDona.Ligar(dona);
  const Window janelaDaDona = JanelaX(dona);
  ErrorBox caixa("Tarvio", "Falhou."); // o que app::ShowErrorBox mostra
  // O Enter sai quando a caixa tem o foco; sem o foco nela em 20 s, a caixa fecha sem tecla e o teste falha.
  const uint64_t limite = plat::GetTickCount64() + 20000;
  plat::Timer vez(20, [&] {
    if (xdotool < 0 && Foco() == JanelaX(caixa.Window()))
      Teclar("xdotool key Return");
    else if (xdotool < 0 && plat::GetTickCount64() >= limite)
      caixa.Window().Close();
  });
  vez.SetEnabled(true);
  caixa.ShowModal();
  vez.SetEnabled(false);
  EXPECT_EQ(FimDoTeclar(), 0);
  EXPECT_TRUE(RodarAte([&] { return Foco() == janelaDaDona; }, 5000)) << "o foco ficou em " << Foco();
  Teclar("xdotool type abc; xdotool key F12");
  EXPECT_TRUE(RodarAte([&] { return naDona.fim; }, 20000)) << "o F12 do fim não chegou à dona";
  EXPECT_EQ(FimDoTeclar(), 0);
  EXPECT_EQ(naDona.texto, "abc");
  EXPECT_EQ(naDona.Vezes(plat::VK_RETURN), 0);
}
