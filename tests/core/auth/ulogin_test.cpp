// A entrada com senha contra o servidor substituto por TLS: CPF e e-mail, recusas com as mensagens da tela,
// conta de administrador, sem loja, sem rede, e entrada ruim.
#include "tests/core/auth/ambiente_login.h"

#include "core/auth/uliberacao.h"

#include <nlohmann/json.hpp>

using nlohmann::json;

namespace {
class Login : public AmbienteLogin {};
} // namespace

TEST_F(Login, CpfEEmailEntramEPreparamASessao) {
  struct Caso {
    const char *login, *senha, *vendedor;
  } casos[] = {
      {"529.982.247-25", "caixa2025", "Ana Caixa"},
      {"  Gerente@Loja.Tarvio.Test ", "gerente2025", "Bruno Gerente"},
  };
  for (const Caso &k : casos) {
    SCOPED_TRACE(k.login);
    entradas = 0;
    DefinirSessao(TSessao{});
    LimparCatalogo();
    Entrar(k.login, k.senha);
    ASSERT_EQ(entradas, 1) << f->TextoStatus();
    const TSessao ss = Sessao();
    EXPECT_FALSE(ss.Token.empty());
    EXPECT_EQ(ss.EmpresaId, kLojaAmostra);
    EXPECT_EQ(ss.EmpresaNome, "Mercado Exemplo");
    EXPECT_EQ(ss.EmpEndereco, "Avenida Brasil, 1500 - Jardim Guanabara - Campinas/SP");
    EXPECT_EQ(ss.Vendedor, k.vendedor);
    EXPECT_FALSE(ss.VendedorId.empty());
    EXPECT_TRUE(Permissoes().ExigeCancel); // a loja de amostra exige senha nos cancelamentos
    EXPECT_EQ(Permissoes().PluDigitos, 4);
    EXPECT_EQ(Catalogo.Count(), 300);
    // Fim da entrada: senha limpa, tela de carga escondida, botão de volta.
    EXPECT_TRUE(f->CampoSenha.Texto().empty());
    EXPECT_EQ(f->Etapa, -1);
    EXPECT_FALSE(f->Entrando);
    EXPECT_EQ(f->BotaoEntrar.Legenda, "Entrar");
  }
  // O cache de liberação veio com o segredo e o gerente como liberador; o logo da loja ficou na pasta.
  std::string texto;
  ASSERT_TRUE(plat::ReadFile(ArquivoLiberacao(kLojaAmostra), texto));
  const json cache = json::parse(texto);
  EXPECT_EQ(cache["segredo"].get<std::string>().size(), 64u);
  EXPECT_EQ(cache["liberadores"], json::array({"0b0c5a2e-0000-4000-8000-0000000000a2"}));
  EsperarFioLogo(); // o logo é preparado no fio dele
  EXPECT_TRUE(plat::FileExists(Pasta() + "logo-" + kLojaAmostra + ".png"));
  // Os dois publicaram o acesso sem internet (PBKDF2 de 32 bytes em hex).
  const json acessos = s->Tabela("acessos_offline");
  ASSERT_EQ(acessos.size(), 2u);
  for (const json &a : acessos) {
    EXPECT_EQ(a["marca"].get<std::string>().size(), 64u);
    EXPECT_EQ(a["voltas"], 210000);
  }
}

