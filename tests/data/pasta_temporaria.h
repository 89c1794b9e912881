// Pasta de dados própria de cada teste (XDG_DATA_HOME temporário) e a loja da sessão.
#pragma once
#include <gtest/gtest.h>

#include "tests/comum/pasta_dados_teste.h"

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/net/usessao.h"
#include "core/upasta.h"
#include "data/ucatalogo.h"
#include "data/ucatalogocache.h"
#include "platform/files.h"

class PastaTemporaria : public ::testing::Test {
protected:
  TPastaDadosTeste pasta;
  const std::string raiz = pasta.Dados();

  void SetUp() override {
    Entrar("loja-a");
    LimparCatalogo();
  }
  void TearDown() override {
    EsperarGravacaoCatalogo(); // nenhuma gravação ao fundo sobra para a pasta do próximo teste
    LimparCatalogo();
    DefinirSessao(TSessao{});
  }

  static void Entrar(const std::string &empresa) {
    TSessao s;
    s.EmpresaId = empresa;
    DefinirSessao(s);
  }
  static std::string Ler(const std::string &caminho) {
    std::string s;
    plat::ReadFile(caminho, s);
    return s;
  }
};
