// A geometria e a pintura dos painéis de pagamento e de troco. A geometria sai do estado do painel, numa só
// função: a pintura desenha onde ela diz e o clique procura nos mesmos retângulos.
#include "core/upaleta.h"
#include "core/utexto.h"
#include "data/uturno.h"
#include "platform/clock.h"
#include "sale/upagto.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {
constexpr TCor kAzulClaro = 0xD5EBF8, kCinza = 0x4D4D4D, kCinzaClaro = 0x9A9A9A, kVerde = 0x27AE60,
               kVermelho = 0xD64541, kFundo = 0xF7FBFE;
constexpr int kMargem = 24;
// Each payment row costs kAlturaPagamento and the "+ n anteriores" line costs kAlturaAnteriores;
// Geometria only reserves the latter when some payments are hidden.
constexpr int kLinhasPagamento = 5; // no máximo; as antigas viram "+ n anteriores"
constexpr int kAlturaPagamento = 32, kAlturaAnteriores = 24;
// Index i is the button for key i + 1, which is also the TFormaPagto value (0 = fpDinheiro … 5 =
// fpFiado); Paint shows "Carteira" instead of index 5's name for an employee.
const char *const kFormas[6] = {"Dinheiro", "Cartão de Débito", "Cartão de Crédito", "Pix", "Voucher", "Caderneta"};
const std::string kMenos = "\xE2\x88\x92 "; // sinal de menos e espaço

// Rounded box filled with the given colour, the legend centred in semi-bold.
void Botao(TCanvas &c, const TRect &r, std::string_view legenda, TCor fundo, TCor letra, int tamanho = 16) {
  DesenharCaixa(c, r, 10, 0, SemCor, CorRgb(fundo));
  EscreverTexto(c, r, legenda, tamanho, TEstiloFonte::Semi, letra, TAlinha::Centro);
}

// Label left-aligned and value right-aligned in the same rectangle, so both share one baseline.
void Linha(TCanvas &c, int l, int r, int y, int altura, std::string_view rotulo, std::string_view valor, int tamanho,
           TEstiloFonte tipo, TCor cor) {
  EscreverTexto(c, {l, y, r, y + altura}, rotulo, tamanho, tipo, cor);
  EscreverTexto(c, {l, y, r, y + altura}, valor, tamanho, tipo, cor, TAlinha::Direita);
}

// "0.#" com vírgula: 12,5 e 10.
std::string UmaCasa(double v) {
  // Rounds to one decimal before choosing the format, so 9.96 becomes 10.0 and prints "10", while
  // 12.46 prints "12,5"; under the default rounding mode a tie like 122.5 goes to the even 122.
  const double arredondado = std::nearbyint(v * 10.0) / 10.0;
  char buf[32];
  if (std::fabs(arredondado - std::trunc(arredondado)) < 1e-9)
    std::snprintf(buf, sizeof buf, "%.0f", arredondado);
  else
    std::snprintf(buf, sizeof buf, "%.1f", arredondado);
  std::string s = buf;
  // Brazilian decimal comma.
  std::replace(s.begin(), s.end(), '.', ',');
  return s;
}

// Zero-width or inverted rectangles count as empty, so the default {0,0,0,0} marks something as
// not on screen.
bool Vazio(const TRect &r) {
  return r.Right <= r.Left || r.Bottom <= r.Top;
}
} // namespace

// ---- painel de pagamento ----

