/*
 * Exercises the event list and log, the background-error list, the freeze watchdog, the session
 * marker and the window diagnostic against a fixture whose clock stands still in a temporary data
 * folder. Each test calls the public functions, moves time only through plat::test_clock::Advance,
 * then reads back the in-memory lists and the files in the folder (eventos.log, travas.log,
 * aberto.flag, diag-janela.txt). Every stamp in an expectation therefore follows from the advances
 * the test made. SetUp consumes any pending report request and TearDown disarms the watchdog, so
 * neither state leaks from one test into the next.
 */
#include "core/uvigia.h"

#include "app/uaplicacao.h"
#include "core/net/usessao.h"
#include "core/uatualiza.h"
#include "platform/app.h"
#include "platform/files.h"
#include "tests/core/fios/ambiente_vigia.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <memory>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Delegates to TAmbienteVigia::Linhas so the tests split text exactly as the environment does.
std::vector<std::string> Linhas(const std::string &texto) {
  return TAmbienteVigia::Linhas(texto);
}

// Returns an empty string when there are no lines, so a check on an empty list compares against ""
// instead of indexing an empty vector.
std::string Ultima(const std::string &texto) {
  auto l = Linhas(texto);
  return l.empty() ? std::string() : l.back();
}

// Relógio parado em 05/03/2024 14:07:09.250 (UTC), numa pasta de dados temporária.
class Vigia : public ::testing::Test {
protected:
  // The return value is dropped: the call only clears a request left by earlier code, so each test
  // starts with TomarRelatarJa false.
  void SetUp() override { TomarRelatarJa(); }
  void TearDown() override { DesarmarVigia(); }

  std::string Ler(const std::string &arquivo) { return amb_.Ler(arquivo); }
  // Counts matching lines, not occurrences: a line holding the fragment twice adds one.
  int Contar(const std::string &arquivo, const std::string &trecho) {
    int n = 0;
    for (const std::string &l : amb_.LinhasDe(arquivo))
      n += l.find(trecho) != std::string::npos;
    return n;
  }

  TAmbienteVigia amb_{1000000, plat::EncodeDateTime(2024, 3, 5, 14, 7, 9, 250)};
  // Binds to a member of amb_, so it must stay declared after amb_ to refer to an already
  // constructed object.
  const std::string &pasta_ = amb_.Pasta;
};

// ---- registro de eventos ----

TEST_F(Vigia, RepeticaoViraContagemNaListaMasCadaVezVaiAoArquivo) {
  RegistrarEvento("leitor sem resposta");
  plat::test_clock::Advance(1000);
  RegistrarEvento("leitor sem resposta");
  plat::test_clock::Advance(1000);
  RegistrarEvento("  leitor sem resposta\t"); // aparado, é o mesmo
  // The three calls one second apart collapse into one list line, stamped with the last call and
  // suffixed "(x3)". The third text matches only after trimming.
  EXPECT_EQ(Ultima(ListarEventos()), "05/03 14:07:11 leitor sem resposta (x3)");
  auto log = Linhas(Ler("eventos.log"));
  // The file still gets one line per call, each with its own second.
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0], "2024-03-05 14:07:09 leitor sem resposta");
  EXPECT_EQ(log[2], "2024-03-05 14:07:11 leitor sem resposta");

  // Outro evento no meio zera a contagem: a volta do primeiro é linha nova.
  RegistrarEvento("outro");
  // The streak was broken by "outro", so this repeat starts a fresh line with no count.
  RegistrarEvento("leitor sem resposta");
  auto lista = Linhas(ListarEventos());
  ASSERT_GE(lista.size(), 3u);
  EXPECT_EQ(lista[lista.size() - 3], "05/03 14:07:11 leitor sem resposta (x3)");
  EXPECT_EQ(lista[lista.size() - 2], "05/03 14:07:11 outro");
  EXPECT_EQ(lista[lista.size() - 1], "05/03 14:07:11 leitor sem resposta");
  // No call in this test passed the urgent flag.
  EXPECT_FALSE(TomarRelatarJa()) << "nenhum evento urgente";
}

