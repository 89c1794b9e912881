// O que a tela de abertura e o painel de fechamento fazem com teclas e cliques; a pintura fica em
// ucaixadesenho.cpp.
#include "sale/ucaixa.h"

#include "core/utexto.h"
#include "platform/keys.h"

#include <cmath>

using namespace plat;

namespace {} // namespace

// Only one ASCII digit per call is accepted. A lone "0" is replaced by the next digit, so "0" then
// "5" gives "5", while "0" then "0" stays "0". The 10-digit cap holds values up to 99.999.999,99.
void DigitarCentavos(std::string &texto, const std::string &caractere) {
  if (caractere.size() != 1 || caractere[0] < '0' || caractere[0] > '9')
    return;
  if (texto == "0")
    texto.clear(); // zero à esquerda sai
  if (texto.size() >= 10)
    return;
  texto += caractere;
}

// Non-digits are ignored, so "12345" becomes 123.45. Ten digits fit easily in int64_t.
double CentavosParaValor(const std::string &texto) {
  int64_t centavos = 0;
  for (char ch : texto)
    if (ch >= '0' && ch <= '9')
      centavos = centavos * 10 + (ch - '0');
  return static_cast<double>(centavos) / 100.0;
}

// ---- abertura ----

void TTelaAbertura::Abrir(const std::string &loja, const std::string &operador, const std::string &numero,
                          bool pedeNumero) {
  Visivel = true;
  Loja = loja;
  Operador = operador;
  Numero = numero;
  PedeNumero = pedeNumero;
  Troco.clear();
  Erro.clear();
  Ocupado = false;
  SobreAbrir = false;
  // Focus starts on the number field only when a number is asked for; otherwise it starts on the
  // change field.
  Campo = PedeNumero ? 0 : 1;
}

bool TTelaAbertura::KeyDown(int tecla) {
  switch (tecla) {
  case VK_BACK:
    TirarUltimoCaractere(Campo == 0 ? Numero : Troco);
    return true;
  case VK_TAB:
  case VK_DOWN:
  case VK_UP:
    // Without PedeNumero the keys are still consumed, but focus stays on the change field.
    if (PedeNumero)
      Campo = Campo == 0 ? 1 : 0;
    return true;
  case VK_RETURN:
    Validar();
    return true;
  default:
    return false;
  }
}

void TTelaAbertura::KeyPress(const std::string &caractere) {
  // The change field takes digits as cents. The number field takes any printable character, up to
  // kMaxCaracteresNumeroCaixa counted by ContarCaracteres.
  if (Campo == 1) {
    DigitarCentavos(Troco, caractere);
    return;
  }
  if (!PedeNumero || !CaractereImprimivel(caractere) || ContarCaracteres(Numero) >= kMaxCaracteresNumeroCaixa)
    return;
  Numero += caractere;
}

void TTelaAbertura::MouseDown(int x, int y) {
  if (Dentro(RetAbrir, x, y))
    Validar();
  else if (Dentro(RetOutraConta, x, y)) {
    if (AoSair)
      AoSair();
  } else if (PedeNumero && Dentro(RetNumero, x, y))
    Campo = 0;
  else if (Dentro(RetTroco, x, y))
    Campo = 1;
}

// It returns true only when the hover state flips, so the caller repaints only then.
bool TTelaAbertura::MouseMove(int x, int y) {
  const bool sobre = Dentro(RetAbrir, x, y);
  if (sobre == SobreAbrir)
    return false;
  SobreAbrir = sobre;
  return true;
}

void TTelaAbertura::Validar() {
  if (Ocupado)
    return;
  Erro.clear();
  // The number is trimmed before the emptiness check and before it is handed to AoAbrir. An empty
  // change field is passed as 0.
  const std::string numero(Aparado(Numero));
  if (PedeNumero && numero.empty()) {
    Erro = "Informe o número deste caixa (ex.: 1, 2, 3).";
    Campo = 0;
    return;
  }
  if (AoAbrir)
    AoAbrir(numero, CentavosParaValor(Troco));
}

// ---- fechamento ----

