#include "core/uacessoremoto.h"

#include "platform/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>

namespace {

namespace fs = std::filesystem;

TEST(SanearUtf8, ValidoPassaInvalidoViraLatin1) {
  struct Caso {
    std::string entrada, saida;
  } casos[] = {
      {"balança ok", "balança ok"},
      {"\xe7", "\xc3\xa7"}, // ç em Latin-1
      {"a\xff"
       "b",
       "a\xc3\xbf"
       "b"}, // F5..FF nunca começam nada
      {"\xf5\x80\x80\x80", "\xc3\xb5\xc2\x80\xc2\x80\xc2\x80"},
      {"\xc0\xaf", "\xc3\x80\xc2\xaf"},             // C0/C1: forma longa de 2 bytes
      {"\xe0\x80\xaf", "\xc3\xa0\xc2\x80\xc2\xaf"}, // forma longa de 3 bytes
      {"\xf0\x8f\xbf\xbf", "\xc3\xb0\xc2\x8f\xc2\xbf\xc2\xbf"},
      {"\xed\xa0\x80", "\xc3\xad\xc2\xa0\xc2\x80"},             // substituto
      {"\xf4\x90\x80\x80", "\xc3\xb4\xc2\x90\xc2\x80\xc2\x80"}, // acima de U+10FFFF
      {"\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"},                 // U+10FFFF vale
      {"\xed\x9f\xbf", "\xed\x9f\xbf"},                         // U+D7FF vale
      {"fim\xe2\x82", "fim\xc3\xa2\xc2\x82"},                   // cortada no fim
  };
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.entrada);
    const std::string r = SanearUtf8(c.entrada);
    EXPECT_EQ(r, c.saida);
    EXPECT_EQ(SanearUtf8(r), r); // o resultado já é válido
  }
}

class AcessoRemoto : public ::testing::Test {
protected:
  fs::path raiz;
  void SetUp() override {
    raiz = fs::temp_directory_path() / ("tarvio-acesso-" + std::to_string(getpid()));
    fs::create_directories(raiz / "etc");
    fs::create_directories(raiz / "ferramentas");
  }
  void TearDown() override {
    DesviarAcessoRemoto({});
    fs::remove_all(raiz);
  }
  void Ferramenta(const std::string &nome, const std::string &script) {
    const std::string c = (raiz / "ferramentas" / nome).string();
    ASSERT_TRUE(plat::WriteFileAtomic(c, "#!/bin/sh\n" + script + "\n"));
    chmod(c.c_str(), 0755);
  }
};

TEST_F(AcessoRemoto, AnyDeskNaBaseDoServicoENasOutrasPastas) {
  DesviarAcessoRemoto({(raiz / "etc").string(), "", 0, {}});
  const std::string casaAntes = getenv("HOME") ? getenv("HOME") : "";
  setenv("HOME", (raiz / "casa").c_str(), 1);
  EXPECT_EQ(IdAnyDesk(), "");
  // Sem a pasta "anydesk", uma outra "anydesk*" da mesma base; um id que não é número não vale.
  fs::create_directories(raiz / "etc" / "anydesk-ad_1");
  ASSERT_TRUE(plat::WriteFileAtomic((raiz / "etc" / "anydesk-ad_1" / "system.conf").string(), "ad.anynet.id=98765x\n"));
  EXPECT_EQ(IdAnyDesk(), "");
  fs::create_directories(raiz / "casa" / ".anydesk");
  ASSERT_TRUE(plat::WriteFileAtomic((raiz / "casa" / ".anydesk" / "system.conf").string(), "ad.anynet.id=555666\n"));
  EXPECT_EQ(IdAnyDesk(), "555666");
  fs::create_directories(raiz / "etc" / "anydesk");
  ASSERT_TRUE(plat::WriteFileAtomic((raiz / "etc" / "anydesk" / "system.conf").string(),
                                    "x=1\nad.anynet.id=  1234567890 \nad.anynet.id=1\n"));
  EXPECT_EQ(IdAnyDesk(), "1234567890"); // o serviço vem antes do usuário
  setenv("HOME", casaAntes.c_str(), 1);
}

