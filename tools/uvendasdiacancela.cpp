// O formulário de cancelamento das Vendas do Dia: o motivo e o código ou a senha do responsável, o pedido ao celular
// dele e a decisão que chega pelo relógio do caixa. O cancelamento em si é da janela, pelo evento OnCancelarVenda.
//
// Uma liberação do celular confirma uma vez só: se o cancelamento falha, a operadora vê o erro e confirma de novo
// com Enter (a liberação segue valendo). E só vale a decisão do pedido desta abertura do formulário.
#include "tools/uvendasdia.h"

#include "core/auth/ucelular.h"
#include "core/udesenho.h"
#include "core/upaleta.h"
#include "core/utexto.h"
#include "platform/keys.h"

namespace {
// The two maxima are byte counts enforced in Acrescentar. The minimum is compared with
// ContarCaracteres of the trimmed motivo.
constexpr size_t kMaxMotivo = 120, kMaxCodigo = 40, kMinMotivo = 3;

// Acrescenta o caractere inteiro enquanto ele cabe no limite de bytes.
bool Acrescentar(std::string &campo, const std::string &c, size_t limite) {
  // A character that would pass the limit is refused whole, never split. For example, a motivo at
  // 119 bytes plus a 2-byte "ç" gives 121 > 120, so it returns false and nothing is appended.
  if (campo.size() + c.size() > limite)
    return false;
  campo += c;
  return true;
}

// Trimming first means a motivo made only of spaces never serves.
bool MotivoServe(const std::string &motivo) {
  return ContarCaracteres(Aparar(motivo)) >= kMinMotivo;
}
} // namespace

// Only a non-cancelled row inside the list opens the form. All of the form's state is reset, so a
// code, message or phone decision from an earlier opening is not carried over.
void TPainelVDia::AbrirCancelamento(int i) {
  if (!Ativa(i))
    return;
  EncerrarLiberacao(false); // um pedido de outra abertura nunca decide esta
  Selecionado = i;
  CancelIndice = i;
  CancelMotivo.clear();
  CancelCodigo.clear();
  CancelMensagem.clear();
  CancelLiberacao.clear();
  CancelPedido = false;
  // Resetting this lets the automatic confirmation in AcompanharLiberacao fire once for this
  // opening.
  liberacaoUsada_ = false;
  CancelCampo = 0;
  CancelAberto = true;
  Mensagem.clear();
}

// The motivo and CancelIndice are kept here. AbrirCancelamento clears the motivo on the next
// opening.
void TPainelVDia::FecharCancelamento() {
  CancelAberto = false;
  CancelCodigo.clear();
  CancelMensagem.clear();
  CancelLiberacao.clear();
  EncerrarLiberacao(false);
  CancelPedido = false;
}

// Sends at most one request per opening, and only with a valid motivo and a connected event.
// CancelPedido is set before the call.
void TPainelVDia::PedirLiberacaoSeFalta() {
  if (CancelPedido || !MotivoServe(CancelMotivo) || !OnPedirLiberacao)
    return;
  CancelPedido = true;
  liberacaoUsada_ = false;
  OnPedirLiberacao(CancelIndice, Aparar(CancelMotivo));
}

// Moving to the code field is what sends the phone request, whether by Enter on the motivo or by
// Tab, Up or Down.
void TPainelVDia::IrParaCampo(int campo) {
  CancelCampo = campo;
  if (campo == 1)
    PedirLiberacaoSeFalta();
}

// The checks run in order: not busy and a valid index, then the motivo, then an authorization (the
// phone approval or a typed code).
void TPainelVDia::ConfirmarCancelamento() {
  if (CancelOcupado || CancelIndice < 0 || CancelIndice >= int(Lista.size()))
    return;
  const std::string motivo = Aparar(CancelMotivo);
  if (!MotivoServe(motivo)) {
    CancelMensagem = "Descreva o motivo (pelo menos 3 letras).";
    CancelCampo = 0;
    return;
  }
  // An approval counts only if this opening sent a request, because EstadoLiberacao may still
  // report an older request's state.
  const bool liberado = CancelPedido && EstadoLiberacao() == elLiberado;
  const std::string codigo = Aparar(CancelCodigo);
  if (codigo.empty() && !liberado) {
    CancelMensagem = "Peça a liberação pelo celular, ou digite o código ou a senha do responsável.";
    CancelCampo = 1;
    return;
  }
  CancelMensagem.clear();
  CancelOcupado = true;
  std::string mensagem;
  bool ok = false;
  // When the phone approved, the code goes empty, as the event expects, even if the operator also
  // typed one.
  if (OnCancelarVenda)
    ok = OnCancelarVenda(Lista[size_t(CancelIndice)].Arquivo, motivo, mensagem, liberado ? "" : codigo);
  else
    mensagem = "Cancelamento indisponível.";
  // The call runs synchronously between these two flag changes. The code is cleared whether or not
  // it worked, so a rejected password must be typed again.
  CancelOcupado = false;
  CancelCodigo.clear();
  // On success the list is read again so the row shows as cancelled, and the selection moves to
  // the first active row.
  if (ok) {
    CancelAberto = false;
    CancelPedido = false;
    CancelLiberacao.clear();
    Recarregar();
    Selecionado = PrimeiraAtiva();
    Mensagem = "Venda cancelada.";
    MensagemOk = true;
    return;
  }
  // On failure CancelPedido stays true. While the state is still elLiberado, Enter retries without
  // a code.
  CancelMensagem = mensagem;
  CancelCampo = 1;
}

