/*
 * Provides text helpers for a fixed-width paper and builds the sale receipt and the NFC-e DANFE.
 * Each builder writes into a TPapel: Inicio comes first, then text and formatting commands, and
 * finally the paper feed and kCorte. The builders return the bytes field. Ajustar, Centralizar,
 * LinhaDuasColunas and QuebrarTexto count bytes, and most of them strip accents first so that
 * bytes match columns. Large text is fitted at half the column count, and PrefixoLetra follows it
 * to restore the chosen letter size.
 */
#include "devices/uescpos.h"

#include "core/utexto.h"
#include "devices/uqrcode.h"

#include <cmath>
#include <cstdio>

using namespace std::literals;

using namespace EscPosCmd;

namespace {

std::string_view AparaEsquerda(std::string_view s) {
  while (!s.empty() && s.front() == ' ')
    s.remove_prefix(1);
  return s;
}

std::string_view AparaDireita(std::string_view s) {
  while (!s.empty() && s.back() == ' ')
    s.remove_suffix(1);
  return s;
}

// A negative n gives an empty view; an n past the end gives the whole text.
std::string_view Primeiros(std::string_view s, int n) {
  return s.substr(0, n < 0 ? 0 : size_t(n));
}

std::string DataHoraCupom(plat::TDateTime t) {
  if (!std::isfinite(t) || std::fabs(t) > 3e6) // fora de qualquer data do calendário: não arrisca a conversão
    t = 0;
  plat::DateTimeParts p = plat::DecodeDateTime(t);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%02d/%02d/%04d %02d:%02d", p.dia, p.mes, p.ano, p.hora, p.min);
  return buf;
}

} // namespace

// Only ASCII a–z are changed; every other byte, including UTF-8 sequences, stays as it is.
std::string MaiusculasAscii(std::string_view texto) {
  std::string r(texto);
  for (char &c : r)
    if (c >= 'a' && c <= 'z')
      c = char(c - 'a' + 'A');
  return r;
}

std::string FormatarReaisCupom(double x) {
  // Replaces each U+00A0 from FormatarReais with a plain space.
  return TrocarTudo(FormatarReais(x), "\u00A0", " ");
}

std::string FormatarValorCupom(double x) {
  // Drops "R$ " and leaves only the number.
  return TrocarTudo(FormatarReaisCupom(x), "R$ ", "");
}

std::string FormatarSinalCupom(double x) {
  // Zero gets "+".
  return (x >= 0 ? "+" : "-") + FormatarReaisCupom(std::fabs(x));
}

std::string FormatarQtd(double x) {
  return FormatarTresCasas(std::fabs(x));
}

// Cuts to w, then pads to exactly w: ("12", 5, true) gives "   12". A w of zero or less gives "".
std::string Ajustar(std::string_view texto, int w, bool aDireita) {
  std::string r(Primeiros(texto, w));
  const size_t falta = w > 0 && r.size() < size_t(w) ? size_t(w) - r.size() : 0;
  if (aDireita)
    r.insert(0, falta, ' ');
  else
    r.append(falta, ' ');
  return r;
}

// Pads on the left only, with half the spare room rounded down: "ABC" at width 8 gets 2 spaces.
// There is no right padding.
std::string Centralizar(std::string_view texto, int w) {
  std::string r(Primeiros(SemAcento(texto), w));
  const int n = int(r.size());
  if (w > n)
    r.insert(0, size_t((w - n) / 2), ' ');
  return r;
}

// The right side is kept whole, and the left side is cut to leave at least one space. For example,
// "Total" with "R$ 10,00" at w 20 gives 5 + 7 spaces + 8 = 20 bytes. When the right side alone
// exceeds w, the line runs past w.
std::string LinhaDuasColunas(std::string_view esquerda, std::string_view direita, int w) {
  const std::string d = SemAcento(direita);
  std::string e(Primeiros(SemAcento(esquerda), w - int(d.size()) - 1));
  const int espacos = w - int(e.size()) - int(d.size());
  e.append(size_t(espacos < 1 ? 1 : espacos), ' ');
  return e + d;
}

