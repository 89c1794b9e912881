#include "ambiente_venda.h"

#include "core/net/uapi.h"
#include "core/upasta.h"
#include "data/uenviador.h"
#include "data/uturno.h"
#include "platform/files.h"

namespace {

// O login aceito prepara a janela pelo turno: sem turno, a abertura; turno de hoje, a venda; turno de um dia
// anterior, o fechamento forçado.
class PrepararTelaTeste : public AmbienteVendaLogada {};

TEST_F(PrepararTelaTeste, TurnoDecideAberturaVendaOuFechamentoForcado) {
  Abrir();
  venda->PrepararTela();
  EXPECT_TRUE(venda->Abertura.Visivel);
  EXPECT_EQ(venda->NomeLoja, "Mercado Boa Vista");

  ASSERT_TRUE(AbrirTurno("007", 100));
  venda->Abertura.Visivel = false;
  venda->PrepararTela();
  EXPECT_FALSE(venda->Abertura.Visivel);
  EXPECT_FALSE(venda->Fechamento.Visivel);
  EXPECT_EQ(NumeroCaixa(), "007");

  plat::test_clock::Advance(24ull * 3600 * 1000);
  venda->PrepararTela();
  EXPECT_TRUE(venda->Fechamento.Visivel);
  EXPECT_TRUE(venda->Fechamento.Forcado);
}

} // namespace
