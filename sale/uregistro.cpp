/*
 * Builds the JSON queue record of a finished sale and writes it to disk. MontarRegistroVenda maps
 * the displayed payment names and picks the principal payment. It totals the cash received and the
 * change, then emits ordered sections pedido, itens, pagamentos, local and status_fila.
 * GravarRegistroVenda writes the text through the replaceable writer when one is set, and
 * otherwise through WriteFileAtomic. It deletes any leftover ".tmp" when the write fails.
 */
#include "sale/uregistro.h"

#include "core/uguid.h"
#include "core/utexto.h"
#include "data/uturno.h"
#include "platform/files.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace {

using ojson = nlohmann::ordered_json;

// Rounds to three decimals, so 1.23456 becomes 1.235.
double TresCasas(double v) {
  return std::nearbyint(v * 1000.0) / 1000.0;
}
// Texto vazio vai como null.
ojson TextoOuNulo(const std::string &s) {
  return s.empty() ? ojson(nullptr) : ojson(s);
}

// A function-local static that stays empty until DefinirGravacaoRegistro sets it.
TGravacaoRegistro &Gravacao() {
  static TGravacaoRegistro g;
  return g;
}

} // namespace

void DefinirGravacaoRegistro(TGravacaoRegistro f) {
  Gravacao() = std::move(f);
}

// Only an exact match is mapped; any other name passes through unchanged with an empty card type.
void NomeFormaPagamento(const std::string &exibida, std::string &forma, std::string &tipoCartao) {
  if (exibida == "Cartão de Débito") {
    forma = "Cartao";
    tipoCartao = "Debito";
  } else if (exibida == "Cartão de Crédito") {
    forma = "Cartao";
    tipoCartao = "Credito";
  } else {
    forma = exibida;
    tipoCartao.clear();
  }
}

std::string NovoClientRef() {
  return NovoGuid();
}

bool TemFiado(const TPagtos &pagamentos) {
  for (const TPagto &p : pagamentos)
    if (p.forma == "Caderneta" || p.forma == "Carteira")
      return true;
  return false;
}

// The strict > keeps the earliest payment on a tie. Values 20, 30, 30 give index 1.
int PagamentoPrincipal(const TPagtos &pagamentos) {
  int melhor = -1;
  for (int i = 0; i < static_cast<int>(pagamentos.size()); ++i)
    if (melhor < 0 || pagamentos[i].valor > pagamentos[melhor].valor)
      melhor = i;
  return melhor;
}

