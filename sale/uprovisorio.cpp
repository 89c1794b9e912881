#include "sale/uprovisorio.h"

bool LerPeso(int, double &peso) {
  peso = 0;
  return false;
}
int EstadoBalanca() {
  return 0;
}
double PesoAtual(bool &estavel) {
  estavel = false;
  return 0;
}
void ReiniciarPesoMinimo() {}

int LerFiscalPronto() {
  return -1;
}

bool F7Liberado(int) {
  return false;
}

namespace {
std::function<bool(const std::string &, const std::string &, double, std::string &)> gRegistroMovimento;
}

bool RegistrarMovimento(const std::string &tipo, const std::string &motivo, double valor, std::string &erro) {
  erro.clear();
  return gRegistroMovimento ? gRegistroMovimento(tipo, motivo, valor, erro) : true;
}

void DefinirRegistroMovimento(std::function<bool(const std::string &, const std::string &, double, std::string &)> f) {
  gRegistroMovimento = std::move(f);
}

void DefinirAparelhoTurno(const std::string &) {}

std::string SoDigitos(std::string_view texto) {
  std::string r;
  for (char c : texto)
    if (c >= '0' && c <= '9')
      r += c;
  return r;
}

int AcharClientePorFone(const std::string &) {
  return -1;
}

bool LerSalaoAtivo() {
  return false;
}
void ContasExemplo() {}

bool CobrancaAberta() {
  return false;
}
void DesenharCobranca(TCanvas &, int, int) {}
void CliqueCobranca(int, int) {}
void PedirCancelamentoCobranca() {}
bool BotaoPorForaVisivel() {
  return false;
}
void PedirCobrancaPorFora() {}
void SimularCobranca(int) {}

bool InstalarAtualizacao(const std::string &) {
  return false;
}

TRetangulosAniversario DesenharPerguntaAniversario(TCanvas &, int, int, double, int, uint64_t, const std::string &,
                                                   const std::string &, const std::string &) {
  return {};
}

std::string MontarItemCancelado(const std::string &, const std::string &, const std::string &, const std::string &,
                                double, double, const std::string &, const std::string &) {
  return {};
}
