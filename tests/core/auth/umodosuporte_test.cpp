// O suporte entrando numa loja pelo login de verdade, contra o servidor substituto: a escolha conduzida como o
// agente faria, as recusas com as frases da tela, e o que um login de suporte nunca deixa no caixa (a loja do
// caixa trocada, a operadora lembrada, o acesso sem internet). A loja é solta no logout, e uma falha ali só
// fica no registro de eventos.
#include "tests/core/auth/ambiente_login.h"

#include "app/uaplicacao.h"
#include "core/auth/uoperadoras.h"
#include "core/uvigia.h"
#include "data/uenviador.h"
#include "data/uturno.h"
#include "platform/canvas.h"
#include "platform/keys.h"
#include "platform/modalform.h"

#include <nlohmann/json.hpp>

#include <algorithm>

using nlohmann::json;

namespace {

constexpr const char *kAgente = "0b0c5a2e-0000-4000-8000-0000000000b1";
constexpr const char *kPadaria = "0b0c5a2e-0000-4000-8000-000000000002";
constexpr const char *kEmporio = "0b0c5a2e-0000-4000-8000-000000000003";

class Suporte : public AmbienteLogin {
protected:
  // O que a escolha mostrou e o que o condutor faz nela.
  int escolhas = 0;
  std::vector<std::string> textos;
  std::string digitar;
  int tecla = plat::VK_RETURN;

  void SetUp() override {
    AmbienteLogin::SetUp();
    plat::ModalForm::SetTestDriver([this](plat::Form &j) {
      ++escolhas;
      DefinirTextosDesenhados(&textos);
      j.RenderOffscreen();
      DefinirTextosDesenhados(nullptr);
      for (size_t i = 0; i < digitar.size();) {
        const unsigned char b = static_cast<unsigned char>(digitar[i]);
        const size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : 3;
        j.OnKeyPress(digitar.substr(i, n));
        i += n;
      }
      if (tecla) {
        int vk = tecla;
        j.OnKeyDown(vk, {});
      }
    });
    // Este caixa é do Empório: a escolha marca e pré-seleciona essa loja.
    ASSERT_TRUE(GravarLojaDoCaixa(kEmporio, "Empório Central"));
  }
  void TearDown() override {
    plat::ModalForm::SetTestDriver(nullptr);
    DefinirModoSuporte(false);
    DefinirSuporteLembrado(false);
    AmbienteLogin::TearDown();
  }

