/*
 * Builds the consumption-check slip as printer bytes in a TPapel. It prints a centred company
 * header, the account title in large letters and the date passed in by the caller. Each item gets
 * a name line and an amount line, followed by the totals, then the slip feeds paper and cuts.
 */
#include "devices/uconferencia.h"

#include "core/utexto.h"
#include "devices/uescpos.h"

#include <algorithm>
#include <cstdio>

using namespace EscPosCmd;

namespace {

// Os números do papel com a vírgula do caixa, qualquer que seja o formato do processo.
const TFormatoNumero kFormatoVirgula{',', '.'};

std::string DataHora(plat::TDateTime t) {
  const auto p = plat::DecodeDateTime(t);
  char b[32];
  std::snprintf(b, sizeof b, "%02d/%02d/%04d %02d:%02d", p.dia, p.mes, p.ano, p.hora, p.min);
  return b;
}

// Cuts bytes only and leaves accents in place; every caller here passes SemAcento text.
std::string Primeiros(const std::string &texto, int n) {
  return texto.substr(0, static_cast<size_t>(std::max(0, n)));
}

} // namespace

std::string MontarConferencia(const TDadosConferencia &d, int colunas, bool letraAlta, plat::TDateTime agora) {
  // h, half the width, is the width used under kGrande, as elsewhere in the paper code.
  const int c = colunas, h = c / 2;
  TPapel p(c, letraAlta);
  const auto centro = [&](std::string_view texto) { p << Centralizar(texto, c) << kLF; };
  p.Inicio();
  p << kCentro << kNegrito;
  centro(d.empresaNome);
  p << kSemNegrito;
  if (!d.empresaCnpj.empty())
    centro("CNPJ " + d.empresaCnpj);
  if (!d.empresaEndereco.empty()) {
    std::vector<std::string> linhas;
    QuebrarTexto(linhas, d.empresaEndereco, c);
    for (const auto &l : linhas)
      centro(l);
  }
  if (!d.empresaTelefone.empty())
    centro("Tel: " + d.empresaTelefone);
  p << kNegrito;
  centro("CONFERENCIA DE CONSUMO");
  p << kSemNegrito;
  centro("NAO E DOCUMENTO FISCAL");
  p << kEsquerda;
  p.Separador();
  p << kNegrito << kGrande << Primeiros(SemAcento(d.referencia), h) << kLF << PrefixoLetra(letraAlta) << kSemNegrito;
  p << LinhaDuasColunas("Data/Hora", DataHora(agora), c) << kLF;
  p.Separador();
  // Items pair up by index; any extra entries in a longer vector are ignored.
  const size_t n = std::min({d.nomes.size(), d.precos.size(), d.quantidades.size()});
  for (size_t i = 0; i < n; ++i) {
    p << Primeiros(SemAcento(d.nomes[i]), c) << kLF;
    p << LinhaDuasColunas(NumeroAteCasas(d.quantidades[i], 3, kFormatoVirgula) + " x " +
                              FormatarReaisCupom(d.precos[i]),
                          FormatarReaisCupom(ArredondarCentavos(d.precos[i] * d.quantidades[i])), c)
      << kLF;
  }
  p.Separador();
  // Subtotal and service fee are printed only when the fee is positive.
  if (d.taxaValor > 0) {
    p << LinhaDuasColunas("Subtotal", FormatarReaisCupom(d.subtotal), c) << kLF;
    p << LinhaDuasColunas("Taxa de servico " + NumeroAteCasas(d.taxaPct, 2, kFormatoVirgula) + "%",
                          FormatarReaisCupom(d.taxaValor), c)
      << kLF;
  }
  // The total is fitted at half width under kGrande, and PrefixoLetra then returns to the chosen
  // letter size.
  p << kNegrito << kGrande << LinhaDuasColunas("TOTAL", FormatarReaisCupom(d.total), h) << kLF
    << PrefixoLetra(letraAlta) << kSemNegrito;
  p << kLF << kCentro << "Confira os itens antes de pagar." << kLF << kEsquerda;
  p << std::string(6, '\n') << kCorte;
  return p.bytes;
}
