// O relógio do caixa (o timer de 500 ms da janela de venda): os pedidos que o suporte remoto deixa para ele e
// os valores que ele publica para o relatório do suporte. O relógio em si é TFormVenda::RelogioTimer.
#pragma once
#include <cstdint>
#include <string>

#include "data/usincronia.h" // o pedido de carga completa

// Pedidos do suporte remoto, de qualquer fio; cada Tomar lê e apaga de uma vez.
void PedirReinicio();
bool TomarPedidoReinicio();
// Número de caixa entregue pelo suporte; vazio não conta.
void PedirNumeroCaixa(const std::string &numero);
bool TomarPedidoNumeroCaixa(std::string &numero);

// O que o relógio publica a cada volta para o relatório do suporte (o número do caixa o relatório lê da sessão).
struct TPublicadoRelogio {
  int Produtos = 0;
};
TPublicadoRelogio PublicadoRelogio();
void PublicarRelogio(int produtos);

// Tick da última partida da sincronia (0 = nunca; a primeira volta sincroniza na hora).
uint64_t UltimaSincronia();
void DefinirUltimaSincronia(uint64_t tick);

// Volta tudo acima ao começo (logout e testes).
void LimparPedidosRelogio();
