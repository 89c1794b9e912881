/*
 * Runs the support-mode login. It lists the stores with support enabled over RPC and lets the user
 * pick one in a modal chooser, preselected with the store saved in loja-do-caixa.txt. It then asks
 * the backend to enter that store, and on logout asks it to release the store. Every RPC goes
 * through Rpc, which turns transport failures, non-200 statuses and unparseable bodies into a
 * message. The mode is a process-wide atomic flag: SairLojaSuporte calls the server only while the
 * flag is set, and clears it even when the release fails.
 */
#include "core/umodosuporte.h"

#include "core/net/uapi.h"
#include "core/net/ucaminho.h"
#include "core/uescolha.h"
#include "core/upasta.h"
#include "core/utexto.h"
#include "core/uvigia.h"
#include "platform/files.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <sstream>

using nlohmann::json;

namespace {
// Set through DefinirModoSuporte; SairLojaSuporte clears it after trying to release the store.
std::atomic<bool> gModoSuporte{false};

constexpr const char *kInesperada = "Resposta inesperada do servidor.";

// Uma chamada RPC de suporte com {} ou o corpo dado; false com a frase do erro (sem resposta, outro status, ou
// uma resposta que não é JSON).
bool Rpc(const char *funcao, const std::string &corpo, json &resposta, std::string &erro) {
  std::string texto, erroRede;
  int status = 0;
  if (!ChamarRestPadrao("POST", TCaminho::Rpc(funcao).Texto(), corpo, "", texto, status, erroRede)) {
    erro = erroRede;
    return false;
  }
  if (status != 200) {
    erro = "O servidor respondeu " + std::to_string(status) + ".";
    return false;
  }
  // Parsing without exceptions, so a malformed body becomes a discarded value instead of throwing.
  resposta = json::parse(texto, nullptr, false);
  if (resposta.is_discarded()) {
    erro = kInesperada;
    return false;
  }
  return true;
}

std::string TextoDe(const json &o, const char *k) {
  return o.is_object() && o.contains(k) && o[k].is_string() ? o[k].get<std::string>() : "";
}

// Accepts the id as a string or an integer, so 42 and "42" both give "42"; any other type gives
// empty.
std::string IdDe(const json &o, const char *k) {
  if (!o.is_object() || !o.contains(k))
    return "";
  if (o[k].is_string())
    return o[k].get<std::string>();
  if (o[k].is_number_integer())
    return std::to_string(o[k].get<int64_t>());
  return "";
}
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
  json r;
  if (!Rpc("suporte_sou_agente", "{}", r, erro))
    return false;
  // A response without a boolean agente still counts as answered: the call returns true and agente
  // stays false.
  if (r.is_array() && !r.empty() && r[0].is_object() && r[0].contains("agente") && r[0]["agente"].is_boolean())
    agente = r[0]["agente"].get<bool>();
  return true;
}

bool ListarLojasSuporte(std::vector<std::string> &ids, std::vector<std::string> &nomes, std::string &erro) {
  ids.clear();
  nomes.clear();
  erro.clear();
  json r;
  if (!Rpc("suporte_lojas", "{}", r, erro))
    return false;
  if (!r.is_array()) {
    erro = kInesperada;
    return false;
  }
  for (const json &l : r) {
    if (!l.is_object())
      continue;
    const std::string id = IdDe(l, "id");
    if (id.empty())
      continue; // sem id não há como entrar nela
    // ids and nomes are pushed together, so position i in each refers to the same store; a store
    // without a name is shown as "Loja".
    ids.push_back(id);
    const std::string nome = TextoDe(l, "nome");
    nomes.push_back(nome.empty() ? "Loja" : nome);
  }
  return true;
}

