// A tela do salão contra o servidor substituto: o fechamento cobra o que o servidor tem (o item que o garçom lançou
// depois da foto entra; a conta cobrada por outro caixa não sai de novo), os ids do servidor, o "N*" e a digitação
// por caracteres inteiros, o rodízio e as mesas que cabem na tela.
#include "restaurant/upainelsalao.h"

#include <gtest/gtest.h>

#include "data/ucatalogo.h"
#include "platform/canvas.h"
#include "platform/clock.h"
#include "platform/keys.h"
#include "tests/restaurant/salao_substituto.h"
#include <chrono>
#include <functional>
#include <thread>

using nlohmann::json;

namespace {

class PainelSalao : public SalaoSubstituto {
protected:
  TPainelSalao p;
  struct TFechamento {
    int vezes = 0;
    TItensConta itens;
    bool nfce = false;
    double taxa = 0;
  } fechado;

  void SetUp() override {
    SalaoSubstituto::SetUp();
    SubstituirCatalogo({TProduto{"p-prato", "10", "Prato feito", "UN", 30},
                        TProduto{"p-suco", "11", "Suco de laranja", "UN", 8},
                        TProduto{"p-pao", "12", "Pão de queijo", "UN", 2.5}},
                       kLojaSalao, "");
    p.AoFecharConta = [this](const TContaSalao &, const TItensConta &i, bool nfce, double taxa) {
      ++fechado.vezes;
      fechado.itens = i;
      fechado.nfce = nfce;
      fechado.taxa = taxa;
    };
    std::string erro;
    ASSERT_TRUE(CarregarConfigSalao(erro)) << erro;
    TConfigSalao c = ConfigSalao();
    c.rodizio_ativo = false;
    DefinirConfigSalao(c);
    p.Abrir(false, "Loja R", "002");
  }
  void TearDown() override {
    p.DesligarSalao();
    PararFioSalao();
    SubstituirCatalogo({}, kLojaSalao, "");
    SalaoSubstituto::TearDown();
  }
  void Digitar(const std::string &texto) {
    // Um caractere UTF-8 por vez, como a janela entrega.
    for (size_t i = 0; i < texto.size();) {
      size_t n = 1;
      while (i + n < texto.size() && (static_cast<unsigned char>(texto[i + n]) & 0xC0) == 0x80)
        ++n;
      p.KeyPress(texto.substr(i, n));
      i += n;
    }
  }
  void Pintar(int w = 1280, int h = 800) {
    auto c = plat::Canvas::Offscreen(w, h);
    p.Paint(*c, w, h);
  }
  bool Clicar(int acao, int indice = -1) {
    Pintar();
    for (const auto &a : p.Alvos)
      if (a.acao == acao && (indice < 0 || a.indice == indice)) {
        p.MouseDown((a.r.Left + a.r.Right) / 2, (a.r.Top + a.r.Bottom) / 2);
        return true;
      }
    return false;
  }
  // Um item lançado pelo celular do garçom, direto no servidor.
  std::string ItemDoCelular(const std::string &conta, const std::string &nome, double preco) {
    const json l = {{"conta_id", conta}, {"empresa_id", kLojaSalao}, {"nome", nome},
                    {"preco", preco},    {"quantidade", 1},          {"vendedor_id", "v-ana"}};
    const auto r = s.Rest("POST", "/rest/v1/conta_itens?select=id", l.dump(), SessaoToken(), "return=representation");
    EXPECT_EQ(r.status, 201) << r.corpo;
    return r.Json()[0]["id"].get<std::string>();
  }
};

TEST(SalaoTextoItem, QuantidadeNaFrenteETempo) {
  struct Caso {
    const char *texto;
    bool forma;
    int n;
    const char *termo;
  };
  for (const Caso &c : {Caso{"3*prato", true, 3, "prato"}, Caso{" 12 * suco ", true, 12, "suco"},
                        Caso{"999*x", true, 999, "x"}, Caso{"1000*prato", false, 0, ""},
                        Caso{"99999999999999999999999999999999999999999999999999999999999*a", false, 0, ""},
                        Caso{"0*prato", false, 0, ""}, Caso{"*prato", false, 0, ""}, Caso{"a*prato", false, 0, ""},
                        Caso{"prato", false, 0, ""}}) {
    SCOPED_TRACE(c.texto);
    int n = 0;
    std::string termo;
    EXPECT_EQ(LerQuantidadeItem(c.texto, n, termo), c.forma);
    if (c.forma) {
      EXPECT_EQ(n, c.n);
      EXPECT_EQ(termo, c.termo);
    }
  }
  const double t0 = 46000.5, minuto = 1.0 / 1440;
  EXPECT_EQ(TempoDesde(t0, t0 + 59 * minuto), "59min");
  EXPECT_EQ(TempoDesde(t0, t0 + 65 * minuto), "1h05");
  EXPECT_EQ(TempoDesde(t0, t0 + 600 * minuto), "10h00");
  EXPECT_EQ(TempoDesde(t0, t0 - 5 * minuto), "0min");
}

// O fechamento cobra os itens do servidor no momento de fechar, não os da tela.
TEST_F(PainelSalao, FecharCobraOQueOServidorTemAgora) {
  p.AbrirMesa("7");
  ASSERT_TRUE(p.conta_aberta) << p.mensagem;
  Digitar("2*prato");
  p.KeyDown(plat::VK_RETURN);
  ASSERT_EQ(p.itens.size(), 1u) << p.mensagem_conta;
  // O id da tela é o do servidor.
  EXPECT_EQ(Linha("conta_itens", p.itens[0].id)["quantidade"], 2);
  const std::string doCelular = ItemDoCelular(p.conta.id, "Caipirinha", 15);
  p.KeyDown(plat::VK_F1 + 1);
  ASSERT_EQ(fechado.vezes, 1) << p.mensagem_conta;
  EXPECT_FALSE(fechado.nfce);
  ASSERT_EQ(fechado.itens.size(), 2u);
  EXPECT_EQ(fechado.itens[1].id, doCelular);
  EXPECT_DOUBLE_EQ(fechado.taxa, 7.50); // 10 % de 75,00
  EXPECT_TRUE(p.aguardando_pagamento);
  // Esperando o pagamento, a tela não faz nada.
  EXPECT_TRUE(p.KeyDown(plat::VK_DELETE));
  EXPECT_EQ(Linha("conta_itens", doCelular)["status"], "ativo");
  p.ResultadoPagamento(false);
  EXPECT_EQ(p.mensagem_conta, "Pagamento cancelado. A conta continua aberta.");
  EXPECT_EQ(p.itens.size(), 2u);
}

TEST_F(PainelSalao, ContaCobradaPorOutroCaixaNaoSaiDeNovo) {
  p.AbrirMesa("8");
  const std::string conta = p.conta.id;
  Digitar("prato");
  p.KeyDown(plat::VK_RETURN);
  ASSERT_EQ(p.itens.size(), 1u);
  std::string erro;
  ASSERT_TRUE(FecharConta(conta, "ped-outro", erro)) << erro; // o outro caixa
  ASSERT_TRUE(Clicar(24));                                    // "Fechar conta"
  ASSERT_TRUE(Clicar(25));                                    // "Com NFC-e (F1)"
  EXPECT_EQ(fechado.vezes, 0);
  EXPECT_FALSE(p.aguardando_pagamento);
  EXPECT_EQ(p.mensagem_conta, "Essa conta já foi fechada ou juntada a outra.");
  // Sem item nenhum também não fecha.
  p.AbrirMesa("9");
  p.KeyDown(plat::VK_F1);
  EXPECT_EQ(p.mensagem_conta, "Lance pelo menos um item antes de fechar.");
  EXPECT_EQ(fechado.vezes, 0);
}

TEST_F(PainelSalao, CancelarPeloIdDoServidorEDigitarPorCaractere) {
  p.AbrirMesa("4");
  Digitar("pão");
  p.KeyDown(plat::VK_BACK);
  EXPECT_EQ(p.texto_item, "pã");
  Digitar("o");
  ASSERT_EQ(p.sugestoes.size(), 1u);
  // Delete com texto no campo não cancela nada.
  p.KeyDown(plat::VK_RETURN);
  ASSERT_EQ(p.itens.size(), 1u) << p.mensagem_conta;
  EXPECT_EQ(p.itens[0].nome, "Pão de queijo");
  Digitar("x");
  p.KeyDown(plat::VK_DELETE);
  EXPECT_EQ(p.itens.size(), 1u);
  p.KeyDown(plat::VK_ESCAPE); // limpa o texto
  const std::string id = p.itens[0].id;
  p.KeyDown(plat::VK_DELETE);
  EXPECT_TRUE(p.itens.empty());
  EXPECT_EQ(Linha("conta_itens", id)["status"], "cancelado");
  // Nada achado.
  Digitar("feijoada");
  p.KeyDown(plat::VK_RETURN);
  EXPECT_EQ(p.mensagem_conta, "Produto não encontrado.");
  // Um texto de 60 caracteres não cresce mais.
  p.KeyDown(plat::VK_ESCAPE);
  Digitar(std::string(70, 'a'));
  EXPECT_EQ(p.texto_item.size(), 60u);
}

TEST_F(PainelSalao, TransferirJuntarERachar) {
  p.AbrirMesa("1");
  Digitar("prato");
  p.KeyDown(plat::VK_RETURN);
  p.KeyDown(plat::VK_ESCAPE); // sai da conta
  p.AbrirMesa("2");
  Digitar("suco");
  p.KeyDown(plat::VK_RETURN);
  const std::string m2 = p.conta.id;
  // Transferir a 2 para a comanda 50.
  ASSERT_TRUE(Clicar(11, 1));
  ASSERT_TRUE(Clicar(12));
  Digitar("50");
  EXPECT_EQ(p.campo_ativo, 3);
  p.destino_tipo = "comanda";
  p.KeyDown(plat::VK_RETURN);
  EXPECT_EQ(p.mensagem_conta, "Conta transferida.");
  EXPECT_EQ(Linha("contas", m2)["referencia"], "50");
  // Juntar a mesa 1 nesta: a lista vem da foto do fio.
  LigarSalao(true);
  TContasSalao foto;
  for (int i = 0; i < 2000 && foto.size() < 2; ++i) {
    AcordarFioSalao();
    FotoContas(foto);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(foto.size(), 2u);
  ASSERT_TRUE(Clicar(11, 2));
  ASSERT_EQ(p.outras_contas.size(), 1u);
  ASSERT_TRUE(Clicar(15));
  ASSERT_TRUE(Clicar(16, 0));
  ASSERT_TRUE(Clicar(17));
  EXPECT_EQ(p.mensagem_conta, "Itens de Mesa 1 trazidos pra esta conta.");
  EXPECT_EQ(p.itens.size(), 2u);
  // Rachar: "0" vai como 1 pessoa; três dígitos no máximo.
  ASSERT_TRUE(Clicar(11, 3));
  p.pessoas_texto.clear();
  Digitar("0123");
  EXPECT_EQ(p.pessoas_texto, "012");
  p.pessoas_texto = "0";
  p.KeyDown(plat::VK_RETURN);
  EXPECT_EQ(Linha("contas", m2)["qtd_pessoas"], 1);
}

TEST_F(PainelSalao, RodizioPeloDialogo) {
  TConfigSalao c = ConfigSalao();
  c.rodizio_ativo = true;
  DefinirConfigSalao(c);
  p.AbrirMesa("11");
  ASSERT_TRUE(p.rodizio_aberto);
  EXPECT_TRUE(p.precos_ok);
  // Zero pessoas com o clique: a frase; com Enter: à la carte.
  ASSERT_TRUE(Clicar(30));
  ASSERT_TRUE(Clicar(30));
  ASSERT_TRUE(Clicar(34));
  EXPECT_EQ(p.mensagem, "Escolha quantas pessoas no rodízio.");
  ASSERT_TRUE(Clicar(31));
  ASSERT_TRUE(Clicar(33));
  ASSERT_TRUE(Clicar(34));
  ASSERT_TRUE(p.conta_aberta) << p.mensagem;
  EXPECT_EQ(p.conta.modo, "rodizio");
  EXPECT_EQ(p.itens.size(), 2u);
  EXPECT_EQ(Linha("contas", p.conta.id)["qtd_pessoas"], 2);
  p.KeyDown(plat::VK_ESCAPE);
  p.AbrirMesa("12");
  p.adultos = 0;
  p.KeyDown(plat::VK_RETURN);
  EXPECT_EQ(p.conta.modo, "alacarte");
}

TEST_F(PainelSalao, SoAsMesasQueAparecemSaoPintadas) {
  TConfigSalao c = ConfigSalao();
  c.qtd_mesas = 999;
  DefinirConfigSalao(c);
  Pintar();
  int cartoes = 0;
  for (const auto &a : p.Alvos)
    cartoes += a.acao == 3;
  EXPECT_GT(cartoes, 0);
  EXPECT_LT(cartoes, 60);
  p.MouseWheel(-120 * 100);
  Pintar();
  bool viu500 = false;
  for (const auto &a : p.Alvos)
    viu500 = viu500 || (a.acao == 3 && a.valor == "500");
  EXPECT_TRUE(viu500 || p.rolagem > 0);
  // Esc numa visita fecha o salão e avisa a janela.
  int saiu = 0;
  p.AoSair = [&] { ++saiu; };
  p.KeyDown(plat::VK_ESCAPE);
  EXPECT_FALSE(p.Visivel);
  EXPECT_EQ(saiu, 1);
}

// O cursor que pisca fica dentro do campo que recebe a digitação (item, comanda, destino, pessoas), não no alto da
// tela: a única diferença entre a fase acesa e a apagada está no retângulo do campo.
TEST_F(PainelSalao, CursorPiscaDentroDoCampoAtivo) {
  p.AbrirMesa("7");
  ASSERT_TRUE(p.conta_aberta) << p.mensagem;
  PararFioSalao(); // a foto parada: as duas pinturas só diferem pelo cursor
  const auto pintarNaFase = [&](uint64_t tique) {
    plat::test_clock::Freeze(tique, 46000.5);
    auto c = plat::Canvas::Offscreen(1280, 800);
    p.Paint(*c, 1280, 800);
    plat::test_clock::Release();
    return c;
  };
  struct Caso {
    const char *nome;
    std::function<void()> preparar;
    int campo, alvo;
  };
  const Caso casos[] = {
      {"item", [] {}, 1, 20},
      {"destino", [&] { ASSERT_TRUE(Clicar(11, 1)); }, 3, 13},
      {"pessoas", [&] { ASSERT_TRUE(Clicar(11, 3)); }, 4, 18},
      {"comanda",
       [&] {
         p.KeyDown(plat::VK_ESCAPE);
         p.KeyDown(plat::VK_ESCAPE);
         ASSERT_TRUE(Clicar(1, 1));
         Digitar("15");
       },
       2, 5},
  };
  for (const Caso &k : casos) {
    SCOPED_TRACE(k.nome);
    k.preparar();
    ASSERT_EQ(p.campo_ativo, k.campo);
    const auto aceso = pintarNaFase(100), apagado = pintarNaFase(600);
    TRect campo{};
    for (const auto &a : p.Alvos)
      if (a.acao == k.alvo)
        campo = a.r;
    ASSERT_GT(campo.Right, campo.Left);
    int diferentes = 0, fora = 0;
    for (int y = 0; y < 800; ++y)
      for (int x = 0; x < 1280; ++x)
        if (aceso->PixelAt(x, y) != apagado->PixelAt(x, y)) {
          ++diferentes;
          fora += x < campo.Left || x >= campo.Right || y < campo.Top || y >= campo.Bottom;
        }
    EXPECT_GT(diferentes, 0);
    EXPECT_EQ(fora, 0);
  }
}

} // namespace
