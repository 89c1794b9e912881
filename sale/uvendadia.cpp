// A janela e as vendas do dia: reimprimir (do F9 e do F4), voltar uma venda pro carrinho e a senha do responsável
// que destranca a lista.
#include "core/auth/uautorizacao.h"
#include "core/net/usessao.h"
#include "core/uconfig.h"
#include "core/utexto.h"
#include "core/uvigia.h"
#include "data/ufila.h"
#include "data/ufiscal.h"
#include "data/uturno.h"
#include "sale/udocumento.h"
#include "sale/unfce.h"
#include "sale/uvenda.h"
#include "sale/uvendafinal.h"

#include <cmath>

namespace {
// A venda da lista; se o enviador a levou para "enviadas" depois que a lista foi lida, lá.
bool LerVendaDoDia(const std::string &arquivo, TRegistroFila &r) {
  // Only a result of 1 counts as read. A 0 for a file in the queue folder is retried under the
  // sent path; any other result fails.
  const int lido = LerRegistroFila(arquivo, r);
  if (lido == 0 && PastaDe(arquivo) == PastaFila())
    return LerRegistroFila(CaminhoEnviada(arquivo), r) == 1;
  return lido == 1;
}
} // namespace

// The second argument to Autorizar is empty; the error text and the name of who authorised are
// copied out whether or not the check passes.
bool TFormVenda::ConferirSenhaGerente(const std::string &texto, std::string &erro, std::string &quem) {
  TAutorizacao a;
  const bool ok = Autorizar(texto, "", NumeroCaixa(), a);
  erro = a.Erro;
  quem = a.Quem;
  return ok;
}

void TFormVenda::ReimprimirVenda(const std::string &arquivo) {
  TRegistroFila r;
  if (!LerVendaDoDia(arquivo, r)) {
    Avisar("Falha ao reimprimir.");
    return;
  }
  const TVendaLida v = LerCamposVenda(r);
  const TConfig cfg = Config();
  // Sales with an NFC-e are printed again from the fiscal service; all others are rebuilt as a
  // local receipt from the stored fields.
  if (v.NfceEmitida()) {
    // A segunda via vem do serviço fiscal, pelo pedido da venda.
    const std::string pedidoId = PedidoIdDaVenda(arquivo);
    TResultadoFiscal fiscal;
    // An empty order id means the sale has not reached the server, and the message says so instead
    // of showing the fiscal error.
    if (pedidoId.empty() || !BuscarCupomFiscal(pedidoId, fiscal)) {
      Avisar("Não consegui buscar o cupom fiscal: " +
             (pedidoId.empty() ? std::string("a venda ainda não subiu ao servidor.") : fiscal.mensagem));
      return;
    }
    TDanfe danfe = fiscal.danfe;
    // The operator printed is the current session seller, not the one who made the sale.
    danfe.operador = SessaoVendedor();
    danfe.caixa = CaixaDaVenda(arquivo);
    Imprimir(MontarDanfe(danfe, cfg.Colunas, cfg.LetraAlta, cfg.ModoQr), true);
    Avisar("Reimpresso!");
    return;
  }
  // Any std::exception while building or printing the local receipt ends in the same failure
  // notice.
  try {
    TDadosCupom d = CupomDaLoja();
    d.caixa = v.CaixaLocal;
    d.numero = int32_t(std::llround(v.Cupom));
    // A negative discount prints as zero.
    d.desconto = std::max(0.0, v.Desconto);
    d.cliente = v.Cliente;
    d.enderecoEntrega = v.Entrega;
    d.divididoPor = int32_t(std::llround(v.Dividido));
    d.dataHora = IsoParaData(v.CriadoEm);
    d.operador = SessaoVendedor();
    d.subtotal = v.Subtotal;
    d.total = v.Total;
    for (const TLinhaVenda &it : v.Itens)
      d.itens.push_back({it.Nome, it.Unidade, it.Quantidade, it.Preco});
    for (const TPagamentoLido &p : v.Pagamentos) {
      std::string forma = p.Forma.Nome;
      // Cartão de tipo que o caixa não grava sai como crédito.
      if (p.Forma.Cartao)
        forma =
            RotuloForma(p.Forma.Tipo == TFormaPagamento::Debito ? TFormaPagamento::Debito : TFormaPagamento::Credito);
      d.pagamentos.push_back({forma, p.Valor, p.Recebido, p.Troco});
    }
    d.reimpressao = true;
    Imprimir(MontarCupomVenda(d, cfg.Colunas, cfg.LetraAlta), true);
    Avisar("Reimpresso!");
  } catch (const std::exception &) {
    Avisar("Falha ao reimprimir.");
  }
}

void TFormVenda::ReimprimirUltima() {
  // Outside demo mode the day list is reloaded for the session seller, and the first entry that is
  // not cancelled, in list order, is printed again.
  if (!Demo) {
    VDia.Vendedor = SessaoVendedorId();
    VDia.Recarregar();
    for (const TVendaDia &l : VDia.Lista) {
      if (l.Cancelada)
        continue;
      Avisar("Reimprimindo a venda das " + l.Hora +
             (l.EstadoNfce == "autorizada" || l.EstadoNfce == "contingencia" ? " (cupom fiscal)" : "") + "…");
      ReimprimirVenda(l.Arquivo);
      return;
    }
  }
  // Falls back to the receipt kept in memory in demo mode, or when the day list has no usable
  // entry.
  if (TemUltimaVenda) {
    TDadosCupom d = UltimaVenda;
    d.reimpressao = true;
    Avisar("Reimprimindo a última venda…");
    const TConfig cfg = Config();
    Imprimir(MontarCupomVenda(d, cfg.Colunas, cfg.LetraAlta), true);
    return;
  }
  Avisar("Ainda não há venda para reimprimir neste caixa.");
}

void TFormVenda::VoltarProCarrinho(const std::string &arquivo) {
  // Only an empty cart can take a sale back, so nothing being sold is overwritten.
  if (!Venda.Vazia()) {
    Avisar("Termine ou cancele a venda atual antes de voltar uma venda pro carrinho.");
    return;
  }
  TRegistroFila r;
  std::vector<TLinhaVenda> itens;
  std::string documento;
  bool ok = LerVendaDoDia(arquivo, r);
  if (ok) {
    try {
      const TVendaLida v = LerCamposVenda(r);
      itens = v.Itens;
      documento = v.ClienteDoc;
    } catch (const std::exception &) {
      ok = false;
    }
  }
  // A sale that cannot be read or has no items leaves the cart cleared.
  if (!ok || itens.empty()) {
    LimparVenda();
    Avisar("Não consegui trazer esta venda de volta.");
    return;
  }
  Venda.Retomar(itens, plat::Now());
  std::string tipo, digitos;
  // The client document is applied again only if it still validates.
  if (!documento.empty() && ValidarDocumento(SoDigitos(documento), tipo, digitos))
    DocumentoNaVenda(tipo, digitos);
  // Closes the day-sales panel so the restored cart is in view.
  VDia.Fechar();
  MostrarSelecionado();
  Invalidar();
}
