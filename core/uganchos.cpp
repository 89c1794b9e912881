/*
 * Test-build hooks read from the environment: one pins the server clock to a fixed local instant,
 * the other stops the process at a named step; without TARVIO_GANCHOS_TESTE both bodies are empty.
 */
#include "core/uganchos.h"

#include "core/net/usessao.h"
#include "platform/clock.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

void AplicarGanchosTeste() {
#ifdef TARVIO_GANCHOS_TESTE
  if (const char *fixo = std::getenv("TARVIO_AGORA_FIXO")) {
    int a, m, d, h, n, s;
    char fim;
    // An exact value fills six fields, but any trailing character makes sscanf return 7, so the
    // value is ignored.
    if (std::sscanf(fixo, "%4d-%2d-%2dT%2d:%2d:%2d%c", &a, &m, &d, &h, &n, &s, &fim) == 6)
      FixarAgoraServidor(plat::EncodeDateTime(a, m, d, h, n, s));
    else
      std::fprintf(stderr, "TARVIO_AGORA_FIXO ignorado: use aaaa-mm-ddThh:mm:ss\n");
  }
#endif
}

void PararSePedido([[maybe_unused]] const char *passo) {
#ifdef TARVIO_GANCHOS_TESTE
  if (const char *parar = std::getenv("TARVIO_PARAR_EM"); parar && std::strcmp(parar, passo) == 0)
    std::raise(SIGSTOP);
#endif
}
