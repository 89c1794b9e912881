#include "sale/uprovisorio.h"

#include "sale/ucaixa.h"

#include <utility>

bool LerSalaoAtivo() {
  return false;
}
void ContasExemplo() {}

// ---- fim da venda: salão ----

namespace {
std::function<bool(const std::string &, const std::string &, std::string &)> gConta;
} // namespace

bool FecharConta(const std::string &contaId, const std::string &vendaId, std::string &erro) {
  if (gConta)
    return gConta(contaId, vendaId, erro);
  erro = "o salão ainda não está neste caixa";
  return false;
}

void DefinirFechamentoConta(std::function<bool(const std::string &, const std::string &, std::string &)> f) {
  gConta = std::move(f);
}
