// Caixa morto no meio do fim da venda: um processo filho (este mesmo programa) conclui uma venda em dinheiro e
// para a si mesmo num passo com nome; o pai o mata com SIGKILL ali e confere a fila e o papel. Depois de cada
// morte: nenhum registro ou um registro inteiro da venda (nunca vazio, pela metade ou em dobro), e nenhum cupom
// impresso sem o registro no disco.
#include "ambiente_venda.h"
#include "spooler_em_arquivo.h"

#include "platform/files.h"
#include "sale/uvendafinal.h"

#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr int kVezesPorPasso = 20;

std::string gPasso;

class VendaFinalQuedaFilho : public AmbienteVenda {};

// Só roda como filho do teste abaixo (TARVIO_FILHO_PASSO definido).
TEST_F(VendaFinalQuedaFilho, UmaVenda) {
  const char *passo = std::getenv("TARVIO_FILHO_PASSO");
  const char *pasta = std::getenv("TARVIO_FILHO_PASTA");
  if (!passo || !pasta)
    GTEST_SKIP() << "só como processo filho do teste de queda";
  gPasso = passo;
  // O filho morre sem TearDown: a pasta do ambiente sai já, e tudo fica na pasta que o pai apaga.
  std::error_code ec;
  fs::remove_all(raiz, ec);
  setenv("XDG_DATA_HOME", pasta, 1);
  SpoolerEmArquivo papel;
  papel.pasta = std::string(pasta) + "/papel";
  ASSERT_TRUE(plat::ForceDirectories(papel.pasta));
  DefinirSpoolerImpressao(&papel);
  DefinirLeitorNomeImpressora([] { return std::string("Caixa"); });
  AlterarSessao([](TSessao &s) {
    s.EmpresaId = "emp-1";
    s.VendedorId = "op-7";
  });
  DefinirGanchoFimVenda([](const char *p) {
    if (gPasso == p)
      std::raise(SIGSTOP);
  });
  TFormVenda &v = Abrir();
  Lancar("7891000100103");
  Lancar("3*7894900011517");
  Tecla(plat::VK_F1 + 1);
  ASSERT_TRUE(v.Pagto.Visivel);
  v.Pagto.EscolherForma(fpDinheiro);
  v.Pagto.ValorTexto = "50";
  v.Pagto.ValorSugerido = false;
  Tecla(plat::VK_RETURN);
  std::_Exit(3); // não devia chegar aqui: o pai mata no passo
}

struct TResultadoQueda {
  int registros = 0; // ".json" inteiros da venda
  int impressos = 0;
  std::string erro; // vazio = nada de errado
};

TResultadoQueda Conferir(const std::string &pasta) {
  TResultadoQueda r;
  std::error_code ec;
  for (const auto &e : fs::directory_iterator(pasta + "/" + plat::ExecutableName() + "/fila", ec)) {
    const std::string nome = e.path().filename().string();
    if (nome.size() < 5 || nome.substr(nome.size() - 5) != ".json")
      continue; // um ".tmp" de uma gravação interrompida ninguém lê
    std::string texto;
    plat::ReadFile(e.path().string(), texto);
    const auto j = nlohmann::json::parse(texto, nullptr, false);
    if (j.is_discarded() || !j.contains("status_fila") ||
        j["pedido"]["client_ref"].get<std::string>() + ".json" != nome)
      r.erro = "registro vazio ou pela metade: " + nome + " (" + std::to_string(texto.size()) + " bytes)";
    ++r.registros;
  }
  for (const auto &e : fs::directory_iterator(pasta + "/papel", ec))
    if (e.path().filename().string().rfind("impresso-", 0) == 0)
      ++r.impressos;
  if (r.registros > 1)
    r.erro = "venda em dobro";
  if (r.impressos > 0 && r.registros == 0)
    r.erro = "cupom impresso sem registro";
  return r;
}

