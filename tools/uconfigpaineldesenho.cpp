// A geometria e a pintura do painel de configurações. A pintura e o mouse tiram os retângulos da mesma conta
// (Geometria), então um clique cai sempre no que foi desenhado.
#include "core/uconfig.h"
#include "core/upaleta.h"
#include "core/utexto.h"
#include "devices/ubalanca.h"
#include "tools/uconfigpainel.h"

#include <algorithm>

namespace {
// Colours for the panel. Hover and checked states switch between kSobre and kFundo, and a switch
// shows kVerde when on and kApagado when off.
constexpr TCor kFundo = 0xF0F8FD, kSobre = 0xDCEFFB, kCinza = 0x666666, kTexto = 0x333333, kBorda = 0xC9D6E0,
               kVerde = 0x27AE60, kAmbar = 0xFFB900, kFundoVerde = 0xE3F5EA, kFundoAmbar = 0xFFF4D6,
               kVermelho = 0xD64541, kApagado = 0xB8C4CE;
// Pixel sizes. kCabecalho is the header height; the page's hit areas and its paint clip both start
// below it. AlturaTexto multiplies kLinhaTexto by the line count. kAlturaLista and kAlturaPorta
// are the row heights of the dropdown and of the port picker.
constexpr int kCabecalho = 84, kMargem = 24, kTitulo = 28, kLinhaTexto = 17, kAlturaLista = 36, kAlturaPorta = 40;

// Hint texts. Geometria reserves each one's height with AlturaTexto, and Paint wraps it with the
// same string and width; if the two disagree, the hint overlaps the next block.
const char *const kDicaLargura =
    "Escolha conforme o papel da sua impressora térmica (58 mm é a mini; 80 mm é a comum). "
    "Se em 80 mm o fim de cada linha cai para a linha de baixo, use a de 42 letras e "
    "teste a impressão.";
const char *const kDicaQr = "O teste de impressão solta um QR Code de amostra. Se no lugar do desenho sair um monte de "
                            "letras, troque aqui e teste de novo. Se depois de um teste o cupom sair estranho, "
                            "desligue e ligue a impressora.";
const char *const kDicaLetra = "Se a letra do cupom sair baixinha (achatada), escolha Letra alta e teste a impressão.";
const char *const kDicaImpressora =
    "Deixe no \"Padrão do sistema\". Só escolha uma impressora se o cupom sair na errada.";
const char *const kDicaBalanca = "Ao conectar, escolha a porta COM da balança. Coloque um peso e veja se o valor bate. "
                                 "Se não bater, troque a marca/velocidade.";

// One option card: a title line and a smaller second line beneath it.
struct TEscolha {
  const char *Titulo, *Linha;
};
// The array index is what Paint marks as current, and Geometria gives each index the code kLargura
// + index. So index 1 is checked for 48 columns and index 2 for 42.
const TEscolha kLarguras[] = {{"58 mm", "mini"}, {"80 mm", "comum"}, {"80 mm", "42 letras por linha"}};
// Indices 0, 1 and 2 match ModoQr "nativo", "bematech" and any other value, in that order.
const TEscolha kQrs[] = {{"Normal", "Epson, Elgin e a maioria"},
                         {"Bematech", "MP-4200 TH e parecidas"},
                         {"Figura", "se nenhum dos dois sair"}};
// Index 1 is checked when LetraAlta is set.
const TEscolha kLetras[] = {{"Normal", "como sai hoje"}, {"Letra alta", "se sair achatada"}};

// Linhas que um texto de 12 px ocupa na largura dada (estimativa pela contagem de letras: a geometria não mede).
int Linhas(std::string_view s, int largura) {
  // Counts code points, not bytes: UTF-8 continuation bytes (10xxxxxx) are skipped, so "ção"
  // counts as 3.
  int letras = 0;
  for (unsigned char ch : s)
    letras += (ch & 0xC0) != 0x80;
  // Assumes about 6.6 px per letter, with at least 10 letters per line. For a width of 330 this
  // gives 50 per line, so a 120-letter hint takes (120+49)/50 = 3 lines. Empty text still takes
  // one line.
  const int porLinha = std::max(10, largura * 10 / 66);
  return std::max(1, (letras + porLinha - 1) / porLinha);
}
int AlturaTexto(std::string_view s, int largura) {
  // Example: 3 lines give 3*17+4 = 55 px.
  return Linhas(s, largura) * kLinhaTexto + 4;
}

// Returns the intersection of r and area, or TRect{} when they don't overlap. Rectangles that only
// touch at an edge count as not overlapping.
TRect Cortado(const TRect &r, const TRect &area) {
  TRect x{std::max(r.Left, area.Left), std::max(r.Top, area.Top), std::min(r.Right, area.Right),
          std::min(r.Bottom, area.Bottom)};
  if (x.Right <= x.Left || x.Bottom <= x.Top)
    return {};
  return x;
}

void TextoQuebrado(TCanvas &c, const TRect &r, std::string_view s, int tamanho, TCor cor) {
  // The font is set first because DesenharTextoQuebrado takes no font arguments.
  DefinirFonte(c, tamanho, TEstiloFonte::Normal, CorRgb(cor));
  DesenharTextoQuebrado(c, r, s, TAlinha::Esquerda);
}

// Turns the scale state number into its status line. States 2 and 3 are the "port open but wrong"
// cases, which Paint colours apart from 4; any other value reads as disconnected.
std::string TextoEstado(int estado) {
  switch (estado) {
  case 4:
    return "● Conectada · recebendo peso";
  case 3:
    return "● Porta aberta, mas o que chega não é peso. Pode ser a porta da impressora, ou a marca/velocidade errada.";
  case 2:
    return "● Porta aberta, mas nada chega. Confira se é a porta da balança e se ela está ligada.";
  default:
    return "○ Desconectada";
  }
}

bool Ligada(int n) {
  // Reads a fresh TConfig on each call. Switch 2 is absent because Paint takes InicioComSistema
  // from the panel itself, and any other number reads as off.
  const TConfig c = Config();
  switch (n) {
  case 0:
    return c.ImpressoraAtiva;
  case 1:
    return c.BalancaAtiva;
  case 3:
    return c.UsaPeso;
  case 4:
    return c.MaquininhaIntegrada;
  default:
    return false;
  }
}
} // namespace

