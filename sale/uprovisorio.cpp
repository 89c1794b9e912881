#include "sale/uprovisorio.h"

#include "sale/ucaixa.h"

#include <utility>

bool ValidarCupom(const std::string &, std::string &mensagem) {
  mensagem = kAindaNaoDisponivel;
  return false;
}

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
void LimparProvisorios() {
  gRespostas = {};
  gChamadas.clear();
}

void IniciarFioClientes() {
  Anotar("IniciarFioClientes");
}
bool AplicarClientesDoFio() {
  Anotar("AplicarClientesDoFio");
  return std::exchange(gRespostas.ClientesMudaram, false);
}


// ---- fim da venda: fiado e salão ----

namespace {
std::function<bool(double, std::string &)> gCredito;
std::function<bool(const std::string &, const std::string &, std::string &)> gConta;
} // namespace

bool VerificarCredito(double valor, std::string &texto) {
  if (gCredito)
    return gCredito(valor, texto);
  texto = kAindaNaoDisponivel;
  return false;
}

bool FecharConta(const std::string &contaId, const std::string &vendaId, std::string &erro) {
  if (gConta)
    return gConta(contaId, vendaId, erro);
  erro = "o salão ainda não está neste caixa";
  return false;
}

void DefinirVerificacaoCredito(std::function<bool(double, std::string &)> f) {
  gCredito = std::move(f);
}
void DefinirFechamentoConta(std::function<bool(const std::string &, const std::string &, std::string &)> f) {
  gConta = std::move(f);
}
