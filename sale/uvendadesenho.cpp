// A pintura da tela de venda, seção por seção, e a geometria que a pintura e o mouse usam juntos.
#include "core/net/usessao.h"
#include "core/uconfig.h"
#include "core/upaleta.h"
#include "core/upartida.h"
#include "core/utexto.h"
#include "sale/uvenda.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {
// Colors used only by this painting; the other color names come from the includes.
constexpr TCor kAzulClaro = 0xD5EBF8, kCinza = 0x4D4D4D;

// Sets the font first because DesenharTexto draws with whatever font is current on the canvas, and
// every caller passes its own size, style and color.
void Texto(TCanvas &c, int l, int t, int r, int b, std::string_view s, int tamanho, TEstiloFonte tipo, TCor cor,
           TAlinha a = TAlinha::Esquerda) {
  DefinirFonte(c, tamanho, tipo, CorRgb(cor));
  DesenharTexto(c, {l, t, r, b}, s, a, true);
}

// Escreve na mesma linha e devolve o x depois do texto.
int Seguir(TCanvas &c, int x, int t, int b, std::string_view s, int tamanho, TEstiloFonte tipo, TCor cor) {
  DefinirFonte(c, tamanho, tipo, CorRgb(cor));
  const int w = LarguraTexto(c, s);
  DesenharTexto(c, {x, t, x + w + 2, b}, s, TAlinha::Esquerda, false);
  return x + w;
}

// Two diagonals of length tamanho crossing at the centre of r; for r={0,0,32,32} and tamanho 20
// they run from (6,6) to (26,26) and from (6,26) to (26,6).
void Cruz(TCanvas &c, const TRect &r, int tamanho, TCor cor, double caneta) {
  const double cx = (r.Left + r.Right) / 2.0, cy = (r.Top + r.Bottom) / 2.0, m = tamanho / 2.0;
  LinhaSuave(c, cx - m, cy - m, cx + m, cy + m, CorRgb(cor), caneta);
  LinhaSuave(c, cx - m, cy + m, cx + m, cy - m, CorRgb(cor), caneta);
}

// Pessoa: cabeça e ombros.
void IconePessoa(TCanvas &c, int x, int cy, TCor cor) {
  // The head is an 8 px circle whose bottom is cy, and the shoulders are an arc in a 16 px wide
  // box that starts 1 px below cy.
  ElipseSuave(c, x + 4, cy - 8, x + 12, cy, SemCor, CorRgb(cor), 1.6);
  ArcoSuave(c, x, cy + 1, x + 16, cy + 15, 180, 180, CorRgb(cor), 1.6);
}

// Uses the server clock (AgoraServidor), so every clock on the screen shows the same time as the
// sale records.
std::string Relogio() {
  return FormatarHora(AgoraServidor());
}

// The color does not matter here, only the font metrics; this call leaves the font set on the
// canvas, so a caller that then draws on the same canvas must set its own font again.
int MedirLargura(TCanvas &c, std::string_view s, int tamanho, TEstiloFonte tipo) {
  DefinirFonte(c, tamanho, tipo, CorRgb(0x000000));
  return LarguraTexto(c, s);
}

// O cabeçalho da esquerda para a direita: vendedor, cliente, e o lápis e o × depois da legenda.
struct TCabecalho {
  TRect Legenda{}, Lapis{}, Tirar{};
};
// Repeats, step by step, the x advances that DesenharCabecalho makes, so the two must change
// together or the pencil and the × will be clicked where they are not drawn. The 16+22 is the left
// margin plus the person icon slot, and the 30+22 is the gap after the seller plus the second
// icon. The caption rectangle adds 4 px on each side and spans y 4..32 of the 36 px bar. The
// pencil appears only when there is a client id, and it pushes the × 28 px right; for example a
// caption ending at x=300 gives pencil {308,6,332,30} and × {336,6,360,30}.
TCabecalho MedirCabecalho(TCanvas &m, const std::string &operador, const TIdentidadeVenda &id) {
  TCabecalho g;
  int x = 16 + 22;
  x += MedirLargura(m, "Vendedor:", 14, TEstiloFonte::Normal);
  x += 6 + MedirLargura(m, operador, 14, TEstiloFonte::Semi);
  x += 30 + 22;
  x += MedirLargura(m, "Cliente:", 14, TEstiloFonte::Normal);
  const int inicioLegenda = x + 6;
  x = inicioLegenda + MedirLargura(m, LegendaCliente(id), 14, TEstiloFonte::Semi);
  g.Legenda = {inicioLegenda - 4, 4, x + 4, 32};
  if (TemIdentidade(id)) {
    if (!id.ClienteId.empty()) {
      g.Lapis = {x + 8, 6, x + 32, 30};
      x += 28;
    }
    g.Tirar = {x + 8, 6, x + 32, 30};
  }
  return g;
}