// Every rectangle the panel uses comes from here. A running y starts just under the header,
// shifted up by Rolagem. The code records each section's y in g and pushes each clickable control
// with its code, then clips those controls to the page. Last it lays out whichever overlay is
// open. Paint, ItemEm, Retangulo and DescreverItens all call this, so drawn and clickable areas
// cannot drift apart.
TPainelConfig::TGeometria TPainelConfig::Geometria(int w, int h) const {
  TGeometria g;
  // x0 is the panel's left edge inside a window w wide; l and r are the content edges inset by
  // kMargem, and larg is the content width.
  const int x0 = w - LarguraPainel(w), l = x0 + kMargem, r = w - kMargem, larg = r - l;
  g.Painel = {x0, 0, w, h};
  g.Pagina = {x0, kCabecalho, w, h};
  std::vector<std::pair<int, TRect>> pagina;
  const int topo = kCabecalho + 16;
  int y = topo - Rolagem;

  g.YCaixa = y;
  // Title, a 36 px row for the register number, then an 18 px gap. Paint draws that row at YCaixa
  // + kTitulo.
  y += kTitulo + 36 + 18;

  g.YChaves = y;
  y += kTitulo;
  // Switch rows are 54 px tall on a 60 px pitch. Code kChave+i is entry i of kOrdemChaves in
  // Paint.
  for (int i = 0; i < kChaves; ++i) {
    pagina.push_back({kChave + i, {l, y, r, y + 54}});
    y += 60;
  }
  g.YMensagemInicio = y;
  // Space is reserved only while there is a message. The width is larg-24 because Paint wraps the
  // text inside 12 px padding on each side; 16 is the banner padding and 8 the gap after it.
  if (!MensagemInicio.empty())
    y += AlturaTexto(MensagemInicio, larg - 24) + 16 + 8;
  y += 10;

  g.YImpressora = y;
  y += kTitulo;
  // Printer dropdown, then a 24 px status line, the hint, and the test button, which is at most
  // 220 px wide.
  pagina.push_back({kImpressora, {l, y, r, y + 40}});
  y += 48;
  g.YEstadoImpressora = y;
  y += 24;
  g.YDicaImpressora = y;
  y += AlturaTexto(kDicaImpressora, larg) + 8;
  pagina.push_back({kTestar, {l, y, l + std::min(larg, 220), y + 40}});
  y += 48;
  g.YMensagem = y;
  if (!MensagemImpressao.empty())
    y += AlturaTexto(MensagemImpressao, larg - 24) + 16 + 8;
  y += 10;

  // Lays out n equal cards in one row. passo includes a 10 px gutter, so the cards fill larg.
  // Example: larg 330 with n 3 gives passo 113 and cards 103 px wide at l, l+113 and l+226, the
  // last ending at l+329.
  const auto grupo = [&](int &yTitulo, int &yDica, int codigo, int n, const char *dica) {
    yTitulo = y;
    y += kTitulo;
    const int passo = (larg + 10) / n;
    for (int i = 0; i < n; ++i)
      pagina.push_back({codigo + i, {l + i * passo, y, l + i * passo + passo - 10, y + 56}});
    y += 64;
    yDica = y;
    y += AlturaTexto(dica, larg) + 18;
  };
  grupo(g.YLargura, g.YDicaLargura, kLargura, 3, kDicaLargura);
  grupo(g.YQr, g.YDicaQr, kQr, 3, kDicaQr);
  grupo(g.YLetra, g.YDicaLetra, kLetra, 2, kDicaLetra);

  // Paint writes a 20 px label above the brand dropdown and above the baud field, at Top-20. The
  // baud field is at most 200 px wide and the connect button at most 240 px; the weight takes
  // 20+38 px and the status two text lines.
  g.YBalanca = y;
  y += kTitulo + 20;
  pagina.push_back({kMarca, {l, y, r, y + 40}});
  y += 48 + 20;
  pagina.push_back({kVelocidade, {l, y, l + std::min(larg, 200), y + 40}});
  y += 48;
  g.YPeso = y;
  y += 20 + 38;
  g.YEstadoBalanca = y;
  y += 2 * kLinhaTexto + 12;
  pagina.push_back({kBotaoBalanca, {l, y, l + std::min(larg, 240), y + 40}});
  y += 48;
  g.YDicaBalanca = y;
  y += AlturaTexto(kDicaBalanca, larg) + 24;
  // Content height without the scroll: Rolagem is added back, so LimitarRolagem can clamp against
  // a stable value.
  g.Altura = y + Rolagem - topo;

  // O mouse só acerta a parte da página que aparece debaixo do cabeçalho.
  for (const auto &[codigo, ret] : pagina)
    g.ItensPagina.push_back({codigo, Cortado(ret, g.Pagina), ret});

  // Places a dropdown under its anchor box. If it would pass 8 px above the window bottom it moves
  // up, but not above header+8. Example: h 600, anchor bottom 500 and 4 rows give altura 152;
  // 504+152 > 592, so t = max(92, 440) = 440.
  const auto lista = [&](const TRect &caixa, int codigo, int n) {
    const int altura = n * kAlturaLista + 8;
    int t = caixa.Bottom + 4;
    if (t + altura > h - 8)
      t = std::max(kCabecalho + 8, h - 8 - altura);
    g.Lista = {caixa.Left, t, caixa.Right, std::min(h - 8, t + altura)};
    for (int i = 0; i < n; ++i) {
      // Inteiro keeps the full row for painting. Ret is clipped to the list box, so rows outside
      // it cannot be clicked.
      const TRect linha{caixa.Left + 4, t + 4 + i * kAlturaLista, caixa.Right - 4, t + 4 + (i + 1) * kAlturaLista};
      g.ItensLista.push_back({codigo + i, Cortado(linha, g.Lista), linha});
    }
  };
  // Finds the unclipped rectangle of a page control; gives TRect{} when the code is absent.
  const auto achar = [&](int codigo) {
    for (const TItem &i : g.ItensPagina)
      if (i.Codigo == codigo)
        return i.Inteiro;
    return TRect{};
  };
  // The port picker takes precedence over both dropdowns. Its height is 24+30 for the title, 40
  // for the instruction, the rows (at least one, so "none found" has room) and 64 for the Cancel
  // strip. It is centred, but not above header+8.
  if (EscolhaPortaAberta) {
    const int n = static_cast<int>(Portas.size());
    const int altura = 24 + 30 + 40 + std::max(1, n) * (kAlturaPorta + 4) + 64;
    const int t = std::max(kCabecalho + 8, (h - altura) / 2);
    g.Escolha = {l - 8, t, r + 8, std::min(h - 8, t + altura)};
    const int yLinhas = t + 24 + 30 + 40;
    for (int i = 0; i < n; ++i) {
      const TRect linha{l + 8, yLinhas + i * (kAlturaPorta + 4), r - 8,
                        yLinhas + i * (kAlturaPorta + 4) + kAlturaPorta};
      // Port rows are clipped 60 px above the modal's bottom, so they cannot cover the Cancel
      // button drawn in that strip.
      const TRect area{g.Escolha.Left, g.Escolha.Top, g.Escolha.Right, g.Escolha.Bottom - 60};
      g.ItensLista.push_back({kLinhaPorta + i, Cortado(linha, area), linha});
    }
    const TRect cancelar{r - 8 - 140, g.Escolha.Bottom - 52, r - 8, g.Escolha.Bottom - 12};
    g.ItensLista.push_back({kCancelarPorta, cancelar, cancelar});
  } else if (ListaImpressorasAberta) {
    // One extra row comes first for the system default, so printer i gets code
    // kLinhaImpressora+i+1. DescreverItens relies on this offset.
    lista(achar(kImpressora), kLinhaImpressora, 1 + static_cast<int>(Impressoras.size()));
  } else if (ListaMarcasAberta) {
    // Four brands, matching the four-entry loops over kMarcas and kProtocolos in Paint.
    lista(achar(kMarca), kLinhaMarca, 4);
  }
  return g;
}

