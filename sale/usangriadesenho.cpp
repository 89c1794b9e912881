// A geometria e a pintura do painel de movimento de dinheiro. A geometria sai só do tamanho da janela: a pintura
// desenha onde ela diz e deixa os mesmos retângulos para o clique.
#include "core/upaleta.h"
#include "sale/upagto.h"
#include "sale/usangria.h"

#include <algorithm>

namespace {

// Colors used only by this panel; kAzul, kBranco and kSombra are not defined here and come from
// the included headers.
constexpr TCor kAzulClaro = 0xD5EBF8, kCinza = 0x4D4D4D, kCinzaClaro = 0x9A9A9A, kVerde = 0x27AE60,
               kVermelho = 0xD64541, kFundo = 0xF7FBFE, kBorda = 0xC9D6E0;
constexpr int kMargem = 24;
// The tabs start 16 px below this height, so they clear the header that DesenharCabecalhoPainel
// draws at the top of the panel.
constexpr int kAlturaCabecalho = 84; // com subtítulo
constexpr int kAlturaAba = 40, kEntreAbas = 6;
constexpr int kAlturaExplicacao = 92; // cinco linhas de 13 px no painel mais estreito
constexpr int kAlturaValor = 52, kAlturaDescricao = 48, kAlturaBotao = 52;

// A filled rounded button with no border (width 0, SemCor) and its label centered in 16 px
// semibold.
void Botao(TCanvas &c, const TRect &r, std::string_view legenda, TCor fundo, TCor letra) {
  DesenharCaixa(c, r, 10, 0, SemCor, CorRgb(fundo));
  EscreverTexto(c, r, legenda, 16, TEstiloFonte::Semi, letra, TAlinha::Centro);
}

// An input frame: the field with focus gets a 2 px kAzul border, the other a 1 px kBorda border,
// both over white.
void Caixa(TCanvas &c, const TRect &r, bool ativo) {
  DesenharCaixa(c, r, 8, ativo ? 2 : 1, CorRgb(ativo ? kAzul : kBorda), CorRgb(kBranco));
}

} // namespace

// Works only from w and h and a y cursor that walks down the panel, so Paint and any caller get
// the same rectangles for the same window size. With the fixed heights, y reaches 486 before the
// buttons, whatever h is.
TGeometriaSangria TPainelSangria::Geometria(int w, int h) const {
  TGeometriaSangria g;
  g.Esquerda = w - LarguraPainel(w);
  const int l = g.Esquerda + kMargem, r = w - kMargem;
  int y = kAlturaCabecalho + 16;
  // The four tabs share the inner width minus three 6 px gaps. Example: with 400 px between l and
  // r, each tab is (400 - 18) / 4 = 95 px.
  const int largura = (r - l - (kQtdTiposMovimento - 1) * kEntreAbas) / kQtdTiposMovimento;
  for (int i = 0; i < kQtdTiposMovimento; ++i) {
    const int x = l + i * (largura + kEntreAbas);
    // The last tab always ends at r, so the pixels lost to integer division go to it. In the
    // example, 4 × 95 + 18 = 398, and the last tab grows by 2 px.
    g.Abas[i] = {x, y, i == kQtdTiposMovimento - 1 ? r : x + largura, y + kAlturaAba};
  }
  y += kAlturaAba + 14;
  g.Explicacao = {l, y, r, y + kAlturaExplicacao};
  y += kAlturaExplicacao + 8;
  g.RotuloValor = {l, y, r, y + 24};
  y += 26;
  g.Valor = {l, y, r, y + kAlturaValor};
  y += kAlturaValor + 16;
  g.RotuloDescricao = {l, y, r, y + 24};
  y += 26;
  g.Descricao = {l, y, r, y + kAlturaDescricao};
  y += kAlturaDescricao + 12;
  g.Erro = {l, y, r, y + 44};
  y += 52;
  // The buttons sit 76 px above the bottom, but never above the stacked fields. Example: h = 600
  // gives base 524; h = 500 gives 424, which is below 486, so base stays 486.
  const int base = std::max(y, h - 76);
  // Voltar gets a third of the width and Confirmar the rest, with 6 px trimmed from each side of
  // the split to leave a 12 px gap.
  const int terco = (r - l) / 3;
  g.Voltar = {l, base, l + terco - 6, base + kAlturaBotao};
  g.Confirmar = {l + terco + 6, base, r, base + kAlturaBotao};
  return g;
}