// O chip das vendas em pausa começa em x; devolve onde o que vem depois começa.
int DepoisDaPausa(TCanvas &m, int x, int pausadas) {
  if (pausadas <= 0)
    return x;
  // The chip width is the text plus 16 px of padding, and the 12 px gap that DesenharRodape adds
  // after it (r.Right + 12) is counted here so both places agree.
  return x + MedirLargura(m, std::to_string(pausadas) + " em pausa (F6)", 12, TEstiloFonte::Negrito) + 16 + 12;
}

// O aviso das vendas presas na fila: o maior texto que cabe antes do botão de pagar, e onde fica.
TRect MedirEnvio(TCanvas &m, int x, int limite, int topo, int n, bool ligado, std::string &t) {
  // Tries the texts from longest to shortest and keeps the first one that fits with 16 px of
  // padding before limite. The text for sending switched off has no medium form and goes straight
  // to the short pending form.
  const bool um = n == 1;
  DefinirFonte(m, 12, TEstiloFonte::Negrito, CorRgb(0x000000));
  const auto cabe = [&](const std::string &s) { return x + LarguraTexto(m, s) + 16 <= limite; };
  t = ligado ? "⚠ " + std::to_string(n) + (um ? " venda não enviada ao servidor" : " vendas não enviadas ao servidor")
             : "⚠ Envio desligado: " + std::to_string(n) + (um ? " venda só neste PC" : " vendas só neste PC");
  if (!cabe(t) && ligado)
    t = "⚠ " + std::to_string(n) + (um ? " venda não enviada" : " vendas não enviadas");
  if (!cabe(t))
    t = "⚠ " + std::to_string(n) + (um ? " pendente" : " pendentes");
  // The box width is the text width capped by the free space, and that space is clamped to
  // 80..520. With little room the box can run past limite, and a long text is cut by the box; for
  // example x=400, limite=900 and a 300 px text gives a box from 400 to 716.
  const int sala = std::clamp(limite - x, 80, 520);
  return {x, topo + 20, x + std::min(LarguraTexto(m, t) + 16, sala), topo + 46};
}
} // namespace

// ---- geometria ----

int TFormVenda::AlturaFaixaBalanca() const {
  // Any of the three scale conditions opens a 40 px red strip below the code bar, and AreaCarrinho
  // moves down by the same amount.
  return AbaixoDoZero || AvisoPrato != 0 || !ProblemaBalanca.empty() ? 40 : 0;
}

int TFormVenda::LarguraColunaEsquerda() const {
  // A quarter of the width, kept between 240 and 380: 1280 gives 320, 800 gives 240, and 2000
  // gives 380.
  return std::clamp(Largura() * 25 / 100, 240, 380);
}

TRect TFormVenda::AreaCarrinho() const {
  // 84 is the 36 px header plus the 48 px code bar; the bottom stops where the 101 px footer
  // starts.
  return {LarguraColunaEsquerda(), 84 + AlturaFaixaBalanca(), Largura(), Altura() - 101};
}

TRect TFormVenda::AreaLista() const {
  TRect a = AreaCarrinho();
  // 52 px for the list header plus the 2 px line that DesenharCarrinho draws under it.
  a.Top += 54;
  return a;
}

TRect TFormVenda::AreaLinha(int indice) const {
  const TRect a = AreaLista();
  // When content is taller than the list, the scroll bar is shown and rows keep 22 px clear on the
  // right instead of 12 px, so the bar at Right-10..Right-4 does not cover them.
  const bool barra = AlturaConteudo() > a.Bottom - a.Top;
  // Rows are 68 px tall every 72 px, starting 8 px down and shifted up by Rolagem; with a.Top=138,
  // Rolagem=0 and indice 2 the row spans 290..358.
  const int topo = indice * 72 + a.Top - Rolagem + 8;
  return {a.Left + 12, topo, a.Right - (barra ? 22 : 12), topo + 68};
}

