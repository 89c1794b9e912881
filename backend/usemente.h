// Semente: {"usuarios":[{"id"?,"email","senha"}], "tabelas":{"<tabela>":[linhas]}}. As tabelas entram na
// ordem da declaração, para as ligações acharem seus alvos.
#pragma once
#include "backend/uauth.h"
#include "backend/ubanco.h"

#include <nlohmann/json.hpp>
#include <string>

namespace backend {

bool AplicarSemente(TBanco &banco, TAuth &auth, const nlohmann::json &semente, std::string &erro);
// O que todo servidor de teste tem: o operador "caixa@tarvio.test" / "caixa123".
nlohmann::json SementeDeTeste();

} // namespace backend
