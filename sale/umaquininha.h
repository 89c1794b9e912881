// A maquininha integrada e o PIX. Por enquanto sem configuração: nenhuma forma de pagamento vai por ela.
#pragma once

// Depois do login e da abertura do caixa: relê a configuração e o cache.
void CarregarConfigMaquininha();
