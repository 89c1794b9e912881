// A entrada sem internet, a entrada automática da operadora lembrada e a troca de operadora.
#include "tests/core/auth/ambiente_login.h"

#include "core/auth/uoperadoras.h"
#include "platform/clock.h"

#include <nlohmann/json.hpp>

using nlohmann::json;

namespace {
constexpr const char *kSemInternet = "Sem internet: entrando com os dados guardados neste computador.";

class Offline : public AmbienteLogin {
protected:
  void TearDown() override {
    plat::test_clock::Release();
    AmbienteLogin::TearDown();
  }
  json Operadoras() {
    std::string t;
    plat::ReadFile(Pasta() + "operadoras.json", t);
    return json::parse(t, nullptr, false);
  }
};
} // namespace

TEST_F(Offline, SemRedeEntraQuemJaEntrouAquiERecusaOResto) {
  Entrar("52998224725", "caixa2025");
  ASSERT_EQ(entradas, 1) << f->TextoStatus();
  DerrubarServidor();
  DefinirSessao(TSessao{});
  LimparCatalogo();
  struct Caso {
    const char *oque, *login, *senha, *mensagem;
    bool entra;
  } casos[] = {
      {"senha errada de quem é conhecido", "529.982.247-25", "errada", "CPF ou senha incorretos.", false},
      {"desconhecido", "outra@loja.tarvio.test", "caixa2025",
       "Sem conexão com o servidor. Entre uma vez com a internet neste computador para poder entrar sem ela.", false},
      {"conhecida pelo CPF com outra pontuação", "529 982 247 25", "caixa2025", kSemInternet, true},
  };
  for (const Caso &k : casos) {
    SCOPED_TRACE(k.oque);
    entradas = 0;
    MarcarRede(true);
    Entrar(k.login, k.senha);
    EXPECT_EQ(entradas, k.entra ? 1 : 0);
    ASSERT_FALSE(f->Mensagens.empty());
    EXPECT_EQ(f->Mensagens.back(), k.mensagem);
  }
  // A sessão veio do registro guardado, com os produtos do cache.
  EXPECT_EQ(SessaoEmpresaId(), kLojaAmostra);
  EXPECT_EQ(SessaoVendedor(), "Ana Caixa");
  EXPECT_TRUE(SessaoToken().empty());
  EXPECT_EQ(Catalogo.Count(), 300);
}

TEST_F(Offline, OperadoraLembradaEntraSozinhaDepoisDe400ms) {
  // "operadoras.json" semeado à mão com o refresh de uma sessão de verdade: ninguém digita nada.
  const auto t = s->Entrar("caixa@loja.tarvio.test", "caixa2025");
  ASSERT_FALSE(t.refresh.empty()) << s->UltimoErro();
  json registro = {{"sal", "{0}"},
                   {"marca", HashSenhaLocal("caixa2025", "{0}")},
                   {"user_id", t.usuarioId},
                   {"email", "caixa@loja.tarvio.test"},
                   {"empresa_id", kLojaAmostra},
                   {"empresa_nome", "Mercado Exemplo"},
                   {"papel", "caixa"},
                   {"vendedor", "Ana Caixa"},
                   {"vendedor_id", ""},
                   {"refresh", t.refresh},
                   {"exige_cancel", false},
                   {"pode_liberar", true},
                   {"suporte", false}};
  ASSERT_TRUE(plat::ForceDirectories(Pasta()));
  ASSERT_TRUE(plat::WriteFileAtomic(Pasta() + "operadoras.json", json{{"caixa@loja.tarvio.test", registro},
                                                                      {"_ultima", "caixa@loja.tarvio.test"},
                                                                      {"_lembrada", "caixa@loja.tarvio.test"}}
                                                                     .dump()));
  NovaJanela();
  ASSERT_TRUE(f->RestaurarLembrado());
  plat::test_clock::Freeze(1000000, plat::EncodeDateTime(2025, 3, 1, 12, 0, 0));
  f->ArmarLoginAutomatico();
  EXPECT_TRUE(f->EntradaAutomatica);
  plat::test_clock::Advance(399);
  plat::app::FireDueTimers();
  EXPECT_EQ(entradas, 0);
  plat::test_clock::Advance(1);
  plat::app::FireDueTimers();
  ASSERT_EQ(entradas, 1) << f->TextoStatus();
  EXPECT_EQ(f->Mensagens.front(), "Entrando com a conta deste computador (Ana Caixa)…");
  EXPECT_FALSE(SessaoToken().empty());
  EXPECT_EQ(SessaoVendedorId(), "vend-0001"); // achado no servidor, o registro não tinha
  EXPECT_EQ(Catalogo.Count(), 300);
  EXPECT_FALSE(f->EntradaAutomatica);
  EXPECT_FALSE(f->Entrando);
  // A renovação guardou o refresh novo no registro.
  EXPECT_NE(Operadoras()["caixa@loja.tarvio.test"]["refresh"], t.refresh);
  EXPECT_EQ(EsperaPrincipal().LimiteEspera, 0);
  EXPECT_FALSE(EsperaPrincipal().AoEsperar);
}

