/*
 * Holds the startup mode flags and resolves the folder beside the executable, falling back to the
 * data folder when that folder (or the test override) is not writable.
 */
#include "core/upartida.h"

#include "core/upasta.h"
#include "platform/files.h"

bool Demo = false, DemoCarga = false, DemoLogin = false, DemoAbertura = false, UsuarioMinimizou = false;

namespace {
std::string gPastaTeste;
} // namespace

void DefinirPastaExecutavelTeste(const std::string &pasta) {
  gPastaTeste = pasta;
}

std::string PastaDoExecutavel() {
  const std::string pasta = gPastaTeste.empty() ? plat::ExecutableDir() : gPastaTeste;
  return plat::DirectoryWritable(pasta) ? pasta + "/" : PastaDados();
}