TEST_F(Vigia, TextoVazioNaoMudaNadaETextoDeVariasLinhasViraUma) {
  RegistrarEvento("marco");
  const std::string lista = ListarEventos();
  for (const char *branco : {"", "   ", "\t\r\n ", "\n"}) {
    SCOPED_TRACE(testing::PrintToString(branco));
    // Even with urgent set, blank text (empty or whitespace only) changes neither the list, the
    // log nor the report request.
    RegistrarEvento(branco, true);
    EXPECT_EQ(ListarEventos(), lista);
    EXPECT_FALSE(TomarRelatarJa());
  }
  EXPECT_EQ(Linhas(Ler("eventos.log")).size(), 1u);

  // Uma mensagem de exceção com quebras não pode gerar linhas sem carimbo.
  RegistrarEvento("CAIU: std::runtime_error: primeira\r\nsegunda\n");
  // The "\r\n" pair becomes two spaces between the words, while the trailing "\n" is trimmed
  // rather than kept as a space.
  EXPECT_EQ(Ultima(ListarEventos()), "05/03 14:07:09 CAIU: std::runtime_error: primeira  segunda");
  auto log = Linhas(Ler("eventos.log"));
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1], "2024-03-05 14:07:09 CAIU: std::runtime_error: primeira  segunda");
}

TEST_F(Vigia, ListaGuardaSoOsUltimos40) {
  for (int i = 1; i <= 45; ++i)
    RegistrarEvento("evento " + std::to_string(i));
  auto lista = Linhas(ListarEventos());
  ASSERT_EQ(lista.size(), 40u);
  // 45 events with a cap of 40 drop the first five, so the list starts at event 45 - 40 + 1 = 6.
  EXPECT_EQ(lista.front(), "05/03 14:07:09 evento 6");
  EXPECT_EQ(lista.back(), "05/03 14:07:09 evento 45");
  EXPECT_EQ(Linhas(Ler("eventos.log")).size(), 45u) << "o arquivo não tem limite";
}

TEST_F(Vigia, UrgentePedeRelatorioUmaVez) {
  RegistrarEvento("nota comum");
  EXPECT_FALSE(TomarRelatarJa());
  RegistrarEvento("ERRO algo", true);
  EXPECT_TRUE(TomarRelatarJa());
  // Taking the request clears it, so a second take without a new urgent event is false.
  EXPECT_FALSE(TomarRelatarJa()) << "tomar apaga o pedido";
  // A repeat that only bumps the count still raises the request again.
  RegistrarEvento("ERRO algo", true); // repetido também pede
  EXPECT_TRUE(TomarRelatarJa());
}

TEST_F(Vigia, PastaSemGravacaoAindaMudaALista) {
  // Points the data folder at a path that cannot be written, so file writes fail. The list, the
  // last-freeze text and the request must still update.
  setenv("XDG_DATA_HOME", "/proc/sem-gravacao", 1);
  RegistrarEvento("sem disco", true);
  GravarTrava("TRAVOU em: sem disco");
  EXPECT_EQ(Ultima(ListarEventos()), "05/03 14:07:09 sem disco");
  EXPECT_EQ(UltimaTravaTexto(), "05/03 14:07:09 TRAVOU em: sem disco");
  EXPECT_TRUE(TomarRelatarJa());
}

