// A balança de mentira como programa, para os testes de ponta a ponta: abre uma pty, escreve o nome da ponta do
// caixa na primeira linha da saída e responde a cada ENQ com o conteúdo do arquivo de quadro (lido a cada vez), só
// na velocidade dada. Cada ENQ ouvido acrescenta uma linha ao arquivo "<quadro>.pedidos". Termina com SIGTERM.
// Uso: simulador-balanca <velocidade> <arquivo do quadro>
#include "platform/files.h"
#include "tests/devices/fios/simulador_balanca.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

namespace {
volatile std::sig_atomic_t gFim = 0;
void Terminar(int) {
  gFim = 1;
}
} // namespace

int main(int argc, char **argv) {
  if (argc != 3)
    return 2;
  const int vel = std::atoi(argv[1]);
  const speed_t codigo = vel == 2400 ? B2400 : vel == 4800 ? B4800 : vel == 19200 ? B19200 : B9600;
  const std::string arquivo = argv[2];
  std::signal(SIGTERM, Terminar);
  std::signal(SIGINT, Terminar);
  TSimuladorBalanca balanca(codigo);
  std::printf("%s\n", balanca.Nome().c_str());
  std::fflush(stdout);
  int vistos = 0;
  while (!gFim) {
    std::string quadro;
    if (plat::ReadFile(arquivo, quadro))
      balanca.Quadro(quadro);
    const int pedidos = balanca.Pedidos();
    if (pedidos != vistos) {
      vistos = pedidos;
      plat::WriteFileAtomic(arquivo + ".pedidos", std::to_string(pedidos) + "\n");
    }
    usleep(50'000);
  }
  return 0;
}
