// A liberação do responsável vista do servidor: a senha de quem pode liberar conferida na loja, o F7 trancado
// pelo suporte e se a loja tem entregador próprio.
#pragma once

namespace backend {

void RegistrarLiberacao();

} // namespace backend
