// O começo dos benchmarks que falam com o servidor substituto: uma pasta de dados própria, o substituto numa porta
// livre e a sessão da operadora de teste na loja dada. A pasta some no fim.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <string>

#include "backend/teste/uservidorteste.h"
#include "core/net/uapi.h"
#include "core/net/usessao.h"

struct TAmbienteSubstituto {
  std::string raiz;
  standin::TServidorTeste s;
  std::string token;

  explicit TAmbienteSubstituto(const std::string &loja) {
    std::string molde = (std::filesystem::temp_directory_path() / "tarvio-bench-XXXXXX").string();
    raiz = mkdtemp(molde.data());
    setenv("XDG_DATA_HOME", raiz.c_str(), 1);
    DefinirEnderecos({s.Url(), s.Url(), s.Url(), standin::TServidorTeste::ArquivoCa()});
    const auto t = s.Entrar("caixa@tarvio.test", "caixa123");
    token = t.acesso;
    TSessao sessao;
    sessao.Token = t.acesso;
    sessao.Refresh = t.refresh;
    sessao.UsuarioId = t.usuarioId;
    sessao.EmpresaId = loja;
    DefinirSessao(sessao);
  }
  ~TAmbienteSubstituto() { std::filesystem::remove_all(raiz); }
};