TRect TFormVenda::AreaExcluir(int indice) const {
  const TRect l = AreaLinha(indice);
  const int meio = (l.Top + l.Bottom) / 2;
  // A 32 px square, centred in the row and 12 px from its right edge; Cruz draws a 20 px cross
  // inside it.
  return {l.Right - 44, meio - 16, l.Right - 12, meio + 16};
}

TRect TFormVenda::AreaLegenda() const {
  // Lays out the whole header again with the measuring canvas on every call, so hit tests always
  // follow the current seller name and client caption.
  return MedirCabecalho(*medidor_, NomeOperador, Venda.Identidade).Legenda;
}

TRect TFormVenda::AreaLapis() const {
  return MedirCabecalho(*medidor_, NomeOperador, Venda.Identidade).Lapis;
}

TRect TFormVenda::AreaTirar() const {
  return MedirCabecalho(*medidor_, NomeOperador, Venda.Identidade).Tirar;
}

TRect TFormVenda::AreaPagar() const {
  const int w = Largura(), h = Altura();
  const int wTotal = MedirLargura(*medidor_, FormatarReais(Venda.Total()), 48, TEstiloFonte::Negrito);
  // The pay button is at least 360 px wide, or else the total text plus 156 px for the icon, gap
  // and padding; a 250 px total gives a 406 px button.
  return {w - std::max(360, wTotal + 156), h - 101, w, h};
}

TRect TFormVenda::AreaAtalhos() const {
  const int topo = Altura() - 101;
  // Starts at x=200, just after the Qtde Total column (24..200) in the footer.
  return {200, topo + 20, 200 + MedirLargura(*medidor_, "Atalhos", 12, TEstiloFonte::Semi) + 24, topo + 46};
}

TRect TFormVenda::AreaEnvio() const {
  // Same condition as the warning chip in DesenharRodape, so with no chip the area is empty and
  // cannot be clicked.
  if (Demo || VendasNaFila <= 0)
    return {};
  std::string t;
  // Rebuilds the chain Atalhos → pause chip → warning with the same inputs the footer uses; the
  // chosen text is not needed here.
  const int x = DepoisDaPausa(*medidor_, AreaAtalhos().Right + 12, Pausa.Quantidade());
  return MedirEnvio(*medidor_, x, AreaPagar().Left - 12, Altura() - 101, VendasNaFila, Config().EnvioLigado, t);
}

int TFormVenda::LinhaEm(int x, int y) const {
  const TRect a = AreaLista();
  // Points outside the visible list do not count, even over a row that is partly scrolled under
  // the header or footer.
  if (Venda.Carrinho.empty() || x < a.Left || x >= a.Right || y < a.Top || y >= a.Bottom)
    return -1;
  for (int i = 0; i < static_cast<int>(Venda.Carrinho.size()); ++i) {
    const TRect l = AreaLinha(i);
    if (Dentro(l, x, y))
      return i;
  }
  return -1;
}

// ---- seções ----

void TFormVenda::DesenharCorpo(TCanvas &c) {
  const TRect a = AreaCarrinho();
  const int topo = a.Top, base = a.Bottom, w = Largura();
  // Degradê vertical de branco a 0xDCEFFB, em faixas de 4 px.
  for (int y = topo; y < base; y += 4) {
    // f goes from 0 at the top towards 1 at the bottom, and each channel moves from 255 to its
    // target; for 0xDC (220) at f=0.5, 255-35·0.5=237.5 rounds to 238.
    const double f = base > topo ? double(y - topo) / (base - topo) : 0;
    const auto canal = [f](int fim) { return uint32_t(std::lround(255 - (255 - fim) * f)); };
    PreencherRetangulo(c, {0, y, w, std::min(y + 4, base)}, CorRgb(canal(0xDC) << 16 | canal(0xEF) << 8 | canal(0xFB)));
  }
  // The logo takes the left column, and a 1 px line marks the edge between it and the cart.
  DesenharLogo(c, {0, topo, a.Left, base});
  PreencherRetangulo(c, {a.Left, topo, a.Left + 1, base}, CorRgb(0xE0F0FA));
  if (Venda.Carrinho.empty())
    DesenharCaixaLivre(c, a);
  else
    DesenharCarrinho(c);
}

