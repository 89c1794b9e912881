#include "platform/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

class ArquivosTeste : public ::testing::Test {
protected:
  std::string pasta;
  void SetUp() override {
    char modelo[] = "/tmp/tarvio-arqXXXXXX";
    pasta = mkdtemp(modelo);
  }
  void TearDown() override { fs::remove_all(pasta); }
};

TEST_F(ArquivosTeste, GravacaoAtomicaSubstituiENaoDeixaTemporario) {
  const std::string arq = pasta + "/config.ini";
  ASSERT_TRUE(plat::WriteFileAtomic(arq, "velho"));
  ASSERT_TRUE(plat::WriteFileAtomic(arq, "novo"));
  std::string lido;
  ASSERT_TRUE(plat::ReadFile(arq, lido));
  EXPECT_EQ(lido, "novo");
  EXPECT_FALSE(fs::exists(arq + ".tmp"));
}

TEST_F(ArquivosTeste, DiscoCheioMantemOArquivoAntigo) {
  // Limite de tamanho de arquivo simula o disco cheio no meio da gravação (vale também para root).
  const std::string arq = pasta + "/turno.json";
  ASSERT_TRUE(plat::WriteFileAtomic(arq, "antigo"));
  signal(SIGXFSZ, SIG_IGN);
  rlimit antes{};
  getrlimit(RLIMIT_FSIZE, &antes);
  rlimit pouco = antes;
  pouco.rlim_cur = 16;
  setrlimit(RLIMIT_FSIZE, &pouco);
  std::string erro;
  bool ok = plat::WriteFileAtomic(arq, std::string(100, 'x'), &erro);
  setrlimit(RLIMIT_FSIZE, &antes);
  EXPECT_FALSE(ok);
  EXPECT_NE(erro.find("Não consegui gravar"), std::string::npos);
  std::string lido;
  ASSERT_TRUE(plat::ReadFile(arq, lido));
  EXPECT_EQ(lido, "antigo");
  EXPECT_FALSE(fs::exists(arq + ".tmp"));
}

TEST_F(ArquivosTeste, GravacaoEmPastaInexistenteFalhaComMensagem) {
  std::string erro;
  EXPECT_FALSE(plat::WriteFileAtomic(pasta + "/nao/existe.txt", "x", &erro));
  EXPECT_NE(erro.find("/nao/existe.txt.tmp"), std::string::npos);
}

TEST_F(ArquivosTeste, MoverSemSubstituirRecusaDestinoExistente) {
  ASSERT_TRUE(plat::WriteFileAtomic(pasta + "/a.json", "A"));
  ASSERT_TRUE(plat::WriteFileAtomic(pasta + "/b.json", "B"));
  EXPECT_FALSE(plat::MoveNoReplace(pasta + "/a.json", pasta + "/b.json"));
  std::string lido;
  plat::ReadFile(pasta + "/b.json", lido);
  EXPECT_EQ(lido, "B");
  ASSERT_TRUE(plat::ForceDirectories(pasta + "/enviadas/sub"));
  EXPECT_TRUE(plat::MoveNoReplace(pasta + "/a.json", pasta + "/enviadas/sub/a.json"));
  EXPECT_FALSE(fs::exists(pasta + "/a.json"));
  EXPECT_TRUE(fs::exists(pasta + "/enviadas/sub/a.json"));
}

// Só arquivos comuns: pastas ficam de fora, um link conta pelo que aponta (o que std::filesystem também faz).
TEST_F(ArquivosTeste, ListarSoArquivosDaPasta) {
  ASSERT_TRUE(plat::WriteFileAtomic(pasta + "/a.json", "{}"));
  ASSERT_TRUE(plat::WriteFileAtomic(pasta + "/b.mov", "{}"));
  ASSERT_TRUE(plat::ForceDirectories(pasta + "/enviadas"));
  fs::create_symlink(pasta + "/a.json", pasta + "/link.json");
  fs::create_symlink(pasta + "/sumiu.json", pasta + "/quebrado.json");
  fs::create_directory_symlink(pasta + "/enviadas", pasta + "/pasta.json");
  std::vector<std::string> nomes;
  auto juntar = [&](std::string_view nome) { nomes.emplace_back(nome); };
  ASSERT_TRUE(plat::ListFiles(pasta, juntar));
  std::sort(nomes.begin(), nomes.end());
  EXPECT_EQ(nomes, (std::vector<std::string>{"a.json", "b.mov", "link.json"}));
  nomes.clear();
  EXPECT_FALSE(plat::ListFiles(pasta + "/nao-existe", juntar));
  EXPECT_TRUE(nomes.empty());
}
