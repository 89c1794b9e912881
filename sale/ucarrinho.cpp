// A venda na janela: a ordem das buscas de um código, os diálogos de preço e de peso, excluir item com o papel e
// o movimento. As regras do carrinho em si (linhas, totais, cupom esvaziado) são da venda, em uvendaatual.
#include "core/auth/ucelular.h"
#include "core/net/usessao.h"
#include "core/uconfig.h"
#include "core/utexto.h"
#include "core/uvigia.h"
#include "data/ucatalogo.h"
#include "data/ucatalogoservidor.h"
#include "data/uturno.h"
#include "devices/ubalanca.h"
#include "devices/ucancelamento.h"
#include "platform/app.h"
#include "sale/uvenda.h"
#include "sale/uvendadiag.h"

#include <algorithm>
#include <cmath>

// Tries each reading of the typed text in a fixed order and stops at the first one that takes it.
// The order is: the zero code for a loose item, a document, a scale label, the local catalog, the
// server's codes, the GTIN lookup, a customer phone, and last the not-registered dialog. The two
// remote lookups are skipped in Demo. A '*' in the text rules out the document and phone readings.
void TFormVenda::LancarCodigo(const std::string &texto) {
  const std::string t = Aparar(texto);
  if (t.empty())
    return;
  // Cleared before any early return, so a miss on the previous code never stays flagged while this
  // one is handled.
  Venda.NaoEncontrado = false;
  // Entrada ruim para na porta, com um aviso claro e o carrinho como estava.
  if (const std::string problema = TVendaAtual::ProblemaCodigo(t); !problema.empty()) {
    Avisar(problema);
    return;
  }
  // The 1 is the quantity that reaches AdicionarProduto unless SepararQuantidade sets another.
  double quantidade = 1;
  std::string codigo;
  TVendaAtual::SepararQuantidade(t, quantidade, codigo);
  const bool comEstrela = t.find('*') != std::string::npos;
  // The zero code holds the quantity in PendenteQtd and in the dialog, with the prompt starting
  // from that count followed by " × ", until the loose item is typed.
  if (codigo == "0") {
    Venda.PendenteQtd = quantidade;
    Modal.Abrir(TTipoModal::ItemAvulso, "Item avulso (Diversos)", QuantidadeCurta(quantidade) + " × ");
    Modal.Quantidade = quantidade;
    return;
  }
  std::string tipo, digitos;
  if (!comEstrela && ValidarDocumento(codigo, tipo, digitos)) {
    DocumentoNaVenda(tipo, digitos);
    return;
  }
  if (EtiquetaBalanca(codigo))
    return;
  // A negative index means not found. A remote lookup that returns true is followed by a fresh
  // local search. If the code is still absent, the index stays negative and the next stage runs.
  int indice = AcharProduto(codigo);
  if (indice < 0 && !Demo && BuscarCodigosServidor(codigo))
    indice = AcharProduto(codigo);
  if (indice < 0 && !Demo && BuscarGtin(codigo))
    indice = AcharProduto(codigo);
  if (indice < 0 && !comEstrela && ClientePorFone(codigo))
    return;
  // Only here is the code a miss. The flag, the beep and the dialog showing the code leave the
  // cart as it was.
  if (indice < 0) {
    Venda.NaoEncontrado = true;
    plat::Beep();
    Modal.Abrir(TTipoModal::SemCadastro, "", codigo);
    return;
  }
  AdicionarProduto(indice, quantidade);
}

// A label read with the permission's PluDigitos adds the catalog product at the label's index,
// with the label's own price and quantity. This skips the price and weight dialogs of
// AdicionarProduto.
bool TFormVenda::EtiquetaBalanca(const std::string &codigo) {
  TEtiquetaBalanca etiqueta;
  if (!TVendaAtual::LerEtiqueta(codigo, Permissoes().PluDigitos, etiqueta))
    return false;
  AdicionarItem(Catalogo[etiqueta.Indice], etiqueta.Preco, etiqueta.Quantidade);
  return true;
}

