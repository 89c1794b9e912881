// O novo login da tela de venda contra o servidor substituto: a resposta do token só troca a sessão quando vem
// inteira, com token e da mesma conta; o pedido vai com portador vazio e os tokens da sessão nunca somem no meio;
// e a janela: teclas, cliques, o texto e os cantos.
#include "tests/core/auth/ambiente_login.h"

#include "core/auth/uoperadoras.h"
#include "core/auth/usenhanova.h"
#include "core/udesenho.h"
#include "platform/canvas.h"
#include "platform/keys.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <vector>

using nlohmann::json;

namespace {

constexpr const char *kEmail = "caixa@loja.tarvio.test";
constexpr const char *kUsuario = "0b0c5a2e-0000-4000-8000-0000000000a1";

// Each case feeds a raw response body, the session's user id and its email to TokenDaMesmaConta.
// The outputs start as "lixo" so the test can see that a refused response leaves the access token
// empty instead of keeping the old value. When the session has no id, the response's email
// decides, and that comparison ignores case.
TEST(TokenDaMesmaConta, SoARespostaInteiraComTokenDaMesmaContaServe) {
  // nlohmann dumps object keys in sorted order, so this is
  // {"access_token":"A2","refresh_token":"R2","user":{...}}. The cut at find("refresh_token") + 20
  // ends right after "R2", so both tokens are in the text but the JSON never closes, and it must
  // still be refused.
  const std::string boa = json{{"access_token", "A2"}, {"refresh_token", "R2"}, {"user", {{"id", kUsuario}}}}.dump();
  struct Caso {
    const char *nome;
    std::string resposta, usuarioId, email;
    bool serve;
  } casos[] = {
      {"inteira e da mesma conta", boa, kUsuario, kEmail, true},
      {"cortada depois do token de acesso", boa.substr(0, boa.find("refresh_token") + 20), kUsuario, kEmail, false},
      {"sem token de acesso", json{{"refresh_token", "R2"}, {"user", {{"id", kUsuario}}}}.dump(), kUsuario, kEmail,
       false},
      {"token de acesso vazio", json{{"access_token", ""}, {"user", {{"id", kUsuario}}}}.dump(), kUsuario, kEmail,
       false},
      {"de outra conta", json{{"access_token", "A2"}, {"user", {{"id", "outra"}}}}.dump(), kUsuario, kEmail, false},
      {"sem o usuário na resposta", json{{"access_token", "A2"}}.dump(), kUsuario, kEmail, false},
      {"sessão sem id: o mesmo e-mail em outra caixa",
       json{{"access_token", "A2"}, {"user", {{"id", "x"}, {"email", "Caixa@Loja.Tarvio.TEST"}}}}.dump(), "", kEmail,
       true},
      {"sessão sem id: outro e-mail",
       json{{"access_token", "A2"}, {"user", {{"id", "x"}, {"email", "gerente@loja.tarvio.test"}}}}.dump(), "", kEmail,
       false},
      {"não é JSON", "<html>", kUsuario, kEmail, false},
      {"uma lista", "[]", kUsuario, kEmail, false},
  };
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.nome);
    // Only acesso is checked below. refresh is preset just so that an untouched value would differ
    // from any real result.
    std::string acesso = "lixo", refresh = "lixo";
    EXPECT_EQ(TokenDaMesmaConta(c.resposta, c.usuarioId, c.email, acesso, refresh), c.serve);
    EXPECT_EQ(acesso, c.serve ? "A2" : "");
  }
}

// Each test starts from an operator who logged in online and was saved for offline use. Her
// password was then changed on the server and every session revoked, so the session's tokens are
// refused and it is flagged lost. antes keeps that state for SessaoIgual to compare against.
class SenhaNova : public AmbienteLogin {
protected:
  TSessao antes;

