// Caixa morto no meio do pedido da nota: um processo filho (este mesmo programa) conclui uma venda fiscal em
// dinheiro contra o servidor substituto e para a si mesmo num passo com nome (TARVIO_PARAR_EM); o pai o mata com
// SIGKILL ali. Depois de cada morte: nunca um papel da nota para um registro sem local.nfce; depois de o caixa
// voltar e pedir a nota de novo (NfceDepois), exatamente uma nota por pedido no servidor.
#include "ambiente_venda.h"
#include "spooler_em_arquivo.h"

#include "backend/teste/uservidorteste.h"
#include "data/ufiscal.h"
#include "sale/unfce.h"

#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr int kVezesPorPasso = 20;

// A sessão da loja no servidor substituto, passada do pai ao filho pelo ambiente.
void EntrarNaLoja(const std::string &url, const std::string &token, const std::string &refresh,
                  const std::string &usuario) {
  DefinirFioPrincipal();
  MarcarRede(true);
  DefinirEnderecos({url, url, "", standin::TServidorTeste::ArquivoCa()});
  AlterarSessao([&](TSessao &s) {
    s.Token = token;
    s.Refresh = refresh;
    s.UsuarioId = usuario;
    s.EmpresaId = "loja-t";
    s.VendedorId = "v1";
  });
}

class NfceQuedaFilho : public AmbienteVenda {};

// Só roda como filho do teste abaixo (TARVIO_PARAR_EM e TARVIO_FILHO_PASTA definidos).
TEST_F(NfceQuedaFilho, UmaVendaFiscal) {
  const char *pasta = std::getenv("TARVIO_FILHO_PASTA");
  if (!std::getenv("TARVIO_PARAR_EM") || !pasta)
    GTEST_SKIP() << "só como processo filho do teste de queda";
  std::error_code ec;
  fs::remove_all(raiz, ec);
  setenv("XDG_DATA_HOME", pasta, 1);
  SpoolerEmArquivo papel;
  papel.pasta = std::string(pasta) + "/papel";
  ASSERT_TRUE(plat::ForceDirectories(papel.pasta));
  DefinirSpoolerImpressao(&papel);
  DefinirLeitorNomeImpressora([] { return std::string("Caixa"); });
  EntrarNaLoja(std::getenv("TARVIO_FILHO_URL"), std::getenv("TARVIO_FILHO_TOKEN"), std::getenv("TARVIO_FILHO_REFRESH"),
               std::getenv("TARVIO_FILHO_USUARIO"));
  TFormVenda &v = Abrir();
  Lancar("7891000100103");
  Tecla(plat::VK_F1);
  ASSERT_TRUE(v.Pagto.Visivel);
  v.Pagto.EscolherForma(fpDinheiro);
  v.Pagto.ValorTexto = "10";
  v.Pagto.ValorSugerido = false;
  Tecla(plat::VK_RETURN);
  EsperarImpressaoLivre();
  std::_Exit(3); // não devia chegar aqui: o pai mata no passo
}

class NfceQueda : public AmbienteVenda {
protected:
  standin::TServidorTeste s;
  standin::TServidorTeste::Tokens t;

  void SetUp() override {
    AmbienteVenda::SetUp();
    ASSERT_GT(s.Porta(), 0) << s.UltimoErro();
    t = s.Entrar("caixa@tarvio.test", "caixa123");
    ASSERT_FALSE(t.acesso.empty()) << s.UltimoErro();
    s.Semear({{"tabelas",
               {{"empresas", {{{"id", "loja-t"}, {"nome", "Loja T"}, {"cpf_cnpj", "12345678000195"}}}},
                {"usuarios_empresa", {{{"user_id", t.usuarioId}, {"empresa_id", "loja-t"}, {"papel", "caixa"}}}}}}});
  }
  void TearDown() override {
    EsperarImpressaoLivre();
    PararImpressao();
    MarcarRede(true);
    EsperarFiosAbandonados();
    DefinirDiferencaRelogio(0);
    AmbienteVenda::TearDown();
  }

  pid_t IniciarFilho(const char *passo, const std::string &pasta) {
    static const std::string programa = fs::read_symlink("/proc/self/exe").string();
    const std::string url = s.Url();
    const pid_t pid = fork();
    if (pid == 0) {
      setenv("TARVIO_PARAR_EM", passo, 1);
      setenv("TARVIO_FILHO_PASTA", pasta.c_str(), 1);
      setenv("TARVIO_FILHO_URL", url.c_str(), 1);
      setenv("TARVIO_FILHO_TOKEN", t.acesso.c_str(), 1);
      setenv("TARVIO_FILHO_REFRESH", t.refresh.c_str(), 1);
      setenv("TARVIO_FILHO_USUARIO", t.usuarioId.c_str(), 1);
      std::freopen("/dev/null", "w", stdout);
      execl(programa.c_str(), programa.c_str(), "--gtest_filter=NfceQuedaFilho.UmaVendaFiscal", nullptr);
      std::_Exit(127);
    }
    return pid;
  }
};

