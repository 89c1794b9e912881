// As respostas do diálogo central à janela de venda.
#include "core/auth/uautorizacao.h"
#include "core/auth/ucelular.h"
#include "core/net/usessao.h"
#include "core/uconfig.h"
#include "core/utexto.h"
#include "core/uvigia.h"
#include "data/ucatalogo.h"
#include "data/usincronia.h"
#include "data/uturno.h"
#include "devices/ubalanca.h"
#include "devices/ucancelamento.h"
#include "sale/ucarrinhocancelado.h"
#include "sale/uvenda.h"

#include <cmath>
#include <utility>

namespace {
// Upper limit for a typed price in the loose-item and typed-price dialogs; a higher value keeps
// the dialog open and shows AvisoPreco.
constexpr double kMaxPreco = 5000.00;

std::string AvisoPreco(double v) {
  return "Preço fora do comum (" + FormatarReais(v) + "). Se bipou o código sem querer, digite o valor à mão.";
}

// O primeiro produto de código "0" cujo nome começa com DIVERSOS; -1 sem ele.
int ProdutoDiversos() {
  for (int i = 0; i < Catalogo.Count(); ++i) {
    const TProduto &p = Catalogo[i];
    // The match ignores case because the name is lowercased first, and rfind from position 0 tests
    // only for a prefix.
    if (p.codigo == "0" && Minusculas(p.nome).rfind("diversos", 0) == 0)
      return i;
  }
  return -1;
}
} // namespace

// A case that returns early leaves the dialog open for correction and skips the repaint at the
// end; a case that breaks reaches Invalidar.
void TFormVenda::ModalConfirmado(TTipoModal tipo, const std::string &codigo, double valor) {
  switch (tipo) {
  case TTipoModal::CancelarVenda: {
    // When authorization is needed, only the request is made; ExecutarLiberado comes back into
    // this case once the password is accepted.
    if (PrecisaLiberacao()) {
      const size_t n = Venda.Carrinho.size();
      PedirLiberacao(kAcaoVendaInteira, -1, "Cancelamento da venda",
                     "Venda inteira (" + std::to_string(n) + (n == 1 ? " item" : " itens") + ")");
      return;
    }
    // In demo mode nothing is logged, saved or printed, but the cart is still cleared.
    if (!Demo) {
      std::string motivo = "venda inteira", erro;
      if (!Venda.Autorizador.empty())
        motivo += " · liberado por " + Venda.Autorizador;
      // A venda sai da tela mesmo assim; a falha fica registrada, nunca some calada.
      if (!RegistrarMovimento("cancelamento_venda", motivo, Venda.Total(), &erro))
        RegistrarErroFundo("cancelamento_venda: " + erro);
      GravarCarrinhoCancelado(Venda.Total()); // a falha fica registrada lá dentro
      std::vector<TItemCancelado> itens;
      for (const TItemVenda &l : Venda.Carrinho)
        itens.push_back({l.Nome, l.Unidade, l.Preco, l.Quantidade});
      const TConfig cfg = Config();
      Imprimir(MontarCancelamentoItens("VENDA CANCELADA", NomeLoja, NomeOperador, true, itens, Venda.Autorizador,
                                       NumeroCaixa(), cfg.Colunas, cfg.LetraAlta),
               true);
    }
    Modal.Fechar();
    LimparVenda();
    Avisar("Venda cancelada.");
    break;
  }
  case TTipoModal::ItemAvulso: {
    // Valor zero ou absurdo não entra; o diálogo fica para corrigir.
    if (valor <= 0) {
      Avisar("Digite um valor maior que zero.");
      return;
    }
    if (valor > kMaxPreco) {
      Avisar(AvisoPreco(valor));
      return;
    }
    TProduto p;
    p.codigo = "0";
    p.nome = "DIVERSOS";
    if (const int d = ProdutoDiversos(); d >= 0)
      p.id = Catalogo[d].id;
    const TConfig cfg = Config();
    // The quantity entered before the dialog is used if it is positive; otherwise it is 1.
    double quantidade = Venda.PendenteQtd > 0 ? Venda.PendenteQtd : 1;
    p.unidade = "UN";
    // Weight is used only for a quantity of at most 1 with the scale receiving. A reading of 0.350
    // kg turns the item into 0.350 KG at the typed value.
    if (cfg.UsaPeso && cfg.BalancaAtiva && EstadoBalanca() == TEstadoBalanca::RecebendoPeso && Venda.PendenteQtd <= 1) {
      bool estavel = false;
      const double peso = PesoAtual(estavel);
      if (peso > 0.0005) {
        p.unidade = "KG";
        quantidade = peso;
        ReiniciarPesoMinimo();
      }
    }
    Modal.Fechar();
    AdicionarItem(p, valor, quantidade);
    break;
  }
  case TTipoModal::PrecoDigitado: {
    // A stale or out-of-range pending index closes the dialog without adding anything.
    if (Venda.PendenteIndice < 0 || Venda.PendenteIndice >= Catalogo.Count()) {
      Modal.Fechar();
      return;
    }
    const TProduto &p = Catalogo[Venda.PendenteIndice];
    // A blank or zero entry falls back to the catalog price only when the product allows a price
    // at the register and already has one.
    if (valor <= 0 && p.preco_no_caixa && p.preco > 0)
      valor = p.preco;
    if (valor <= 0) {
      Avisar("Digite um preço maior que zero.");
      return;
    }
    if (valor > kMaxPreco) {
      Avisar(AvisoPreco(valor));
      return;
    }
    const int indice = Venda.PendenteIndice;
    Modal.Fechar();
    Venda.PendenteIndice = -1;
    // The index and the product are copied before AlterarPrecoNoCaixa changes the catalog entry,
    // and the pending index is cleared.
    const TProduto produto = Catalogo[indice];
    // O preço digitado fica para as próximas vendas (dentro da faixa) e sobe ao servidor.
    if (!Demo) // o exemplo não grava nem envia
      AlterarPrecoNoCaixa(indice, valor);
    AdicionarItem(produto, valor, Venda.PendenteQtd);
    break;
  }
  case TTipoModal::CupomEsvaziado:
    if (!Demo) {
      std::string erro;
      // O cupom sai da tela mesmo assim; a falha fica registrada.
      if (!RegistrarAborto(std::to_string(Venda.QtdRemovida) + " itens excluídos", Venda.ValorRemovido, &erro))
        RegistrarErroFundo("venda abortada: " + erro);
    }
    LimparVenda();
    Modal.Lista.clear();
    Modal.Fechar();
    Avisar("Cupom cancelado.");
    break;
  case TTipoModal::Peso: {
    // The value is in kilograms; zero or a missing product keeps the dialog open.
    if (valor <= 0 || Venda.PendenteIndice < 0 || Venda.PendenteIndice >= Catalogo.Count()) {
      Avisar("Sem peso: ponha o produto na balança ou digite o peso.");
      return;
    }
    if (valor > 100) {
      Avisar("Peso fora do comum (" + FormatarTresCasas(valor) + " kg). Confira.");
      return;
    }
    const TProduto &p = Catalogo[Venda.PendenteIndice];
    AdicionarItem(p, p.preco, valor);
    ReiniciarPesoMinimo();
    Venda.PendenteIndice = -1;
    Modal.Fechar();
    break;
  }
  case TTipoModal::Liberacao: {
    Modal.Erro.clear();
    Modal.Ocupado = true;
    Janela.Repaint(); // "Conferindo a senha…" antes das voltas do PBKDF2 ou da chamada
    Janela.SetCursor(plat::Cursor::Wait);
    TLiberacaoDigitada l;
    const bool ok = ConferirLiberacaoDigitada(codigo, l);
    Janela.SetCursor(plat::Cursor::Arrow);
    Modal.Ocupado = false;
    // On failure the error is shown and the code field is cleared, and the dialog stays open for
    // another try.
    if (!ok) {
      Modal.Erro = l.Erro;
      Modal.Codigo.clear();
      break;
    }
    // The authorizer is set before the action runs, so the cancellation reason and slip name who
    // released it.
    Venda.Autorizador = l.Quem;
    EncerrarPedidoLiberado(l);
    Modal.Fechar();
    ExecutarLiberado();
    break;
  }
  case TTipoModal::Transferir:
    Modal.Fechar();
    TransferirVenda();
    break;
  case TTipoModal::CupomDesconto: {
    const std::string c = Aparar(codigo);
    std::string mensagem;
    if (c.empty()) {
      Modal.Erro = "Digite o código do cupom.";
    } else if (!AplicarCupom(c, mensagem)) {
      Modal.Erro = mensagem;
    } else {
      Modal.Fechar();
      Avisar("Cupom " + Venda.CupomCodigo + " aplicado: o desconto entra no pagamento.");
    }
    break;
  }
  case TTipoModal::F7Trancado:
    // Either a valid support code or F7Liberado(3000) opens the settings panel for this register.
    if (ConferirCodigoSuporte(codigo) || F7Liberado(3000)) {
      Modal.Fechar();
      PainelConfig.Abrir(NumeroCaixa());
    } else {
      Modal.Erro = "Código errado ou vencido. Peça o código de agora ao suporte.";
      Modal.Codigo.clear();
    }
    break;
  default:
    break;
  }
  Invalidar();
}