  void SetUp() override {
    AmbienteLogin::SetUp();
    f.reset();
    // A operadora entrou online e ficou guardada; depois a senha dela foi trocada e a sessão revogada.
    const auto t = s->Entrar(kEmail, "caixa2025");
    ASSERT_FALSE(t.acesso.empty()) << s->UltimoErro();
    AlterarSessao([&](TSessao &x) {
      x.Token = t.acesso;
      x.Refresh = t.refresh;
      x.UsuarioId = t.usuarioId;
      x.Email = kEmail;
      x.EmpresaId = kLojaAmostra;
      x.Vendedor = "Ana Caixa";
    });
    // This writes the operator under this key into operadoras.json together with her refresh
    // token, which the tests later read back.
    ASSERT_TRUE(LembrarOperadora("52998224725", "caixa2025"));
    s->Semear({{"usuarios", {{{"email", kEmail}, {"senha", "novaSenha26"}}}}});
    // Revoking after the login makes the tokens copied into the session above invalid on the
    // server.
    s->RevogarTudo();
    DefinirSessaoPerdida(true);
    antes = Sessao();
    // The log is cleared so it holds only requests made by the test body. The success test expects
    // exactly one entry.
    s->LimparLog();
  }
  // The lost flag, the main-wait hook and the modal driver are process-wide, so each one is undone
  // before the next test.
  void TearDown() override {
    DefinirSessaoPerdida(false);
    DefinirEsperaPrincipal({});
    plat::ModalForm::SetTestDriver(nullptr);
    AmbienteLogin::TearDown();
  }

  static void Digitar(TFormSenha &j, const std::string &texto) {
    for (char ch : texto)
      j.KeyPress(std::string(1, ch));
  }
  // KeyDown is given a local int rather than the constant itself.
  static void Tecla(TFormSenha &j, int vk) {
    int k = vk;
    j.KeyDown(k, {});
  }
  // "Unchanged" means the same access token, refresh token and user id, with the session still
  // flagged lost.
  void SessaoIgual() {
    const TSessao agora = Sessao();
    EXPECT_EQ(agora.Token, antes.Token);
    EXPECT_EQ(agora.Refresh, antes.Refresh);
    EXPECT_EQ(agora.UsuarioId, antes.UsuarioId);
    EXPECT_TRUE(SessaoPerdida());
  }
  // The file is parsed without exceptions, so unreadable content gives a discarded value instead
  // of throwing.
  json Operadoras() {
    std::string t;
    plat::ReadFile(Pasta() + "operadoras.json", t);
    return json::parse(t, nullptr, false);
  }
};

TEST_F(SenhaNova, TentativaQueNaoServeDeixaASessaoComoEstava) {
  const std::string outra = json{{"access_token", "A-outra"},
                                 {"refresh_token", "R-outra"},
                                 {"user", {{"id", "0b0c5a2e-0000-4000-8000-0000000000a2"}}}}
                                .dump();
  const std::string boa =
      json{{"access_token", "A-nova"}, {"refresh_token", "R-nova"}, {"user", {{"id", kUsuario}}}}.dump();
  struct Caso {
    const char *nome;
    std::string senha;
    standin::Falha falha; // status 0 = o servidor responde de verdade
    const char *status;
    bool campoLimpo;
  };
  // This builds a failure that replaces the server's real answer with the given status and body.
  auto Resposta = [](int st, std::string corpo) {
    standin::Falha f;
    f.status = st;
    f.corpo = std::move(corpo);
    return f;
  };
  standin::Falha queda;
  // resetar drops the connection, which is the "no answer" case.
  queda.resetar = true;
  // campoLimpo is true only when the password itself was wrong or empty. Network and response
  // failures keep the typed text so the operator can simply retry.
  const std::vector<Caso> casos = {
      {"senha vazia", "", {}, "Digite a senha.", true},
      {"senha antiga", "caixa2025", {}, "Senha incorreta.", true},
      {"sem resposta", "novaSenha26", queda, "Sem conexão com o servidor. Tente de novo.", false},
      {"resposta cortada", "novaSenha26", Resposta(200, boa.substr(0, boa.size() / 2)), "Não deu certo. Tente de novo.",
       false},
      {"sem token de acesso", "novaSenha26", Resposta(200, json{{"user", {{"id", kUsuario}}}}.dump()),
       "Não deu certo. Tente de novo.", false},
      {"conta de outra pessoa", "novaSenha26", Resposta(200, outra), "Não deu certo. Tente de novo.", false},
  };
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.nome);
    // With no status and no reset, the real server answers. For the old password it refuses, which
    // gives "Senha incorreta.".
    if (c.falha.status || c.falha.resetar)
      s->FalharProximas("POST", "/auth/v1/token", 1, c.falha);
    MarcarRede(true);
    TFormSenha j("Ana Caixa");
    Digitar(j, c.senha);
    Tecla(j, plat::VK_RETURN);
    EXPECT_EQ(j.Status, c.status);
    EXPECT_FALSE(j.Renovada);
    EXPECT_FALSE(j.Fechada);
    EXPECT_EQ(j.CampoSenha.Texto().empty(), c.campoLimpo);
    SessaoIgual();
    // This drops any injected failure the case did not use up, so it cannot affect the next case.
    s->LimparFalhas();
  }
  // After every refused attempt, the stored operator still holds the old refresh token.
  EXPECT_EQ(Operadoras()["52998224725"].value("refresh", ""), antes.Refresh);
}