void TPainelVDia::AcompanharLiberacao() {
  if (!CancelAberto)
    return;
  switch (EstadoLiberacao()) {
  case elEnviando:
    CancelLiberacao = "Enviando o pedido ao celular do responsável…";
    break;
  case elAguardando:
    CancelLiberacao = "Pedido enviado ao celular do responsável. Aguardando… (ou digite o código / a senha)";
    break;
  case elSemInternet:
    CancelLiberacao = "Sem internet: digite o código do celular ou a senha do responsável.";
    break;
  case elLiberado:
    CancelLiberacao.clear();
    // liberacaoUsada_ limits the automatic confirmation to one per approval. Without it, a failed
    // cancellation would be retried on every 500 ms tick.
    if (CancelPedido && !CancelOcupado && !liberacaoUsada_ && MotivoServe(CancelMotivo)) {
      liberacaoUsada_ = true;
      ConfirmarCancelamento();
    }
    break;
  case elRecusado:
    // A refusal is ignored unless this opening sent a request.
    if (!CancelPedido)
      break;
    CancelMensagem = NomeDecisor() + " recusou o cancelamento.";
    CancelLiberacao.clear();
    // Ending the request and clearing CancelPedido lets PedirLiberacaoSeFalta send a new one the
    // next time the code field is entered.
    EncerrarLiberacao(false);
    CancelPedido = false;
    break;
  default:
    break;
  }
}

bool TPainelVDia::KeyDownCancelamento(int tecla) {
  using namespace plat;
  // While busy, every key is swallowed, so nothing else reacts during the call.
  if (CancelOcupado)
    return true;
  switch (tecla) {
  case VK_ESCAPE:
    FecharCancelamento();
    return true;
  case VK_TAB:
  case VK_UP:
  case VK_DOWN:
    // 1 - CancelCampo toggles between field 0 and field 1. With only two fields, Up and Down act
    // like Tab.
    IrParaCampo(1 - CancelCampo);
    return true;
  case VK_RETURN:
    if (CancelCampo == 0)
      IrParaCampo(1);
    else
      ConfirmarCancelamento();
    return true;
  case VK_BACK:
    // Backspace edits whichever field has focus.
    TirarUltimoCaractere(CancelCampo == 0 ? CancelMotivo : CancelCodigo);
    return true;
  default:
    // Returning false leaves any other key to the caller.
    return false;
  }
}

void TPainelVDia::KeyPressCancelamento(const std::string &c) {
  // Non-printable input is ignored. The error message clears only when a character was actually
  // appended.
  if (CancelOcupado || !CaractereImprimivel(c))
    return;
  const bool entrou =
      CancelCampo == 0 ? Acrescentar(CancelMotivo, c, kMaxMotivo) : Acrescentar(CancelCodigo, c, kMaxCodigo);
  if (entrou)
    CancelMensagem.clear();
}

// ---- geometria, mouse e desenho ----

void TPainelVDia::GeometriaCancelamento(TGeometria &g) const {
  // The fields sit at fixed vertical pixel positions with a 20 px side margin.
  // MouseDownCancelamento's hits and PaintCancelamento's drawing both rely on these rectangles.
  const int x0 = g.Painel.Left + 20, x1 = g.Painel.Right - 20;
  g.CancelMotivoCampo = {x0, 262, x1, 314};
  g.CancelLiberacaoCaixa = {x0, 324, x1, 376};
  g.CancelCodigoCampo = {x0, 410, x1, 462};
  // Entre o código e os botões, a mensagem em até três linhas (a da nota em contingência, no painel estreito).
  g.CancelMensagem = {x0, 470, x1, 526};
  g.CancelConfirmar = {x0, 534, x1, 582};
  g.CancelVoltar = {x0, 592, x1, 640};
}

void TPainelVDia::MouseDownCancelamento(const TGeometria &g, int x, int y) {
  if (CancelOcupado)
    return;
  // A click switches focus directly rather than through IrParaCampo, so clicking the code field
  // does not send the phone request.
  if (Dentro(g.CancelMotivoCampo, x, y))
    CancelCampo = 0;
  else if (Dentro(g.CancelCodigoCampo, x, y))
    CancelCampo = 1;
  else if (Dentro(g.CancelConfirmar, x, y))
    ConfirmarCancelamento();
  else if (Dentro(g.CancelVoltar, x, y))
    FecharCancelamento();
}

