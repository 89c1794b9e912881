// Quem a venda identifica (documento, cliente ou funcionário), a legenda dele no pagamento, a escolha e o
// cadastro de cliente ligados à janela, o fiado conferido antes de gravar e o cupom de desconto.
#include "core/net/usessao.h"
#include "core/utexto.h"
#include "data/uclientes.h"
#include "data/ucredito.h"
#include "sale/uvenda.h"

#include <algorithm>

// Whether the sale identifies anyone, as TemIdentidade judges the current identity.
bool TFormVenda::TemCliente() const {
  return TemIdentidade(Venda.Identidade);
}

// Resets the whole identity (document, customer and employee); the payment panel is refreshed only
// while it is visible.
void TFormVenda::TirarCliente() {
  Venda.Identidade = TIdentidadeVenda();
  if (Pagto.Visivel)
    AtualizarClientePagamento();
  Invalidar();
}

// Out-of-range indices are ignored. The identity is reset first, so an employee chosen earlier
// leaves no FuncionarioId behind.
void TFormVenda::EscolherCliente(int indice) {
  if (indice < 0 || indice >= QuantidadeClientes())
    return;
  const TCliente c = Clientes()[static_cast<size_t>(indice)];
  Venda.Identidade = TIdentidadeVenda();
  auto &i = Venda.Identidade;
  i.ClienteId = c.id;
  i.Nome = c.nome;
  i.NomeFantasia = c.nome_fantasia;
  i.Endereco = c.endereco;
  // Available credit is the limit minus what is used, rounded to cents and never below zero: a
  // limit of 100,00 with 120,00 used gives 0.
  i.CreditoDisponivel = std::max(0.0, ArredondarCentavos(c.limite_credito - c.credito_usado));
  std::string tipo, digitos;
  // The document is kept only when it validates; otherwise the type and digits stay empty from the
  // reset.
  if (ValidarDocumento(c.cpf_cnpj, tipo, digitos)) {
    i.TipoDocumento = tipo;
    i.Documento = digitos;
  }
}

// Works like EscolherCliente on the employee list, but fills the wallet balance; no customer id,
// trade name or address is set.
void TFormVenda::EscolherFuncionario(int indice) {
  if (indice < 0 || indice >= static_cast<int>(Funcionarios().size()))
    return;
  const TFuncCarteira f = Funcionarios()[static_cast<size_t>(indice)];
  Venda.Identidade = TIdentidadeVenda();
  auto &i = Venda.Identidade;
  i.Nome = f.nome;
  i.FuncionarioId = f.id;
  i.CarteiraDisponivel = std::max(0.0, ArredondarCentavos(f.limite_carteira - f.carteira_usado));
  std::string tipo, digitos;
  if (ValidarDocumento(f.documento, tipo, digitos)) {
    i.TipoDocumento = tipo;
    i.Documento = digitos;
  }
}

// The index is checked against the chosen list before the dispatch; afterwards the panel is
// refreshed, and a pick opened from payment switches the form to fiado.
void TFormVenda::ClienteEscolhido(bool funcionario, int indice) {
  const int total = funcionario ? static_cast<int>(Funcionarios().size()) : QuantidadeClientes();
  if (indice < 0 || indice >= total)
    return;
  if (funcionario)
    EscolherFuncionario(indice);
  else
    EscolherCliente(indice);
  DepoisDeEscolher();
}

void TFormVenda::DepoisDeEscolher() {
  if (Pagto.Visivel)
    AtualizarClientePagamento();
  // The flag is consumed here, so only a pick started from the payment panel moves its form to
  // fiado.
  if (PickDoPagamento) {
    PickDoPagamento = false;
    if (Pagto.Visivel)
      Pagto.EscolherForma(fpFiado);
  }
  Invalidar();
}

// An employee match wins over a customer match. The typed type and digits overwrite the record's
// own, and with no match the identity holds only the document.
void TFormVenda::DocumentoNaVenda(const std::string &tipo, const std::string &digitos) {
  if (const int f = AcharFuncionarioPorDocumento(digitos); f >= 0) {
    EscolherFuncionario(f);
    Venda.Identidade.TipoDocumento = tipo;
    Venda.Identidade.Documento = digitos;
    Avisar("Funcionário: " + Venda.Identidade.Nome + " — carteira");
  } else {
    if (const int c = AcharClientePorDocumento(digitos); c >= 0)
      EscolherCliente(c);
    else
      Venda.Identidade = TIdentidadeVenda();
    Venda.Identidade.TipoDocumento = tipo;
    Venda.Identidade.Documento = digitos;
  }
  if (Pagto.Visivel)
    AtualizarClientePagamento();
  Invalidar();
}

