/*
 * Accepts any JSON object body, ignoring its fields, and answers ok; any other body gets 400.
 */
#include "backend/uprecocaixa.h"

#include "backend/urotas.h"

namespace backend {

void RegistrarPrecoCaixa() {
  RegistrarApi("POST", "/api/pdv/preco-caixa", [](TChamada &c) {
    if (!c.corpo.is_object())
      return TRespostaRota{400, {{"ok", false}, {"erro", "corpo inválido"}}};
    return TRespostaRota{200, {{"ok", true}}};
  });
}

} // namespace backend