  std::string LojaDoCaixa() {
    std::string t;
    plat::ReadFile(Pasta() + "loja-do-caixa.txt", t);
    return t;
  }
  bool Mostrou(const std::string &t) const { return std::find(textos.begin(), textos.end(), t) != textos.end(); }
  json VinculosDoAgente() {
    json r = json::array();
    for (const json &l : s->Tabela("usuarios_empresa"))
      if (l.value("user_id", "") == kAgente)
        r.push_back(l);
    for (const json &l : s->Tabela("vendedores"))
      if (l.value("user_id", "") == kAgente)
        r.push_back(l);
    return r;
  }
  int Chamadas(const std::string &funcao) {
    int n = 0;
    for (const json &e : s->Log())
      n += e.value("caminho", "") == "/rest/v1/rpc/" + funcao;
    return n;
  }
};

TEST_F(Suporte, AgenteEscolheALojaPelaBuscaEEntraSemDeixarRastro) {
  digitar = "sao JOAO";
  Entrar("suporte@tarvio.test", "suporte2025");
  ASSERT_EQ(entradas, 1) << f->TextoStatus();
  EXPECT_EQ(escolhas, 1);
  // A escolha abriu com as duas lojas de suporte ligado e a deste caixa marcada.
  EXPECT_TRUE(Mostrou("2 LOJAS"));
  EXPECT_TRUE(Mostrou("ESTE CAIXA"));
  EXPECT_TRUE(Mostrou("Empório Central"));
  EXPECT_TRUE(Mostrou("Padaria São João"));
  EXPECT_FALSE(Mostrou("Quitanda Fechada"));

  EXPECT_TRUE(ModoSuporte());
  const TSessao ss = Sessao();
  EXPECT_EQ(ss.EmpresaId, kPadaria);
  EXPECT_EQ(ss.EmpresaNome, "Padaria São João");
  EXPECT_EQ(ss.Vendedor, "Suporte suporte");
  EXPECT_FALSE(ss.VendedorId.empty());
  json entrada;
  for (const json &e : s->Log())
    if (e.value("caminho", "") == "/rest/v1/rpc/suporte_entrar_loja")
      entrada = json::parse(e.value("corpo", ""), nullptr, false);
  EXPECT_EQ(entrada, json({{"p_empresa_id", kPadaria}, {"p_origem", "lite"}}));

  // Nada de rastro: a loja do caixa continua a do Empório, ninguém é lembrado, nenhum acesso sem internet.
  EXPECT_EQ(LojaDoCaixa(), std::string(kEmporio) + "\nEmpório Central\n");
  EXPECT_FALSE(SuporteLembrado());
  EXPECT_FALSE(plat::FileExists(Pasta() + "operadoras.json"));
  for (const json &a : s->Tabela("acessos_offline"))
    EXPECT_NE(a.value("user_id", ""), kAgente);
  bool conhecido = false;
  EXPECT_FALSE(ConferirLoginOffline("suporte@tarvio.test", "suporte2025", conhecido));

  // Saindo, a loja é solta no servidor: o vínculo e o vendedor somem.
  ASSERT_EQ(VinculosDoAgente().size(), 2u);
  SairLojaSuporte();
  EXPECT_FALSE(ModoSuporte());
  EXPECT_TRUE(VinculosDoAgente().empty());
}

TEST_F(Suporte, EscolhaQueNaoTerminaNaoEntra) {
  const auto Falha = [](int status, json corpo) {
    standin::Falha f;
    f.status = status;
    f.corpo = corpo.dump();
    return f;
  };
  struct Caso {
    const char *nome;
    const char *funcao; // a RPC que responde diferente ("" = nenhuma)
    standin::Falha falha;
    int tecla;
    const char *mensagem;
    int escolhas;
  };
  const std::vector<Caso> casos = {
      {"Esc", "", {}, plat::VK_ESCAPE, "Entrada de suporte cancelada.", 1},
      {"a janela fechada", "", {}, 0, "Entrada de suporte cancelada.", 1},
      {"nenhuma loja", "suporte_lojas", Falha(200, json::array()), plat::VK_RETURN,
       "Nenhuma loja com o suporte ligado.", 0},
      {"lista com erro", "suporte_lojas", Falha(500, json::object()), plat::VK_RETURN,
       "Não consegui listar as lojas: O servidor respondeu 500.", 0},
      {"lista que não é JSON", "suporte_lojas",
       [] {
         standin::Falha f;
         f.status = 200;
         f.corpo = "[{\"id\":";
         return f;
       }(),
       plat::VK_RETURN, "Não consegui listar as lojas: Resposta inesperada do servidor.", 0},
      {"conta de loja", "suporte_entrar_loja",
       Falha(200, {{"ok", false}, {"erro", "esta conta ja pertence a uma loja; use a conta de suporte"}}),
       plat::VK_RETURN, "Esta conta já pertence a uma loja. Entre com a conta de suporte.", 1},
      {"suporte desligado", "suporte_entrar_loja",
       Falha(200, {{"ok", false}, {"erro", "a loja esta com o suporte desligado"}}), plat::VK_RETURN,
       "Esta loja está com o suporte desligado.", 1},
      {"outra recusa vem como veio", "suporte_entrar_loja", Falha(200, {{"ok", false}, {"erro", "Loja em manutenção"}}),
       plat::VK_RETURN, "Loja em manutenção", 1},
      {"recusa sem texto", "suporte_entrar_loja", Falha(200, {{"ok", false}}), plat::VK_RETURN,
       "Não foi possível entrar nesta loja.", 1},
      {"resposta que não é objeto", "suporte_entrar_loja", Falha(200, json::array()), plat::VK_RETURN,
       "Resposta inesperada do servidor.", 1},
      {"entrada com erro", "suporte_entrar_loja", Falha(500, json::object()), plat::VK_RETURN,
       "O servidor respondeu 500.", 1},
  };
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.nome);
    if (*c.funcao)
      s->FalharProximas("POST", std::string("/rest/v1/rpc/") + c.funcao, 1, c.falha);
    escolhas = 0;
    entradas = 0;
    tecla = c.tecla;
    MarcarRede(true);
    NovaJanela();
    Entrar("suporte@tarvio.test", "suporte2025");
    EXPECT_EQ(entradas, 0);
    EXPECT_EQ(escolhas, c.escolhas);
    EXPECT_NE(f->TextoStatus().find(c.mensagem), std::string::npos) << f->TextoStatus();
    EXPECT_FALSE(ModoSuporte());
    EXPECT_FALSE(f->Entrando); // a janela de login voltou a aceitar a senha
    EXPECT_TRUE(VinculosDoAgente().empty());
    s->LimparFalhas();
  }
}