void TFormVenda::DesenharLogo(TCanvas &c, const TRect &r) {
  // Leaves out the 1 px divider.
  const int largura = r.Right - r.Left - 1;
  if (!LogoLoja.Empty() && LogoLoja.Width() > 0 && largura > 0) {
    // Fits the image inside both sides and keeps its shape; a 400×200 logo in a 239×600 column
    // gets scale 0.5975, becomes 239×119, and is centred vertically.
    const double escala = std::min(double(largura) / LogoLoja.Width(), double(r.Bottom - r.Top) / LogoLoja.Height());
    const int lw = int(LogoLoja.Width() * escala), lh = int(LogoLoja.Height() * escala);
    const int l = r.Left + (largura - lw) / 2, t = r.Top + (r.Bottom - r.Top - lh) / 2;
    c.DrawPicture(LogoLoja, l, t, l + lw, t + lh);
    return;
  }
  // With no logo the column shows the product name instead.
  Texto(c, r.Left, r.Top, r.Right - 1, r.Bottom, "Tarvio", 36, TEstiloFonte::Negrito, kAzul, TAlinha::Centro);
}

void TFormVenda::DesenharCaixaLivre(TCanvas &c, const TRect &a) {
  int tam = 120;
  // Shrinks the title 4 pt at a time from 120 until it fits the width less 48 px. If nothing down
  // to 44 fits, the loop ends and 40 is used.
  for (; tam > 40; tam -= 4) {
    DefinirFonte(c, tam, TEstiloFonte::Negrito, CorRgb(kAzul));
    if (LarguraTexto(c, "Caixa Livre") <= a.Right - a.Left - 48)
      break;
  }
  // The clock is 60% of the title size (tam 100 gives 60), and the pair of lines, with a 16 px
  // gap, is centred vertically in the area.
  const int menor = tam * 72 / 120;
  const int alturaPar = tam + 16 + menor;
  const int topo = a.Top + (a.Bottom - a.Top - alturaPar) / 2;
  Texto(c, a.Left, topo, a.Right, topo + tam + 8, "Caixa Livre", tam, TEstiloFonte::Negrito, kAzul, TAlinha::Centro);
  Texto(c, a.Left, topo + tam + 16, a.Right, topo + tam + 16 + menor + 8, Relogio(), menor, TEstiloFonte::Leve, kCinza,
        TAlinha::Centro);
}

