// As contas, as teclas e os cliques dos painéis de pagamento e de troco (a pintura e a geometria ficam em
// upagtodesenho.cpp).
#include "sale/upagto.h"

#include "core/utexto.h"
#include "data/uturno.h"
#include "platform/clock.h"
#include "platform/keys.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

using namespace plat;

namespace {
// For example, a remainder of 0.003 counts as settled, while 0.01 still has to be paid.
constexpr double kNada = 0.004;       // "nada falta" tolera meio centavo de erro
constexpr uint64_t kEntreFins = 4000; // ms: dois fins dentro disso são um Enter duplo
// The largest number of parts a split can reach.
constexpr int kMaxDivisao = 20;
constexpr size_t kMaxValor = 12;         // caracteres do valor digitado
constexpr size_t kMaxDescontoValor = 10; // dígitos (centavos) do desconto em dinheiro
// Three digits are enough for 100 %.
constexpr size_t kMaxDescontoPct = 3;

bool EhFiado(const TPagto &p) {
  return FormaFiado(p.forma);
}
} // namespace

// ---- painel de pagamento: contas ----

void TPainelPagto::Abrir(double total) {
  // The fields of the previous sale are reset here. Customer, coupon, credit limit, delivery
  // address and Nfce are not touched, so they keep whatever the caller last set.
  Visivel = true;
  // The total is rounded to cents once, so every later sum starts from whole cents.
  Total = ArredondarCentavos(total);
  Pagamentos.clear();
  RefCobranca.clear();
  Forma = fpNenhuma;
  DescontoTexto.clear();
  ValorTexto.clear();
  ValorSugerido = false;
  Aviso.clear();
  DescontoAtivo = false;
  DescontoEmPct = false;
  Entrega = false;
  DivisaoEscolhendo = Divisao = DivisaoInicio = 0;
  AguardandoMaquininha = false;
  FormaSob = -1;
  travaF_ = false;
  // Cada pagamento começa sem fim anterior: a trava dos 4 s é só contra fim duplo dentro do mesmo pagamento.
  concluiu_ = false;
}

void TPainelPagto::Fechar() {
  // Closing is refused while payments exist and the sale has not concluded. Setting concluiu_
  // lifts this.
  if (!Pagamentos.empty() && !concluiu_) {
    Aviso = "Desfaça os pagamentos lançados antes de fechar.";
    return;
  }
  Visivel = false;
}

double TPainelPagto::DescontoManual() const {
  if (DescontoTexto.empty() || Total <= 0)
    return 0;
  double numero = 0;
  // KeyPress lets only digits into DescontoTexto, so it is read digit by digit. In value mode the
  // number is in cents.
  for (char c : DescontoTexto)
    numero = numero * 10 + (c - '0');
  // On a total of 50, value "1500" gives 15.00 and percent "10" gives 5.00. Both are then capped
  // at MaiorDescontoPct of the total, so with 20 a 15.00 request is cut to 10.00.
  double desconto = DescontoEmPct ? std::min(numero, 100.0) * Total / 100.0 : std::min(Total, numero / 100.0);
  desconto = std::min(desconto, MaiorDescontoPct * Total / 100.0);
  return std::max(0.0, ArredondarCentavos(desconto));
}

double TPainelPagto::DescontoCupom() const {
  if (CupomCodigo.empty() || CupomValor <= 0)
    return 0;
  // The coupon applies to what is left after the manual discount: total 100, manual discount 10
  // and a 10 % coupon give 9.00.
  const double base = std::max(0.0, ArredondarCentavos(Total - DescontoManual()));
  // Nunca mais que a base: um cupom acima de 100 % faria subtotal − total diferente dos dois descontos somados.
  const double desconto = CupomTipo == "percentual" ? CupomValor * base / 100.0 : CupomValor;
  return ArredondarCentavos(std::min(desconto, base));
}

double TPainelPagto::APagar() const {
  return std::max(0.0, ArredondarCentavos(Total - DescontoManual() - DescontoCupom()));
}

double TPainelPagto::Pago() const {
  double soma = 0;
  for (const TPagto &p : Pagamentos)
    soma += p.valor;
  return ArredondarCentavos(soma);
}

double TPainelPagto::Falta() const {
  return std::max(0.0, ArredondarCentavos(APagar() - Pago()));
}

