/*
 * Draws the overlay that covers the sale while a fiscal receipt is being issued, then shows
 * whether it was authorized or refused, and calls AoContinuar when the result is dismissed.
 * Geometria works out the box, the button and the wrapped key lines from the state and the screen
 * size. Paint draws from that layout and saves the size in w_ and h_, so MouseDown can rebuild the
 * same button rectangle. Falhou leaves Chave as it was; Emitindo clears it.
 */
#include "sale/utelafiscal.h"

#include "core/upaleta.h"
#include "platform/keys.h"

#include <algorithm>

namespace {
constexpr TCor kCinza = 0x4D4D4D;
constexpr int kMargem = 32;

void Texto(TCanvas &c, int l, int t, int r, int b, std::string_view s, int tamanho, TEstiloFonte tipo, TCor cor) {
  DefinirFonte(c, tamanho, tipo, CorRgb(cor));
  DesenharTexto(c, {l, t, r, b}, s, TAlinha::Centro, true);
}

// The box is at most 560 px wide and leaves 20 px on each side of a narrow screen: w=500 gives
// 460.
int LarguraCaixa(int w) {
  return std::min(560, w - 40);
}

// A chave em grupos de quatro, quebrada por grupos na largura dada (fonte já escolhida).
std::vector<std::string> LinhasDaChave(TCanvas &c, const std::string &chave, int largura) {
  std::vector<std::string> linhas;
  std::string linha;
  // A 44-character key gives 11 groups. A group joins the current line unless the measured width
  // would go over the limit, so the first group of a line is placed even when it is too wide. The
  // last group is shorter when the length is not a multiple of four.
  for (size_t i = 0; i < chave.size(); i += 4) {
    const std::string grupo = chave.substr(i, 4);
    const std::string junto = linha.empty() ? grupo : linha + " " + grupo;
    if (!linha.empty() && LarguraTexto(c, junto) > largura) {
      linhas.push_back(linha);
      linha = grupo;
    } else {
      linha = junto;
    }
  }
  if (!linha.empty())
    linhas.push_back(linha);
  return linhas;
}
} // namespace

// The 4×4 offscreen canvas is only used to set fonts and measure text width, which lets the const
// Geometria wrap the key outside a paint.
TTelaFiscal::TTelaFiscal() : medidor_(TCanvas::Offscreen(4, 4)) {}

TTelaFiscal::~TTelaFiscal() = default;

void TTelaFiscal::Emitindo() {
  Estado = TEstadoFiscal::Emitindo;
  Chave.clear();
  Mensagem.clear();
}

void TTelaFiscal::Autorizada(const std::string &chave, const std::string &mensagem) {
  Estado = TEstadoFiscal::Autorizada;
  Chave = chave;
  Mensagem = mensagem;
}

void TTelaFiscal::Falhou(const std::string &mensagem) {
  Estado = TEstadoFiscal::Falhou;
  Mensagem = mensagem;
}

void TTelaFiscal::Exemplo() {
  // Steps through the enum in order and wraps with % 4, so it relies on exactly four states:
  // Falhou goes back to Nada.
  Estado = static_cast<TEstadoFiscal>((static_cast<int>(Estado) + 1) % 4);
  Chave = "35250112345678000195650010000000011000000019";
  Mensagem = "Preencha a classificação fiscal desses produtos antes de emitir: DIVERSOS, DIVERSOS.";
}

// Come toda tecla: nada chega à venda embaixo enquanto a nota está na tela.
bool TTelaFiscal::KeyDown(int tecla) {
  // Before a result the key is ignored but still consumed, because the function returns true
  // either way.
  if (TemResultado() && (tecla == plat::VK_RETURN || tecla == plat::VK_ESCAPE) && AoContinuar)
    AoContinuar();
  return true;
}

void TTelaFiscal::MouseDown(int x, int y) {
  // Uses the size saved by the last Paint, so the hit area matches the button that was drawn.
  if (TemResultado() && Dentro(Geometria(w_, h_).Continuar, x, y) && AoContinuar)
    AoContinuar();
}

TGeometriaFiscal TTelaFiscal::Geometria(int w, int h) const {
  TGeometriaFiscal g;
  const int larg = LarguraCaixa(w);
  if (Estado == TEstadoFiscal::Autorizada) {
    // Same size and style as the key lines in Paint, so measured widths match drawn ones. The
    // width leaves out both margins plus 24 px of padding.
    DefinirFonte(*medidor_, 17, TEstiloFonte::Semi, CorRgb(kCinza));
    g.Chave = LinhasDaChave(*medidor_, Chave, larg - 2 * kMargem - 24);
  }
  // 22 px per line plus 16 px padding. With no lines (any state but Autorizada) this is 16.
  g.AlturaChave = static_cast<int>(g.Chave.size()) * 22 + 16;
  // Each sum repeats Paint's y advances. Authorized, two key lines and a message:
  // 68+34+22+60+12+48+30+16+44 = 334, so the box is 84+20+334+24 = 462 px tall.
  const int conteudo = Estado == TEstadoFiscal::Emitindo ? 130
                       : Estado == TEstadoFiscal::Autorizada
                           ? 68 + 34 + 22 + g.AlturaChave + 12 + (Mensagem.empty() ? 0 : 48) + 30 + 16 + 44
                           : 68 + 34 + 70 + 52 + 16 + 44;
  const int altura = 84 + 20 + conteudo + 24;
  // The top is at least 10 px, so on a short screen the box can run past the bottom.
  const int x0 = (w - larg) / 2, y0 = std::max(10, (h - altura) / 2);
  g.Caixa = {x0, y0, x0 + larg, y0 + altura};
  if (TemResultado()) {
    // O botão fica no pé do conteúdo, 16 px acima da margem de baixo.
    const int cx = (x0 + x0 + larg) / 2, topo = g.Caixa.Bottom - 24 - 44;
    g.Continuar = {cx - 120, topo, cx + 120, topo + 44};
  }
  return g;
}

