// O suporte entrando nas lojas, visto do servidor: quem é agente (tabela suporte_agentes), as lojas com o
// suporte ligado, a entrada numa loja (um vínculo de suporte e um vendedor ativo com o nome do agente, que o
// login do caixa confere) e a saída, que desfaz os dois.
#pragma once

namespace backend {

void RegistrarSuporteLojas();

} // namespace backend
