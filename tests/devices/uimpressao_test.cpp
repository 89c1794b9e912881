// Impressão sem fios: mensagens do envio cru, pontuação e escolha da impressora, limpeza da fila.
#include "devices/uimpressao.h"
#include "devices/uimpressoras.h"
#include "platform/clock.h"
#include "platform/spooler.h"

#include <gtest/gtest.h>

#include <algorithm>

using plat::JobState;
using plat::SpoolStatus;

namespace {

// Fixture that installs the recording spooler as the print backend and a name reader answering
// "Caixa" before each test, then resets both hooks to nullptr and releases the test clock
// afterwards, before the spooler member is destroyed with the fixture.
class Impressao : public ::testing::Test {
protected:
  void SetUp() override {
    DefinirSpoolerImpressao(&spooler);
    Configurar("Caixa");
  }
  void TearDown() override {
    DefinirSpoolerImpressao(nullptr);
    DefinirLeitorNomeImpressora(nullptr);
    plat::test_clock::Release();
  }
  // The lambda captures the name by value, so the string outlives this call; an empty name is the
  // case where the code under test falls back to choosing a printer itself, as the later tests
  // show.
  void Configurar(const std::string &nome) {
    DefinirLeitorNomeImpressora([nome] { return nome; });
  }
  // Records each spooler call as a text line such as "start Caixa Tarvio", "write 1 16" or "finish
  // 1", which the tests compare against.
  plat::RecordingSpooler spooler;
};

// Bytes de controle e NUL (o pulso da gaveta) passam intactos.
const std::string kDoc("\x1b@CUPOM\n\x1bp\x00\x19\xfa\x1bp\x01\x19\xfa", 16);

// EnviarCru clears the message it was given ("lixo" ends up empty), opens queue "Caixa" with the
// title Tarvio, writes all 16 bytes of kDoc to job 1 in a single write, and finishes that job.
TEST_F(Impressao, EnvioCruBemSucedidoMandaTodosOsBytesNumTrabalhoTarvio) {
  std::string msg = "lixo";
  EXPECT_TRUE(EnviarCru(kDoc, msg));
  EXPECT_EQ(msg, "");
  EXPECT_EQ(spooler.Data(), kDoc);
  EXPECT_EQ(spooler.Calls(), (std::vector<std::string>{"start Caixa Tarvio", "write 1 16", "finish 1"}));
}

// Each case sets the fake status for start, for write (with the byte count it accepts) and for
// finish, then checks the message and whether "Caixa" got a cancel. Only a job that was started
// and then left unfinished is cancelled: a failed start has no job, and an aborted job is already
// gone.
TEST_F(Impressao, FalhasDoEnvioViramMensagensECancelamSoOTrabalhoQueFicou) {
  const std::string naoAbriu = "O sistema não abriu a impressora \"Caixa\". Confira a impressora escolhida no F7.";
  const std::string recusou =
      "O sistema recusou a impressão (confira a impressora escolhida no F7 e a fila de impressão).";
  const std::string falha = "Falha ao enviar pra impressora Caixa";
  struct Caso {
    const char *nome;
    SpoolStatus inicio, escrita;
    // 5 is fewer than kDoc's 16 bytes, so the short-write case fails even though its write status
    // is Ok.
    std::ptrdiff_t aceitos;
    SpoolStatus fim;
    JobState estado;
    std::string mensagem;
    bool cancela;
  };
  // Start failures get two messages: NoPrinter and NoServer name the printer, while Refused and
  // TimedOut point to the queue. Every failure after a good start gets the shorter "Falha ao
  // enviar" message.
  std::vector<Caso> casos = {
      {"fila inexistente", SpoolStatus::NoPrinter, SpoolStatus::Ok, -1, SpoolStatus::Ok, JobState::Completed, naoAbriu,
       false},
      {"servidor fora", SpoolStatus::NoServer, SpoolStatus::Ok, -1, SpoolStatus::Ok, JobState::Completed, naoAbriu,
       false},
      {"fila recusou", SpoolStatus::Refused, SpoolStatus::Ok, -1, SpoolStatus::Ok, JobState::Completed, recusou, false},
      {"prazo ao criar", SpoolStatus::TimedOut, SpoolStatus::Ok, -1, SpoolStatus::Ok, JobState::Completed, recusou,
       false},
      // Escrita curta com status bom não é impressão.
      {"escrita curta", SpoolStatus::Ok, SpoolStatus::Ok, 5, SpoolStatus::Ok, JobState::Completed, falha, true},
      {"escrita falhou", SpoolStatus::Ok, SpoolStatus::Failed, 0, SpoolStatus::Ok, JobState::Completed, falha, true},
      {"trabalho abortado", SpoolStatus::Ok, SpoolStatus::Ok, -1, SpoolStatus::Ok, JobState::Aborted, falha, false},
      {"prazo esperando o fim", SpoolStatus::Ok, SpoolStatus::Ok, -1, SpoolStatus::TimedOut, JobState::Processing,
       falha, true},
  };
  for (auto &c : casos) {
    SCOPED_TRACE(c.nome);
    // Cleared per case so the cancel search below sees only this case's calls.
    spooler.ClearCalls();
    spooler.SetStartStatus(c.inicio);
    spooler.SetWriteStatus(c.escrita, c.aceitos);
    spooler.SetFinish(c.fim, c.estado);
    std::string msg;
    EXPECT_FALSE(EnviarCru(kDoc, msg));
    EXPECT_EQ(msg, c.mensagem);
    auto chamadas = spooler.Calls();
    // rfind(prefix, 0) == 0 is a starts-with test, so it matches "cancel Caixa " followed by any
    // job id.
    bool cancelou = std::any_of(chamadas.begin(), chamadas.end(),
                                [](const std::string &s) { return s.rfind("cancel Caixa ", 0) == 0; });
    EXPECT_EQ(cancelou, c.cancela);
  }
}

// The configured name goes into the message with its own quotes left as they are, inside the outer
// quotes; AvisoNaoImprimiu only prefixes "NÃO IMPRIMIU: ".
TEST_F(Impressao, NomeComAspasEntraInteiroNaMensagem) {
  Configurar("Caixa \"2\"");
  spooler.SetStartStatus(SpoolStatus::NoPrinter);
  std::string msg;
  EXPECT_FALSE(EnviarCru(kDoc, msg));
  EXPECT_EQ(msg, "O sistema não abriu a impressora \"Caixa \"2\"\". Confira a impressora escolhida no F7.");
  EXPECT_EQ(AvisoNaoImprimiu("x"), "NÃO IMPRIMIU: x");
}

// With no configured name, the destination marked as default in the third field ("Balcao") is
// used. When only HP is left, which is not the default and scores 0, nothing is chosen: the
// message reports that no printer was found and "list" is the only spooler call, so no job is
// started.
TEST_F(Impressao, SemConfiguradaUsaAPadraoDoSistemaESemNenhumaNemTocaNaFila) {
  Configurar("");
  spooler.SetDestinations({{"HP", "socket://10.0.0.9:9100", false, false}, {"Balcao", "usb://x", true, false}});
  EXPECT_EQ(ImpressoraPadrao(), "Balcao");
  spooler.ClearCalls();
  std::string msg;
  EXPECT_TRUE(EnviarCru(kDoc, msg));
  EXPECT_EQ(spooler.Calls()[1], "start Balcao Tarvio");

  spooler.SetDestinations({{"HP", "socket://10.0.0.9:9100", false, false}});
  spooler.ClearCalls();
  EXPECT_FALSE(EnviarCru(kDoc, msg));
  EXPECT_EQ(msg, "Nenhuma impressora encontrada.");
  EXPECT_EQ(spooler.Calls(), (std::vector<std::string>{"list"}));
}

// Receipt and thermal names score above zero, an unknown name like HP_LaserJet and the empty name
// score 0, and PDF, fax, label and the other -1 names are excluded even when they also carry
// receipt words, as "EPSON TM-T20 PDF" and "Zebra TM-T receipt epson" show.
TEST(Pontuacao, NomesDeImpressoras) {
  struct Caso {
    std::string nome;
    int pontos;
  };
  std::vector<Caso> casos = {
      {"EPSON TM-T20 Receipt", 25},
      {"epson_tm-t88_receipt", 25},
      {"Caixa", 5},
      {"Generic / Text Only", 15},
      {"Impressora Térmica", 10},
      {"IMPRESSORA TÉRMICA", 10},
      {"POS-80", 10},
      {"HP_LaserJet", 0},
      {"Microsoft Print to PDF", -1},
      {"EPSON TM-T20 PDF", -1},
      {"Fax", -1},
      {"Auto HP on SERVIDOR", -1},
      {"Zebra TM-T receipt epson", -1},
      {"Argox OS-214", -1},
      {"Etiqueta Elgin", -1},
      {"AnyDesk Printer", -1},
      {"Bematech MP-4200 TH", 15},
      {"", 0},
  };
  for (auto &c : casos) {
    SCOPED_TRACE(c.nome);
    EXPECT_EQ(PontuarImpressora(c.nome), c.pontos);
  }
}

// A default printer that scores wins outright. The fourth field, set on EPSON in the second case,
// makes it lose to Bematech_MP-4200. On a tie the earlier entry wins, and an empty name comes back
// when nothing scores above zero or there are no queues.
TEST_F(Impressao, EscolhaDaImpressora) {
  struct Caso {
    const char *nome;
    std::vector<plat::PrinterDestination> destinos;
    std::string escolhida;
  };
  std::vector<Caso> casos = {
      {"padrão que pontua ganha de cara",
       {{"Bematech_MP-4200", "usb://a", false, false}, {"Caixa", "usb://b", true, false}},
       "Caixa"},
      {"desligada perde o bônus",
       {{"HP", "socket://h", true, false},
        {"EPSON_TM-T20", "usb://e", false, true},
        {"Bematech_MP-4200", "usb://b", false, false}},
       "Bematech_MP-4200"},
      {"empate fica com a primeira",
       {{"pdv1", "serial:/dev/ttyS0", false, false}, {"pdv2", "parallel:/dev/lp0", false, false}},
       "pdv1"},
      {"nenhuma acima de zero",
       {{"HP", "socket://h", true, false}, {"Microsoft Print to PDF", "file:/x", false, false}},
       ""},
      {"sem filas", {}, ""},
  };
  for (auto &c : casos) {
    SCOPED_TRACE(c.nome);
    spooler.SetDestinations(c.destinos);
    EXPECT_EQ(EscolherImpressora(), c.escolhida);
  }
}

// Virtual printers move to the end, and each group keeps its input order: PDF stays ahead of
// Fax_Escritorio, so the sort is not alphabetical.
TEST_F(Impressao, ListaPoeAsVirtuaisNoFim) {
  spooler.SetDestinations({{"PDF", "", false, false},
                           {"EPSON", "", false, false},
                           {"Fax_Escritorio", "", false, false},
                           {"HP", "", false, false}});
  std::vector<std::string> lista;
  ListarImpressoras(lista);
  EXPECT_EQ(lista, (std::vector<std::string>{"EPSON", "HP", "PDF", "Fax_Escritorio"}));
}

// Fila com trabalhos de todo tipo, vista com o relógio parado.
class Limpeza : public Impressao {
protected:
  // Runs the base setup first, then freezes the clock at a fixed TDateTime so the job ages built
  // in Fila are exact.
  void SetUp() override {
    Impressao::SetUp();
    agora = plat::EncodeDateTime(2024, 5, 10, 12, 0, 0);
    plat::test_clock::Freeze(1000, agora);
  }
  std::vector<plat::PrintJob> Fila() {
    // TDateTime counts days, so s seconds is s/86400 of a day; seg(20) is the moment 20 seconds
    // before agora.
    auto seg = [&](int s) { return agora - s / 86400.0; };
    // Judged by the expected cancels: job 1 (5 s old, processing) always stays, jobs 2 (20 s old)
    // and 3 (held, last field true) always go, and jobs 4 and 5 from another user go only in some
    // cases.
    return {
        {1, "caixa", "Tarvio", seg(5), JobState::Processing, false},   // do caixa, novo: fica
        {2, "caixa", "Tarvio", seg(20), JobState::Pending, false},     // do caixa, velho
        {3, "caixa", "Tarvio", seg(2), JobState::Held, true},          // do caixa, travado
        {4, "ana", "relatorio.pdf", seg(1), JobState::Pending, false}, // de outro programa
        {5, "ana", "", seg(1), JobState::Pending, false},              // sem nome
    };
  }
  // Takes the text after the last space of each cancel call for this queue, which is the job id,
  // in call order.
  std::vector<std::string> Cancelados(const std::string &fila) {
    std::vector<std::string> r;
    for (auto &c : spooler.Calls())
      if (c.rfind("cancel " + fila + " ", 0) == 0)
        r.push_back(c.substr(c.rfind(' ') + 1));
    return r;
  }
  plat::TDateTime agora = 0;
};

// Jobs 4 and 5 from other programs are cancelled only when the queue name scores ("cupom") or the
// queue is the configured printer. On the unscored system default HP_LaserJet, with no configured
// name, only the register's stale job and held job (2 and 3) go. falhou starts true to prove a
// successful run clears it.
TEST_F(Limpeza, AlheiosSoSaemDeImpressoraEscolhidaOuQuePontua) {
  struct Caso {
    std::string fila, configurada;
    std::vector<std::string> cancelados;
  };
  std::vector<Caso> casos = {
      {"tarvio-cupom", "", {"2", "3", "4", "5"}}, // "cupom" pontua
      {"HP_LaserJet", "HP_LaserJet", {"2", "3", "4", "5"}},
      // A padrão do sistema, que não pontua, pode ser a impressora do escritório: só os do caixa saem.
      {"HP_LaserJet", "", {"2", "3"}},
  };
  for (auto &c : casos) {
    SCOPED_TRACE(c.fila + " / " + c.configurada);
    Configurar(c.configurada);
    spooler.SetJobs(c.fila, Fila());
    spooler.ClearCalls();
    bool falhou = true;
    EXPECT_EQ(LimparFilaImpressao(c.fila, &falhou), int(c.cancelados.size()));
    EXPECT_FALSE(falhou);
    EXPECT_EQ(Cancelados(c.fila), c.cancelados);
  }
}

// An empty starting state counts as a total of 0. A refused cancel counts nothing, sets falhou and
// leaves the state text unchanged. Once cancels are allowed, 4 jobs go, and the state then starts
// with the old total plus 4 and ends with this run's count.
TEST_F(Limpeza, CancelamentoRecusadoEhFalhaENaoConta) {
  std::string antes = EstadoLimpezaFila();
  int total = antes.empty() ? 0 : std::stoi(antes);
  spooler.SetJobs("tarvio-cupom", Fila());
  spooler.SetCancelStatus(SpoolStatus::Refused);
  bool falhou = false;
  EXPECT_EQ(LimparFilaImpressao("tarvio-cupom", &falhou), 0);
  EXPECT_TRUE(falhou);
  EXPECT_EQ(EstadoLimpezaFila(), antes);

  spooler.SetCancelStatus(SpoolStatus::Ok);
  EXPECT_EQ(LimparFilaImpressao("tarvio-cupom", &falhou), 4);
  EXPECT_FALSE(falhou);
  std::string estado = EstadoLimpezaFila();
  EXPECT_EQ(estado.rfind(std::to_string(total + 4) + " apagados, ultimo ", 0), 0u) << estado;
  EXPECT_TRUE(estado.ends_with(" 4 trabalho(s)")) << estado;

  // Fila que não responde é falha; nome vazio não pergunta nada.
  spooler.SetListStatus(SpoolStatus::TimedOut);
  // A queue whose listing times out returns 0 with falhou set; an empty queue name returns 0
  // without making a single spooler call.
  EXPECT_EQ(LimparFilaImpressao("tarvio-cupom", &falhou), 0);
  EXPECT_TRUE(falhou);
  spooler.ClearCalls();
  EXPECT_EQ(LimparFilaImpressao("", &falhou), 0);
  EXPECT_TRUE(spooler.Calls().empty());
}

} // namespace
