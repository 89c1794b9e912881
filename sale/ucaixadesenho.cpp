// A pintura da tela de abertura e do painel de fechamento. Cada pintura deixa os retângulos que o mouse usa.
#include "core/udesenho.h"
#include "core/upaleta.h"
#include "core/utexto.h"
#include "sale/ucaixa.h"

#include <algorithm>

namespace {

constexpr TCor kAzulCaixa = 0x1E5AA8, kFundo = 0xF4F6F9, kTexto = 0x1F2933, kCinza = 0x6B7785, kVermelho = 0xC0392B,
               kBorda = 0xD5DBE3, kAmarelo = 0xFFF4D6;

// Sets the font, then draws left-aligned text that wraps inside r.
void Quebrado(TCanvas &c, const TRect &r, std::string_view s, int tamanho, TEstiloFonte tipo, TCor cor) {
  DefinirFonte(c, tamanho, tipo, CorRgb(cor));
  DesenharTextoQuebrado(c, r, s, TAlinha::Esquerda);
}

// The active field gets a 2 px blue border. An empty field shows its placeholder in grey bold
// instead of semibold text.
void CampoValor(TCanvas &c, const TRect &r, std::string_view valor, bool ativo, bool vazio, TAlinha a) {
  DesenharCaixa(c, r, 8, ativo ? 2 : 1, CorRgb(ativo ? kAzulCaixa : kBorda), CorRgb(kBranco));
  const TRect dentro{r.Left + 12, r.Top, r.Right - 12, r.Bottom};
  EscreverTexto(c, dentro, valor, 18, vazio ? TEstiloFonte::Negrito : TEstiloFonte::Semi, vazio ? kCinza : kTexto, a);
}

void Botao(TCanvas &c, const TRect &r, std::string_view legenda, TCor fundo, TCor letra) {
  DesenharCaixa(c, r, 10, 0, SemCor, CorRgb(fundo));
  EscreverTexto(c, r, legenda, 16, TEstiloFonte::Semi, letra, TAlinha::Centro);
}

// An empty field reads as "0,00"; otherwise the digits go to FormatarDuasCasas as cents.
std::string Reais(const std::string &digitos) {
  return digitos.empty() ? "0,00" : FormatarDuasCasas(digitos);
}

} // namespace

void TTelaAbertura::Paint(TCanvas &c, int w, int h) {
  PreencherRetangulo(c, {0, 0, w, h}, CorRgb(kFundo));
  // The box is 520 px wide, or 40 px narrower than the window when that is smaller. It is centred,
  // and its top is kept at least 10 px from the window edge.
  const int largura = std::min(520, w - 40);
  const int altura = AlturaCaixa();
  const int l = (w - largura) / 2, t = std::max(10, (h - altura) / 2);
  DesenharCaixa(c, {l, t, l + largura, t + altura}, 16, 1, CorRgb(kBorda), CorRgb(kBranco));
  const int x0 = l + 32, x1 = l + largura - 32;
  int y = t + 28;
  EscreverTexto(c, {x0, y, x1, y + 34}, "Abertura de Caixa", 24, TEstiloFonte::Semi, kTexto);
  y += 40;
  EscreverTexto(c, {x0, y, x1, y + 22}, Loja, 14, TEstiloFonte::Negrito, kCinza);
  y += 24;
  EscreverTexto(c, {x0, y, x1, y + 22}, "Operador: " + Operador, 14, TEstiloFonte::Negrito, kCinza);
  y += 40;
  if (PedeNumero) {
    EscreverTexto(c, {x0, y, x1, y + 22}, "Número deste caixa", 15, TEstiloFonte::Semi, kTexto);
    y += 26;
    // Each paint records the rectangles that MouseDown tests, so clicks hit what was last drawn.
    RetNumero = {x0, y, x1, y + 48};
    CampoValor(c, RetNumero, Numero.empty() ? "Ex: 1" : Numero, Campo == 0, Numero.empty(), TAlinha::Esquerda);
    y += 54;
    EscreverTexto(c, {x0, y, x1, y + 20}, "Só na primeira vez. Depois fica fixo neste computador.", 12,
                  TEstiloFonte::Negrito, kCinza);
    y += 32;
  } else
    RetNumero = {};
  EscreverTexto(c, {x0, y, x1, y + 22}, "Troco inicial (valor em caixa)", 15, TEstiloFonte::Semi, kTexto);
  y += 26;
  RetTroco = {x0, y, x1, y + 48};
  CampoValor(c, RetTroco, Reais(Troco), Campo == 1, Troco.empty(), TAlinha::Direita);
  y += 64;
  if (!Erro.empty()) {
    Quebrado(c, {x0, y, x1, y + 40}, Erro, 13, TEstiloFonte::Semi, kVermelho);
    y += 44;
  }
  RetAbrir = {x0, y, x1, y + 52};
  // The darker blue follows SobreAbrir, which MouseMove updates.
  Botao(c, RetAbrir, Ocupado ? "Abrindo…" : "Abrir Caixa", SobreAbrir ? 0x164A8C : kAzulCaixa, kBranco);
  y += 64;
  EscreverTexto(c, {x0, y, x1, y + 20}, "Sem troco? Deixe 0,00 e aperte Enter. Fecha no F12.", 12,
                TEstiloFonte::Negrito, kCinza, TAlinha::Centro);
  y += 32;
  RetOutraConta = {x0, y, x1, y + 28};
  EscreverTexto(c, RetOutraConta, "Entrar com outra conta", 14, TEstiloFonte::Semi, kAzulCaixa, TAlinha::Centro);
}