TEST_F(Vigia, ErrosDeFundoNaHoraDoServidorSoOs30) {
  // The offset is given in days: 1/24 of a day is one hour, matching background stamps one hour
  // ahead of the local list stamps.
  DefinirDiferencaRelogio(1.0 / 24); // servidor uma hora à frente
  for (int i = 1; i <= 32; ++i)
    RegistrarErroFundo("raio-x nao subiu: HTTP " + std::to_string(500 + i));
  DefinirDiferencaRelogio(0);
  auto erros = Linhas(ErrosFundo());
  ASSERT_EQ(erros.size(), 30u);
  // 32 errors with room for 30 drop the first two, so the kept list starts at HTTP 500 + 3.
  EXPECT_EQ(erros.front(), "2024-03-05 15:07:09 raio-x nao subiu: HTTP 503");
  EXPECT_EQ(erros.back(), "2024-03-05 15:07:09 raio-x nao subiu: HTTP 532");
  // Each background error is mirrored into the event list with a "fundo: " prefix and local time,
  // and it is not urgent.
  EXPECT_EQ(Ultima(ListarEventos()), "05/03 14:07:09 fundo: raio-x nao subiu: HTTP 532");
  EXPECT_FALSE(TomarRelatarJa());
}

// ---- vigia de travamentos ----

TEST_F(Vigia, TravaDe10sUmaLinhaAoTravarEUmaAoVoltar) {
  TFioVigia v;
  SinalDeVida("tecla 13");
  // Rodadas de meio segundo por 10,5 s sem batida: uma só trava, a partir de 4,5 s.
  for (int i = 1; i <= 21; ++i) {
    plat::test_clock::Advance(500);
    v.Rodada();
    // The limit must be exceeded. Round 8 reaches exactly 4000 ms, which does not count, and round
    // 9 reaches 4500 ms. Later rounds never add a second line while the freeze stays open.
    EXPECT_EQ(Contar("travas.log", "TRAVOU em: "), i >= 9 ? 1 : 0) << "rodada " << i;
  }
  // Stamped at the round that noticed it: start + 4.5 s.
  EXPECT_EQ(Ler("travas.log"), "2024-03-05 14:07:13 TRAVOU em: tecla 13\n");
  EXPECT_EQ(Contar("eventos.log", "TELA TRAVADA em: tecla 13"), 1);
  EXPECT_TRUE(TomarRelatarJa());

  plat::test_clock::Advance(400);
  // 10.5 s + 0.4 s = 10.9 s since the last beat, reported truncated as 10 s.
  SinalDeVida("relogio do caixa"); // 10,9 s depois: conta 10 s
  // The round after the beat closes the freeze. The next four rounds total 2000 ms, under the
  // limit, so they add nothing.
  v.Rodada();
  for (int i = 0; i < 4; ++i) {
    plat::test_clock::Advance(500);
    v.Rodada();
  }
  auto travas = Linhas(Ler("travas.log"));
  ASSERT_EQ(travas.size(), 2u);
  EXPECT_EQ(travas[1], "2024-03-05 14:07:20 voltou depois de 10 s travado em: tecla 13");
  EXPECT_EQ(UltimaTravaTexto(), "05/03 14:07:20 voltou depois de 10 s travado em: tecla 13");
  EXPECT_EQ(Contar("eventos.log", "tela voltou depois de 10 s travada em: tecla 13"), 1);
  EXPECT_TRUE(TomarRelatarJa());
  auto lista = Linhas(ListarEventos());
  ASSERT_GE(lista.size(), 2u);
  EXPECT_EQ(lista[lista.size() - 2], "05/03 14:07:13 TELA TRAVADA em: tecla 13");
  EXPECT_EQ(lista.back(), "05/03 14:07:20 tela voltou depois de 10 s travada em: tecla 13");
}

TEST_F(Vigia, LimiteDe4000msExatos) {
  struct Caso {
    uint64_t silencioMs;
    bool trava;
  };
  // Checks both sides of the threshold: silence must be strictly greater than 4000 ms.
  for (const Caso &c : std::vector<Caso>{{3999, false}, {4000, false}, {4001, true}}) {
    SCOPED_TRACE(c.silencioMs);
    // All cases share the fixture folder, so the log is removed to count only this case's line.
    std::filesystem::remove(pasta_ + "travas.log");
    TFioVigia v;
    SinalDeVida("desenhando a tela");
    plat::test_clock::Advance(c.silencioMs);
    v.Rodada();
    EXPECT_EQ(Contar("travas.log", "TRAVOU em: desenhando a tela"), c.trava ? 1 : 0);
  }
}

