// O preço digitado no caixa: POST /api/pdv/preco-caixa {"produtoId","preco"} -> {"ok":true}. O substituto só
// guarda o pedido (o registro de requisições tem o corpo) e aceita.
#pragma once

namespace backend {

void RegistrarPrecoCaixa();

} // namespace backend
