// Caixa morto no meio de uma cobrança: um processo filho (este mesmo programa) lança um cartão de crédito na
// maquininha do servidor substituto e para a si mesmo num passo com nome (TARVIO_PARAR_EM); o pai o mata com
// SIGKILL ali, o substituto aprova antes, depois ou nunca, e o pai faz a partida seguinte na pasta do filho. Depois
// de cada morte: uma cobrança no servidor por pagamento lançado; toda cobrança aprovada está num registro com
// fora_do_sistema falso ou no aviso e no eventos.log, nunca nos dois; toda pendente foi cancelada ou está no aviso.
// TARVIO_QUEDAS_COBRANCA muda quantas vezes cada passo roda.
#include "ambiente_venda.h"

#include "backend/teste/uservidorteste.h"
#include "sale/ucobranca.h"
#include "tests/comum/pasta_dados_teste.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using nlohmann::json;

namespace {

namespace fs = std::filesystem;

class CobrancaQuedaFilho : public AmbienteVenda {};

// Só roda como filho do teste abaixo (TARVIO_COB_PASTA definido).
TEST_F(CobrancaQuedaFilho, UmCartao) {
  const char *pasta = std::getenv("TARVIO_COB_PASTA");
  if (!pasta)
    GTEST_SKIP() << "só como processo filho do teste de queda";
  const std::string url = std::getenv("TARVIO_COB_URL");
  const bool aprovar = std::getenv("TARVIO_COB_APROVAR") != nullptr;
  std::error_code ec;
  fs::remove_all(raiz, ec);
  setenv("XDG_DATA_HOME", pasta, 1);
  DefinirEnderecos({url, url, "", standin::TServidorTeste::ArquivoCa()});
  MarcarRede(true);
  AlterarSessao([](TSessao &s) {
    s.Token = std::getenv("TARVIO_COB_TOKEN");
    s.UsuarioId = std::getenv("TARVIO_COB_USUARIO");
    s.EmpresaId = "loja-t";
    s.VendedorId = "v1";
  });
  TFormVenda &v = Abrir();
  TConfig c = Config();
  c.MaquininhaIntegrada = true;
  DefinirConfig(c);
  DefinirConfigMaquininha({",credito,", false, false, ",debito,credito,"});
  Lancar("7891000100103");
  Tecla(plat::VK_F1 + 1);
  ASSERT_TRUE(v.Pagto.Visivel);
  v.Pagto.EscolherForma(fpCredito);
  Tecla(plat::VK_RETURN);
  ASSERT_TRUE(CobrancaAberta());
  bool aprovou = false;
  const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < limite) {
    if (aprovar && !aprovou && EstadoCobranca() == TEstadoCob::Aguardando) {
      // O cliente aproxima o cartão.
      TChamada ch;
      ch.ApiPropria = true;
      ch.Metodo = "POST";
      ch.Caminho = "/_teste/cobranca";
      ch.Corpo = R"({"acao":"aprovar"})";
      aprovou = Chamar(ch).Status == 200;
    }
    if (!v.Pagto.Visivel)
      std::_Exit(0);
    CutucarFioCobranca();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    Avancar(500);
  }
  std::_Exit(4); // não devia chegar aqui: o pai mata no passo
}

struct TVariante {
  const char *passo;
  bool filhoAprova;     // o filho aprova assim que a cobrança chega à maquininha
  const char *servidor; // sem o filho aprovar: o substituto aprova "antes" ou "depois" da morte, ou "nunca"
};

// O que a partida seguinte encontrou.
struct TDesfecho {
  std::string estado; // da cobrança no servidor, depois da partida
  int registros = 0;  // vendas na fila com o cartão (fora_do_sistema falso)
  bool avisoAprovada = false, avisoSemId = false, noEventos = false;
};

pid_t IniciarFilho(const std::string &pasta, const TVariante &v, const std::string &url,
                   const standin::TServidorTeste::Tokens &t) {
  static const std::string programa = fs::read_symlink("/proc/self/exe").string();
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("TARVIO_COB_PASTA", pasta.c_str(), 1);
    setenv("TARVIO_COB_URL", url.c_str(), 1);
    setenv("TARVIO_COB_TOKEN", t.acesso.c_str(), 1);
    setenv("TARVIO_COB_USUARIO", t.usuarioId.c_str(), 1);
    setenv("TARVIO_PARAR_EM", v.passo, 1);
    if (v.filhoAprova)
      setenv("TARVIO_COB_APROVAR", "1", 1);
    std::freopen("/dev/null", "w", stdout);
    execl(programa.c_str(), programa.c_str(), "--gtest_filter=CobrancaQuedaFilho.UmCartao", nullptr);
    std::_Exit(127);
  }
  return pid;
}

