#include "app/utestes.h"

#include "core/auth/uhash.h"
#include "core/auth/uoperadoras.h"
#include "core/upasta.h"
#include "devices/upreviapapel.h"
#include "devices/uqrcode.h"
#include "platform/files.h"

#include <cstdio>

bool GravarRelatorio(const std::string &nome, const std::vector<std::string> &linhas) {
  std::string texto;
  for (const std::string &l : linhas)
    texto += l + "\n";
  if (plat::WriteFileAtomic(PastaDoExecutavel() + nome, texto))
    return true;
  std::fputs(texto.c_str(), stdout);
  return false;
}

namespace {
const char *NomeDaChave(TAcaoPartida a) {
  switch (a) {
  case TAcaoPartida::TesteIpv6:
    return "--teste-ipv6";
  case TAcaoPartida::TesteBalanca:
    return "--teste-balanca";
  case TAcaoPartida::TesteAnydesk:
    return "--teste-anydesk";
  case TAcaoPartida::DemoSenha:
    return "--demo-senha";
  case TAcaoPartida::DemoSuporte:
    return "--demo-suporte";
  case TAcaoPartida::PreviaPapel:
    return "--previa-papel";
  case TAcaoPartida::TestePbkdf2:
    return "--teste-pbkdf2";
  case TAcaoPartida::TesteQr:
    return "--teste-qr";
  case TAcaoPartida::TesteSessao:
    return "--teste-sessao";
  default:
    return "";
  }
}
} // namespace

int ExecutarAutoTeste(const TChaves &chaves) {
  switch (chaves.Acao) {
  case TAcaoPartida::TesteQr:
    return GravarRelatorio("teste-qr.txt", TesteQr(chaves.Argumento)) ? 0 : 1;
  case TAcaoPartida::TestePbkdf2:
    return GravarRelatorio("teste-pbkdf2.txt", TestePbkdf2()) ? 0 : 1;
  case TAcaoPartida::TesteSessao:
    return GravarRelatorio("teste-sessao.txt", TesteSessao()) ? 0 : 1;
  case TAcaoPartida::PreviaPapel:
    // A letra alta virá do ajuste da impressora quando a configuração existir.
    return GravarRelatorio("previa-papel.txt", PreviaPapel(false)) ? 0 : 1;
  default:
    // Cada autoteste entra aqui quando a sua parte do caixa existir.
    std::fprintf(stderr, "%s: ainda não disponível neste caixa.\n", NomeDaChave(chaves.Acao));
    return 1;
  }
}