TEST_F(Suporte, QuemNaoEAgenteNaoVeAEscolha) {
  // Sem loja e sem ser agente: a frase do login, sem janela de escolha, e o servidor não lista loja nenhuma.
  s->Semear({{"usuarios", {{{"email", "solto@tarvio.test"}, {"senha", "solto2025"}}}}});
  Entrar("solto@tarvio.test", "solto2025");
  EXPECT_EQ(entradas, 0);
  EXPECT_EQ(escolhas, 0);
  EXPECT_NE(f->TextoStatus().find("Este login não está ligado a nenhuma loja."), std::string::npos);
  const auto t = s->Entrar("solto@tarvio.test", "solto2025");
  EXPECT_EQ(s->Rest("POST", "/rest/v1/rpc/suporte_lojas", "{}", t.acesso).Json(), json::array());
  EXPECT_EQ(s->Rest("POST", "/rest/v1/rpc/suporte_sou_agente", "{}", t.acesso).Json(),
            json::array({{{"agente", false}}}));
  // Uma operadora de loja não entra em outra como suporte.
  const auto caixa = s->Entrar("caixa@loja.tarvio.test", "caixa2025");
  EXPECT_EQ(
      s->Rest("POST", "/rest/v1/rpc/suporte_entrar_loja", json{{"p_empresa_id", kPadaria}}.dump(), caixa.acesso).Json(),
      json({{"ok", false}, {"erro", "esta conta ja pertence a uma loja; use a conta de suporte"}}));
  // E o agente não entra numa loja de suporte desligado.
  const auto agente = s->Entrar("suporte@tarvio.test", "suporte2025");
  EXPECT_EQ(s->Rest("POST", "/rest/v1/rpc/suporte_entrar_loja",
                    json{{"p_empresa_id", "0b0c5a2e-0000-4000-8000-000000000004"}}.dump(), agente.acesso)
                .Json(),
            json({{"ok", false}, {"erro", "a loja esta com o suporte desligado"}}));
}

TEST_F(Suporte, TrocarDeLojaTrocaOVinculoEFalhaAoSoltarSoVaiParaOsEventos) {
  digitar = "emporio";
  Entrar("suporte@tarvio.test", "suporte2025");
  ASSERT_EQ(entradas, 1) << f->TextoStatus();
  digitar = "padaria";
  entradas = 0;
  NovaJanela();
  Entrar("suporte@tarvio.test", "suporte2025"); // um novo login: a loja anterior dá lugar à nova
  ASSERT_EQ(entradas, 1) << f->TextoStatus();
  const json v = VinculosDoAgente();
  ASSERT_EQ(v.size(), 2u);
  for (const json &l : v)
    EXPECT_EQ(l.value("empresa_id", ""), kPadaria);

  // A soltura não chega ao servidor: a operadora não vê nada, o evento fica registrado e o modo desliga.
  standin::Falha queda;
  queda.resetar = true;
  s->FalharProximas("POST", "/rest/v1/rpc/suporte_sair_loja", 1, queda);
  SairLojaSuporte();
  EXPECT_FALSE(ModoSuporte());
  EXPECT_NE(ListarEventos().find("Suporte: a loja não foi solta no servidor"), std::string::npos);
  EXPECT_EQ(Chamadas("suporte_sair_loja"), 1);
  SairLojaSuporte(); // fora do modo suporte: nada vai ao servidor
  EXPECT_EQ(Chamadas("suporte_sair_loja"), 1);
}

TEST_F(Suporte, EntradaLembradaDeSuporteNaoEntraSozinha) {
  // Um arquivo antigo com a operadora lembrada no modo suporte: a partida espera a senha.
  AlterarSessao([](TSessao &x) {
    x.Token = "t";
    x.Refresh = "r";
    x.UsuarioId = kAgente;
    x.Email = "suporte@tarvio.test";
    x.EmpresaId = kPadaria;
    x.EmpresaNome = "Padaria São João";
    x.Vendedor = "Suporte suporte";
  });
  DefinirSuporteLembrado(true);
  ASSERT_TRUE(LembrarOperadora("suporte@tarvio.test", "suporte2025"));
  DefinirSessao(TSessao{});
  DefinirSuporteLembrado(false);
  EXPECT_FALSE(RestaurarLembrada());
  EXPECT_TRUE(SessaoVendedor().empty());
  EXPECT_FALSE(SuporteLembrado());

  // A mesma entrada sem a marca de suporte entra sozinha como sempre.
  std::string t;
  ASSERT_TRUE(plat::ReadFile(Pasta() + "operadoras.json", t));
  json ops = json::parse(t);
  ops["suporte@tarvio.test"]["suporte"] = false;
  ASSERT_TRUE(plat::WriteFileAtomic(Pasta() + "operadoras.json", ops.dump()));
  EXPECT_TRUE(RestaurarLembrada());
}

} // namespace
