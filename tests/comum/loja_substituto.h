// O caixa apontado para um servidor substituto de teste, com lojas semeadas e a operadora de teste logada na
// primeira: a sessão fica com os tokens e a loja. Para os testes da sincronia, do preço digitado e do ocioso.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backend/teste/uservidorteste.h"
#include "core/net/uapi.h"
#include "core/net/usessao.h"

// Devolve os tokens do login (vazios quando algo falhou, com a falha do gtest já registrada).
inline standin::TServidorTeste::Tokens EntrarNoSubstituto(standin::TServidorTeste &s,
                                                          const std::vector<std::string> &lojas) {
  EXPECT_GT(s.Porta(), 0) << s.UltimoErro();
  DefinirFioPrincipal();
  MarcarRede(true);
  DefinirEnderecos({s.Url(), s.Url(), s.Url(), standin::TServidorTeste::ArquivoCa()});
  nlohmann::json empresas = nlohmann::json::array();
  for (const auto &l : lojas)
    empresas.push_back({{"id", l}, {"nome", "Loja " + l}});
  s.Semear({{"tabelas",
             {{"empresas", empresas},
              {"usuarios_empresa", nlohmann::json::array({{{"user_id", "00000000-0000-4000-8000-0000000000c1"},
                                                           {"empresa_id", lojas.at(0)},
                                                           {"papel", "caixa"}}})}}}});
  const auto t = s.Entrar("caixa@tarvio.test", "caixa123");
  EXPECT_FALSE(t.acesso.empty()) << s.UltimoErro();
  AlterarSessao([&](TSessao &x) {
    x.Token = t.acesso;
    x.Refresh = t.refresh;
    x.UsuarioId = t.usuarioId;
    x.EmpresaId = lojas.at(0);
  });
  return t;
}