TGeometriaPagto TPainelPagto::Geometria(int w, int h) const {
  TGeometriaPagto g;
  const int largura = LarguraPainel(w);
  // The panel hugs the right edge; l and r are its inner left and right margins.
  const int x0 = w - largura, l = x0 + kMargem, r = w - kMargem;
  g.Painel = {x0, 0, w, h};
  g.Fechar = {w - 52, 20, w - 16, 56};
  // Must start where Paint starts its fixed rows, since Paint draws Subtotal, Desconto, Cupom and
  // the manual discount itself and only takes LinhasTopo from here.
  int y = 84 + 12;
  y += 30; // Subtotal
  // Laid out right to left from r: the 140-wide field, then "%" and "R$" buttons 40 wide each,
  // with gaps of 10 and 6.
  g.DescontoCampo = {r - 140, y, r, y + 36};
  g.DescontoPct = {r - 190, y + 3, r - 150, y + 33};
  g.DescontoValor = {r - 236, y + 3, r - 196, y + 33};
  y += 42;
  // The coupon and manual-discount rows only take space when Paint draws them.
  if (!CupomCodigo.empty())
    y += 28;
  if (DescontoManual() > 0)
    y += 28;
  y += 8;
  g.LinhasTopo = y;
  y += 40 + 28 + 28; // Total, Pago, Falta
  const size_t n = Pagamentos.size();
  // Só as linhas de pagamento que cabem acima das ações e do aviso (uma ao menos, a mais recente).
  int alturaAcoes = 0;
  // alturaAcoes must equal the y that the matching branch below adds (division 230, value entry up
  // to 290), otherwise the payment rows overlap the actions or the warning line.
  if (DivisaoEscolhendo > 0)
    alturaAcoes = 30 + 56 + 40 + 28 + 52 + 24;
  else if (Forma == fpNenhuma)
    alturaAcoes = 30 + 3 * 58 + 4 + (EntregaPermitida ? 50 + (Entrega ? 24 : 0) : 0) +
                  (Divisao > 0       ? 46
                   : Falta() > 0.004 ? 72
                                     : 0);
  else
    alturaAcoes = (Forma == fpFiado ? 66 : 0) + 26 + 64 + (Forma == fpDinheiro ? 34 : 0) + 60 + 40;
  // Room left between the last total row and the warning line. Example: h 768, no coupon or
  // discount, no form chosen, no delivery, something missing: y 272, actions 280, livre = 768 - 44
  // - 280 - 10 - 272 = 162.
  const int livre = h - 44 - alturaAcoes - 10 - y;
  int cabem = livre / kAlturaPagamento;
  // When not every payment fits, the count is redone with the "+ n anteriores" line taken out: in
  // the example, 7 payments give (162 - 24) / 32 = 4 rows.
  if (static_cast<int>(n) > std::min(cabem, kLinhasPagamento))
    cabem = (livre - kAlturaAnteriores) / kAlturaPagamento;
  // At least one row, so the newest payment always keeps its undo button even on a short screen;
  // at most kLinhasPagamento.
  const size_t mostradas = std::min(n, static_cast<size_t>(std::clamp(cabem, 1, kLinhasPagamento)));
  // Only the newest payments are shown; with 7 payments and 4 rows, the first 3 are hidden.
  const size_t primeira = n - mostradas;
  if (primeira > 0)
    y += kAlturaAnteriores;
  // Both vectors stay index-aligned with Pagamentos; hidden payments keep an empty rectangle and
  // top 0, which Paint skips.
  g.Desfazer.assign(n, TRect{0, 0, 0, 0});
  g.LinhaPagamento.assign(n, 0);
  for (size_t i = primeira; i < n; ++i) {
    g.LinhaPagamento[i] = y;
    g.Desfazer[i] = {r - 92, y + 3, r, y + 29};
    y += kAlturaPagamento;
  }
  y += 10;
  g.TopoAcoes = y;
  // Choosing a split wins over everything, then the form buttons, then value entry; the rectangles
  // of the other two branches stay empty.
  if (DivisaoEscolhendo > 0) {
    y += 30;
    g.DivMenos = {l, y, l + 48, y + 48};
    g.DivMais = {l + 140, y, l + 188, y + 48};
    y += 56 + 40 + 28;
    g.DivConfirmar = {l, y, r, y + 52};
  } else if (Forma == fpNenhuma) {
    y += 30;
    const int meio = (l + r) / 2;
    for (int i = 0; i < 6; ++i) {
      // Three rows of two: i = 3 (Pix) is row 1, right column, with 4 px on each side of the
      // middle.
      const int linha = i / 2, coluna = i % 2;
      const int topo = y + linha * 58;
      g.Formas[i] = {coluna == 0 ? l : meio + 4, topo, coluna == 0 ? meio - 4 : r, topo + 50};
    }
    y += 3 * 58 + 4;
    if (EntregaPermitida) {
      g.Entrega = {l, y, r, y + 44};
      y += 50;
      if (Entrega)
        y += 24;
    }
    // The cancel button replaces the split button while a split is running; splitting is only
    // offered while something is still missing beyond the 0.004 tolerance.
    if (Divisao > 0) {
      g.CancelarDivisao = {l, y, r, y + 40};
      y += 46;
    } else if (Falta() > 0.004) {
      g.Dividir = {l, y, r, y + 44};
      // 72 also covers the hint line Paint writes under the split button.
      y += 72;
    }
  } else {
    if (Forma == fpFiado) {
      // The person's name goes left of this button, and the 40 + 26 leave room for the name and
      // the "Disponível" line.
      g.TrocarPessoa = {r - 130, y, r, y + 32};
      y += 40 + 26;
    }
    // Label row that Paint writes at CaixaValor.Top - 26.
    y += 26;
    g.CaixaValor = {l, y, r, y + 56};
    y += 64;
    // Room for the Troco line Paint draws under the box in cash mode.
    if (Forma == fpDinheiro)
      y += 34;
    g.Confirmar = {l, y, r, y + 52};
    y += 60;
    g.Voltar = {l, y, r, y + 40};
  }
  // Fixed near the bottom; livre already kept the actions above it.
  g.LinhaAviso = h - 44;
  return g;
}

