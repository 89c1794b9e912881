// Conversão de valores entre o JSON da API, o texto dos filtros e o que o SQLite guarda, por tipo de coluna,
// com os erros de entrada que o PostgreSQL daria (22P02, 22007).
#pragma once
#include "backend/uerro.h"
#include "backend/uesquema.h"

#include <nlohmann/json.hpp>
#include <string>

namespace backend {

// Valor do corpo (ou o texto de um filtro como string JSON) -> parâmetro do SQLite.
bool ParaBanco(const TColuna &c, const nlohmann::json &v, nlohmann::json &saida, TErroPg &erro);
// Valor lido do SQLite -> JSON da resposta.
nlohmann::json ParaJson(const TColuna &c, const nlohmann::json &cru);
// O valor padrão da coluna já convertido (uuid novo, agora, literal); null quando não há padrão.
nlohmann::json ValorPadrao(const TColuna &c);
std::string NovoUuid();

} // namespace backend