TEST_F(Login, RecusasMostramAMensagemCerta) {
  s->Semear({{"usuarios", json::array({{{"id", "0b0c5a2e-0000-4000-8000-0000000000b1"},
                                        {"email", "dono@loja.tarvio.test"},
                                        {"senha", "dono2025"}},
                                       {{"id", "0b0c5a2e-0000-4000-8000-0000000000b2"},
                                        {"email", "solto@tarvio.test"},
                                        {"senha", "solto2025"}}})},
             {"tabelas",
              {{"usuarios_empresa", json::array({{{"user_id", "0b0c5a2e-0000-4000-8000-0000000000b1"},
                                                  {"empresa_id", kLojaAmostra},
                                                  {"papel", "dono"}}})}}}});
  struct Caso {
    const char *oque, *login, *senha, *mensagem;
    bool rede; // a recusa passou pelo servidor
  } casos[] = {
      {"vazios", "", "", "Digite o login e a senha.", false},
      {"só espaços", "   ", "x", "Digite o login e a senha.", false},
      {"CPF curto", "123.456", "caixa2025", "CPF ou senha incorretos.", false},
      {"CPF desconhecido", "111.111.111-11", "caixa2025", "CPF ou senha incorretos.", true},
      {"senha errada por CPF", "52998224725", "errada", "CPF/e-mail ou senha incorretos.", true},
      {"senha errada por e-mail", "caixa@loja.tarvio.test", "caixa2026", "CPF/e-mail ou senha incorretos.", true},
      {"senha com emoji", "caixa@loja.tarvio.test", "caixa😀2025", "CPF/e-mail ou senha incorretos.", true},
      {"sem loja", "solto@tarvio.test", "solto2025", "Este login não está ligado a nenhuma loja.", true},
      {"administrador", "dono@loja.tarvio.test", "dono2025",
       "Conta de administrador: este login não é de um vendedor e não pode operar o caixa. Entre com o login da "
       "operadora.",
       true},
      {"login de 10 000 dígitos", nullptr, "x", "CPF ou senha incorretos.", true},
  };
  for (const Caso &k : casos) {
    SCOPED_TRACE(k.oque);
    s->LimparLog();
    Entrar(k.login ? k.login : std::string(10000, '7'), k.senha);
    EXPECT_EQ(entradas, 0);
    ASSERT_FALSE(f->Mensagens.empty());
    EXPECT_EQ(f->Mensagens.back(), k.mensagem);
    EXPECT_EQ(!s->Log().empty(), k.rede);
    EXPECT_TRUE(f->CampoSenha.Texto().empty());
    EXPECT_FALSE(f->Entrando);
  }
}

TEST_F(Login, RespostasDeFormatoErradoDaoMensagemClara) {
  struct Caso {
    const char *oque, *metodo, *caminho, *corpo, *mensagem;
  } casos[] = {
      {"e-mail do CPF não é texto", "POST", "/rest/v1/rpc/email_por_cpf", "{\"email\":1}", "CPF ou senha incorretos."},
      {"token sem access_token", "POST", "/auth/v1/token*", "[1,2,3]", "Resposta inesperada do servidor."},
      {"token que não é JSON", "POST", "/auth/v1/token*", "<html>", "Resposta inesperada do servidor."},
      {"lojas que não são lista", "GET", "/rest/v1/usuarios_empresa*", "{\"x\":1}",
       "Este login não está ligado a nenhuma loja."},
  };
  for (const Caso &k : casos) {
    SCOPED_TRACE(k.oque);
    standin::Falha falha;
    falha.status = 200;
    falha.corpo = k.corpo;
    s->FalharProximas(k.metodo, k.caminho, 1, falha);
    Entrar("52998224725", "caixa2025");
    EXPECT_EQ(entradas, 0);
    ASSERT_FALSE(f->Mensagens.empty());
    EXPECT_EQ(f->Mensagens.back(), k.mensagem);
    s->LimparFalhas();
  }
}

TEST_F(Login, SemRedeDesconhecidoERecusado) {
  DerrubarServidor();
  for (const char *login : {"52998224725", "caixa@loja.tarvio.test"}) {
    SCOPED_TRACE(login);
    MarcarRede(true);
    Entrar(login, "caixa2025");
    EXPECT_EQ(entradas, 0);
    ASSERT_FALSE(f->Mensagens.empty());
    EXPECT_EQ(f->Mensagens.back(), "Sem conexão com o servidor. Entre uma vez com a internet neste computador para "
                                   "poder entrar sem ela.");
  }
}

TEST_F(Login, StatusGuardaSeisLinhas) {
  for (int i = 0; i < 9; ++i)
    f->MostrarMensagem("linha " + std::to_string(i));
  ASSERT_EQ(f->Mensagens.size(), 6u);
  EXPECT_EQ(f->Mensagens.front(), "linha 3");
  EXPECT_EQ(f->TextoStatus(), "linha 3\nlinha 4\nlinha 5\nlinha 6\nlinha 7\nlinha 8");
}
