// O leitor da balança de verdade, com o seu fio, sobre ptys: a procura de velocidade, a parada no meio da procura,
// a porta segurada por outro programa e a volta do leitor depois de um teste de porta.
#include "devices/ubalanca.h"

#include "devices/uimpressao.h"
#include "platform/serial.h"
#include "platform/spooler.h"
#include "tests/devices/fios/simulador_balanca.h"
#include "tests/devices/fios/terminal_alheio.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <sys/file.h>
#include <thread>

namespace {

using Relogio = std::chrono::steady_clock;

bool EsperarAte(const std::function<bool()> &cond, int ms) {
  const auto fim = Relogio::now() + std::chrono::milliseconds(ms);
  while (Relogio::now() < fim) {
    if (cond())
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return cond();
}

bool PortaLivre(const std::string &nome) {
  plat::SerialError erro;
  int errnum = 0;
  return plat::OpenSerial(nome, erro, errnum) != nullptr;
}

class FioBalanca : public ::testing::Test {
protected:
  plat::RecordingSpooler spooler; // sem impressoras seriais
  void SetUp() override {
    DefinirSpoolerImpressao(&spooler);
    LimparEstadoBalanca();
    DefinirProtocoloBalanca("toledo");
    DefinirFormatoBalanca("8N1");
  }
  void TearDown() override {
    EncerrarBalanca();
    LimparEstadoBalanca();
    plat::serial_test::SetPortList(std::nullopt);
    DefinirSpoolerImpressao(nullptr);
  }
};

TEST_F(FioBalanca, ProcuraAchaABalancaQueSoRespondeEm2400) {
  TSimuladorBalanca muda(0), balanca(B2400);
  plat::serial_test::SetPortList(std::vector<std::string>{muda.Nome(), balanca.Nome()});
  // A configurada é a muda, a 9600: a procura passa pelos pares até 2400 8N1 na outra porta.
  IniciarBalanca(muda.Nome(), 9600);
  std::string porta, formato;
  int vel = 0;
  ASSERT_TRUE(EsperarAte([&] { return BalancaEncontrada(porta, vel, formato); }, 20000)) << RelatorioProcuraBalanca();
  EXPECT_EQ(porta, balanca.Nome());
  EXPECT_EQ(vel, 2400);
  EXPECT_EQ(formato, "8N1");
  EXPECT_FALSE(BalancaEncontrada(porta, vel, formato)); // uma vez só
  const std::string relatorio = RelatorioProcuraBalanca();
  EXPECT_NE(relatorio.find(balanca.Nome() + " 9600 8N1: 9 bytes fe 80 f0 fe 80 f0"), std::string::npos) << relatorio;
  EXPECT_NE(relatorio.find("ACHOU"), std::string::npos);

  ASSERT_TRUE(EsperarAte([] { return EstadoBalanca() == TEstadoBalanca::RecebendoPeso; }, 5000));
  double kg = 0;
  ASSERT_TRUE(LerPeso(2500, kg));
  EXPECT_NEAR(kg, 1.25, 1e-9);
  // O prato muda: o peso novo chega e o antigo não volta.
  balanca.Quadro("\x02III\x03");
  ASSERT_TRUE(EsperarAte(
      [] {
        bool e = true;
        PesoAtual(e);
        return !e;
      },
      3000));
  EXPECT_FALSE(LerPeso(800, kg));
  balanca.Quadro("\x02  0.480\x03");
  ASSERT_TRUE(LerPeso(2500, kg));
  EXPECT_NEAR(kg, 0.48, 1e-9);
}

TEST_F(FioBalanca, PararInterrompeAProcuraEmMenosDeUmSegundo) {
  TSimuladorBalanca a(0), b(0), c(0);
  plat::serial_test::SetPortList(std::vector<std::string>{a.Nome(), b.Nome(), c.Nome()});
  IniciarBalanca(a.Nome(), 9600);
  ASSERT_TRUE(EsperarAte([] { return TextoEstadoBalanca().find("procurando") != std::string::npos; }, 3000));
  std::this_thread::sleep_for(std::chrono::milliseconds(1500)); // no meio das sondas
  const auto t0 = Relogio::now();
  PararBalanca();
  ASSERT_TRUE(EsperarAte([&] { return PortaLivre(a.Nome()) && PortaLivre(b.Nome()) && PortaLivre(c.Nome()); }, 3000));
  EXPECT_LT(Relogio::now() - t0, std::chrono::milliseconds(1000));
  EXPECT_EQ(EstadoBalanca(), TEstadoBalanca::Desligada);
  EXPECT_EQ(TextoEstadoBalanca(), "desligada nas configs");
}

TEST_F(FioBalanca, PortaSeguradaPorOutroProgramaFicaComEle) {
  TSimuladorBalanca balanca(B9600);
  // O outro programa: a ponta escrava crua, com a trava exclusiva.
  const int outro = open(balanca.Nome().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(outro, 0);
  termios t{};
  tcgetattr(outro, &t);
  cfmakeraw(&t);
  tcsetattr(outro, TCSANOW, &t);
  ASSERT_EQ(flock(outro, LOCK_EX | LOCK_NB), 0);
  plat::serial_test::SetPortList(std::vector<std::string>{balanca.Nome()});
  IniciarBalanca(balanca.Nome(), 9600);
  ASSERT_TRUE(EsperarAte(
      [] {
        return EstadoBalanca() == TEstadoBalanca::SemPorta && !RelatorioProcuraBalanca().empty() &&
               TextoEstadoBalanca() == "porta não encontrada";
      },
      10000));
  EXPECT_NE(RelatorioProcuraBalanca().find(balanca.Nome() + " nao abriu (porta em uso)"), std::string::npos);
  EXPECT_EQ(balanca.Pedidos(), 0); // nenhum ENQ saiu pela porta dos outros
  // Tudo que a balança manda chega ao dono da porta, nada ao caixa.
  const std::string enviado = "\x02  1.250\x03\x02  2.000\x03";
  ASSERT_TRUE(balanca.Enviar(enviado));
  std::string recebido;
  ASSERT_TRUE(EsperarAte(
      [&] {
        char buf[64];
        const ssize_t n = read(outro, buf, sizeof buf);
        if (n > 0)
          recebido.append(buf, static_cast<size_t>(n));
        return recebido.size() >= enviado.size();
      },
      3000));
  EXPECT_EQ(recebido, enviado);
  EXPECT_EQ(EstadoBalanca(), TEstadoBalanca::SemPorta);
  double kg = 0;
  EXPECT_FALSE(LerPeso(300, kg));
  close(outro);
}

TEST_F(FioBalanca, TesteDePortaDevolveOLeitorComoEstava) {
  TSimuladorBalanca balanca(B9600);
  plat::serial_test::SetPortList(std::vector<std::string>{balanca.Nome()});
  IniciarBalanca(balanca.Nome(), 9600);
  ASSERT_TRUE(EsperarAte([] { return EstadoBalanca() == TEstadoBalanca::RecebendoPeso; }, 10000));
  const std::string linha = TestarPortaBalanca(balanca.Nome(), 9600);
  EXPECT_NE(linha.find("ACHOU"), std::string::npos) << linha;
  // O leitor voltou: pesa de novo.
  ASSERT_TRUE(EsperarAte([] { return EstadoBalanca() == TEstadoBalanca::RecebendoPeso; }, 10000));
  double kg = 0;
  EXPECT_TRUE(LerPeso(2500, kg));
  // Nome que não é porta: nada abre, e a linha diz por quê.
  EXPECT_EQ(TestarPortaBalanca("/dev/null", 9600), "/dev/null nao abriu (nao e porta serial)");
  EXPECT_EQ(TestarPortaBalanca("COM3", 9600), "COM3 nao abriu (porta nao encontrada)");
}

TEST_F(FioBalanca, DiagnosticoLargaAPortaEDevolveOLeitor) {
  TSimuladorBalanca balanca(B9600);
  plat::serial_test::SetPortList(std::vector<std::string>{balanca.Nome()});
  IniciarBalanca(balanca.Nome(), 9600);
  ASSERT_TRUE(EsperarAte([] { return EstadoBalanca() == TEstadoBalanca::RecebendoPeso; }, 10000));
  const std::string r = DiagnosticarBalanca(balanca.Nome(), 9600);
  EXPECT_EQ(r.rfind(balanca.Nome() + " 8N1 | impressoras: \n", 0), 0u) << r;
  // As 7 seções abriram a porta (o leitor a largou) com o ajuste em vigor; só as que pedem ouvem a balança.
  for (const char *secao : {"1 escuta DTR+RTS: (valendo 9600 8 bits N par 1 stop", "3 escuta sem DTR/RTS: (valendo",
                            "4 escuta so DTR: (valendo", "5 escuta so RTS: (valendo", "6 chrome escuta: (valendo"})
    EXPECT_NE(r.find(secao), std::string::npos) << secao << "\n" << r;
  EXPECT_NE(r.find("1 escuta DTR+RTS: (valendo 9600 8 bits N par 1 stop flags $"), std::string::npos);
  EXPECT_NE(r.find("0 bytes em"), std::string::npos);
  EXPECT_NE(r.find("amostra <02>  1.250<03>"), std::string::npos) << r;
  EXPECT_NE(r.find("sinais sem linhas de modem"), std::string::npos);
  // O leitor voltou como estava: pesa de novo.
  ASSERT_TRUE(EsperarAte([] { return EstadoBalanca() == TEstadoBalanca::RecebendoPeso; }, 10000));
  double kg = 0;
  EXPECT_TRUE(LerPeso(2500, kg));
  EXPECT_NEAR(kg, 1.25, 1e-9);
}

// Um nome que chega de fora (o teste de porta do suporte, a porta da balança nas configurações) só abre uma porta
// da lista da máquina que não é de impressora: o terminal de alguém e a porta da impressora ficam intactos.
TEST_F(FioBalanca, TerminalForaDaListaEPortaDaImpressoraNaoSaoAbertos) {
  struct Caso {
    const char *nome;
    bool listada, impressora;
    std::string motivo;
  } casos[] = {{"terminal fora da lista", false, false, "fora da lista de portas seriais do caixa"},
               {"porta da impressora", true, true, "porta de impressora"}};
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.nome);
    TTerminalAlheio terminal;
    plat::serial_test::SetPortList(c.listada ? std::vector<std::string>{terminal.Nome()} : std::vector<std::string>{});
    spooler.SetDestinations({});
    if (c.impressora)
      spooler.SetDestinations({{"Cupom", "serial:" + terminal.Nome() + "?baud=9600", true, false}});

    // O teste de porta.
    EXPECT_EQ(TestarPortaBalanca(terminal.Nome(), 9600), terminal.Nome() + " nao abriu (" + c.motivo + ")");
    // A porta das configurações: a procura e as reaberturas do leitor recusam.
    IniciarBalanca(terminal.Nome(), 9600);
    ASSERT_TRUE(EsperarAte(
        [] { return EstadoBalanca() == TEstadoBalanca::SemPorta && !RelatorioProcuraBalanca().empty(); }, 5000));
    // Cada sonda da procura (a configurada em cada par, e no modo antigo) foi recusada, nada mais.
    std::string relatorio = RelatorioProcuraBalanca();
    EXPECT_NE(relatorio.find(terminal.Nome() + " nao abriu (" + c.motivo + ")"), std::string::npos) << relatorio;
    for (const std::string &tirar :
         {std::string(terminal.Nome() + " nao abriu (" + c.motivo + ")"), std::string("[antigo] ")})
      for (auto p = relatorio.find(tirar); p != std::string::npos; p = relatorio.find(tirar))
        relatorio.erase(p, tirar.size());
    EXPECT_EQ(relatorio, "");
    EncerrarBalanca();

    EXPECT_EQ(terminal.Ajuste(), terminal.AjusteAntes());
    EXPECT_EQ(terminal.Tela().find('\x05'), std::string::npos); // nenhum ENQ
    EXPECT_EQ(terminal.LidoPeloDono(), TTerminalAlheio::kDigitado);
  }
}

} // namespace
