// Os pedidos de cancelamento ao celular do responsável, como o servidor os guarda: a tabela
// "cancelamento_pedidos", as funções que gravam, liberam pelo código e desistem, o aviso ao celular (contado por
// pedido) e o cancelamento da nota na SEFAZ. O botão de teste /_teste/celular faz o papel do celular do gerente.
#pragma once
#include "backend/ubanco.h"

#include <mutex>
#include <nlohmann/json.hpp>

namespace backend {

void RegistrarCancelamento();

// {"acao": "liberar" | "recusar", "id": <id> | "ultimo" | "anterior", "nome": quem decide, "atrasoMs": decide
// depois (o que o pedido for nessa hora)}. Devolve {"ok", "id"}.
nlohmann::json TesteCelular(TBanco &banco, std::mutex &trava, const nlohmann::json &corpo);

} // namespace backend
