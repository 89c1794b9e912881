/*
 * The sale screen's central dialog. Abrir resets the input state for the chosen type. KeyDown and
 * KeyPress edit that type's field: cents digits, weight text or a code. Confirmar turns the field
 * into a code or a number and hands it to AoConfirmar, which also decides whether the dialog
 * closes, because confirming never closes it here. Paint draws the box and remembers the window
 * size, and MouseDown hit-tests against the same rectangles from Caixa, BotaoCancelar and
 * BotaoConfirmar. SemCadastro and CupomEsvaziado respond only to Enter, and only after half a
 * second.
 */
#include "sale/umodal.h"

#include "core/upaleta.h"
#include "core/utexto.h"
#include "core/uvigia.h"
#include "platform/clock.h"
#include "platform/keys.h"

#include <algorithm>

void TModal::Abrir(TTipoModal tipo, const std::string &titulo, const std::string &texto) {
  // Lista, Quantidade, PrecoPeso, BalancaOnline and AoConfirmar are not reset here. PesoVivo and
  // PesoDaBalanca are reset, so a scale reading must be set after this call.
  Tipo = tipo;
  Titulo = titulo;
  Texto = texto;
  ValorDigitos.clear();
  Prefill = false;
  Dica.clear();
  PesoTexto.clear();
  PesoVivo = 0;
  PesoDaBalanca = false;
  Codigo.clear();
  Erro.clear();
  Ocupado = false;
  // Stamps the opening tick that Maduro measures against.
  AbertoEm = plat::GetTickCount64();
  Visivel = true;
  // Only these three types leave a line in the event log, with the title and text joined.
  if (tipo == TTipoModal::SemCadastro)
    RegistrarEvento("janela: produto sem cadastro -- " + titulo + texto);
  else if (tipo == TTipoModal::PrecoDigitado)
    RegistrarEvento("janela: produto sem preco -- " + titulo + texto);
  else if (tipo == TTipoModal::CupomEsvaziado)
    RegistrarEvento("janela: venda abortada -- " + titulo + texto, true);
}

bool TModal::Maduro() const {
  // Becomes true only after more than 500 ms from opening, so the Enter a barcode reader sends
  // with its code cannot act on a dialog that code just opened.
  return plat::GetTickCount64() - AbertoEm > 500;
}

void TModal::Confirmar() {
  // Without a handler, confirming does nothing and the dialog stays as it is.
  if (!AoConfirmar)
    return;
  // Tipo is copied before the callback, because the handler may close or reopen the dialog.
  const TTipoModal tipo = Tipo;
  if (tipo == TTipoModal::Peso) {
    double peso = PesoVivo;
    // A live scale reading is used as it is. Typed text has its comma turned into a dot, so "1,25"
    // becomes 1.25, and unparsable text gives 0.
    if (!PesoDaBalanca) {
      std::string t = PesoTexto;
      std::replace(t.begin(), t.end(), ',', '.');
      if (!TextoEmNumero(t, peso, FormatoPonto))
        peso = 0;
    }
    AoConfirmar(tipo, "", peso);
  } else if (TemCodigo()) {
    // Ocupado blocks typing, Backspace, Enter and clicks while the handler checks the code. It is
    // cleared as soon as AoConfirmar returns.
    Ocupado = true;
    AoConfirmar(tipo, Codigo, 0);
    Ocupado = false;
  } else {
    double v = 0;
    // Digits are cents, so "1250" confirms 12.50. Types that take no digits, such as
    // CancelarVenda, confirm 0.
    if (!ValorDigitos.empty() && TextoEmNumero(ValorDigitos, v, FormatoPonto))
      v /= 100;
    AoConfirmar(tipo, "", v);
  }
}

