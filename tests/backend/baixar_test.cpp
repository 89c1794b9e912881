// A área de download do substituto: 404 até publicar, "versao.json" com o tamanho e o SHA-1 de verdade (ou os
// dados), o 302 do redirecionamento, cada canal por si, a retirada e o reset.
#include "backend/teste/uservidorteste.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

using nlohmann::json;
using standin::TServidorTeste;

namespace {

constexpr const char *kPrincipal = "/baixar/tarvio-lite/linux-x86_64/";
constexpr const char *kTeste = "/baixar/tarvio-lite/teste/linux-x86_64/";

class AreaBaixar : public ::testing::Test {
protected:
  AreaBaixar() {
    arquivo = (std::filesystem::temp_directory_path() / ("tarvio-publicado-" + std::to_string(getpid()))).string();
    std::ofstream(arquivo, std::ios::binary) << "abc";
  }
  ~AreaBaixar() override { std::remove(arquivo.c_str()); }
  int Publicar(json corpo) {
    corpo["arquivo"] = arquivo;
    return s.Chamar("POST", "/_teste/versao", corpo.dump()).status;
  }
  TServidorTeste s;
  std::string arquivo;
};

TEST_F(AreaBaixar, PublicaRetiraERedireciona) {
  EXPECT_EQ(s.Chamar("GET", std::string(kPrincipal) + "versao.json").status, 404);
  EXPECT_EQ(s.Chamar("GET", std::string(kPrincipal) + "tarvio-nativo").status, 404);

  ASSERT_EQ(Publicar({{"versao", "0.1.94"}}), 200);
  auto r = s.Chamar("GET", std::string(kPrincipal) + "versao.json");
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.Json(),
            json({{"versao", "0.1.94"}, {"tamanho", 3}, {"sha1", "a9993e364706816aba3e25717850c26c9cd0d89d"}}));
  r = s.Chamar("GET", std::string(kPrincipal) + "tarvio-nativo");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.corpo, "abc");
  EXPECT_EQ(s.Chamar("GET", std::string(kTeste) + "versao.json").status, 404); // o outro canal segue vazio

  // Tamanho e SHA-1 dados valem como estão (0 também); o redirecionamento é do executável.
  ASSERT_EQ(Publicar({{"canal", "teste"},
                      {"versao", "0.2"},
                      {"tamanho", 0},
                      {"sha1", "x"},
                      {"redirecionar", "http://exemplo.invalid/t"}}),
            200);
  r = s.Chamar("GET", std::string(kTeste) + "versao.json");
  EXPECT_EQ(r.Json(), json({{"versao", "0.2"}, {"tamanho", 0}, {"sha1", "x"}}));
  r = s.Chamar("GET", std::string(kTeste) + "tarvio-nativo");
  EXPECT_EQ(r.status, 302);
  EXPECT_EQ(r.Header("Location"), "http://exemplo.invalid/t");

  EXPECT_EQ(s.Chamar("DELETE", "/_teste/versao", R"({"canal":"teste"})").status, 200);
  EXPECT_EQ(s.Chamar("GET", std::string(kTeste) + "versao.json").status, 404);
  EXPECT_EQ(s.Chamar("GET", std::string(kPrincipal) + "versao.json").status, 200);
  s.Resetar();
  EXPECT_EQ(s.Chamar("GET", std::string(kPrincipal) + "versao.json").status, 404);

  // Sem arquivo que abra, ou num canal que não existe: recusado.
  EXPECT_EQ(s.Chamar("POST", "/_teste/versao", R"({"arquivo":"/nao/existe","versao":"1"})").status, 400);
  EXPECT_EQ(Publicar({{"canal", "outro"}, {"versao", "1"}}), 400);
}

} // namespace