TEST_F(AcessoRemoto, FerramentaDeAcessoRemoto) {
  DesviarAcessoRemoto({"", (raiz / "ferramentas").string(), 0, {}});
  std::string id, estado;
  EXPECT_FALSE(IdAcessoRemoto(id, estado));
  EXPECT_EQ(estado, "nao_instalado");

  Ferramenta("rustdesk", "echo 'abc'");
  EXPECT_FALSE(IdAcessoRemoto(id, estado));
  EXPECT_EQ(estado, "sem_resposta");

  Ferramenta("lunivo", "[ \"$1\" = --get-id ] && echo ' 123 456 789'");
  EXPECT_TRUE(IdAcessoRemoto(id, estado));
  EXPECT_EQ(id, "123456789");

  // Presa: cortada em 8 s, morta e recolhida.
  Ferramenta("lunivo", "sleep 10; echo 123456789");
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(IdAcessoRemoto(id, estado));
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
  EXPECT_EQ(estado, "sem_resposta");
  EXPECT_GE(ms.count(), 7900);
  EXPECT_LT(ms.count(), 9500);
  int st = 0;
  EXPECT_EQ(waitpid(-1, &st, WNOHANG), -1); // nenhum filho sobrou, nem zumbi
  EXPECT_EQ(errno, ECHILD);
}

// A ferramenta responde, fecha a saída e fica rodando: a consulta volta no prazo com o id, e nada dela sobra.
TEST_F(AcessoRemoto, FerramentaQueFechaASaidaESegueRodandoVoltaNoPrazo) {
  DesviarAcessoRemoto({"", (raiz / "ferramentas").string(), 300, {}});
  Ferramenta("lunivo", "echo 123456789; exec >&-; exec sleep 5");
  std::string id, estado;
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(IdAcessoRemoto(id, estado));
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
  EXPECT_EQ(id, "123456789");
  EXPECT_LT(ms.count(), 1500);
  int st = 0;
  EXPECT_EQ(waitpid(-1, &st, WNOHANG), -1); // nenhum filho sobrou, nem zumbi
  EXPECT_EQ(errno, ECHILD);
}

TEST(VersaoSistema, LinuxNativo64) {
  const std::string v = VersaoSistema();
  EXPECT_EQ(v.rfind("Linux ", 0), 0u);
  EXPECT_NE(v.find(" (Tarvio nativo, 64 bits)"), std::string::npos);
}

// O programa antigo aberto, sobre uma lista de processos do teste (a da máquina pode ter um caixa de verdade): este
// processo não conta, mesmo com o nome de um deles; o nome tem de ser um dos dois, inteiro.
TEST(ProgramaAntigo, PeloNomeDeOutroProcesso) {
  struct Caso {
    const char *nome;
    std::vector<plat::ProcessInfo> processos;
    bool aberto;
  } casos[] = {
      {"nenhum", {}, false},
      {"só este", {{"tarvio", true}, {"Tarvio.exe", true}}, false},
      {"tarvio", {{"bash", false}, {"tarvio", false}}, true},
      {"Tarvio.exe", {{"Tarvio.exe", false}}, true},
      {"parecidos", {{"tarvio-backend", false}, {"TARVIO.EXE", false}, {"Tarvio", false}, {"xtarvio", false}}, false},
  };
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.nome);
    TDesviosAcessoRemoto d;
    d.Processos = [&] { return c.processos; };
    DesviarAcessoRemoto(d);
    EXPECT_EQ(ProgramaAntigoAberto(), c.aberto);
  }
  DesviarAcessoRemoto({});
  // A lista do sistema marca este processo, e só ele.
  const auto processos = plat::Processes();
  EXPECT_EQ(std::count_if(processos.begin(), processos.end(), [](const auto &p) { return p.self; }), 1);
}

} // namespace
