// O logout de verdade (fechar o caixa, "Entrar com outra conta") contra o servidor substituto, e a partida
// seguinte: quem saiu não entra sozinha, a janela de login espera a senha, e a loja do suporte é solta.
#include "tests/core/auth/ambiente_login.h"

#include "app/uaplicacao.h"
#include "core/auth/uoperadoras.h"
#include "core/upartida.h"
#include "core/uvigia.h"
#include "data/uenviador.h"
#include "data/uturno.h"
#include "devices/uimpressao.h"
#include "platform/canvas.h"
#include "platform/clock.h"
#include "platform/keys.h"
#include "platform/modalform.h"
#include "platform/spooler.h"
#include "tests/sale/uvendateste.h"

#include <nlohmann/json.hpp>

using nlohmann::json;

namespace {

class Logout : public AmbienteLogin {
protected:
  plat::RecordingSpooler spooler;

  void SetUp() override {
    AmbienteLogin::SetUp();
    f.reset(); // a janela de login aqui é a da aplicação
    // Relógio parado na hora de verdade: as datas do turno batem com as do servidor.
    plat::test_clock::Freeze(1000000, plat::Now());
    DefinirSpoolerImpressao(&spooler);
    // O que a janela de venda grava ao lado do executável (os aniversários) fica na pasta deste teste.
    plat::ForceDirectories(raiz + "/programa");
    DefinirPastaExecutavelTeste(raiz + "/programa");
  }
  void TearDown() override {
    DefinirPastaExecutavelTeste("");
    PararEnviador();
    PararVigia(); // ligado pela janela de venda
    EsperarImpressaoLivre();
    DefinirSpoolerImpressao(nullptr);
    plat::DeleteFile(Pasta() + "turno-" + kLojaAmostra + ".json");
    CarregarTurno();
    DefinirNumeroCaixa("001");
    DefinirModoSuporte(false);
    DefinirSuporteLembrado(false);
    plat::ModalForm::SetTestDriver(nullptr);
    plat::test_clock::Release();
    AmbienteLogin::TearDown();
  }

  // A partida do programa: a janela de login e, com uma operadora lembrada, a entrada automática armada. A
  // sessão e o modo suporte começam vazios, como num processo novo.
  static std::unique_ptr<TAplicacao> Partida() {
    DefinirSessao(TSessao{});
    DefinirModoSuporte(false);
    auto app = std::make_unique<TAplicacao>();
    app->CriarFormLogin();
    app->FormLogin->Janela.SetBounds(0, 0, 1024, 768);
    app->FormLogin->Esperar = [](int) {};
    app->FormLogin->Janela.Show();
    return app;
  }
  static void Encerrar(std::unique_ptr<TAplicacao> &app) {
    PararEnviador();
    EsperarImpressaoLivre();
    app.reset();
  }
  // Passa o tempo da entrada automática (400 ms) e mais um pouco.
  static void Esperar400ms() {
    for (int i = 0; i < 5; ++i) {
      plat::test_clock::Advance(100);
      plat::app::FireDueTimers();
    }
  }

  static void Tecla(TFormVenda &v, int vk) {
    int k = vk;
    v.FormKeyDown(k, {});
    if (const char *c = plat::ControlCharForKey(vk, {}); c && *c) {
      std::string s = c;
      v.FormUTF8KeyPress(s);
    }
  }
  static void Digitar(TFormVenda &v, const std::string &texto) {
    for (char ch : texto) {
      std::string s(1, ch);
      v.FormUTF8KeyPress(s);
    }
  }
  static void OutraConta(TFormVenda &v) {
    auto tela = plat::Canvas::Offscreen(v.Largura(), v.Altura());
    v.FormPaint(*tela); // os retângulos da tela de abertura
    const TRect r = v.Abertura.RetOutraConta;
    v.FormMouseDown((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
  }
  // Abre o caixa 1 com R$ 100,00 e fecha com tudo contado: o fechamento leva ao login.
  static void AbrirEFecharOCaixa(TFormVenda &v) {
    Digitar(v, "1");
    Tecla(v, plat::VK_TAB);
    Digitar(v, "10000");
    Tecla(v, plat::VK_RETURN);
    ASSERT_FALSE(v.Abertura.Visivel) << v.Abertura.Erro;
    ASSERT_TRUE(Turno.aberto);
    Tecla(v, plat::VK_F1 + 11);
    ASSERT_TRUE(v.Fechamento.Visivel) << TFormVendaTeste::AvisoTexto(v);
    for (const char *contado : {"10000", "0", "0", "0", "0"}) {
      Digitar(v, contado);
      Tecla(v, plat::VK_RETURN);
    }
    EXPECT_FALSE(Turno.aberto) << v.Fechamento.Erro;
  }

  json Operadoras() {
    std::string t;
    plat::ReadFile(Pasta() + "operadoras.json", t);
    const json j = json::parse(t, nullptr, false);
    return j.is_object() ? j : json::object();
  }
  int SaidasDoSuporte() {
    int n = 0;
    for (const json &e : s->Log())
      n += e.value("metodo", "") == "POST" && e.value("caminho", "") == "/rest/v1/rpc/suporte_sair_loja";
    return n;
  }
};

} // namespace

TEST_F(Logout, QuemSaiNaoEntraSozinhaNaPartidaSeguinte) {
  struct Caso {
    const char *nome;
    bool suporte; // o agente do suporte, que entra numa loja pela escolha
    bool fecharCaixa;
  } casos[] = {
      {"fechando o caixa", false, true},
      {"entrar com outra conta", false, false},
      {"suporte que sai pela abertura", true, false},
  };
  // Na escolha das lojas, o agente aperta Enter na primeira.
  plat::ModalForm::SetTestDriver([](plat::Form &j) {
    int vk = plat::VK_RETURN;
    j.OnKeyDown(vk, {});
  });
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.nome);
    auto app = Partida();
    ASSERT_FALSE(app->FormLogin->EntradaAutomatica);
    app->FormLogin->CampoLogin.DefinirTexto(c.suporte ? "suporte@tarvio.test" : "52998224725");
    app->FormLogin->CampoSenha.DefinirTexto(c.suporte ? "suporte2025" : "caixa2025");
    app->FormLogin->EntrarComSenha();
    ASSERT_TRUE(app->FormVenda) << app->FormLogin->TextoStatus();
    ASSERT_EQ(ModoSuporte(), c.suporte);
    // O suporte nunca vira a operadora lembrada.
    ASSERT_EQ(Operadoras().value("_lembrada", ""), c.suporte ? "" : "52998224725");