TEST_F(Offline, AutomaticaSemRedeESemProdutosPedeASenha) {
  Entrar("caixa@loja.tarvio.test", "caixa2025");
  ASSERT_EQ(entradas, 1) << f->TextoStatus();
  DerrubarServidor();
  struct Caso {
    const char *oque;
    bool comCache;
    const char *mensagem;
  } casos[] = {
      {"com produtos guardados", true, "Sem internet: usando os dados guardados neste computador."},
      {"sem produtos guardados", false, "Sem internet e sem produtos guardados. Entre com a senha."},
  };
  for (const Caso &k : casos) {
    SCOPED_TRACE(k.oque);
    if (!k.comCache)
      std::filesystem::remove(Pasta() + "catalogo-" + kLojaAmostra + ".json");
    entradas = 0;
    MarcarRede(true);
    NovaJanela();
    ASSERT_TRUE(f->RestaurarLembrado());
    f->EntrarComContaDoComputador();
    EXPECT_EQ(entradas, k.comCache ? 1 : 0);
    EXPECT_EQ(f->Mensagens.back(), k.mensagem);
    EXPECT_EQ(f->Foco, k.comCache ? 0 : 1); // sem entrar, o foco vai para a senha
  }
}

TEST_F(Offline, TrocaDeOperadoraNaoLevaAsPermissoesNemORefresh) {
  Entrar("gerente@loja.tarvio.test", "gerente2025");
  ASSERT_EQ(entradas, 1) << f->TextoStatus();
  ASSERT_TRUE(Permissoes().PodeLiberar);
  const std::string refreshGerente = Operadoras()["gerente@loja.tarvio.test"]["refresh"];
  // A caixa entra e a leitura das permissões falha: nada do gerente pode ficar.
  standin::Falha falha;
  falha.status = 500;
  s->FalharProximas("GET", "/rest/v1/empresas*", 5, falha);
  Entrar("52998224725", "caixa2025");
  ASSERT_EQ(entradas, 2) << f->TextoStatus();
  EXPECT_FALSE(Permissoes().PodeLiberar);
  EXPECT_FALSE(Permissoes().ExigeCancel);
  EXPECT_EQ(Permissoes().PluDigitos, 0);
  const json ops = Operadoras();
  EXPECT_EQ(ops["gerente@loja.tarvio.test"]["refresh"], refreshGerente);
  EXPECT_TRUE(ops["gerente@loja.tarvio.test"]["pode_liberar"].get<bool>());
  EXPECT_FALSE(ops["52998224725"]["pode_liberar"].get<bool>());
  EXPECT_NE(ops["52998224725"]["refresh"], refreshGerente);
}