void TFormVenda::DesenharCarrinho(TCanvas &c) {
  const TRect a = AreaCarrinho();
  // Cabeçalho da lista.
  int x = a.Left + 20;
  // Each run starts where the previous one ended, so the mixed sizes and colors read as one line.
  x = Seguir(c, x, a.Top, a.Top + 52, "Nº ", 18, TEstiloFonte::Normal, 0x000000);
  x = Seguir(c, x, a.Top, a.Top + 52, "Orçamento/Cupom", 12, TEstiloFonte::Normal, kCinza);
  x = Seguir(c, x, a.Top, a.Top + 52, ":", 18, TEstiloFonte::Normal, 0x000000);
  Seguir(c, x + 6, a.Top, a.Top + 52, std::to_string(Venda.Numero), 24, TEstiloFonte::Negrito, 0x000000);
  DefinirFonte(c, 20, TEstiloFonte::Semi, CorRgb(0x000000));
  // The clock is measured first so that the "Relógio: " label can be placed right before it, 20 px
  // from the right edge.
  const std::string hora = Relogio();
  const int wHora = LarguraTexto(c, hora);
  DesenharTexto(c, {a.Right - 20 - wHora, a.Top, a.Right - 20, a.Top + 52}, hora, TAlinha::Direita, false);
  DefinirFonte(c, 14, TEstiloFonte::Normal, CorRgb(kCinza));
  const int wRotulo = LarguraTexto(c, "Relógio: ");
  DesenharTexto(c, {a.Right - 20 - wHora - wRotulo, a.Top, a.Right - 20 - wHora, a.Top + 52},
                "Relógio: ", TAlinha::Esquerda, false);
  // This 2 px line is the reason AreaLista starts 54 px below the cart area.
  PreencherRetangulo(c, {a.Left, a.Top + 52, a.Right, a.Top + 54}, CorRgb(kAzulClaro));

  const TRect lista = AreaLista();
  // Clips to the list so scrolled rows do not paint over the list header or the footer;
  // SoltarRecorte undoes it after the loop.
  RecortarRetangulo(c, lista.Left, lista.Top, lista.Right, lista.Bottom);
  const int ultimo = static_cast<int>(Venda.Carrinho.size()) - 1;
  for (int i = 0; i <= ultimo; ++i) {
    const TRect r = AreaLinha(i);
    if (r.Bottom <= lista.Top || r.Top >= lista.Bottom)
      continue;
    const TItemVenda &l = Venda.Carrinho[static_cast<size_t>(i)];
    // Only one background per row, in this order: selected, then under the mouse, then the last
    // row, which gets an outlined box; other rows have none.
    if (i == Venda.Selecionado)
      DesenharCaixa(c, r, 8, 0, SemCor, CorRgb(0xDCEFFB));
    else if (i == LinhaSobMouse)
      DesenharCaixa(c, r, 8, 0, SemCor, CorRgb(0xF0F8FD));
    else if (i == ultimo)
      DesenharCaixa(c, r, 8, 1, CorRgb(0xABD7F1), CorRgb(0xFFFFFF));
    Cruz(c, AreaExcluir(i), 20, kAzul, 2);
    const double valor = TVendaAtual::ValorLinha(l);
    // The value column is 128 px wide and ends 56 px before the row edge, which leaves room for
    // the delete cross.
    const TRect caixaValor = {r.Right - 184, r.Top, r.Right - 56, r.Bottom};
    Texto(c, caixaValor.Left, r.Top, caixaValor.Right, r.Bottom, FormatarReais(valor), 24, TEstiloFonte::Negrito,
          0x000000, TAlinha::Direita);
    const std::string qtd = FormatarTresCasas(l.Quantidade) + " " + l.Unidade + " × ";
    const std::string preco = FormatarReais(l.Preco);
    // The price is measured in bold and then the quantity in normal weight, so the normal font is
    // still current when the quantity is drawn.
    DefinirFonte(c, 16, TEstiloFonte::Negrito, CorRgb(0x333333));
    const int wPreco = LarguraTexto(c, preco);
    DefinirFonte(c, 16, TEstiloFonte::Normal, CorRgb(0x333333));
    const int wQtd = LarguraTexto(c, qtd);
    // Quantity and price are pushed right, up against the value column with a 16 px gap;
    // caixaValor.Left=700, wPreco 80 and wQtd 120 give fimQtd 684 and inicioQtd 484.
    const int fimQtd = caixaValor.Left - 16, inicioQtd = fimQtd - wPreco - wQtd;
    DesenharTexto(c, {inicioQtd, r.Top, inicioQtd + wQtd + 2, r.Bottom}, qtd, TAlinha::Esquerda, false);
    Texto(c, inicioQtd + wQtd, r.Top, fimQtd + 2, r.Bottom, preco, 16, TEstiloFonte::Negrito, 0x333333);
    int xi = r.Left + 12;
    xi = Seguir(c, xi, r.Top + 10, r.Top + 30, "Item Nº: ", 14, TEstiloFonte::Normal, kCinza);
    xi = Seguir(c, xi, r.Top + 10, r.Top + 30, std::to_string(l.Sequencia), 14, TEstiloFonte::Negrito, 0x000000);
    xi = Seguir(c, xi, r.Top + 10, r.Top + 30, " — Cód: ", 14, TEstiloFonte::Normal, kCinza);
    Seguir(c, xi, r.Top + 10, r.Top + 30, l.Codigo, 14, TEstiloFonte::Negrito, 0x000000);
    // The name goes on the second line and is cut 16 px before the quantity.
    Texto(c, r.Left + 12, r.Top + 30, inicioQtd - 16, r.Top + 58, l.Nome, 20, TEstiloFonte::Semi, 0x000000);
  }
  SoltarRecorte(c);
  // Barra de rolagem quando o conteúdo passa da área.
  const int vista = lista.Bottom - lista.Top, conteudo = AlturaConteudo();
  if (conteudo > vista && vista > 0) {
    // The thumb height is in proportion to view/content, at least 24 px, and its position follows
    // Rolagem over the largest scroll. A 400 px view with 1000 px of content gives a 160 px thumb,
    // and Rolagem 300 of 600 puts it 120 px down.
    const int alturaBarra = std::max(24, vista * vista / conteudo);
    const int topo = lista.Top + (vista - alturaBarra) * Rolagem / std::max(1, conteudo - vista);
    DesenharCaixa(c, {lista.Right - 10, topo, lista.Right - 4, topo + alturaBarra}, 3, 0, SemCor, CorRgb(0xABD7F1));
  }
}