// An index outside the catalog is ignored. TVendaAtual::Pedido chooses the path. The two price
// cases and the weight dialog park the product with EsperarProduto until a dialog ends; Adicionar
// adds it at once with the catalog price.
void TFormVenda::AdicionarProduto(int indice, double quantidade) {
  if (indice < 0 || indice >= Catalogo.Count())
    return;
  const TProduto &p = Catalogo[indice];
  switch (TVendaAtual::Pedido(p)) {
  case TPedidoProduto::PrecoDoCaixa:
    Venda.EsperarProduto(indice, quantidade);
    Modal.Abrir(TTipoModal::PrecoDigitado, "Digite o preço desta venda", p.nome);
    // A known price becomes the dialog's starting digits through EmCentavos. Prefill marks them as
    // given, so Enter can keep them.
    if (p.preco > 0) {
      Modal.ValorDigitos = std::to_string(EmCentavos(p.preco));
      Modal.Prefill = true;
      Modal.Dica = "Enter mantém o último preço; ou digite o valor novo (fica salvo pra próxima).";
    } else {
      Modal.Dica = "Este produto é vendido com o preço digitado no caixa. Digite o valor combinado (fica salvo pra "
                   "próxima).";
    }
    return;
  case TPedidoProduto::PrecoNovo:
    Venda.EsperarProduto(indice, quantidade);
    Modal.Abrir(TTipoModal::PrecoDigitado, "Produto novo — defina o preço", p.nome);
    return;
  case TPedidoProduto::Peso: {
    const TConfig cfg = Config();
    double peso = 0;
    // First try: one direct read with LerPeso, outside Demo and with the scale enabled. A failed
    // read, or a weight of 0.005 or less, falls through to the weight dialog.
    if (!Demo && cfg.BalancaAtiva && LerPeso(2500, peso) && peso > 0.005) {
      AdicionarItem(p, p.preco, peso);
      ReiniciarPesoMinimo();
      return;
    }
    Venda.EsperarProduto(indice, quantidade);
    Modal.Abrir(TTipoModal::Peso, p.nome, "");
    Modal.PrecoPeso = p.preco;
    // The dialog trusts the scale only when the config enables it and the scale is in
    // RecebendoPeso; PesoDaBalanca starts from the same answer.
    Modal.BalancaOnline = cfg.BalancaAtiva && EstadoBalanca() == TEstadoBalanca::RecebendoPeso;
    Modal.PesoDaBalanca = Modal.BalancaOnline;
    bool estavel = false;
    const double atual = Modal.BalancaOnline ? PesoAtual(estavel) : 0;
    // A stable positive reading at opening adds the item straight away and closes the dialog.
    // PendenteIndice goes back to -1 because no dialog is left waiting for the product.
    if (Modal.BalancaOnline && estavel && atual > 0) {
      AdicionarItem(p, p.preco, atual);
      ReiniciarPesoMinimo();
      Modal.Fechar();
      Venda.PendenteIndice = -1;
    }
    return;
  }
  case TPedidoProduto::Adicionar:
    AdicionarItem(p, p.preco, quantidade);
    return;
  }
}

void TFormVenda::AdicionarItem(const TProduto &produto, double preco, double quantidade) {
  // Travado pelo cupom esvaziado: a vigia do cupom pede o cancelamento.
  if (Venda.AdicionarItem(produto, preco, quantidade, plat::Now(), Demo) != TEntradaLinha::Entrou)
    return;
  // Reached only when the sale returns Entrou; every other result leaves the list, scroll and
  // screen untouched.
  DiagCarrinho(Venda.Carrinho.back(), Venda.Carrinho.size());
  MostrarSelecionado();
  Invalidar();
}

// Never true in Demo; otherwise the sale decides from the store's ExigeCancel and PodeLiberar
// permissions.
bool TFormVenda::PrecisaLiberacao() const {
  const TPermissoesLoja p = Permissoes();
  return !Demo && Venda.PrecisaLiberacao(p.ExigeCancel, p.PodeLiberar);
}