void TPainelPagto::Paint(TCanvas &c, int w, int h) {
  // The size of this frame is kept, so a click is measured against the same geometry.
  TelaLargura = w;
  TelaAltura = h;
  const TGeometriaPagto g = Geometria(w, h);
  const int x0 = g.Painel.Left, l = x0 + kMargem, r = w - kMargem;
  PreencherRetangulo(c, {x0 - 6, 0, x0, h}, CorRgb(0xDCE6EE));
  PreencherRetangulo(c, g.Painel, CorRgb(kFundo));
  DesenharCabecalhoPainel(c, x0, w - x0, "Pagamento", Nfce ? "Venda FISCAL (NFC-e)" : "Venda NÃO FISCAL");
  DefinirFonte(c, 22, TEstiloFonte::Semi, CorRgb(kBranco));
  DesenharTexto(c, g.Fechar, "\xC3\x97", TAlinha::Centro, false); // ×

  const double manual = DescontoManual(), cupom = DescontoCupom(), falta = Falta();
  // These fixed rows repeat Geometria's offsets (30, 42, 28) and must change with them.
  int y = 84 + 12;
  Linha(c, l, r, y, 30, "Subtotal", FormatarReais(Total), 16, TEstiloFonte::Normal, kCinza);
  y += 30;
  EscreverTexto(c, {l, y, r, y + 36}, "Desconto", 16, TEstiloFonte::Normal, kCinza);
  // The chosen unit's button is dark with white letters and the other is light, so the pair reads
  // as a toggle.
  Botao(c, g.DescontoValor, "R$", DescontoEmPct ? kAzulClaro : kAzul, DescontoEmPct ? kCinza : kBranco, 13);
  Botao(c, g.DescontoPct, "%", DescontoEmPct ? kAzul : kAzulClaro, DescontoEmPct ? kBranco : kCinza, 13);
  DesenharCaixa(c, g.DescontoCampo, 8, 2, CorRgb(DescontoAtivo ? kAzul : 0xC9D6E0), CorRgb(kBranco));
  std::string campo;
  // An empty text shows "0" in light grey as a placeholder; in value mode FormatarDuasCasas
  // receives the digits.
  if (DescontoEmPct)
    campo = (DescontoTexto.empty() ? "0" : DescontoTexto) + "%";
  else
    campo = FormatarDuasCasas(DescontoTexto.empty() ? "0" : DescontoTexto);
  TRect dentro = g.DescontoCampo;
  dentro.Left += 10;
  dentro.Right -= 12;
  EscreverTexto(c, dentro, campo, 16, TEstiloFonte::Semi, DescontoTexto.empty() ? kCinzaClaro : kCinza,
                TAlinha::Direita);
  if (DescontoAtivo && CursorVisivel())
    DesenharCursor(c, dentro.Right + 3, dentro, CorRgb(kAzul), 20);
  y += 42;
  if (!CupomCodigo.empty()) {
    Linha(c, l, r, y, 28, "Cupom " + CupomCodigo, kMenos + FormatarReais(cupom), 15, TEstiloFonte::Normal, kVerde);
    y += 28;
  }
  if (manual > 0) {
    // With a zero total the label shows 0%, and DescontoPctDoTotal is not called.
    Linha(c, l, r, y, 28, "Desconto (" + (Total > 0 ? UmaCasa(DescontoPctDoTotal()) : std::string("0")) + "%)",
          kMenos + FormatarReais(manual), 15, TEstiloFonte::Normal, kVerde);
  }
  // y is taken back from the geometry, so the manual-discount row needs no advance of its own.
  y = g.LinhasTopo;
  // One-pixel divider just above Total.
  PreencherRetangulo(c, {l, y - 4, r, y - 3}, CorRgb(0xC9D6E0));
  Linha(c, l, r, y, 40, "Total", FormatarReais(APagar()), 24, TEstiloFonte::Semi, kCinza);
  y += 40;
  Linha(c, l, r, y, 28, "Pago", FormatarReais(Pago()), 16, TEstiloFonte::Normal, kCinza);
  y += 28;
  // Red while more than the 0.004 tolerance is missing, green otherwise.
  Linha(c, l, r, y, 28, "Falta", FormatarReais(falta), 16, TEstiloFonte::Semi, falta > 0.004 ? kVermelho : kVerde);

  // Pagamentos lançados.
  const size_t n = Pagamentos.size();
  for (size_t i = 0; i < n; ++i) {
    if (Vazio(g.Desfazer[i])) {
      continue;
    }
    const int topo = g.LinhaPagamento[i];
    const TPagto &p = Pagamentos[i];
    std::string texto;
    // Payments from DivisaoInicio on are parts of the split: with DivisaoInicio 2 and Divisao 3,
    // payment 3 reads "Pessoa 2 de 3".
    if (Divisao > 0 && static_cast<int>(i) >= DivisaoInicio)
      texto = "Pessoa " + std::to_string(static_cast<int>(i) - DivisaoInicio + 1) + " de " + std::to_string(Divisao) +
              " · ";
    texto += std::string(RotuloForma(p.forma)) + " · " + FormatarReais(p.valor);
    if (p.troco > 0.004)
      texto += " · troco " + FormatarReais(p.troco);
    EscreverTexto(c, {l, topo, g.Desfazer[i].Left - 8, topo + 32}, texto, 14, TEstiloFonte::Normal, kCinza);
    Botao(c, g.Desfazer[i], "desfazer", kAzulClaro, kCinza, 13);
  }
  size_t escondidas = 0;
  // Geometria hides a prefix, so counting the leading empty rows gives how many older payments are
  // not shown.
  while (escondidas < n && Vazio(g.Desfazer[escondidas]))
    ++escondidas;
  if (escondidas > 0 && escondidas < n) {
    // Goes into the slot Geometria reserved above the first visible row.
    const int topo = g.LinhaPagamento[escondidas] - kAlturaAnteriores;
    EscreverTexto(c, {l, topo, r, topo + kAlturaAnteriores}, "+ " + std::to_string(escondidas) + " anteriores", 13,
                  TEstiloFonte::Leve, kCinzaClaro);
  }

  y = g.TopoAcoes;
  if (DivisaoEscolhendo > 0) {
    const int pagas = PartesPagas();
    // Never below 1: splitting by 3 with 1 part paid leaves 2.
    const int restantes = std::max(1, DivisaoEscolhendo - pagas);
    const double parte = ParteDaDivisao(restantes);
    // The last part absorbs the rounding: with 100,00 missing, 3 parts and a part of 33,33, it is
    // 100,00 - 2 × 33,33 = 33,34.
    const double ultima = ArredondarCentavos(falta - parte * (DivisaoEscolhendo - pagas - 1));
    EscreverTexto(c, {l, y, r, y + 30}, "Dividir por", 16, TEstiloFonte::Normal, kCinza);
    Botao(c, g.DivMenos, "\xE2\x88\x92", kAzulClaro, kCinza, 22);
    EscreverTexto(c, {g.DivMenos.Right, g.DivMenos.Top, g.DivMais.Left, g.DivMenos.Bottom},
                  std::to_string(DivisaoEscolhendo), 26, TEstiloFonte::Semi, kCinza, TAlinha::Centro);
    Botao(c, g.DivMais, "+", kAzulClaro, kCinza, 22);
    EscreverTexto(c, {g.DivMais.Right + 12, g.DivMais.Top, r, g.DivMais.Bottom}, "pessoas", 16, TEstiloFonte::Normal,
                  kCinza);
    y = g.DivMenos.Bottom + 8;
    EscreverTexto(c, {l, y, r, y + 40}, FormatarReais(parte) + "  cada", 24, TEstiloFonte::Semi, kAzul);
    y += 40;
    EscreverTexto(c, {l, y, r, y + 28}, "a última parte fica " + FormatarReais(ultima) + ", pra fechar o total", 14,
                  TEstiloFonte::Leve, kCinza);
    Botao(c, g.DivConfirmar, "Enter — Receber de cada um", kVerde, kBranco, 18);
    y = g.DivConfirmar.Bottom + 6;
    EscreverTexto(c, {l, y, r, y + 24}, "= ou + aumenta · − diminui · Esc cancela", 13, TEstiloFonte::Leve, kCinzaClaro,
                  TAlinha::Centro);
  } else if (Forma == fpNenhuma) {
    EscreverTexto(c, {l, y, r, y + 30}, "Escolha a forma de pagamento:", 16, TEstiloFonte::Semi, kCinza);
    for (int i = 0; i < 6; ++i) {
      std::string nome = kFormas[i];
      if (i == 5 && PessoaFuncionario)
        nome = "Carteira";
      // Hover highlight follows FormaSob.
      const TCor fundo = FormaSob == i ? 0x2C94D0 : kAzul;
      Botao(c, g.Formas[i], std::to_string(i + 1) + "  " + nome, fundo, kBranco, 15);
    }
    if (!Vazio(g.Entrega)) {
      // Key 7; while delivery is on, the button turns green and the address line Geometria
      // reserved is drawn under it.
      Botao(c, g.Entrega, std::string("7  ") + (Entrega ? "Vai sair pra entrega" : "Entrega"),
            Entrega ? kVerde : kAzulClaro, Entrega ? kBranco : kCinza, 15);
      if (Entrega) {
        const int topo = g.Entrega.Bottom + 4;
        EscreverTexto(c, {l, topo, r, topo + 22}, "Entrega para: " + EnderecoEntrega, 13, TEstiloFonte::Leve, kCinza);
      }
    }
    if (!Vazio(g.CancelarDivisao)) {
      Botao(c, g.CancelarDivisao, "Cancelar divisão (" + std::to_string(Divisao) + " pessoas)", kAzulClaro, kCinza, 15);
    } else if (!Vazio(g.Dividir)) {
      Botao(c, g.Dividir, "Dividir a conta", kAzulClaro, kCinza, 15);
      const int topo = g.Dividir.Bottom + 4;
      EscreverTexto(c, {l, topo, r, topo + 22},
                    std::string("aperte ") + (Nfce ? "F1" : "F2") + " de novo: 2, 3, 4 pessoas…", 13,
                    TEstiloFonte::Leve, kCinzaClaro, TAlinha::Centro);
    }
  } else {
    if (Forma == fpFiado) {
      EscreverTexto(c, {l, y, g.TrocarPessoa.Left - 8, y + 32}, PessoaNome, 16, TEstiloFonte::Semi, kCinza);
      Botao(c, g.TrocarPessoa, PessoaFuncionario ? "trocar" : "outro cliente", kAzulClaro, kCinza, 13);
      y += 40;
      EscreverTexto(c, {l, y, r, y + 26}, "Disponível: " + FormatarReais(Disponivel()), 14, TEstiloFonte::Normal,
                    kCinza);
    }
    // Placed from the box, not from y, so the label sits right above it whether or not the fiado
    // block was drawn.
    y = g.CaixaValor.Top - 26;
    EscreverTexto(c, {l, y, r, y + 26}, Forma == fpDinheiro ? "Valor recebido" : "Valor", 14, TEstiloFonte::Normal,
                  kCinza);
    DesenharCaixa(c, g.CaixaValor, 10, 2, CorRgb(kAzul), CorRgb(kBranco));
    TRect caixa = g.CaixaValor;
    caixa.Left += 14;
    caixa.Right -= 16;
    // A suggested value is grey and has no cursor until the operator types.
    EscreverTexto(c, caixa, ValorTexto.empty() ? "0" : ValorTexto, 26, TEstiloFonte::Semi,
                  ValorSugerido ? kCinzaClaro : kCinza, TAlinha::Direita);
    if (!ValorSugerido && CursorVisivel())
      DesenharCursor(c, caixa.Right + 4, caixa, CorRgb(kAzul), 28);
    const double digitado = ValorDigitado();
    if (Forma == fpDinheiro) {
      const int topo = g.CaixaValor.Bottom + 4;
      // Change is the typed value minus Sugerido, never negative: 50,00 typed against 37,50 shows
      // 12,50.
      const double troco = std::max(0.0, ArredondarCentavos(digitado - Sugerido()));
      Linha(c, l, r, topo, 30, "Troco", FormatarReais(troco), 18, TEstiloFonte::Semi, kVerde);
    }
    // The label says Finalizar once the typed value covers what is missing, within the tolerance,
    // and Adicionar for a partial payment.
    const bool fecha = digitado >= falta - 0.004;
    Botao(c, g.Confirmar, fecha ? "Enter — Finalizar" : "Enter — Adicionar", kVerde, kBranco, 18);
    Botao(c, g.Voltar, "Esc — Cancelar", kAzulClaro, kCinza, 15);
  }
  if (!Aviso.empty())
    EscreverTexto(c, {l, g.LinhaAviso, r, g.LinhaAviso + 30}, Aviso, 14, TEstiloFonte::Semi, kVermelho);
}

