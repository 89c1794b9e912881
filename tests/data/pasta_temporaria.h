// Pasta de dados própria de cada teste (XDG_DATA_HOME temporário) e a loja da sessão.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/net/usessao.h"
#include "data/ucatalogo.h"
#include "data/upasta.h"
#include "platform/files.h"

class PastaTemporaria : public ::testing::Test {
protected:
  std::string raiz;

  void SetUp() override {
    std::string molde = (std::filesystem::temp_directory_path() / "tarvio-dados-XXXXXX").string();
    ASSERT_NE(mkdtemp(molde.data()), nullptr);
    raiz = molde;
    setenv("XDG_DATA_HOME", raiz.c_str(), 1);
    Entrar("loja-a");
    LimparCatalogo();
  }
  void TearDown() override {
    LimparCatalogo();
    DefinirSessao(TSessao{});
    unsetenv("XDG_DATA_HOME");
    std::error_code ec;
    std::filesystem::remove_all(raiz, ec);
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
