/*
 * Tests the file helpers inside a fresh temporary folder for each test. They cover atomic
 * replacement that leaves no .tmp file and keeps the old content when a write fails, moves that
 * refuse to overwrite, and listing of regular files only. They also check owner-only modes under
 * any umask, refusal to follow planted links, and tightening of an old open tree. Files are built
 * through the helpers themselves and then inspected with std::filesystem and lstat.
 */
#include "platform/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

// SetUp makes a unique folder by having mkdtemp fill in the XXXXXX of a writable array, and
// TearDown removes the folder with everything in it, so no test sees another's files.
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
  // The write goes through the target name plus ".tmp" beside it, and after success that name must
  // be gone.
  EXPECT_FALSE(fs::exists(arq + ".tmp"));
}

TEST_F(ArquivosTeste, DiscoCheioMantemOArquivoAntigo) {
  // Limite de tamanho de arquivo simula o disco cheio no meio da gravação (vale também para root).
  const std::string arq = pasta + "/turno.json";
  ASSERT_TRUE(plat::WriteFileAtomic(arq, "antigo"));
  // Going past RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default; with it ignored,
  // the write fails with an error instead.
  signal(SIGXFSZ, SIG_IGN);
  rlimit antes{};
  getrlimit(RLIMIT_FSIZE, &antes);
  rlimit pouco = antes;
  // A 16-byte cap makes the 100-byte write fail after its first 16 bytes.
  pouco.rlim_cur = 16;
  setrlimit(RLIMIT_FSIZE, &pouco);
  std::string erro;
  bool ok = plat::WriteFileAtomic(arq, std::string(100, 'x'), &erro);
  // The old limit is put back before any check runs, so later writes in the process are not
  // capped.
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
  // The error names the temporary path, because creating the file inside the missing folder is the
  // step that fails.
  EXPECT_NE(erro.find("/nao/existe.txt.tmp"), std::string::npos);
}

TEST_F(ArquivosTeste, MoverSemSubstituirRecusaDestinoExistente) {
  ASSERT_TRUE(plat::WriteFileAtomic(pasta + "/a.json", "A"));
  ASSERT_TRUE(plat::WriteFileAtomic(pasta + "/b.json", "B"));
  // b.json already exists, so the move fails and b.json keeps "B".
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
  // Names come without the folder path, and sorting makes the check independent of listing order.
  // The folder, the dangling link and the link to a folder are left out, while link.json counts as
  // the file it points to.
  EXPECT_EQ(nomes, (std::vector<std::string>{"a.json", "b.mov", "link.json"}));
  nomes.clear();
  // A missing folder gives false and never calls the callback.
  EXPECT_FALSE(plat::ListFiles(pasta + "/nao-existe", juntar));
  EXPECT_TRUE(nomes.empty());
}

namespace {
// Returns the permission bits of the path itself, since lstat does not follow links, or 0xFFFF
// when lstat fails, a value no mode masked with 07777 can reach.
unsigned Modo(const std::string &caminho) {
  struct stat st {};
  return ::lstat(caminho.c_str(), &st) == 0 ? unsigned(st.st_mode) & 07777 : 0xFFFF;
}
// Empty when reading fails, since ReadFile's result is ignored.
std::string Conteudo(const std::string &caminho) {
  std::string s;
  plat::ReadFile(caminho, s);
  return s;
}
} // namespace

// O que o caixa cria é só do dono, qualquer que seja a umask do processo; o modo pedido (o do executável numa cópia,
// o de costume numa entrada que outro programa lê) sai como pedido.
TEST_F(ArquivosTeste, CriadosSoDoDonoQualquerQueSejaAUmask) {
  for (const mode_t umaskCaso : {mode_t(0), mode_t(022), mode_t(002)}) {
    SCOPED_TRACE("umask " + std::to_string(umaskCaso));
    const std::string base = pasta + "/u" + std::to_string(umaskCaso);
    // The umask is process-wide, so the old one is restored before the ASSERT below can end the
    // test early.
    const mode_t antes = ::umask(umaskCaso);
    const bool pastas = plat::ForceDirectories(base + "/fila/enviadas");
    const bool gravou = plat::WriteFileAtomic(base + "/clientes.json", "[]");
    const bool acrescentou = plat::AppendFile(base + "/eventos.log", "linha\n");
    plat::FileWriter baixado;
    const bool abriu = baixado.Open(base + "/novo.exe.parte");
    const bool escreveu = baixado.Write("abc", 3);
    const bool fechou = baixado.Close();
    // An explicit mode for the copy comes out exactly as given, whatever the umask.
    const bool copiou = plat::CopyFileSynced(base + "/clientes.json", base + "/programa", 0750);
    const bool comum = plat::ForceDirectories(base + "/autostart", nullptr, 0755) &&
                       plat::WriteFileAtomic(base + "/autostart/tarvio.desktop", "x", nullptr, 0644);
    ::umask(antes);
    ASSERT_TRUE(pastas && gravou && acrescentou && abriu && escreveu && fechou && copiou && comum);
    // The base and both nested folders come out 0700.
    for (const char *p : {"", "/fila", "/fila/enviadas"})
      EXPECT_EQ(Modo(base + p), 0700u) << p;
    for (const char *a : {"/clientes.json", "/eventos.log", "/novo.exe.parte"})
      EXPECT_EQ(Modo(base + a), 0600u) << a;
    EXPECT_EQ(Conteudo(base + "/novo.exe.parte"), "abc");
    EXPECT_EQ(Modo(base + "/programa"), 0750u);
    // These modes are checked after masking with the umask. For example, 0755 & ~022 is 0755 and
    // 0644 & ~002 is 0644, so with these umasks they equal the requested modes.
    EXPECT_EQ(Modo(base + "/autostart"), 0755u & ~umaskCaso);
    EXPECT_EQ(Modo(base + "/autostart/tarvio.desktop"), 0644u & ~umaskCaso);
  }
}

