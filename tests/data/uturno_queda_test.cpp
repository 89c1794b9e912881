// O caixa morto (SIGKILL) em momentos sorteados enquanto abre, movimenta e fecha turnos: depois da volta
// (CarregarTurno), nenhum registro pela metade, nenhum movimento ou fechamento sem a abertura do seu turno, e
// um turno aberto no arquivo sempre com a abertura na fila.
#include "data/ufila.h"
#include "data/uturno.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <filesystem>
#include <random>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/data/pasta_temporaria.h"

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

class TurnoQueda : public PastaTemporaria {};

// Filho: turnos um atrás do outro até ser morto.
[[noreturn]] void Trabalhar() {
  for (int i = 0; i < 100000; ++i) {
    CarregarTurno();
    if (!Turno.aberto)
      AbrirTurno("001", 100 + i);
    RegistrarMovimento("sangria", "cofre", 1);
    RegistrarMovimento("reforco", "troco", 2);
    FecharTurno({1, 0, 0, 0, 0}, {1, 0, 0, 0, 0});
  }
  _exit(0);
}

TEST_F(TurnoQueda, MortoNoMeioNadaSePerde) {
  std::mt19937 sorteio(20260302);
  std::uniform_int_distribution<int> atraso(0, 4000); // microssegundos até o SIGKILL
  PastaFila();
  for (int volta = 0; volta < 40; ++volta) {
    SCOPED_TRACE(volta);
    const pid_t filho = fork();
    ASSERT_GE(filho, 0);
    if (filho == 0)
      Trabalhar();
    usleep(useconds_t(atraso(sorteio))); // escolhe o momento da queda, não espera timer nenhum
    kill(filho, SIGKILL);
    int st = 0;
    ASSERT_EQ(waitpid(filho, &st, 0), filho);

    // A volta do caixa.
    const bool aberto = CarregarTurno();
    const std::string fila = PastaFila();
    std::set<std::string> aberturas;
    std::vector<std::string> precisamDeAbertura;
    for (const auto &e : fs::directory_iterator(fila)) {
      const std::string nome = e.path().filename().string();
      const std::string ext = e.path().extension().string();
      if (ext == ".tmp")
        continue; // sobra de uma queda: ninguém lê
      std::string texto;
      ASSERT_TRUE(plat::ReadFile(e.path().string(), texto));
      const json j = json::parse(texto, nullptr, false);
      ASSERT_TRUE(j.is_object()) << nome << " pela metade: " << texto;
      if (ext == ".abre")
        aberturas.insert(j["id"].get<std::string>());
      else if (ext == ".mov" || ext == ".fecha")
        precisamDeAbertura.push_back(j["caixa_sessao_id"].get<std::string>());
    }
    for (const std::string &id : precisamDeAbertura)
      EXPECT_TRUE(aberturas.count(id)) << "registro do turno " << id << " sem a abertura";
    if (aberto) {
      EXPECT_TRUE(aberturas.count(Turno.id)) << "turno aberto sem a abertura na fila";
    }
    std::string texto;
    if (plat::ReadFile(PastaDados() + "turno-loja-a.json", texto)) {
      EXPECT_TRUE(json::parse(texto, nullptr, false).is_object()) << "arquivo do turno pela metade";
    }
  }
}

} // namespace
