// Os estados da plataforma na guarda dos testes (guarda_processo.h).
#include "platform/clock.h"
#include "tests/comum/guarda_processo.h"

namespace {

void EstadosDaPlataforma(TEstadosProcesso &e) {
  // Parado, ele segura toda espera por tempo dos testes seguintes.
  e.Limpos.push_back({"o relógio de teste parado", plat::test_clock::Frozen, plat::test_clock::Release});
}

const bool kAcrescentados = AcrescentarEstados(EstadosDaPlataforma);

} // namespace
