/*
 * Builds the cancellation slips as printer bytes in a TPapel. Both builders start with Cabecalho,
 * which prints the company, the slip title and the server's current date, plus the caixa, operator
 * and releaser lines when they are given. Both end with Rodape, which prints the title in large
 * letters, restores the letter size, feeds paper and cuts. Rodape then returns the gathered bytes.
 */
#include "devices/ucancelamento.h"

#include "core/net/usessao.h"
#include "core/utexto.h"

#include <cstdio>

namespace {

constexpr TFormatoNumero kVirgula{',', '.'};

// Strips accents first, then keeps at most n bytes; n of zero or less gives "".
std::string Primeiros(const std::string &texto, int n) {
  const std::string d = SemAcento(texto);
  return n <= 0 ? std::string() : d.substr(0, size_t(n));
}

// The server's current time, decoded and printed as dd/mm/yyyy hh:mm.
std::string DataHoraAgora() {
  const auto p = plat::DecodeDateTime(AgoraServidor());
  char s[32];
  std::snprintf(s, sizeof s, "%02d/%02d/%04d %02d:%02d", p.dia, p.mes, p.ano, p.hora, p.min);
  return s;
}

void Cabecalho(TPapel &p, const std::string &empresaNome, const std::string &operador, const std::string &liberadoPor,
               const std::string &caixa) {
  using namespace EscPosCmd;
  const int c = p.colunas;
  p.Inicio();
  p << kCentro << kNegrito << Centralizar(Primeiros(empresaNome, c), c) << kLF
    << Centralizar("COMPROVANTE DE CANCELAMENTO", c) << kLF << kSemNegrito << kEsquerda;
  p.Separador();
  p << LinhaDuasColunas("Data/Hora", DataHoraAgora(), c) << kLF;
  if (!caixa.empty())
    p << LinhaDuasColunas("Caixa", caixa, c) << kLF;
  if (!operador.empty())
    p << LinhaDuasColunas("Operador", Primeiros(operador, c - 10), c) << kLF;
  if (!liberadoPor.empty())
    p << LinhaDuasColunas("Liberado por", Primeiros(liberadoPor, c - 14), c) << kLF;
  p.Separador();
}

std::string Rodape(TPapel &p, const std::string &titulo) {
  using namespace EscPosCmd;
  p << kLF << kCentro << kNegrito << kGrande << titulo << kLF << PrefixoLetra(p.letraAlta) << kSemNegrito << kEsquerda
    << "\n\n\n\n\n\n"
    << kCorte;
  return p.bytes;
}

} // namespace

std::string QuantidadePapel(double q) {
  std::string s = NumeroEmTexto(q, 3, kVirgula);
  if (s.find(',') != std::string::npos) {
    while (s.back() == '0')
      s.pop_back();
    if (s.back() == ',')
      s.pop_back();
  }
  return s == "-0" ? "0" : s;
}

std::string MontarCancelamentoItens(const std::string &titulo, const std::string &empresaNome,
                                    const std::string &operador, bool mostrarTotal,
                                    const std::vector<TItemCancelado> &itens, const std::string &liberadoPor,
                                    const std::string &caixa, int colunas, bool letraAlta) {
  using namespace EscPosCmd;
  TPapel p(colunas, letraAlta);
  const int c = p.colunas;
  Cabecalho(p, empresaNome, operador, liberadoPor, caixa);
  double soma = 0;
  int n = 0;
  for (const TItemCancelado &it : itens) {
    // Each line is rounded to cents before it is added, so the total matches the sum of the
    // printed lines. The sum is rounded once more for display.
    const double valor = ArredondarCentavos(it.preco * it.quantidade);
    soma += valor;
    std::string nome = SemAcento(it.nome);
    // Items are numbered "01. ", "02. " only when there is more than one.
    if (itens.size() > 1) {
      char num[16];
      std::snprintf(num, sizeof num, "%02d. ", ++n);
      nome = num + nome;
    }
    p << Primeiros(nome, c) << kLF;
    p << LinhaDuasColunas("   " + QuantidadePapel(it.quantidade) + " " + it.unidade + " x " +
                              FormatarReaisCupom(it.preco),
                          FormatarReaisCupom(valor), c)
      << kLF;
  }
  p.Separador();
  if (mostrarTotal) {
    p << LinhaDuasColunas("Total cancelado", FormatarReaisCupom(ArredondarCentavos(soma)), c) << kLF;
    p.Separador();
  }
  return Rodape(p, titulo);
}

std::string MontarCancelamentoVenda(const std::string &empresaNome, const std::string &operador,
                                    const std::string &caixa, bool nfceCancelada, double total, int numero,
                                    const std::string &hora, const std::string &forma, const std::string &motivo,
                                    const std::string &liberadoPor, int colunas, bool letraAlta) {
  using namespace EscPosCmd;
  TPapel p(colunas, letraAlta);
  const int c = p.colunas;
  Cabecalho(p, empresaNome, operador, liberadoPor, caixa);
  // With numero below 1 the number is left out, and the line is cut to the width.
  p << Primeiros(numero >= 1 ? "Venda no " + std::to_string(numero) + " das " + hora : "Venda das " + hora, c) << kLF;
  if (!forma.empty())
    p << LinhaDuasColunas("Forma", SemAcento(forma), c) << kLF;
  p << LinhaDuasColunas("Total cancelado", FormatarReaisCupom(total), c) << kLF;
  if (nfceCancelada)
    p << LinhaDuasColunas("NFC-e", "cancelada na SEFAZ", c) << kLF;
  p.Separador();
  std::vector<std::string> linhas;
  // The reason is wrapped to the paper width, with its label included in the wrap.
  QuebrarTexto(linhas, "Motivo: " + motivo, c);
  for (const std::string &l : linhas)
    p << l << kLF;
  p.Separador();
  return Rodape(p, "VENDA CANCELADA");
}
