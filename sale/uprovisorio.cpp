/*
 * Gives fixed answers to functions the sale screen and the till clock call. Several of the clock
 * functions append their name to a shared call list, and some read answers from a shared
 * TRespostasProvisorias. A test can set the answers, run the clock, inspect ChamadasProvisorias
 * and then reset everything with LimparProvisorios. The credit check can be replaced through
 * DefinirVerificacaoCredito.
 */
#include "sale/uprovisorio.h"

#include "sale/ucaixa.h"

#include <utility>

// Always rejects the coupon and reports kAindaNaoDisponivel.
bool ValidarCupom(const std::string &, std::string &mensagem) {
  mensagem = kAindaNaoDisponivel;
  return false;
}

// Keeps only ASCII digits, so "(11) 9-88" becomes "11988".
std::string SoDigitos(std::string_view texto) {
  std::string r;
  for (char c : texto)
    if (c >= '0' && c <= '9')
      r += c;
  return r;
}

// -1 means no client matched.
int AcharClientePorFone(const std::string &) {
  return -1;
}

TRetangulosAniversario DesenharPerguntaAniversario(TCanvas &, int, int, double, int, uint64_t, const std::string &,
                                                   const std::string &, const std::string &) {
  return {};
}

std::string MontarItemCancelado(const std::string &, const std::string &, const std::string &, const std::string &,
                                double, double, const std::string &, const std::string &) {
  return {};
}

// ---- o que o relógio do caixa consulta ----

namespace {
TRespostasProvisorias gRespostas;
std::vector<std::string> gChamadas;
void Anotar(const std::string &chamada) {
  gChamadas.push_back(chamada);
}
} // namespace

TRespostasProvisorias &RespostasProvisorias() {
  return gRespostas;
}
std::vector<std::string> &ChamadasProvisorias() {
  return gChamadas;
}
// Resets the answers and the call log together.
void LimparProvisorios() {
  gRespostas = {};
  gChamadas.clear();
}

void IniciarFioClientes() {
  Anotar("IniciarFioClientes");
}
bool AplicarClientesDoFio() {
  Anotar("AplicarClientesDoFio");
  // Returns the flag and clears it, so one change is reported only once.
  return std::exchange(gRespostas.ClientesMudaram, false);
}

bool LiberacaoAtiva() {
  Anotar("LiberacaoAtiva");
  return false;
}
int EstadoLiberacao() {
  return 0;
}
std::string NomeDecisor() {
  return {};
}
std::string CodigoLiberacao() {
  return {};
}
bool PedirLiberacaoCelular(const std::string &, const std::string &, const std::string &, double) {
  return false;
}
void EncerrarLiberacao() {
  Anotar("EncerrarLiberacao");
}
bool AguardaLiberacao(const TPainelVDia &) {
  return false;
}
void AcompanharLiberacao(TPainelVDia &) {}

std::string LerAniversario(const std::string &) {
  Anotar("LerAniversario");
  return {};
}
bool EhAniversario(const std::string &, double) {
  return false;
}
bool FestaJaMostrada(const std::string &) {
  return false;
}
int DataFestiva(double) {
  Anotar("DataFestiva");
  return 0;
}
bool MarcarFesta(const std::string &chave) {
  // The key goes into the log entry, and the call always reports success.
  Anotar("MarcarFesta " + chave);
  return true;
}

bool PedirSenhaNova(const std::string &operador) {
  Anotar("PedirSenhaNova " + operador);
  // The hook runs before the answer is returned, so a test can act while the new-password prompt
  // is pending.
  if (gRespostas.DuranteSenhaNova)
    gRespostas.DuranteSenhaNova();
  return gRespostas.SenhaNovaOk;
}

// ---- fim da venda: fiado e salão ----

namespace {
std::function<bool(double, std::string &)> gCredito;
} // namespace

// With no check installed, the sale is refused with the not-available message.
bool VerificarCredito(double valor, std::string &texto) {
  if (gCredito)
    return gCredito(valor, texto);
  texto = kAindaNaoDisponivel;
  return false;
}

void DefinirVerificacaoCredito(std::function<bool(double, std::string &)> f) {
  gCredito = std::move(f);
}
