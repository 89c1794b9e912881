// As prévias do modo de exemplo no teclado: telas que a demonstração mostra sem venda nem servidor (o salão, a
// cozinha, a cobrança e a tela fiscal). O mapa de teclas de produção não as conhece: só pergunta aqui no modo demo.
#pragma once
#include "platform/keys.h"

class TFormVenda;

// A tecla é uma prévia do modo demo? Então a mostra na janela e devolve true (a janela zera a tecla).
bool TeclaDeExemplo(TFormVenda &janela, int tecla, plat::ShiftState estado);
