#include "core/net/usessao.h"

#include <gtest/gtest.h>

#include "platform/clock.h"

namespace {

// Relógio parado em 01/03/2025 14:05:09 UTC: o "Date" do servidor é comparado com ele.
class DataServidor : public ::testing::Test {
protected:
  const plat::TDateTime agora = plat::EncodeDateTime(2025, 3, 1, 14, 5, 9);
  void SetUp() override { plat::test_clock::Freeze(1000000, agora); }
  void TearDown() override {
    plat::test_clock::Release();
    DefinirDiferencaRelogio(0);
  }
};

TEST_F(DataServidor, CorrigeSoAcimaDe120Segundos) {
  struct Caso {
    const char *data;
    double segundos; // correção esperada
  } casos[] = {
      {"Sat, 01 Mar 2025 14:07:10 GMT", 121},      {"Sat, 01 Mar 2025 14:03:08 GMT", -121},
      {"Sat, 01 Mar 2025 14:07:08 GMT", 0},        {"Sat, 01 Mar 2025 14:03:10 GMT", 0},
      {"  Sat, 01 Mar 2025 15:05:09 GMT  ", 3600}, {"Sun, 02 Mar 2025 14:05:09 GMT", 86400},
  };
  for (const auto &c : casos) {
    SCOPED_TRACE(c.data);
    DefinirDiferencaRelogio(1.0); // uma correção antiga: some quando a nova fica abaixo do limite
    LerDataServidor(c.data);
    EXPECT_NEAR(DiferencaRelogio() * 86400.0, c.segundos, 1e-3);
  }
}

TEST_F(DataServidor, CabecalhoRuimNaoMudaNada) {
  const char *casos[] = {
      "",
      "   ",
      "lixo",
      "Sat, 01 Mar 2025",               // poucas partes
      "Sat, 01 Foo 2025 14:07:10 GMT",  // mês fora da lista
      "Sat, 01 mar 2025 14:07:10 GMT",  // o nome do mês diferencia maiúsculas
      "Sat, 01 Mar 2023 14:07:10 GMT",  // ano de 2023 ou antes
      "Sat, 00 Mar 2025 14:07:10 GMT",  // dia zero
      "Sat, xx Mar 2025 14:07:10 GMT",  // dia que não é número
      "Sat, 01 Mar 2025 aa:07:10 GMT",  // hora que não é número
      "Sat, 01 Mar 2025 14:07 GMT",     // sem segundos
      "Sat, 31 Feb 2025 14:07:10 GMT",  // data impossível
      "Sat, 01 Mar 2025 25:07:10 GMT",  // hora impossível
      "Sat, 01 Mar 99999 14:07:10 GMT", // ano absurdo
  };
  for (const char *c : casos) {
    SCOPED_TRACE(c);
    DefinirDiferencaRelogio(0.5);
    LerDataServidor(c);
    EXPECT_DOUBLE_EQ(DiferencaRelogio(), 0.5);
  }
}

TEST_F(DataServidor, AgoraServidorSomaACorrecao) {
  LerDataServidor("Sat, 01 Mar 2025 14:15:09 GMT");
  EXPECT_NEAR((AgoraServidorUtc() - agora) * 86400.0, 600, 1e-3);
  EXPECT_NEAR((AgoraServidor() - plat::Now()) * 86400.0, 600, 1e-3);
}

TEST(Sessao, ValoresIniciaisECopias) {
  EXPECT_EQ(NumeroCaixa(), "001");
  EXPECT_TRUE(TemMotoboy());
  EXPECT_FALSE(ExigeCancel());
  EXPECT_EQ(PluDigitos(), 0);
  TSessao s;
  s.Token = "t1";
  s.Refresh = "r1";
  s.EmpresaId = "loja";
  DefinirSessao(s);
  AlterarSessao([](TSessao &x) { x.Token = "t2"; });
  EXPECT_EQ(SessaoToken(), "t2");
  EXPECT_EQ(SessaoRefresh(), "r1");
  EXPECT_EQ(SessaoEmpresaId(), "loja");
  DefinirSessao(TSessao{});
}

} // namespace