bool TModal::KeyDown(int tecla) {
  using namespace plat;
  switch (Tipo) {
  // Every key is consumed. Only Enter, after the delay, closes the dialog, without calling the
  // handler.
  case TTipoModal::SemCadastro:
    if (tecla == VK_RETURN && Maduro())
      Fechar();
    return true;
  case TTipoModal::CupomEsvaziado:
    // There is no Esc here: the only way out is Enter, which confirms.
    if (tecla == VK_RETURN && Maduro())
      Confirmar();
    return true;
  case TTipoModal::Peso:
    // For weight, Enter confirms with no delay, and Esc closes.
    if (tecla == VK_BACK && !PesoTexto.empty())
      PesoTexto.pop_back();
    else if (tecla == VK_RETURN)
      Confirmar();
    else if (tecla == VK_ESCAPE)
      Fechar();
    return true;
  default:
    break;
  }
  if (TemCodigo()) {
    // While the code is being checked, every key is consumed and ignored.
    if (Ocupado)
      return true;
    if (tecla == VK_BACK) {
      TirarUltimoCaractere(Codigo); // um "ç" sai inteiro: meio caractere iria para a senha conferida
      Erro.clear();
    } else if (tecla == VK_RETURN) {
      // An empty code shows an error message instead of calling the handler.
      if (Codigo.empty())
        Erro = "Digite a senha.";
      else
        Confirmar();
    } else if (tecla == VK_ESCAPE) {
      Fechar();
    }
    return true;
  }
  // Backspace clears the prefill flag. The next digit is then appended to the remaining digits
  // instead of replacing the suggested price.
  if (tecla == VK_BACK) {
    if (!ValorDigitos.empty())
      ValorDigitos.pop_back();
    Prefill = false;
  } else if (tecla == VK_RETURN) {
    Confirmar();
  } else if (tecla == VK_ESCAPE) {
    Fechar();
  }
  // Every key returns true, so the dialog keeps all keyboard input while it is open.
  return true;
}

void TModal::KeyPress(const std::string &c) {
  // Empty input and control characters (first byte below 32) are dropped.
  if (c.empty() || static_cast<unsigned char>(c[0]) < 32)
    return;
  if (TemCodigo()) {
    // The code is capped at 40 characters. ContarCaracteres counts characters, not bytes, so a
    // multibyte letter counts once.
    if (Ocupado || !CaractereImprimivel(c) || ContarCaracteres(Codigo) >= 40)
      return;
    Codigo += c;
    Erro.clear();
  } else if (Tipo == TTipoModal::Peso) {
    // Typed weight is limited to 7 single-byte characters and is ignored while the scale supplies
    // the value. Both ',' and '.' are stored as a comma.
    if (PesoDaBalanca || PesoTexto.size() >= 7 || c.size() != 1)
      return;
    const char ch = c[0];
    if (ch >= '0' && ch <= '9')
      PesoTexto += ch;
    else if (ch == ',' || ch == '.')
      PesoTexto += ',';
  } else if (Tipo == TTipoModal::ItemAvulso || Tipo == TTipoModal::PrecoDigitado) {
    if (c.size() != 1 || c[0] < '0' || c[0] > '9')
      return;
    // The first digit replaces the suggested price: with "1250" prefilled, typing 3 leaves "3".
    if (Prefill) {
      ValorDigitos.clear();
      Prefill = false;
    }
    // At most 10 digits are kept, which allows up to 99,999,999.99.
    if (ValorDigitos.size() >= 10)
      return;
    if (ValorDigitos.empty() && c[0] == '0')
      return; // zeros da frente não contam; um "0" sozinho deixa o valor vazio
    ValorDigitos += c;
  }
}

TRect TModal::Caixa(int w, int h) const {
  // The box is at most 560 wide, keeps 20-pixel margins on narrow windows, is fixed at 340 high
  // and is centred. For example, w=1024 gives a left edge at 232.
  const int cw = std::min(560, w - 40), ch = 340;
  const int l = (w - cw) / 2, t = (h - ch) / 2;
  return {l, t, l + cw, t + ch};
}

