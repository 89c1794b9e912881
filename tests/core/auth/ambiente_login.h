// O ambiente dos testes do login: pasta de dados temporária, modo sem tela, o servidor substituto com a loja de
// amostra e a janela de login com a espera trocada por uma que não dorme.
#pragma once
#include "backend/teste/uservidorteste.h"
#include "core/auth/ulogin.h"
#include "core/auth/ulogo.h"
#include "core/net/uapi.h"
#include "core/net/usessao.h"
#include "core/umodosuporte.h"
#include "data/ucatalogo.h"
#include "platform/app.h"
#include "platform/files.h"

#include <gtest/gtest.h>

#include "tests/comum/pasta_dados_teste.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

inline constexpr const char *kLojaAmostra = "0b0c5a2e-0000-4000-8000-000000000001";

class AmbienteLogin : public ::testing::Test {
protected:
  TPastaDadosTeste pasta;
  const std::string raiz = pasta.Dados();
  std::unique_ptr<standin::TServidorTeste> s;
  std::unique_ptr<TFormLogin> f;
  int entradas = 0;

  void SetUp() override {
    plat::app::InitializeHeadless();
    DefinirFioPrincipal();
    MarcarRede(true);
    DefinirSessao(TSessao{});
    DefinirModoSuporte(false);
    LimparCatalogo();
    standin::TServidorTeste::Opcoes o;
    o.semente = TARVIO_AMOSTRA;
    s = std::make_unique<standin::TServidorTeste>(o);
    ASSERT_GT(s->Porta(), 0) << s->UltimoErro();
    DefinirEnderecos({s->Url(), s->Url(), s->Url(), standin::TServidorTeste::ArquivoCa()});
    NovaJanela();
  }
  void TearDown() override {
    f.reset();
    PararFioLogo(); // o logo baixado no login não passa para o teste seguinte
    DefinirAoRenovarSessao(nullptr);
    EsperarFiosAbandonados();
    LimparCatalogo();
    DefinirSessao(TSessao{});
    MarcarRede(true);
  }

  void NovaJanela() {
    f = std::make_unique<TFormLogin>();
    f->Janela.SetBounds(0, 0, 1024, 768);
    f->Esperar = [](int) {};
    f->AoEntrar = [this] { ++entradas; };
  }

  // Digita como o operador e aperta Enter duas vezes (a primeira leva ao campo da senha quando ele está vazio).
  void Entrar(const std::string &login, const std::string &senha) {
    f->CampoLogin.DefinirTexto(login);
    f->CampoSenha.DefinirTexto(senha);
    f->EntrarComSenha();
  }

  std::string Pasta() const { return raiz + "/" + plat::ExecutableName() + "/"; }

  // Sem rede: o servidor some (a porta fica recusando) e a marca de falha recente é limpa.
  void DerrubarServidor() {
    s.reset();
    MarcarRede(true);
  }
};
