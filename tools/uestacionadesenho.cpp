// A pintura do painel "Puxar venda transferida". Deixa os retângulos das linhas e dos dois botões para o mouse.
#include "core/upaleta.h"
#include "core/utexto.h"
#include "panels/upainel.h"
#include "tools/uestaciona.h"

#include <algorithm>

namespace {
// Colors are packed integers passed through CorRgb or straight to the text helpers; kErro colors
// the message line and kBotaoVoltar fills the back button.
constexpr TCor kCinza = 0x666666, kTexto = 0x333333, kCampo = 0xF4F6F8, kErro = 0xC0392B, kBotaoVoltar = 0xE8ECEF;
constexpr int kMargem = 24;
constexpr int kCabecalho = 84; // a faixa do topo, com subtítulo
// Each row is 68 px tall but rows start 74 px apart, which leaves a 6 px gap between cards;
// Rolagem shifts every row up by the same pixel count.
constexpr int kAlturaLinha = 68, kPassoLinha = 74;
constexpr int kAlturaBotao = 52;

} // namespace

// The panel takes the right-hand LarguraPainel(w) columns at full height, with a 24 px margin
// inside. The number field sits under the header, the message strip sits under the field, and the
// list band runs from there down to 12 px above the buttons, which are pinned to the bottom.
TPainelPuxar::TGeometria TPainelPuxar::Geometria(int w, int h) const {
  TGeometria g;
  const int largura = LarguraPainel(w);
  g.Painel = {w - largura, 0, w, h};
  const int l = g.Painel.Left + kMargem, r = w - kMargem;
  g.Campo = {l, kCabecalho + 40, r, kCabecalho + 92};
  g.Mensagem = {l, g.Campo.Bottom + 8, r, g.Campo.Bottom + 34};
  g.Topo = g.Mensagem.Bottom + 8;
  const int yBotoes = h - kMargem - kAlturaBotao;
  // The buttons split the width 2/5 and 3/5 with a 12 px gap; for example, l=100 and r=500 give
  // meio=260, so Voltar spans 100..254 and Puxar spans 266..500.
  const int meio = l + (r - l) * 2 / 5;
  g.Voltar = {l, yBotoes, meio - 6, yBotoes + kAlturaBotao};
  g.Puxar = {meio + 6, yBotoes, r, yBotoes + kAlturaBotao};
  // On a short window yBotoes - 12 can fall above Topo, so Base is clamped to Topo; the band is
  // then empty rather than inverted.
  g.Base = std::max(g.Topo, yBotoes - 12);
  return g;
}

