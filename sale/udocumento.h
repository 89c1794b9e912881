// CPF e CNPJ na venda: a conferência dos dígitos, o texto formatado, e quem a venda identifica (documento,
// cliente ou funcionário) com a legenda que o cabeçalho mostra.
#pragma once
#include <string>
#include <string_view>

// Só dígitos, ignorando espaços, ".", "-" e "/"; 11 = CPF, 14 = CNPJ, pelos dígitos verificadores (módulo 11).
// Todos os dígitos iguais não valem. tipo = "CPF" ou "CNPJ".
bool ValidarDocumento(std::string_view texto, std::string &tipo, std::string &digitos);
// 000.000.000-00 ou 00.000.000/0000-00; outro texto volta igual.
std::string FormatarDocumento(const std::string &tipo, const std::string &digitos);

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
