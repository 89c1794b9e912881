/*
 * Maps demo-mode function keys to previews on the sale window. Shift+F10 opens the sample dining
 * room, Shift+F8 and Shift+F7 open sample tabs 1 and 2, Shift+F9 opens the kitchen screen, Shift
 * or Ctrl+F11 simulates a charge, and plain F11 shows the fiscal screen. Any other key returns
 * false.
 */
#include "sale/udemo.h"

#include "restaurant/usalao.h"
#include "sale/ucobranca.h"
#include "sale/uvenda.h"

using namespace plat;

bool TeclaDeExemplo(TFormVenda &janela, int tecla, ShiftState estado) {
  // Turns the key code into an F-number: VK_F1+9 gives 10. Keys outside F7 to F11 match no branch.
  const int f = tecla - VK_F1 + 1;
  if (estado.shift && f == 10) {
    // Sample accounts are created first, so the dining room and kitchen screens have data to show.
    ContasExemplo();
    janela.Salao.Abrir(true, "Loja de Exemplo", "001");
  } else if (estado.shift && f == 8) {
    janela.Salao.AbrirContaExemplo(1);
  } else if (estado.shift && f == 7) {
    janela.Salao.AbrirContaExemplo(2);
  } else if (estado.shift && f == 9) {
    ContasExemplo();
    janela.Kds.Abrir("Loja de Exemplo");
  } else if ((estado.shift || estado.ctrl) && f == 11) {
    // Ctrl picks simulation 2 even when Shift is also held; Shift alone picks 1.
    SimularCobranca(estado.ctrl ? 2 : 1);
  } else if (f == 11) {
    janela.TelaFiscal.Exemplo();
  } else {
    return false;
  }
  return true;
}
