// A tela da cozinha contra o servidor substituto: os toques andam o item e somem só com uma foto carregada depois
// deles, "Tudo pronto" marca só o que o ticket mostrou, a cor da espera e a contagem.
#include "restaurant/ukds.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/canvas.h"
#include "platform/clock.h"
#include "platform/keys.h"
#include "tests/restaurant/salao_substituto.h"

using nlohmann::json;

namespace {

class Kds : public SalaoSubstituto {
protected:
  TPainelKds p;
  void TearDown() override {
    p.Fechar();
    PararFioSalao();
    SalaoSubstituto::TearDown();
  }
  std::string Item(const std::string &conta, const std::string &nome, json setor) {
    json l = {{"conta_id", conta}, {"empresa_id", kLojaSalao}, {"nome", nome}, {"preco", 10}, {"quantidade", 1}};
    if (!setor.is_null())
      l["setor_preparo"] = setor;
    const auto r = s.Rest("POST", "/rest/v1/conta_itens?select=id", l.dump(), SessaoToken(), "return=representation");
    EXPECT_EQ(r.status, 201) << r.corpo;
    return r.Json()[0]["id"].get<std::string>();
  }
  void Pintar() {
    auto c = plat::Canvas::Offscreen(1280, 800);
    p.Paint(*c, 1280, 800);
  }
  // Espera uma foto carregada depois de agora.
  void FotoNova() {
    const uint64_t desde = plat::GetTickCount64();
    TKdsTickets t;
    int idade;
    std::string erro;
    uint64_t inicio = 0;
    for (int i = 0; i < 4000; ++i) {
      AcordarFioSalao();
      if (FotoKds(t, idade, erro, &inicio) && inicio > desde)
        return;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    FAIL() << "nenhuma foto nova";
  }
  const TPainelKds::TAlvo *Alvo(int acao, const std::string &id) {
    for (const auto &a : p.Alvos)
      if (a.acao == acao && a.id == id)
        return &a;
    return nullptr;
  }
  void Tocar(const TPainelKds::TAlvo *a) {
    ASSERT_NE(a, nullptr);
    p.MouseDown((a->r.Left + a->r.Right) / 2, (a->r.Top + a->r.Bottom) / 2);
  }
};

TEST(KdsCor, EsperaEContagem) {
  EXPECT_EQ(CorEspera(9), 0x22C55Eu);
  EXPECT_EQ(CorEspera(10), 0xF59E0Bu);
  EXPECT_EQ(CorEspera(19), 0xF59E0Bu);
  EXPECT_EQ(CorEspera(20), 0xEF4444u);
}

TEST_F(Kds, ToquesTudoProntoEOutroSetor) {
  std::string erro, m1;
  ASSERT_TRUE(AbrirConta("mesa", "1", 1, 0, 0, erro, m1)) << erro;
  const std::string a = Item(m1, "Prato", "Cozinha"), b = Item(m1, "Massa", "cozinha "), c = Item(m1, "Pão", nullptr),
                    bar = Item(m1, "Suco", "Bar");
  p.Abrir("Loja R");
  EXPECT_EQ(p.setores, (std::vector<std::string>{"Bar", "Doces"}));
  FotoNova();
  Pintar();
  ASSERT_NE(Alvo(3, a), nullptr);
  ASSERT_NE(Alvo(3, b), nullptr);
  ASSERT_NE(Alvo(3, c), nullptr);
  EXPECT_EQ(Alvo(3, bar), nullptr);

  // Novo → preparando → pronto (some na hora), antes de qualquer foto nova.
  Tocar(Alvo(3, a));
  EXPECT_EQ(Linha("conta_itens", a)["preparo"], "preparando");
  Pintar();
  EXPECT_EQ(Alvo(3, a)->estado, "preparando");
  Tocar(Alvo(3, a));
  Pintar();
  EXPECT_EQ(Alvo(3, a), nullptr);
  EXPECT_EQ(Linha("conta_itens", a)["preparo"], "pronto");

  // Um item lançado depois da foto; "Tudo pronto" marca só os que o ticket mostrou.
  const std::string depois = Item(m1, "Sopa", "Cozinha");
  Tocar(Alvo(4, m1));
  Pintar();
  EXPECT_EQ(Alvo(4, m1), nullptr); // o ticket some na hora
  EXPECT_EQ(Linha("conta_itens", b)["preparo"], "pronto");
  EXPECT_EQ(Linha("conta_itens", c)["preparo"], "pronto");
  EXPECT_EQ(Linha("conta_itens", bar)["preparo"], "novo");
  EXPECT_EQ(Linha("conta_itens", depois)["preparo"], "novo");
  // A foto seguinte traz o item que chegou depois, num ticket novo da mesma conta.
  FotoNova();
  Pintar();
  ASSERT_NE(Alvo(3, depois), nullptr);
  EXPECT_EQ(Alvo(3, b), nullptr);

  // A aba do Bar mostra o suco.
  for (const auto &x : p.Alvos)
    if (x.acao == 2 && x.id == "Bar") {
      p.MouseDown(x.r.Left + 2, x.r.Top + 2);
      break;
    }
  EXPECT_EQ(p.setor, "Bar");
  FotoNova();
  Pintar();
  EXPECT_NE(Alvo(3, bar), nullptr);
  EXPECT_EQ(Alvo(3, depois), nullptr);

  int saiu = 0;
  p.AoSair = [&] { ++saiu; };
  EXPECT_TRUE(p.KeyDown(plat::VK_F1)); // toda tecla fica na cozinha
  EXPECT_TRUE(p.KeyDown(plat::VK_ESCAPE));
  EXPECT_EQ(saiu, 1);
}

} // namespace
