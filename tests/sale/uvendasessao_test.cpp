#include "ambiente_venda.h"
#include "tests/comum/loja_substituto.h"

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
  EXPECT_EQ(TFormVendaTeste::NomeLoja(*venda), "Mercado Boa Vista");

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

// A preparação como tabela: o papel de quem entrou × o turno (nenhum, de hoje, de ontem). Em todas, as pausas do
// vendedor e a contagem da fila ficam carregadas e o nome da loja e da operadora vêm da sessão.
TEST_F(PrepararTelaTeste, PapelVezesTurno) {
  enum class Turno { Nenhum, Hoje, Ontem };
  enum class Tela { Abertura, Venda, FechamentoForcado };
  struct Caso {
    const char *papel;
    Turno turno;
    Tela tela;
  };
  std::vector<Caso> casos;
  for (const char *papel : {"caixa", "gerente", "admin", ""}) {
    casos.push_back({papel, Turno::Nenhum, Tela::Abertura});
    casos.push_back({papel, Turno::Hoje, Tela::Venda});
    casos.push_back({papel, Turno::Ontem, Tela::FechamentoForcado});
  }
  // Uma pausa do vendedor e uma venda esperando na fila.
  ASSERT_TRUE(plat::WriteFileAtomic(PastaDados() + "pausa-v1.json",
                                    R"([{"id":1,"hora":"09:00:00","n":1,"total":5,"cliente":"","itens":"[]"}])"));
  for (const Caso &c : casos) {
    SCOPED_TRACE(std::string(c.papel) + " turno " + std::to_string(static_cast<int>(c.turno)));
    plat::DeleteFile(PastaDados() + "turno-loja-1.json");
    CarregarTurno();
    if (c.turno != Turno::Nenhum) {
      ASSERT_TRUE(AbrirTurno("003", 100));
      if (c.turno == Turno::Ontem)
        plat::test_clock::Advance(24ull * 3600 * 1000);
    }
    AlterarSessao([&](TSessao &x) {
      x.Papel = c.papel;
      x.Vendedor = std::string("Operadora ") + c.papel;
    });
    Abrir();
    venda->PrepararTela();
    EXPECT_EQ(venda->Abertura.Visivel, c.tela == Tela::Abertura);
    EXPECT_EQ(venda->Fechamento.Visivel, c.tela == Tela::FechamentoForcado);
    if (c.tela == Tela::FechamentoForcado) {
      EXPECT_TRUE(venda->Fechamento.Forcado);
    }
    if (c.tela != Tela::Abertura) {
      EXPECT_EQ(NumeroCaixa(), "003");
    }
    EXPECT_EQ(TFormVendaTeste::NomeOperador(*venda), std::string("Operadora ") + c.papel);
    EXPECT_EQ(TFormVendaTeste::NomeLoja(*venda), "Mercado Boa Vista");
    EXPECT_EQ(venda->Pausa.Quantidade(), 1);
    EXPECT_FALSE(TFormVendaTeste::Demo(*venda));
    PararEnviador();
    DefinirNumeroCaixa("001");
    // O dia seguinte para o próximo caso: o turno de hoje dele é de hoje mesmo.
    plat::test_clock::Advance(24ull * 3600 * 1000);
  }
}

// Quem entra com a função "cozinha" vai direto à tela da cozinha da loja: sem abertura de caixa nem venda.
TEST_F(PrepararTelaTeste, CozinhaAbreATelaDaCozinha) {
  standin::TServidorTeste s;
  const TEnderecos antes = Enderecos();
  EntrarNoSubstituto(s, {"loja-1"});
  s.Semear({{"tabelas",
             {{"vendedores",
               nlohmann::json::array(
                   {{{"id", "v-coz"}, {"empresa_id", "loja-1"}, {"nome", "Cozinha"}, {"funcao", "Cozinha"}}})}}}});
  AlterarSessao([](TSessao &x) { x.VendedorId = "v-coz"; });
  Abrir();
  venda->PrepararTela();
  EXPECT_TRUE(venda->Kds.Visivel);
  EXPECT_EQ(venda->Kds.loja, TFormVendaTeste::NomeLoja(*venda));
  EXPECT_FALSE(venda->Abertura.Visivel);
  EXPECT_FALSE(venda->Fechamento.Visivel);
  venda.reset();
  PararEnviador();
  DefinirEnderecos(antes);
}

} // namespace
