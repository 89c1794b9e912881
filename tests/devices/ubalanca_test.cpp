#include "devices/ubalanca.h"

#include "devices/upesos.h"
#include "platform/clock.h"
#include "platform/files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

const std::string STX = "\x02", ETX = "\x03";

TEST(PesosDaBalanca, CadaExtratorComSeusQuadros) {
  enum Qual { Decimal, Stx, Cinco };
  struct Caso {
    Qual qual;
    std::string dados;
    bool acha;
    double kg;
  } casos[] = {
      {Decimal, "ST,GS,+  1.250kg", true, 1.250},
      {Decimal, "0,5", true, 0.5},
      {Decimal, "12.3456", false, 0},         // 4 casas e nada antes
      {Decimal, "1.250kg\r\n2.5", true, 2.5}, // o último quadro vale
      {Decimal, "0.200 12.3456", true, 0.2},  // a corrida inválida do fim cede à anterior
      {Decimal, ".250", false, 0},            // ponto no começo
      {Decimal, "1250", false, 0},            // sem ponto
      {Decimal, "1000.000", false, 0},        // fora de [0, 1000)
      {Decimal, "999.999", true, 999.999},
      {Decimal, "1.2.3", false, 0}, // não é número
      {Stx, STX + "00125" + ETX, true, 0.125},
      {Stx, STX + "1234567" + ETX, true, 234.567}, // os últimos 6 dígitos
      {Stx, STX + "q 12 34" + ETX, true, 1.234},   // sem corrida > 3: todos os dígitos juntos
      {Stx, STX + "12" + ETX, false, 0},
      {Stx, ETX + "00125" + STX, false, 0}, // ETX antes do STX
      {Stx, STX + "00100" + ETX + STX + "00200" + ETX, true, 0.2},
      {Cinco, "P 01250", true, 1.250},
      {Cinco, "1250", false, 0},
      {Cinco, "x123456", true, 23.456}, // os últimos 5 de uma corrida maior
      {Cinco, "01250 12", true, 1.250}, // a corrida curta do fim não conta
  };
  for (const Caso &c : casos) {
    SCOPED_TRACE(BytesLegiveis(c.dados));
    double kg = -1;
    const bool ok = c.qual == Decimal ? ExtrairPesoDecimal(c.dados, kg)
                    : c.qual == Stx   ? ExtrairPesoStxEtx(c.dados, kg)
                                      : ExtrairPesoCincoDigitos(c.dados, kg);
    EXPECT_EQ(ok, c.acha);
    if (c.acha) {
      EXPECT_NEAR(kg, c.kg, 1e-9);
    }
  }
}

TEST(PesosDaBalanca, OrdemDosExtratoresPorProtocolo) {
  // Um quadro que o decimal e o STX/ETX leem diferente: cada protocolo tem o seu primeiro.
  const std::string quadro = STX + "00500" + ETX + " 1.250";
  double kg = 0;
  ASSERT_TRUE(ExtrairPeso(quadro, true, kg));
  EXPECT_NEAR(kg, 0.5, 1e-9);
  ASSERT_TRUE(ExtrairPeso(quadro, false, kg));
  EXPECT_NEAR(kg, 1.25, 1e-9);
  EXPECT_EQ(BytesLegiveis(STX + "A~" + "\x7f"), "<02>A~<7f>");
}

