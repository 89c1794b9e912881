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
  void Pintar(int h = 800) {
    auto c = plat::Canvas::Offscreen(1280, h);
    p.Paint(*c, 1280, h);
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
    const int x = (a->r.Left + a->r.Right) / 2, y = (a->r.Top + a->r.Bottom) / 2;
    p.MouseDown(x, y);
    p.MouseUp(x, y);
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

  // O toque vale na subida do botão; uma subida sozinha não toca nada.
  p.sobreposicao.clear();
  Pintar();
  const auto *d = Alvo(3, depois);
  ASSERT_NE(d, nullptr);
  p.MouseUp(d->r.Left + 5, d->r.Top + 5);
  EXPECT_TRUE(p.sobreposicao.empty());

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

// Um ticket mais alto que a tela: arrastar rola sem tocar, e o item que estava abaixo da borda passa a ser tocado.
TEST_F(Kds, ArrastoRolaSemTocar) {
  std::string erro, conta;
  ASSERT_TRUE(AbrirConta("mesa", "4", 1, 0, 0, erro, conta)) << erro;
  std::vector<std::string> itens;
  for (int i = 0; i < 12; ++i)
    itens.push_back(Item(conta, "Prato " + std::to_string(i), "Cozinha"));
  p.Abrir("Loja R");
  FotoNova();
  // A foto parada: os toques dos gestos acordam o fio, e uma foto nova no meio tiraria o item já pronto.
  PararFioSalao();
  constexpr int h = 400;
  Pintar(h);
  ASSERT_NE(Alvo(3, itens.front()), nullptr);
  ASSERT_NE(Alvo(3, itens.back()), nullptr);
  EXPECT_GE(Alvo(3, itens.back())->r.Top, h); // abaixo da borda

  // Cada gesto desce sobre o primeiro item, passa pelos pontos (relativos à descida) e sobe no último.
  struct TGesto {
    const char *nome;
    std::vector<std::pair<int, int>> pontos;
    bool toca;
    int rolagem;
  };
  const TGesto gestos[] = {
      {"parado", {{0, 0}}, true, 0},
      {"tremor dentro do limiar", {{5, -8}, {-TPainelKds::kLimiarArrasto, TPainelKds::kLimiarArrasto}}, true, 0},
      {"arrasto para cima", {{0, -20}, {0, -60}}, false, 60},
      {"arrasto de lado", {{40, 0}}, false, 0},
      {"vai e volta", {{0, -60}, {0, 0}}, false, 0},
      {"para baixo no topo", {{0, 80}}, false, 0},
  };
  for (const auto &g : gestos) {
    SCOPED_TRACE(g.nome);
    p.rolagem = 0;
    p.sobreposicao.clear();
    Pintar(h);
    const auto *a = Alvo(3, itens.front());
    ASSERT_NE(a, nullptr);
    const int x = a->r.Left + 40, y = a->r.Top + 20;
    p.MouseDown(x, y);
    for (const auto &[dx, dy] : g.pontos)
      p.MouseMove(x + dx, y + dy);
    p.MouseUp(x + g.pontos.back().first, y + g.pontos.back().second);
    EXPECT_EQ(p.sobreposicao.count(itens.front()), g.toca ? 1u : 0u);
    EXPECT_EQ(p.rolagem, g.rolagem);
  }

  // Arrastado muito além do fim, a pintura limita a rolagem ao fim do ticket, e o último item se toca.
  p.rolagem = 0;
  p.sobreposicao.clear();
  Pintar(h);
  p.MouseDown(300, 300);
  p.MouseMove(300, 200);
  p.MouseMove(300, -3000);
  p.MouseUp(300, -3000);
  Pintar(h);
  EXPECT_EQ(p.rolagem, p.altura_conteudo - (h - 88));
  EXPECT_TRUE(p.sobreposicao.empty());
  ASSERT_NE(Alvo(3, itens.back()), nullptr);
  EXPECT_LE(Alvo(3, itens.back())->r.Bottom, h);
  Tocar(Alvo(3, itens.back()));
  EXPECT_EQ(p.sobreposicao[itens.back()].estado, "preparando");
  EXPECT_EQ(Linha("conta_itens", itens.back())["preparo"], "preparando");
}

} // namespace
