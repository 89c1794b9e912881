// As funções RPC (/rest/v1/rpc/<fn>) e as rotas da API do fabricante (/api/...), registradas em C++.
// Cada assunto novo ganha uma função Registrar...() chamada de RegistrarRotas.
#pragma once
#include "backend/uauth.h"
#include "backend/ubanco.h"
#include "backend/uconsulta.h"

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

namespace backend {

struct TChamada {
  TBanco &banco;
  const TContexto &ctx;
  const nlohmann::json &corpo; // {} quando vazio
  const TParams &params;
  const TAuth *auth = nullptr; // as senhas dos usuários (a liberação por senha)
};

struct TRespostaRota {
  int status = 200;
  nlohmann::json corpo;
};

using TFuncao = std::function<TRespostaRota(TChamada &)>;

struct TRota {
  TFuncao funcao;
  bool anonima = false; // aceita quem ainda não entrou (só RPC)
};

void RegistrarRpc(const std::string &nome, TFuncao f, bool anonima = false);
void RegistrarApi(const std::string &metodo, const std::string &caminho, TFuncao f);
const TRota *ProcurarRpc(const std::string &nome);
const TRota *ProcurarApi(const std::string &metodo, const std::string &caminho);

// A loja de quem chama: a primeira linha de usuarios_empresa do usuário ("" quando não há).
std::string EmpresaDoUsuario(TBanco &banco, const std::string &usuarioId);

// Registra tudo; com teste, também "teste_eco" (devolve corpo e quem chamou).
void RegistrarRotas(bool teste);

} // namespace backend