TEST_F(SenhaNova, ASenhaCertaTrocaOsDoisTokensJuntosEGuardaOAcesso) {
  // Enquanto o pedido espera a resposta, quem lê a sessão (o enviador, a sincronia) continua vendo o token da
  // operadora: nunca um vazio.
  std::vector<std::string> vistos;
  // The hook runs while the main thread waits for the request and records the token it sees each
  // time.
  DefinirEsperaPrincipal({0, [&] { vistos.push_back(SessaoToken()); }});
  // The 300 ms delay keeps the request pending long enough for the hook to run at least once. The
  // ASSERT on vistos relies on this.
  s->FalharProximas("POST", "/auth/v1/token", 1, [] {
    standin::Falha f;
    f.atrasoMs = 300;
    return f;
  }());
  TFormSenha j("");
  Digitar(j, "novaSenha26");
  Tecla(j, plat::VK_RETURN);
  ASSERT_TRUE(j.Renovada) << j.Status;
  EXPECT_TRUE(j.Fechada);
  EXPECT_FALSE(SessaoPerdida());
  ASSERT_FALSE(vistos.empty());
  // Every token seen during the wait is the old one, so the session was never emptied before the
  // new pair arrived.
  EXPECT_TRUE(std::all_of(vistos.begin(), vistos.end(), [&](const std::string &t) { return t == antes.Token; }));

  const TSessao depois = Sessao();
  EXPECT_NE(depois.Token, antes.Token);
  EXPECT_NE(depois.Refresh, antes.Refresh);
  EXPECT_EQ(depois.UsuarioId, antes.UsuarioId);
  // O pedido da senha foi com a chave pública como portador, não com o token recusado nem sem nada.
  const json log = s->Log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["caminho"], "/auth/v1/token");
  EXPECT_EQ(log[0]["headers"]["Authorization"], std::string("Bearer ") + standin::TServidorTeste::ChavePublica());
  // The body holds exactly the session email and the typed password, with no other fields.
  EXPECT_EQ(json::parse(log[0]["corpo"].get<std::string>()), json({{"email", kEmail}, {"password", "novaSenha26"}}));
  // O arquivo das operadoras tem o refresh novo (e a senha nova para entrar sem internet).
  EXPECT_EQ(Operadoras()["52998224725"].value("refresh", ""), depois.Refresh);
  // conhecido is an output of ConferirLoginOffline and is not checked here.
  bool conhecido = false;
  EXPECT_TRUE(ConferirLoginOffline("52998224725", "novaSenha26", conhecido));
  // O token novo vale no servidor.
  EXPECT_EQ(s->Rest("GET", "/rest/v1/empresas?select=id", "", depois.Token).status, 200);
}