// O registro da venda (um só) e onde ele está.
bool AcharVenda(const std::string &pasta, std::string &caminhoFila, json &registro) {
  const std::string fila = pasta + "/" + plat::ExecutableName() + "/fila/";
  for (const std::string &sub : {std::string(), std::string("enviadas/")}) {
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(fila + sub, ec)) {
      const std::string nome = e.path().filename().string();
      if (!nome.ends_with(".json"))
        continue;
      std::string texto;
      plat::ReadFile(e.path().string(), texto);
      registro = json::parse(texto, nullptr, false);
      caminhoFila = fila + nome;
      return registro.is_object();
    }
  }
  return false;
}

bool ImprimiuNota(const std::string &pasta) {
  std::error_code ec;
  for (const auto &e : fs::directory_iterator(pasta + "/papel", ec)) {
    std::string texto;
    plat::ReadFile(e.path().string(), texto);
    if (texto.find("DANFE NFC-e") != std::string::npos)
      return true;
  }
  return false;
}

TEST_F(NfceQueda, MortoComSigkillEmCadaPasso) {
  struct TLinha {
    int comNfce = 0, papel = 0, notasNaQueda = 0, notasDepois = 0;
  };
  std::map<std::string, TLinha> tabela;
  TFormVenda &v = Abrir();
  for (const char *passo : kPassosNfce) {
    SCOPED_TRACE(passo);
    for (int vez = 0; vez < kVezesPorPasso; ++vez) {
      std::string molde = (fs::temp_directory_path() / "tarvio-nfce-queda-XXXXXX").string();
      ASSERT_NE(mkdtemp(molde.data()), nullptr);
      const pid_t pid = IniciarFilho(passo, molde);
      ASSERT_GT(pid, 0);
      int estado = 0;
      ASSERT_EQ(waitpid(pid, &estado, WUNTRACED), pid);
      ASSERT_TRUE(WIFSTOPPED(estado)) << "o filho não parou no passo (saída " << WEXITSTATUS(estado) << ")";
      kill(pid, SIGKILL);
      ASSERT_EQ(waitpid(pid, &estado, 0), pid);

      std::string caminho;
      json registro;
      ASSERT_TRUE(AcharVenda(molde, caminho, registro)) << molde;
      const json local = registro.value("local", json::object());
      const std::string pedidoId = local.value("pedido_id", "");
      ASSERT_FALSE(pedidoId.empty()); // todos os passos vêm depois da subida
      const bool comNfce = !local.value("nfce", "").empty();
      const bool papel = ImprimiuNota(molde);
      EXPECT_FALSE(papel && !comNfce) << "papel da nota sem local.nfce";
      auto notasDoPedido = [&] {
        int n = 0;
        for (const auto &l : s.Tabela("nfce_notas"))
          n += l.value("pedido_id", "") == pedidoId;
        return n;
      };
      TLinha &linha = tabela[passo];
      linha.comNfce += comNfce;
      linha.papel += papel;
      linha.notasNaQueda += notasDoPedido();

      // O caixa volta (mesma pasta) e, sem nota no registro, a operadora a pede pelas vendas do dia.
      setenv("XDG_DATA_HOME", molde.c_str(), 1);
      EntrarNaLoja(s.Url(), t.acesso, t.refresh, t.usuarioId);
      std::string mensagem;
      if (!comNfce) {
        EXPECT_TRUE(v.NfceDepois(caminho, "", mensagem)) << mensagem;
      }
      v.TelaFiscal.Fechar();
      EXPECT_FALSE(NfceDaVenda(caminho).empty());
      EXPECT_EQ(notasDoPedido(), 1);
      linha.notasDepois += notasDoPedido();
      EsperarImpressaoLivre();
      setenv("XDG_DATA_HOME", raiz.c_str(), 1);
      std::error_code ec;
      fs::remove_all(molde, ec);
    }
  }
  std::printf("%-14s %-12s %-12s %-14s %-14s\n", "passo", "local.nfce", "papel", "notas (queda)", "notas (depois)");
  for (const char *passo : kPassosNfce) {
    const TLinha &l = tabela[passo];
    std::printf("%-14s %2d de %-6d %2d de %-6d %2d de %-8d %2d de %d\n", passo, l.comNfce, kVezesPorPasso, l.papel,
                kVezesPorPasso, l.notasNaQueda, kVezesPorPasso, l.notasDepois, kVezesPorPasso);
  }
}

} // namespace
