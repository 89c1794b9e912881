#include "tools/ucalc.h"

#include "platform/keys.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace {

// Os caracteres que uma conta usa.
bool Operador(char c) {
  return c != '\0' && std::strchr("*+-./", c) != nullptr;
}
bool Digito(char c) {
  return c >= '0' && c <= '9';
}

// Uma passada da esquerda para a direita, com um cursor e uma bandeira de erro (sem exceções).
class TConta {
public:
  explicit TConta(std::string_view s) : s_(s) {}

  // false quando a conta não vale (erro de forma, divisão por zero, potência recusada, sobra no fim).
  bool Avaliar(double &valor) {
    valor = Expressao();
    return !erro_ && i_ == s_.size();
  }

private:
  std::string_view s_;
  size_t i_ = 0;
  bool erro_ = false;

  char Atual() const { return i_ < s_.size() ? s_[i_] : '\0'; }
  char Seguinte() const { return i_ + 1 < s_.size() ? s_[i_ + 1] : '\0'; }
  double Errar() {
    erro_ = true;
    return 0;
  }

  double Expressao() {
    double v = Termo();
    while (!erro_ && (Atual() == '+' || Atual() == '-')) {
      const char op = Atual();
      if (Seguinte() == op) // "++" e "--"
        return Errar();
      ++i_;
      const double t = Termo();
      v = op == '+' ? v + t : v - t;
    }
    return v;
  }

  double Termo() {
    double v = Potencia();
    while (!erro_ && (Atual() == '*' || Atual() == '/')) {
      const char op = Atual();
      if (op == '/' && Seguinte() == '/')
        return Errar();
      ++i_;
      const double p = Potencia();
      if (erro_)
        return 0;
      if (op == '/' && p == 0)
        return Errar();
      v = op == '*' ? v * p : v / p;
    }
    return v;
  }

  double Potencia() {
    const double base = ComSinal();
    if (erro_ || Atual() != '*' || Seguinte() != '*')
      return base;
    i_ += 2;
    const double expoente = ComSinal();
    if (erro_)
      return 0;
    if (base == 0 && expoente < 0)
      return Errar();
    const double v = std::pow(base, expoente);
    if (std::isnan(v)) // base negativa com expoente fracionário
      return Errar();
    return v;
  }

  // "-" e "+" na frente de um número, quantos vierem, nunca o mesmo duas vezes seguidas; sem recursão, para que
  // nenhum texto estoure a pilha.
  double ComSinal() {
    bool negativo = false;
    while (Atual() == '-' || Atual() == '+') {
      if (Seguinte() == Atual())
        return Errar();
      negativo = negativo != (Atual() == '-');
      ++i_;
    }
    const double v = Numero();
    return negativo ? -v : v;
  }

  double Numero() {
    const size_t inicio = i_;
    int pontos = 0;
    while (i_ < s_.size() && (Digito(s_[i_]) || s_[i_] == '.')) {
      pontos += s_[i_] == '.';
      ++i_;
    }
    const std::string_view mantissa = s_.substr(inicio, i_ - inicio);
    if (mantissa.empty() || mantissa == "." || pontos > 1 ||
        (mantissa.size() > 1 && mantissa[0] == '0' && mantissa[1] != '.'))
      return Errar();
    // Expoente: só o resultado anterior o escreve ("1e-05", "1.23456789012346e+17"), e "=" de novo o lê de volta
    // com o mesmo valor. O "+" ou "-" logo depois do "e" é do expoente, não uma conta.
    if (Atual() == 'e') {
      ++i_;
      if (Atual() == '+' || Atual() == '-')
        ++i_;
      if (!Digito(Atual()))
        return Errar();
      while (Digito(Atual()))
        ++i_;
    }
    const std::string_view n = s_.substr(inicio, i_ - inicio);
    double v = 0;
    // from_chars lê sempre com ponto, qualquer que seja o locale.
    const auto r = std::from_chars(n.data(), n.data() + n.size(), v);
    if (r.ec != std::errc() || r.ptr != n.data() + n.size())
      return Errar();
    return v;
  }
};

// Oito casas por nearbyint (empate para o par); a partir de 2^63 / 10^8 o valor fica como está.
double OitoCasas(double v) {
  constexpr double kLimite = 9223372036854775808.0 / 1e8;
  if (std::fabs(v) >= kLimite)
    return v;
  return std::nearbyint(v * 1e8) / 1e8;
}

} // namespace

std::string AvaliarExpressao(std::string_view texto) {
  std::string s;
  for (char c : texto)
    if (Operador(c) || Digito(c) || c == 'e') // o "E" de "Erro" é maiúsculo e cai aqui
      s += c;
  if (s.empty() || Operador(s.back()) || s.back() == 'e')
    return "";
  double v = 0;
  if (!TConta(s).Avaliar(v) || !std::isfinite(v))
    return "Erro";
  v = OitoCasas(v);
  if (v == 0) // também o -0
    return "0";
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 15);
  return std::string(buf, r.ptr);
}

void TPainelCalc::Abrir() {
  Expressao.clear();
  Sobre = -1;
  Visivel = true;
}

void TPainelCalc::Acrescentar(std::string_view s) {
  if (Expressao.size() + s.size() <= kMaxExpressao)
    Expressao += s;
}

void TPainelCalc::AplicarTecla(std::string_view rotulo) {
  if (rotulo == "C") {
    Expressao.clear();
  } else if (rotulo == "⌫") {
    if (!Expressao.empty())
      Expressao.pop_back(); // só entram caracteres de um byte
  } else if (rotulo == "=") {
    std::string r = AvaliarExpressao(Expressao);
    if (!r.empty())
      Expressao = std::move(r);
  } else if (rotulo == "÷") {
    Acrescentar("/");
  } else if (rotulo == "×") {
    Acrescentar("*");
  } else {
    Acrescentar(rotulo);
  }
}

bool TPainelCalc::KeyDown(int tecla) {
  switch (tecla) {
  case plat::VK_BACK:
    AplicarTecla("⌫");
    return true;
  case plat::VK_RETURN:
    AplicarTecla("=");
    return true;
  case plat::VK_ESCAPE:
    Fechar();
    return true;
  case plat::VK_DELETE:
    Expressao.clear();
    return true;
  default:
    return false;
  }
}

void TPainelCalc::KeyPress(const std::string &caractere) {
  if (caractere.size() != 1)
    return;
  const char c = caractere[0];
  if (Digito(c) || Operador(c))
    Acrescentar(caractere);
  else if (c == '=')
    AplicarTecla("=");
  else if (c == 'C' || c == 'c')
    Expressao.clear();
}

int TPainelCalc::CelulaEm(int x, int y) const {
  const TGeometria g = Geometria(TelaLargura, TelaAltura);
  for (int i = 0; i < kCelulas; ++i)
    if (!Rotulos[i].empty() && Dentro(g.Celulas[i], x, y))
      return i;
  return -1;
}

void TPainelCalc::MouseDown(int x, int y) {
  if (Dentro(Geometria(TelaLargura, TelaAltura).Fechar, x, y)) {
    Fechar();
    return;
  }
  if (const int i = CelulaEm(x, y); i >= 0)
    AplicarTecla(Rotulos[i]);
}

bool TPainelCalc::MouseMove(int x, int y) {
  const int sobre = CelulaEm(x, y);
  const bool mudou = sobre != Sobre;
  Sobre = sobre;
  return mudou;
}