    TFormVenda &v = *app->FormVenda;
    ASSERT_TRUE(v.Janela.Visible());
    ASSERT_TRUE(v.Abertura.Visivel);
    s->LimparLog();
    if (c.fecharCaixa)
      AbrirEFecharOCaixa(v);
    else
      OutraConta(v);
    EXPECT_FALSE(v.Janela.Visible());
    EXPECT_TRUE(app->FormLogin->Janela.Visible());
    EXPECT_FALSE(Operadoras().contains("_lembrada"));
    EXPECT_EQ(Operadoras().value("_ultima", ""), "52998224725"); // o suporte não passou por cima
    EXPECT_FALSE(ModoSuporte());
    EXPECT_EQ(SaidasDoSuporte(), c.suporte ? 1 : 0);
    Encerrar(app);

    // A partida seguinte espera a senha: nada armado, e o tempo passa sem ninguém entrar.
    app = Partida();
    EXPECT_FALSE(app->FormLogin->EntradaAutomatica);
    EXPECT_FALSE(app->FormLogin->TimerAutomatico.Enabled());
    Esperar400ms();
    EXPECT_FALSE(app->FormVenda);
    EXPECT_TRUE(SessaoVendedor().empty());
    EXPECT_TRUE(app->FormLogin->Janela.Visible());
    Encerrar(app);
  }
}

// A renovação recusada marca a sessão perdida. A operadora sai e entra de novo: com a senha e o servidor, os tokens
// novos valem e a venda não pede nada; sem o servidor no login (entrada com os dados guardados), a renovação que o
// servidor recusa depois ainda faz a venda pedir a senha.
TEST_F(Logout, SessaoPerdidaNaoSobreviveAoLoginComSenha) {
  int pedidos = 0; // o novo login da venda (o diálogo da senha)
  plat::ModalForm::SetTestDriver([&](plat::Form &j) {
    ++pedidos;
    int vk = plat::VK_ESCAPE;
    j.OnKeyDown(vk, {});
  });
  // Voltas do relógio da venda com a tela quieta: a sessão perdida abre o novo login nelas.
  auto voltas = [] {
    for (int i = 0; i < 4; ++i) {
      plat::test_clock::Advance(500);
      plat::app::FireDueTimers();
    }
  };
  auto entrar = [&](TAplicacao &app) {
    app.FormLogin->CampoLogin.DefinirTexto("52998224725");
    app.FormLogin->CampoSenha.DefinirTexto("caixa2025");
    app.FormLogin->EntrarComSenha();
    ASSERT_TRUE(app.FormVenda && app.FormVenda->Janela.Visible()) << app.FormLogin->TextoStatus();
  };
  auto app = Partida();
  entrar(*app);
  s->RecusarRenovacao(true);
  EXPECT_FALSE(RenovarSessao()); // como o fio da sincronia num 401
  ASSERT_TRUE(SessaoPerdida());
  OutraConta(*app->FormVenda);
  ASSERT_TRUE(app->FormLogin->Janela.Visible());

  entrar(*app);
  EXPECT_FALSE(SessaoPerdida());
  voltas();
  EXPECT_EQ(pedidos, 0);

  // De novo fora, e a entrada sem o servidor: o login não chega a ele e usa os dados guardados.
  OutraConta(*app->FormVenda);
  s->FalharProximas("POST", "/rest/v1/rpc/email_por_cpf", 1, {0, "", 0, true, false, false});
  entrar(*app);
  ASSERT_NE(app->FormLogin->TextoStatus().find("Sem internet"), std::string::npos) << app->FormLogin->TextoStatus();
  MarcarRede(true);
  EXPECT_FALSE(RenovarSessao()); // o servidor voltou e recusa o refresh guardado
  EXPECT_TRUE(SessaoPerdida());
  voltas();
  EXPECT_EQ(pedidos, 1);
  plat::ModalForm::SetTestDriver(nullptr);
  DefinirSessaoPerdida(false);
  Encerrar(app);
}