TEST_F(Vigia, DesarmadoNoLogoutNaoAcusaTravaNemVolta) {
  TFioVigia v;
  SinalDeVida("parado");
  // Disarming before the silence means 120 rounds of 500 ms (60 s) write nothing.
  DesarmarVigia();
  for (int i = 0; i < 120; ++i) { // um minuto na tela de login
    plat::test_clock::Advance(500);
    v.Rodada();
  }
  EXPECT_EQ(Ler("travas.log"), "");

  // Trava aberta quando vem o logout: fecha sem "voltou"; a próxima batida rearma.
  SinalDeVida("tecla 27");
  plat::test_clock::Advance(5000);
  v.Rodada();
  ASSERT_EQ(Contar("travas.log", "TRAVOU em: tecla 27"), 1);
  // Disarming closes the open freeze without a "voltou" line, even though the later beat would
  // otherwise end it.
  DesarmarVigia();
  v.Rodada();
  plat::test_clock::Advance(60000);
  SinalDeVida("relogio do caixa");
  v.Rodada();
  EXPECT_EQ(Contar("travas.log", "voltou"), 0);
  // 4500 ms after the beat exceeds the limit again, proving the beat re-armed the watchdog.
  plat::test_clock::Advance(4500);
  v.Rodada();
  EXPECT_EQ(Contar("travas.log", "TRAVOU em: relogio do caixa"), 1) << "rearmado pela batida";
}

TEST_F(Vigia, LogoutDaAplicacaoDesarmaOVigia) {
  plat::app::InitializeHeadless();
  TAplicacao app;
  app.FormLogin = std::make_unique<TFormLogin>();
  app.FormLogin->Janela.Show();
  // Goes through the application's real login and logout, so AoSair itself must disarm the
  // watchdog.
  app.AoEntrar();
  TFioVigia v;
  SinalDeVida("relogio do caixa");
  app.AoSair();
  for (int i = 0; i < 40; ++i) { // 20 s na tela de login
    plat::test_clock::Advance(500);
    v.Rodada();
  }
  EXPECT_EQ(Ler("travas.log"), "");
  // Undoes what the login started so it does not run past the end of this test.
  PararConferidor(); // o login o pôs a rodar; ele não passa do fim do teste
  ZerarAtualizacao();
}

TEST_F(Vigia, VigiaAtrasadoVeAVoltaEATravaNova) {
  // A tela voltou e parou de novo entre duas rodadas: as duas coisas aparecem, com o tempo certo.
  TFioVigia v;
  SinalDeVida("tecla 13");
  plat::test_clock::Advance(4500);
  // At 4.5 s after the beat the freeze on "tecla 13" is open.
  v.Rodada();
  plat::test_clock::Advance(1500);
  SinalDeVida("relogio do caixa"); // 6 s depois da batida de "tecla 13"
  plat::test_clock::Advance(5000);
  // One round sees the beat at 6 s, then 5 s of new silence, above the limit. It writes the return
  // first, with 6 s, then the new freeze, both stamped start + 11 s.
  v.Rodada();
  auto travas = Linhas(Ler("travas.log"));
  ASSERT_EQ(travas.size(), 3u);
  EXPECT_EQ(travas[1], "2024-03-05 14:07:20 voltou depois de 6 s travado em: tecla 13");
  EXPECT_EQ(travas[2], "2024-03-05 14:07:20 TRAVOU em: relogio do caixa");
}

// ---- sessão e janela ----

