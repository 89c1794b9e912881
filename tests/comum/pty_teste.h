// Uma pty para os testes: abre a ponta mestre e diz o nome da escrava. Sem pty na máquina (sem /dev/pts, limite de
// ptys), uma exceção com o passo e o motivo, que o teste mostra como falha, em vez de um ptsname nulo que derruba o
// processo.
#pragma once
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <unistd.h>

inline int AbrirPtyMestre(int flags, std::string &nome) {
  const int mestre = posix_openpt(flags);
  const char *passo = nullptr;
  const char *n = nullptr;
  if (mestre < 0)
    passo = "posix_openpt";
  else if (grantpt(mestre) != 0)
    passo = "grantpt";
  else if (unlockpt(mestre) != 0)
    passo = "unlockpt";
  else if (!(n = ptsname(mestre)))
    passo = "ptsname";
  if (passo) {
    const std::string motivo = std::strerror(errno);
    if (mestre >= 0)
      close(mestre);
    throw std::runtime_error(std::string("sem pty: ") + passo + ": " + motivo);
  }
  nome = n;
  return mestre;
}