int TPainelPagto::PartesPagas() const {
  if (Divisao <= 0)
    return 0;
  // Counts payments made since DivisaoInicio. With no split it is 0.
  return std::max(0, static_cast<int>(Pagamentos.size()) - DivisaoInicio);
}

double TPainelPagto::ParteDaDivisao(int partesRestantes) const {
  const double falta = Falta();
  if (partesRestantes < 2)
    return falta; // a última parte leva o arredondamento
  // Each share is truncated to the cent, so 100.00 split in 3 pays 33.33, then 33.33, and the last
  // part takes 33.34. The small epsilon stops a quotient that lands just under a whole cent in
  // floating point from losing that cent.
  return std::trunc(falta * 100.0 / partesRestantes + 0.000001) / 100.0;
}

double TPainelPagto::ParteAtual() const {
  if (Divisao <= 0)
    return Falta();
  // Remaining parts never drop below 1, so paying more parts than chosen just returns what is
  // still due.
  return ParteDaDivisao(std::max(1, Divisao - PartesPagas()));
}

double TPainelPagto::Sugerido() const {
  // With a split, cash is capped at the current share and anything above becomes change. Other
  // forms may cover up to the whole remainder.
  return Divisao > 0 && Forma == fpDinheiro ? ParteAtual() : Falta();
}

double TPainelPagto::ValorDigitado() const {
  double v = 0;
  static const TFormatoNumero virgula{',', '.'};
  // The typed value uses a decimal comma, so "12,5" is 12.50. Unparsable or negative text counts
  // as 0.
  if (!TextoEmNumero(ValorTexto, v, virgula) || v < 0)
    return 0;
  return ArredondarCentavos(v);
}

double TPainelPagto::Disponivel() const {
  double usado = 0;
  for (const TPagto &p : Pagamentos)
    if (EhFiado(p))
      usado += p.valor;
  // Credit left is the limit minus the fiado payments already in this sale: a limit of 100 with 30
  // used leaves 70.
  return ArredondarCentavos(LimiteCredito - usado);
}

double TPainelPagto::DescontoPctDoTotal() const {
  return Total > 0 ? DescontoManual() / Total * 100.0 : 0;
}

TFormaPagamento TPainelPagto::FormaEscolhida(int forma) const {
  switch (forma) {
  case fpDebito:
    return TFormaPagamento::Debito;
  case fpCredito:
    return TFormaPagamento::Credito;
  case fpPix:
    return TFormaPagamento::Pix;
  case fpVoucher:
    return TFormaPagamento::Voucher;
  case fpFiado:
    // The fiado form becomes the employee's wallet or the customer's account book, depending on
    // who was identified.
    return PessoaFuncionario ? TFormaPagamento::Carteira : TFormaPagamento::Caderneta;
  default:
    // Any other value, including cash, is treated as cash.
    return TFormaPagamento::Dinheiro;
  }
}

// ---- escolhas ----

void TPainelPagto::EscolherForma(int forma) {
  // Values outside fpDinheiro..fpFiado are ignored. The keys and the form buttons pass 1 to 6.
  if (forma < fpDinheiro || forma > fpFiado)
    return;
  if (forma == fpFiado) {
    // With no person chosen, fiado asks the window to pick one and leaves no form selected.
    if (!PessoaEscolhida) {
      Aviso = "Digite o CPF do cliente ou do funcionário pra vender fiado.";
      if (AoEscolherCliente)
        AoEscolherCliente();
      return;
    }
    const double disponivel = Disponivel();
    if (disponivel <= kNada) {
      Aviso = std::string("Sem limite disponível na ") + (PessoaFuncionario ? "carteira" : "caderneta") + ".";
      return;
    }
    Forma = fpFiado;
    // The prefill is the smaller of the credit left and the current share, so 40 available against
    // 55 due shows 40,00.
    ValorTexto = FormatarCentavos(std::min(disponivel, ParteAtual()));
  } else {
    Forma = forma;
    ValorTexto = FormatarCentavos(ParteAtual());
  }
  // The value is marked as suggested, so the first typed character replaces it. Choosing a form
  // also ends discount editing.
  ValorSugerido = true;
  DescontoAtivo = false;
  Aviso.clear();
}

