// Caixa morto no meio de uma venda fiada: um processo filho (este mesmo programa) carrega os clientes do cache,
// identifica o cliente (ou o funcionário), conclui a venda na caderneta (ou na carteira) e para a si mesmo num
// passo do fim; o pai o mata com SIGKILL ali e, como um caixa que volta, carrega o cache de novo. Morto entre a
// conferência do crédito e o registro, o usado guardado não muda e nada fica na fila; com o registro no disco, o
// cache legível traz o velho ou o novo (o usado vai ao disco ao fundo, sem parar a tela).
#include "ambiente_venda.h"

#include "core/net/uapi.h"
#include "core/net/usessao.h"
#include "data/uclientes.h"
#include "platform/files.h"
#include "sale/udocumento.h"
#include "sale/uvendafinal.h"

#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr int kVezesPorCaso = 5;
constexpr double kUsadoCliente = 30, kUsadoFuncionario = 20;
constexpr double kVenda = 28.50; // 3 × Refrigerante Cola 2L, todo no fiado

std::string gPasso;

void SemearClientes() {
  TCliente c;
  c.id = "cli-1";
  c.nome = "Maria Souza";
  c.cpf_cnpj = "52998224725";
  c.limite_credito = 100;
  c.credito_usado = kUsadoCliente;
  DefinirClientes({c}, {TFuncCarteira{"fun-1", "Zé Func", "11144477735", 100, kUsadoFuncionario}}, "emp-1",
                  "2025-01-01T00:00:00+00:00");
}

class VendaClienteQuedaFilho : public AmbienteVenda {};

// Só roda como filho do teste abaixo (TARVIO_FILHO_PASSO definido).
TEST_F(VendaClienteQuedaFilho, UmaVendaFiada) {
  const char *passo = std::getenv("TARVIO_FILHO_PASSO");
  const char *pasta = std::getenv("TARVIO_FILHO_PASTA");
  const char *documento = std::getenv("TARVIO_FILHO_DOCUMENTO");
  if (!passo || !pasta || !documento)
    GTEST_SKIP() << "só como processo filho do teste de queda";
  gPasso = passo;
  // O filho morre sem TearDown: a pasta do ambiente sai já, e tudo fica na pasta que o pai apaga.
  std::error_code ec;
  fs::remove_all(raiz, ec);
  setenv("XDG_DATA_HOME", pasta, 1);
  // Sem servidor (porta fechada): o crédito guardado decide.
  DefinirEnderecos({"https://127.0.0.1:1", "https://127.0.0.1:1", "", ""});
  AlterarSessao([](TSessao &s) {
    s.EmpresaId = "emp-1";
    s.VendedorId = "op-7";
  });
  ASSERT_TRUE(CarregarClientes());
  DefinirGanchoFimVenda([](const char *p) {
    if (gPasso == p)
      std::raise(SIGSTOP);
  });
  TFormVenda &v = Abrir();
  Lancar(documento);
  ASSERT_TRUE(TemIdentidade(v.Venda.Identidade));
  Lancar("3*7894900011517");
  Tecla(plat::VK_F1 + 1);
  ASSERT_TRUE(v.Pagto.Visivel);
  v.Pagto.EscolherForma(fpFiado);
  ASSERT_EQ(v.Pagto.Forma, fpFiado) << v.Pagto.Aviso;
  Tecla(plat::VK_RETURN);
  std::_Exit(3); // não devia chegar aqui: o pai mata no passo
}

pid_t IniciarFilho(const char *passo, const char *documento, const std::string &pasta) {
  static const std::string programa = fs::read_symlink("/proc/self/exe").string();
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("TARVIO_FILHO_PASSO", passo, 1);
    setenv("TARVIO_FILHO_PASTA", pasta.c_str(), 1);
    setenv("TARVIO_FILHO_DOCUMENTO", documento, 1);
    std::freopen("/dev/null", "w", stdout);
    execl(programa.c_str(), programa.c_str(), "--gtest_filter=VendaClienteQuedaFilho.UmaVendaFiada", nullptr);
    std::_Exit(127);
  }
  return pid;
}