void TPainelPuxar::Paint(TCanvas &c, int w, int h) {
  const TGeometria g = Geometria(w, h);
  const int x0 = g.Painel.Left, l = x0 + kMargem, r = w - kMargem;
  // A 6 px strip just left of the panel is filled with the shadow color before the white body is
  // drawn.
  PreencherRetangulo(c, {x0 - 6, 0, x0, h}, CorRgb(kSombra));
  PreencherRetangulo(c, g.Painel, CorRgb(kBranco));
  DesenharCabecalhoPainel(c, x0, w - x0, "Puxar venda transferida", "Digite o número ou escolha na lista");

  EscreverTexto(c, {l, kCabecalho + 12, r, kCabecalho + 36}, "Número da venda", 13, TEstiloFonte::Semi, kCinza);
  DesenharCaixa(c, g.Campo, 10, 2, CorRgb(kAzul), CorRgb(kCampo));
  const TRect dentroCampo{g.Campo.Left + 14, g.Campo.Top, g.Campo.Right - 14, g.Campo.Bottom};
  if (Numero.empty()) {
    EscreverTexto(c, dentroCampo, "Ex: 1", 20, TEstiloFonte::Normal, kCinza);
  } else {
    EscreverTexto(c, dentroCampo, Numero, 22, TEstiloFonte::Negrito, kTexto);
    // The blinking cursor is only drawn when digits exist, so the placeholder never shows a caret.
    if (CursorVisivel()) {
      // The font is set before LarguraTexto so the width is measured in the same 22 pt bold face
      // the digits were written in.
      DefinirFonte(c, 22, TEstiloFonte::Negrito, CorRgb(kTexto));
      DesenharCursor(c, dentroCampo.Left + LarguraTexto(c, Numero) + 2, g.Campo, CorRgb(kTexto), 26);
    }
  }
  if (!Mensagem.empty())
    EscreverTexto(c, g.Mensagem, Mensagem, 14, TEstiloFonte::Semi, kErro);

  // RetLinhas is rebuilt on every paint with one entry per Lista element, in the same order, so an
  // index found by the mouse is an index into Lista.
  RetLinhas.clear();
  if (Lista.empty()) {
    EscreverTexto(c, {l, g.Topo, r, g.Base}, "Nenhuma venda transferida agora.", 16, TEstiloFonte::Normal, kCinza,
                  TAlinha::Centro);
  } else {
    RecortarRetangulo(c, x0, g.Topo, w, g.Base);
    for (size_t i = 0; i < Lista.size(); ++i) {
      const TVendaEst &v = Lista[i];
      // Row position example: Topo=200, i=2, Rolagem=30 gives y = 200 + 148 - 30 = 318.
      const int y = g.Topo + static_cast<int>(i) * kPassoLinha - Rolagem;
      const TRect linha{l, y, r, y + kAlturaLinha};
      // O mouse só acerta a parte que aparece.
      TRect visivel{l, std::max(y, g.Topo), r, std::min(y + kAlturaLinha, g.Base)};
      // A row that is scrolled wholly out of the band still gets an entry, but an empty one, so it
      // keeps its index without being hittable.
      if (visivel.Bottom <= visivel.Top)
        visivel = {};
      RetLinhas.push_back(visivel);
      // Off-band rows are skipped only after their rect is recorded; drawing them would be wasted
      // work under the clip.
      if (y + kAlturaLinha <= g.Topo || y >= g.Base)
        continue;
      // The selection highlight appears only while no number is typed.
      const bool sel = Numero.empty() && static_cast<int>(i) == Selecionado;
      DesenharCaixa(c, linha, 10, sel ? 2 : 0, sel ? CorRgb(kAzul) : SemCor,
                    CorRgb(sel ? kFundoSelecionada : kFundoLinha));
      const TRect dentro{l + 14, y + 8, r - 14, y + kAlturaLinha - 8};
      const std::string numero = "#" + std::to_string(v.numero);
      DefinirFonte(c, 22, TEstiloFonte::Negrito, CorRgb(kAzul));
      // The number column is at least 64 px wide, so the detail text starts at the same x for
      // short numbers.
      const int larguraNumero = std::max(64, LarguraTexto(c, numero)); // "#123456" não passa por cima do resto
      EscreverTexto(c, {dentro.Left, dentro.Top, dentro.Left + larguraNumero, dentro.Bottom}, numero, 22,
                    TEstiloFonte::Negrito, kAzul);
      const std::string valor = FormatarReais(v.total);
      EscreverTexto(c, dentro, valor, 18, TEstiloFonte::Negrito, kTexto, TAlinha::Direita);
      DefinirFonte(c, 18, TEstiloFonte::Negrito, CorRgb(kTexto));
      // The two detail lines fit between the number column (+14) and the left edge of the
      // right-aligned total (-12), measured in the total's own 18 pt bold font.
      const int direita = dentro.Right - LarguraTexto(c, valor) - 12;
      const int esquerda = dentro.Left + larguraNumero + 14;
      std::string detalhe = std::to_string(v.qtdItens) + " item(ns) · " + v.vendedor_nome;
      if (!v.caixa_origem.empty())
        detalhe += " · caixa " + v.caixa_origem;
      EscreverTexto(c, {esquerda, dentro.Top, direita, dentro.Top + 20}, detalhe, 12, TEstiloFonte::Normal, kCinza);
      EscreverTexto(c, {esquerda, dentro.Top + 22, direita, dentro.Bottom},
                    v.clienteNome.empty() ? "Consumidor" : v.clienteNome, 16, TEstiloFonte::Semi, kTexto);
    }
    // The clip is released before the buttons are drawn, because the buttons lie below Base and
    // would otherwise be cut off.
    SoltarRecorte(c);
  }

  // The button rects are kept from this paint so clicks test against exactly what was drawn.
  RetVoltar = g.Voltar;
  RetPuxar = g.Puxar;
  DesenharCaixa(c, RetVoltar, 12, 0, SemCor, CorRgb(kBotaoVoltar));
  EscreverTexto(c, RetVoltar, "Esc — Voltar", 15, TEstiloFonte::Semi, kTexto, TAlinha::Centro);
  DesenharCaixa(c, RetPuxar, 12, 0, SemCor, CorRgb(kAzul));
  EscreverTexto(c, RetPuxar, Puxando ? "Puxando…" : "Enter — Puxar a venda", 15, TEstiloFonte::Semi, kBranco,
                TAlinha::Centro);
}
