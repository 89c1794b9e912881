/*
 * Text helpers for the till: trimming and replacing, UTF-8-aware character counting and deletion,
 * money and number formatting with a chosen decimal separator, strict number parsing, base64
 * decoding, accent stripping and lowercasing of accented letters, and CPF/CNPJ validation and
 * masking. Money formatting goes through DigitosArredondados, which returns the absolute value,
 * scaled and rounded half to even, as a digit string. The callers then split that string into
 * integer and fractional parts and add the sign themselves. RelogioServidor is a replaceable
 * function pointer that EhNatal reads for the current date.
 */
#include "core/utexto.h"

#include "platform/text.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

const TFormatoNumero FormatoPonto{'.', ','};

// Starts as plat::Now and can be pointed elsewhere; EhNatal falls back to plat::Now when it is
// null.
plat::TDateTime (*RelogioServidor)() = plat::Now;

namespace {

// |valor| × escala arredondado ao inteiro (metade exata vai para o par), em dígitos decimais com ao menos
// casas + 1 dígitos. O inteiro sai do próprio double, sem passar por int64: valores enormes não estouram.
std::string DigitosArredondados(double valor, double escala, int casas) {
  double v = std::nearbyint(std::fabs(valor) * escala);
  if (!std::isfinite(v))
    v = 0; // NaN ou infinito não é um valor que se mostre; vira zero em vez de lixo na tela
  // Big enough for a fixed-notation double with no decimals, since the largest finite double has
  // 309 integer digits.
  char buf[400];
  auto [fim, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 0);
  std::string d = ec == std::errc() ? std::string(buf, fim) : std::string("0");
  // Zero-pads so the caller can always split off casas digits: 0.05 at scale 100 gives "5", padded
  // to "005", shown as 0,05.
  if (d.size() < size_t(casas) + 1)
    d.insert(0, size_t(casas) + 1 - d.size(), '0');
  return d;
}

std::string AgruparMilhar(const std::string &inteiro) {
  std::string r;
  size_t n = inteiro.size();
  for (size_t i = 0; i < n; ++i) {
    // Puts a dot before each group of three, counted from the right: "1234567" becomes
    // "1.234.567".
    if (i > 0 && (n - i) % 3 == 0)
      r.push_back('.');
    r.push_back(inteiro[i]);
  }
  return r;
}

bool Continuacao(unsigned char b) {
  return (b & 0xC0) == 0x80;
}

} // namespace

std::string_view Aparado(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ')
    s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ')
    s.remove_suffix(1);
  return s;
}

std::string Aparar(std::string_view texto) {
  return std::string(Aparado(texto));
}

std::string TrocarTudo(std::string s, std::string_view de, std::string_view para) {
  if (de.empty())
    return s;
  // The next search starts after the inserted text, so a replacement that contains de does not
  // loop forever.
  for (size_t p = s.find(de); p != std::string::npos; p = s.find(de, p + para.size()))
    s.replace(p, de.size(), para);
  return s;
}

size_t ContarCaracteres(std::string_view texto) {
  size_t n = 0;
  for (char c : texto)
    n += Continuacao(static_cast<unsigned char>(c)) ? 0 : 1;
  return n;
}

void TirarUltimoCaractere(std::string &texto) {
  // Pops continuation bytes until it has popped the lead byte of the last character; on empty text
  // it does nothing.
  while (!texto.empty()) {
    const bool inicio = !Continuacao(static_cast<unsigned char>(texto.back()));
    texto.pop_back();
    if (inicio)
      break;
  }
}

std::string TextoCodigoOuSenha(std::string_view digitado) {
  // Up to four digits are shown as typed; longer input, or input with other characters, is masked
  // with one three-byte mark per character.
  bool numeros = !digitado.empty() && digitado.size() <= 4;
  for (char ch : digitado)
    numeros = numeros && ch >= '0' && ch <= '9';
  if (numeros || digitado.empty())
    return std::string(digitado);
  std::string pontos;
  for (size_t i = 0; i < ContarCaracteres(digitado); ++i)
    pontos += "\xE2\x80\xA2";
  return pontos;
}