// Os registros inteiros da venda na fila; um vazio ou pela metade vira erro.
int RegistrosNaFila(const std::string &pasta, std::string &erro) {
  int n = 0;
  std::error_code ec;
  for (const auto &e : fs::directory_iterator(pasta + "/" + plat::ExecutableName() + "/fila", ec)) {
    const std::string nome = e.path().filename().string();
    if (nome.size() < 5 || nome.substr(nome.size() - 5) != ".json")
      continue; // um ".tmp" de uma gravação interrompida ninguém lê
    std::string texto;
    plat::ReadFile(e.path().string(), texto);
    const auto j = nlohmann::json::parse(texto, nullptr, false);
    if (j.is_discarded() || !j.contains("status_fila"))
      erro = "registro vazio ou pela metade: " + nome;
    ++n;
  }
  return n;
}

class VendaClienteQueda : public ::testing::Test {
protected:
  std::string pasta;
  TSessao sessaoAntes;
  void SetUp() override {
    sessaoAntes = Sessao();
    AlterarSessao([](TSessao &s) { s.EmpresaId = "emp-1"; });
  }
  void TearDown() override {
    LimparClientes();
    DefinirSessao(sessaoAntes);
    unsetenv("XDG_DATA_HOME");
    std::error_code ec;
    if (!pasta.empty())
      fs::remove_all(pasta, ec);
  }
};

TEST_F(VendaClienteQueda, MortoComSigkillEntreAConferenciaEORegistro) {
  struct Caso {
    const char *nome;
    const char *documento;
    bool funcionario;
    const char *passo;
    int registros;
    bool velhoOuNovo; // o registro está no disco e o usado ainda pode não ter sido guardado
    double usado;     // o esperado quando não é "velho ou novo"
  };
  const Caso casos[] = {
      {"caderneta, morto na conferência", "52998224725", false, "credito", 0, false, kUsadoCliente},
      {"caderneta, morto com o registro", "52998224725", false, "gravado", 1, true, 0},
      {"caderneta, morto depois", "52998224725", false, "conta", 1, true, 0},
      {"carteira, morto na conferência", "11144477735", true, "credito", 0, false, kUsadoFuncionario},
      {"carteira, morto com o registro", "11144477735", true, "gravado", 1, true, 0},
      {"carteira, morto depois", "11144477735", true, "conta", 1, true, 0},
  };
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.nome);
    for (int vez = 0; vez < kVezesPorCaso; ++vez) {
      std::string molde = (fs::temp_directory_path() / "tarvio-fiado-queda-XXXXXX").string();
      ASSERT_NE(mkdtemp(molde.data()), nullptr);
      pasta = molde;
      setenv("XDG_DATA_HOME", pasta.c_str(), 1);
      SemearClientes();
      ASSERT_TRUE(SalvarClientes());

      const pid_t pid = IniciarFilho(c.passo, c.documento, pasta);
      ASSERT_GT(pid, 0);
      int estado = 0;
      ASSERT_EQ(waitpid(pid, &estado, WUNTRACED), pid);
      ASSERT_TRUE(WIFSTOPPED(estado)) << "o filho não parou no passo (saída " << WEXITSTATUS(estado) << ")";
      kill(pid, SIGKILL);
      ASSERT_EQ(waitpid(pid, &estado, 0), pid);
      ASSERT_TRUE(WIFSIGNALED(estado));

      // O caixa que volta: o cache do disco, não o da memória deste processo.
      LimparClientes();
      ASSERT_TRUE(CarregarClientes()) << "cache ilegível depois da queda";
      const double usado = c.funcionario ? Funcionarios().at(0).carteira_usado : Clientes().at(0).credito_usado;
      const double velho = c.funcionario ? kUsadoFuncionario : kUsadoCliente;
      if (c.velhoOuNovo)
        EXPECT_TRUE(usado == velho || usado == velho + kVenda) << usado;
      else
        EXPECT_DOUBLE_EQ(usado, c.usado);
      // A outra pessoa nunca muda.
      if (c.funcionario)
        EXPECT_DOUBLE_EQ(Clientes().at(0).credito_usado, kUsadoCliente);
      else
        EXPECT_DOUBLE_EQ(Funcionarios().at(0).carteira_usado, kUsadoFuncionario);
      std::string erro;
      EXPECT_EQ(RegistrosNaFila(pasta, erro), c.registros);
      EXPECT_EQ(erro, "");

      std::error_code ec;
      fs::remove_all(pasta, ec);
      pasta.clear();
    }
  }
}

} // namespace
