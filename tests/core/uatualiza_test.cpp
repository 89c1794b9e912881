// A versão, o "novo" pronto e a troca do executável, sobre uma cópia de um programa pequeno numa pasta temporária.
#include "core/uatualiza.h"

#include "core/upasta.h"
#include "platform/files.h"
#include "platform/process.h"
#include "tests/comum/pasta_dados_teste.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

TEST(CompararVersao, ParteAParteComoInteiros) {
  struct Caso {
    const char *a, *b;
    int esperado;
  };
  const Caso casos[] = {
      {"0.1.93", "0.1.9", 1},
      {"0.1.9", "0.1.93", -1},
      {"1.2", "1.2.0", 0},
      {"1.2.0.0.0", "1.2", 0},
      {"0.1.94", "0.1.93", 1},
      {"2", "10", -1},
      {"1.x.3", "1.0.3", 0},
      {"", "0", 0},
      {"1.2.3.4.6", "1.2.3.4.5", 1},
      {"1.2.3.4.5.9", "1.2.3.4.5", 0}, // só cinco partes contam
      {"1.-2", "1.0", 0},
      {"99999999999999999999", "1", -1}, // não cabe: vale 0
      {"0.1.94 ", "0.1.94", -1},         // "94 " não é número
  };
  for (const auto &c : casos) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(CompararVersao(c.a, c.b), c.esperado);
    EXPECT_EQ(CompararVersao(c.b, c.a), -c.esperado);
  }
}

// Pasta de dados e executável de mentira numa pasta temporária; tudo volta ao sair.
class Atualiza : public ::testing::Test {
protected:
  void SetUp() override {
    ZerarAtualizacao();
    pasta_ = dados_.Raiz() + "/programa";
    std::filesystem::create_directories(pasta_);
    ::chmod(pasta_.c_str(), 0755); // qualquer que seja a umask de quem roda os testes
    // Um nome que não é o de um programa do caixa: outro teste procura "tarvio" na lista de processos.
    exe_ = pasta_ + "/caixa-em-teste";
    velho_ = "#!/bin/sh\nexit 0\n";
    ASSERT_TRUE(plat::WriteFileAtomic(exe_, velho_, nullptr, 0750));
    DefinirExecutavelAtualizacao(exe_);
    ASSERT_TRUE(plat::ReadFile(TARVIO_BIN "/tarvio-atualiza-filho", filho_));
    std::filesystem::create_directories(PastaAtualiza());
  }
  void TearDown() override {
    unsetenv("TARVIO_FILHO_MODO");
    unsetenv("TARVIO_PARAR_EM");
    ZerarAtualizacao();
  }

  // "novo.exe" e "novo.json" como o conferidor os deixa; sha1 "" = o de verdade.
  void Baixado(const std::string &bytes, const std::string &versao, long tamanho, std::string sha1 = "") {
    ASSERT_TRUE(plat::WriteFileAtomic(PastaAtualiza() + "novo.exe", bytes));
    if (sha1.empty())
      sha1 = Sha1DoArquivo(PastaAtualiza() + "novo.exe");
    ASSERT_TRUE(plat::WriteFileAtomic(PastaAtualiza() + "novo.json", R"({"versao":")" + versao + R"(","tamanho":)" +
                                                                         std::to_string(tamanho) + R"(,"sha1":")" +
                                                                         sha1 + R"("})"));
  }
  static std::string Ler(const std::string &caminho) {
    std::string s;
    plat::ReadFile(caminho, s);
    return s;
  }
  static unsigned Modo(const std::string &caminho) {
    unsigned m = 0;
    plat::FileMode(caminho, m);
    return m;
  }
  bool SobrouNaPastaAtualiza() const {
    for (const char *n : {"novo.exe", "novo.json", "novo.exe.parte"})
      if (plat::FileExists(PastaAtualiza() + n))
        return true;
    return false;
  }
  // O executável de antes, inteiro, com o seu modo, e nada ao lado dele.
  void ExecutavelIntacto() const {
    EXPECT_EQ(Ler(exe_), velho_);
    EXPECT_EQ(Modo(exe_), 0750u);
    EXPECT_FALSE(plat::FileExists(exe_ + ".novo"));
    EXPECT_FALSE(plat::FileExists(exe_ + ".velho"));
    EXPECT_FALSE(plat::FileExists(exe_ + ".rodou"));
  }

  TPastaDadosTeste dados_;
  std::string pasta_, exe_, velho_, filho_;
};