bool TFormVenda::ClientePorFone(const std::string &texto) {
  // Only digits, spaces, parentheses, plus and minus are accepted, then 10 to 13 digits: "(11)
  // 98765-4321" gives 11 digits and is searched, while "1234" is rejected.
  if (texto.empty() || texto.find_first_not_of("0123456789 ()+-") != std::string::npos)
    return false;
  const std::string d = SoDigitos(texto);
  if (d.size() < 10 || d.size() > 13)
    return false;
  const int i = AcharClientePorFone(d);
  if (i < 0)
    return false;
  EscolherCliente(i);
  if (Pagto.Visivel)
    AtualizarClientePagamento();
  Invalidar();
  return true;
}

void TFormVenda::AtualizarClientePagamento() {
  const auto &i = Venda.Identidade;
  const bool funcionario = !i.FuncionarioId.empty();
  // A person counts as chosen only with an employee or customer id; a bare document sets
  // TemCliente but not PessoaEscolhida.
  Pagto.PessoaEscolhida = funcionario || !i.ClienteId.empty();
  Pagto.PessoaFuncionario = funcionario;
  Pagto.LimiteCredito = funcionario ? i.CarteiraDisponivel : i.CreditoDisponivel;
  Pagto.PessoaNome = !i.NomeFantasia.empty() ? i.NomeFantasia : !i.Nome.empty() ? i.Nome : LegendaCliente(i);
  // Delivery follows the permission and is never offered in demo.
  Pagto.EntregaPermitida = Permissoes().PodeEntrega && !Demo;
  Pagto.TemCliente = TemIdentidade(i);
  Pagto.EnderecoEntrega = i.Endereco;
}

void TFormVenda::EscolherClientePagamento() {
  PickDoPagamento = true;
  ClientePick.Abrir();
  Invalidar();
}

void TFormVenda::NovoCliente() {
  // The new-customer form starts from the current search term, with -1 as the record index.
  CadCliente.Abrir(ClientePick.Termo, -1);
  Invalidar();
}

void TFormVenda::EditarClienteDaVenda() {
  // When the sale's customer is not in the list, no form opens, but the window still repaints.
  const int i = AcharClientePorId(Venda.Identidade.ClienteId);
  if (i >= 0)
    CadCliente.Abrir("", i);
  Invalidar();
}

// A customer without an id is ignored. Outside demo the list is saved in the background, and the
// saved customer becomes the sale's identity.
void TFormVenda::ClienteSalvo(const TCliente &c) {
  if (c.id.empty())
    return;
  GuardarCliente(c);
  if (!Demo)
    SalvarClientesAoFundo();
  EscolherCliente(AcharClientePorId(c.id));
  DepoisDeEscolher();
}

// ---- fiado ----

bool TFormVenda::VerificarCredito(double valor, std::string &texto) {
  // The pending state is cleared first, so a failed check leaves nothing to record.
  CreditoPendente = {};
  const auto &i = Venda.Identidade;
  const bool funcionario = !i.FuncionarioId.empty();
  // The employee id is used when present, otherwise the customer id; with neither, fiado is
  // refused.
  const std::string id = funcionario ? i.FuncionarioId : i.ClienteId;
  if (id.empty()) {
    texto = "Escolha o cliente ou o funcionário pra vender fiado.";
    return false;
  }
  double usado = 0;
  if (!::VerificarCredito(id, funcionario, valor, texto, usado))
    return false;
  // O usado só vai para o cache depois que a venda ficou gravada: uma queda no meio não gasta crédito à toa.
  CreditoPendente = {id, funcionario, usado, true};
  return true;
}

// Applies the pending usage once and clears it, so a second call does nothing.
void TFormVenda::GuardarCreditoUsado() {
  if (!CreditoPendente.Valido)
    return;
  AtualizarCreditoUsado(CreditoPendente.Id, CreditoPendente.Funcionario, CreditoPendente.Usado);
  CreditoPendente = {};
}

// ---- cupom ----

bool TFormVenda::AplicarCupom(const std::string &codigo, std::string &mensagem) {
  TCupomAceito cupom;
  // The coupon is checked against the total rounded to cents and the sale's document. On failure
  // the coupon fields keep their previous values and mensagem holds the reason.
  if (!ValidarCupom(codigo, ArredondarCentavos(Venda.Total()), Venda.Identidade.Documento, cupom, mensagem))
    return false;
  Venda.CupomCodigo = cupom.codigo;
  Venda.CupomTipo = cupom.tipo;
  Venda.CupomValor = cupom.valor;
  return true;
}
