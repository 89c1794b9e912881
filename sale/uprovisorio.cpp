#include "sale/uprovisorio.h"

#include "sale/ucaixa.h"

#include <utility>

bool LerSalaoAtivo() {
  return false;
}
void ContasExemplo() {}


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
void LimparProvisorios() {
  gRespostas = {};
  gChamadas.clear();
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
  Anotar("MarcarFesta " + chave);
  return true;
}

bool PedirSenhaNova(const std::string &operador) {
  Anotar("PedirSenhaNova " + operador);
  if (gRespostas.DuranteSenhaNova)
    gRespostas.DuranteSenhaNova();
  return gRespostas.SenhaNovaOk;
}

// ---- fim da venda: salão ----

namespace {
std::function<bool(const std::string &, const std::string &, std::string &)> gConta;
} // namespace

bool FecharConta(const std::string &contaId, const std::string &vendaId, std::string &erro) {
  if (gConta)
    return gConta(contaId, vendaId, erro);
  erro = "o salão ainda não está neste caixa";
  return false;
}

void DefinirFechamentoConta(std::function<bool(const std::string &, const std::string &, std::string &)> f) {
  gConta = std::move(f);
}