TEST(CobrancaQueda, MortoEmCadaPasso) {
  const char *n = std::getenv("TARVIO_QUEDAS_COBRANCA");
  const int vezes = n && *n ? std::atoi(n) : 20;
  TPastaDadosTeste pastaPai;
  standin::TServidorTeste s{standin::TServidorTeste::Opcoes{true, "", 36000}};
  ASSERT_GT(s.Porta(), 0) << s.UltimoErro();
  s.Semear(
      {{"tabelas",
        {{"empresas", json::array({{{"id", "loja-t"}, {"nome", "Loja T"}}})},
         {"usuarios_empresa",
          json::array(
              {{{"user_id", "00000000-0000-4000-8000-0000000000c1"}, {"empresa_id", "loja-t"}, {"papel", "caixa"}}})},
         {"maquininha_stone",
          json::array({{{"empresa_id", "loja-t"}, {"caixa", "001"}, {"ativo", true}, {"formas", {"credito"}}}})}}}});
  const auto tokens = s.Entrar("caixa@tarvio.test", "caixa123");
  ASSERT_FALSE(tokens.acesso.empty()) << s.UltimoErro();
  DefinirEnderecos({s.Url(), s.Url(), "", standin::TServidorTeste::ArquivoCa()});
  MarcarRede(true);
  TSessao sessao;
  sessao.Token = tokens.acesso;
  sessao.UsuarioId = tokens.usuarioId;
  sessao.EmpresaId = "loja-t";
  DefinirSessao(sessao);
  DefinirNumeroCaixa("001");

  const std::vector<TVariante> variantes = {
      {"cobranca_criada", false, "antes"},
      {"cobranca_criada", false, "depois"},
      {"cobranca_criada", false, "nunca"},
      {"cobranca_aprovada", true, ""},
      {"cobranca_paga", true, ""},
      {"credito", true, ""},
      {"gravado", true, ""},
  };
  std::map<std::string, std::map<std::string, int>> tabela;
  std::set<std::string> vistas;
  for (const TVariante &var : variantes) {
    const std::string nome = std::string(var.passo) + (*var.servidor ? std::string(" / ") + var.servidor : "");
    SCOPED_TRACE(nome);
    for (int vez = 0; vez < vezes; ++vez) {
      std::string molde = (fs::temp_directory_path() / "tarvio-cobqueda-XXXXXX").string();
      ASSERT_NE(mkdtemp(molde.data()), nullptr);
      const pid_t pid = IniciarFilho(molde, var, s.Url(), tokens);
      ASSERT_GT(pid, 0);
      int estado = 0;
      ASSERT_EQ(waitpid(pid, &estado, WUNTRACED), pid);
      ASSERT_TRUE(WIFSTOPPED(estado)) << "o filho não parou no passo (saída " << WEXITSTATUS(estado) << ")";
      if (std::string(var.servidor) == "antes")
        s.Cobranca("aprovar");
      kill(pid, SIGKILL);
      ASSERT_EQ(waitpid(pid, &estado, 0), pid);
      if (std::string(var.servidor) == "depois")
        s.Cobranca("aprovar");

      // Uma cobrança nova no servidor por pagamento lançado.
      std::string id;
      int novas = 0;
      for (const auto &c : s.Tabela("cobrancas"))
        if (!vistas.count(c["id"])) {
          id = c["id"];
          ++novas;
        }
      ASSERT_EQ(novas, 1);
      vistas.insert(id);

      // A partida seguinte, na pasta do filho.
      setenv("XDG_DATA_HOME", molde.c_str(), 1);
      CarregarConfigMaquininha();
      TDesfecho d;
      for (const auto &aviso : TomarAvisosCobranca()) {
        d.avisoAprovada |= aviso.find("A maquininha aprovou") == 0;
        d.avisoSemId |= aviso.find("Confira na maquininha") != std::string::npos;
      }
      std::string eventos;
      plat::ReadFile(PastaDados() + "eventos.log", eventos);
      d.noEventos = eventos.find("A maquininha aprovou") != std::string::npos && eventos.find(id) != std::string::npos;
      plat::ListFiles(PastaFila(), [&](std::string_view arq) {
        if (arq.size() < 5 || arq.substr(arq.size() - 5) != ".json")
          return;
        std::string texto;
        plat::ReadFile(PastaFila() + std::string(arq), texto);
        const json r = json::parse(texto, nullptr, false);
        if (r.is_object() && r["pagamentos"].size() == 1 && r["pagamentos"][0]["fora_do_sistema"] == false)
          ++d.registros;
      });
      for (const auto &c : s.Tabela("cobrancas"))
        if (c["id"] == id)
          d.estado = c["estado"];

      if (d.estado == "aprovada") {
        EXPECT_NE(d.registros == 1, d.avisoAprovada && d.noEventos) << "aprovada nos dois lugares ou em nenhum";
        EXPECT_LE(d.registros, 1);
      } else {
        EXPECT_EQ(d.registros, 0);
        EXPECT_FALSE(d.avisoAprovada);
        EXPECT_TRUE(d.estado == "cancelada" || d.avisoSemId) << d.estado;
      }
      auto &linha = tabela[nome];
      linha[d.estado] += 1;
      linha["registro"] += d.registros;
      linha["aviso"] += d.avisoAprovada;
      unsetenv("XDG_DATA_HOME");
      std::error_code ec;
      fs::remove_all(molde, ec);
    }
  }
  std::printf("%-28s %9s %9s %9s %9s %9s\n", "passo / servidor", "aprovada", "registro", "aviso", "cancelada",
              "pendente");
  for (const TVariante &var : variantes) {
    const std::string nome = std::string(var.passo) + (*var.servidor ? std::string(" / ") + var.servidor : "");
    auto &l = tabela[nome];
    std::printf("%-28s %9d %9d %9d %9d %9d\n", nome.c_str(), l["aprovada"], l["registro"], l["aviso"], l["cancelada"],
                l["pendente"]);
  }
  DefinirSessao(TSessao{});
}

} // namespace
