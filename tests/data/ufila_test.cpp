// A fila de envio: a ordem em que todo leitor a lê e a contagem das vendas que esperam, que lembra a pasta
// enquanto ela não muda.
#include "data/ufila.h"

#include "platform/clock.h"
#include "platform/files.h"
#include "tests/data/criacoes_teste.h"
#include "tests/data/pasta_temporaria.h"

#include <chrono>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

class Fila : public PastaTemporaria {
protected:
  std::string fila;
  void SetUp() override {
    PastaTemporaria::SetUp();
    fila = PastaFila();
  }
  void TearDown() override {
    plat::test_clock::Release();
    PastaTemporaria::TearDown();
  }
  TCriacoesDeTeste criacoes;
  void Gravar(const std::string &nome) {
    ASSERT_TRUE(plat::WriteFileAtomic(fila + nome, "{}"));
    criacoes.Nascer(fila + nome);
  }
  // A pasta sem mudança há uma hora, como entre duas vendas (sem esperar o relógio).
  void Aquietar() { fs::last_write_time(fila, fs::file_time_type::clock::now() - std::chrono::hours(1)); }
  double Nasceu(const std::string &nome) { return criacoes.Nasceu(fila + nome); }
  // O relógio do caixa parado num instante (segundos Unix).
  static void RelogioEm(double segundosUnix) {
    plat::test_clock::Release();
    plat::test_clock::Freeze(plat::GetTickCount64(), 25569.0 + segundosUnix / 86400.0);
  }
};

// A extensão casa sem diferença de maiúsculas, a ordem é a do nome sem diferença de maiúsculas e, no empate, a do
// nome exato: o envio e o resumo do turno leem os mesmos arquivos na mesma ordem.
TEST_F(Fila, OrdemDeLeitura) {
  for (const char *nome : {"b.mov", "a.mov", "A.mov", "c.MOV", "d.mov.tmp", "e.mov.ok", ".mov", "f.json"})
    Gravar(nome);
  fs::create_directory(fila + "pasta.mov");
  EXPECT_EQ(ListarFila(fila, ".mov"), (std::vector<std::string>{"A.mov", "a.mov", "b.mov", "c.MOV"}));
  EXPECT_TRUE(ListarFila(fila + "nao-existe/", ".mov").empty());
}

// Com a pasta quieta a contagem sai da memória; toda mudança na pasta (venda nova, venda que saiu, venda regravada)
// volta a aparecer na contagem seguinte, e a venda que fica mais velha passa a contar sem a pasta mudar.
TEST_F(Fila, ContagemAcompanhaAPasta) {
  Gravar("a.json");
  Gravar("b.json");
  Gravar("m.mov");
  const double nb = Nasceu("b.json");
  RelogioEm(nb);
  Aquietar();
  EXPECT_EQ(ContarPendentes(0), 2);
  EXPECT_EQ(ContarPendentes(60), 0);
  RelogioEm(nb + 61);
  EXPECT_EQ(ContarPendentes(60), 2);

  ASSERT_TRUE(plat::DeleteFile(fila + "a.json"));
  Gravar("c.json");
  const double nc = Nasceu("c.json");
  RelogioEm(nb + 60 + (nc - nb) / 2); // "b" já conta, "c" ainda não
  EXPECT_EQ(ContarPendentes(0), 2);
  EXPECT_EQ(ContarPendentes(60), 1);
  Aquietar();
  EXPECT_EQ(ContarPendentes(60), 1);
  RelogioEm(nc + 61);
  EXPECT_EQ(ContarPendentes(60), 2); // "c" ficou velha com a pasta parada

  // Regravada (a marca antes de cada envio), "c" é um arquivo novo com o mesmo nome: segue contando pela primeira
  // criação vista, senão uma venda que não sobe sumiria da contagem a cada tentativa.
  ASSERT_TRUE(GravarLocal(fila + "c.json", "nfce", "autorizada"));
  const double nc2 = criacoes.Nascer(fila + "c.json");
  RelogioEm(nc + 60 + (nc2 - nc) / 2);
  Aquietar();
  EXPECT_EQ(ContarPendentes(60), 2);
  Gravar("d.json");
  EXPECT_EQ(ContarPendentes(0), 3);
  EXPECT_EQ(ContarPendentes(60), 2);
}

} // namespace
