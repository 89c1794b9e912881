// Os avisos que ficam até o Enter (uma cobrança de uma venda que não foi gravada): o primeiro está no aviso da
// tela e o teclado inteiro é dele; cada Enter passa ao seguinte. Não recebe clique.
#pragma once
#include "panels/upainel.h"

#include <functional>
#include <string>
#include <vector>

class TAvisosFixos : public TPainel {
public:
  // O aviso da tela mudou: o texto do primeiro, ou vazio quando acabaram.
  std::function<void(const std::string &texto)> AoMudar;

  bool Aberto() const override { return !Lista.empty(); }
  void Fechar() override;
  void Acrescentar(const std::string &texto);
  // Come toda tecla; o Enter tira o primeiro.
  bool KeyDown(int tecla) override;
  bool Contem(int, int) const override { return false; }
  const std::vector<std::string> &Avisos() const { return Lista; }

private:
  std::vector<std::string> Lista;
};
