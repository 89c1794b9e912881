// A pintura da busca de produtos. A pintura deixa os retângulos das linhas e do botão de adicionar para o mouse.
#include "core/upaleta.h"
#include "core/utexto.h"
#include "data/ucatalogo.h"
#include "panels/upainel.h"
#include "tools/ubusca.h"

#include <algorithm>

namespace {
constexpr TCor kFundoCaixa = 0xF0F8FD, kFundoSel = 0xDCEFFB, kCinzaDica = 0x4D4D4D, kCinzaVazio = 0x808080,
               kCinzaMarca = 0x757575, kCinzaCod = 0x666666, kCinzaPeso = 0x999999, kTexto = 0x333333,
               kVerde = 0x009966;
constexpr int kMargem = 20;
// A row is 68 px tall but rows advance by 74 px, which leaves a 6 px gap. Row i's top is Topo +
// 74·i − Rolagem.
constexpr int kAlturaLinha = 68, kPassoLinha = 74;
// The list ends 68 px above the bottom and the hint strip is 36 px tall, so 32 px separate them.
constexpr int kFaixaDicas = 36, kAcimaBase = 68;

// Shared by the list and the preview. The weight consultation writes its own code line without the
// per-weight marker.
std::string LinhaCodigo(const TProduto &p) {
  return "Cód: " + p.codigo + (p.vendido_por_peso ? " · por kg" : "");
}
} // namespace

// Places the panel against the right edge with width LarguraPainel(w). The term box spans header +
// 20 to header + 72, so it is 52 px tall, and the list starts 20 px below it. For example, with h
// = 800: Topo = 176, Base = 732, and the hint strip covers 764..800. Base is never above Topo, so
// a short window gives an empty view instead of a negative one.
TPainelBusca::TGeometria TPainelBusca::Geometria(int w, int h) const {
  TGeometria g;
  const int largura = LarguraPainel(w);
  g.Painel = {w - largura, 0, w, h};
  const int cabecalho = 84; // com subtítulo
  g.Caixa = {g.Painel.Left + kMargem, cabecalho + 20, w - kMargem, cabecalho + 72};
  g.Topo = g.Caixa.Bottom + 20;
  g.Base = std::max(g.Topo, h - kAcimaBase);
  g.Dicas = {g.Painel.Left, h - kFaixaDicas, w, h};
  return g;
}

// Measures every hint with the font set here, adds 20 px per gap, and centers the group. For
// example, hints of 100 and 80 px in a 400 px strip give a total of 200, so drawing starts 100 px
// in. A group wider than the strip starts at the left edge.
void TPainelBusca::PintarDicas(TCanvas &c, const TGeometria &g, const std::vector<std::string> &dicas) {
  PreencherRetangulo(c, g.Dicas, CorRgb(kFundoSel));
  DefinirFonte(c, 14, TEstiloFonte::Normal, CorRgb(kCinzaDica));
  int total = 0;
  for (const auto &d : dicas)
    total += LarguraTexto(c, d);
  // Guards the empty case, because size() − 1 on an empty vector would wrap around.
  total += 20 * static_cast<int>(dicas.size() > 0 ? dicas.size() - 1 : 0);
  int x = g.Dicas.Left + std::max(0, (g.Dicas.Right - g.Dicas.Left - total) / 2);
  for (const auto &d : dicas) {
    const int l = LarguraTexto(c, d);
    EscreverTexto(c, {x, g.Dicas.Top, x + l + 2, g.Dicas.Bottom}, d, 14, TEstiloFonte::Normal, kCinzaDica);
    x += l + 20;
  }
}

