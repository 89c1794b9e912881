// Vendas em pausa (F6). Por enquanto só a casca que a janela de venda liga.
#pragma once
#include "sale/upainel.h"

#include <functional>

class TPainelPausa : public TPainel {
public:
  std::function<void(int)> AoRetomar;
  bool GravarArquivo = false; // grava a lista de pausadas no disco
  int Quantidade() const { return 0; }
};
