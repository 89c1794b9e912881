/*
 * Builds two shift papers as ESC/POS byte strings: the cash-close report and the slip for one
 * money movement. MontarFechamento writes the header and summary lines. It sorts the movements by
 * creation time and passes them, section by section, through Movimentos, then adds the
 * per-payment-form table from TabelaFormas and the grand totals. Table rows go through TresColunas
 * or QuatroColunas into LinhaDeValores, which keeps every value whole by widening its column at
 * the label's expense or by moving the values to the next line. Nothing is shared between calls:
 * each paper fills its own TPapel and returns its bytes.
 */
#include "devices/ufechamento.h"

#include "core/utexto.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

using namespace std::literals;

using namespace EscPosCmd;

namespace {

// As formas do fechamento no papel, na ordem dos vetores informado/esperado.
constexpr std::array<std::string_view, 5> kFormas = {"Dinheiro", "Debito", "Credito", "Voucher", "Pix"};

// One movement section: `tipo` is matched against TMovFechamento::tipo, and `sinal` is prefixed
// both to each line's value and to the section total.
struct TSecaoMov {
  std::string_view tipo, titulo, sinal, vazio, total;
  bool sempre; // sai mesmo sem movimento
};
// Sections print in this order; sangria and despesa appear even with no movement, showing their
// `vazio` text.
constexpr TSecaoMov kSecoes[] = {
    {"sangria", "RETIRADAS (sangrias)", "-", "Nenhuma retirada", "TOTAL RETIRADAS", true},
    {"despesa", "DESPESAS (pagas do caixa)", "-", "Nenhuma despesa", "TOTAL DESPESAS", true},
    {"reforco", "REFORCOS (troco)", "+", "Nenhum reforco", "TOTAL REFORCOS", false},
    {"estorno", "ESTORNOS (devolucoes)", "-", "Nenhum estorno", "TOTAL ESTORNOS", false},
};

enum class TFormatoData { Hora, DiaHora, DataHora }; // "hh:nn", "dd/mm hh:nn", "dd/mm/yyyy hh:nn"

// Data local em texto; uma data fora de qualquer calendário sai como a data zero em vez de arriscar a conversão.
std::string Data(plat::TDateTime t, TFormatoData formato) {
  // A time that is not finite or exceeds 3e6 in magnitude is replaced by zero before decoding.
  if (!std::isfinite(t) || std::fabs(t) > 3e6)
    t = 0;
  const plat::DateTimeParts p = plat::DecodeDateTime(t);
  char buf[48];
  if (formato == TFormatoData::Hora)
    std::snprintf(buf, sizeof buf, "%02d:%02d", p.hora, p.min);
  else if (formato == TFormatoData::DiaHora)
    std::snprintf(buf, sizeof buf, "%02d/%02d %02d:%02d", p.dia, p.mes, p.hora, p.min);
  else
    std::snprintf(buf, sizeof buf, "%02d/%02d/%04d %02d:%02d", p.dia, p.mes, p.ano, p.hora, p.min);
  return buf;
}

// A negative n yields an empty string, and an n past the end yields the whole string, because
// substr clamps the count.
std::string Primeiros(const std::string &s, int n) {
  return s.substr(0, size_t(std::max(n, 0)));
}

// Nome à esquerda em larguraNome e os valores à direita em w cada (todos já dobrados). Um valor nunca é cortado
// nem encosta no vizinho: "-R$ 12.345,6" ou "1.000,00100.000,00" no papel seriam outros números.
std::string LinhaDeValores(const std::string &nome, const std::vector<std::string> &valores, int w, int larguraNome) {
  // A value needs to be strictly shorter than w so at least one space separates it from its left
  // neighbour.
  const bool cabe =
      std::all_of(valores.begin(), valores.end(), [w](const std::string &v) { return int(v.size()) < w; });
  if (cabe) {
    std::string r = Ajustar(nome, larguraNome, false);
    for (const std::string &v : valores)
      r += Ajustar(v, w, true);
    return r;
  }
  // O valor que não cabe com um espaço na frente ganha uma coluna do seu tamanho mais esse espaço, tirada do nome.
  std::string figuras;
  // A value of w characters or more gets a column of its own length plus one. For example, with
  // w=10, "100.000,00" (10 chars) gets 11 columns.
  for (const std::string &v : valores)
    figuras += Ajustar(v, int(v.size()) < w ? w : int(v.size()) + 1, true);
  // `largura` is the full row width; whatever the widened values leave becomes the label's width.
  const int largura = larguraNome + int(valores.size()) * w;
  const int sobra = largura - int(figuras.size());
  // Only if the label fits whole in the leftover does everything stay on one row; a negative
  // leftover always falls through.
  if (sobra >= int(nome.size()))
    return Ajustar(nome, sobra, false) + figuras;
  // Nem tirando do nome cabe: o nome sozinho, os valores alinhados à direita na linha de baixo.
  size_t brancos = 0;
  // Leading blanks are dropped only while the values are wider than the row and a blank is still
  // in front, then the rest is right-aligned under the label.
  while (int(figuras.size() - brancos) > largura && figuras[brancos] == ' ')
    ++brancos;
  return nome + "\n" + Ajustar(std::string_view(figuras).substr(brancos), largura, true);
}

// Keeps only this section's movements, in the already sorted order, and prints nothing when there
// are none and the section is not `sempre`.
void Movimentos(TPapel &p, const TSecaoMov &s, const std::vector<TMovFechamento> &ordenados) {
  const int c = p.colunas;
  std::vector<const TMovFechamento *> doTipo;
  for (const TMovFechamento &m : ordenados)
    if (m.tipo == s.tipo)
      doTipo.push_back(&m);
  if (doTipo.empty() && !s.sempre)
    return;
  p.Separador();
  p << kNegrito << s.titulo << kLF << kSemNegrito;
  if (doTipo.empty())
    p << s.vazio << kLF;
  double soma = 0;
  for (const TMovFechamento *m : doTipo) {
    soma += m->valor;
    // The time is shown only for a positive criado_em, and its trailing space joins it to the
    // reason.
    const std::string hora = m->criado_em > 0 ? Data(m->criado_em, TFormatoData::Hora) + " " : "";
    std::string motivo = SemAcento(m->motivo);
    if (motivo.empty())
      motivo = "sem motivo";
    const std::string valor = std::string(s.sinal) + FormatarReaisCupom(m->valor);
    // One row holds time, reason and value plus one separating space. For example, at c=32, "14:05
    // " (6) + a 20-char reason + "-R$ 50,00" (9) + 1 = 36, which is too long, so it splits.
    if (hora.size() + motivo.size() + valor.size() + 1 <= size_t(std::max(c, 0))) {
      p << LinhaDuasColunas(hora + motivo, valor, c) << kLF;
    } else {
      // On a split the first row carries the time (without its space) and the value. The reason
      // follows in chunks of c−2 characters indented by two spaces, with the chunk never below 1.
      p << LinhaDuasColunas(hora.empty() ? hora : hora.substr(0, hora.size() - 1), valor, c) << kLF;
      const size_t pedaco = size_t(std::max(c - 2, 1));
      for (size_t i = 0; i < motivo.size(); i += pedaco)
        p << "  "sv << motivo.substr(i, pedaco) << kLF;
    }
  }
  // The total sums the raw values and uses the same section sign.
  p << kNegrito << LinhaDuasColunas(s.total, std::string(s.sinal) + FormatarReaisCupom(soma), c) << kLF << kSemNegrito;
}

// The layout depends on width: 48+ columns shows four columns 12 wide with "R$". From 42 to 47 it
// uses plain numbers in 10-wide columns under a "(valores em R$)" note. Below 42 it prints three
// columns and lists the differences separately.
void TabelaFormas(TPapel &p, const TDadosFechamento &d) {
  const int c = p.colunas;
  std::array<double, 5> dif{};
  for (size_t i = 0; i < kFormas.size(); ++i)
    dif[i] = ArredondarCentavos(d.informado[i] - d.esperado[i]);
  if (c >= 48) {
    p << kNegrito << QuatroColunas("Forma", "Em maos", "Em caixa", "Dif", 12, c) << kLF << kSemNegrito;
    for (size_t i = 0; i < kFormas.size(); ++i)
      p << QuatroColunas(kFormas[i], FormatarReaisCupom(d.informado[i]), FormatarReaisCupom(d.esperado[i]),
                         FormatarSinalCupom(dif[i]), 12, c)
        << kLF;
  } else if (c >= 42) {
    p << Centralizar("(valores em R$)", c) << kLF;
    p << kNegrito << QuatroColunas("Forma", "Em maos", "Em caixa", "Diferenca", 10, c) << kLF << kSemNegrito;
    for (size_t i = 0; i < kFormas.size(); ++i)
      p << QuatroColunas(kFormas[i], FormatarValorCupom(d.informado[i]), FormatarValorCupom(d.esperado[i]),
                         (dif[i] >= 0 ? "+" : "-") + FormatarValorCupom(std::fabs(dif[i])), 10, c)
        << kLF;
  } else {
    p << kNegrito << TresColunas("Forma", "Em maos", "Em caixa", c) << kLF << kSemNegrito;
    for (size_t i = 0; i < kFormas.size(); ++i)
      p << TresColunas(kFormas[i], FormatarValorCupom(d.informado[i]), FormatarValorCupom(d.esperado[i]), c) << kLF;
    p << kNegrito << "Diferenca por forma"sv << kLF << kSemNegrito;
    for (size_t i = 0; i < kFormas.size(); ++i)
      p << LinhaDuasColunas(kFormas[i], FormatarSinalCupom(dif[i]), c) << kLF;
  }
}

} // namespace