void TPainelPagto::AlternarEntrega() {
  // Delivery can change only with no form chosen and no payments made. Turning it off needs
  // nothing else. Turning it on needs a customer with an address. AoCalcularEntrega runs after
  // each successful toggle.
  if (!EntregaPermitida || Forma != fpNenhuma)
    return;
  if (!Pagamentos.empty()) {
    Aviso = "Tire os pagamentos lançados antes de mudar a entrega.";
    return;
  }
  if (Entrega) {
    Entrega = false;
  } else if (!TemCliente) {
    Aviso = "Escolha o cliente (CPF ou telefone) pra poder entregar.";
    return;
  } else if (EnderecoEntrega.empty()) {
    Aviso = "Esse cliente não tem endereço cadastrado (use o lápis pra editar a ficha).";
    return;
  } else {
    Entrega = true;
  }
  if (AoCalcularEntrega)
    AoCalcularEntrega();
}

void TPainelPagto::DividirConta() {
  // There is nothing to split once the sale is paid, or while a form is being entered.
  if (Falta() <= kNada || Forma != fpNenhuma)
    return;
  Aviso.clear();
  // The first press starts at 2, or at the current split. Later presses add one, up to 20.
  if (DivisaoEscolhendo > 0)
    DivisaoEscolhendo = std::min(DivisaoEscolhendo + 1, kMaxDivisao);
  else
    DivisaoEscolhendo = Divisao > 1 ? Divisao : 2;
}

void TPainelPagto::MudarDivisao(int delta) {
  if (DivisaoEscolhendo <= 0)
    return;
  if (delta > 0) {
    DivisaoEscolhendo = std::min(DivisaoEscolhendo + 1, kMaxDivisao);
    return;
  }
  const int pagas = PartesPagas();
  // With parts already paid, the chooser cannot go below paid parts plus one: with 2 paid, 4 goes
  // to 3 and then stays at 3. With nothing paid, going below 2 closes the chooser.
  if (pagas > 0)
    DivisaoEscolhendo = std::max(DivisaoEscolhendo - 1, pagas + 1);
  else if (DivisaoEscolhendo <= 2)
    DivisaoEscolhendo = 0;
  else
    --DivisaoEscolhendo;
}

void TPainelPagto::ConfirmarDivisao() {
  // The start index is fixed only when a split begins, so a re-split keeps counting parts from the
  // same payment.
  if (Divisao <= 0)
    DivisaoInicio = static_cast<int>(Pagamentos.size());
  Divisao = std::max(DivisaoEscolhendo, PartesPagas() + 1);
  DivisaoEscolhendo = 0;
}

void TPainelPagto::CancelarDivisao() {
  DivisaoEscolhendo = 0;
  // Payments stay as they are. DivisaoInicio is reset the next time a split is confirmed.
  Divisao = 0;
}

// ---- lançamento ----

void TPainelPagto::LancarPagamento() {
  // Uma cobrança já está na maquininha: outro Enter cobraria duas vezes.
  if (AguardandoMaquininha || Forma == fpNenhuma)
    return;
  const double digitado = ValorDigitado();
  const double sugerido = Sugerido();
  // The amount is capped at the suggestion. Typing 100 against 60 due in cash pays 60 and records
  // 100 received with 40 change. Fiado is also capped by the credit left.
  double valor = std::min(digitado, sugerido);
  if (Forma == fpFiado)
    valor = std::min(valor, Disponivel());
  valor = ArredondarCentavos(valor);
  if (valor <= 0)
    return;
  TPagto p;
  p.forma = FormaEscolhida(Forma);
  p.valor = valor;
  if (Forma == fpDinheiro) {
    p.recebido = digitado;
    p.troco = std::max(0.0, ArredondarCentavos(digitado - sugerido));
  }
  // Debit through voucher go to the terminal only when both callbacks exist and AoRota finds a
  // provider. Otherwise the payment is added at once.
  if (Forma >= fpDebito && Forma <= fpVoucher && AoCobrar && AoRota) {
    int provedor = 0;
    std::string tipo;
    if (AoRota(std::string(RotuloForma(p.forma)), provedor, tipo)) {
      // The payment waits in Pendente until ResultadoCobranca or CobrancaDesfeita. Meanwhile
      // AguardandoMaquininha blocks any further launch.
      Pendente = p;
      AguardandoMaquininha = true;
      AoCobrar(provedor, tipo, EmCentavos(valor));
      return;
    }
  }
  AdicionarPagamento(p);
}