bool EntrarLojaSuporte(const std::string &empresaId, std::string &erro) {
  erro.clear();
  json r;
  // ordered_json keeps the key order, and the replace handler in dump substitutes invalid UTF-8 in
  // the id instead of throwing.
  const json corpo = nlohmann::ordered_json{{"p_empresa_id", empresaId}, {"p_origem", "lite"}};
  if (!Rpc("suporte_entrar_loja", corpo.dump(-1, ' ', false, json::error_handler_t::replace), r, erro))
    return false;
  if (!r.is_object()) {
    erro = kInesperada;
    return false;
  }
  if (r.contains("ok") && r["ok"].is_boolean() && r["ok"].get<bool>())
    return true;
  const std::string e = TextoDe(r, "erro");
  // Two known server phrases are turned into screen text; any other error text is shown exactly as
  // the server sent it.
  if (e == "esta conta ja pertence a uma loja; use a conta de suporte")
    erro = "Esta conta já pertence a uma loja. Entre com a conta de suporte.";
  else if (e == "a loja esta com o suporte desligado")
    erro = "Esta loja está com o suporte desligado.";
  else
    erro = e.empty() ? "Não foi possível entrar nesta loja." : e;
  return false;
}

void SairLojaSuporte() {
  if (!ModoSuporte())
    return;
  std::string resposta, erro;
  int status = 0;
  const bool ok =
      ChamarRest("POST", TCaminho::Rpc("suporte_sair_loja").Texto(), "{}", "", 5000, resposta, status, erro);
  if (!ok || status != 200)
    RegistrarEvento("Suporte: a loja não foi solta no servidor (" + (ok ? "status " + std::to_string(status) : erro) +
                    "); ela fica presa à conta até a próxima saída.");
  // Cleared even when the release failed, so the next login starts outside support mode.
  DefinirModoSuporte(false);
}

bool EntrarComoSuporte(const TTelaSuporte &tela, std::string &empresaId) {
  empresaId.clear();
  auto mostrar = [&](const std::string &m) {
    if (tela.Mostrar)
      tela.Mostrar(m);
  };
  std::vector<std::string> ids, nomes;
  std::string erro;
  if (!ListarLojasSuporte(ids, nomes, erro)) {
    mostrar("Não consegui listar as lojas: " + erro);
    return false;
  }
  if (ids.empty()) {
    mostrar("Nenhuma loja com o suporte ligado.");
    return false;
  }
  std::string lojaDoCaixa, nomeDoCaixa;
  LerLojaDoCaixa(lojaDoCaixa, nomeDoCaixa);
  // The busy state is switched off while the chooser is visible and switched back on after it
  // closes.
  if (tela.Ocupado)
    tela.Ocupado(false);
  const int escolhida = EscolherLojaSuporte(ids, nomes, lojaDoCaixa, tela.Dona);
  if (tela.Ocupado)
    tela.Ocupado(true);
  // Any position outside the list, including -1 for cancel, ends the login without entering a
  // store.
  if (escolhida < 0 || escolhida >= int(ids.size())) {
    mostrar("Entrada de suporte cancelada.");
    return false;
  }
  if (!EntrarLojaSuporte(ids[size_t(escolhida)], erro)) {
    mostrar(erro);
    return false;
  }
  empresaId = ids[size_t(escolhida)];
  return true;
}

int EscolherLojaSuporte(const std::vector<std::string> &ids, const std::vector<std::string> &nomes,
                        const std::string &preselecionada, plat::Form *dona) {
  TFormEscolha f(ids, nomes, preselecionada);
  // Blocks until the form reports Fechada; Escolhida is read only after that.
  f.Modal.ShowModal(dona, [&f] { return f.Fechada; });
  return f.Escolhida;
}

bool GravarLojaDoCaixa(const std::string &empresaId, const std::string &nome) {
  // Two lines: the id, then the name, each followed by a newline.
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
  // A missing file or a blank first line means no saved store; the name line is optional and stays
  // empty when absent.
  if (!std::getline(in, linha) || Aparado(linha).empty())
    return false;
  empresaId = std::string(Aparado(linha));
  if (std::getline(in, linha))
    nome = std::string(Aparado(linha));
  return true;
}