std::string Repetir(char ch, int n) {
  return std::string(size_t(n < 0 ? 0 : n), ch);
}

// Trims both ends, then cuts off lines of at most w bytes until the rest fits.
void QuebrarTexto(std::vector<std::string> &lista, std::string_view texto, int w) {
  if (w < 1)
    w = 1; // largura zero ou negativa nunca terminaria: uma letra por linha
  const std::string dobrado = SemAcento(texto);
  std::string_view resto = AparaDireita(AparaEsquerda(dobrado));
  const size_t largura = size_t(w);
  while (resto.size() > largura) {
    // Espaço nas posições w+1 até 3 (contando de 1): uma palavra que termina na coluna w fica na linha.
    size_t corte = largura;
    // Searches 1-based positions w+1 down to 3 for a space and cuts just before it; with no space
    // found, the cut falls hard at w. Example: w 10 and "abcdefghij klm" finds a space at position
    // 11, so the lines are "abcdefghij" and "klm".
    for (size_t pos = largura + 1; pos >= 3; --pos)
      if (pos <= resto.size() && resto[pos - 1] == ' ') {
        corte = pos - 1;
        break;
      }
    // Each line is trimmed on the right and the rest on the left, so no line starts or ends with
    // spaces.
    lista.emplace_back(AparaDireita(resto.substr(0, corte)));
    resto = AparaEsquerda(resto.substr(corte));
  }
  if (!resto.empty())
    lista.emplace_back(resto);
}

std::string PrefixoLetra(bool letraAlta) {
  // The high-letter variant appends more command bytes after the common prefix.
  return letraAlta ? std::string("\x1D\x21\x00\x1B\x21\x10\x1B\x33\x3C"sv) : std::string("\x1D\x21\x00"sv);
}

std::string ComandoGaveta() {
  return std::string("\x1B\x70\x00\x19\xFA\x1B\x70\x01\x19\xFA"sv);
}

// ---- montagem ----

TPapel::TPapel(int colunas_, bool letraAlta_) : colunas(colunas_), letraAlta(letraAlta_) {}

// Must be the first write of a slip, since it also sets the letter size.
void TPapel::Inicio() {
  *this << "\x1B\x40\x1B\x4D\x00"sv << PrefixoLetra(letraAlta);
}

void TPapel::Linha(std::string_view texto) {
  std::vector<std::string> linhas;
  QuebrarTexto(linhas, texto, colunas);
  for (const std::string &l : linhas)
    *this << l << kLF;
}

// Sends kGrande itself, wraps at half width, then restores the letter size with PrefixoLetra.
void TPapel::LinhaGrande(std::string_view texto) {
  *this << kGrande;
  std::vector<std::string> linhas;
  QuebrarTexto(linhas, texto, colunas / 2);
  for (const std::string &l : linhas)
    *this << l << kLF;
  *this << PrefixoLetra(letraAlta);
}

void TPapel::Separador() {
  *this << Repetir('-', colunas) << kLF;
}