TEST_F(SenhaNova, TeclasECliquesDaJanela) {
  const TGeometriaSenha g = GeometriaSenha();
  // This gives the integer center of a rectangle. For example, Left 10 and Right 21 give x = 15.
  auto meio = [](const TRect &r) { return std::pair<int, int>{(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2}; };
  struct Caso {
    const char *nome;
    std::function<void(TFormSenha &)> fazer;
    bool fechada;
    const char *status;
  };
  // None of these cases reaches the server. Esc, "Agora não" and a system close all close the
  // window without renewing. Right-clicking Entrar does nothing, and submitting an empty field
  // only sets the status.
  const std::vector<Caso> casos = {
      {"Esc", [](TFormSenha &j) { Tecla(j, plat::VK_ESCAPE); }, true, ""},
      {"Agora não",
       [&](TFormSenha &j) {
         auto [x, y] = meio(g.AgoraNao);
         j.MouseDown(plat::MouseButton::Left, x, y, {});
       },
       true, ""},
      {"fechar pelo sistema", [](TFormSenha &j) { j.Modal.Window().Close(); }, true, ""},
      {"Enter sem senha", [](TFormSenha &j) { Tecla(j, plat::VK_RETURN); }, false, "Digite a senha."},
      {"Entrar sem senha",
       [&](TFormSenha &j) {
         auto [x, y] = meio(g.Entrar);
         j.MouseDown(plat::MouseButton::Left, x, y, {});
       },
       false, "Digite a senha."},
      {"botão direito no Entrar",
       [&](TFormSenha &j) {
         auto [x, y] = meio(g.Entrar);
         j.MouseDown(plat::MouseButton::Right, x, y, {});
       },
       false, ""},
      {"Backspace apaga um caractere",
       [](TFormSenha &j) {
         Digitar(j, "abc");
         Tecla(j, plat::VK_BACK);
       },
       false, ""},
  };
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.nome);
    TFormSenha j("Ana Caixa");
    c.fazer(j);
    EXPECT_EQ(j.Fechada, c.fechada);
    EXPECT_FALSE(j.Renovada);
    EXPECT_EQ(j.Status, c.status);
    SessaoIgual();
  }
  // The log is empty, so no case above sent any request.
  EXPECT_TRUE(s->Log().empty()); // nada disso chamou o servidor
  TFormSenha j("Ana Caixa");
  Digitar(j, "abc");
  Tecla(j, plat::VK_BACK);
  EXPECT_EQ(j.CampoSenha.Texto(), "ab");
  // The visible text shows one asterisk per typed character.
  EXPECT_EQ(j.CampoSenha.TextoVisivel(), "**");
  // A mão sobre os dois botões; a seta no resto.
  for (auto [r, mao] : {std::pair{g.Entrar, true}, {g.AgoraNao, true}, {g.Campo, false}, {g.Titulo, false}}) {
    auto [x, y] = meio(r);
    j.MouseMove(x, y);
    EXPECT_EQ(j.Modal.Window().CurrentCursor() == plat::Cursor::Hand, mao);
  }
}

