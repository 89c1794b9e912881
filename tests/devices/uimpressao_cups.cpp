// Integração com o cupsd particular de cups_test.sh: a fila "tarvio-cupom" grava cada trabalho em
// $TARVIO_CUPS_SAIDA/job-<id>.bin e trava enquanto $TARVIO_CUPS_SAIDA/trava existir.
#include "devices/uimpressao.h"
#include "devices/uimpressoras.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/spooler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace fs = std::filesystem;

namespace {

const char *const kFila = "tarvio-cupom";

std::string Saida() {
  const char *s = std::getenv("TARVIO_CUPS_SAIDA");
  return s ? s : "";
}

std::vector<fs::path> Capturas() {
  std::vector<fs::path> r;
  for (auto &e : fs::directory_iterator(Saida()))
    if (e.path().extension() == ".bin")
      r.push_back(e.path());
  return r;
}

void ApagarCapturas() {
  for (auto &p : Capturas())
    fs::remove(p);
}

void Travar(bool travar) {
  std::string trava = Saida() + "/trava";
  if (travar)
    plat::WriteFileAtomic(trava, "1");
  else
    fs::remove(trava);
}

// Submete um trabalho sem esperar por ele, como outro programa faria.
int SubmeterComLp(const std::string &titulo) {
  std::string arquivo = Saida() + "/lp-entrada";
  plat::WriteFileAtomic(arquivo, "outro documento\n");
  std::string cmd = "lp -d " + std::string(kFila) + " -t '" + titulo + "' -o raw " + arquivo + " 2>&1";
  FILE *f = popen(cmd.c_str(), "r");
  if (!f)
    return 0;
  char linha[512] = {};
  std::string saida;
  while (fgets(linha, sizeof linha, f))
    saida += linha;
  pclose(f);
  // "request id is tarvio-cupom-7 (1 file(s))"
  auto pos = saida.find(std::string(kFila) + "-");
  return pos == std::string::npos ? 0 : std::atoi(saida.c_str() + pos + std::string(kFila).size() + 1);
}

class Cups : public ::testing::Test {
protected:
  static void SetUpTestSuite() { ASSERT_FALSE(Saida().empty()) << "rode por cups_test.sh"; }
  void SetUp() override {
    DefinirLeitorNomeImpressora([] { return std::string(kFila); });
    Travar(false);
    ApagarCapturas();
  }
  void TearDown() override {
    Travar(false);
    PararImpressao();
    AguardarFiosImpressoras();
    DefinirSpoolerImpressao(nullptr);
    DefinirLeitorNomeImpressora(nullptr);
    plat::test_clock::Release();
  }
  // Imprime e confere que a fila recebeu exatamente estes bytes num só trabalho.
  void ImprimirEConferir(const std::string &doc) {
    ApagarCapturas();
    std::string msg;
    ASSERT_TRUE(Imprimir(doc, msg)) << msg;
    EXPECT_EQ(msg, "");
    auto capturas = Capturas();
    ASSERT_EQ(capturas.size(), 1u);
    std::string capturado;
    ASSERT_TRUE(plat::ReadFile(capturas[0].string(), capturado));
    EXPECT_EQ(capturado, doc);
  }
};

TEST_F(Cups, DescobreAFilaComOEnderecoDoDispositivoEAEscolhe) {
  std::vector<plat::PrinterDestination> destinos;
  ASSERT_EQ(SpoolerImpressao().ListDestinations(destinos), plat::SpoolStatus::Ok);
  auto d = std::find_if(destinos.begin(), destinos.end(), [](auto &x) { return x.name == kFila; });
  ASSERT_NE(d, destinos.end());
  EXPECT_EQ(d->device_uri, "tarviocap:" + Saida());
  EXPECT_TRUE(d->is_default);
  EXPECT_FALSE(d->offline);
  EXPECT_EQ(destinos.size(), 2u);
  EXPECT_EQ(EscolherImpressora(), kFila); // padrão que pontua ("cupom")
  DefinirLeitorNomeImpressora(nullptr);
  EXPECT_EQ(ImpressoraPadrao(), kFila);
}

TEST_F(Cups, CuponsEPulsoDaGavetaChegamByteAByte) {
  std::vector<std::string> docs;
  if (const char *g = std::getenv("TARVIO_CUPS_GABARITOS"); g && *g && fs::is_directory(g))
    for (auto &e : fs::directory_iterator(g))
      if (e.path().extension() == ".bin") {
        std::string d;
        ASSERT_TRUE(plat::ReadFile(e.path().string(), d));
        docs.push_back(d);
      }
  // Pulso da gaveta sozinho: NUL e bytes altos não podem se perder no caminho.
  docs.push_back(std::string("\x1bp\x00\x19\xfa\x1bp\x01\x19\xfa", 10));
  docs.push_back(std::string(200000, '\xaa')); // maior que um bloco de escrita
  for (auto &d : docs) {
    SCOPED_TRACE(d.size());
    ImprimirEConferir(d);
  }
}

TEST_F(Cups, FilaInexistenteOuQueRecusaViraAFraseCerta) {
  struct Caso {
    std::string fila, mensagem;
  };
  std::vector<Caso> casos = {
      {"nao-existe", "O sistema não abriu a impressora \"nao-existe\". Confira a impressora escolhida no F7."},
      {"tarvio-recusa", "O sistema recusou a impressão (confira a impressora escolhida no F7 e a fila de impressão)."},
  };
  for (auto &c : casos) {
    SCOPED_TRACE(c.fila);
    DefinirLeitorNomeImpressora([&] { return c.fila; });
    std::string msg;
    EXPECT_FALSE(Imprimir("x", msg));
    EXPECT_EQ(msg, c.mensagem);
  }
}

TEST_F(Cups, ImpressoraTravadaSoltaOCaixaEmTresSegundosEOProximoCupomSai) {
  // Prazo curto do spooler para o teste não esperar os 20 s de produção.
  auto spooler = plat::MakeCupsSpooler(5000);
  DefinirSpoolerImpressao(spooler.get());
  Travar(true);
  auto t0 = std::chrono::steady_clock::now();
  std::string msg;
  EXPECT_FALSE(Imprimir("PRESO\n", msg));
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_EQ(msg, kImpressoraNaoResponde);
  EXPECT_GE(ms, 2900); // esperou pelo fio, não recusou na hora (o relógio de ticks trunca o milissegundo)
  EXPECT_EQ(AvisoNaoImprimiu(msg), std::string("NÃO IMPRIMIU: ") + kImpressoraNaoResponde);

  // O fio desiste no prazo e cancela o trabalho preso; com a impressora boa, o próximo cupom sai inteiro.
  EsperarImpressaoLivre();
  Travar(false);
  ImprimirEConferir("DEPOIS\n");
  std::vector<plat::PrintJob> fila;
  ASSERT_EQ(spooler->ListJobs(kFila, fila), plat::SpoolStatus::Ok);
  EXPECT_TRUE(fila.empty());
  PararImpressao();
}

TEST_F(Cups, LimpezaTiraOTrabalhoVelhoEOAlheioEDeixaONovo) {
  Travar(true); // o primeiro fica processando, os outros esperam atrás
  int velho = SubmeterComLp("Tarvio");
  ASSERT_GT(velho, 0);
  // O servidor marca a criação em segundos: o novo precisa nascer num segundo seguinte.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  int novo = SubmeterComLp("Tarvio");
  int alheio = SubmeterComLp("relatorio");
  ASSERT_GT(novo, 0);
  ASSERT_GT(alheio, 0);

  std::vector<plat::PrintJob> fila;
  ASSERT_EQ(SpoolerImpressao().ListJobs(kFila, fila), plat::SpoolStatus::Ok);
  auto criado = [&](int id) {
    for (auto &j : fila)
      if (j.id == id)
        return j.created_utc;
    return 0.0;
  };
  ASSERT_GT(criado(novo), criado(velho));
  // Agora = 20 s depois do velho: ele está preso, o novo ainda não.
  plat::test_clock::Freeze(1, criado(velho) + 20.0 / 86400.0);
  bool falhou = true;
  EXPECT_EQ(LimparFilaImpressao(kFila, &falhou), 2);
  EXPECT_FALSE(falhou);
  ASSERT_EQ(SpoolerImpressao().ListJobs(kFila, fila), plat::SpoolStatus::Ok);
  std::vector<int> restam;
  for (auto &j : fila)
    restam.push_back(j.id);
  EXPECT_EQ(restam, std::vector<int>{novo});
  SpoolerImpressao().CancelJob(kFila, novo);
}

} // namespace