std::string MontarCupomVenda(const TDadosCupom &dados, int colunas, bool letraAlta) {
  const int c = colunas;
  const int h = c / 2;
  TPapel p(c, letraAlta);
  p.Inicio();

  p << kCentro << kNegrito;
  // Accents are stripped before uppercasing because MaiusculasAscii maps only ASCII letters.
  p.LinhaGrande(MaiusculasAscii(SemAcento(dados.empresaNome)));
  p << kSemNegrito;
  if (!dados.empresaCnpj.empty())
    p.Linha("CNPJ " + dados.empresaCnpj);
  if (!dados.empresaEndereco.empty())
    p.Linha(dados.empresaEndereco);
  if (!dados.empresaTelefone.empty())
    p.Linha("Tel: " + dados.empresaTelefone);
  if (!dados.empresaEmail.empty())
    p.Linha(dados.empresaEmail);
  if (dados.reimpressao)
    p << kNegrito << "*** REIMPRESSAO ***"sv << kLF << kSemNegrito;
  p << kEsquerda;
  p.Separador();
  // The large sale number is printed only on an original, not on a reprint.
  if (!dados.reimpressao) {
    p << kCentro << kNegrito;
    p.LinhaGrande("VENDA " + std::to_string(dados.numero));
    p << kSemNegrito << kEsquerda;
  }

  const std::string data = DataHoraCupom(dados.dataHora);
  // With a caixa, the date sits on the left and "Caixa X" on the right of one line.
  p << (dados.caixa.empty() ? data : LinhaDuasColunas(data, "Caixa " + dados.caixa, c)) << kLF;
  if (!dados.operador.empty())
    p << LinhaDuasColunas("Operador", Primeiros(SemAcento(dados.operador), c - 10), c) << kLF;
  if (!dados.cliente.empty()) {
    p.Separador();
    p << kNegrito;
    // Turns a spaced em dash into " - ".
    p.Linha(TrocarTudo(dados.cliente, " \u2014 ", " - "));
    p << kSemNegrito;
  }
  if (!dados.enderecoEntrega.empty()) {
    p.Separador();
    p << kCentro << kNegrito << "*** ENTREGA ***"sv << kLF << kSemNegrito << kEsquerda;
    p.Linha(dados.enderecoEntrega);
  }

  p.Separador();
  p << kNegrito << LinhaDuasColunas("ITEM", "TOTAL", c) << kLF << kSemNegrito;
  for (const TItemCupom &it : dados.itens) {
    p << kNegrito;
    p.Linha(it.nome);
    p << kSemNegrito;
    const std::string esquerda =
        SemAcento(FormatarQtd(it.quantidade) + " " + it.unidade + " x " + FormatarReaisCupom(it.preco));
    const std::string total = FormatarReaisCupom(ArredondarCentavos(it.quantidade * it.preco));
    // Uses one line when the left text, one space and the total fit within c.
    if (int(esquerda.size()) <= c - int(total.size()) - 1) {
      p << LinhaDuasColunas(esquerda, total, c) << kLF;
    } else {
      // Cortar a esquerda poria um preço errado no papel ("R$ 1.234,"): quantidade e preço numa linha,
      // o total alinhado à direita na seguinte.
      p.Linha(esquerda);
      // The total is right-aligned at width c, or at its own width when it is wider than c.
      p << Ajustar(total, std::max(c, int(total.size())), true) << kLF;
    }
  }
  p.Separador();

  const std::string n = std::to_string(dados.itens.size());
  // A discount of up to 0.004 counts as none, and only the item count is printed.
  if (dados.desconto <= 0.004) {
    p << LinhaDuasColunas("Itens", n, c) << kLF;
  } else {
    p << LinhaDuasColunas("Subtotal (" + n + (dados.itens.size() == 1 ? " item" : " itens") + ")",
                          FormatarReaisCupom(dados.subtotal), c)
      << kLF;
    p << LinhaDuasColunas("Desconto", "-" + FormatarReaisCupom(dados.desconto), c) << kLF;
  }

  const std::string t = FormatarReaisCupom(dados.total);
  // With c 32, h is 16. "R$ 1.234,56" needs 11 + 6 = 17 > 16, so it prints at full width with
  // kAltaSo. "R$ 123,45" needs 15, so it prints under kGrande at h.
  if (h < int(t.size()) + 6)
    p << kNegrito << kAltaSo << LinhaDuasColunas("TOTAL", t, c);
  else
    p << kNegrito << kGrande << LinhaDuasColunas("TOTAL", t, h);
  p << kLF << PrefixoLetra(letraAlta) << kSemNegrito;

  // Printed only when the bill is split among more than one person.
  if (dados.divididoPor > 1)
    p << "Conta dividida por " + std::to_string(dados.divididoPor) + " pessoas" << kLF;
  for (const TPagCupom &pg : dados.pagamentos) {
    p << kNegrito << LinhaDuasColunas(pg.forma, FormatarReaisCupom(pg.valor), c) << kLF << kSemNegrito;
    // The received and change lines appear only when positive.
    if (pg.recebido > 0)
      p << LinhaDuasColunas("  Recebido", FormatarReaisCupom(pg.recebido), c) << kLF;
    if (pg.troco > 0)
      p << LinhaDuasColunas("  Troco", FormatarReaisCupom(pg.troco), c) << kLF;
  }

  p << kLF << kCentro << kNegrito;
  p.LinhaGrande("Obrigado pela preferencia!");
  p << kSemNegrito << "Volte sempre."sv << kLF;
  p.Linha("Comprovante - sem valor fiscal.");
  p.Separador();
  p << kEsquerda << "\n\n\n\n\n\n"sv << kCorte;
  return std::move(p.bytes);
}