void TPainelPagto::AdicionarPagamento(const TPagto &p) {
  Pagamentos.push_back(p);
  // RefCobranca stays index-aligned with Pagamentos. It is padded with empty references, then gets
  // this payment's reference. refNova_ is emptied, so a later direct payment gets no reference.
  RefCobranca.resize(Pagamentos.size() - 1);
  RefCobranca.push_back(std::exchange(refNova_, {}));
  Forma = fpNenhuma;
  ValorTexto.clear();
  ValorSugerido = false;
  // Reaching the remainder, within the tolerance, concludes at once with this payment as the last.
  if (Falta() <= kNada)
    Concluir(static_cast<int>(Pagamentos.size()) - 1);
}

void TPainelPagto::Concluir(int ultimo) {
  const uint64_t agora = GetTickCount64();
  // concluiu_ is cleared only by Abrir and RecusarFiado. After that, a retry is accepted once 4 s
  // have passed.
  if (concluiu_ && agora - ultimoFim_ < kEntreFins)
    return;
  concluiu_ = true;
  ultimoFim_ = agora;
  // concluiu_ is set even without a handler, so Fechar is no longer refused.
  if (!AoConcluir)
    return;
  // Cópia: o fim pode fechar o painel ou tirar o fiado enquanto usa a lista.
  const std::vector<TPagto> copia = Pagamentos;
  // The handler receives the copied payments, the index of the last one (-1 when there is none),
  // the manual discount as a value and as a percentage, and the amount due.
  AoConcluir(copia, ultimo, DescontoManual(), DescontoPctDoTotal(), APagar());
}

void TPainelPagto::DesfazerPagamento(size_t indice) {
  if (indice >= Pagamentos.size())
    return;
  // The reference is removed together with its payment, to keep the two lists aligned. A non-empty
  // reference is reported so its charge can be undone.
  if (indice < RefCobranca.size()) {
    const std::string ref = RefCobranca[indice];
    RefCobranca.erase(RefCobranca.begin() + static_cast<std::ptrdiff_t>(indice));
    if (!ref.empty() && AoDesfazerCobranca)
      AoDesfazerCobranca(ref);
  }
  Pagamentos.erase(Pagamentos.begin() + static_cast<std::ptrdiff_t>(indice));
  // Um pagamento de antes da divisão saiu: as partes já pagas continuam as mesmas.
  if (Divisao > 0 && static_cast<int>(indice) < DivisaoInicio)
    --DivisaoInicio;
}

void TPainelPagto::ResultadoCobranca(bool foraDoSistema, const std::string &referencia) {
  // A result that arrives with no charge pending is ignored.
  if (!AguardandoMaquininha)
    return;
  AguardandoMaquininha = false;
  TPagto p = Pendente;
  p.fora_do_sistema = foraDoSistema;
  // Stored so that AdicionarPagamento attaches this reference to the new payment.
  refNova_ = referencia;
  AdicionarPagamento(p);
}

void TPainelPagto::CobrancaDesfeita() {
  // Pendente is simply never added. The form stays selected, so the charge can be tried again.
  AguardandoMaquininha = false;
}

void TPainelPagto::RecusarFiado(const std::string &texto) {
  // The loop walks backwards so each erase leaves the lower indices valid. Every fiado payment
  // goes, together with its reference.
  for (size_t i = Pagamentos.size(); i-- > 0;)
    if (EhFiado(Pagamentos[i]))
      DesfazerPagamento(i);
  Forma = fpNenhuma;
  ValorTexto.clear();
  ValorSugerido = false;
  Aviso = texto;
  // Clearing concluiu_ lets the sale conclude again and makes Fechar refuse again while payments
  // remain.
  concluiu_ = false;
}

// ---- teclas ----

