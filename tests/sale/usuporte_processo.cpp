// Um caixa só com a busca de comandos do suporte, num processo próprio, para a disputa de dois caixas pela mesma
// fila: endereços e pasta de dados pelo ambiente (TARVIO_REST_URL, XDG_DATA_HOME...), a sessão por TARVIO_TESTE_*,
// a impressora pelo CUPS de CUPS_SERVER (a fila "tarvio-cupom"). Faz TARVIO_TESTE_VOLTAS buscas e sai com 0.
#include "core/net/usessao.h"
#include "devices/uimpressao.h"
#include "sale/usuporte.h"

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace {
std::string Ambiente(const char *nome) {
  const char *v = std::getenv(nome);
  return v ? v : "";
}
} // namespace

int main() {
  TSessao s;
  s.Token = Ambiente("TARVIO_TESTE_TOKEN");
  s.Refresh = Ambiente("TARVIO_TESTE_REFRESH");
  s.UsuarioId = Ambiente("TARVIO_TESTE_USUARIO");
  s.EmpresaId = Ambiente("TARVIO_TESTE_EMPRESA");
  DefinirSessao(s);
  DefinirLeitorNomeImpressora([] { return std::string("tarvio-cupom"); });
  const int voltas = std::atoi(Ambiente("TARVIO_TESTE_VOLTAS").c_str());
  for (int i = 0; i < voltas; ++i) {
    BuscarComandosSuporte();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EncerrarSuporte();
  PararImpressao();
  return 0;
}