void TFormVenda::DesenharCabecalho(TCanvas &c) {
  const int w = Largura();
  PreencherRetangulo(c, {0, 0, w, 36}, CorRgb(kAzul));
  int x = 16;
  IconePessoa(c, x, 18, kBranco);
  x += 22;
  x = Seguir(c, x, 0, 36, "Vendedor:", 14, TEstiloFonte::Normal, kAzulClaro);
  x = Seguir(c, x + 6, 0, 36, NomeOperador, 14, TEstiloFonte::Semi, kBranco);
  // A 1 px divider 14 px after the seller name, inside the 30 px gap that MedirCabecalho also
  // counts.
  PreencherRetangulo(c, {x + 14, 8, x + 15, 28}, CorRgb(0x6DBAE6));
  x += 30;
  IconePessoa(c, x, 18, kBranco);
  x += 22;
  x = Seguir(c, x, 0, 36, "Cliente:", 14, TEstiloFonte::Normal, kAzulClaro);
  Seguir(c, x + 6, 0, 36, LegendaCliente(Venda.Identidade), 14, TEstiloFonte::Semi, kBranco);
  const TRect lapis = AreaLapis(), tirar = AreaTirar();
  // The pencil and the × come from the same layout as the hit tests; an empty rectangle means
  // there is nothing to draw.
  if (lapis.Right > lapis.Left)
    LinhaSuave(c, lapis.Left + 6, lapis.Bottom - 6, lapis.Right - 6, lapis.Top + 6, CorRgb(kBranco), 2);
  if (tirar.Right > tirar.Left)
    Cruz(c, tirar, 10, kBranco, 2);
  DesenharBotoesJanela(c);
}

void TFormVenda::DesenharBotoesJanela(TCanvas &c) {
  const TRect m = AreaMinimizar(), f = AreaFechar();
  // The hover fill goes first so the glyph stays on top of it.
  if (SobreMinimizar)
    PreencherRetangulo(c, m, CorRgb(0x6DBAE6));
  if (SobreFechar)
    PreencherRetangulo(c, f, CorRgb(0xE7000B));
  LinhaSuave(c, m.Left + 10, m.Bottom - 10, m.Right - 10, m.Bottom - 10, CorRgb(kBranco), 2);
  Cruz(c, f, 12, kBranco, 2);
}

void TFormVenda::DesenharCodigo(TCanvas &c) {
  const int w = Largura();
  PreencherRetangulo(c, {0, 36, w, 84}, CorRgb(kAzul));
  // With nothing typed, a prompt or the not-found message is centred with the cursor in the
  // middle; otherwise the typed text, at most w-40 wide, is centred with the cursor just after it.
  if (Venda.CodigoDigitado.empty()) {
    Texto(c, 0, 44, w, 76, Venda.NaoEncontrado ? "Produto não encontrado" : "Digite ou Passe o Produto / Comanda", 24,
          TEstiloFonte::Semi, kAzulClaro, TAlinha::Centro);
    DesenharCursor(c, w / 2 - 1, 60, CorRgb(kBranco), 30);
    return;
  }
  DefinirFonte(c, 24, TEstiloFonte::Semi, CorRgb(kBranco));
  const int largura = std::min(LarguraTexto(c, Venda.CodigoDigitado), w - 40);
  const int l = w / 2 - largura / 2;
  DesenharTexto(c, {l, 44, l + largura + 2, 76}, Venda.CodigoDigitado, TAlinha::Esquerda, true);
  DesenharCursor(c, l + largura + 1, 60, CorRgb(kBranco), 30);
}

void TFormVenda::DesenharFaixaBalanca(TCanvas &c) {
  // Same test as AlturaFaixaBalanca, so the strip and the cart offset always agree.
  if (AlturaFaixaBalanca() != 40)
    return;
  const int w = Largura();
  PreencherRetangulo(c, {0, 84, w, 124}, CorRgb(0xE7000B));
  const std::string abaixo =
      "  — aperte ZERO/TARA com o prato vazio. Cada item pesado está saindo mais barato e a loja perde.";
  std::string t;
  // The order is: below zero, then weight on the plate, then the link problem. A negative weight
  // reuses the below-zero advice, and a positive one gets a '+' because to_string leaves it out;
  // for example 35 gives "BALANÇA COM +35 g NO PRATO".
  if (AbaixoDoZero)
    t = "⚠  BALANÇA ABAIXO DO ZERO" + abaixo;
  else if (AvisoPrato != 0)
    t = "⚠  BALANÇA COM " + std::string(AvisoPrato > 0 ? "+" : "") + std::to_string(AvisoPrato) + " g NO PRATO" +
        (AvisoPrato > 0 ? "  — tire o que está em cima e aperte ZERO/TARA. Cada item pesado está saindo mais caro "
                          "para o cliente."
                        : abaixo);
  else
    t = "⚠  BALANÇA: " + ProblemaBalanca +
        "  — o peso não está chegando. Confira o cabo e a porta (F7) ou digite o peso na mão.";
  Texto(c, 16, 84, w - 16, 124, t, 15, TEstiloFonte::Negrito, kBranco);
}