TEST_F(Atualiza, NovoProntoValidoConfereTamanhoEHash) {
  struct Caso {
    const char *nome;
    std::string json; // "" = sem novo.json
    bool comExe;
    bool esperado;
  };
  const std::string bytes = "executável de mentira";
  ASSERT_TRUE(plat::WriteFileAtomic(PastaAtualiza() + "x", bytes));
  const std::string sha = Sha1DoArquivo(PastaAtualiza() + "x");
  std::string maiusculo = sha;
  for (auto &c : maiusculo)
    c = char(std::toupper(static_cast<unsigned char>(c)));
  const std::string tam = std::to_string(bytes.size());
  const Caso casos[] = {
      {"certo", R"({"versao":"0.1.94","tamanho":)" + tam + R"(,"sha1":")" + sha + R"("})", true, true},
      {"tamanho 0 pula o tamanho", R"({"versao":"0.1.94","tamanho":0,"sha1":")" + sha + R"("})", true, true},
      {"sem tamanho", R"({"versao":"0.1.94","sha1":")" + sha + R"("})", true, true},
      {"sha1 em maiúsculas", R"({"versao":"0.1.94","tamanho":)" + tam + R"(,"sha1":")" + maiusculo + R"("})", true,
       true},
      {"tamanho diferente", R"({"versao":"0.1.94","tamanho":3,"sha1":")" + sha + R"("})", true, false},
      {"tamanho 0 não salva hash errado",
       R"({"versao":"0.1.94","tamanho":0,"sha1":"da39a3ee5e6b4b0d3255bfef95601890afd80709"})", true, false},
      {"sem versão", R"({"versao":"","tamanho":0,"sha1":")" + sha + R"("})", true, false},
      {"sem sha1", R"({"versao":"0.1.94","tamanho":0})", true, false},
      {"tamanho negativo", R"({"versao":"0.1.94","tamanho":-1,"sha1":")" + sha + R"("})", true, false},
      {"json quebrado", R"({"versao":"0.1.94",)", true, false},
      {"sem novo.exe", R"({"versao":"0.1.94","tamanho":0,"sha1":")" + sha + R"("})", false, false},
      {"sem novo.json", "", true, false},
  };
  for (const auto &c : casos) {
    SCOPED_TRACE(c.nome);
    plat::DeleteFile(PastaAtualiza() + "novo.exe");
    plat::DeleteFile(PastaAtualiza() + "novo.json");
    if (c.comExe) {
      ASSERT_TRUE(plat::WriteFileAtomic(PastaAtualiza() + "novo.exe", bytes));
    }
    if (!c.json.empty()) {
      ASSERT_TRUE(plat::WriteFileAtomic(PastaAtualiza() + "novo.json", c.json));
    }
    std::string versao = "lixo";
    EXPECT_EQ(NovoProntoValido(versao), c.esperado);
    EXPECT_EQ(versao, c.esperado ? "0.1.94" : "");
  }
}

TEST_F(Atualiza, TrocaIniciaACopiaNovaFilhaComOsMesmosParametros) {
  Baixado(filho_, "0.1.94", long(filho_.size()));
  const std::string velhoAntes = Ler(exe_);

  ASSERT_TRUE(InstalarAtualizacao("0.1.93"));

  // O executável é o novo, com o modo do antigo; o antigo ficou como "<exe>.velho"; a pasta de trabalho vazia.
  EXPECT_EQ(Ler(exe_), filho_);
  EXPECT_EQ(Modo(exe_), 0750u);
  EXPECT_EQ(Ler(exe_ + ".velho"), velhoAntes);
  EXPECT_FALSE(plat::FileExists(exe_ + ".novo"));
  EXPECT_FALSE(SobrouNaPastaAtualiza());
  // A cópia nova rodou como filha desta, sabendo o pid desta, sem herdar descritores, com os mesmos parâmetros.
  const std::string rodou = Ler(exe_ + ".rodou");
  const std::string eu = std::to_string(getpid());
  EXPECT_NE(rodou.find("pid_anterior=" + eu + "\n"), std::string::npos) << rodou;
  EXPECT_NE(rodou.find("ppid=" + eu + "\n"), std::string::npos) << rodou;
  EXPECT_NE(rodou.find("herdados=0\n"), std::string::npos) << rodou;
  std::string args;
  for (const auto &a : plat::CommandLineArgs())
    args += "arg=" + a + "\n";
  EXPECT_NE(rodou.find(args), std::string::npos) << rodou;

  // A partida seguinte (a da cópia nova) apaga o "<exe>.velho" e não troca de novo.
  EXPECT_FALSE(AplicarAtualizacaoNaPartida("0.1.94"));
  EXPECT_FALSE(plat::FileExists(exe_ + ".velho"));
  EXPECT_EQ(Ler(exe_), filho_);
}