// ---- painel de troco ----

TRect TPainelTroco::AreaBotao(int w, int h) const {
  const int x0 = w - LarguraPainel(w);
  // Same panel edge and margins as the payment panel; the button is 56 tall and ends 64 above the
  // bottom.
  return {x0 + kMargem, h - 120, w - kMargem, h - 64};
}

void TPainelTroco::Paint(TCanvas &c, int w, int h) {
  TelaLargura = w;
  TelaAltura = h;
  const int x0 = w - LarguraPainel(w), l = x0 + kMargem, r = w - kMargem;
  PreencherRetangulo(c, {x0 - 6, 0, x0, h}, CorRgb(0xDCE6EE));
  PreencherRetangulo(c, {x0, 0, w, h}, CorRgb(kFundo));
  // The header returns its bottom y; the amount sits one fifth of the remaining height below it
  // (for a header ending at 84 on a 768 screen, y = 84 + 684 / 5 = 220).
  const int topo = DesenharCabecalhoPainel(c, x0, w - x0, "TROCO A DEVOLVER", "");
  int y = topo + (h - topo) / 5;
  EscreverTexto(c, {l, y, r, y + 80}, FormatarReais(Troco), 54, TEstiloFonte::Semi, kVerde, TAlinha::Centro);
  y += 90;
  EscreverTexto(c, {l, y, r, y + 30}, "Recebido " + FormatarReais(Recebido), 18, TEstiloFonte::Normal, kCinza,
                TAlinha::Centro);
  y += 40;
  EscreverTexto(c, {l, y, r, y + 30}, "devolva e aperte Enter", 18, TEstiloFonte::Leve, kCinza, TAlinha::Centro);
  y += 40;
  EscreverTexto(c, {l, y, r, y + 26}, "a gaveta já abriu", 15, TEstiloFonte::Leve, kCinzaClaro, TAlinha::Centro);
  const double restante = Restante();
  const TRect botao = AreaBotao(w, h);
  const int barraTopo = botao.Top - 24;
  PreencherRetangulo(c, {l, barraTopo, r, barraTopo + 8}, CorRgb(kAzulClaro));
  // Fill is proportional to the time left: 5 of 20 seconds on a 400-wide bar gives 100 px.
  const int cheio = static_cast<int>((r - l) * restante / kSegundos);
  PreencherRetangulo(c, {l, barraTopo, l + cheio, barraTopo + 8}, CorRgb(kAzul));
  // Rounds up, so 4,2 s left shows "5 s"; 20 shows 20 and 0 shows 0.
  const int segundos = static_cast<int>(restante + 0.999);
  Botao(c, botao, "Enter — Concluir · " + std::to_string(segundos) + " s", kVerde, kBranco, 18);
}