bool TPainelPagto::KeyDown(int tecla) {
  switch (tecla) {
  case VK_BACK:
    // Backspace edits the discount first. Otherwise it edits the value, and a suggested value is
    // cleared in one go.
    if (DescontoAtivo) {
      if (!DescontoTexto.empty())
        DescontoTexto.pop_back();
    } else if (Forma != fpNenhuma) {
      if (ValorSugerido) {
        ValorTexto.clear();
        ValorSugerido = false;
      } else if (!ValorTexto.empty()) {
        ValorTexto.pop_back();
      }
    }
    return true;
  case VK_RETURN:
    // Enter checks, in order: the split chooser, the discount, the form entry, and then finishing
    // the sale.
    if (DivisaoEscolhendo > 0) {
      ConfirmarDivisao();
    } else if (DescontoAtivo) {
      DescontoAtivo = false;
    } else if (Forma != fpNenhuma) {
      LancarPagamento();
    } else if (Falta() <= kNada && !AguardandoMaquininha) {
      if (Pagamentos.empty() && Total > 0)
        Concluir(-1); // desconto de 100 %: conclui sem pagamento
      else if (!Pagamentos.empty())
        Concluir(static_cast<int>(Pagamentos.size()) - 1); // o fim anterior não gravou: tenta de novo
    }
    return true;
  case VK_ESCAPE:
    // Esc backs out one level at a time: discount, form, split, and then the panel, which Fechar
    // may refuse.
    if (DescontoAtivo) {
      DescontoAtivo = false;
    } else if (Forma != fpNenhuma) {
      Forma = fpNenhuma;
      ValorTexto.clear();
      ValorSugerido = false;
    } else if (DivisaoEscolhendo > 0 || Divisao > 0) {
      CancelarDivisao();
    } else {
      Fechar();
    }
    return true;
  case VK_F1:
  case VK_F1 + 1:
    // With Nfce, F1 starts the split; without it, F2 does. travaF_ ignores auto-repeat until
    // TeclaSolta sees the key released.
    if ((tecla == VK_F1) == Nfce && !travaF_) {
      travaF_ = true;
      if (!DescontoAtivo)
        DividirConta();
    }
    return true;
  default:
    // Other keys return false and are left to the window.
    return false;
  }
}

void TPainelPagto::TeclaSolta(int tecla) {
  if (tecla == VK_F1 || tecla == VK_F1 + 1)
    travaF_ = false;
}

void TPainelPagto::KeyPress(const std::string &c) {
  // Only single-byte characters are handled.
  if (c.size() != 1)
    return;
  const char ch = c[0];
  const bool digito = ch >= '0' && ch <= '9';
  if (DivisaoEscolhendo > 0) {
    // '=' and '_' are accepted too, so the split keys work with or without Shift.
    if (ch == '+' || ch == '=')
      MudarDivisao(+1);
    else if (ch == '-' || ch == '_')
      MudarDivisao(-1);
    return;
  }
  if (DescontoAtivo) {
    if (!digito)
      return;
    std::string t = DescontoTexto + ch;
    t.erase(0, std::min(t.find_first_not_of('0'), t.size())); // zeros à esquerda somem; "0" sozinho esvazia
    if (t.size() > (DescontoEmPct ? kMaxDescontoPct : kMaxDescontoValor))
      return;
    // Percent is clamped to 100: typing "150" stores "100".
    if (DescontoEmPct && !t.empty() && std::stoi(t) > 100)
      t = "100";
    DescontoTexto = t;
    return;
  }
  if (Forma != fpNenhuma) {
    if (!digito && ch != ',' && ch != '.')
      return;
    // A suggested value is replaced, not appended to.
    std::string t = ValorSugerido ? std::string() : ValorTexto;
    const size_t virgula = t.find(',');
    if (ch == ',' || ch == '.') {
      if (virgula != std::string::npos)
        return;
      // A leading separator becomes "0,", so typing ",5" reads "0,5".
      t += t.empty() ? "0," : ",";
    } else {
      // "12,34" already has two decimals and rejects further digits, while "12,3" still accepts
      // one more.
      if (virgula != std::string::npos && t.size() - virgula > 2)
        return; // dois dígitos depois da vírgula
      t += ch;
    }
    if (t.size() > kMaxValor)
      return;
    ValorTexto = t;
    ValorSugerido = false;
    return;
  }
  // With no form chosen, '1' to '6' pick a form and '7' toggles delivery.
  if (ch >= '1' && ch <= '6')
    EscolherForma(ch - '0');
  else if (ch == '7')
    AlternarEntrega();
}

// ---- mouse ----

