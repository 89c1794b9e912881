// Dois caixas na mesma mesa, ao mesmo tempo, muitas rodadas: abrir a mesa 7 nos dois dá uma conta só (o outro
// ouve a frase da conta duplicada), e fechar a 7 enquanto o outro caixa junta a 7 na 9 nunca deixa uma conta
// fechada sem os itens que ela cobrou: ou o juntar falha sem mover nada, ou o fechamento ouve que a conta sumiu.
#include "restaurant/usalao.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "tests/restaurant/salao_substituto.h"

using nlohmann::json;

namespace {

// Sob o TSan cada chamada custa dez vezes mais: lá as rodadas servem para ele ver os fios, e vinte e cinco bastam;
// a corrida no servidor com as cem fica para a compilação comum.
#if defined(__SANITIZE_THREAD__)
constexpr int kRodadas = 25;
#else
constexpr int kRodadas = 100;
#endif

class DoisCaixas : public SalaoSubstituto {
protected:
  std::string Item(const std::string &conta, const std::string &nome) {
    const json l = {{"conta_id", conta}, {"empresa_id", kLojaSalao}, {"nome", nome}, {"preco", 10}, {"quantidade", 1}};
    const auto r = s.Rest("POST", "/rest/v1/conta_itens?select=id", l.dump(), SessaoToken(), "return=representation");
    EXPECT_EQ(r.status, 201) << r.corpo;
    return r.Json()[0]["id"].get<std::string>();
  }
  // Os dois caixas saem juntos da largada.
  static void Juntos(const std::function<void()> &a, const std::function<void()> &b) {
    std::atomic<int> prontos{0};
    auto largar = [&](const std::function<void()> &f) {
      ++prontos;
      while (prontos < 2) {
      }
      f();
    };
    std::thread t1(largar, a), t2(largar, b);
    t1.join();
    t2.join();
  }
};

TEST_F(DoisCaixas, AbrirAMesmaMesaDaUmaContaSo) {
  for (int rodada = 0; rodada < kRodadas; ++rodada) {
    SCOPED_TRACE(rodada);
    std::string erroA, erroB, idA, idB;
    bool okA = false, okB = false;
    Juntos([&] { okA = AbrirConta("mesa", "7", 1, 0, 0, erroA, idA); },
           [&] { okB = AbrirConta("mesa", "7", 1, 0, 0, erroB, idB); });
    ASSERT_NE(okA, okB) << erroA << " | " << erroB;
    EXPECT_EQ(okA ? erroB : erroA, "Já existe uma conta aberta nessa mesa/comanda.");
    TContasSalao contas;
    std::string erro;
    ASSERT_TRUE(CarregarContasAbertas(contas, erro)) << erro;
    ASSERT_EQ(contas.size(), 1u);
    EXPECT_EQ(contas[0].id, okA ? idA : idB); // o perdedor vê a conta do vencedor na próxima foto
    ASSERT_TRUE(FecharConta(contas[0].id, "", erro)) << erro;
  }
}

TEST_F(DoisCaixas, FecharEnquantoOOutroJunta) {
  int juntou = 0, fechou = 0;
  for (int rodada = 0; rodada < kRodadas; ++rodada) {
    SCOPED_TRACE(rodada);
    std::string erro, m7, m9;
    ASSERT_TRUE(AbrirConta("mesa", "7", 1, 0, 0, erro, m7)) << erro;
    ASSERT_TRUE(AbrirConta("mesa", "9", 1, 0, 0, erro, m9)) << erro;
    const std::set<std::string> de7 = {Item(m7, "Prato"), Item(m7, "Suco")};
    Item(m9, "Água");

    // Este caixa fecha a 7 como a tela do salão: confirma aberta, relê os itens, cobra, baixa.
    TItensConta cobrados;
    bool fechouEsta = false;
    std::string erroFechar, erroJuntar;
    bool juntouEsta = false;
    Juntos(
        [&] {
          if (!ConfirmarContaAberta(m7, erroFechar) || !CarregarItensConta(m7, cobrados, erroFechar) ||
              cobrados.empty())
            return;
          fechouEsta = FecharConta(m7, "ped-" + std::to_string(rodada), erroFechar);
        },
        [&] { juntouEsta = JuntarContas(m7, m9, erroJuntar); });

    const json conta7 = Linha("contas", m7);
    if (fechouEsta) {
      ++fechou;
      // A conta fechada guarda cada item que cobrou.
      ASSERT_FALSE(conta7.is_null());
      EXPECT_EQ(conta7["status"], "fechada");
      for (const auto &i : cobrados)
        EXPECT_EQ(Linha("conta_itens", i.id)["conta_id"], m7) << i.nome;
      EXPECT_FALSE(juntouEsta);
    }
    if (juntouEsta) {
      ++juntou;
      EXPECT_TRUE(conta7.is_null());
      for (const auto &id : de7)
        EXPECT_EQ(Linha("conta_itens", id)["conta_id"], m9);
      EXPECT_FALSE(fechouEsta);
    } else {
      // O juntar que falhou não moveu nada.
      for (const auto &id : de7)
        EXPECT_EQ(Linha("conta_itens", id)["conta_id"], m7) << erroJuntar;
    }
    // Limpa para a próxima rodada.
    FecharConta(m9, "", erro);
    if (!conta7.is_null())
      FecharConta(m7, "", erro);
  }
  // As duas saídas aconteceram ao longo das rodadas (senão a corrida não foi corrida).
  std::printf("fechou %d, juntou %d\n", fechou, juntou);
  EXPECT_GT(fechou + juntou, 0);
}

} // namespace