bool CaractereImprimivel(std::string_view c) {
  if (c.empty())
    return false;
  const unsigned char b = static_cast<unsigned char>(c[0]);
  // Looks only at the first byte, or two: C0 controls, DEL, a stray continuation byte and the C1
  // range are rejected.
  if (b < 0x20 || b == 0x7F || Continuacao(b))
    return false;
  return !(b == 0xC2 && c.size() > 1 && static_cast<unsigned char>(c[1]) < 0xA0); // C1: U+0080 … U+009F
}

std::string FormatarReais(double valor) {
  // For 1234.5 the digits are "123450": the last two become the cents and the rest is grouped as
  // "1.234", giving R$ 1.234,50 with a non-breaking space.
  std::string d = DigitosArredondados(valor, 100, 2);
  std::string r = valor < 0 ? "-" : "";
  // O sinal fica mesmo quando o valor arredonda a zero centavos.
  r += "R$\u00A0" + AgruparMilhar(d.substr(0, d.size() - 2)) + "," + d.substr(d.size() - 2);
  return r;
}

std::string FormatarTresCasas(double valor) {
  std::string d = DigitosArredondados(valor, 1000, 3);
  return (valor < 0 ? "-" : "") + d.substr(0, d.size() - 3) + "," + d.substr(d.size() - 3);
}

std::string FormatarDuasCasas(std::string_view digitos) {
  std::string_view s = Aparado(digitos);
  bool negativo = !s.empty() && s.front() == '-';
  if (!s.empty() && (s.front() == '-' || s.front() == '+'))
    s.remove_prefix(1);
  // Lido como inteiro de 64 bits: sem dígitos, com lixo ou estourando, vale 0.
  int64_t centavos = 0;
  // The front-digit check also rejects a second sign such as "--5", which from_chars alone would
  // read as -5.
  auto [fim, ec] = std::from_chars(s.data(), s.data() + s.size(), centavos);
  if (s.empty() || s.front() < '0' || s.front() > '9' || ec != std::errc() || fim != s.data() + s.size())
    centavos = 0;
  // O sinal vai na frente ("-0,05"), não no meio dos centavos.
  char buf[48];
  // centavos is never negative here; 12345 prints as 123,45 and 5 prints as 0,05.
  std::snprintf(buf, sizeof buf, "%s%lld,%02lld", negativo && centavos != 0 ? "-" : "", (long long)(centavos / 100),
                (long long)(centavos % 100));
  return buf;
}

std::string FormatarHora(plat::TDateTime dataHora) {
  if (!std::isfinite(dataHora))
    return "00:00:00";
  plat::DateTimeParts p = plat::DecodeDateTime(dataHora);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", p.hora, p.min, p.seg);
  return buf;
}

bool EhNatal(plat::TDateTime data) {
  if (!std::isfinite(data))
    return false;
  plat::DateTimeParts p = plat::DecodeDateTime(data);
  // The season runs from November 16 through January 6, both days included.
  return (p.mes == 11 && p.dia > 15) || p.mes == 12 || (p.mes == 1 && p.dia <= 6);
}

bool EhNatal() {
  return EhNatal(RelogioServidor ? RelogioServidor() : plat::Now());
}

std::string NumeroEmTexto(double valor, int casas, const TFormatoNumero &formato) {
  if (!std::isfinite(valor))
    valor = 0;
  char buf[400];
  auto [fim, ec] = std::to_chars(buf, buf + sizeof buf, valor, std::chars_format::fixed, casas < 0 ? 0 : casas);
  std::string r = ec == std::errc() ? std::string(buf, fim) : std::string("0");
  for (char &c : r)
    if (c == '.')
      c = formato.SeparadorDecimal;
  return r;
}

std::string NumeroAteCasas(double valor, int casas, const TFormatoNumero &formato) {
  // Trailing zeros are cut only when the text has a separator, so 100 keeps its zeros, while 3.00
  // at two places becomes "3".
  std::string r = NumeroEmTexto(valor, casas, formato);
  if (r.find(formato.SeparadorDecimal) != std::string::npos) {
    while (!r.empty() && r.back() == '0')
      r.pop_back();
    if (!r.empty() && r.back() == formato.SeparadorDecimal)
      r.pop_back();
  }
  // A small negative that rounds away, such as -0.001 at two places, would otherwise be left as
  // minus zero.
  if (r == "-0")
    r = "0";
  return r;
}

