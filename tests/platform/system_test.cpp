#include "platform/system.h"

#include "platform/files.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <sys/types.h>
#include <thread>
#include <unistd.h>

namespace {

using Relogio = std::chrono::steady_clock;

// O prazo vale para a vida do filho: quem fecha a saída e segue dormindo, ou nem escreve, é morto no prazo (ou
// quando pedem para parar) e recolhido; quem termina sozinho volta na hora com o que escreveu.
TEST(RodarCapturando, PrazoValeParaAVidaDoFilhoEOPedidoDeParar) {
  const std::string pidArq =
      (std::filesystem::temp_directory_path() / ("tarvio-rodar-" + std::to_string(getpid()))).string();
  // O pid do filho num arquivo, antes de qualquer outra coisa (o mv o faz aparecer inteiro).
  const std::string anota = "echo $$ > " + pidArq + ".tmp; mv " + pidArq + ".tmp " + pidArq + "; ";
  struct Caso {
    const char *nome;
    std::string script;
    bool parar;
    bool expira;
    std::string saida;
  } casos[] = {{"fecha a saida e dorme", "echo 123456789; exec >&-; exec sleep 5", false, true, "123456789\n"},
               {"nao escreve e dorme", "exec sleep 5", false, true, ""},
               {"pedido de parar", "exec sleep 5", true, true, ""},
               {"termina sozinho", "echo pronto", false, false, "pronto\n"}};
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.nome);
    std::filesystem::remove(pidArq);
    std::atomic<bool> parar{false};
    // Quem pede para parar espera o filho existir (o arquivo do pid), não um tempo.
    std::thread pedinte([&] {
      while (c.parar && !parar && !plat::FileExists(pidArq))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      parar = c.parar;
    });
    std::string saida;
    bool expirou = false;
    const auto t0 = Relogio::now();
    ASSERT_TRUE(plat::RunCapture({"/bin/sh", "-c", anota + c.script}, c.parar ? 30000 : 300, saida, expirou, &parar));
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Relogio::now() - t0).count();
    pedinte.join();
    EXPECT_EQ(expirou, c.expira);
    EXPECT_LT(ms, 1500);
    EXPECT_EQ(saida, c.saida);
    std::string pid;
    ASSERT_TRUE(plat::ReadFile(pidArq, pid));
    // Recolhido: nem vivo nem zumbi.
    EXPECT_EQ(kill(std::stoi(pid), 0), -1);
    EXPECT_EQ(errno, ESRCH);
  }
  std::filesystem::remove(pidArq);
}

} // namespace