void TPainelFechamento::Abrir() {
  Visivel = true;
  for (auto &t : Contado)
    t.clear();
  Campo = 0;
  Avisado = false;
  ocupado_ = false;
  Erro.clear();
  PixPreenchido = false;
  Esperado = {};
  Fiado = VendaTotal = 0;
  QtdVendas = 0;
  // The expected totals come from CalcularEsperadoFechamento. The last form's expected amount is
  // then copied into its field as cents and locked, so KeyPress ignores digits there until
  // Backspace clears the whole field.
  CalcularEsperadoFechamento(Esperado, Fiado, VendaTotal, QtdVendas);
  const double pix = Esperado[kQtdFormas - 1];
  if (pix > 0) {
    Contado[kQtdFormas - 1] = std::to_string(EmCentavos(pix));
    PixPreenchido = true;
  }
}

void TPainelFechamento::Voltar() {
  // While closing is in progress, or when the shift is forced, Esc and the back button leave the
  // panel open.
  if (!ocupado_ && !Forcado)
    Fechar();
}

bool TPainelFechamento::KeyDown(int tecla) {
  switch (tecla) {
  case VK_TAB:
  case VK_DOWN:
    if (Campo < kQtdFormas - 1)
      ++Campo;
    return true;
  case VK_UP:
    if (Campo > 0)
      --Campo;
    return true;
  case VK_RETURN:
    // Enter walks through the fields and confirms only from the last one.
    if (Campo < kQtdFormas - 1)
      ++Campo;
    else
      Confirmar();
    return true;
  case VK_BACK:
    if (Campo == kQtdFormas - 1 && PixPreenchido) {
      Contado[Campo].clear();
      PixPreenchido = false;
    } else if (!Contado[Campo].empty())
      Contado[Campo].pop_back();
    // Any edit re-arms the all-zero warning in Confirmar.
    Avisado = false;
    return true;
  case VK_ESCAPE:
    Voltar();
    return true;
  default:
    return false;
  }
}

void TPainelFechamento::KeyPress(const std::string &caractere) {
  if (Campo == kQtdFormas - 1 && PixPreenchido)
    return;
  if (caractere.size() != 1 || caractere[0] < '0' || caractere[0] > '9')
    return; // o controle que segue o Enter não conta como digitar
  DigitarCentavos(Contado[Campo], caractere);
  Avisado = false;
}

void TPainelFechamento::MouseDown(int x, int y) {
  if (Dentro(RetVoltar, x, y)) {
    Voltar();
    return;
  }
  if (Dentro(RetConfirmar, x, y)) {
    Confirmar();
    return;
  }
  for (int i = 0; i < kQtdFormas; ++i)
    if (Dentro(RetCampos[i], x, y)) {
      Campo = i;
      return;
    }
}

bool TPainelFechamento::AlgumVazio() const {
  for (const auto &t : Contado)
    if (t.empty())
      return true;
  return false;
}

TValoresFormas TPainelFechamento::ValoresContados() const {
  TValoresFormas v{};
  for (int i = 0; i < kQtdFormas; ++i)
    v[i] = CentavosParaValor(Contado[i]);
  return v;
}

double TPainelFechamento::TotalContado() const {
  double t = 0;
  for (double v : ValoresContados())
    t += v;
  return ArredondarCentavos(t);
}

void TPainelFechamento::Confirmar() {
  if (ocupado_)
    return;
  for (int i = 0; i < kQtdFormas; ++i)
    if (Contado[i].empty()) {
      Campo = i;
      return;
    }
  // Houve venda (o total das vendas do turno, não o troco inicial) e nada em mãos: confere antes.
  if (TotalContado() == 0 && VendaTotal > 0 && !Avisado) {
    // The first confirm with nothing counted only raises the warning, and the second one closes.
    Avisado = true;
    return;
  }
  // Busy is set before the callback, so repeated confirms are ignored until DefinirOcupado(false)
  // or the next Abrir.
  ocupado_ = true;
  Erro.clear();
  if (AoFechar)
    AoFechar(ValoresContados());
}

void AbrirFechamento(TPainelFechamento &painel, bool forcado, const std::string &dataTurno) {
  // Uma vez forçado, fica forçado enquanto a janela viver: o turno antigo continua precisando fechar.
  if (forcado) {
    painel.Forcado = true;
    painel.DataTurno = dataTurno;
  }
  painel.Abrir();
}