bool TextoEmNumero(std::string_view texto, double &valor, const TFormatoNumero &formato) {
  std::string_view s = Aparado(texto);
  if (!s.empty() && s.front() == '+')
    s.remove_prefix(1);
  std::string t(s);
  for (char &c : t) {
    if (c == formato.SeparadorDecimal)
      c = '.';
    else if (c == '.' || c == 'e' || c == 'E' || !(c == '-' || (c >= '0' && c <= '9')))
      return false; // só dígitos, um sinal e o separador decimal do formato
  }
  double v = 0;
  auto [fim, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  // Empty text, partial parses and out-of-range results are rejected, and valor is left untouched
  // on failure.
  if (t.empty() || ec != std::errc() || fim != t.data() + t.size() || !std::isfinite(v))
    return false;
  valor = v;
  return true;
}

double ArredondarCentavos(double valor) {
  // nearbyint no modo padrão de arredondamento leva o meio ao par.
  return std::nearbyint(valor * 100.0) / 100.0;
}

int64_t EmCentavos(double reais) {
  // nearbyint rounds half to even before llround converts, so 0.125 gives 12 cents, not 13.
  return std::llround(std::nearbyint(reais * 100.0));
}

bool DeBase64(std::string_view t, std::string &saida, size_t maximo) {
  saida.clear();
  uint32_t acc = 0;
  int bits = 0;
  // Accepts both base64 alphabets ('+' '/' and '-' '_'), skips whitespace, stops at the first '=',
  // and rejects any other character.
  for (char ch : t) {
    int v;
    if (ch >= 'A' && ch <= 'Z')
      v = ch - 'A';
    else if (ch >= 'a' && ch <= 'z')
      v = ch - 'a' + 26;
    else if (ch >= '0' && ch <= '9')
      v = ch - '0' + 52;
    else if (ch == '+' || ch == '-')
      v = 62;
    else if (ch == '/' || ch == '_')
      v = 63;
    else if (ch == '=')
      break;
    else if (std::isspace(static_cast<unsigned char>(ch)))
      continue;
    else
      return false;
    // Each symbol adds six bits, and whenever eight are pending the top byte is emitted; bits left
    // over at the end are dropped.
    acc = (acc << 6) | uint32_t(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      saida += char((acc >> bits) & 0xFF);
      // Fails as soon as the output passes maximo bytes, leaving the partial output in saida.
      if (saida.size() > maximo)
        return false;
    }
  }
  return true;
}

namespace {
// As 40 letras acentuadas que viram a letra simples (todas C3 xx em UTF-8). Ë, Ì, Î, Ï, Ò, Ö, Ù, Û maiúsculas
// ficam de fora e somem como qualquer outro byte alto.
constexpr std::string_view kAcentuadas = "áàâãäéèêëíìîïóòôõöúùûüçñÁÀÂÃÄÉÈÊÍÓÔÕÚÜÇÑ";
constexpr std::string_view kSimples = "aaaaaeeeeiiiiooooouuuucnAAAAAEEEIOOOUUCN";
static_assert(kAcentuadas.size() == 2 * kSimples.size() && kSimples.size() == 40);

// Segundo byte depois de C3 → letra simples; 0 fora da tabela.
char LetraSimples(unsigned char b) {
  // kAcentuadas stores each letter as two bytes, so index 2*i+1 is the second byte that matches
  // kSimples[i].
  for (size_t i = 0; i < kSimples.size(); ++i)
    if (static_cast<unsigned char>(kAcentuadas[2 * i + 1]) == b)
      return kSimples[i];
  return 0;
}
} // namespace

std::string SemAcento(std::string_view texto) {
  std::string r;
  r.reserve(texto.size());
  for (size_t i = 0; i < texto.size(); ++i) {
    unsigned char b = static_cast<unsigned char>(texto[i]);
    if (i + 1 < texto.size()) {
      unsigned char prox = static_cast<unsigned char>(texto[i + 1]);
      // Mapped letters and the non-breaking space consume two bytes; any other byte outside
      // printable ASCII is dropped, so "ação" gives "acao".
      char simples = b == 0xC3 ? LetraSimples(prox) : 0;
      if (simples) {
        r.push_back(simples);
        ++i;
        continue;
      }
      if (b == 0xC2 && prox == 0xA0) { // espaço inseparável
        r.push_back(' ');
        ++i;
        continue;
      }
    }
    if (b >= 32 && b <= 126)
      r.push_back(char(b));
  }
  return r;
}

void BaixarMinusculas(std::string &r, size_t desde) {
  for (size_t i = desde; i < r.size(); ++i) {
    if (static_cast<unsigned char>(r[i]) == 0xC3 && i + 1 < r.size()) {
      // À..Þ (U+00C0..U+00DE, menos ×) viram à..þ: só o segundo byte muda.
      const auto d = static_cast<unsigned char>(r[i + 1]);
      // Adding 0x20 to the second byte turns an uppercase letter in this range into its lowercase
      // form; the multiplication sign is skipped, and the byte after C3 is never passed to
      // AsciiLower.
      if (d >= 0x80 && d <= 0x9E && d != 0x97)
        r[i + 1] = static_cast<char>(d + 0x20);
      ++i;
    } else {
      r[i] = plat::AsciiLower(r[i]);
    }
  }
}

std::string Minusculas(std::string_view t) {
  std::string r(t);
  BaixarMinusculas(r);
  return r;
}

bool TudoDigitos(std::string_view t) {
  return !t.empty() && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string SoDigitos(std::string_view texto) {
  std::string r;
  for (char c : texto)
    if (c >= '0' && c <= '9')
      r += c;
  return r;
}

namespace {
// Dígito verificador do módulo 11 sobre os n primeiros dígitos com os pesos dados.
int DigitoMod11(const std::string &d, const int *pesos, int n) {
  int soma = 0;
  for (int i = 0; i < n; ++i)
    soma += (d[i] - '0') * pesos[i];
  const int resto = soma % 11;
  // Remainders 0 and 1 give check digit 0, otherwise 11 minus the remainder: a sum of 295 leaves 9
  // and gives 2.
  return resto < 2 ? 0 : 11 - resto;
}

bool CpfValido(const std::string &d) {
  static const int p1[] = {10, 9, 8, 7, 6, 5, 4, 3, 2};
  static const int p2[] = {11, 10, 9, 8, 7, 6, 5, 4, 3, 2};
  return DigitoMod11(d, p1, 9) == d[9] - '0' && DigitoMod11(d, p2, 10) == d[10] - '0';
}

bool CnpjValido(const std::string &d) {
  static const int p1[] = {5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2};
  static const int p2[] = {6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2};
  return DigitoMod11(d, p1, 12) == d[12] - '0' && DigitoMod11(d, p2, 13) == d[13] - '0';
}
} // namespace

bool ValidarDocumento(std::string_view texto, std::string &tipo, std::string &digitos) {
  std::string d;
  for (char c : texto) {
    // Only spaces, dots, hyphens and slashes may sit between the digits; any other character
    // rejects the document.
    if (c >= '0' && c <= '9')
      d += c;
    else if (c != ' ' && c != '.' && c != '-' && c != '/')
      return false;
  }
  if (d.size() != 11 && d.size() != 14)
    return false;
  // Repeated-digit numbers such as 11111111111 pass the mod-11 checks, so they are rejected here.
  if (d.find_first_not_of(d[0]) == std::string::npos)
    return false;
  const bool ok = d.size() == 11 ? CpfValido(d) : CnpjValido(d);
  if (!ok)
    return false;
  tipo = d.size() == 11 ? "CPF" : "CNPJ";
  digitos = d;
  return true;
}

std::string MascaraDocumento(std::string_view digitos, TMascaraDocumento modo) {
  const std::string d(digitos);
  const size_t n = d.size();
  // Complete mode returns the text unchanged unless it is exactly 11 or 14 digits; the other mode
  // masks partial input as it grows, so "1234567" gives "123.456.7".
  if (modo == TMascaraDocumento::Completa && !((n == 11 || n == 14) && TudoDigitos(d)))
    return d;
  if (n <= 3)
    return d;
  if (n <= 6)
    return d.substr(0, 3) + "." + d.substr(3);
  if (n <= 9)
    return d.substr(0, 3) + "." + d.substr(3, 3) + "." + d.substr(6);
  if (n <= 11)
    return d.substr(0, 3) + "." + d.substr(3, 3) + "." + d.substr(6, 3) + "-" + d.substr(9);
  // Twelve or more characters take the CNPJ layout: "12345678901234" becomes "12.345.678/9012-34".
  return d.substr(0, 2) + "." + d.substr(2, 3) + "." + d.substr(5, 3) + "/" + d.substr(8, 4) + "-" + d.substr(12);
}
