// A pintura do cadastro de cliente. Os retângulos dos campos e dos botões saem de Geometria, que o mouse usa.
#include "core/upaleta.h"
#include "core/utexto.h"
#include "tools/ucadcliente.h"

#include <algorithm>

namespace {
constexpr TCor kFundoCampo = 0xF0F8FD, kCinza = 0x666666, kBorda = 0xCFE3F1, kMarca = 0x999999, kTexto = 0x333333,
               kVermelho = 0xD92D20;
// kPasso is the vertical step per form row: 18 label + 44 box + 12 gap = 74 px.
constexpr int kRotulo = 18, kCaixa = 44, kPasso = kRotulo + kCaixa + 12, kLinhaMensagem = 20;

const char *const kRotulos[kCamposCliente] = {
    "Nome",   "Celular", "CPF/CNPJ (opcional)", "CEP", "Rua / logradouro", "Número", "Complemento", "Bairro",
    "Cidade", "UF"};

} // namespace

// Depends only on the screen size. The panel takes the right LarguraPainel(w) pixels with 24 px
// inner margins on both sides.
TPainelCadCliente::TGeometria TPainelCadCliente::Geometria(int w, int h) const {
  TGeometria g;
  const int largura = LarguraPainel(w);
  const int x0 = w - largura, l = x0 + 24, r = w - 24, util = r - l;
  g.Painel = {x0, 0, w, h};
  // Linhas: nome | celular, documento | CEP, rua | número, complemento | bairro, cidade, UF.
  struct TPos {
    // linha is the form row; de and ate are fractions of the usable width. With util 400, the
    // mobile box spans 0–192 px and the document 208–400, leaving a 16 px gap.
    int linha;
    double de, ate;
  } pos[kCamposCliente] = {{0, 0, 1},   {1, 0, 0.48}, {1, 0.52, 1}, {2, 0, 0.3},    {2, 0.34, 1},
                           {3, 0, 0.3}, {3, 0.34, 1}, {4, 0, 0.36}, {4, 0.4, 0.84}, {4, 0.88, 1}};
  const int topo = 84 + 16;
  for (int i = 0; i < kCamposCliente; ++i) {
    // The label sits above the box, so the box starts kRotulo lower; row 2 gives 100 + 2*74 + 18 =
    // 266.
    const int y = topo + pos[i].linha * kPasso + kRotulo;
    g.Campos[i] = {l + static_cast<int>(util * pos[i].de), y, l + static_cast<int>(util * pos[i].ate), y + kCaixa};
  }
  // The message goes below the five rows: 100 + 5*74 + 4 = 474.
  g.Mensagem = topo + 5 * kPasso + 4;
  // A mensagem tem duas linhas (a de sem internet não cabe numa só na largura do painel).
  const int yb = std::max(g.Mensagem + 2 * kLinhaMensagem + 8, h - 80);
  const int meio = (l + r) / 2;
  g.Fechar = {l, yb, meio - 6, yb + 50};
  g.Salvar = {meio + 6, yb, r, yb + 50};
  return g;
}

// Paint writes RetCampos, RetFechar and RetSalvar, which MouseDown reads, so clicks map to the
// layout of the last paint.
void TPainelCadCliente::Paint(TCanvas &c, int w, int h) {
  const TGeometria g = Geometria(w, h);
  const int x0 = g.Painel.Left;
  PreencherRetangulo(c, {x0 - 6, 0, x0, h}, CorRgb(kSombra));
  PreencherRetangulo(c, g.Painel, CorRgb(kBranco));
  DesenharCabecalhoPainel(c, x0, w - x0, Editando ? "Editar cliente" : "Cadastrar cliente",
                          "Só o essencial — o resto no site");
  for (int i = 0; i < kCamposCliente; ++i) {
    const TRect &cx = g.Campos[i];
    RetCampos[i] = cx;
    EscreverTexto(c, {cx.Left, cx.Top - kRotulo, cx.Right, cx.Top - 2}, kRotulos[i], 12, TEstiloFonte::Semi, kCinza);
    const bool ativo = i == Ativo;
    DesenharCaixa(c, cx, 8, 2, CorRgb(ativo ? kAzul : kBorda), CorRgb(kFundoCampo));
    const TRect dentro{cx.Left + 10, cx.Top, cx.Right - 8, cx.Bottom};
    const std::string mostrado = TextoCampo(i, Campos[i]);
    // The placeholder shows only while the field is empty; fields without one show nothing.
    const char *marca = i == ccCep           ? "00000-000"
                        : i == ccCelular     ? "(11) 98765-4321"
                        : i == ccComplemento ? "Apto, bloco…"
                                             : "";
    if (mostrado.empty())
      EscreverTexto(c, dentro, marca, 16, TEstiloFonte::Normal, kMarca);
    else
      EscreverTexto(c, dentro, mostrado, 16, TEstiloFonte::Normal, kTexto);
    if (ativo && CursorVisivel()) {
      DefinirFonte(c, 16, TEstiloFonte::Normal, CorRgb(kTexto));
      // The cursor goes after the masked text, measured in the 16 pt font just set, and is clamped
      // to the inner right edge.
      DesenharCursor(c, std::min(dentro.Right, dentro.Left + (mostrado.empty() ? 0 : LarguraTexto(c, mostrado) + 2)),
                     dentro, CorRgb(kTexto), 22);
    }
  }
  if (!Mensagem.empty()) {
    DefinirFonte(c, 14, TEstiloFonte::Semi, CorRgb(kVermelho));
    DesenharTextoQuebrado(c, {g.Campos[0].Left, g.Mensagem, w - 24, g.Mensagem + 2 * kLinhaMensagem}, Mensagem,
                          TAlinha::Esquerda);
  }
  RetFechar = g.Fechar;
  RetSalvar = g.Salvar;
  DesenharCaixa(c, RetFechar, 10, 2, CorRgb(kAzul), CorRgb(kBranco));
  EscreverTexto(c, RetFechar, "Esc — Voltar", 15, TEstiloFonte::Semi, kAzul, TAlinha::Centro);
  DesenharCaixa(c, RetSalvar, 10, 0, SemCor, CorRgb(kAzul));
  const char *salvar = Salvando   ? "Salvando…"
                       : Editando ? "Enter — Salvar alterações"
                                  : "Enter — Cadastrar e usar na venda";
  // No painel estreito o texto do botão desce um ponto ou dois em vez de perder o fim.
  int tamanho = 15;
  // Tries 15, 14 and 13, stopping at the first size whose width fits the button minus 16 px. If
  // none fits, the loop ends at 12 without measuring.
  for (; tamanho > 12; --tamanho) {
    DefinirFonte(c, tamanho, TEstiloFonte::Semi, CorRgb(kBranco));
    if (LarguraTexto(c, salvar) <= RetSalvar.Right - RetSalvar.Left - 16)
      break;
  }
  EscreverTexto(c, RetSalvar, salvar, tamanho, TEstiloFonte::Semi, kBranco, TAlinha::Centro);
}
