// A rota do serviço de código de barras: POST /api/pdv/gtin {"gtin":"<dígitos>"} -> {ok, produto}.
#pragma once

namespace backend {

void RegistrarGtin();

} // namespace backend
