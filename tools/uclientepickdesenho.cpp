// A pintura do seletor de cliente. Os retângulos de linhas e botões saem de Geometria, que o mouse também usa.
#include "core/upaleta.h"
#include "core/utexto.h"
#include "data/uclientes.h"
#include "tools/uclientepick.h"

#include <algorithm>

namespace {
constexpr TCor kCinza = 0x666666, kCinzaClaro = 0x999999, kTexto = 0x333333, kVerde = 0x007A55;
// Height of a row's box. Geometria spaces row tops kPassoLinha (70 px) apart, which leaves 6 px
// between boxes.
constexpr int kAlturaLinha = 64;

} // namespace

// Calls Conferir first, so Geometria and the list lookups below use indices valid for the current
// lists. It stores the row and button rectangles that MouseDown and MouseMove hit-test, so clicks
// match the frame last painted.
void TPainelClientePick::Paint(TCanvas &c, int w, int h) {
  Conferir();
  w_ = w;
  h_ = h;
  const TGeometria g = Geometria(w, h);
  const int x0 = g.Painel.Left, l = x0 + 24, r = w - 24;
  PreencherRetangulo(c, {x0 - 6, 0, x0, h}, CorRgb(kSombra));
  PreencherRetangulo(c, g.Painel, CorRgb(kBranco));
  DesenharCabecalhoPainel(c, x0, w - x0, "Pesquisando cliente e funcionários", "Nome, celular ou CPF/CNPJ");

  DesenharCaixa(c, g.Caixa, 12, 2, CorRgb(kAzul), CorRgb(kFundoLinha));
  const TRect dentro{g.Caixa.Left + 14, g.Caixa.Top, g.Caixa.Right - 14, g.Caixa.Bottom};
  DefinirFonte(c, 18, TEstiloFonte::Semi, CorRgb(kTexto));
  if (Termo.empty())
    EscreverTexto(c, dentro, "Nome, celular ou CPF/CNPJ…", 18, TEstiloFonte::Semi, kCinzaClaro);
  else
    EscreverTexto(c, dentro, Termo, 18, TEstiloFonte::Semi, kTexto);
  DefinirFonte(c, 18, TEstiloFonte::Semi, CorRgb(kTexto));
  // The cursor sits 2 px after the term's measured width, using the font just set, and never
  // passes the box's right edge.
  if (CursorVisivel())
    DesenharCursor(c, std::min(dentro.Right, dentro.Left + (Termo.empty() ? 0 : LarguraTexto(c, Termo) + 2)), dentro,
                   CorRgb(kTexto), 26);

  // Every row rect starts empty and only rows at least partly inside the band get one, so the
  // mouse cannot hit a hidden row.
  RetLinhas.assign(Linhas.size(), TRect{});
  // Cleared so the register button reacts only while it is drawn.
  RetCadastrar = {};
  if (Linhas.empty()) {
    EscreverTexto(c, {l, g.Lista.Top + 10, r, g.Lista.Top + 50},
                  Termo.empty() ? "Ninguém cadastrado ainda." : "Ninguém com “" + Termo + "”.", 16,
                  TEstiloFonte::Normal, kCinza, TAlinha::Centro);
    RetCadastrar = g.Cadastrar;
    DesenharCaixa(c, RetCadastrar, 10, 0, SemCor, CorRgb(kAzul));
    EscreverTexto(c, RetCadastrar, "Cadastrar novo cliente (Enter)", 16, TEstiloFonte::Semi, kBranco, TAlinha::Centro);
  } else {
    // A selecionada inteira na faixa, com 40 px de folga em cima.
    const int vista = g.Lista.Bottom - g.Lista.Top;
    // Example: band 300 px, selected top 500, Rolagem 0. 460 < 0 is false, but 564 > 300, so
    // Rolagem becomes 264 and the row's bottom meets the band's bottom.
    if (Selecionado >= 0 && Selecionado < static_cast<int>(g.Topos.size())) {
      const int topo = g.Topos[static_cast<size_t>(Selecionado)];
      if (topo - 40 < Rolagem)
        Rolagem = topo - 40;
      if (topo + kAlturaLinha > Rolagem + vista)
        Rolagem = topo + kAlturaLinha - vista;
    }
    // The first row, at 26, gives 26 - 40 = -14, and this pulls Rolagem back to 0.
    Rolagem = std::max(0, Rolagem);
    // Drawing is clipped to the list band until SoltarRecorte, so partly scrolled rows and headers
    // are cut at its edges.
    RecortarRetangulo(c, x0, g.Lista.Top, w, g.Lista.Bottom);
    const int base = g.Lista.Top - Rolagem;
    if (g.Secoes[0] >= 0)
      EscreverTexto(c, {l, base + g.Secoes[0], r, base + g.Secoes[0] + 24}, "FUNCIONÁRIOS (CARTEIRA)", 12,
                    TEstiloFonte::Negrito, kCinza);
    if (g.Secoes[1] >= 0)
      EscreverTexto(c, {l, base + g.Secoes[1], r, base + g.Secoes[1] + 24}, "CLIENTES", 12, TEstiloFonte::Negrito,
                    kCinza);
    for (size_t i = 0; i < Linhas.size(); ++i) {
      const int y = base + g.Topos[i];
      // Rows wholly above or below the band are skipped and keep an empty RetLinhas entry.
      if (y + kAlturaLinha <= g.Lista.Top || y >= g.Lista.Bottom)
        continue;
      // The clickable rect is cut to the visible part, while the box below is drawn whole and left
      // to the clip.
      RetLinhas[i] = {l, std::max(y, g.Lista.Top), r, std::min(y + kAlturaLinha, g.Lista.Bottom)};
      const bool sel = static_cast<int>(i) == Selecionado;
      const TRect linha{l, y, r, y + kAlturaLinha};
      DesenharCaixa(c, linha, 10, sel ? 2 : 0, sel ? CorRgb(kAzul) : SemCor,
                    CorRgb(sel ? kFundoSelecionada : kFundoLinha));
      const TPickItem it = Linhas[i];
      std::string nome, doc, marca;
      // it.Indice indexes the lists directly, which holds because Conferir ran at the start of
      // Paint.
      if (it.Funcionario) {
        const TFuncCarteira &f = Funcionarios()[static_cast<size_t>(it.Indice)];
        nome = f.nome.empty() ? "Funcionário" : f.nome;
        doc = FormatarDocumento(f.documento);
        marca = "carteira";
        PreencherRetangulo(c, {l, y + 8, l + 4, y + kAlturaLinha - 8}, CorRgb(kAzul));
      } else {
        const TCliente &cl = Clientes()[static_cast<size_t>(it.Indice)];
        // Shows the trade name with the name in parentheses when a trade name exists, else the
        // name, else a placeholder.
        nome = !cl.nome_fantasia.empty() ? cl.nome_fantasia + " (" + cl.nome + ")"
               : cl.nome.empty()         ? "Sem nome"
                                         : cl.nome;
        doc = FormatarDocumento(cl.cpf_cnpj);
        // Only clients with a positive credit limit get a tag; employees always get one.
        if (cl.limite_credito > 0)
          marca = "caderneta";
      }
      const TRect d{l + 16, y + 6, r - 14, y + kAlturaLinha - 6};
      int direita = d.Right;
      // The tag is right-aligned. Its width, measured with the same font, plus 12 px is taken from
      // the name and document column so they do not overlap it.
      if (!marca.empty()) {
        EscreverTexto(c, d, marca, 14, TEstiloFonte::Semi, kVerde, TAlinha::Direita);
        DefinirFonte(c, 14, TEstiloFonte::Semi, CorRgb(kVerde));
        direita -= LarguraTexto(c, marca) + 12;
      }
      EscreverTexto(c, {d.Left, d.Top, direita, d.Top + 28}, nome, 16, TEstiloFonte::Semi, kTexto);
      EscreverTexto(c, {d.Left, d.Top + 30, direita, d.Bottom}, doc, 14, TEstiloFonte::Normal, kCinza);
    }
    SoltarRecorte(c);
  }

  // The two buttons are placed whatever the list shows, so leaving and the no-customer choice are
  // always available.
  RetFechar = g.Fechar;
  RetConsumidor = g.Consumidor;
  DesenharCaixa(c, RetFechar, 10, 2, CorRgb(kAzul), CorRgb(kBranco));
  EscreverTexto(c, RetFechar, "Esc — Voltar", 15, TEstiloFonte::Semi, kAzul, TAlinha::Centro);
  DesenharCaixa(c, RetConsumidor, 10, 0, SemCor, CorRgb(kAzul));
  EscreverTexto(c, RetConsumidor, "Consumidor (sem cliente)", 15, TEstiloFonte::Semi, kBranco, TAlinha::Centro);
  EscreverTexto(c, {l, h - 40, r, h - 12}, "↑↓ escolher · Enter confirma", 13, TEstiloFonte::Normal, kCinza,
                TAlinha::Centro);
}
