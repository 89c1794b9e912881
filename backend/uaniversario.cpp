/*
 * Registers POST /api/pdv/aniversario, which sets one seller's birth date. The handler validates
 * the body, finds the caller's store with EmpresaDoUsuario, and reads the seller's stored date,
 * limited to that store. It then settles the year, checks the day against that month and year, and
 * writes the date back as aaaa-mm-dd. A malformed body gives 400 and a failed UPDATE gives 500;
 * every other refusal is 200 with ok false.
 */
#include "backend/uaniversario.h"

#include "backend/urotas.h"

#include <cstdio>

namespace backend {

namespace {

// Gregorian rule: 2000 and 2024 are leap years, 1900 is not.
bool Bissexto(int ano) {
  return (ano % 4 == 0 && ano % 100 != 0) || ano % 400 == 0;
}

int DiasNoMes(int mes, int ano) {
  static constexpr int kDias[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // mes must already be 1..12 because it indexes kDias; the handler checks the month before either
  // call.
  return mes == 2 && Bissexto(ano) ? 29 : kDias[mes - 1];
}

TRespostaRota Erro(const std::string &texto) {
  return TRespostaRota{200, {{"ok", false}, {"erro", texto}}};
}

} // namespace

void RegistrarAniversario() {
  RegistrarApi("POST", "/api/pdv/aniversario", [](TChamada &c) {
    const nlohmann::json &b = c.corpo;
    if (!b.is_object() || !b.contains("vendedor_id") || !b["vendedor_id"].is_string() || !b.contains("dia") ||
        !b["dia"].is_number_integer() || !b.contains("mes") || !b["mes"].is_number_integer())
      return TRespostaRota{400, {{"ok", false}, {"erro", "vendedor_id, dia e mes são obrigatórios"}}};
    const std::string vendedor = b["vendedor_id"].get<std::string>();
    const int dia = b["dia"].get<int>(), mes = b["mes"].get<int>();
    // 0 means no year was sent; a sent year must be 1900..9999, so it can never be 0.
    int ano = 0;
    if (b.contains("ano") && !b["ano"].is_null()) {
      if (!b["ano"].is_number_integer())
        return Erro("Ano inválido.");
      ano = b["ano"].get<int>();
      if (ano < 1900 || ano > 9999)
        return Erro("Ano inválido.");
    }
    const std::string empresa = EmpresaDoUsuario(c.banco, c.ctx.usuarioId);
    std::vector<TLinha> linhas;
    c.banco.Executar("SELECT data_nascimento FROM vendedores WHERE id = ? AND empresa_id = ?", {vendedor, empresa},
                     &linhas, nullptr);
    // No store and no matching row give the same answer, so a seller from another store looks
    // absent.
    if (empresa.empty() || linhas.empty())
      return Erro("Vendedor não encontrado nesta loja.");
    if (mes < 1 || mes > 12)
      return Erro("Mês inválido.");
    if (ano == 0) {
      // Sem ano: o ano já guardado do vendedor quando o dia existe nele, senão 2000.
      ano = 2000;
      if (!linhas[0].empty() && linhas[0][0].is_string()) {
        const std::string antes = linhas[0][0].get<std::string>();
        int a = 0;
        // Example: stored 1987-05-10 with a request for 15/03 gives 1987-03-15; for 29/02,
        // DiasNoMes(2, 1987) is 28, so the year stays 2000 and the date becomes 2000-02-29.
        if (antes.size() >= 4 && std::sscanf(antes.substr(0, 4).c_str(), "%d", &a) == 1 && a >= 1900 && dia >= 1 &&
            dia <= DiasNoMes(mes, a))
          ano = a;
      }
    }
    if (dia < 1 || dia > DiasNoMes(mes, ano))
      return Erro("Dia inválido.");
    char data[32]; // o -O2 não prova que o ano cabe em 4 dígitos
    std::snprintf(data, sizeof data, "%04d-%02d-%02d", ano, mes, dia);
    TFalhaSql falha;
    if (!c.banco.Executar("UPDATE vendedores SET data_nascimento = ? WHERE id = ? AND empresa_id = ?",
                          {std::string(data), vendedor, empresa}, nullptr, &falha))
      return TRespostaRota{500, {{"ok", false}, {"erro", falha.mensagem}}};
    return TRespostaRota{200, {{"ok", true}, {"data_nascimento", data}}};
  });
}

} // namespace backend
