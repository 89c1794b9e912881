// As configurações (F7) na janela de venda: o trancado pede o código, o clique fora com a velocidade em edição
// aplica e não fecha, o diálogo fica por cima do painel e, fechado o painel, a leitura volta ao carrinho.
#include "ambiente_venda.h"

#include "core/uconfig.h"

namespace {
using namespace plat;

class ConfigNaVenda : public AmbienteVendaLogada {
protected:
  // Rola o painel pelas setas da janela até o item aparecer.
  TRect Mostrar(int item) {
    Pintar();
    TRect r = venda->PainelConfig.Retangulo(item);
    for (int i = 0; i < 40 && r.Bottom <= r.Top; ++i) {
      Tecla(VK_DOWN);
      Pintar();
      r = venda->PainelConfig.Retangulo(item);
    }
    return r;
  }
};

TEST_F(ConfigNaVenda, TrancadoPedeOCodigoELivreAbreComONumeroDoCaixa) {
  TFormVenda &v = Abrir();
  DefinirNumeroCaixa("014");
  // Trancado no que ficou guardado e o servidor fora do ar: o diálogo do código.
  ASSERT_TRUE(WriteFileAtomic(PastaDados() + "f7-loja-1.txt", "0\n"));
  Tecla(VK_F1 + 6);
  EXPECT_FALSE(v.PainelConfig.Visivel);
  ASSERT_TRUE(v.Modal.Aberto());
  EXPECT_EQ(v.Modal.Tipo, TTipoModal::F7Trancado);
  v.ModalConfirmado(TTipoModal::F7Trancado, "0000", 0);
  EXPECT_FALSE(v.PainelConfig.Visivel);
  EXPECT_EQ(v.Modal.Erro, "Código errado ou vencido. Peça o código de agora ao suporte.");
  Tecla(VK_ESCAPE);
  EXPECT_FALSE(v.Modal.Aberto());

  // Liberado pelo que ficou guardado: o mesmo diálogo agora abre.
  ASSERT_TRUE(WriteFileAtomic(PastaDados() + "f7-loja-1.txt", "1\n"));
  Tecla(VK_F1 + 6);
  ASSERT_TRUE(v.PainelConfig.Visivel);
  EXPECT_EQ(v.PainelConfig.Caixa, "014");
  Tecla(VK_ESCAPE);
  EXPECT_FALSE(v.PainelConfig.Visivel);
  v.Modal.Abrir(TTipoModal::F7Trancado, "F7 trancado pelo suporte", "");
  v.ModalConfirmado(TTipoModal::F7Trancado, "", 0);
  EXPECT_FALSE(v.Modal.Aberto());
  EXPECT_TRUE(v.PainelConfig.Visivel);
  EXPECT_EQ(v.PainelConfig.Caixa, "014");
}

TEST_F(ConfigNaVenda, CliqueForaComAVelocidadeEmEdicaoAplicaEDepoisFecha) {
  TFormVenda &v = Abrir();
  Tecla(VK_F1 + 6);
  ASSERT_TRUE(v.PainelConfig.Visivel);
  const TRect vel = Mostrar(TPainelConfig::kVelocidade);
  ASSERT_GT(vel.Bottom, vel.Top);
  v.FormMouseMove(vel.Left + 4, vel.Top + 4);
  EXPECT_TRUE(v.PainelConfig.SobreBotao()); // a janela põe a mãozinha
  v.FormMouseDown(vel.Left + 4, vel.Top + 4);
  ASSERT_TRUE(v.PainelConfig.EditandoVelocidade());
  for (int i = 0; i < 6; ++i)
    Tecla(VK_BACK);
  Digitar("19200");
  v.FormMouseDown(10, 300); // à esquerda do painel
  EXPECT_TRUE(v.PainelConfig.Visivel);
  EXPECT_FALSE(v.PainelConfig.EditandoVelocidade());
  EXPECT_EQ(Config().Baud, 19200);
  v.FormMouseMove(10, 300);
  EXPECT_FALSE(v.PainelConfig.SobreBotao());

  // O diálogo fica por cima do painel aberto e fica com o clique.
  v.Modal.Abrir(TTipoModal::F7Trancado, "F7 trancado pelo suporte", "");
  v.FormMouseDown(10, 300);
  EXPECT_TRUE(v.PainelConfig.Visivel);
  Tecla(VK_ESCAPE);
  EXPECT_FALSE(v.Modal.Aberto());
  EXPECT_TRUE(v.PainelConfig.Visivel);

  v.FormMouseDown(10, 300);
  EXPECT_FALSE(v.PainelConfig.Visivel);
  const size_t antes = v.Venda.Carrinho.size();
  Lancar("7891000100103");
  EXPECT_EQ(v.Venda.Carrinho.size(), antes + 1);
}

} // namespace