TEST_F(Atualiza, TrocaQueNaoDaCertoDeixaOExecutavelComoEstava) {
  struct Caso {
    const char *nome;
    std::string bytes, versao, sha1;
    const char *modoFilho; // TARVIO_FILHO_MODO
    bool apagaBaixados;
  };
  const Caso casos[] = {
      {"arquivo que não é programa", "isto não é um programa\n", "0.1.94", "", nullptr, false},
      {"programa que sai logo", filho_, "0.1.94", "", "sair", false},
      {"versão igual à de agora", filho_, "0.1.93", "", nullptr, true},
      {"versão mais velha", filho_, "0.1.9", "", nullptr, true},
      {"hash que não confere", filho_, "0.1.94", "0000000000000000000000000000000000000000", nullptr, false},
  };
  for (const auto &c : casos) {
    SCOPED_TRACE(c.nome);
    Baixado(c.bytes, c.versao, 0, c.sha1);
    if (c.modoFilho)
      setenv("TARVIO_FILHO_MODO", c.modoFilho, 1);
    else
      unsetenv("TARVIO_FILHO_MODO");
    EXPECT_FALSE(InstalarAtualizacao("0.1.93"));
    ExecutavelIntacto();
    EXPECT_EQ(SobrouNaPastaAtualiza(), !c.apagaBaixados);
  }
}

TEST_F(Atualiza, PassosDeArquivoQueFalhamNaoDeixamSobras) {
  ASSERT_TRUE(plat::WriteFileAtomic(PastaAtualiza() + "novo.exe", filho_));
  std::string erro;
  // O SHA-1 da cópia não confere com o dado: nada muda ao lado do executável.
  EXPECT_FALSE(TrocarExecutavel(exe_, PastaAtualiza() + "novo.exe", std::string(40, '0'), erro));
  ExecutavelIntacto();
  // O baixado sumiu.
  EXPECT_FALSE(TrocarExecutavel(exe_, PastaAtualiza() + "nao-existe", std::string(40, '0'), erro));
  EXPECT_FALSE(erro.empty());
  ExecutavelIntacto();
}

// Uma queda (SIGKILL) em cada passo da troca: "<exe>" é sempre um executável inteiro, o antigo ou o novo, e a
// partida seguinte roda e limpa as sobras.
TEST_F(Atualiza, QuedaEmCadaPassoDaTroca) {
  for (const char *passo : {"troca-copiada", "troca-velho", "troca-trocada", "troca-iniciada"}) {
    SCOPED_TRACE(passo);
    ASSERT_TRUE(plat::WriteFileAtomic(exe_, velho_, nullptr, 0750));
    plat::DeleteFile(exe_ + ".velho");
    plat::DeleteFile(exe_ + ".rodou");
    Baixado(filho_, "0.1.94", long(filho_.size()));
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      setenv("TARVIO_PARAR_EM", passo, 1);
      AplicarAtualizacao("0.1.93");
      _exit(0);
    }
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, WUNTRACED), pid);
    ASSERT_TRUE(WIFSTOPPED(st)) << "não chegou ao passo";
    kill(pid, SIGKILL);
    waitpid(pid, &st, 0);

    const std::string agora = Ler(exe_);
    EXPECT_TRUE(agora == velho_ || agora == filho_);
    // A partida seguinte, com a versão de quem ficou em "<exe>".
    const bool novo = agora == filho_;
    const bool trocou = AplicarAtualizacaoNaPartida(novo ? "0.1.94" : "0.1.93");
    EXPECT_EQ(trocou, !novo);
    EXPECT_EQ(Ler(exe_), filho_);
    EXPECT_EQ(Modo(exe_), 0750u);
    EXPECT_FALSE(plat::FileExists(exe_ + ".novo"));
    EXPECT_EQ(plat::FileExists(exe_ + ".velho"), trocou);
    EXPECT_FALSE(SobrouNaPastaAtualiza());
  }
}

