// A janela modal sem tela: centrada sobre a dona, a entrada só dela enquanto roda (e devolvida depois), o fechar
// sem terminar que chama OnClose, e os cantos arredondados pintados.
#include "platform/modalform.h"

#include "platform/app.h"
#include "platform/canvas.h"
#include "platform/keys.h"

#include <gtest/gtest.h>

namespace {

class JanelaModal : public ::testing::Test {
protected:
  void SetUp() override { plat::app::InitializeHeadless(); }
  void TearDown() override { plat::ModalForm::SetTestDriver(nullptr); }
};

TEST_F(JanelaModal, CentradaSobreADonaComAEntradaSoDelaAteFechar) {
  plat::Form dona;
  dona.SetBounds(100, 50, 1000, 700);
  dona.Show();
  plat::ModalForm m(460, 400, 36, "Tarvio");
  bool fechada = false;
  int teclas = 0, fechamentos = 0;
  m.Window().OnKeyDown = [&](int &vk, plat::ShiftState) {
    ++teclas;
    fechada = vk == plat::VK_ESCAPE;
  };
  m.Window().OnClose = [&] {
    ++fechamentos;
    fechada = true;
  };
  plat::Form *modalDurante = nullptr;
  plat::ModalForm::SetTestDriver([&](plat::Form &j) {
    EXPECT_EQ(&j, &m.Window());
    EXPECT_TRUE(j.Visible());
    EXPECT_TRUE(m.Showing());
    EXPECT_EQ(j.Left(), 100 + (1000 - 460) / 2);
    EXPECT_EQ(j.Top(), 50 + (700 - 400) / 2);
    EXPECT_EQ(j.Caption(), "Tarvio");
    // Quem está com a entrada: descobre trocando e devolvendo.
    modalDurante = plat::app::SetModalForm(nullptr);
    plat::app::SetModalForm(modalDurante);
    int vk = plat::VK_ESCAPE;
    j.OnKeyDown(vk, {});
  });
  m.ShowModal(&dona, [&] { return fechada; });
  EXPECT_EQ(modalDurante, &m.Window());
  EXPECT_EQ(teclas, 1);
  EXPECT_EQ(fechamentos, 0);
  EXPECT_FALSE(m.Window().Visible());
  EXPECT_FALSE(m.Showing());
  EXPECT_EQ(plat::app::SetModalForm(nullptr), nullptr); // a entrada voltou para todos

  // O condutor sai sem terminar: é como o usuário fechar a janela.
  fechada = false;
  plat::ModalForm::SetTestDriver([](plat::Form &) {});
  m.ShowModal(nullptr, [&] { return fechada; });
  EXPECT_EQ(fechamentos, 1);
  EXPECT_TRUE(fechada);
  // Sem dona dada, a dona é a janela da frente.
  EXPECT_EQ(m.Window().Left(), 100 + (1000 - 460) / 2);
}

TEST_F(JanelaModal, CantosArredondadosPintados) {
  plat::ModalForm m(480, 600, 36, "Tarvio", 0x3C3C3C);
  bool pintou = false;
  m.OnPaint = [&](plat::Canvas &) { pintou = true; };
  auto c = m.Window().RenderOffscreen();
  EXPECT_TRUE(pintou);
  ASSERT_EQ(c->Width(), 480);
  ASSERT_EQ(c->Height(), 600);
  for (auto [x, y] : {std::pair{1, 1}, {478, 1}, {1, 598}, {478, 598}, {8, 8}})
    EXPECT_EQ(c->PixelAt(x, y) & 0xFFFFFF, 0x3C3C3Cu) << x << "," << y;
  for (auto [x, y] : {std::pair{240, 1}, {1, 300}, {478, 300}, {240, 598}, {36, 36}, {240, 300}})
    EXPECT_EQ(c->PixelAt(x, y) & 0xFFFFFF, 0xFFFFFFu) << x << "," << y;
}

} // namespace