void TTelaFiscal::Paint(TCanvas &c, int w, int h) {
  w_ = w;
  h_ = h;
  // Darkens the whole screen with translucent black before drawing the box.
  PreencherTranslucido(c, {0, 0, w, h}, CorRgb(0x000000), 140);
  const TGeometriaFiscal g = Geometria(w, h);
  const int x0 = g.Caixa.Left, x1 = g.Caixa.Right, y0 = g.Caixa.Top, larg = x1 - x0;
  DesenharCaixa(c, g.Caixa, 16, 0, SemCor, CorRgb(kBranco));
  DesenharCabecalhoPainel(c, x0, larg, "Cupom Fiscal", "NFC-e", y0);
  // Skips the 84 px header plus a 20 px gap, matching the offset in Geometria.
  int y = y0 + 84 + 20;

  if (Estado == TEstadoFiscal::Emitindo) {
    Texto(c, x0 + kMargem, y, x1 - kMargem, y + 32, "Emitindo cupom fiscal…", 20, TEstiloFonte::Semi, kCinza);
    y += 44;
    DefinirFonte(c, 15, TEstiloFonte::Normal, CorRgb(0x6B6B6B));
    DesenharTextoQuebrado(c, {x0 + kMargem, y, x1 - kMargem, y + 66},
                          "Falando com a SEFAZ. Leva alguns segundos — não feche a tela.", TAlinha::Centro);
    // No button is drawn while issuing, and Continuar stays empty.
    return;
  }

  // O disco: verde com o visto, ou vermelho com a exclamação.
  const bool autorizada = Estado == TEstadoFiscal::Autorizada;
  const int cx = (x0 + x1) / 2;
  ElipseSuave(c, cx - 28, y, cx + 28, y + 56, CorRgb(autorizada ? 0x10B981 : 0xE03B3B), SemCor, 0);
  Texto(c, cx - 28, y, cx + 28, y + 56, autorizada ? "✓" : "!", 28, TEstiloFonte::Semi, kBranco);
  y += 68;
  Texto(c, x0 + kMargem, y, x1 - kMargem, y + 30, autorizada ? "Cupom fiscal autorizado!" : "Não foi possível emitir",
        20, TEstiloFonte::Semi, kCinza);
  y += 34;

  if (autorizada) {
    Texto(c, x0 + kMargem, y, x1 - kMargem, y + 20, "Chave de acesso", 13, TEstiloFonte::Normal, 0x6B6B6B);
    y += 22;
    DesenharCaixa(c, {x0 + kMargem, y, x1 - kMargem, y + g.AlturaChave}, 10, 0, SemCor, CorRgb(0xF0F8FD));
    int linhaY = y + 8;
    for (const std::string &l : g.Chave) {
      Texto(c, x0 + kMargem, linhaY, x1 - kMargem, linhaY + 22, l, 17, TEstiloFonte::Semi, kCinza);
      linhaY += 22;
    }
    y += g.AlturaChave + 12;
    if (!Mensagem.empty()) {
      DefinirFonte(c, 14, TEstiloFonte::Semi, CorRgb(0xB45309));
      DesenharTextoQuebrado(c, {x0 + kMargem, y, x1 - kMargem, y + 44}, Mensagem, TAlinha::Centro);
    }
    // Placed from the button's top rather than from y, so this line always sits just above the
    // button.
    Texto(c, x0 + kMargem, g.Continuar.Top - 46, x1 - kMargem, g.Continuar.Top - 22, "Cupom enviado pra impressora.",
          14, TEstiloFonte::Normal, 0x6B6B6B);
  } else {
    DefinirFonte(c, 15, TEstiloFonte::Normal, CorRgb(kCinza));
    DesenharTextoQuebrado(c, {x0 + kMargem, y, x1 - kMargem, y + 66}, Mensagem, TAlinha::Centro);
    // 70 matches the failure branch's height in Geometria.
    y += 70;
    DefinirFonte(c, 13, TEstiloFonte::Normal, CorRgb(0x6B6B6B));
    DesenharTextoQuebrado(c, {x0 + kMargem, y, x1 - kMargem, y + 48},
                          "A venda foi registrada normalmente. Dá pra emitir o cupom depois pelo F9 (Vendas do Dia).",
                          TAlinha::Centro);
  }
  DesenharCaixa(c, g.Continuar, 10, 0, SemCor, CorRgb(kAzul));
  Texto(c, g.Continuar.Left, g.Continuar.Top, g.Continuar.Right, g.Continuar.Bottom, "Continuar (Enter)", 15,
        TEstiloFonte::Semi, kBranco);
}