// Um link plantado em "<exe>.novo" depois da limpeza: a troca para sem segui-lo, sem apagá-lo e sem tocar no
// executável. A partida seguinte apaga a sobra (o link, não o que ele aponta).
TEST_F(Atualiza, LinkPlantadoNoNovoNaoESeguido) {
  const std::string alvo = dados_.Raiz() + "/de-outro";
  ASSERT_TRUE(plat::WriteFileAtomic(alvo, "arquivo de outro", nullptr, 0644));
  ASSERT_TRUE(plat::WriteFileAtomic(PastaAtualiza() + "novo.exe", filho_));
  std::filesystem::create_symlink(alvo, exe_ + ".novo");
  std::string erro;
  EXPECT_FALSE(TrocarExecutavel(exe_, PastaAtualiza() + "novo.exe", Sha1DoArquivo(PastaAtualiza() + "novo.exe"), erro));
  EXPECT_NE(erro.find(".novo"), std::string::npos) << erro;
  EXPECT_EQ(Ler(exe_), velho_);
  EXPECT_EQ(Modo(exe_), 0750u);
  EXPECT_FALSE(plat::FileExists(exe_ + ".velho"));
  EXPECT_TRUE(std::filesystem::is_symlink(exe_ + ".novo"));
  EXPECT_EQ(Ler(alvo), "arquivo de outro");
  EXPECT_EQ(Modo(alvo), 0644u);

  EXPECT_FALSE(AplicarAtualizacaoNaPartida("0.1.93")); // nada pronto: só a limpeza
  EXPECT_FALSE(std::filesystem::is_symlink(exe_ + ".novo"));
  EXPECT_EQ(Ler(exe_), velho_);
  EXPECT_EQ(Ler(alvo), "arquivo de outro");
}

// O executável ou a pasta dele com escrita para grupo ou outros (ou de outro usuário): nada é trocado, e o aviso
// sai uma vez na execução.
TEST_F(Atualiza, ExecutavelOuPastaAbertosNaoTrocam) {
  struct Caso {
    const char *nome;
    std::string caminho;
    unsigned modo;
  };
  std::vector<Caso> casos = {
      {"pasta com escrita do grupo", pasta_, 0775},
      {"pasta com escrita de outros e sticky", pasta_, 01777},
      {"executável com escrita do grupo", exe_, 0770},
      {"executável com escrita de outros", exe_, 0752},
  };
  if (geteuid() == 0)
    casos.push_back({"pasta de outro usuário", pasta_, 0}); // 0: dono trocado, modo como está
  const std::string aviso = "executavel ou a pasta dele de outro usuario";
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.nome);
    ZerarAtualizacao();
    DefinirExecutavelAtualizacao(exe_);
    plat::DeleteFile(PastaDados() + "eventos.log");
    if (c.modo)
      ASSERT_EQ(::chmod(c.caminho.c_str(), c.modo), 0);
    else
      ASSERT_EQ(::chown(c.caminho.c_str(), 65534, 65534), 0);
    const unsigned modoExe = Modo(exe_);
    Baixado(filho_, "0.1.94", long(filho_.size()));
    EXPECT_FALSE(InstalarAtualizacao("0.1.93"));
    EXPECT_FALSE(AplicarAtualizacaoNaPartida("0.1.93"));
    EXPECT_EQ(Ler(exe_), velho_);
    EXPECT_EQ(Modo(exe_), modoExe);
    EXPECT_FALSE(plat::FileExists(exe_ + ".novo"));
    EXPECT_FALSE(plat::FileExists(exe_ + ".velho"));
    EXPECT_FALSE(plat::FileExists(exe_ + ".rodou"));
    const std::string eventos = Ler(PastaDados() + "eventos.log");
    const auto primeiro = eventos.find(aviso);
    EXPECT_NE(primeiro, std::string::npos) << eventos;
    EXPECT_EQ(eventos.find(aviso, primeiro + 1), std::string::npos) << eventos;
    ASSERT_EQ(::chown(pasta_.c_str(), geteuid(), getegid()), 0);
    ASSERT_EQ(::chmod(pasta_.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(exe_.c_str(), 0750), 0);
  }
}

TEST_F(Atualiza, PartidaSemPidAnteriorNaoEspera) {
  setenv("TARVIO_PID_ANTERIOR", "1", 1); // não é o pai: nada a esperar
  EsperarCopiaAnterior();
  EXPECT_EQ(std::getenv("TARVIO_PID_ANTERIOR"), nullptr);
}

// A cópia nova espera a anterior (o pai) acabar antes de seguir.
TEST_F(Atualiza, PartidaEsperaOPaiAcabar) {
  int cano[2];
  ASSERT_EQ(pipe(cano), 0);
  const pid_t pai = fork();
  ASSERT_GE(pai, 0);
  if (pai == 0) {
    const pid_t meio = getpid();
    const pid_t filho = fork();
    if (filho == 0) {
      setenv("TARVIO_PID_ANTERIOR", std::to_string(getppid()).c_str(), 1);
      EsperarCopiaAnterior();
      // Só chega aqui com o pai já fora.
      const char c = getppid() != meio ? 'o' : 'x';
      (void)!write(cano[1], &c, 1);
      _exit(0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    _exit(0);
  }
  close(cano[1]);
  waitpid(pai, nullptr, 0);
  char c = 0;
  EXPECT_EQ(read(cano[0], &c, 1), 1);
  EXPECT_EQ(c, 'o');
  close(cano[0]);
}

} // namespace