void TPainelPagto::MouseDown(int x, int y) {
  // The same geometry as the painting, computed from the last known screen size.
  const TGeometriaPagto g = Geometria(TelaLargura, TelaAltura);
  if (Dentro(g.Fechar, x, y)) {
    Fechar();
    return;
  }
  if (DivisaoEscolhendo > 0) {
    if (Dentro(g.DivMenos, x, y))
      MudarDivisao(-1);
    else if (Dentro(g.DivMais, x, y))
      MudarDivisao(+1);
    else if (Dentro(g.DivConfirmar, x, y))
      ConfirmarDivisao();
    return;
  }
  // Clicking the value or percent toggle switches the mode and clears the typed discount. Any
  // click outside the discount area ends discount editing.
  const bool noCampo = Dentro(g.DescontoCampo, x, y) || Dentro(g.DescontoValor, x, y) || Dentro(g.DescontoPct, x, y);
  if (Dentro(g.DescontoValor, x, y) || Dentro(g.DescontoPct, x, y)) {
    DescontoEmPct = Dentro(g.DescontoPct, x, y);
    DescontoTexto.clear();
  }
  DescontoAtivo = noCampo;
  if (noCampo)
    return;
  if (Forma == fpNenhuma && Dentro(g.CancelarDivisao, x, y)) {
    CancelarDivisao();
    return;
  }
  if (Dentro(g.Dividir, x, y)) {
    // The split button starts a split only when no form is chosen, no split is set and something
    // is still due.
    if (Forma == fpNenhuma && Divisao == 0 && Falta() > kNada)
      DividirConta();
    return;
  }
  if (Dentro(g.Entrega, x, y)) {
    AlternarEntrega();
    return;
  }
  // Each payment row has one undo rectangle, with the same index as in Pagamentos.
  for (size_t i = 0; i < g.Desfazer.size(); ++i) {
    if (Dentro(g.Desfazer[i], x, y)) {
      DesfazerPagamento(i);
      return;
    }
  }
  if (Forma != fpNenhuma) {
    if (Dentro(g.Voltar, x, y)) {
      Forma = fpNenhuma;
      ValorTexto.clear();
      ValorSugerido = false;
    } else if (Forma == fpFiado && Dentro(g.TrocarPessoa, x, y)) {
      Forma = fpNenhuma;
      ValorTexto.clear();
      ValorSugerido = false;
      if (AoEscolherCliente)
        AoEscolherCliente();
    } else if (Dentro(g.Confirmar, x, y)) {
      LancarPagamento();
    }
    return;
  }
  // The six form buttons map to forms 1 to 6, the same as the number keys.
  for (int i = 0; i < 6; ++i) {
    if (Dentro(g.Formas[i], x, y)) {
      EscolherForma(i + 1);
      return;
    }
  }
}

bool TPainelPagto::MouseMove(int x, int y) {
  const TGeometriaPagto g = Geometria(TelaLargura, TelaAltura);
  int sob = -1;
  if (Forma == fpNenhuma && DivisaoEscolhendo == 0)
    for (int i = 0; i < 6; ++i)
      if (Dentro(g.Formas[i], x, y))
        sob = i;
  // Hover is tracked only while forms are being chosen. Returns true only when the hovered form
  // changes.
  const bool mudou = sob != FormaSob;
  FormaSob = sob;
  return mudou;
}

// ---- painel de troco ----

void TPainelTroco::Abrir(double troco, double recebido) {
  Troco = troco;
  Recebido = recebido;
  AbertoEm = GetTickCount64();
  Visivel = true;
}

double TPainelTroco::Restante() const {
  // Counts down kSegundos from the opening, and never goes below 0.
  const double passados = static_cast<double>(GetTickCount64() - AbertoEm) / 1000.0;
  return std::max(0.0, kSegundos - passados);
}

void TPainelTroco::VerificarPrazo() {
  // Hides the panel once the time has run out; it has to be called repeatedly to take effect.
  if (Visivel && Restante() <= 0)
    Visivel = false;
}

bool TPainelTroco::KeyDown(int tecla) {
  if (tecla == VK_ESCAPE)
    Visivel = false;
  // O Enter que finalizou a venda não pode fechar o troco antes de a operadora ver.
  else if (tecla == VK_RETURN && GetTickCount64() - AbertoEm > 500)
    Visivel = false;
  // Every key is consumed while the change panel is open.
  return true;
}

void TPainelTroco::MouseDown(int x, int y) {
  // Only a click on the button closes the panel.
  if (Dentro(AreaBotao(TelaLargura, TelaAltura), x, y))
    Visivel = false;
}
