// A pintura do painel das vendas em pausa. A pintura deixa os retângulos das linhas e do "×" para o mouse.
#include "core/upaleta.h"
#include "core/utexto.h"
#include "panels/upainel.h"
#include "tools/upausa.h"

#include <algorithm>

namespace {
constexpr TCor kCinza = 0x666666, kTexto = 0x333333;
constexpr int kMargem = 24;
constexpr int kCabecalho = 84;                     // a faixa do topo, com subtítulo
// The wheel in upausa.cpp uses its own kPassoLinha of 74. The two must stay equal for one notch to
// move exactly one row.
constexpr int kAlturaLinha = 68, kPassoLinha = 74; // px
constexpr int kAbaixoCabecalho = 12, kAcimaBase = 60;

} // namespace

// Base never goes above Topo, so on a short screen the row band is empty rather than negative. For
// example, h = 100 gives Topo 96 and h − 60 = 40, so Base = 96.
TPainelPausa::TGeometria TPainelPausa::Geometria(int w, int h) const {
  TGeometria g;
  const int largura = LarguraPainel(w);
  g.Painel = {w - largura, 0, w, h};
  g.Fechar = {w - 52, 20, w - 16, 56};
  g.Topo = kCabecalho + kAbaixoCabecalho;
  g.Base = std::max(g.Topo, h - kAcimaBase);
  return g;
}

void TPainelPausa::Paint(TCanvas &c, int w, int h) {
  const TGeometria g = Geometria(w, h);
  const int x0 = g.Painel.Left, l = x0 + kMargem, r = w - kMargem;
  // This draws a 6 px shadow strip just left of the panel.
  PreencherRetangulo(c, {x0 - 6, 0, x0, h}, CorRgb(kSombra));
  PreencherRetangulo(c, g.Painel, CorRgb(kBranco));
  DesenharCabecalhoPainel(c, x0, w - x0, "Vendas em Pausa", std::to_string(Quantidade()) + " — F6");
  // RetFechar is stored on every paint, and MouseDown tests clicks against it.
  RetFechar = g.Fechar;
  EscreverTexto(c, RetFechar, "×", 22, TEstiloFonte::Semi, kBranco, TAlinha::Centro);

  RetLinhas.clear();
  if (Lista.empty()) {
    EscreverTexto(c, {l, g.Topo, r, g.Base}, "Nenhuma venda em pausa.", 16, TEstiloFonte::Normal, kCinza,
                  TAlinha::Centro);
  } else {
    // A selecionada sempre inteira na faixa.
    const int vista = g.Base - g.Topo;
    if (Selecionado >= 0 && Selecionado < Quantidade()) {
      // Example: with a 400 px band and Selecionado 6, topo is 444. With Rolagem 0, 444 + 68 = 512
      // > 400, so Rolagem becomes 112 and the row ends exactly at Base.
      const int topo = Selecionado * kPassoLinha;
      if (topo < Rolagem)
        Rolagem = topo;
      if (topo + kAlturaLinha > Rolagem + vista)
        Rolagem = topo + kAlturaLinha - vista;
    }
    // Keeps the scroll at or above 0 whatever value it came in with.
    Rolagem = std::max(0, Rolagem);
    // Rows that cross Topo or Base are cut at the band's edges.
    RecortarRetangulo(c, x0, g.Topo, w, g.Base);
    for (int i = 0; i < Quantidade(); ++i) {
      const TVendaPausada &v = Lista[static_cast<size_t>(i)];
      const int y = g.Topo + i * kPassoLinha - Rolagem;
      const TRect linha{l, y, r, y + kAlturaLinha};
      // O mouse só acerta a parte que aparece.
      TRect visivel{l, std::max(y, g.Topo), r, std::min(y + kAlturaLinha, g.Base)};
      // A row fully outside the band still gets an entry, an empty rectangle, so RetLinhas[i]
      // always belongs to Lista[i].
      if (visivel.Bottom <= visivel.Top)
        visivel = {};
      RetLinhas.push_back(visivel);
      if (y + kAlturaLinha <= g.Topo || y >= g.Base)
        continue;
      const bool sel = i == Selecionado;
      DesenharCaixa(c, linha, 10, sel ? 2 : 0, sel ? CorRgb(kAzul) : SemCor,
                    CorRgb(sel ? kFundoSelecionada : kFundoLinha));
      const TRect dentro{l + 14, y + 8, r - 14, y + kAlturaLinha - 8};
      const std::string valor = FormatarReais(v.total);
      EscreverTexto(c, dentro, valor, 20, TEstiloFonte::Negrito, kTexto, TAlinha::Direita);
      DefinirFonte(c, 20, TEstiloFonte::Negrito, CorRgb(kTexto));
      // The font is set to the value's style first so that LarguraTexto measures the amount as
      // drawn. The two left-hand lines stop 12 px before it.
      const int direita = dentro.Right - LarguraTexto(c, valor) - 12;
      EscreverTexto(c, {dentro.Left, dentro.Top, direita, dentro.Top + 20},
                    "Pausa " + std::to_string(i + 1) + " · " + v.hora + " · " + std::to_string(v.n) + " item(ns)", 12,
                    TEstiloFonte::Normal, kCinza);
      EscreverTexto(c, {dentro.Left, dentro.Top + 22, direita, dentro.Bottom},
                    v.cliente.empty() ? "Consumidor" : v.cliente, 18, TEstiloFonte::Semi, kTexto);
    }
    SoltarRecorte(c);
  }

  // The hints sit in the 60 px strip below Base, 18 px down from its top.
  const int yDicas = h - kAcimaBase + 18;
  const char *const dicas[] = {"↑ ↓ Navegar", "Enter Retomar", "Esc Fechar"};
  // The three columns are equal, and any remainder of the division is left unused at the right.
  const int terco = (r - l) / 3;
  for (int i = 0; i < 3; ++i)
    EscreverTexto(c, {l + i * terco, yDicas, l + (i + 1) * terco, yDicas + 24}, dicas[i], 13, TEstiloFonte::Normal,
                  kCinza, TAlinha::Centro);
}