TRect TModal::BotaoCancelar(int w, int h) const {
  const TRect c = Caixa(w, h);
  // The two buttons split the box around its centre with a 16-pixel gap. Each is 44 high and sits
  // 20 above the bottom.
  return {c.Left + 24, c.Bottom - 64, (c.Left + c.Right) / 2 - 8, c.Bottom - 20};
}

TRect TModal::BotaoConfirmar(int w, int h) const {
  const TRect c = Caixa(w, h);
  return {(c.Left + c.Right) / 2 + 8, c.Bottom - 64, c.Right - 24, c.Bottom - 20};
}

void TModal::MouseDown(int x, int y) {
  // Enter-only types ignore clicks, and so does a busy code check. A zero w_ means the dialog has
  // not been painted yet, so there are no rectangles to hit.
  if (Tipo == TTipoModal::SemCadastro || Tipo == TTipoModal::CupomEsvaziado || (TemCodigo() && Ocupado) || w_ == 0)
    return;
  if (Dentro(BotaoCancelar(w_, h_), x, y))
    Fechar();
  else if (Dentro(BotaoConfirmar(w_, h_), x, y))
    Confirmar();
}

void TModal::Paint(TCanvas &c, int w, int h) {
  if (!Aberto())
    return;
  // The size is saved for MouseDown, which has no size of its own.
  w_ = w;
  h_ = h;
  PreencherTranslucido(c, {0, 0, w, h}, CorRgb(0x000000), 110);
  const TRect cx = Caixa(w, h);
  DesenharCaixa(c, cx, 16, 0, SemCor, CorRgb(0xFFFFFF));
  // SemCadastro has its own layout and returns before the generic one is drawn.
  if (Tipo == TTipoModal::SemCadastro) {
    PaintSemCadastro(c, cx);
    return;
  }
  DefinirFonte(c, 22, TEstiloFonte::Negrito, CorRgb(0x1A1A1A));
  DesenharTexto(c, {cx.Left + 24, cx.Top + 20, cx.Right - 24, cx.Top + 52}, Titulo, TAlinha::Esquerda, true);
  DefinirFonte(c, 15, TEstiloFonte::Normal, CorRgb(0x4D4D4D));
  DesenharTextoQuebrado(c, {cx.Left + 24, cx.Top + 60, cx.Right - 24, cx.Top + 130}, Texto, TAlinha::Esquerda);
  int y = cx.Top + 136;
  std::string entrada;
  // The cents digits are shown as reais, so "1250" shows 12.50 and an empty field shows 0.
  if (Tipo == TTipoModal::ItemAvulso || Tipo == TTipoModal::PrecoDigitado)
    entrada = FormatarReais(ValorDigitos.empty() ? 0 : std::stod(ValorDigitos) / 100);
  else if (Tipo == TTipoModal::Peso)
    entrada = PesoDaBalanca ? FormatarTresCasas(PesoVivo) + " kg" : PesoTexto + " kg";
  else if (TemCodigo())
    entrada = TextoDoCodigo();
  // Os campos de código: o rótulo em cima e a dica no campo vazio.
  const char *rotulo = Tipo == TTipoModal::Liberacao       ? "Código do celular ou senha do responsável"
                       : Tipo == TTipoModal::CupomDesconto ? "Código do cupom"
                       : Tipo == TTipoModal::F7Trancado    ? "Código do suporte"
                                                           : nullptr;
  const char *dica = Tipo == TTipoModal::Liberacao       ? "Código de 4 números ou senha"
                     : Tipo == TTipoModal::CupomDesconto ? "Digite o código do cupom"
                                                         : "Código de 4 números";
  // Only Liberacao, CupomDesconto and F7Trancado get a label. F7Trancado uses the default hint.
  if (rotulo) {
    DefinirFonte(c, 12, TEstiloFonte::Semi, CorRgb(0x4D4D4D));
    DesenharTexto(c, {cx.Left + 24, y, cx.Right - 24, y + 18}, rotulo, TAlinha::Esquerda, true);
    y += 20;
  }
  // The input field is drawn when there is text, and always for code and weight types, even when
  // empty.
  if (!entrada.empty() || TemCodigo() || Tipo == TTipoModal::Peso) {
    DesenharCaixa(c, {cx.Left + 24, y, cx.Right - 24, y + 48}, 8, 1, CorRgb(0xABD7F1), CorRgb(0xF0F8FD));
    // An empty code field shows the hint, smaller and in a lighter colour.
    const bool vazio = TemCodigo() && entrada.empty();
    DefinirFonte(c, vazio ? 16 : 24, vazio ? TEstiloFonte::Normal : TEstiloFonte::Negrito, CorRgb(vazio ? 0x9CA3AF : 0x1A1A1A));
    DesenharTexto(c, {cx.Left + 36, y, cx.Right - 36, y + 48}, vazio ? dica : entrada, TAlinha::Centro, true);
    y += 56;
  }
  // O aviso (erro ou dica) quebra em até duas linhas logo acima dos botões: as mensagens de sem internet não cabem
  // numa só. Uma linha fica onde sempre ficou.
  const std::string aviso = !Erro.empty() ? Erro : Dica;
  int topoAviso = cx.Bottom - 70;
  if (!aviso.empty()) {
    DefinirFonte(c, 13, TEstiloFonte::Normal, CorRgb(Erro.empty() ? 0x4D4D4D : 0xE7000B));
    const int medida = c.TextHeightWrapped(cx.Right - cx.Left - 48, aviso);
    // The warning band is 22 to 42 pixels high. A 16-pixel single line gets a 22-pixel band and
    // starts 3 pixels down. A 36-pixel wrapped text fills its band exactly.
    const int altura = std::max(22, std::min(42, medida));
    topoAviso -= altura;
    const int topoTexto = topoAviso + (altura - std::min(medida, altura)) / 2; // no meio da faixa
    DesenharTextoQuebrado(c, {cx.Left + 24, topoTexto, cx.Right - 24, cx.Bottom - 70}, aviso, TAlinha::Esquerda);
  }
  DefinirFonte(c, 13, TEstiloFonte::Normal, CorRgb(0x4D4D4D));
  // List items stop before they would run into the warning band.
  for (const std::string &linha : Lista) {
    if (y + 18 > topoAviso)
      break;
    DesenharTexto(c, {cx.Left + 24, y, cx.Right - 24, y + 18}, "• " + linha, TAlinha::Esquerda, true);
    y += 18;
  }
  // Enter-only types get one full-width confirm button and no cancel button.
  const bool soEnter = Tipo == TTipoModal::SemCadastro || Tipo == TTipoModal::CupomEsvaziado;
  if (!soEnter) {
    DesenharCaixa(c, BotaoCancelar(w, h), 10, 0, SemCor, CorRgb(0xEAF5FB));
    DefinirFonte(c, 15, TEstiloFonte::Semi, CorRgb(kAzul));
    DesenharTexto(c, BotaoCancelar(w, h), TextoCancelar(), TAlinha::Centro, true);
  }
  const TRect ok = soEnter ? TRect{cx.Left + 24, cx.Bottom - 64, cx.Right - 24, cx.Bottom - 20} : BotaoConfirmar(w, h);
  DesenharCaixa(c, ok, 10, 0, SemCor, CorRgb(kAzul));
  DefinirFonte(c, 15, TEstiloFonte::Semi, CorRgb(0xFFFFFF));
  DesenharTexto(c, ok, TextoConfirmar(), TAlinha::Centro, true);
}

