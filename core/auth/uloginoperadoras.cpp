#include "core/auth/uloginoperadoras.h"

#include "core/net/usessao.h"

#include <atomic>

namespace {
std::atomic<bool> gSuporteLembrado{false};
}

TFlagsLoja FlagsAtuais() {
  TFlagsLoja f;
  f.ExigeCancel = ExigeCancel();
  f.PodeLiberar = PodeLiberar();
  f.PodeEntrega = PodeEntrega();
  f.TemMotoboy = TemMotoboy();
  f.PluDigitos = PluDigitos();
  return f;
}

void AplicarFlags(const TFlagsLoja &f) {
  DefinirExigeCancel(f.ExigeCancel);
  DefinirPodeLiberar(f.PodeLiberar);
  DefinirPodeEntrega(f.PodeEntrega);
  DefinirTemMotoboy(f.TemMotoboy);
  DefinirPluDigitos(f.PluDigitos);
}

TFlagsLoja FlagsGuardadas(const std::string &, const std::string &) {
  return TFlagsLoja{};
}

bool SuporteLembradoAtual() {
  return gSuporteLembrado.load();
}

void DefinirSuporteLembradoAtual(bool v) {
  gSuporteLembrado = v;
}

void LembrarOperadoraAtual(const std::string &, const std::string &) {}

bool ConferirOffline(const std::string &, const std::string &, bool &conhecido) {
  conhecido = false;
  return false;
}

bool RestaurarOperadoraLembrada() {
  return false;
}

void LigarGuardarRefresh() {}

void AtualizarPermissoesAtuais() {}

void GravarEquipeRecebida(const std::string &, const std::string &) {}