TEST_F(Vigia, SessaoMortaDenunciadaNaPartidaSeguinte) {
  // A forked child can die by SIGKILL without ever reaching FecharSessao, leaving the open-session
  // marker behind in the shared folder.
  const pid_t filho = fork();
  ASSERT_GE(filho, 0);
  if (filho == 0) {
    AbrirSessao("0.1.92");
    raise(SIGKILL); // morto como pelo gerenciador de tarefas: sem FecharSessao
    // Only reached if raise returns, and it leaves the child without running the parent's test
    // machinery.
    _exit(0);
  }
  int st = 0;
  ASSERT_EQ(waitpid(filho, &st, 0), filho);
  ASSERT_TRUE(WIFSIGNALED(st));
  EXPECT_EQ(Ler("aberto.flag"), "05/03/2024 14:07:09 0.1.92\n");

  // One hour later, so the report and the new "abriu" carry stamps one hour after the child's.
  plat::test_clock::Advance(3600000);
  AbrirSessao("0.1.93");
  auto lista = Linhas(ListarEventos());
  ASSERT_GE(lista.size(), 2u);
  EXPECT_EQ(lista[lista.size() - 2],
            "05/03 15:07:09 A ULTIMA SESSAO NAO FECHOU DIREITO (caiu, foi fechada pelo Gerenciador de Tarefas ou o "
            "PC desligou sem fechar) -- estava aberta desde 05/03/2024 14:07:09 0.1.92");
  EXPECT_EQ(lista.back(), "05/03 15:07:09 abriu 0.1.93");
  EXPECT_TRUE(TomarRelatarJa());
  EXPECT_EQ(Ler("aberto.flag"), "05/03/2024 15:07:09 0.1.93\n");
  auto log = Linhas(Ler("eventos.log"));
  // The child wrote to the same folder, so its "abriu" line is the first of the file.
  ASSERT_EQ(log.size(), 3u) << "o \"abriu\" do filho, a denúncia e o novo \"abriu\"";
  EXPECT_EQ(log[0], "2024-03-05 14:07:09 abriu 0.1.92");
}

TEST_F(Vigia, SaidaLimpaNaoDenunciaNada) {
  AbrirSessao("0.1.93");
  FecharSessao();
  EXPECT_FALSE(plat::FileExists(pasta_ + "aberto.flag"));
  EXPECT_EQ(Ultima(Ler("eventos.log")), "2024-03-05 14:07:09 fechou normal");
  EXPECT_EQ(ListarEventos().find("fechou normal"), std::string::npos) << "vai só ao arquivo";
  // Discards the request so the check after the second opening sees only what that opening caused.
  TomarRelatarJa();
  AbrirSessao("0.1.93");
  EXPECT_EQ(Contar("eventos.log", "NAO FECHOU"), 0);
  EXPECT_FALSE(TomarRelatarJa());

  // Marca que não dá para gravar (um diretório no lugar): a sessão abre e o evento conta.
  FecharSessao();
  // A directory at the marker's path makes writing the marker fail. Opening must still record its
  // event.
  std::filesystem::create_directory(pasta_ + "aberto.flag");
  AbrirSessao("0.1.94");
  EXPECT_EQ(Ultima(ListarEventos()), "05/03 14:07:09 abriu 0.1.94");
}

TEST_F(Vigia, DiagJanelaSoComOInterruptor) {
  DiagJanela("t1 antes");
  EXPECT_FALSE(plat::FileExists(pasta_ + "diag-janela.txt"));
  // The switch file's mere existence enables output; its content is empty.
  ASSERT_TRUE(plat::WriteFileAtomic(pasta_ + "diag-janela.ligar", ""));
  DiagJanela("t1 login: visivel=True");
  // 250 ms + 1005 ms gives the millisecond stamp 10.255 in the second line.
  plat::test_clock::Advance(1005);
  DiagJanela("t2");
  // Removing the switch disables output again, so "t3 depois" never appears.
  std::filesystem::remove(pasta_ + "diag-janela.ligar");
  DiagJanela("t3 depois");
  EXPECT_EQ(Ler("diag-janela.txt"), "14:07:09.250  t1 login: visivel=True\n14:07:10.255  t2\n");
}

} // namespace
