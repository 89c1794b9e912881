// O vigia com a sua thread de verdade, junto com outras threads registrando eventos (roda também sob TSan).
#include "core/uvigia.h"

#include "tests/core/fios/ambiente_vigia.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

namespace {

class VigiaFios : public ::testing::Test {
protected:
  void TearDown() override {
    PararVigia();
    DesarmarVigia();
  }
  std::vector<std::string> LinhasDe(const std::string &arquivo) { return amb_.LinhasDe(arquivo); }

  TAmbienteVigia amb_{5000000, plat::EncodeDateTime(2024, 11, 20, 9, 30, 0)};
};

TEST_F(VigiaFios, TravasVistasPelaThreadEnquantoOutrasRegistram) {
  constexpr int kFios = 4, kEventos = 150, kTravas = 5;
  TFioVigia vigia;
  vigia.Iniciar();
  std::vector<std::thread> fios;
  for (int f = 0; f < kFios; ++f)
    fios.emplace_back([f] {
      for (int i = 0; i < kEventos; ++i) {
        RegistrarEvento("fio " + std::to_string(f) + " evento " + std::to_string(i), i % 10 == 0);
        if (i % 25 == 0)
          RegistrarErroFundo("fio " + std::to_string(f) + " erro " + std::to_string(i));
        (void)ListarEventos();
        (void)TomarRelatarJa();
        (void)UltimaTravaTexto();
      }
    });

  // A thread principal trava e volta; cada rodada é pedida à thread do vigia, sem esperar o meio segundo.
  for (int t = 0; t < kTravas; ++t) {
    const std::string nome = "tecla " + std::to_string(t);
    SinalDeVida(nome);
    plat::test_clock::Advance(6000);
    vigia.RodarAgora();
    EXPECT_NE(UltimaTravaTexto().find("TRAVOU em: " + nome), std::string::npos) << nome;
    SinalDeVida("relogio do caixa");
    vigia.RodarAgora();
    EXPECT_NE(UltimaTravaTexto().find("voltou depois de 6 s travado em: " + nome), std::string::npos) << nome;
  }
  for (std::thread &f : fios)
    f.join();
  vigia.Terminar();

  EXPECT_EQ(LinhasDe("travas.log").size(), size_t(2 * kTravas));
  // Cada linha saiu inteira, com carimbo, e nenhuma se perdeu nem se repetiu.
  std::set<std::string> vistos;
  size_t total = 0;
  for (const std::string &l : LinhasDe("eventos.log")) {
    ++total;
    ASSERT_EQ(l.rfind("2024-11-20 09:3", 0), 0u) << l;
    if (l.find(" fio ") != std::string::npos && l.find("evento") != std::string::npos) {
      EXPECT_TRUE(vistos.insert(l.substr(20)).second) << l;
    }
  }
  EXPECT_EQ(vistos.size(), size_t(kFios * kEventos));
  EXPECT_EQ(total, size_t(kFios * kEventos + kFios * (kEventos / 25) + 2 * kTravas));
}

TEST_F(VigiaFios, LinhasLongasDeVariasThreadsNaoSeMisturam) {
  // Maiores que o buffer padrão do stdio: sem um write só por linha, os pedaços de threads diferentes se cruzam.
  constexpr int kFios = 8, kLinhas = 40;
  constexpr size_t kTamanho = 30000;
  std::vector<std::thread> fios;
  for (int f = 0; f < kFios; ++f)
    fios.emplace_back([f] {
      for (int i = 0; i < kLinhas; ++i)
        AnexarLinhaLog("eventos.log", std::string(kTamanho, char('a' + f)));
    });
  for (std::thread &f : fios)
    f.join();
  auto linhas = LinhasDe("eventos.log");
  ASSERT_EQ(linhas.size(), size_t(kFios * kLinhas));
  for (const std::string &l : linhas) {
    ASSERT_EQ(l.size(), 20 + kTamanho);
    ASSERT_EQ(l.find_first_not_of(l[20], 20), std::string::npos) << "linha misturada";
  }
}

TEST_F(VigiaFios, UmVigiaPorProcessoQueParaEVoltaAIniciar) {
  IniciarVigia();
  IniciarVigia(); // a segunda janela de venda não cria outra thread
  std::thread outro([] {
    for (int i = 0; i < 200; ++i) {
      SinalDeVida("tecla " + std::to_string(i));
      (void)AtividadeAtual();
    }
  });
  DesarmarVigia();
  outro.join();
  PararVigia();
  IniciarVigia();
  PararVigia();
  EXPECT_EQ(AtividadeAtual(), "tecla 199");
}

} // namespace