void TFormVenda::DesenharRodape(TCanvas &c) {
  // The footer is the bottom 101 px, the same value the geometry methods take off.
  const int w = Largura(), h = Altura(), topo = h - 101;
  PreencherRetangulo(c, {0, topo, w, h}, CorRgb(kAzul));
  const bool vazio = Venda.Carrinho.empty();
  // Botão de pagar, na ponta direita.
  const std::string total = FormatarReais(Venda.Total());
  DefinirFonte(c, 48, TEstiloFonte::Negrito, CorRgb(kBranco));
  const int wTotal = LarguraTexto(c, total);
  const TRect pagar = AreaPagar();
  const int larguraBotao = pagar.Right - pagar.Left;
  PreencherRetangulo(c, pagar, CorRgb(vazio ? 0x3EA2DD : SobrePagar ? 0x58B0E2 : 0x43A6DF));
  // The icon (44 px), a 16 px gap and the total are centred as one block in the button; xIcone +
  // 60 is where the text starts.
  const int par = 44 + 16 + wTotal;
  const int xIcone = pagar.Left + (larguraBotao - par) / 2, yIcone = topo + (101 - 44) / 2;
  const TCor corTotal = vazio ? 0xA6D4EE : kBranco;
  DesenharCaixa(c, {xIcone, yIcone + 8, xIcone + 44, yIcone + 36}, 4, 2, CorRgb(corTotal), CorRgb(0x43A6DF));
  PreencherRetangulo(c, {xIcone + 2, yIcone + 14, xIcone + 42, yIcone + 19}, CorRgb(corTotal));
  Texto(c, xIcone + 60, topo, xIcone + 60 + wTotal + 4, h, total, 48, TEstiloFonte::Negrito, corTotal);
  // The badge shows the number of cart rows, not the total quantity.
  if (!vazio) {
    const TRect selo = {xIcone + 32, topo + 20, xIcone + 52, topo + 40};
    DesenharCaixa(c, selo, 10, 0, SemCor, CorRgb(0xFF8904));
    Texto(c, selo.Left - 4, selo.Top, selo.Right + 4, selo.Bottom, std::to_string(Venda.Carrinho.size()), 11,
          TEstiloFonte::Negrito, kBranco, TAlinha::Centro);
  }
  // Quantidade total.
  Texto(c, 24, topo + 10, 200, topo + 30, "Qtde Total", 14, TEstiloFonte::Normal, 0xCBE6F6);
  std::string qtd = NumeroEmTexto(Venda.TotalQuantidade(), 3, {',', '.'});
  // Trailing zeros and then the comma are dropped only when the text has a comma, so 12,500
  // becomes 12,5 and 3,000 becomes 3.
  while (qtd.find(',') != std::string::npos && (qtd.back() == '0' || qtd.back() == ','))
    qtd.pop_back();
  Texto(c, 24, topo + 30, 200, topo + 62, qtd, 24, TEstiloFonte::Negrito, kBranco);
  // Atalhos e os chips.
  const TRect atalhos = AreaAtalhos();
  DefinirFonte(c, 12, TEstiloFonte::Semi, CorRgb(kBranco));
  DesenharCaixa(c, atalhos, 8, 0, SemCor, CorRgb(0x4DABE0));
  DesenharTexto(c, atalhos, "Atalhos", TAlinha::Centro, false);
  int x = atalhos.Right + 12;
  // The chip width formula is the same as in DepoisDaPausa, so AreaEnvio finds the warning where
  // it is drawn.
  if (const int pausadas = Pausa.Quantidade(); pausadas > 0) {
    const std::string chip = std::to_string(pausadas) + " em pausa (F6)";
    DefinirFonte(c, 12, TEstiloFonte::Negrito, CorRgb(kBranco));
    const TRect r = {x, topo + 20, x + LarguraTexto(c, chip) + 16, topo + 46};
    DesenharCaixa(c, r, 10, 0, SemCor, CorRgb(0x58B0E2));
    DesenharTexto(c, r, chip, TAlinha::Centro, false);
    x = r.Right + 12;
  }
  if (!Demo && VendasNaFila > 0) {
    std::string t;
    // Measures on the real canvas with the same limits as AreaEnvio, then draws the chosen text
    // with 8 px of inner padding.
    const TRect envio = MedirEnvio(c, x, pagar.Left - 12, topo, VendasNaFila, Config().EnvioLigado, t);
    DesenharCaixa(c, envio, 10, 0, SemCor, CorRgb(0xFFB900));
    DefinirFonte(c, 12, TEstiloFonte::Negrito, CorRgb(0x000000));
    DesenharTexto(c, {envio.Left + 8, envio.Top, envio.Right - 8, envio.Bottom}, t, TAlinha::Esquerda, true);
  }
  // Linha de valores rotulados.
  int xl = 24;
  const int tl = h - 32, bl = h - 12;
  // Writes the label in normal weight, then the value in bold cut to maximo px, and moves xl past
  // the value so the next separator follows it.
  const auto par2 = [&](const std::string &rotulo, const std::string &valor, int maximo) {
    xl = Seguir(c, xl, tl, bl, rotulo, 12, TEstiloFonte::Normal, 0xEAF5FB);
    DefinirFonte(c, 12, TEstiloFonte::Negrito, CorRgb(kBranco));
    const int wv = std::min(LarguraTexto(c, valor), maximo);
    DesenharTexto(c, {xl, tl, xl + wv + 2, bl}, valor, TAlinha::Esquerda, true);
    xl += wv;
  };
  par2("Caixa ", NumeroCaixa(), 200);
  // Separators have 8 px on each side.
  xl = Seguir(c, xl + 8, tl, bl, "|", 12, TEstiloFonte::Normal, 0x82C4E9) + 8;
  par2("Versão App ", VersaoCaixa, 200);
  xl = Seguir(c, xl + 8, tl, bl, "|", 12, TEstiloFonte::Normal, 0x82C4E9) + 8;
  par2("Empresa ", NomeLoja, 280);
}