void TPainelFechamento::Paint(TCanvas &c, int w, int h) {
  // The panel fills a right-hand column of the window, with the width given by LarguraPainel.
  const int largura = LarguraPainel(w);
  const int l = w - largura;
  PreencherRetangulo(c, {l, 0, w, h}, CorRgb(kBranco));
  const int x0 = l + 24, x1 = w - 24;
  int y = 20;
  EscreverTexto(c, {x0, y, x1, y + 32}, "Fechamento de Caixa", 22, TEstiloFonte::Semi, kTexto);
  y += 38;
  Quebrado(c, {x0, y, x1, y + 40},
           "Informe quanto você tem em mãos em cada forma de pagamento. A conferência sai no comprovante.", 13,
           TEstiloFonte::Negrito, kCinza);
  y += 48;
  if (Forcado) {
    const TRect r{x0, y, x1, y + 56};
    DesenharCaixa(c, r, 8, 0, SemCor, CorRgb(kAmarelo));
    Quebrado(c, {x0 + 10, y + 6, x1 - 10, y + 52},
             "Este caixa foi aberto em " + DataTurno +
                 " e não foi fechado. Conte o que tem em mãos e feche para poder abrir o caixa de hoje.",
             12, TEstiloFonte::Semi, kTexto);
    y += 64;
  }
  // Labels take the left half and value fields the right half. Each form's row is 52 px tall.
  const int meio = x0 + (x1 - x0) / 2;
  for (int i = 0; i < kQtdFormas; ++i) {
    EscreverTexto(c, {x0, y, meio, y + 44}, kFormasFechamento[i], 15, TEstiloFonte::Semi, kTexto);
    if (i == kQtdFormas - 1 && PixPreenchido)
      EscreverTexto(c, {x0, y + 26, meio, y + 44}, "somado pelo sistema", 11, TEstiloFonte::Negrito, kCinza);
    RetCampos[i] = {meio, y, x1, y + 44};
    CampoValor(c, RetCampos[i], Reais(Contado[i]), Campo == i, Contado[i].empty(), TAlinha::Direita);
    y += 52;
  }
  EscreverTexto(c, {x0, y, x1, y + 26}, "Total em mãos", 16, TEstiloFonte::Semi, kTexto);
  // The label and the total share one line, with the total right-aligned over the label's box.
  EscreverTexto(c, {x0, y, x1, y + 26}, FormatarReais(TotalContado()), 16, TEstiloFonte::Semi, kTexto,
                TAlinha::Direita);
  y += 30;
  EscreverTexto(c, {x0, y, x1, y + 22}, "Caderneta (fiado) — não conta em mãos", 13, TEstiloFonte::Negrito, kCinza);
  EscreverTexto(c, {x0, y, x1, y + 22}, FormatarReais(Fiado), 13, TEstiloFonte::Negrito, kCinza, TAlinha::Direita);
  y += 26;
  if (AlgumVazio()) {
    EscreverTexto(c, {x0, y, x1, y + 22}, "Preencha todas as formas (use 0,00 se não teve).", 13, TEstiloFonte::Semi,
                  kCinza);
    y += 26;
  }
  if (Avisado) {
    Quebrado(c, {x0, y, x1, y + 60},
             "Você está fechando com R$ 0,00 em mãos em tudo, mas houve venda no caixa. Confira! Se for isso mesmo, "
             "clique de novo em \"Fechar mesmo assim\".",
             12, TEstiloFonte::Semi, kVermelho);
    y += 64;
  }
  if (!Erro.empty()) {
    Quebrado(c, {x0, y, x1, y + 44}, Erro, 12, TEstiloFonte::Semi, kVermelho);
    y += 48;
  }
  // The buttons sit 76 px above the bottom, unless the content reaches lower; then they follow 8
  // px below it.
  const int base = std::max(y + 8, h - 76);
  // Back takes a third of the width and confirm takes the rest, with a 12 px gap between them.
  RetVoltar = {x0, base, x0 + (x1 - x0) / 3 - 6, base + 52};
  RetConfirmar = {x0 + (x1 - x0) / 3 + 6, base, x1, base + 52};
  // A forced close greys the back button, since Voltar will not close the panel.
  Botao(c, RetVoltar, "Esc — Voltar", Forcado ? kBorda : 0xE6EAF0, Forcado ? kCinza : kTexto);
  // The label shows busy first, then the second-press wording once the all-zero warning has been
  // given.
  const char *legenda = Ocupado() ? "Fechando…" : (Avisado ? "Fechar mesmo assim (R$ 0,00)" : "Fechar Caixa e Sair");
  Botao(c, RetConfirmar, legenda, Avisado ? kVermelho : kAzulCaixa, kBranco);
}
