#include "core/net/ucaminho.h"

#include <utility>

namespace {
std::string Codificar(std::string_view texto, bool doisPontosLivres) {
  static const char hex[] = "0123456789ABCDEF";
  std::string saida;
  saida.reserve(texto.size());
  for (unsigned char b : texto) {
    // Conjunto fixo em ASCII: não depende da localidade do processo (isalnum aceitaria bytes acentuados em Latin-1).
    const bool livre = (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b == '-' ||
                       b == '.' || b == '_' || (doisPontosLivres && b == ':');
    if (livre) {
      saida += static_cast<char>(b);
    } else {
      saida += '%';
      saida += hex[b >> 4];
      saida += hex[b & 15];
    }
  }
  return saida;
}
} // namespace

std::string CodificarUrl(std::string_view texto) {
  return Codificar(texto, false);
}
std::string CodificarCarimbo(std::string_view texto) {
  return Codificar(texto, true);
}

TCaminho TCaminho::Tabela(std::string_view tabela) {
  return TCaminho("/rest/v1/" + std::string(tabela));
}
TCaminho TCaminho::Rpc(std::string_view funcao) {
  return TCaminho("/rest/v1/rpc/" + std::string(funcao));
}
TCaminho TCaminho::Auth(std::string_view rota) {
  return TCaminho("/auth/v1/" + std::string(rota));
}
TCaminho TCaminho::Api(std::string_view rota) {
  return TCaminho("/api/" + std::string(rota));
}

TCaminho &TCaminho::Acrescentar(std::string_view nome, std::string_view valorPronto) {
  texto_ += temQuery_ ? '&' : '?';
  temQuery_ = true;
  texto_ += nome;
  texto_ += '=';
  texto_ += valorPronto;
  return *this;
}

TCaminho &TCaminho::Select(std::string_view colunas) {
  return Acrescentar("select", colunas);
}
TCaminho &TCaminho::Order(std::string_view ordem) {
  return Acrescentar("order", ordem);
}
TCaminho &TCaminho::OnConflict(std::string_view colunas) {
  return Acrescentar("on_conflict", colunas);
}
TCaminho &TCaminho::Limit(long long n) {
  return Acrescentar("limit", std::to_string(n));
}
TCaminho &TCaminho::Offset(long long n) {
  return Acrescentar("offset", std::to_string(n));
}

TCaminho &TCaminho::Filtro(std::string_view coluna, std::string_view operador, std::string_view valor) {
  return Acrescentar(coluna, std::string(operador) + "." + CodificarUrl(valor));
}

TCaminho &TCaminho::FiltroCarimbo(std::string_view coluna, std::string_view operador, std::string_view carimbo) {
  return Acrescentar(coluna, std::string(operador) + "." + CodificarCarimbo(carimbo));
}

namespace {
std::string Citado(std::string_view v) {
  std::string citado = "\"";
  for (char c : v) {
    if (c == '"' || c == '\\')
      citado += '\\';
    citado += c;
  }
  citado += '"';
  return CodificarUrl(citado);
}

// Um valor dentro de uma lista entre parênteses: com vírgula, parêntese, aspas ou barra invertida vai entre aspas,
// para não partir a lista.
std::string ValorDeLista(std::string_view v) {
  return v.find_first_of(",()\"\\") == std::string_view::npos ? CodificarUrl(v) : Citado(v);
}
} // namespace

TCaminho &TCaminho::In(std::string_view coluna, std::initializer_list<std::string_view> valores) {
  std::string lista = "in.(";
  bool primeiro = true;
  for (std::string_view v : valores) {
    if (!primeiro)
      lista += ',';
    primeiro = false;
    lista += ValorDeLista(v);
  }
  lista += ')';
  return Acrescentar(coluna, lista);
}

TCaminho &TCaminho::In(std::string_view coluna, const std::vector<std::string> &valores) {
  std::string lista = "in.(";
  for (size_t i = 0; i < valores.size(); ++i) {
    if (i > 0)
      lista += ',';
    lista += ValorDeLista(valores[i]);
  }
  lista += ')';
  return Acrescentar(coluna, lista);
}

TCaminho &TCaminho::NuloOuIgual(std::string_view coluna, std::string_view valor) {
  const std::string c(coluna);
  return Acrescentar("or", "(" + c + ".is.null," + c + ".eq." + ValorDeLista(valor) + ")");
}

TCaminho &TCaminho::DepoisDe(std::string_view a, std::string_view va, std::string_view b, std::string_view vb) {
  const std::string ca(a), cva = Citado(va);
  return Acrescentar("or", "(" + ca + ".gt." + cva + ",and(" + ca + ".eq." + cva + "," + std::string(b) + ".gt." +
                               Citado(vb) + "))");
}

TCaminho &TCaminho::Param(std::string_view nome, std::string_view valor) {
  return Acrescentar(nome, CodificarUrl(valor));
}
