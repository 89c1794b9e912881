// As teclas que movem o foco entre os campos do login, lidas antes de a tecla ser consumida.
#include "ambiente_login.h"

#include "platform/keys.h"

namespace {

using LoginTeclas = AmbienteLogin;

TEST_F(LoginTeclas, FocoPelasTeclas) {
  struct Caso {
    const char *nome;
    int focoInicial;
    int tecla;
    bool shift;
    int focoFinal;
    bool consumida;
  };
  const std::vector<Caso> casos = {
      {"seta para cima no login fica no login", 0, plat::VK_UP, false, 0, true},
      {"seta para cima na senha volta ao login", 1, plat::VK_UP, false, 0, true},
      {"seta para baixo no login vai à senha", 0, plat::VK_DOWN, false, 1, true},
      {"Tab no login vai à senha", 0, plat::VK_TAB, false, 1, true},
      {"Tab na senha volta ao login", 1, plat::VK_TAB, false, 0, true},
      {"Shift+seta para cima fica no campo (seleção)", 1, plat::VK_UP, true, 1, false},
  };
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.nome);
    // A fresh window for each case, so focus starts on the login field (index 0), as the assert
    // below expects.
    NovaJanela();
    if (c.focoInicial == 1) {
      // The key goes in as a variable because OnKeyDown can change it. Tab from the login field
      // moves focus to the password field (index 1).
      int tab = plat::VK_TAB;
      f->Janela.OnKeyDown(tab, {});
    }
    ASSERT_EQ(f->Foco, c.focoInicial);
    int vk = c.tecla;
    plat::ShiftState s;
    s.shift = c.shift;
    f->Janela.OnKeyDown(vk, s);
    EXPECT_EQ(f->Foco, c.focoFinal);
    EXPECT_EQ(f->CampoLogin.Focado, c.focoFinal == 0);
    EXPECT_EQ(f->CampoSenha.Focado, c.focoFinal == 1);
    // A consumed key comes back as 0. Shift+Up is not consumed, so the field keeps it for
    // selection.
    EXPECT_EQ(vk == 0, c.consumida);
  }
}

} // namespace
