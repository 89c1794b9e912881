// Ganchos que só as compilações de teste ligam, lidos do ambiente na partida; no caixa de produção não fazem nada.
#pragma once

// TARVIO_AGORA_FIXO=aaaa-mm-ddThh:mm:ss para o agora do servidor naquele instante local (datas de cupons e
// relatórios iguais aos gabaritos nos testes de ponta a ponta).
void AplicarGanchosTeste();

// TARVIO_PARAR_EM=<passo>: o processo para a si mesmo (SIGSTOP) ao chegar nesse passo, para o teste matá-lo ali.
void PararSePedido(const char *passo);