// Rebuilds RetLinhas on every paint with exactly one rect per result, in result order. A row
// scrolled fully out gets an empty rect, so index i in RetLinhas always matches Resultados[i] for
// the mouse.
void TPainelBusca::PintarLista(TCanvas &c, const TGeometria &g) {
  const int l = g.Painel.Left + kMargem, r = g.Painel.Right - kMargem;
  RetLinhas.clear();
  // The message precedence is: empty catalogue first, then weight mode, then the general case with
  // the catalogue size.
  if (Resultados.empty()) {
    std::string a, b;
    if (Catalogo.empty()) {
      a = "O catálogo não carregou nesta máquina.";
      b = "Feche e abra o Tarvio.";
    } else if (ModoPeso) {
      a = "Nenhum produto por peso com esse termo.";
      b = "F5 volta pra busca normal.";
    } else {
      a = "Nenhum produto encontrado.";
      b = std::to_string(Catalogo.Count()) + " produtos no catálogo.";
    }
    const int meio = (g.Topo + g.Base) / 2;
    EscreverTexto(c, {l, meio - 30, r, meio}, a, 18, TEstiloFonte::Semi, kCinzaVazio, TAlinha::Centro);
    EscreverTexto(c, {l, meio, r, meio + 26}, b, 16, TEstiloFonte::Normal, kCinzaVazio, TAlinha::Centro);
    return;
  }
  const int vista = g.Base - g.Topo;
  const int n = static_cast<int>(Resultados.size());
  // Scrolls just enough to keep the selected row visible. For example, with Selecionado = 5, topo
  // = 370. With a 400 px view at Rolagem 0, 370 + 68 > 400, so Rolagem becomes 38.
  const int topo = Selecionado * kPassoLinha;
  if (topo < Rolagem)
    Rolagem = topo;
  if (topo + kAlturaLinha > Rolagem + vista)
    Rolagem = topo + kAlturaLinha - vista;
  // Limits scrolling to the content height. When all rows fit, the upper bound is 0.
  Rolagem = std::clamp(Rolagem, 0, std::max(0, n * kPassoLinha - vista));
  RecortarRetangulo(c, g.Painel.Left, g.Topo, g.Painel.Right, g.Base);
  for (int i = 0; i < n; ++i) {
    const TProduto &p = Catalogo[Resultados[static_cast<size_t>(i)]];
    const int y = g.Topo + i * kPassoLinha - Rolagem;
    // Only the part of the row inside Topo..Base is kept as the mouse target.
    TRect visivel{l, std::max(y, g.Topo), r, std::min(y + kAlturaLinha, g.Base)};
    if (visivel.Bottom <= visivel.Top)
      visivel = {};
    RetLinhas.push_back(visivel);
    // The rect has already been pushed above, so skipping the drawing here keeps the indexes
    // aligned.
    if (y + kAlturaLinha <= g.Topo || y >= g.Base)
      continue;
    const TRect linha{l, y, r, y + kAlturaLinha};
    if (i == Selecionado)
      DesenharCaixa(c, linha, 10, 0, SemCor, CorRgb(kFundoSel));
    const TRect dentro{l + 12, y + 6, r - 12, y + kAlturaLinha - 6};
    const std::string preco = FormatarReais(p.preco);
    DefinirFonte(c, 14, TEstiloFonte::Semi, CorRgb(kTexto));
    // Lays out from the right: "/kg" sits at the edge, and the price ends just before it. Each
    // width is measured right after setting the font it will be drawn with.
    const int largKg = p.vendido_por_peso ? LarguraTexto(c, "/kg") : 0;
    if (p.vendido_por_peso)
      EscreverTexto(c, {dentro.Right - largKg, dentro.Top, dentro.Right, dentro.Bottom}, "/kg", 14, TEstiloFonte::Semi,
                    kTexto);
    DefinirFonte(c, 24, TEstiloFonte::Negrito, CorRgb(kTexto));
    const int largPreco = LarguraTexto(c, preco);
    const int fimPreco = dentro.Right - largKg;
    EscreverTexto(c, {fimPreco - largPreco, dentro.Top, fimPreco, dentro.Bottom}, preco, 24, TEstiloFonte::Negrito,
                  kTexto, TAlinha::Direita);
    // The code and name lines get whatever width is left of the price, minus a 12 px gap.
    const int esquerdaPreco = fimPreco - largPreco - 12;
    EscreverTexto(c, {dentro.Left, dentro.Top, esquerdaPreco, dentro.Top + 20}, LinhaCodigo(p), 12,
                  TEstiloFonte::Normal, kCinzaCod);
    EscreverTexto(c, {dentro.Left, dentro.Top + 22, esquerdaPreco, dentro.Bottom}, p.nome, 18, TEstiloFonte::Semi,
                  kTexto);
  }
  // Clears the clip set before the loop so later drawing (the hints) is not cut off.
  SoltarRecorte(c);
}