// O estado da unidade sobre bytes dados, no relógio de teste, como se a porta estivesse aberta.
class LeitorBalanca : public ::testing::Test {
protected:
  void SetUp() override {
    LimparEstadoBalanca();
    plat::test_clock::Freeze(1'000'000, 46000.0);
  }
  void TearDown() override {
    plat::test_clock::Release();
    LimparEstadoBalanca();
  }
  static void Chega(const std::string &b) { ProcessarBytesBalanca(b, true); }
  static bool Estavel() {
    bool e = false;
    PesoAtual(e);
    return e;
  }
  // LerPeso noutro fio; o teste alimenta leituras e anda o relógio.
  static std::future<std::pair<bool, double>> LerEmFundo(int prazo) {
    auto f = std::async(std::launch::async, [prazo] {
      double kg = 0;
      const bool ok = LerPeso(prazo, kg);
      return std::make_pair(ok, kg);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(120)); // já passou da primeira olhada
    return f;
  }
};

TEST_F(LeitorBalanca, RegrasDoPesoEstavelPorProtocolo) {
  struct Caso {
    std::string protocolo;
    int leiturasIguais;
    bool estavel;
  } casos[] = {{"toledo", 1, true}, {"generico", 1, false}, {"generico", 2, true}, {"filizola", 3, true}};
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.protocolo + " x" + std::to_string(c.leiturasIguais));
    LimparEstadoBalanca();
    DefinirProtocoloBalanca(c.protocolo);
    for (int i = 0; i < c.leiturasIguais; ++i)
      Chega("  1.250kg\r\n");
    EXPECT_EQ(EstadoBalanca(), TEstadoBalanca::RecebendoPeso);
    EXPECT_EQ(Estavel(), c.estavel);
    double kg = 0;
    EXPECT_EQ(LerPeso(0, kg), c.estavel);
    if (c.estavel) {
      EXPECT_NEAR(kg, 1.25, 1e-9);
    }
  }
  // Velho demais: 1500 ms sem leitura já não é estável; e o LerPeso imediato quer menos de 900 ms.
  plat::test_clock::Advance(899);
  double kg = 0;
  EXPECT_TRUE(LerPeso(0, kg));
  plat::test_clock::Advance(1);
  EXPECT_FALSE(LerPeso(0, kg));
  EXPECT_TRUE(Estavel());
  plat::test_clock::Advance(600);
  EXPECT_FALSE(Estavel());
}

TEST_F(LeitorBalanca, PratoMexendoDepoisDePesoEstavelNaoDeixaOPesoVelho) {
  for (const std::string protocolo : {"toledo", "generico"}) {
    for (const std::string marca : {"III", "NNN"}) {
      SCOPED_TRACE(protocolo + " " + marca);
      LimparEstadoBalanca();
      DefinirProtocoloBalanca(protocolo);
      Chega("0.480\r\n");
      Chega("0.480\r\n");
      ASSERT_TRUE(Estavel());
      Chega(STX + marca + ETX);
      EXPECT_EQ(EstadoBalanca(), TEstadoBalanca::RecebendoPeso);
      EXPECT_FALSE(Estavel());
      double kg = 0;
      EXPECT_FALSE(LerPeso(0, kg));
      // O próximo item espera um peso novo: sem ele, nada (e não o 0,480 do item anterior).
      // O relógio anda até a leitura desistir: numa máquina carregada o fio pode começar a contar o prazo depois do
      // primeiro avanço, e um avanço só o deixaria esperando para sempre.
      auto semNada = LerEmFundo(2500);
      for (int i = 0; i < 500 && semNada.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready; ++i)
        plat::test_clock::Advance(2600);
      ASSERT_EQ(semNada.wait_for(std::chrono::seconds(0)), std::future_status::ready);
      EXPECT_EQ(semNada.get().first, false);
      // Um peso igual ao antigo depois da marca conta como primeira leitura, não como repetição.
      Chega("0.480\r\n");
      EXPECT_EQ(Estavel(), protocolo == "toledo");
    }
  }
}