int TPainelConfig::ItemEm(int x, int y) const {
  // Uses the size stored by the last Paint. While an overlay is open, only its items can be hit,
  // so a click elsewhere gives kNenhum instead of reaching a page control underneath.
  const TGeometria g = Geometria(largura_, altura_);
  const bool aberta = EscolhaPortaAberta || ListaImpressorasAberta || ListaMarcasAberta;
  for (const TItem &i : aberta ? g.ItensLista : g.ItensPagina)
    if (Dentro(i.Ret, x, y))
      return i.Codigo;
  return kNenhum;
}

TRect TPainelConfig::Retangulo(int item) const {
  const TGeometria g = Geometria(largura_, altura_);
  // Overlay items are searched first, so an overlay row wins over a page control. The result is
  // the clipped rectangle.
  for (const auto *itens : {&g.ItensLista, &g.ItensPagina})
    for (const TItem &i : *itens)
      if (i.Codigo == item)
        return i.Ret;
  return {};
}

// Writes one line per visible item as "code left top right bottom label", then the startup switch
// and the scale state. Items clipped to nothing are skipped. Labels appear only for printer rows
// (with the default row's offset of one) and port rows (the path).
std::string TPainelConfig::DescreverItens() const {
  const TGeometria g = Geometria(largura_, altura_);
  const bool aberta = EscolhaPortaAberta || ListaImpressorasAberta || ListaMarcasAberta;
  std::string r;
  for (const TItem &i : aberta ? g.ItensLista : g.ItensPagina) {
    if (i.Ret.Bottom <= i.Ret.Top)
      continue;
    std::string texto;
    if (i.Codigo > kLinhaImpressora && i.Codigo <= kLinhaImpressora + static_cast<int>(Impressoras.size()))
      texto = Impressoras[static_cast<size_t>(i.Codigo - kLinhaImpressora - 1)];
    else if (i.Codigo >= kLinhaPorta && i.Codigo < kLinhaPorta + static_cast<int>(Portas.size()))
      texto = Portas[static_cast<size_t>(i.Codigo - kLinhaPorta)].Caminho;
    r += std::to_string(i.Codigo) + " " + std::to_string(i.Ret.Left) + " " + std::to_string(i.Ret.Top) + " " +
         std::to_string(i.Ret.Right) + " " + std::to_string(i.Ret.Bottom) + " " + texto + "\n";
  }
  r += "inicio " + std::to_string(InicioComSistema ? 1 : 0) + "\n";
  r += "balanca " + std::to_string(Estado()) + "\n";
  return r;
}

