/*
 * Decides whether a sale identifies anyone, and builds the header caption from the document, trade
 * name and name.
 */
#include "sale/udocumento.h"

#include "data/ucatalogo.h"

// A document, a customer id or an employee id is enough on its own; names alone do not count.
bool TemIdentidade(const TIdentidadeVenda &i) {
  return !i.Documento.empty() || !i.ClienteId.empty() || !i.FuncionarioId.empty();
}

std::string LegendaCliente(const TIdentidadeVenda &i) {
  if (!TemIdentidade(i))
    return "Consumidor";
  std::string doc;
  if (!i.Documento.empty())
    doc = i.TipoDocumento + " " + MascaraDocumento(i.Documento);
  std::string nome;
  // The names are compared case-insensitively, so "Padaria X" and "PADARIA X" show once, while
  // different names give "Fantasia (Nome)".
  if (!i.NomeFantasia.empty() && !i.Nome.empty() && Minusculas(i.NomeFantasia) != Minusculas(i.Nome))
    nome = i.NomeFantasia + " (" + i.Nome + ")";
  else if (!i.NomeFantasia.empty() && i.Nome.empty())
    nome = i.NomeFantasia;
  else
    nome = i.Nome;
  if (!nome.empty() && !doc.empty())
    return nome + " — " + doc;
  // An identity with only an id, and no name or document, yields an empty caption.
  return nome.empty() ? doc : nome;
}