void TFormVenda::DesenharAviso(TCanvas &c) {
  if (!AvisoVisivel())
    return;
  const int w = Largura(), h = Altura();
  DefinirFonte(c, 15, TEstiloFonte::Negrito, CorRgb(kBranco));
  std::string t = AvisoTexto;
  // Leaves 66 px for the check icon and padding within 80% of the window width.
  const int maximo = w * 8 / 10 - 66;
  if (LarguraTexto(c, t) > maximo) {
    // Tira caractere por caractere (UTF-8 inteiro) até caber com as reticências.
    while (!t.empty() && LarguraTexto(c, t + "…") > maximo) {
      // Steps back over UTF-8 continuation bytes to the lead byte and erases from there, so a
      // multi-byte letter such as ã is removed whole and never split.
      size_t i = t.size() - 1;
      while (i > 0 && (static_cast<unsigned char>(t[i]) & 0xC0) == 0x80)
        --i;
      t.erase(i);
    }
    t += "…";
  }
  const int largura = LarguraTexto(c, t) + 66;
  // The box is 44 px tall, sits above the footer (137..181 px from the bottom) and is centred
  // horizontally.
  const TRect caixa = {(w - largura) / 2, h - 181, (w - largura) / 2 + largura, h - 137};
  DesenharCaixa(c, caixa, 22, 0, SemCor, CorRgb(0x1A1A1A));
  // A filled circle with a three-point check mark at the left of the box; the text starts 48 px
  // in.
  ElipseSuave(c, caixa.Left + 12, caixa.Top + 10, caixa.Left + 36, caixa.Top + 34, CorRgb(0x10B981), SemCor, 0);
  PolilinhaSuave(c,
                 {{caixa.Left + 18.0, caixa.Top + 22.0},
                  {caixa.Left + 22.0, caixa.Top + 27.0},
                  {caixa.Left + 30.0, caixa.Top + 17.0}},
                 CorRgb(kBranco), 2);
  DefinirFonte(c, 15, TEstiloFonte::Negrito, CorRgb(kBranco));
  DesenharTexto(c, {caixa.Left + 48, caixa.Top, caixa.Right - 12, caixa.Bottom}, t, TAlinha::Esquerda, false);
}
