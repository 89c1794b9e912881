// Os cartões que ficam um tempo sobre a venda (a versão nova, a festa, a pergunta do aniversário): o estado sai do
// prazo em ticks, e o relógio fecha o que venceu. O clique usa a geometria do tamanho da última pintura.
#pragma once
#include "panels/upainel.h"
#include "platform/clock.h"

#include <cstdint>

enum class TEstadoCartao {
  Fechado, // sem prazo
  Aberto,  // na tela até o prazo
  Vencido, // o prazo passou e o relógio ainda não o fechou
};

class TCartaoTemporizado : public TPainel {
public:
  uint64_t Inicio = 0, Ate = 0; // ticks da abertura e do fim; Ate 0 = fechado

  TEstadoCartao Estado(uint64_t agora) const {
    if (Ate == 0)
      return TEstadoCartao::Fechado;
    return agora < Ate ? TEstadoCartao::Aberto : TEstadoCartao::Vencido;
  }
  bool Aberto() const override { return Estado(plat::GetTickCount64()) == TEstadoCartao::Aberto; }
  void Fechar() override { Ate = 0; }
  // Segundos inteiros que faltam, arredondados para cima (a contagem do cartão).
  int SegundosRestantes(uint64_t agora) const { return Ate > agora ? static_cast<int>((Ate - agora + 999) / 1000) : 0; }

protected:
  void Comecar(uint64_t agora, uint64_t duracaoMs) {
    Inicio = agora;
    Ate = agora + duracaoMs;
  }
  int w_ = 0, h_ = 0; // tamanho da tela na última pintura
};
