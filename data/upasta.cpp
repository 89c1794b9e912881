/*
 * Locates the executable's data folder under the local app data directory; PastaDados returns it
 * with a trailing slash, and PrepararPastaDados also checks that it can be written, explaining any
 * failure in erro.
 */
#include "data/upasta.h"

#include "platform/files.h"

std::string PastaDados() {
  std::string pasta = plat::LocalAppDataDir() + "/" + plat::ExecutableName() + "/";
  // The trailing slash is dropped for creation, and a failure here is ignored.
  plat::ForceDirectories(pasta.substr(0, pasta.size() - 1));
  return pasta;
}

bool PrepararPastaDados(std::string &erro) {
  std::string pasta = plat::LocalAppDataDir() + "/" + plat::ExecutableName();
  std::string motivo;
  if (!plat::ForceDirectories(pasta, &motivo)) {
    erro = "Não consegui criar a pasta de dados do caixa (" + pasta + "): " + motivo;
    return false;
  }
  if (!plat::DirectoryWritable(pasta)) {
    erro = "A pasta de dados do caixa (" + pasta + ") não aceita gravação; sem ela o caixa não guarda as vendas.";
    return false;
  }
  return true;
}