// The label takes the remainder after two thirds: at 32 columns w=10 and the label gets 12; at 42,
// w=14 and the label 14.
std::string TresColunas(std::string_view a, std::string_view b, std::string_view d, int colunas) {
  const int w = colunas / 3;
  return LinhaDeValores(SemAcento(a), {SemAcento(b), SemAcento(d)}, w, colunas - 2 * w);
}

// With the widths used here, 48 columns with w=12 and 42 with w=10 both leave 12 columns for the
// label.
std::string QuatroColunas(std::string_view a, std::string_view b, std::string_view d, std::string_view e, int w,
                          int colunas) {
  return LinhaDeValores(SemAcento(a), {SemAcento(b), SemAcento(d), SemAcento(e)}, w, colunas - 3 * w);
}

std::string MontarFechamento(const TDadosFechamento &d, int colunas, bool letraAlta) {
  const int c = colunas;
  TPapel p(c, letraAlta);
  p.Inicio();
  // The double-size name is cut to c/2 because each character takes two columns; PrefixoLetra then
  // restores the body size before normal text resumes.
  p << kCentro << kNegrito << kGrande << Primeiros(MaiusculasAscii(SemAcento(d.empresaNome)), c / 2) << kLF
    << PrefixoLetra(letraAlta) << kSemNegrito << kEsquerda;
  if (!d.empresaCnpj.empty())
    p << Centralizar("CNPJ " + d.empresaCnpj, c) << kLF;
  p << kCentro << kNegrito << "FECHAMENTO DE CAIXA"sv << kLF << kSemNegrito << kEsquerda;
  if (!d.caixa.empty())
    p << Centralizar("Caixa " + d.caixa, c) << kLF;
  p.Separador();

  auto linha = [&p, c](std::string_view esquerda, std::string_view direita) {
    p << LinhaDuasColunas(esquerda, direita, c) << kLF;
  };
  // The c−10 cut leaves room for the "Operador" label and its separating space.
  linha("Operador", Primeiros(SemAcento(d.operador), c - 10));
  linha("Abertura", Data(d.abertura, TFormatoData::DiaHora));
  linha("Fechamento", Data(d.fechamento, TFormatoData::DiaHora));
  linha("Troco inicial", FormatarReaisCupom(d.trocoInicial));
  linha("Vendas em dinheiro", FormatarReaisCupom(d.vendasDinheiro));
  linha("Itens cancelados (" + std::to_string(d.itensCancelados) + ")",
        "-" + FormatarReaisCupom(d.valorItensCancelados));
  linha("Vendas canceladas (" + std::to_string(d.vendasCanceladas) + ")",
        "-" + FormatarReaisCupom(d.valorVendasCanceladas));
  linha("Atendimentos (vendas)", std::to_string(d.atendimentos));
  // The average ticket is printed only when there are sales, which avoids dividing by zero.
  if (d.atendimentos > 0)
    linha("Ticket medio", FormatarReaisCupom(d.vendaTotal / d.atendimentos));
  linha("Cupons fiscais emitidos (" + std::to_string(d.cuponsFiscais) + ")", FormatarReaisCupom(d.valorCuponsFiscais));

  // Ordem de criado_em; empates ficam na ordem em que vieram.
  std::vector<TMovFechamento> ordenados = d.movimentos;
  // A stable sort keeps movements with equal times in their incoming order; each section then
  // scans the whole sorted list.
  std::stable_sort(ordenados.begin(), ordenados.end(),
                   [](const TMovFechamento &x, const TMovFechamento &y) { return x.criado_em < y.criado_em; });
  for (const TSecaoMov &s : kSecoes)
    Movimentos(p, s, ordenados);

  TabelaFormas(p, d);

  // Totals add the unrounded per-form values; only the final difference is rounded to cents.
  double informado = 0, esperado = 0;
  for (size_t i = 0; i < kFormas.size(); ++i) {
    informado += d.informado[i];
    esperado += d.esperado[i];
  }
  p.Separador();
  p << kNegrito;
  linha("TOTAL EM MAOS", FormatarReaisCupom(informado));
  linha("TOTAL EM CAIXA", FormatarReaisCupom(esperado));
  linha("DIFERENCA", FormatarSinalCupom(ArredondarCentavos(informado - esperado)));
  p << kSemNegrito;

  p.Separador();
  linha("Caderneta (fiado)", FormatarReaisCupom(d.caderneta));
  p << Repetir('=', c) << kLF;
  p << kNegrito;
  linha("VENDA TOTAL DO CAIXA", FormatarReaisCupom(d.vendaTotal));
  p << kSemNegrito;
  // The paper is fed forward before the cut.
  p << "\n\n\n\n\n\n"sv << kCorte;
  return std::move(p.bytes);
}

