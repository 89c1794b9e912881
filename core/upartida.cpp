#include "core/upartida.h"

#include "core/upasta.h"
#include "platform/files.h"

bool Demo = false, DemoCarga = false, DemoLogin = false, DemoAbertura = false, UsuarioMinimizou = false;

std::string PastaDoExecutavel() {
  const std::string pasta = plat::ExecutableDir();
  return plat::DirectoryWritable(pasta) ? pasta + "/" : PastaDados();
}
