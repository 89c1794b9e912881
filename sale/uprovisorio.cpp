#include "sale/uprovisorio.h"

#include "data/ucatalogo.h"
#include "sale/ucaixa.h"

#include <utility>

bool LerPeso(int, double &peso) {
  peso = 0;
  return false;
}
TEstadoBalanca EstadoBalanca() {
  return TEstadoBalanca::Desligada;
}
double PesoAtual(bool &estavel) {
  estavel = false;
  return 0;
}
void ReiniciarPesoMinimo() {}

int LerFiscalPronto() {
  return 0;
}

bool F7Liberado(int) {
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

void IniciarSincronia() {
  Anotar("IniciarSincronia");
}
bool AplicarCatalogoDoFio(std::vector<TProduto> &linhas) {
  Anotar("AplicarCatalogoDoFio");
  linhas.clear();
  if (!gRespostas.ProdutosDoFio)
    return false;
  linhas.swap(*gRespostas.ProdutosDoFio);
  return true;
}
void IniciarFioClientes() {
  Anotar("IniciarFioClientes");
}
bool AplicarClientesDoFio() {
  Anotar("AplicarClientesDoFio");
  return std::exchange(gRespostas.ClientesMudaram, false);
}

bool BalancaEncontrada(std::string &, int &, std::string &) {
  Anotar("BalancaEncontrada");
  return false;
}
double PesoMinimo() {
  return 0;
}
bool BalancaAbaixoDoZero() {
  return false;
}
std::string TextoEstadoBalanca() {
  return "desligada nas configs";
}

int EstadoCobranca() {
  return 0;
}
void EncerrarCobranca() {}
void ResultadoCobranca(TPainelPagto &, bool) {}
void CobrancaDesfeita(TPainelPagto &) {}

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

bool IniciarNovaCopia() {
  Anotar("IniciarNovaCopia");
  return false;
}

// ---- fim da venda: fiado, salão e NFC-e ----

namespace {
std::function<bool(double, std::string &)> gCredito;
std::function<bool(const std::string &, const std::string &, std::string &)> gConta;
std::function<void(const std::string &)> gNfce;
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

void ResultadoNfce(const std::string &caminho) {
  if (gNfce)
    gNfce(caminho);
}

void DefinirVerificacaoCredito(std::function<bool(double, std::string &)> f) {
  gCredito = std::move(f);
}
void DefinirFechamentoConta(std::function<bool(const std::string &, const std::string &, std::string &)> f) {
  gConta = std::move(f);
}
void DefinirResultadoNfce(std::function<void(const std::string &)> f) {
  gNfce = std::move(f);
}