void TPainelConfig::LimitarRolagem() {
  // vista is the page height visible under the header and its 16 px padding. Example: content 900
  // in a 600 px window gives vista 500, so scrolling stops at 400. When the content is shorter
  // than vista, the bound goes negative and the outer max gives 0.
  const int vista = std::max(0, altura_ - kCabecalho - 16);
  Rolagem = std::max(0, std::min(Rolagem, AlturaConteudo - vista));
}

void TPainelConfig::Paint(TCanvas &c, int w, int h) {
  largura_ = w;
  altura_ = h;
  // The geometry is built twice. The first build only yields the content height so the scroll can
  // be clamped; the second uses the clamped Rolagem, matching what ItemEm later rebuilds from
  // largura_ and altura_.
  AlturaConteudo = Geometria(w, h).Altura;
  LimitarRolagem();
  const TGeometria g = Geometria(w, h);
  const TConfig cfg = Config();
  const int x0 = g.Painel.Left, l = x0 + kMargem, r = w - kMargem, larg = r - l;
  // Os retângulos inteiros: o recorte da faixa visível corta o que passa da borda.
  const auto ret = [&](int codigo) {
    for (const auto *itens : {&g.ItensLista, &g.ItensPagina})
      for (const TItem &i : *itens)
        if (i.Codigo == codigo)
          return i.Inteiro;
    return TRect{};
  };
  const bool aberta = EscolhaPortaAberta || ListaImpressorasAberta || ListaMarcasAberta;
  // Page hover highlights are off while an overlay is open, matching ItemEm, which then hits only
  // overlay items.
  const auto sobre = [&](int codigo) { return !aberta && ItemSobMouse == codigo; };

  // A 6 px shadow strip left of the panel. The clip keeps scrolled content below the header, which
  // is drawn last.
  PreencherRetangulo(c, {x0 - 6, 0, x0, h}, CorRgb(kSombra));
  PreencherRetangulo(c, g.Painel, CorRgb(kBranco));
  RecortarRetangulo(c, x0, kCabecalho, w, h);

  const auto titulo = [&](int y, const char *s) { EscreverTexto(c, {l, y, r, y + 22}, s, 13, TEstiloFonte::Semi, kAzul); };

  // ---- Este caixa ----
  titulo(g.YCaixa, "Este caixa");
  {
    const TRect linha{l, g.YCaixa + kTitulo, r, g.YCaixa + kTitulo + 36};
    DesenharCaixa(c, linha, 8, 0, SemCor, CorRgb(kFundo));
    EscreverTexto(c, {l + 12, linha.Top, r - 12, linha.Bottom}, "Número do caixa", 14, TEstiloFonte::Normal, kTexto);
    EscreverTexto(c, {l + 12, linha.Top, r - 12, linha.Bottom}, "Caixa " + Caixa, 14, TEstiloFonte::Semi, kTexto, TAlinha::Direita);
  }

  // ---- Liga e desliga ----
  titulo(g.YChaves, "Liga e desliga");
  for (int i = 0; i < kChaves; ++i) {
    const TChave &k = kOrdemChaves[i];
    const TRect linha = ret(kChave + i);
    const int y = linha.Top;
    // Switch 2 shows the panel's own InicioComSistema; the others come from the config through
    // Ligada.
    const bool ligada = k.n == 2 ? InicioComSistema : Ligada(k.n);
    DesenharCaixa(c, linha, 10, 0, SemCor, CorRgb(sobre(kChave + i) ? kSobre : kFundo));
    EscreverTexto(c, {l + 12, y + 6, r - 80, y + 28}, k.Rotulo, 15, TEstiloFonte::Semi, kTexto);
    EscreverTexto(c, {l + 12, y + 29, r - 80, y + 48}, ligada ? k.Ligada : k.Desligada, 12, TEstiloFonte::Normal, kCinza);
    const TRect chave{r - 12 - 52, y + 13, r - 12, y + 41};
    DesenharCaixa(c, chave, 14, 0, SemCor, CorRgb(ligada ? kVerde : kApagado));
    // The round knob sits at the right end when the switch is on and at the left when off.
    const int bx = ligada ? chave.Right - 26 : chave.Left + 2;
    ElipseSuave(c, bx, chave.Top + 2, bx + 24, chave.Bottom - 2, CorRgb(kBranco), SemCor, 0);
  }
  if (!MensagemInicio.empty()) {
    const TRect faixa{l, g.YMensagemInicio, r, g.YMensagemInicio + AlturaTexto(MensagemInicio, larg - 24) + 16};
    DesenharCaixa(c, faixa, 8, 2, CorRgb(kAmbar), CorRgb(kFundoAmbar));
    TextoQuebrado(c, {l + 12, faixa.Top + 8, r - 12, faixa.Bottom - 4}, MensagemInicio, 12, kTexto);
  }

  // ---- Impressora ----
  titulo(g.YImpressora, "Impressora");
  {
    const TRect caixa = ret(kImpressora);
    DesenharCaixa(c, caixa, 8, sobre(kImpressora) ? 2 : 1, CorRgb(sobre(kImpressora) ? kAzul : kBorda),
                  CorRgb(kBranco));
    EscreverTexto(c, {l + 12, caixa.Top, r - 40, caixa.Bottom},
                  cfg.ImpressoraNome.empty() ? std::string("Padrão do sistema") : cfg.ImpressoraNome, 14, TEstiloFonte::Normal, kTexto);
    EscreverTexto(c, {r - 36, caixa.Top, r - 12, caixa.Bottom}, "v", 14, TEstiloFonte::Semi, kCinza, TAlinha::Centro);
    const std::string estado =
        Impressoras.empty() ? std::string("○ Nenhuma impressora encontrada no sistema") : "● Pronta — " + emUso_;
    EscreverTexto(c, {l, g.YEstadoImpressora, r, g.YEstadoImpressora + 20}, estado, 12, TEstiloFonte::Semi,
                  Impressoras.empty() ? kVermelho : kVerde);
    TextoQuebrado(c, {l, g.YDicaImpressora, r, g.YDicaImpressora + AlturaTexto(kDicaImpressora, larg)}, kDicaImpressora,
                  12, kCinza);
    const TRect testar = ret(kTestar);
    DesenharCaixa(c, testar, 10, 0, SemCor, CorRgb(sobre(kTestar) ? 0x1F7FB8 : kAzul));
    EscreverTexto(c, testar, "Testar impressão", 14, TEstiloFonte::Semi, kBranco, TAlinha::Centro);
    if (!MensagemImpressao.empty()) {
      const TRect faixa{l, g.YMensagem, r, g.YMensagem + AlturaTexto(MensagemImpressao, larg - 24) + 16};
      DesenharCaixa(c, faixa, 8, 2, CorRgb(ImpressaoOk ? kVerde : kAmbar),
                    CorRgb(ImpressaoOk ? kFundoVerde : kFundoAmbar));
      TextoQuebrado(c, {l + 12, faixa.Top + 8, r - 12, faixa.Bottom - 4}, MensagemImpressao, 12, kTexto);
    }
  }

  // ---- escolhas do papel ----
  const auto grupo = [&](int yTitulo, int yDica, const char *nome, int codigo, const TEscolha *escolhas, int n,
                         int atual, const char *dica) {
    titulo(yTitulo, nome);
    for (int i = 0; i < n; ++i) {
      const TRect b = ret(codigo + i);
      const bool marcado = i == atual;
      DesenharCaixa(c, b, 10, marcado || sobre(codigo + i) ? 2 : 1, CorRgb(marcado ? kAzul : kBorda),
                    CorRgb(marcado             ? kSobre
                           : sobre(codigo + i) ? kFundo
                                               : kBranco));
      EscreverTexto(c, {b.Left + 6, b.Top + 6, b.Right - 6, b.Top + 30},
                    std::string(marcado ? "✓ " : "") + escolhas[i].Titulo, 14, TEstiloFonte::Semi, marcado ? kAzul : kTexto,
                    TAlinha::Centro);
      EscreverTexto(c, {b.Left + 6, b.Top + 30, b.Right - 6, b.Bottom - 6}, escolhas[i].Linha, 11, TEstiloFonte::Normal, kCinza,
                    TAlinha::Centro);
    }
    TextoQuebrado(c, {l, yDica, r, yDica + AlturaTexto(dica, larg)}, dica, 12, kCinza);
  };
  // Maps the column count to a card: 32 gives 0, 48 gives 1 and 42 gives 2. Any other count gives
  // -1, so no card is checked.
  const int largura = cfg.Colunas == 32 ? 0 : cfg.Colunas == 42 ? 2 : cfg.Colunas == 48 ? 1 : -1;
  // Any ModoQr other than the two names falls on index 2.
  const int qr = cfg.ModoQr == "nativo" ? 0 : cfg.ModoQr == "bematech" ? 1 : 2;
  grupo(g.YLargura, g.YDicaLargura, "Largura da bobina do cupom", kLargura, kLarguras, 3, largura, kDicaLargura);
  grupo(g.YQr, g.YDicaQr, "QR Code da nota fiscal", kQr, kQrs, 3, qr, kDicaQr);
  grupo(g.YLetra, g.YDicaLetra, "Tamanho da letra", kLetra, kLetras, 2, cfg.LetraAlta ? 1 : 0, kDicaLetra);

  // ---- Balança ----
  titulo(g.YBalanca, "Balança");
  {
    const TRect marca = ret(kMarca);
    int y = marca.Top;
    EscreverTexto(c, {l, y - 20, r, y - 2}, "Marca / protocolo", 12, TEstiloFonte::Normal, kCinza);
    DesenharCaixa(c, marca, 8, sobre(kMarca) ? 2 : 1, CorRgb(sobre(kMarca) ? kAzul : kBorda), CorRgb(kBranco));
    // Shows the first brand when Protocolo matches none of the four.
    std::string nomeMarca = kMarcas[0];
    for (int i = 0; i < 4; ++i)
      if (cfg.Protocolo == kProtocolos[i])
        nomeMarca = kMarcas[i];
    EscreverTexto(c, {l + 12, y, r - 40, y + 40}, nomeMarca, 14, TEstiloFonte::Normal, kTexto);
    EscreverTexto(c, {r - 36, y, r - 12, y + 40}, "v", 14, TEstiloFonte::Semi, kCinza, TAlinha::Centro);
    const TRect vel = ret(kVelocidade);
    EscreverTexto(c, {l, vel.Top - 20, r, vel.Top - 2}, "Velocidade (baud)", 12, TEstiloFonte::Normal, kCinza);
    DesenharCaixa(c, vel, 8, EditandoBaud || sobre(kVelocidade) ? 2 : 1,
                  CorRgb(EditandoBaud || sobre(kVelocidade) ? kAzul : kBorda), CorRgb(kBranco));
    const TRect dentro{vel.Left + 12, vel.Top, vel.Right - 12, vel.Bottom};
    // The placeholder shows only when the field is empty and not being edited, so while editing
    // the cursor sits at the start of an empty field.
    if (BaudTexto.empty() && !EditandoBaud)
      EscreverTexto(c, dentro, "Vazio = padrão", 14, TEstiloFonte::Normal, kApagado);
    else
      EscreverTexto(c, dentro, BaudTexto, 14, TEstiloFonte::Normal, kTexto);
    if (EditandoBaud && CursorVisivel()) {
      // The font is set first so LarguraTexto measures BaudTexto in the font EscreverTexto used,
      // placing the cursor just after the last digit.
      DefinirFonte(c, 14, TEstiloFonte::Normal, CorRgb(kTexto));
      DesenharCursor(c, dentro.Left + LarguraTexto(c, BaudTexto) + 2, vel, CorRgb(kAzul), 20);
    }
    EscreverTexto(c, {l, g.YPeso, r, g.YPeso + 18}, "Peso na balança", 12, TEstiloFonte::Normal, kCinza);
    const int estado = Estado();
    // Peso vivo só com a balança ligada e mandando peso: desligada ou muda, o último lido já não está no prato.
    std::string pesoTexto = "—";
    if (cfg.BalancaAtiva && estado == static_cast<int>(TEstadoBalanca::RecebendoPeso)) {
      bool estavel = false;
      // The Ligacoes.PesoAtual callback is used when set; otherwise the weight comes from
      // PesoAtual.
      pesoTexto = FormatarTresCasas(Ligacoes.PesoAtual ? Ligacoes.PesoAtual(estavel) : PesoAtual(estavel)) + " kg";
    }
    EscreverTexto(c, {l, g.YPeso + 20, r, g.YPeso + 54}, pesoTexto, 24, TEstiloFonte::Negrito, kTexto);
    // Green at state 4, a darker amber at 2 or 3, grey otherwise.
    TextoQuebrado(c, {l, g.YEstadoBalanca, r, g.YEstadoBalanca + 2 * kLinhaTexto + 8}, TextoEstado(estado), 12,
                  estado == 4                  ? kVerde
                  : estado == 2 || estado == 3 ? 0xB07800
                                               : kCinza);
    const TRect bal = ret(kBotaoBalanca);
    const bool conectada = Conectada();
    DesenharCaixa(
        c, bal, 10, 0, SemCor,
        CorRgb(conectada ? (sobre(kBotaoBalanca) ? 0xB83A37 : kVermelho) : (sobre(kBotaoBalanca) ? 0x1F7FB8 : kAzul)));
    EscreverTexto(c, bal, conectada ? "Desconectar" : "Conectar balança", 14, TEstiloFonte::Semi, kBranco, TAlinha::Centro);
    TextoQuebrado(c, {l, g.YDicaBalanca, r, g.YDicaBalanca + AlturaTexto(kDicaBalanca, larg)}, kDicaBalanca, 12,
                  kCinza);
  }
  // The page clip is released; each overlay below sets and releases its own.
  SoltarRecorte(c);

  // ---- listas por cima ----
  const auto linhas = [&](const std::vector<std::string> &textos, int codigo, int atual) {
    // Draws the offset shadow and the box, then clips the rows to it. A row is shaded when hovered
    // or current, and the current one gets a check mark. Rows are placed from ret, the unclipped
    // rectangles.
    PreencherRetangulo(c, {g.Lista.Left + 3, g.Lista.Top + 3, g.Lista.Right + 3, g.Lista.Bottom + 3}, CorRgb(kSombra));
    DesenharCaixa(c, g.Lista, 8, 1, CorRgb(kBorda), CorRgb(kBranco));
    RecortarRetangulo(c, g.Lista.Left, g.Lista.Top, g.Lista.Right, g.Lista.Bottom);
    for (size_t i = 0; i < textos.size(); ++i) {
      const TRect linha = ret(codigo + static_cast<int>(i));
      const int y = linha.Top;
      const bool s = ItemSobMouse == codigo + static_cast<int>(i);
      if (s || static_cast<int>(i) == atual)
        DesenharCaixa(c, linha, 6, 0, SemCor, CorRgb(s ? kSobre : kFundo));
      EscreverTexto(c, {linha.Left + 10, y, linha.Right - 10, y + kAlturaLista},
                    (static_cast<int>(i) == atual ? "✓ " : "") + textos[i], 14, TEstiloFonte::Normal, kTexto);
    }
    SoltarRecorte(c);
  };
  // Dropdowns are drawn only when the port picker is closed, the same precedence Geometria uses.
  if (ListaImpressorasAberta && !EscolhaPortaAberta) {
    std::vector<std::string> textos{"Padrão do sistema"};
    // Stays -1 when the configured printer is no longer listed, so no row is checked.
    int atual = cfg.ImpressoraNome.empty() ? 0 : -1;
    for (size_t i = 0; i < Impressoras.size(); ++i) {
      textos.push_back(Impressoras[i]);
      if (Impressoras[i] == cfg.ImpressoraNome)
        atual = static_cast<int>(i) + 1;
    }
    linhas(textos, kLinhaImpressora, atual);
  } else if (ListaMarcasAberta && !EscolhaPortaAberta) {
    int atual = 0;
    for (int i = 0; i < 4; ++i)
      if (cfg.Protocolo == kProtocolos[i])
        atual = i;
    linhas({kMarcas[0], kMarcas[1], kMarcas[2], kMarcas[3]}, kLinhaMarca, atual);
  }
  if (EscolhaPortaAberta) {
    // Dims the whole panel before drawing the modal on top.
    PreencherTranslucido(c, g.Painel, CorRgb(0x000000), 60);
    DesenharCaixa(c, g.Escolha, 12, 2, CorRgb(kAzul), CorRgb(kBranco));
    const int t = g.Escolha.Top;
    EscreverTexto(c, {l + 8, t + 20, r - 8, t + 50}, "Escolha a porta da balança", 18, TEstiloFonte::Semi, kTexto);
    TextoQuebrado(c, {l + 8, t + 54, r - 8, t + 92}, "Clique na porta COM onde a balança está ligada.", 12, kCinza);
    // With no ports, the message fills the single row slot Geometria reserved through max(1, n).
    if (Portas.empty())
      EscreverTexto(c, {l + 8, t + 94, r - 8, t + 94 + kAlturaPorta}, "Nenhuma porta encontrada.", 14, TEstiloFonte::Normal, kCinza,
                    TAlinha::Centro);
    RecortarRetangulo(c, g.Escolha.Left, g.Escolha.Top, g.Escolha.Right, g.Escolha.Bottom - 60);
    for (size_t i = 0; i < Portas.size(); ++i) {
      const TRect linha = ret(kLinhaPorta + static_cast<int>(i));
      const int y = linha.Top;
      const bool s = ItemSobMouse == kLinhaPorta + static_cast<int>(i);
      const bool atual = Portas[i].Caminho == cfg.Porta;
      DesenharCaixa(c, linha, 8, atual ? 2 : 1, CorRgb(atual ? kAzul : kBorda), CorRgb(s ? kSobre : kFundo));
      EscreverTexto(c, {linha.Left + 12, y, linha.Right - 12, linha.Bottom}, Portas[i].Rotulo, 14, TEstiloFonte::Normal, kTexto);
    }
    SoltarRecorte(c);
    const TRect cancelar = ret(kCancelarPorta);
    DesenharCaixa(c, cancelar, 10, 2, CorRgb(kAzul), CorRgb(ItemSobMouse == kCancelarPorta ? kSobre : kBranco));
    EscreverTexto(c, cancelar, "Cancelar", 14, TEstiloFonte::Semi, kAzul, TAlinha::Centro);
  }

  // The header is drawn last, so it stays above the page and the overlays.
  DesenharCabecalhoPainel(c, x0, w - x0, "Configurações", "Impressora e balança");
}
