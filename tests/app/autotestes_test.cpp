// Os autotestes da balança e do AnyDesk rodando o caixa de verdade: cada um grava o seu relatório e sai com 0.
#include "platform/files.h"
#include "tests/devices/fios/simulador_balanca.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Roda o caixa com os argumentos e o ambiente extra; o código de saída.
int RodarCaixa(const std::vector<std::string> &args, const std::vector<std::string> &ambiente) {
  const pid_t pid = fork();
  if (pid == 0) {
    for (const std::string &a : ambiente)
      putenv(const_cast<char *>(a.c_str()));
    std::vector<char *> argv;
    const std::string exe = std::string(TARVIO_BIN) + "/tarvionativo";
    argv.push_back(const_cast<char *>(exe.c_str()));
    for (const std::string &a : args)
      argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execv(exe.c_str(), argv.data());
    _exit(127);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

std::string Relatorio(const std::string &nome) {
  std::string texto;
  plat::ReadFile(std::string(TARVIO_BIN) + "/" + nome, texto);
  return texto;
}

TEST(AutoTestes, TesteBalancaNumaPtyGravaORelatorio) {
  TSimuladorBalanca balanca(B9600);
  fs::remove(std::string(TARVIO_BIN) + "/teste-balanca.txt");
  const std::string portas = "TARVIO_PORTAS_SERIAIS=" + balanca.Nome();
  ASSERT_EQ(RodarCaixa({"--teste-balanca", balanca.Nome()}, {portas}), 0);
  const std::string r = Relatorio("teste-balanca.txt");
  EXPECT_EQ(r.rfind("portas(tela): " + balanca.Nome() + "\nabrir: ", 0), 0u) << r;
  EXPECT_NE(r.find("recebendo peso (tela presa "), std::string::npos) << r;
  EXPECT_NE(r.find("amostra=<02>  1.250<03>"), std::string::npos) << r;
  int voltas = 0;
  for (std::size_t p = r.find("(tela presa "); p != std::string::npos; p = r.find("(tela presa ", p + 1))
    ++voltas;
  EXPECT_EQ(voltas, 70);
  EXPECT_GT(balanca.Pedidos(), 0);
}

TEST(AutoTestes, TesteAnydeskLeOIdDaPastaDoUsuario) {
  const fs::path casa = fs::temp_directory_path() / ("tarvio-anydesk-" + std::to_string(getpid()));
  fs::create_directories(casa / ".anydesk");
  ASSERT_TRUE(plat::WriteFileAtomic((casa / ".anydesk" / "system.conf").string(),
                                    "ad.anynet.alias=caixa\nad.anynet.id= 123456789 \n"));
  fs::remove(std::string(TARVIO_BIN) + "/teste-anydesk.txt");
  ASSERT_EQ(RodarCaixa({"--teste-anydesk"}, {"HOME=" + casa.string()}), 0);
  // /etc/anydesk desta máquina viria antes; sem ele, o da pasta do usuário.
  if (!fs::exists("/etc/anydesk"))
    EXPECT_EQ(Relatorio("teste-anydesk.txt"), "anydesk=123456789\n");
  else
    EXPECT_EQ(Relatorio("teste-anydesk.txt").rfind("anydesk=", 0), 0u);
  fs::remove_all(casa);
}

} // namespace