std::string MontarMovimento(plat::TDateTime quando, std::string_view tipo, std::string_view motivo,
                            std::string_view empresaNome, int via, std::string_view caixa, std::string_view operador,
                            double valor, int colunas, bool letraAlta) {
  const int c = colunas;
  // Any tipo not matched below keeps the refund title.
  std::string_view titulo = "ESTORNO (DEVOLUCAO)";
  if (tipo == "sangria")
    titulo = "SANGRIA (RETIRADA)";
  else if (tipo == "reforco")
    titulo = "REFORCO (SUPRIMENTO)";
  else if (tipo == "despesa")
    titulo = "DESPESA PAGA DO CAIXA";

  TPapel p(c, letraAlta);
  p.Inicio();
  p << kCentro << kNegrito << Centralizar(empresaNome, c) << kLF << titulo << kLF << kSemNegrito << kEsquerda;
  p.Separador();
  // The date goes on the left and "Caixa N" on the right; an empty caixa leaves the right side
  // blank.
  p << LinhaDuasColunas(Data(quando, TFormatoData::DataHora), caixa.empty() ? "" : "Caixa " + std::string(caixa), c)
    << kLF;
  p << LinhaDuasColunas("Operador", Primeiros(SemAcento(operador), c - 10), c) << kLF;
  p << kNegrito << LinhaDuasColunas("VALOR", FormatarReaisCupom(valor), c) << kLF << kSemNegrito;
  if (!motivo.empty())
    p << "Motivo: "sv << SemAcento(motivo) << kLF;
  p.Separador();
  // "Assinatura: " is 12 characters, so the underscores fill the rest of the line.
  p << "\n\n"sv
    << "Assinatura: "sv << Repetir('_', c - 12) << "\n\n"sv;
  p << Centralizar("Via " + std::to_string(via) + " de 2", c) << kLF;
  p << "\n\n\n\n\n"sv << kCorte;
  return std::move(p.bytes);
}
