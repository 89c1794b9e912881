// O enviador de verdade num processo próprio, para os testes de quedas: pasta de dados e endereços pelo
// ambiente (XDG_DATA_HOME, TARVIO_REST_URL...), a sessão por TARVIO_TESTE_*. Acorda o fio até a fila ficar
// vazia e sai com 0; o teste mata o processo com SIGKILL em momentos ao acaso e sobe outro.
// O relógio é o de teste: TARVIO_TESTE_AGORA (segundos Unix) o fixa nesse instante, e TARVIO_TESTE_SALTO_MS o
// avança tanto a cada volta de 10 ms (sem ele, parado). TARVIO_TESTE_UMA_PASSADA=1: uma passada só, neste
// fio, e sai.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "core/net/usessao.h"
#include "data/uenviador.h"
#include "data/ufila.h"
#include "data/uturno.h"
#include "platform/clock.h"
#include "platform/files.h"

namespace {

std::string Ambiente(const char *nome) {
  const char *v = std::getenv(nome);
  return v ? v : "";
}

bool TerminaCom(const std::string &s, const std::string &fim) {
  return s.size() >= fim.size() && s.compare(s.size() - fim.size(), fim.size(), fim) == 0;
}

// Sem venda na fila e todo registro do turno com ".ok" ao lado.
bool FilaVazia(const std::string &fila) {
  for (const auto &e : std::filesystem::directory_iterator(fila)) {
    const std::string nome = e.path().filename().string();
    if (TerminaCom(nome, ".json"))
      return false;
    if ((TerminaCom(nome, ".abre") || TerminaCom(nome, ".mov") || TerminaCom(nome, ".fecha")) &&
        !plat::FileExists(e.path().string() + ".ok"))
      return false;
  }
  return true;
}

} // namespace

int main() {
  TSessao s;
  s.Token = Ambiente("TARVIO_TESTE_TOKEN");
  s.Refresh = Ambiente("TARVIO_TESTE_REFRESH");
  s.UsuarioId = Ambiente("TARVIO_TESTE_USUARIO");
  s.EmpresaId = Ambiente("TARVIO_TESTE_EMPRESA");
  s.VendedorId = "v1";
  DefinirSessao(s);
  const std::string agora = Ambiente("TARVIO_TESTE_AGORA");
  if (!agora.empty())
    plat::test_clock::Freeze(plat::GetTickCount64(), 25569.0 + std::atof(agora.c_str()) / 86400.0);
  const int salto = std::atoi(Ambiente("TARVIO_TESTE_SALTO_MS").c_str());
  if (Ambiente("TARVIO_TESTE_UMA_PASSADA") == "1") {
    UmaPassada();
    return 0;
  }
  const std::string fila = PastaFila();
  IniciarEnviador();
  while (!FilaVazia(fila)) {
    AcordarEnviador();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!agora.empty() && salto > 0)
      plat::test_clock::Advance(uint64_t(salto));
  }
  PararEnviador();
  return 0;
}
