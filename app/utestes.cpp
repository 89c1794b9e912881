#include "app/utestes.h"

#include "core/auth/uhash.h"
#include "core/auth/uoperadoras.h"
#include "core/net/uapi.h"
#include "core/uacessoremoto.h"
#include "core/upasta.h"
#include "devices/ubalanca.h"
#include "devices/ubalancaporta.h"
#include "devices/upreviapapel.h"
#include "devices/uqrcode.h"
#include "platform/files.h"

#include <algorithm>

#include <chrono>
#include <cstdio>
#include <thread>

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

using Relogio = std::chrono::steady_clock;

long long Ms(Relogio::duration d) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

// A rede pelo soquete IPv6: uma chamada REST do fio principal com o IPv6 ligado; o "ipv6=" de depois mostra se a
// conexão IPv6 se manteve (uma tentativa IPv6 que falha o desliga).
std::vector<std::string> TesteIpv6() {
  TEstadoRede rede = EstadoRede();
  rede.UsarIPv6 = true;
  DefinirEstadoRede(rede);
  const auto t0 = Relogio::now();
  std::string resposta, erro;
  int status = 0;
  const bool ok = ChamarRest("GET", "/rest/v1/", "", "", 15000, resposta, status, erro);
  const std::string ms = std::to_string(Ms(Relogio::now() - t0));
  const std::string ipv6 = EstadoRede().UsarIPv6 ? "true" : "false";
  if (ok)
    return {"tela: status " + std::to_string(status) + " em " + ms + " ms, ipv6=" + ipv6};
  return {"tela: FALHOU em " + ms + " ms: " + erro + " ipv6=" + ipv6};
}

// A balança numa porta dada, a 9600: as portas da máquina, quanto custou pedir o início e 70 voltas de 500 ms com o
// estado, a trava da volta além do sono e a amostra; "ACHOU" quando a procura achou a balança. Só um dispositivo
// serial: um arquivo ou outro caminho qualquer nunca é aberto para escrita.
std::vector<std::string> TesteBalanca(const std::string &porta) {
  if (!EhPortaSerial(porta))
    return {porta + " nao e porta serial"};
  std::vector<std::string> r;
  std::string portas;
  for (const std::string &p : ListarPortasSeriais())
    portas += (portas.empty() ? "" : ", ") + p;
  r.push_back("portas(tela): " + portas);
  const auto t0 = Relogio::now();
  IniciarBalanca(porta, 9600);
  r.push_back("abrir: " + std::to_string(Ms(Relogio::now() - t0)));
  for (int volta = 0; volta < 70; ++volta) {
    const auto inicio = Relogio::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::string achada, formato;
    int vel = 0;
    if (BalancaEncontrada(achada, vel, formato))
      r.push_back("ACHOU: " + achada + " " + std::to_string(vel) + " " + formato);
    const std::string estado = TextoEstadoBalanca();
    const std::string amostra = AmostraBalanca();
    const long long presa = std::max(0LL, Ms(Relogio::now() - inicio) - 500);
    r.push_back(estado + " (tela presa " + std::to_string(presa) + " ms) amostra=" + amostra);
  }
  r.push_back("varredura: " + RelatorioProcuraBalanca());
  const auto t1 = Relogio::now();
  EncerrarBalanca();
  r.push_back("fechar: " + std::to_string(Ms(Relogio::now() - t1)) + " ms; estado " + TextoEstadoBalanca());
  return r;
}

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
  case TAcaoPartida::TesteBalanca:
    return GravarRelatorio("teste-balanca.txt", TesteBalanca(chaves.Argumento)) ? 0 : 1;
  case TAcaoPartida::TesteIpv6:
    return GravarRelatorio("teste-ipv6.txt", TesteIpv6()) ? 0 : 1;
  case TAcaoPartida::TesteAnydesk:
    return GravarRelatorio("teste-anydesk.txt", {"anydesk=" + IdAnyDesk()}) ? 0 : 1;
  case TAcaoPartida::PreviaPapel:
    // A letra alta só muda sequências de controle, que o texto puro tira: a prévia é a mesma com ela ou sem ela.
    return GravarRelatorio("previa-papel.txt", PreviaPapel(false)) ? 0 : 1;
  default:
    // As demonstrações abrem janelas (ExecutarDemoJanela) e a partida normal não é autoteste: nada a gravar.
    std::fprintf(stderr, "%s: não é um autoteste.\n",
                 *NomeDaChave(chaves.Acao) ? NomeDaChave(chaves.Acao) : "(nenhuma chave)");
    return 1;
  }
}
