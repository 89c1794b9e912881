// O main dos executáveis de teste, com a guarda de guarda_processo.h. O ambiente do processo (XDG_*, TZ, os
// endereços do substituto) é estado de todo executável e fica aqui; os das camadas vêm de guarda_plataforma.cpp e
// guarda_caixa.cpp.
#include "tests/comum/guarda_processo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <string>
#include <utility>

extern char **environ;

namespace {

std::vector<void (*)(TEstadosProcesso &)> &Camadas() {
  static std::vector<void (*)(TEstadosProcesso &)> c;
  return c;
}

std::vector<std::string> LerAmbiente() {
  std::vector<std::string> r;
  for (char **e = environ; *e; ++e)
    r.emplace_back(*e);
  std::sort(r.begin(), r.end());
  return r;
}

void VoltarAmbiente(const std::vector<std::string> &antes) {
  const std::vector<std::string> agora = LerAmbiente();
  if (agora == antes)
    return;
  for (const std::string &v : agora)
    unsetenv(v.substr(0, v.find('=')).c_str());
  for (const std::string &v : antes) {
    const size_t igual = v.find('=');
    setenv(v.substr(0, igual).c_str(), v.substr(igual + 1).c_str(), 1);
  }
  tzset(); // a hora local segue o TZ de volta
}

class TGuarda : public testing::EmptyTestEventListener {
public:
  explicit TGuarda(TEstadosProcesso estados) : estados_(std::move(estados)) {}

private:
  void OnTestStart(const testing::TestInfo &) override {
    voltar_.clear();
    for (const TGuardarEstado &g : estados_.Guardados)
      voltar_.push_back(g());
  }
  void OnTestEnd(const testing::TestInfo &) override {
    for (const TEstadoLimpo &l : estados_.Limpos)
      if (l.Sujo()) {
        ADD_FAILURE() << "o teste deixou " << l.Nome;
        l.Limpar();
      }
    for (auto v = voltar_.rbegin(); v != voltar_.rend(); ++v)
      (*v)();
  }

  TEstadosProcesso estados_;
  std::vector<std::function<void()>> voltar_;
};

} // namespace

bool AcrescentarEstados(void (*acrescentar)(TEstadosProcesso &)) {
  Camadas().push_back(acrescentar);
  return true;
}

int main(int argc, char **argv) {
  testing::InitGoogleTest(&argc, argv);
  TEstadosProcesso estados;
  estados.Guardados.push_back([] { return [antes = LerAmbiente()] { VoltarAmbiente(antes); }; });
  for (auto acrescentar : Camadas())
    acrescentar(estados);
  // Depois de quem imprime: o fim do teste chega primeiro à guarda (os fins vão na ordem inversa), e a falha dela
  // sai junto com o teste que a causou.
  testing::UnitTest::GetInstance()->listeners().Append(new TGuarda(std::move(estados)));
  return RUN_ALL_TESTS();
}