// O código não achado: a única tela que diz ao caixa que um item passou sem ser cobrado; o código lido fica à vista
// para achar o produto.
void TModal::PaintSemCadastro(TCanvas &c, const TRect &cx) {
  const int l = cx.Left + 24, r = cx.Right - 24;
  DefinirFonte(c, 22, TEstiloFonte::Negrito, CorRgb(0xE7000B));
  DesenharTexto(c, {l, cx.Top + 18, r, cx.Top + 50}, "PRODUTO SEM CADASTRO", TAlinha::Esquerda, true);
  DefinirFonte(c, 16, TEstiloFonte::Negrito, CorRgb(0x1A1A1A));
  DesenharTexto(c, {l, cx.Top + 52, r, cx.Top + 76}, "Este item NÃO entrou na venda", TAlinha::Esquerda, true);
  DefinirFonte(c, 12, TEstiloFonte::Semi, CorRgb(0x4D4D4D));
  DesenharTexto(c, {l, cx.Top + 84, r, cx.Top + 102}, "Código", TAlinha::Esquerda, true);
  // The red-bordered field shows the scanned code, taken from Texto, large and centred.
  const TRect campo{l, cx.Top + 104, r, cx.Top + 148};
  DesenharCaixa(c, campo, 8, 1, CorRgb(0xF5B5B8), CorRgb(0xFEF2F2));
  DefinirFonte(c, 22, TEstiloFonte::Negrito, CorRgb(0x1A1A1A));
  DesenharTexto(c, {campo.Left + 12, campo.Top, campo.Right - 12, campo.Bottom}, Texto, TAlinha::Centro, true);
  DefinirFonte(c, 15, TEstiloFonte::Normal, CorRgb(0x4D4D4D));
  DesenharTextoQuebrado(c, {l, cx.Top + 160, r, cx.Bottom - 72},
                        "Separe o produto e chame o responsável, ou passe pelo Diversos com o valor. Não entregue ao "
                        "cliente sem cobrar.",
                        TAlinha::Esquerda);
  const TRect ok{l, cx.Bottom - 64, r, cx.Bottom - 20};
  DesenharCaixa(c, ok, 10, 0, SemCor, CorRgb(kAzul));
  DefinirFonte(c, 15, TEstiloFonte::Semi, CorRgb(0xFFFFFF));
  DesenharTexto(c, ok, TextoConfirmar(), TAlinha::Centro, true);
}

