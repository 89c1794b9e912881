#include "sale/udocumento.h"

#include "data/ucatalogo.h"

namespace {
// Dígito verificador do módulo 11 sobre os n primeiros dígitos com os pesos dados.
int DigitoMod11(const std::string &d, const int *pesos, int n) {
  int soma = 0;
  for (int i = 0; i < n; ++i)
    soma += (d[i] - '0') * pesos[i];
  const int resto = soma % 11;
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
    if (c >= '0' && c <= '9')
      d += c;
    else if (c != ' ' && c != '.' && c != '-' && c != '/')
      return false;
  }
  if (d.size() != 11 && d.size() != 14)
    return false;
  if (d.find_first_not_of(d[0]) == std::string::npos)
    return false;
  const bool ok = d.size() == 11 ? CpfValido(d) : CnpjValido(d);
  if (!ok)
    return false;
  tipo = d.size() == 11 ? "CPF" : "CNPJ";
  digitos = d;
  return true;
}

std::string FormatarDocumento(const std::string &, const std::string &d) {
  if (d.size() == 11 && TudoDigitos(d))
    return d.substr(0, 3) + "." + d.substr(3, 3) + "." + d.substr(6, 3) + "-" + d.substr(9, 2);
  if (d.size() == 14 && TudoDigitos(d))
    return d.substr(0, 2) + "." + d.substr(2, 3) + "." + d.substr(5, 3) + "/" + d.substr(8, 4) + "-" + d.substr(12, 2);
  return d;
}

bool TemIdentidade(const TIdentidadeVenda &i) {
  return !i.Documento.empty() || !i.ClienteId.empty() || !i.FuncionarioId.empty();
}

std::string LegendaCliente(const TIdentidadeVenda &i) {
  if (!TemIdentidade(i))
    return "Consumidor";
  std::string doc;
  if (!i.Documento.empty())
    doc = i.TipoDocumento + " " + FormatarDocumento(i.TipoDocumento, i.Documento);
  std::string nome;
  if (!i.NomeFantasia.empty() && !i.Nome.empty() && Minusculas(i.NomeFantasia) != Minusculas(i.Nome))
    nome = i.NomeFantasia + " (" + i.Nome + ")";
  else if (!i.NomeFantasia.empty() && i.Nome.empty())
    nome = i.NomeFantasia;
  else
    nome = i.Nome;
  if (!nome.empty() && !doc.empty())
    return nome + " — " + doc;
  return nome.empty() ? doc : nome;
}
