// A conferência do número do caixa: GET /api/pdv/caixa-livre?numero=&aparelho=&computador= ->
// {ok, livre, computador}. O número é de outro computador quando um turno da loja com esse número foi aberto
// por outro aparelho.
#pragma once

namespace backend {

void RegistrarCaixaLivre();

} // namespace backend
