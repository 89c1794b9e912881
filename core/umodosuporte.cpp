#include "core/umodosuporte.h"

#include "core/net/uapi.h"
#include "core/net/ucaminho.h"
#include "core/upasta.h"
#include "core/utexto.h"
#include "platform/files.h"

#include <atomic>
#include <sstream>

namespace {
std::atomic<bool> gModoSuporte{false};

} // namespace

bool ModoSuporte() {
  return gModoSuporte.load();
}

void DefinirModoSuporte(bool v) {
  gModoSuporte = v;
}

bool SouAgente(bool &agente, std::string &erro) {
  agente = false;
  erro.clear();
  return true;
}

bool EntrarComoSuporte(const std::function<void(const std::string &)> &mostrar, std::string &empresaId) {
  empresaId.clear();
  if (mostrar)
    mostrar("Nenhuma loja com o suporte ligado.");
  return false;
}

bool EntrarLojaSuporte(const std::string &, std::string &erro) {
  erro = "Não foi possível entrar nesta loja.";
  return false;
}

void SairLojaSuporte() {
  if (!ModoSuporte())
    return;
  std::string resposta, erro;
  int status = 0;
  ChamarRest("POST", TCaminho::Rpc("suporte_sair_loja").Texto(), "{}", "", 5000, resposta, status, erro);
  DefinirModoSuporte(false);
}

bool GravarLojaDoCaixa(const std::string &empresaId, const std::string &nome) {
  return plat::WriteFileAtomic(PastaDados() + "loja-do-caixa.txt", empresaId + "\n" + nome + "\n");
}

bool LerLojaDoCaixa(std::string &empresaId, std::string &nome) {
  empresaId.clear();
  nome.clear();
  std::string dados;
  if (!plat::ReadFile(PastaDados() + "loja-do-caixa.txt", dados))
    return false;
  std::istringstream in(dados);
  std::string linha;
  if (!std::getline(in, linha) || Aparado(linha).empty())
    return false;
  empresaId = std::string(Aparado(linha));
  if (std::getline(in, linha))
    nome = std::string(Aparado(linha));
  return true;
}
