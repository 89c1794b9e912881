// O fio do salão contra o substituto: as fotos chegam ao acordar, uma carga que falha guarda a foto anterior com o
// erro, a saída espera no máximo a chamada em curso, e as telas abertas e fechadas em laço com o servidor lento
// (também sob TSan).
#include "restaurant/usalao.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "platform/clock.h"
#include "tests/restaurant/salao_substituto.h"

using nlohmann::json;

namespace {

class FioSalao : public SalaoSubstituto {
protected:
  void TearDown() override {
    LigarKds(false, "");
    LigarSalao(false);
    PararFioSalao();
    SalaoSubstituto::TearDown();
  }
  // Espera o fio entregar (prazo de máquina carregada); o fio é acordado, nunca esperado pelo relógio dele.
  static bool Ate(const std::function<bool()> &cond, int ms = 20000) {
    const uint64_t fim = plat::GetTickCount64() + ms;
    while (!cond()) {
      if (plat::GetTickCount64() > fim)
        return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }
  std::string AbrirMesa(const std::string &ref) {
    std::string erro, id;
    EXPECT_TRUE(AbrirConta("mesa", ref, 1, 0, 0, erro, id)) << erro;
    return id;
  }
};

TEST_F(FioSalao, FotosChegamEFalhaGuardaAAnterior) {
  EXPECT_EQ(IdadeContas(), -1);
  const std::string m1 = AbrirMesa("1");
  std::string erro, item;
  ASSERT_TRUE(LancarItem(m1, "p-prato", "Prato", 1, 30, erro, item)) << erro;
  LigarSalao(true);
  LigarKds(true, "Cozinha");
  TContasSalao contas;
  ASSERT_TRUE(Ate([&] {
    FotoContas(contas);
    return contas.size() == 1;
  }));
  EXPECT_GE(IdadeContas(), 0);
  TKdsTickets t;
  int idade = -1;
  ASSERT_TRUE(Ate([&] { return FotoKds(t, idade, erro) && t.size() == 1; }));
  EXPECT_EQ(t[0].itens[0].id, item);

  // A próxima carga falha: a foto fica, com o erro ao lado.
  s.FalharProximas("GET", "/rest/v1/contas", 1000, {500, ""});
  AbrirMesa("2");
  ASSERT_TRUE(Ate([] { return !ErroContas().empty(); }));
  EXPECT_EQ(ErroContas(), "O servidor respondeu 500.");
  FotoContas(contas);
  EXPECT_EQ(contas.size(), 1u);
  s.LimparFalhas();
  AcordarFioSalao();
  ASSERT_TRUE(Ate([&] {
    FotoContas(contas);
    return contas.size() == 2 && ErroContas().empty();
  }));

  // Desligar a cozinha apaga a foto dela na hora ("carregando…" até a próxima carga boa).
  LigarKds(false, "");
  EXPECT_FALSE(FotoKds(t, idade, erro));
  EXPECT_TRUE(t.empty());
  EXPECT_EQ(idade, -1);
}

TEST_F(FioSalao, SairEsperaNoMaximoAChamadaEmCurso) {
  AbrirMesa("1");
  s.FalharProximas("GET", "/rest/v1/conta_itens", 1, {0, "", 1500});
  LigarKds(true, "Cozinha"); // a primeira rodada começa pela cozinha
  LigarSalao(true);
  ASSERT_TRUE(Ate([&] { return s.EmCurso() > 0; }));
  const uint64_t antes = plat::GetTickCount64();
  PararFioSalao();
  EXPECT_LT(plat::GetTickCount64() - antes, 5000u);
  // Parado no meio da rodada da cozinha, o fio não foi às contas.
  int contas = 0;
  for (const auto &l : s.Log())
    contas += l.value("caminho", "") == "/rest/v1/contas" && l.value("metodo", "") == "GET";
  EXPECT_EQ(contas, 0);
}

TEST_F(FioSalao, TelasAbertasEFechadasEmLacoComServidorLento) {
  const std::string m1 = AbrirMesa("1");
  std::string erro, item;
  ASSERT_TRUE(LancarItem(m1, "p-prato", "Prato", 1, 30, erro, item)) << erro;
  s.FalharProximas("GET", "/rest/v1/*", 100000, {0, "", 30});
  for (int i = 0; i < 40; ++i) {
    LigarSalao(true);
    LigarKds(true, i % 2 ? "Bar" : "Cozinha");
    TContasSalao contas;
    FotoContas(contas);
    TKdsTickets t;
    int idade;
    FotoKds(t, idade, erro);
    IdadeContas();
    ErroContas();
    AcordarFioSalao();
    LigarKds(false, "");
    LigarSalao(false);
    if (i % 10 == 9)
      PararFioSalao();
  }
  // Ligada de novo, a cozinha ainda chega ao item, apesar de todas as voltas.
  LigarKds(true, "Cozinha");
  TKdsTickets t;
  int idade;
  ASSERT_TRUE(Ate([&] { return FotoKds(t, idade, erro) && t.size() == 1; }));
}

} // namespace
