// CPF e CNPJ na venda: a conferência dos dígitos, o texto formatado, e quem a venda identifica (documento,
// cliente ou funcionário) com a legenda que o cabeçalho mostra.
#pragma once
#include "core/utexto.h" // ValidarDocumento, MascaraDocumento
#include "data/uclientes.h"

#include <string>
#include <string_view>

struct TIdentidadeVenda {
  std::string TipoDocumento; // "CPF", "CNPJ" ou vazio
  std::string Documento;     // só dígitos
  std::string ClienteId;
  std::string Nome;
  std::string NomeFantasia;
  std::string Endereco;
  std::string FuncionarioId;
  double CreditoDisponivel = 0;
  double CarteiraDisponivel = 0;
};

bool TemIdentidade(const TIdentidadeVenda &i);
// "Consumidor" sem ninguém; senão "<nome> — <tipo> <documento formatado>" com a parte que houver.
std::string LegendaCliente(const TIdentidadeVenda &i);