// The geometry is recomputed on every paint and copied into the Ret* fields, so MouseDown hits
// exactly what was drawn last. Before the first paint those rectangles are still zero.
void TPainelSangria::Paint(TCanvas &c, int w, int h) {
  const TGeometriaSangria g = Geometria(w, h);
  std::copy(std::begin(g.Abas), std::end(g.Abas), std::begin(RetAbas));
  RetValor = g.Valor;
  RetDescricao = g.Descricao;
  RetVoltar = g.Voltar;
  RetConfirmar = g.Confirmar;
  // Clamped so painting never reads outside kTiposMovimento, whatever Tipo holds.
  const TTipoMovimento &tipo = kTiposMovimento[std::clamp(Tipo, 0, kQtdTiposMovimento - 1)];

  // A 6 px shadow strip just left of the panel edge, then the panel background.
  PreencherRetangulo(c, {g.Esquerda - 6, 0, g.Esquerda, h}, CorRgb(kSombra));
  PreencherRetangulo(c, {g.Esquerda, 0, w, h}, CorRgb(kFundo));
  DesenharCabecalhoPainel(c, g.Esquerda, w - g.Esquerda, "Caixa",
                          "Sangria / Reforço / Despesa / Estorno — F3 · ←→ troca");

  for (int i = 0; i < kQtdTiposMovimento; ++i) {
    const bool escolhida = i == Tipo;
    DesenharCaixa(c, g.Abas[i], 8, 0, SemCor, CorRgb(escolhida ? kAzul : kAzulClaro));
    EscreverTexto(c, g.Abas[i], kTiposMovimento[i].Aba, 15, TEstiloFonte::Semi, escolhida ? kBranco : kCinza,
                  TAlinha::Centro);
  }

  DefinirFonte(c, 13, TEstiloFonte::Normal, CorRgb(kCinza));
  DesenharTextoQuebrado(c, g.Explicacao,
                        std::string(tipo.Explicacao) +
                            " Sai um comprovante em 2 vias — uma pra você e outra pra quem assina.",
                        TAlinha::Esquerda);

  EscreverTexto(c, g.RotuloValor, tipo.RotuloValor, 15, TEstiloFonte::Semi, kCinza);
  const bool noValor = Campo == cpValor;
  Caixa(c, g.Valor, noValor);
  // Inner area of the value box: "R$" is written on the left, and the value is right-aligned, with
  // a gray "0,00" while nothing is typed.
  TRect dentro{g.Valor.Left + 14, g.Valor.Top, g.Valor.Right - 16, g.Valor.Bottom};
  EscreverTexto(c, dentro, "R$", 16, TEstiloFonte::Normal, kCinzaClaro);
  EscreverTexto(c, dentro, Valor.empty() ? "0,00" : Valor, 24, TEstiloFonte::Semi, Valor.empty() ? kCinzaClaro : kCinza,
                TAlinha::Direita);
  // The value is right-aligned, so its end is always at dentro.Right, and the blinking cursor is
  // drawn just past it.
  if (noValor && CursorVisivel())
    DesenharCursor(c, dentro.Right + 4, dentro, CorRgb(kAzul), 26);

  EscreverTexto(c, g.RotuloDescricao, Tipo == kMovDespesa ? "Descrição (obrigatória)" : "Motivo (opcional)", 15,
                TEstiloFonte::Semi, kCinza);
  Caixa(c, g.Descricao, !noValor);
  // O campo só pinta: cursor sempre no fim, rolado para o fim ficar à vista.
  if (campoDescricao_.Texto() != Descricao)
    campoDescricao_.DefinirTexto(Descricao);
  campoDescricao_.Dica = tipo.Dica;
  campoDescricao_.Focado = !noValor;
  campoDescricao_.TamanhoFonte = 16;
  campoDescricao_.CorTexto = CorRgb(kCinza);
  campoDescricao_.CorDica = CorRgb(kCinzaClaro);
  campoDescricao_.Paint(c, {g.Descricao.Left + 12, g.Descricao.Top, g.Descricao.Right - 12, g.Descricao.Bottom});

  // The error wraps inside the 44 px g.Erro area, in red semibold.
  if (!Erro.empty()) {
    DefinirFonte(c, 13, TEstiloFonte::Semi, CorRgb(kVermelho));
    DesenharTextoQuebrado(c, g.Erro, Erro, TAlinha::Esquerda);
  }

  Botao(c, g.Voltar, "Esc — Voltar", kAzulClaro, kCinza);
  Botao(c, g.Confirmar, tipo.Botao, kVerde, kBranco);
}