TEST_F(LeitorBalanca, LerPesoEsperaLeiturasNovas) {
  // "toledo": a primeira leitura nova acima de 5 g basta.
  DefinirProtocoloBalanca("toledo");
  Chega("III");
  auto t = LerEmFundo(2500);
  Chega("0.004\r\n"); // abaixo de 5 g não serve
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  Chega("0.010\r\n");
  auto r = t.get();
  EXPECT_TRUE(r.first);
  EXPECT_NEAR(r.second, 0.010, 1e-9);

  // Os outros: duas leituras novas seguidas iguais.
  LimparEstadoBalanca();
  DefinirProtocoloBalanca("elgin_urano");
  Chega("III");
  auto g = LerEmFundo(2500);
  Chega("1.000\r\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  Chega("1.100\r\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  Chega("1.100\r\n");
  auto r2 = g.get();
  EXPECT_TRUE(r2.first);
  EXPECT_NEAR(r2.second, 1.1, 1e-9);
}

TEST_F(LeitorBalanca, BufferQuadroCortadoENegativo) {
  DefinirProtocoloBalanca("generico");
  // 161 bytes de ruído (o buffer guarda só os últimos 80); ruído por 10 s vira "dados que não são peso".
  ProcessarBytesBalanca(std::string(160, 'x') + "y", true);
  EXPECT_EQ(AmostraBalanca().size(), 161u);
  EXPECT_EQ(EstadoBalanca(), TEstadoBalanca::Desligada);
  plat::test_clock::Advance(10'001);
  Chega("zz");
  EXPECT_EQ(EstadoBalanca(), TEstadoBalanca::NaoEPeso);

  // Um quadro cortado no fim da leitura (64 bytes sem silêncio) espera o resto: 1.2|50 dá 1,250 e não 1,200.
  LimparEstadoBalanca();
  DefinirProtocoloBalanca("generico");
  ProcessarBytesBalanca("  1.2", false);
  bool e = false;
  EXPECT_EQ(PesoAtual(e), 0);
  ProcessarBytesBalanca("50\r\n", true);
  EXPECT_NEAR(PesoAtual(e), 1.25, 1e-9);

  // Abaixo de zero só depois de 2 s de marcas seguidas, e some 2 s depois da última.
  LimparEstadoBalanca();
  Chega("NNN");
  EXPECT_FALSE(BalancaAbaixoDoZero());
  for (int i = 0; i < 4; ++i) {
    plat::test_clock::Advance(500);
    Chega("NNN");
  }
  EXPECT_TRUE(BalancaAbaixoDoZero());
  plat::test_clock::Advance(2000);
  EXPECT_FALSE(BalancaAbaixoDoZero());
}

TEST_F(LeitorBalanca, PesoMinimoETextos) {
  DefinirProtocoloBalanca("generico");
  Chega("2.000\r\n");
  ReiniciarPesoMinimo();
  Chega("0.003\r\n");
  Chega("1.500\r\n");
  EXPECT_NEAR(PesoMinimo(), 0.003, 1e-9);
  EXPECT_EQ(TextoEstadoBalanca(), "recebendo peso");
  LimparEstadoBalanca();
  EXPECT_EQ(TextoEstadoBalanca(), "desligada nas configs");
}

} // namespace

namespace {

TEST(BalancaAntiga, PortaDoJsonProtocoloEVelocidadeDoLeveldb) {
  namespace fs = std::filesystem;
  const fs::path raiz = fs::temp_directory_path() / ("tarvio-antiga-" + std::to_string(getpid()));
  const fs::path base = raiz / "tarvio";
  fs::create_directories(base / "Local Storage" / "leveldb");
  const char *antes = getenv("XDG_CONFIG_HOME");
  const std::string guardado = antes ? antes : "";
  setenv("XDG_CONFIG_HOME", raiz.c_str(), 1);
  TBalancaAntiga a;
  EXPECT_FALSE(HerdarBalancaAntiga(a)); // nada lá
  ASSERT_TRUE(plat::WriteFileAtomic((base / "balanca-porta.json").string(), R"({"portName":"COM4"})"));
  // Dois arquivos do leveldb: vale o último valor de cada chave, com os bytes de controle do formato no meio.
  ASSERT_TRUE(
      plat::WriteFileAtomic((base / "Local Storage" / "leveldb" / "000003.log").string(),
                            std::string("_file://\x00\x01protocoloId\x05\x01toledo baudRate\x01", 39) + "4800"));
  ASSERT_TRUE(plat::WriteFileAtomic((base / "Local Storage" / "leveldb" / "000005.ldb").string(),
                                    "{\"protocoloId\":\"filizola\",\"x\":1}"));
  ASSERT_TRUE(HerdarBalancaAntiga(a));
  EXPECT_EQ(a.Porta, "COM4");
  EXPECT_EQ(a.Protocolo, "filizola");
  EXPECT_EQ(a.Baud, 4800);
  if (antes)
    setenv("XDG_CONFIG_HOME", guardado.c_str(), 1);
  else
    unsetenv("XDG_CONFIG_HOME");
  fs::remove_all(raiz);
}

} // namespace