// Um filho que para em `passo`; o pai espera a parada.
pid_t IniciarFilho(const char *passo, const std::string &pasta) {
  static const std::string programa = fs::read_symlink("/proc/self/exe").string();
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("TARVIO_FILHO_PASSO", passo, 1);
    setenv("TARVIO_FILHO_PASTA", pasta.c_str(), 1);
    std::freopen("/dev/null", "w", stdout);
    execl(programa.c_str(), programa.c_str(), "--gtest_filter=VendaFinalQuedaFilho.UmaVenda", nullptr);
    std::_Exit(127);
  }
  return pid;
}

std::string PastaTemporaria() {
  std::string molde = (fs::temp_directory_path() / "tarvio-queda-XXXXXX").string();
  return mkdtemp(molde.data()) ? molde : std::string();
}

TEST(VendaFinalQueda, MortoComSigkillEmCadaPasso) {
  // A tabela do fechamento: por passo, quantas vezes o registro ficou e quantas o cupom saiu.
  std::map<std::string, std::pair<int, int>> tabela;
  for (const char *passo : kPassosFimVenda) {
    SCOPED_TRACE(passo);
    for (int vez = 0; vez < kVezesPorPasso; ++vez) {
      const std::string molde = PastaTemporaria();
      ASSERT_FALSE(molde.empty());
      const pid_t pid = IniciarFilho(passo, molde);
      ASSERT_GT(pid, 0);
      int estado = 0;
      ASSERT_EQ(waitpid(pid, &estado, WUNTRACED), pid);
      ASSERT_TRUE(WIFSTOPPED(estado)) << "o filho não parou no passo (saída " << WEXITSTATUS(estado) << ")";
      kill(pid, SIGKILL);
      ASSERT_EQ(waitpid(pid, &estado, 0), pid);
      ASSERT_TRUE(WIFSIGNALED(estado));

      const TResultadoQueda r = Conferir(molde);
      EXPECT_EQ(r.erro, "");
      // Antes do registro nada no disco; dele em diante, exatamente um.
      EXPECT_EQ(r.registros, std::string(passo) == "credito" ? 0 : 1);
      tabela[passo].first += r.registros;
      tabela[passo].second += r.impressos > 0;
      std::error_code ec;
      fs::remove_all(molde, ec);
    }
  }
  std::printf("%-10s %-10s %-10s\n", "passo", "registro", "cupom");
  for (const char *passo : kPassosFimVenda)
    std::printf("%-10s %2d de %-4d %2d de %d\n", passo, tabela[passo].first, kVezesPorPasso, tabela[passo].second,
                kVezesPorPasso);
}

// Morte em momentos sorteados (semente fixa) depois do fiado: cai também dentro da gravação (entre o tmp, o fsync
// e o rename) e no meio da impressão. Filho que termina antes da morte também vale.
TEST(VendaFinalQueda, MortoEmMomentosSorteados) {
  std::mt19937 sorteio(3120);
  int mortos = 0;
  for (int vez = 0; vez < 60; ++vez) {
    SCOPED_TRACE("vez " + std::to_string(vez));
    const std::string molde = PastaTemporaria();
    ASSERT_FALSE(molde.empty());
    const pid_t pid = IniciarFilho("credito", molde);
    ASSERT_GT(pid, 0);
    int estado = 0;
    ASSERT_EQ(waitpid(pid, &estado, WUNTRACED), pid);
    ASSERT_TRUE(WIFSTOPPED(estado));
    kill(pid, SIGCONT);
    // O momento da morte, não a espera por um timer.
    usleep(std::uniform_int_distribution<useconds_t>(0, 4000)(sorteio));
    kill(pid, SIGKILL);
    ASSERT_EQ(waitpid(pid, &estado, 0), pid);
    mortos += WIFSIGNALED(estado);
    const TResultadoQueda r = Conferir(molde);
    EXPECT_EQ(r.erro, "");
    EXPECT_LE(r.registros, 1);
    std::error_code ec;
    fs::remove_all(molde, ec);
  }
  std::printf("mortos em momentos sorteados: %d de 60\n", mortos);
}

} // namespace