// Stores the action and its argument for when the release arrives, opens the release dialog and
// sends the request to the phone. The request describes the line only for kAcaoLinha with an
// existing line; otherwise it covers the whole sale, e.g. 1 line gives "Venda inteira (1 item)"
// and 3 give "(3 itens)".
void TFormVenda::PedirLiberacao(int acao, int argumento, const std::string &titulo, const std::string &texto) {
  AcaoPendente = acao;
  AcaoArgumento = argumento;
  Modal.Abrir(TTipoModal::Liberacao, titulo, texto + " O responsável libera pelo celular, pelo código ou pela senha.");
  // O pedido ao celular: a linha (nome; código, unidade, quantidade e valor) ou a venda inteira.
  TPedidoCelular pedido;
  pedido.Caixa = NumeroCaixa();
  pedido.Operador = NomeOperador;
  if (acao == kAcaoLinha && Venda.TemLinha(argumento)) {
    const TItemVenda &l = Venda.Carrinho[static_cast<size_t>(argumento)];
    pedido.Tipo = "item";
    pedido.Produto = l.Nome;
    pedido.Detalhe = l.Codigo;
    pedido.Unidade = l.Unidade;
    pedido.Quantidade = l.Quantidade;
    pedido.Valor = TVendaAtual::ValorLinha(l);
  } else {
    const size_t n = Venda.Carrinho.size();
    pedido.Tipo = "venda";
    pedido.Produto = "Venda inteira (" + std::to_string(n) + (n == 1 ? " item)" : " itens)");
    pedido.Valor = ArredondarCentavos(Venda.Total());
  }
  PedirLiberacaoCelular(pedido);
  Modal.Dica = "Enviando o pedido ao celular do responsável…";
}

void TFormVenda::CancelarItem(int linha) {
  if (!Venda.TemLinha(linha))
    return;
  // When a release is needed the cart stays untouched; the line is removed only after the release
  // comes back.
  if (PrecisaLiberacao()) {
    const TItemVenda &item = Venda.Carrinho[static_cast<size_t>(linha)];
    PedirLiberacao(kAcaoLinha, linha, "Cancelamento de item", item.Nome + " — " + FormatarReais(TVendaAtual::ValorLinha(item)));
    return;
  }
  // TirarLinha hands back the removed line and its value in tirada. The code reads the item from
  // there because the cart no longer holds it.
  TLinhaTirada tirada;
  Venda.TirarLinha(linha, plat::Now(), tirada);
  const TItemVenda &item = tirada.Item;
  MostrarSelecionado();
  Avisar("Item excluído: " + item.Nome);
  Janela.Repaint();
  if (!Demo) {
    const std::string &autorizador = Venda.Autorizador;
    const TConfig cfg = Config();
    Imprimir(MontarCancelamentoItens("ITEM CANCELADO", NomeLoja, NomeOperador, false,
                                     {{item.Nome, item.Unidade, item.Preco, item.Quantidade}}, autorizador,
                                     NumeroCaixa(), cfg.Colunas, cfg.LetraAlta),
             true);
    // With no authorizer the reason is just the item name; otherwise " · liberado por <name>" is
    // appended.
    std::string motivo = item.Nome;
    if (!autorizador.empty())
      motivo += " · liberado por " + autorizador;
    std::string erro;
    // A linha já saiu e o papel já foi: uma falha aqui só fica registrada, nunca some calada.
    if (!RegistrarMovimento("cancelamento_item", motivo, tirada.Valor, &erro))
      RegistrarErroFundo("cancelamento_item: " + item.Nome + ": " + erro);
  }
}

void TFormVenda::LimparVenda() {
  Venda.Limpar();
  Rolagem = 0;
  TirarCliente();
  Invalidar();
}

// Keeps the scroll between 0 and content height minus view height. For example, content 500 and
// view 300 give a maximum of 200, so a scroll of 250 becomes 200; content shorter than the view
// gives a maximum of 0.
void TFormVenda::LimitarRolagem() {
  const TRect a = AreaLista();
  const int vista = a.Bottom - a.Top;
  const int maximo = std::max(0, AlturaConteudo() - vista);
  Rolagem = std::clamp(Rolagem, 0, maximo);
}

// When everything fits, the scroll is reset to 0. Otherwise the selected row is brought into view,
// with its top at Selecionado × 72 and 84 below it required to be visible. Example: selection 5
// gives top 360; with view 300 and scroll 0, 444 exceeds 300, so the scroll becomes 144 before the
// final clamp.
void TFormVenda::MostrarSelecionado() {
  const TRect a = AreaLista();
  const int vista = a.Bottom - a.Top;
  if (vista >= AlturaConteudo()) {
    Rolagem = 0;
    return;
  }
  if (Venda.Selecionado >= 0) {
    const int topo = Venda.Selecionado * 72;
    if (topo < Rolagem)
      Rolagem = topo;
    if (topo + 84 > Rolagem + vista)
      Rolagem = topo + 84 - vista;
  }
  LimitarRolagem();
}

// A pick from the search goes through the same price and weight handling as a typed code, always
// with quantity 1.
void TFormVenda::BuscaEscolheu(int indice) {
  AdicionarProduto(indice, 1);
}
