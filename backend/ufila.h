// As funções e a rota que a fila do caixa usa: venda pela função (quando pedidos recusa), fiado do pedido
// (uma vez por pedido, com contador de chamadas), cancelamento da venda e o aviso de entrega.
#pragma once

namespace backend {

void RegistrarFila();

} // namespace backend