void TPainelVDia::PaintCancelamento(TCanvas &c, const TGeometria &g, int h) {
  // A stale or negative index draws nothing rather than reading outside the list.
  if (CancelIndice < 0 || CancelIndice >= int(Lista.size()))
    return;
  const TVendaDia &l = Lista[size_t(CancelIndice)];
  const int x0 = g.Painel.Left + 20, x1 = g.Painel.Right - 20;
  DefinirFonte(c, 20, TEstiloFonte::Negrito, CorRgb(0x1A1A1A));
  DesenharTexto(c, {x0, 110, x1, 140}, "Cancelar a venda " + std::to_string(l.Numero), TAlinha::Esquerda, true);
  DefinirFonte(c, 13, TEstiloFonte::Normal, CorRgb(0x6B7280));
  DesenharTexto(c, {x0, 146, x1, 168}, l.Hora + " · " + l.Pagamento + " · " + FormatarReais(l.Total), TAlinha::Esquerda,
                true);
  DefinirFonte(c, 13, TEstiloFonte::Normal, CorRgb(0x4D4D4D));
  DesenharTextoQuebrado(c, {x0, 174, x1, 232},
                        "Venda já finalizada: só cancela liberada por um responsável (celular, código ou senha). "
                        "Digite o motivo e aperte Enter: o pedido vai pro celular dele.",
                        TAlinha::Esquerda);
  auto campo = [&](const TRect &r, const std::string &rotulo, const std::string &texto, const std::string &dica,
                   bool ativo) {
    DefinirFonte(c, 14, TEstiloFonte::Semi, CorRgb(0x1A1A1A));
    // The label sits in a 20 px band just above the box.
    DesenharTexto(c, {r.Left, r.Top - 22, r.Right, r.Top - 2}, rotulo, TAlinha::Esquerda, true);
    DesenharCaixa(c, r, 8, 2, ativo ? CorRgb(kAzul) : CorRgb(0xD1D5DB), CorRgb(0xF0F8FD));
    const TRect dentro{r.Left + 12, r.Top, r.Right - 12, r.Bottom};
    DefinirFonte(c, 16, TEstiloFonte::Normal, CorRgb(texto.empty() ? 0x999999 : 0x1A1A1A));
    DesenharTexto(c, dentro, texto.empty() ? dica : texto, TAlinha::Esquerda, true);
    // The cursor goes 2 px after the typed text's width, or at the left edge when only the hint
    // shows.
    if (ativo && CursorVisivel())
      DesenharCursor(c, dentro.Left + (texto.empty() ? 0 : LarguraTexto(c, texto)) + 2, (r.Top + r.Bottom) / 2,
                     CorRgb(0x1A1A1A), 22);
  };
  campo(g.CancelMotivoCampo, "Motivo do cancelamento", CancelMotivo, "Ex: cliente desistiu; cartão não passou…",
        CancelCampo == 0);
  // The status box is drawn only when there is a status line; otherwise its area stays blank.
  if (!CancelLiberacao.empty()) {
    DesenharCaixa(c, g.CancelLiberacaoCaixa, 8, 0, SemCor, CorRgb(0xE0F2FE));
    DefinirFonte(c, 13, TEstiloFonte::Semi, CorRgb(0x075985));
    DesenharTextoQuebrado(c,
                          {g.CancelLiberacaoCaixa.Left + 10, g.CancelLiberacaoCaixa.Top + 6,
                           g.CancelLiberacaoCaixa.Right - 10, g.CancelLiberacaoCaixa.Bottom - 4},
                          CancelLiberacao, TAlinha::Esquerda);
  }
  campo(g.CancelCodigoCampo, "Código do celular ou senha do responsável", TextoCodigoOuSenha(CancelCodigo),
        "Código de 4 números ou senha", CancelCampo == 1);
  DefinirFonte(c, 14, TEstiloFonte::Semi, CorRgb(0xE7000B));
  DesenharTextoQuebrado(c, g.CancelMensagem, CancelMensagem, TAlinha::Esquerda);
  auto botao = [&](const TRect &r, const std::string &texto, TCor fundo, TCor cor) {
    // Hover uses the last mouse position stored in mouseX_ and mouseY_.
    DesenharCaixa(c, r, 8, 0, SemCor, Dentro(r, mouseX_, mouseY_) ? CorHover(fundo) : fundo);
    DefinirFonte(c, 14, TEstiloFonte::Semi, cor);
    DesenharTexto(c, r, texto, TAlinha::Centro, true);
  };
  // While the synchronous call runs, the confirm button shows a waiting label.
  botao(g.CancelConfirmar, CancelOcupado ? "Conferindo a senha…" : "Confirmar cancelamento (Enter)", CorRgb(0xE7000B),
        CorRgb(0xFFFFFF));
  botao(g.CancelVoltar, "Esc — Voltar", CorRgb(0xEAF5FB), CorRgb(kAzul));
  DefinirFonte(c, 12, TEstiloFonte::Normal, CorRgb(0x4D4D4D));
  // Unlike the fields, the key hint is anchored to the bottom of the window height h.
  DesenharTexto(c, {x0, h - 40, x1, h - 16}, "Tab Trocar de campo    Enter Confirmar    Esc Voltar", TAlinha::Esquerda,
                true);
}