std::string MontarRegistroVenda(const TDadosRegistro &d) {
  const int principal = PagamentoPrincipal(d.Pagamentos);
  // With no payments, the form stays "Dinheiro" and the empty card type becomes null.
  std::string forma = "Dinheiro", tipo;
  if (principal >= 0)
    NomeFormaPagamento(d.Pagamentos[principal].forma, forma, tipo);

  double recebido = 0, troco = 0;
  // Change is summed over every payment, but the received amount counts cash payments only.
  for (const TPagto &p : d.Pagamentos) {
    troco += p.troco;
    if (p.forma == "Dinheiro")
      recebido += p.recebido;
  }
  recebido = ArredondarCentavos(recebido);
  troco = ArredondarCentavos(troco);
  // A delivery counts only when the flag is set and the address is not empty.
  const bool entrega = d.Entrega && !d.EnderecoEntrega.empty();

  ojson pedido;
  pedido["empresa_id"] = d.EmpresaId;
  pedido["vendedor_id"] = TextoOuNulo(d.VendedorId);
  pedido["caixa"] = d.Caixa;
  pedido["forma_pagamento"] = forma;
  pedido["tipo_cartao"] = TextoOuNulo(tipo);
  pedido["subtotal"] = ArredondarCentavos(d.Subtotal);
  pedido["total"] = ArredondarCentavos(d.Total);
  // Em precisão dupla: em simples 12.35 viraria 12.3500003814697.
  pedido["desconto_pct"] = d.DescontoPct > 0 ? ArredondarCentavos(d.DescontoPct) : 0.0;
  pedido["cupom_codigo"] = TextoOuNulo(d.CupomCodigo);
  pedido["cupom_desconto"] = d.CupomCodigo.empty() ? 0.0 : ArredondarCentavos(d.CupomDesconto);
  pedido["origem"] = "checkout";
  // "aceito" applies only to a delivery with a courier; every other sale is "concluido".
  pedido["status"] = entrega && d.TemMotoboy ? "aceito" : "concluido";
  pedido["entrega_endereco"] = entrega ? ojson(d.EnderecoEntrega) : ojson(nullptr);
  pedido["feito_em_desktop"] = true;
  pedido["criado_em"] = d.CriadoEm;
  pedido["cliente_id"] = TextoOuNulo(d.ClienteId);
  pedido["cliente_nome"] = TextoOuNulo(d.ClienteNome);
  pedido["cliente_cpf_cnpj"] = TextoOuNulo(d.ClienteDoc);
  // Both keys become null when no cash was received, even if some change was recorded.
  pedido["valor_recebido"] = recebido > 0 ? ojson(recebido) : ojson(nullptr);
  pedido["troco"] = recebido > 0 ? ojson(troco) : ojson(nullptr);
  // A chave some (não vai null) quando a carteira do funcionário não paga nada desta venda.
  if (!d.FuncionarioId.empty() &&
      ((principal >= 0 && d.Pagamentos[principal].forma == "Carteira") || TemFiado(d.Pagamentos)))
    pedido["carteira_vendedor_id"] = d.FuncionarioId;
  pedido["client_ref"] = d.ClientRef;

  // itens and unidades grow in step, so unidades[i] belongs to itens[i].
  ojson itens = ojson::array();
  ojson unidades = ojson::array();
  for (const TItemRegistro &i : d.Itens) {
    ojson o;
    o["produto_id"] = TextoOuNulo(i.ProdutoId);
    o["nome"] = i.Nome;
    o["preco"] = ArredondarCentavos(i.Preco);
    o["quantidade"] = TresCasas(i.Quantidade);
    itens.push_back(std::move(o));
    unidades.push_back(i.Unidade);
  }

  ojson pagamentos = ojson::array();
  for (const TPagto &p : d.Pagamentos) {
    std::string f, t;
    NomeFormaPagamento(p.forma, f, t);
    const bool dinheiro = p.forma == "Dinheiro";
    ojson o;
    o["empresa_id"] = d.EmpresaId;
    o["forma"] = f;
    o["tipo_cartao"] = TextoOuNulo(t);
    o["valor"] = ArredondarCentavos(p.valor);
    // Received and change are filled only on cash payments; other forms send null.
    o["recebido"] = dinheiro ? ojson(ArredondarCentavos(p.recebido)) : ojson(nullptr);
    o["troco"] = dinheiro ? ojson(ArredondarCentavos(p.troco)) : ojson(nullptr);
    o["fora_do_sistema"] = p.fora_do_sistema;
    pagamentos.push_back(std::move(o));
  }

  // The discount uses the rounded values, so 50.00 and 45.50 give 4.50. A negative result is
  // stored as 0.
  const double desconto = ArredondarCentavos(ArredondarCentavos(d.Subtotal) - ArredondarCentavos(d.Total));
  ojson local;
  local["cupom"] = d.Cupom;
  local["desconto"] = desconto > 0 ? desconto : 0.0;
  local["caixa"] = d.Caixa;
  local["cliente"] = d.Legenda;
  local["entrega"] = entrega ? d.EnderecoEntrega : std::string();
  local["dividido"] = d.Dividido;
  local["unidades"] = std::move(unidades);

  ojson r;
  r["pedido"] = std::move(pedido);
  r["itens"] = std::move(itens);
  r["pagamentos"] = std::move(pagamentos);
  r["local"] = std::move(local);
  r["status_fila"] = "pendente";
  // Texto inválido num nome (UTF-8 quebrado) vira U+FFFD em vez de lançar: a venda não pode se perder por isso.
  return r.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

bool GravarRegistroVenda(const std::string &pasta, const std::string &clientRef, const std::string &texto,
                         std::string &caminho, std::string &erro) {
  // pasta is concatenated as is and must end with a separator, so "fila/" and "abc" give
  // "fila/abc.json".
  caminho = pasta + clientRef + ".json";
  erro.clear();
  // An installed writer takes priority over the atomic file write.
  const bool ok = Gravacao() ? Gravacao()(caminho, texto, &erro) : plat::WriteFileAtomic(caminho, texto, &erro);
  if (!ok) {
    // Um ".tmp" que sobrou não é lido por ninguém, mas é meia venda no disco: sai já.
    plat::DeleteFile(caminho + ".tmp");
    // A fallback message is used when the writer failed without giving one.
    if (erro.empty())
      erro = "Não consegui gravar " + caminho;
    return false;
  }
  return true;
}
