// O fio de impressão e os fios de lista e limpeza contra o spooler dublê, com o relógio de teste.
#include "devices/uimpressao.h"
#include "devices/uimpressoras.h"
#include "platform/clock.h"
#include "platform/spooler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>

using plat::JobState;
using plat::SpoolStatus;

namespace {

class FioImpressao : public ::testing::Test {
protected:
  void SetUp() override {
    plat::test_clock::Freeze(100000, plat::EncodeDateTime(2024, 5, 10, 12, 0, 0));
    DefinirSpoolerImpressao(&spooler);
    DefinirLeitorNomeImpressora([] { return std::string("Caixa"); });
  }
  void TearDown() override {
    spooler.Release();
    PararImpressao();
    AguardarFiosImpressoras();
    DefinirSpoolerImpressao(nullptr);
    DefinirLeitorNomeImpressora(nullptr);
    plat::test_clock::Release();
  }
  int Chamadas(const std::string &c) {
    auto v = spooler.Calls();
    return int(std::count(v.begin(), v.end(), c));
  }
  // Imprime noutro fio, como a tela de venda, para o teste poder mexer no relógio enquanto ele espera.
  std::future<std::pair<bool, std::string>> ImprimirAoLado(const std::string &doc) {
    return std::async(std::launch::async, [doc] {
      std::string msg;
      bool ok = Imprimir(doc, msg);
      return std::make_pair(ok, msg);
    });
  }
  plat::RecordingSpooler spooler;
};

TEST_F(FioImpressao, ImprimeLimpandoAFilaAntesEDevolveOResultadoDoFio) {
  std::string msg;
  EXPECT_TRUE(Imprimir("RECIBO\n", msg));
  EXPECT_EQ(msg, "");
  EXPECT_EQ(spooler.Calls(), (std::vector<std::string>{"jobs Caixa", "start Caixa Tarvio", "write 1 7", "finish 1"}));
  EXPECT_EQ(spooler.Data(), "RECIBO\n");

  spooler.SetFinish(SpoolStatus::Ok, JobState::Aborted);
  EXPECT_FALSE(Imprimir("RECIBO\n", msg));
  EXPECT_EQ(AvisoNaoImprimiu(msg), "NÃO IMPRIMIU: Falha ao enviar pra impressora Caixa");
}

TEST_F(FioImpressao, ImpressoraTravadaSoltaQuemChamaEmTresSegundosEPedeLimpezaNaHoraCerta) {
  spooler.Hold("finish");
  auto primeira = ImprimirAoLado("A");
  spooler.WaitHeld(); // o fio está dentro do spooler
  plat::test_clock::Advance(3000);
  auto r = primeira.get();
  EXPECT_FALSE(r.first);
  EXPECT_EQ(r.second, kImpressoraNaoResponde);

  // Ocupada: recusa na hora, sem fila de espera; trabalho de 3 s ainda não pede limpeza.
  std::string msg;
  EXPECT_FALSE(Imprimir("B", msg));
  EXPECT_EQ(msg, kImpressoraNaoResponde);
  AguardarFiosImpressoras();
  EXPECT_EQ(Chamadas("jobs Caixa"), 1);

  plat::test_clock::Advance(12000); // 15 s preso
  EXPECT_FALSE(Imprimir("C", msg));
  AguardarFiosImpressoras();
  EXPECT_EQ(Chamadas("jobs Caixa"), 2);

  EXPECT_FALSE(Imprimir("D", msg)); // limpeza há menos de 30 s
  AguardarFiosImpressoras();
  EXPECT_EQ(Chamadas("jobs Caixa"), 2);

  plat::test_clock::Advance(30000);
  EXPECT_FALSE(Imprimir("E", msg));
  AguardarFiosImpressoras();
  EXPECT_EQ(Chamadas("jobs Caixa"), 3);
  EXPECT_EQ(Chamadas("start Caixa Tarvio"), 1);
}

TEST_F(FioImpressao, PrazoDoSpoolerLiberaOFioECancelaOTrabalho) {
  spooler.Hold("finish");
  auto primeira = ImprimirAoLado("A");
  spooler.WaitHeld();
  plat::test_clock::Advance(3000);
  EXPECT_EQ(primeira.get().second, kImpressoraNaoResponde);

  // O spooler desiste no prazo dele: o trabalho sai da fila e o caixa volta a imprimir.
  spooler.SetFinish(SpoolStatus::TimedOut, JobState::Processing);
  spooler.Release();
  EsperarImpressaoLivre();
  EXPECT_EQ(Chamadas("cancel Caixa 1"), 1);

  spooler.SetFinish(SpoolStatus::Ok, JobState::Completed);
  std::string msg;
  EXPECT_TRUE(Imprimir("B", msg)) << msg;
  EXPECT_EQ(spooler.Data(), "B");
}

TEST_F(FioImpressao, DoisCaixasImprimindoAoMesmoTempoNuncaMisturamDocumentos) {
  // Dois chamadores de uma vez: um imprime, o outro é recusado inteiro; nada sai pela metade.
  auto a = ImprimirAoLado(std::string(5000, 'a'));
  auto b = ImprimirAoLado(std::string(5000, 'b'));
  auto ra = a.get();
  auto rb = b.get();
  EXPECT_TRUE(ra.first || rb.first);
  std::string dados = spooler.Data();
  EXPECT_TRUE(dados == std::string(5000, 'a') || dados == std::string(5000, 'b'));
  for (auto &r : {ra, rb}) {
    if (!r.first) {
      EXPECT_EQ(r.second, kImpressoraNaoResponde);
    }
  }
}

TEST_F(FioImpressao, ListaEmCacheEsperaDoisSegundosPelaPrimeiraEDepoisNaoEspera) {
  spooler.SetDestinations({{"PDF", "", false, false}, {"EPSON_TM-T20", "usb://EPSON/TM-T20", true, false}});
  spooler.Hold("list");
  auto primeira = std::async(std::launch::async, [] {
    std::vector<std::string> l;
    LerListaImpressoras(l);
    return l;
  });
  spooler.WaitHeld();
  // O relógio anda até a espera desistir: a primeira leitura pode marcar o início depois de um avanço só.
  while (primeira.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
    plat::test_clock::Advance(500);
  EXPECT_TRUE(primeira.get().empty()); // servidor lento: a tela abre sem lista
  spooler.Release();
  AguardarFiosImpressoras();

  std::vector<std::string> lista;
  LerListaImpressoras(lista);
  EXPECT_EQ(lista, (std::vector<std::string>{"EPSON_TM-T20", "PDF"}));
  AguardarFiosImpressoras();
}

} // namespace
