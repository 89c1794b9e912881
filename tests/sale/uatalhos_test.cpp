// A ajuda de atalhos: a rolagem para na última linha em dois tamanhos de janela, pelas setas e pelo giro; a próxima
// abertura começa do topo; com ela aberta, caractere e clique não chegam à venda.
#include "ambiente_venda.h"

#include "platform/keys.h"
#include "sale/uatalhos.h"

using namespace plat;

namespace {
class Atalhos : public AmbienteVenda {};
} // namespace

TEST_F(Atalhos, RolagemParaNaUltimaLinhaEAberturaComecaDoTopo) {
  const std::pair<int, int> tamanhos[] = {{1024, 768}, {1366, 600}};
  for (const auto &[w, h] : tamanhos) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    TPainelAtalhos p;
    p.Abrir();
    auto tela = Canvas::Offscreen(w, h);
    p.Paint(*tela, w, h);
    for (int i = 0; i < 60; ++i)
      p.KeyDown(VK_DOWN);
    p.Paint(*tela, w, h);
    const TRect area = p.Area(w, h);
    const auto linhas = p.Geometria(w, h);
    // A última linha termina na borda de baixo da área: nem cortada nem com sobra vazia embaixo.
    EXPECT_EQ(linhas.back().Caixa.Bottom, area.Bottom);
    EXPECT_EQ(p.Rolagem, p.MaximoRolagem(h));
    EXPECT_STREQ(linhas.back().Atalho->Tecla, "Esc");
    // O giro também para lá, e volta ao topo sem passar dele.
    p.MouseWheel(-120 * 5);
    EXPECT_EQ(p.Rolagem, p.MaximoRolagem(h));
    p.MouseWheel(120 * 100);
    EXPECT_EQ(p.Rolagem, 0);
    p.KeyDown(VK_UP);
    EXPECT_EQ(p.Rolagem, 0);
    p.MouseWheel(-120);
    EXPECT_EQ(p.Rolagem, TPainelAtalhos::kAlturaLinha);
    // Enter fecha e zera; a próxima abertura começa do topo.
    p.KeyDown(VK_RETURN);
    EXPECT_FALSE(p.Visivel);
    p.Abrir();
    EXPECT_EQ(p.Rolagem, 0);
  }
}

TEST_F(Atalhos, AbertaNadaChegaAVenda) {
  TFormVenda &v = Abrir();
  Pintar();
  const TRect atalhos = v.AreaAtalhos();
  v.FormMouseDown((atalhos.Left + atalhos.Right) / 2, (atalhos.Top + atalhos.Bottom) / 2);
  ASSERT_TRUE(v.Atalhos.Visivel);
  Pintar();
  Digitar("789");
  Tecla(VK_DOWN);
  EXPECT_TRUE(v.Venda.CodigoDigitado.empty());
  EXPECT_EQ(v.Atalhos.Rolagem, TPainelAtalhos::kAlturaLinha);
  v.FormMouseDown(v.Largura() - 20, 300);
  EXPECT_TRUE(v.Atalhos.Visivel);
  Tecla(VK_ESCAPE);
  EXPECT_FALSE(v.Atalhos.Visivel);
  EXPECT_TRUE(v.Venda.CodigoDigitado.empty());
}
