// A janela modal sem tela: centrada sobre a dona, a entrada só dela enquanto roda (e devolvida depois), o fechar
// sem terminar que chama OnClose, e os cantos arredondados pintados. Numa tela X: o teclado de volta à dona ao
// fechar, sem a tecla que fechou.
#include "platform/modalform.h"

#include "tela_x.h"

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

using JanelaModalNaTela = TecladoX;

// A tecla fecha a modal e o teclado volta à dona na hora: o que se digita com ela ainda apertada já é da dona. A
// tecla, as repetições dela (e o texto delas, se é letra) e a subida não chegam lá, por mais que fique apertada (a
// dona tomaria a repetição por tecla nova); o resto chega inteiro e na ordem, também o que chegou junto com ela,
// na fila da modal, enquanto o caixa estava ocupado.
TEST_F(JanelaModalNaTela, ATeclaQueFechaNaoChegaADonaEOQueVemDepoisChega) {
  struct Caso {
    const char *nome;
    int fecha; // a tecla que fecha a modal
    SDL_Scancode fechaNoSdl;
    const char *teclas; // o que o xdotool faz depois de a modal ter o foco
    int ocupadoMs;      // o caixa ocupado quando as teclas saem: elas chegam juntas, na fila da modal
    const char *paraADona;
    int descidasNoSdl; // da tecla que fecha, no mínimo: as repetições do X aconteceram
  };
  const Caso casos[] = {
      {"12 com o Enter apertado, 34 depois", plat::VK_RETURN, SDL_SCANCODE_RETURN,
       "xdotool keydown Return; sleep 0.2; xdotool type 12; xdotool keyup Return; xdotool type 34; xdotool key F12", 0,
       "1234", 1},
      {"Enter apertado 1,8 s", plat::VK_RETURN, SDL_SCANCODE_RETURN,
       "xdotool keydown Return; sleep 1.8; xdotool keyup Return; xdotool type 56; xdotool key F12", 0, "56", 10},
      {"S apertado 1,8 s: nem o texto dele", 'S', SDL_SCANCODE_S,
       "xdotool keydown s; sleep 1.8; xdotool keyup s; xdotool type 56; xdotool key F12", 0, "56", 10},
      {"Enter e 12 juntos na fila da modal", plat::VK_RETURN, SDL_SCANCODE_RETURN,
       "xdotool key --delay 40 Return 1 2; xdotool type 34; xdotool key F12", 600, "1234", 1},
  };
  // As descidas de uma tecla que o SDL põe na fila, antes de o caixa as tratar.
  struct DescidasNoSdl {
    SDL_Scancode tecla;
    int n = 0;
    explicit DescidasNoSdl(SDL_Scancode t) : tecla(t) { SDL_AddEventWatch(Contar, this); }
    ~DescidasNoSdl() { SDL_DelEventWatch(Contar, this); }
    static int Contar(void *p, SDL_Event *ev) {
      auto *eu = static_cast<DescidasNoSdl *>(p);
      eu->n += ev->type == SDL_KEYDOWN && ev->key.keysym.scancode == eu->tecla;
      return 0;
    }
  };
  for (const auto &c : casos) {
    SCOPED_TRACE(c.nome);
    plat::Form dona;
    NaFrente(dona);
    Recebido naDona, naModal;
    naDona.Ligar(dona);
    plat::ModalForm m(200, 120, 12, "Tarvio");
    bool fechada = false;
    naModal.Ligar(m.Window(), [&](int vk) { fechada = fechada || vk == c.fecha; });
    DescidasNoSdl noSdl(c.fechaNoSdl);
    // As teclas saem quando a modal tem o foco do X.
    plat::Timer vez(20, [&] {
      if (xdotool < 0 && Foco() == JanelaX(m.Window())) {
        Teclar(c.teclas);
        usleep(useconds_t(c.ocupadoMs) * 1000);
      }
    });
    vez.SetEnabled(true);
    const uint64_t limite = plat::GetTickCount64() + 20000;
    m.ShowModal(&dona, [&] { return fechada || plat::GetTickCount64() >= limite; });
    vez.SetEnabled(false);
    EXPECT_TRUE(fechada) << "a tecla não fechou a modal";
    EXPECT_TRUE(RodarAte([&] { return naDona.fim; }, 20000)) << "o F12 do fim não chegou à dona";
    EXPECT_EQ(FimDoTeclar(), 0);
    EXPECT_EQ(naDona.texto, c.paraADona);
    EXPECT_EQ(naDona.Vezes(c.fecha), 0);
    // Depois da tecla que a fechou, nada mais chega à modal.
    EXPECT_EQ(naModal.desceram, std::vector<int>{c.fecha});
    EXPECT_GE(noSdl.n, c.descidasNoSdl);
  }
}

// Sem janela à vista para receber o teclado, a subida do Enter que fechou a modal não chega ao caixa. Ela não prende
// o Enter: a próxima janela que recebe o foco vê que ele já subiu, e o Enter seguinte chega a ela.
TEST_F(JanelaModalNaTela, ASubidaPerdidaNaoPrendeOProximoEnter) {
  plat::ModalForm m(200, 120, 12, "Tarvio");
  bool fechada = false;
  m.Window().OnKeyDown = [&](int &vk, plat::ShiftState) { fechada = fechada || vk == plat::VK_RETURN; };
  plat::Timer vez(20, [&] {
    if (xdotool < 0 && Foco() == JanelaX(m.Window()))
      Teclar("xdotool keydown Return; sleep 0.3; xdotool keyup Return");
  });
  vez.SetEnabled(true);
  const uint64_t limite = plat::GetTickCount64() + 20000;
  m.ShowModal(nullptr, [&] { return fechada || plat::GetTickCount64() >= limite; });
  vez.SetEnabled(false);
  ASSERT_TRUE(fechada) << "o Enter não fechou a modal";
  EXPECT_EQ(FimDoTeclar(), 0);
  EXPECT_TRUE(RodarAte([&] { return !DescendoNoX(XK_Return); }, 5000)); // subiu, sem janela com o foco
  plat::Form depois;
  NaFrente(depois);
  Recebido naJanela;
  naJanela.Ligar(depois);
  EXPECT_TRUE(RodarAte([&] { return Foco() == JanelaX(depois); }, 5000));
  Teclar("xdotool key Return F12");
  EXPECT_TRUE(RodarAte([&] { return naJanela.fim; }, 20000)) << "o F12 do fim não chegou à janela";
  EXPECT_EQ(FimDoTeclar(), 0);
  EXPECT_EQ(naJanela.texto, "\r");
  EXPECT_EQ(naJanela.Vezes(plat::VK_RETURN), 2); // desceu e subiu
}

} // namespace