// ---- DANFE ----

namespace {

// Quantidade na forma decimal mais curta, com vírgula e até três casas: 2; 0,5; 1,235.
std::string QuantidadeCurta(double q) {
  char buf[64];
  // A non-finite value prints as 0. "%.3f" is then trimmed: 2 gives "2.000" and then "2"; 1.2349
  // gives "1.235" and then "1,235".
  std::snprintf(buf, sizeof buf, "%.3f", std::isfinite(q) ? q : 0.0);
  std::string r = buf;
  while (r.back() == '0')
    r.pop_back();
  if (r.back() == '.')
    r.pop_back();
  if (r == "-0")
    r = "0";
  for (char &ch : r)
    if (ch == '.')
      ch = ',';
  return r;
}

} // namespace

std::string MontarDanfe(const TDanfe &d, int colunas, bool letraAlta, std::string_view modoQr) {
  const int c = colunas;
  const int h = c / 2;
  TPapel p(c, letraAlta);
  const auto linhaCentro = [&](std::string_view texto) { p << Centralizar(texto, c) << kLF; };
  // tpEmis "9" prints the contingency banner twice, and replaces the protocol with "pending
  // authorisation".
  const bool contingencia = d.tpEmis == "9";
  p.Inicio();

  p << kCentro << kNegrito;
  p.LinhaGrande(MaiusculasAscii(SemAcento(d.empresaNome)));
  p << kSemNegrito;
  if (!d.empresaCnpj.empty())
    linhaCentro("CNPJ " + d.empresaCnpj);
  if (!d.empresaEndereco.empty()) {
    std::vector<std::string> linhas;
    QuebrarTexto(linhas, d.empresaEndereco, c);
    for (const std::string &l : linhas)
      linhaCentro(l);
  }
  linhaCentro("DANFE NFC-e");
  linhaCentro("Documento Auxiliar da Nota");
  linhaCentro("Fiscal de Consumidor Eletronica");
  if (contingencia)
    p << kNegrito << Centralizar("EMITIDA EM CONTINGENCIA", c) << kLF << kSemNegrito;
  p << kEsquerda;
  p.Separador();

  p << LinhaDuasColunas("DESCRICAO", "TOTAL", c) << kLF;
  double quantidades = 0;
  int numero = 0;
  for (const TItemDanfe &it : d.itens) {
    char n[16];
    // Two-digit item number, "01 ", placed before the name and cut with it.
    std::snprintf(n, sizeof n, "%.2d ", ++numero);
    p << Primeiros(SemAcento(n + it.nome), c) << kLF;
    // O total da linha é a conta do papel (unitário × quantidade em centavos), não o do XML.
    p << LinhaDuasColunas("  " + QuantidadeCurta(it.quantidade) + " x " + FormatarReaisCupom(it.valorUnitario),
                          FormatarReaisCupom(ArredondarCentavos(it.valorUnitario * it.quantidade)), c)
      << kLF;
    // Adds quantities, not the number of lines, for "Qtd. total de itens".
    quantidades += it.quantidade;
  }
  p.Separador();
  p << LinhaDuasColunas("Qtd. total de itens", FormatarQtd(quantidades), c) << kLF;
  p << kNegrito << kGrande << LinhaDuasColunas("TOTAL R$", FormatarValorCupom(d.total), h) << kLF
    << PrefixoLetra(letraAlta) << kSemNegrito;
  p << LinhaDuasColunas("Forma de pagamento", d.formaPagamento, c) << kLF;
  if (!d.infCpl.empty())
    p.Linha(d.infCpl);
  p.Separador();

  if (!d.consumidorDoc.empty())
    p << Primeiros(SemAcento("Consumidor: " + d.consumidorDoc), c) << kLF;
  else
    linhaCentro("CONSUMIDOR NAO IDENTIFICADO");
  // O número do caixa vem do ajuste do suporte: dobrado e cortado como a linha da operadora.
  const std::string caixa = SemAcento("Caixa: " + d.caixa);
  // With both present, operator and caixa share a line, and the caixa part is cut to half width.
  if (!d.operador.empty() && !d.caixa.empty())
    p << LinhaDuasColunas("Operador: " + d.operador, Primeiros(caixa, h), c) << kLF;
  else if (!d.operador.empty())
    p << Primeiros(SemAcento("Operador: " + d.operador), c) << kLF;
  else if (!d.caixa.empty())
    p << Primeiros(caixa, c) << kLF;
  p.Separador();

  p << LinhaDuasColunas("Numero: " + d.nNF, "Serie: " + d.serie, c) << kLF;
  if (contingencia) {
    p << kNegrito << Centralizar("EMITIDA EM CONTINGENCIA", c) << kLF << Centralizar("Pendente de autorizacao", c)
      << kLF << kSemNegrito;
  } else {
    p << Primeiros(SemAcento("Protocolo: " + d.nProt), c) << kLF;
    if (!d.dhRecbto.empty())
      p << "Autorizada: " << SemAcento(d.dhRecbto) << kLF;
  }

  linhaCentro("Chave de acesso");
  std::string grupos[2];
  // The key goes in groups of 4 characters. The first 6 groups go on line one and the rest on line
  // two, so a 44-character key prints as 6 groups and then 5.
  for (size_t i = 0, g = 0; i < d.chave.size(); i += 4, ++g) {
    std::string &linha = grupos[g < 6 ? 0 : 1];
    if (!linha.empty())
      linha += ' ';
    linha += d.chave.substr(i, 4);
  }
  for (const std::string &l : grupos)
    if (!l.empty())
      linhaCentro(l);
  linhaCentro("Consulte pela chave em:");
  const std::string url = SemAcento(d.urlChave);
  // The URL is split into chunks of c bytes, each centred; a c of zero or less prints none.
  for (size_t i = 0; c > 0 && i < url.size(); i += size_t(c))
    linhaCentro(std::string_view(url).substr(i, size_t(c)));
  // Um texto que nenhum símbolo comporta daria um QR errado ou nenhum: fica de fora.
  if (!d.qrCode.empty() && d.qrCode.size() <= kMaiorTextoQr)
    p << kLF << BlocoQRCode(d.qrCode, modoQr, c) << kEsquerda;

  // tpAmb "2" adds the homologation banner before the feed and cut.
  if (d.tpAmb == "2") {
    p.Separador();
    p << kNegrito << Centralizar("EMITIDA EM HOMOLOGACAO", c) << kLF << Centralizar("SEM VALOR FISCAL", c) << kLF
      << kSemNegrito;
  }
  p << "\n\n\n\n\n\n"sv << kCorte;
  return std::move(p.bytes);
}