// Reads Catalogo[Escolhido]; Paint calls it only when Escolhido >= 0. The blocks are stacked by
// advancing y.
void TPainelBusca::PintarPrevia(TCanvas &c, const TGeometria &g) {
  const TProduto &p = Catalogo[Escolhido];
  const int l = g.Painel.Left + kMargem, r = g.Painel.Right - kMargem;
  int y = g.Topo;
  EscreverTexto(c, {l, y, r, y + 22}, LinhaCodigo(p), 14, TEstiloFonte::Normal, kCinzaCod);
  y += 26;
  DefinirFonte(c, 24, TEstiloFonte::Negrito, CorRgb(kTexto));
  DesenharTextoQuebrado(c, {l, y, r, y + 60}, p.nome, TAlinha::Esquerda);
  y += 70;
  DesenharCaixa(c, {l, y, r, y + 120}, 12, 0, SemCor, CorRgb(kFundoSel));
  EscreverTexto(c, {l + 16, y + 10, r - 16, y + 34}, "Preço", 14, TEstiloFonte::Normal, kCinzaCod);
  EscreverTexto(c, {l + 16, y + 36, r - 16, y + 110}, FormatarReais(p.preco) + (p.vendido_por_peso ? " /kg" : ""), 48,
                TEstiloFonte::Negrito, kTexto);
  y += 140;
  // Only this method sets the add-button rect that the mouse uses.
  RetAdicionar = {l, y, r, y + 60};
  DesenharCaixa(c, RetAdicionar, 12, 0, SemCor, CorRgb(kAzul));
  EscreverTexto(c, RetAdicionar, "Adicionar à venda (Enter)", 18, TEstiloFonte::Negrito, kBranco, TAlinha::Centro);
  y += 76;
  DefinirFonte(c, 14, TEstiloFonte::Normal, CorRgb(kCinzaCod));
  DesenharTextoQuebrado(c, {l, y, r, y + 44},
                        "Bipar só mostra o produto e o preço. Enter adiciona · Esc volta pra busca.",
                        TAlinha::Esquerda);
}

// The weight comes from the scale callback when Conectada(), or from the typed text otherwise. The
// value shown is that weight times the product price.
void TPainelBusca::PintarConsulta(TCanvas &c, const TGeometria &g, int produto) {
  const TProduto &p = Catalogo[produto];
  const int l = g.Painel.Left + kMargem, r = g.Painel.Right - kMargem;
  int y = g.Topo;
  EscreverTexto(c, {l, y, r, y + 22}, "Cód: " + p.codigo, 14, TEstiloFonte::Normal, kCinzaCod);
  y += 26;
  EscreverTexto(c, {l, y, r, y + 34}, p.nome, 24, TEstiloFonte::Negrito, kTexto);
  y += 38;
  EscreverTexto(c, {l, y, r, y + 28}, FormatarReais(p.preco) + " / kg", 18, TEstiloFonte::Semi, kTexto);
  y += 40;
  double peso = 0;
  if (Conectada()) {
    // An unset PesoBalanca counts as 0 kg.
    peso = PesoBalanca ? PesoBalanca() : 0;
    DesenharCaixa(c, {l, y, r, y + 80}, 12, 0, SemCor, CorRgb(kFundoCaixa));
    EscreverTexto(c, {l + 16, y + 8, r - 16, y + 30}, "Peso na balança", 14, TEstiloFonte::Normal, kCinzaCod);
    EscreverTexto(c, {l + 16, y + 32, r - 16, y + 72}, FormatarTresCasas(peso) + " kg", 24, TEstiloFonte::Negrito,
                  kTexto);
    y += 96;
  } else {
    peso = PesoDigitadoKg();
    EscreverTexto(c, {l, y, r, y + 22}, "Peso (kg) — digite (balança não conectada)", 14, TEstiloFonte::Normal,
                  kCinzaCod);
    y += 26;
    const TRect caixa{l, y, r, y + 52};
    DesenharCaixa(c, caixa, 10, 2, CorRgb(kAzul), CorRgb(kFundoCaixa));
    const TRect dentro{l + 14, y, r - 14, y + 52};
    // With nothing typed, a gray placeholder is shown and the cursor sits at the left. Otherwise
    // the cursor goes 2 px after the measured text.
    if (PesoDigitado.empty()) {
      EscreverTexto(c, dentro, "0,000", 24, TEstiloFonte::Negrito, kCinzaPeso);
      if (CursorVisivel())
        DesenharCursor(c, dentro.Left, dentro, CorRgb(kTexto), 28);
    } else {
      EscreverTexto(c, dentro, PesoDigitado, 24, TEstiloFonte::Negrito, kTexto);
      // Sets the same font as the text so LarguraTexto measures what was drawn.
      DefinirFonte(c, 24, TEstiloFonte::Negrito, CorRgb(kTexto));
      if (CursorVisivel())
        DesenharCursor(c, dentro.Left + LarguraTexto(c, PesoDigitado) + 2, dentro, CorRgb(kTexto), 28);
    }
    y += 68;
  }
  DesenharCaixa(c, {l, y, r, y + 120}, 12, 0, SemCor, CorRgb(kFundoSel));
  EscreverTexto(c, {l + 16, y + 10, r - 16, y + 34}, "Valor da consulta", 14, TEstiloFonte::Normal, kCinzaCod);
  // For example, 0.25 kg at 40 per kg shows 10.
  EscreverTexto(c, {l + 16, y + 36, r - 16, y + 110}, FormatarReais(peso * p.preco), 48, TEstiloFonte::Negrito, kVerde);
  y += 132;
  EscreverTexto(c, {l, y, r, y + 22}, "Só consulta — não adiciona à venda. Esc volta.", 14, TEstiloFonte::Normal,
                kCinzaCod);
}

