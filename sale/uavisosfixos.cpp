#include "sale/uavisosfixos.h"

#include "platform/keys.h"

void TAvisosFixos::Acrescentar(const std::string &texto) {
  Lista.push_back(texto);
  if (AoMudar)
    AoMudar(Lista.front());
}

// Fechados de uma vez, o aviso da tela some junto: senão ficaria lá "até o Enter" sem nada esperando o Enter.
void TAvisosFixos::Fechar() {
  Lista.clear();
  if (AoMudar)
    AoMudar(std::string());
}

bool TAvisosFixos::KeyDown(int tecla) {
  if (tecla == plat::VK_RETURN) {
    Lista.erase(Lista.begin());
    if (AoMudar)
      AoMudar(Lista.empty() ? std::string() : Lista.front());
  }
  return true;
}