TEST_F(SenhaNova, DesenhoComONomeOuQuemAbriuOCaixa) {
  // An empty name falls back to the phrase "quem abriu o caixa" in the body text.
  for (auto [nome, esperado] : {std::pair{"Ana Caixa", "Ana Caixa"}, {"", "quem abriu o caixa"}}) {
    SCOPED_TRACE(esperado);
    TFormSenha j(nome);
    j.Status = "Senha incorreta.";
    std::vector<std::string> textos;
    // Text capture covers only this offscreen render. It is switched off right after, so later
    // drawing never writes into this local vector.
    DefinirTextosDesenhados(&textos);
    auto tela = j.Modal.Window().RenderOffscreen();
    DefinirTextosDesenhados(nullptr);
    EXPECT_EQ(tela->Width(), 460);
    EXPECT_EQ(tela->Height(), 400);
    EXPECT_EQ(j.Modal.Window().Caption(), "Tarvio");
    const std::string corpo = "O login deste caixa venceu (a senha pode ter sido trocada). Digite a senha de " +
                              std::string(esperado) + " para voltar a enviar as vendas. O caixa continua aberto.";
    for (const std::string &t : {std::string("Entre de novo"), corpo, std::string("Entrar"), std::string("Agora não"),
                                 std::string("Senha incorreta.")})
      EXPECT_NE(std::find(textos.begin(), textos.end(), t), textos.end()) << t;
    // Cantos arredondados: o canto fica de fora, o meio da borda de cima já é o cartão branco.
    EXPECT_NE(tela->PixelAt(2, 2) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(tela->PixelAt(230, 2) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(tela->PixelAt(2, 200) & 0xFFFFFF, 0xFFFFFFu);
  }
}

// A demonstração responde como a janela de verdade a uma senha recusada, sem chamar o servidor, e só fecha com Esc
// ou "Agora não".
TEST_F(SenhaNova, DemonstracaoNaoChamaOServidor) {
  const auto meio = [](const TRect &r) { return std::pair{(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2}; };
  for (bool pelaTecla : {true, false}) {
    SCOPED_TRACE(pelaTecla ? "Esc" : "Agora não");
    TFormSenha j("Maria Oliveira");
    // In demo mode any non-empty password gets "Senha incorreta." and the field is cleared. The
    // log check at the end confirms no request is made.
    j.Demo = true;
    Tecla(j, plat::VK_RETURN);
    EXPECT_EQ(j.Status, "Digite a senha.");
    // Submitting by Enter and by clicking Entrar must behave the same way.
    for (int vez = 0; vez < 2; ++vez) { // pelo Enter e pelo botão "Entrar"
      Digitar(j, "novaSenha26");
      if (vez == 0) {
        Tecla(j, plat::VK_RETURN);
      } else {
        auto [x, y] = meio(GeometriaSenha().Entrar);
        j.MouseDown(plat::MouseButton::Left, x, y, {});
      }
      EXPECT_EQ(j.Status, "Senha incorreta.");
      EXPECT_TRUE(j.CampoSenha.Texto().empty());
      EXPECT_FALSE(j.Fechada);
      EXPECT_FALSE(j.Renovada);
    }
    if (pelaTecla) {
      Tecla(j, plat::VK_ESCAPE);
    } else {
      auto [x, y] = meio(GeometriaSenha().AgoraNao);
      j.MouseDown(plat::MouseButton::Left, x, y, {});
    }
    EXPECT_TRUE(j.Fechada);
    EXPECT_FALSE(j.Renovada);
  }
  SessaoIgual();
  EXPECT_TRUE(s->Log().empty());
}

// The test driver stands in for the modal loop. It gets the form once, types the new password and
// presses Enter, so PedirSenhaNova returns true after renewing.
TEST_F(SenhaNova, PedirSenhaNovaRodaAJanelaModalAteRenovar) {
  plat::Form dona;
  dona.SetBounds(0, 0, 1024, 768);
  dona.Show();
  int rodadas = 0;
  plat::ModalForm::SetTestDriver([&](plat::Form &j) {
    ++rodadas;
    EXPECT_TRUE(j.Visible());
    EXPECT_EQ(j.Width(), 460);
    // Centered on the 1024-wide owner window: (1024 - 460) / 2 = 282.
    EXPECT_EQ(j.Left(), (1024 - 460) / 2); // centrada sobre a dona
    for (char ch : std::string("novaSenha26"))
      j.OnKeyPress(std::string(1, ch));
    int vk = plat::VK_RETURN;
    j.OnKeyDown(vk, {});
  });
  EXPECT_TRUE(PedirSenhaNova("Ana Caixa", &dona));
  EXPECT_EQ(rodadas, 1);
  EXPECT_FALSE(SessaoPerdida());

  // Quem sai da janela sem terminar (o usuário fechou) fica com "Agora não": a sessão segue perdida.
  DefinirSessaoPerdida(true);
  antes = Sessao();
  // A driver that does nothing ends the window without renewing. PedirSenhaNova then returns false
  // and the session stays lost with the same tokens.
  plat::ModalForm::SetTestDriver([](plat::Form &) {});
  EXPECT_FALSE(PedirSenhaNova("Ana Caixa", &dona));
  SessaoIgual();
}

} // namespace