std::string TModal::TextoDoCodigo() const {
  // A senha do responsável nunca aparece na tela: só um código de 1 a 4 números fica como foi digitado.
  if (Tipo != TTipoModal::Liberacao || Codigo.empty())
    return Codigo;
  return TextoCodigoOuSenha(Codigo);
}

std::string TModal::TextoConfirmar() const {
  // While the code is being checked, the confirm button shows progress text instead of its action.
  if (Ocupado && TemCodigo())
    return Tipo == TTipoModal::CupomDesconto ? "Conferindo o cupom…" : "Conferindo a senha…";
  switch (Tipo) {
  case TTipoModal::CancelarVenda:
    return "Enter — Cancelar Venda";
  case TTipoModal::ItemAvulso:
  case TTipoModal::PrecoDigitado:
  case TTipoModal::Peso:
    return "Enter — Adicionar";
  case TTipoModal::SemCadastro:
    return "Enter — Entendi";
  case TTipoModal::CupomEsvaziado:
    return "Enter — Cancelar cupom";
  case TTipoModal::Liberacao:
    return "Enter — Liberar";
  case TTipoModal::Transferir:
    return "Enter — Transferir";
  case TTipoModal::CupomDesconto:
    return "Enter — Aplicar";
  case TTipoModal::F7Trancado:
    return "Enter — Abrir o F7";
  default:
    return "Enter — Confirmar";
  }
}

std::string TModal::TextoCancelar() const {
  // Yes-or-no types (cancel sale, transfer) get "Não". Value entry types get "Cancelar", and the
  // rest get "Voltar".
  switch (Tipo) {
  case TTipoModal::CancelarVenda:
  case TTipoModal::Transferir:
    return "Esc — Não";
  case TTipoModal::ItemAvulso:
  case TTipoModal::PrecoDigitado:
  case TTipoModal::Peso:
    return "Esc — Cancelar";
  default:
    return "Esc — Voltar";
  }
}