// Acertar runs before the geometry and drawing. The order is: a 6 px shadow left of the panel, the
// panel background, the mode-specific header, the term box, then exactly one body (consultation,
// preview or list) with its matching hints.
void TPainelBusca::Paint(TCanvas &c, int w, int h) {
  Acertar();
  const TGeometria g = Geometria(w, h);
  const int x0 = g.Painel.Left;
  PreencherRetangulo(c, {x0 - 6, 0, x0, h}, CorRgb(kSombra));
  PreencherRetangulo(c, g.Painel, CorRgb(kBranco));
  if (ModoPeso)
    DesenharCabecalhoPainel(c, x0, w - x0, "Consulta de peso", "F5 volta à busca · só consulta");
  else
    DesenharCabecalhoPainel(c, x0, w - x0, "Buscar Produto", "F5 troca p/ consulta de peso");

  // A caixa do termo, com o cursor depois dele (ou no começo da dica).
  DesenharCaixa(c, g.Caixa, 12, 2, CorRgb(kAzul), CorRgb(kFundoCaixa));
  const TRect dentro{g.Caixa.Left + 14, g.Caixa.Top, g.Caixa.Right - 14, g.Caixa.Bottom};
  if (Termo.empty()) {
    EscreverTexto(c, dentro, ModoPeso ? "Código ou nome do produto por peso…" : "Nome ou código do produto…", 18,
                  TEstiloFonte::Semi, kCinzaMarca);
    if (CursorVisivel())
      DesenharCursor(c, dentro.Left, dentro, CorRgb(kTexto), 26);
  } else {
    EscreverTexto(c, dentro, Termo, 18, TEstiloFonte::Semi, kTexto);
    DefinirFonte(c, 18, TEstiloFonte::Semi, CorRgb(kTexto));
    if (CursorVisivel())
      DesenharCursor(c, std::min(dentro.Right, dentro.Left + LarguraTexto(c, Termo) + 2), dentro, CorRgb(kTexto), 26);
  }

  // Reset on every paint, so a stale button rect cannot catch clicks once the preview is gone.
  RetAdicionar = {};
  // Outside weight mode there is no consultation product (-1).
  const int consulta = ModoPeso ? ProdutoConsulta() : -1;
  if (consulta >= 0) {
    // The non-list bodies clear the row rects so hidden rows take no clicks.
    RetLinhas.clear();
    PintarConsulta(c, g, consulta);
    std::vector<std::string> dicas;
    // The typing hint appears only when no scale is connected.
    if (!Conectada())
      dicas.push_back("Digite o peso");
    dicas.push_back("F5 Busca");
    dicas.push_back("Esc Voltar");
    PintarDicas(c, g, dicas);
  } else if (!ModoPeso && Escolhido >= 0) {
    RetLinhas.clear();
    PintarPrevia(c, g);
    PintarDicas(c, g, {"Enter Adicionar", "Esc Voltar"});
  } else {
    PintarLista(c, g);
    if (ModoPeso)
      PintarDicas(c, g, {"↑ ↓ Navegar", "Enter Escolher", "F5 Busca", "Esc Fechar"});
    else
      PintarDicas(c, g, {"↑ ↓ Navegar", "Enter Adicionar", "F5 Peso", "Esc Fechar"});
  }
}