// Um link ou arquivo de outro no lugar do destino: a cópia falha e o que ele aponta fica como estava. O download
// também não segue link.
TEST_F(ArquivosTeste, CopiaEDownloadNaoSeguemLinkPlantado) {
  const std::string alvo = pasta + "/alvo", fonte = pasta + "/fonte";
  // alvo plays a file owned by someone else with mode 0644. link points to it and ja-existe
  // already exists, so both destinations are taken.
  ASSERT_TRUE(plat::WriteFileAtomic(alvo, "de outro", nullptr, 0644));
  ASSERT_TRUE(plat::WriteFileAtomic(fonte, "programa novo"));
  fs::create_symlink(alvo, pasta + "/link");
  ASSERT_TRUE(plat::WriteFileAtomic(pasta + "/ja-existe", "de outro"));
  for (const char *nome : {"/link", "/ja-existe"}) {
    SCOPED_TRACE(nome);
    std::string erro;
    // The copy must fail with a message and leave the content untouched, whether the destination
    // is reached through a link or is a plain existing file.
    EXPECT_FALSE(plat::CopyFileSynced(fonte, pasta + nome, 0755, &erro));
    EXPECT_FALSE(erro.empty());
    EXPECT_EQ(Conteudo(pasta + nome), "de outro");
  }
  plat::FileWriter baixado;
  // Opening a download and appending both refuse the link too, so alvo keeps its content and mode
  // and the link itself stays.
  EXPECT_FALSE(baixado.Open(pasta + "/link"));
  EXPECT_FALSE(plat::AppendFile(pasta + "/link", "linha\n"));
  EXPECT_EQ(Conteudo(alvo), "de outro");
  EXPECT_EQ(Modo(alvo), 0644u);
  EXPECT_TRUE(fs::is_symlink(pasta + "/link"));
}

// A pasta de uma versão antiga, aberta a todos: pastas ficam 0700 e arquivos perdem grupo e outros (o bit de
// execução do dono fica); o que um link aponta fora da pasta não muda.
TEST_F(ArquivosTeste, PastaAntigaFechadaSemSeguirLinks) {
  const std::string dados = pasta + "/dados", fora = pasta + "/fora";
  ASSERT_TRUE(plat::ForceDirectories(dados + "/fila/enviadas"));
  ASSERT_TRUE(plat::ForceDirectories(fora));
  struct Caso {
    const char *caminho;
    unsigned antes, depois;
  };
  // Group and other bits are cleared while the owner's bits stay, execute included. So 0755
  // becomes 0700, 0444 becomes 0400 and 0600 is left alone.
  const std::vector<Caso> casos = {
      {"/clientes-loja.json", 0644, 0600}, {"/fila/v1.json", 0666, 0600}, {"/fila/enviadas/v0.json", 0640, 0600},
      {"/atualiza-novo.exe", 0755, 0700},  {"/eventos.log", 0600, 0600},  {"/somente-leitura", 0444, 0400},
  };
  for (const Caso &c : casos)
    ASSERT_TRUE(plat::WriteFileAtomic(dados + c.caminho, "x", nullptr, c.antes));
  ASSERT_TRUE(plat::WriteFileAtomic(fora + "/alheio", "y", nullptr, 0644));
  fs::create_symlink(fora + "/alheio", dados + "/link-arquivo");
  fs::create_directory_symlink(fora, dados + "/fila/link-pasta");
  // The folders are opened to 0755 after creation to reproduce an old, open tree.
  for (const char *p : {"", "/fila", "/fila/enviadas"})
    ASSERT_EQ(::chmod((dados + p).c_str(), 0755), 0);
  ::chmod(fora.c_str(), 0755);

  ASSERT_TRUE(plat::RestrictTreeToOwner(dados));

  for (const Caso &c : casos) {
    SCOPED_TRACE(c.caminho);
    EXPECT_EQ(Modo(dados + c.caminho), c.depois);
  }
  for (const char *p : {"", "/fila", "/fila/enviadas"})
    EXPECT_EQ(Modo(dados + p), 0700u) << p;
  // fora is reached only through link-pasta and alheio only through link-arquivo, so their
  // unchanged modes show that neither link was followed.
  EXPECT_EQ(Modo(fora), 0755u);
  EXPECT_EQ(Modo(fora + "/alheio"), 0644u);
  // A root that does not exist gives false.
  EXPECT_FALSE(plat::RestrictTreeToOwner(pasta + "/nao-existe"));
}
