/*
 * Draws the festive card and closes it from its button. Paint records the screen size, so
 * MouseDown tests the click against the same button geometry. The drawing receives the countdown,
 * the share of the duration still left and the ticks elapsed since opening.
 */
#include "sale/ucartaofesta.h"

#include "core/net/usessao.h"
#include "tools/ufesta.h"

TRect TCartaoFesta::Caixa(int w, int h) {
  return RetanguloCartaoFesta(w, h);
}

TRect TCartaoFesta::Botao(int w, int h) {
  return BotaoCartaoFesta(w, h);
}

void TCartaoFesta::MouseDown(int x, int y) {
  if (!Dentro(Botao(w_, h_), x, y))
    return;
  Fechar();
  if (AoFechar)
    AoFechar();
}

void TCartaoFesta::Paint(TCanvas &c, int w, int h) {
  w_ = w;
  h_ = h;
  const uint64_t agora = plat::GetTickCount64();
  // Em 31 de dezembro o ano que chega é o seguinte.
  const plat::DateTimeParts hoje = plat::DecodeDateTime(AgoraServidor());
  const int ano = hoje.ano + (hoje.mes == 12 ? 1 : 0);
  TRect botao;
  DesenharCartaoFesta(c, w, h, Tipo, NomeOperadora ? NomeOperadora() : std::string(), ano, SegundosRestantes(agora),
                      double(Ate - agora) / double(Ate - Inicio), agora - Inicio, botao);
}