// Via a code, the trimmed code is added to the name: for "Gerente" and " 1234 " the result is
// "Gerente (cód 1234)".
bool TFormVenda::ConferirLiberacaoDigitada(const std::string &texto, TLiberacaoDigitada &l) {
  l = TLiberacaoDigitada{};
  TAutorizacao a;
  if (!Autorizar(texto, CodigoLiberacao(), NumeroCaixa(), a)) {
    l.Erro = a.Erro;
    return false;
  }
  l.Quem = a.Quem;
  if (a.ViaCodigo) {
    l.Codigo = Aparar(texto);
    l.Quem += " (cód " + l.Codigo + ")";
  }
  return true;
}

void TFormVenda::EncerrarPedidoLiberado(const TLiberacaoDigitada &l) {
  // Reports whether the release came from a code, as shown by a non-empty Codigo.
  EncerrarLiberacao(!l.Codigo.empty());
}

void TFormVenda::ExecutarLiberado() {
  // std::exchange reads and clears the pending action together, so re-entering ModalConfirmado
  // cannot run it twice; 0 or an unknown value does nothing.
  const int acao = std::exchange(AcaoPendente, 0);
  if (acao == kAcaoLinha)
    CancelarItem(AcaoArgumento);
  else if (acao == kAcaoVendaInteira)
    ModalConfirmado(TTipoModal::CancelarVenda, "", 0);
}

// Saves the cancelled cart through the free function of the same name; on failure the error is
// logged with a prefix and false is returned.
bool TFormVenda::GravarCarrinhoCancelado(double total) {
  std::string erro;
  if (::GravarCarrinhoCancelado(Venda.Carrinho, total, Venda.Autorizador, erro))
    return true;
  RegistrarErroFundo("carrinhos-cancelados: " + erro);
  return false;
}
