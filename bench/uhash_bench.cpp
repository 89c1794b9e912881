// Uma conferência de senha sem internet pela lista da equipe (PBKDF2-HMAC-SHA512, 210000 voltas, na thread da
// tela: precisa ficar bem abaixo dos 4 s do vigia), contra a linha de base de um SHA-256 na mesma execução; e a
// conferência pela operadora guardada (3000 SHA-1) e a de ponta a ponta, com os arquivos.
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/auth/uhash.h"
#include "core/auth/uoperadoras.h"
#include "core/net/usessao.h"

namespace {

const std::string kSal = HexParaBytes("000102030405060708090a0b0c0d0e0f");

void BM_LinhaDeBase_Sha256(benchmark::State &st) {
  const std::string dados(64, 'x');
  for (auto _ : st)
    benchmark::DoNotOptimize(Sha256(dados));
}
BENCHMARK(BM_LinhaDeBase_Sha256);

void BM_Pbkdf2Sha512_210000(benchmark::State &st) {
  for (auto _ : st)
    benchmark::DoNotOptimize(Pbkdf2Sha512("senha-de-teste", kSal, 210000, 32));
}
BENCHMARK(BM_Pbkdf2Sha512_210000)->Unit(benchmark::kMillisecond);

void BM_HashSenhaLocal_3000(benchmark::State &st) {
  for (auto _ : st)
    benchmark::DoNotOptimize(HashSenhaLocal("senha-de-teste", "{0F8FAD5B-D9CB-469F-A165-70867728950E}"));
}
BENCHMARK(BM_HashSenhaLocal_3000)->Unit(benchmark::kMillisecond);

// ConferirLoginOffline de um CPF que só está na lista da equipe, com a senha errada (a conferência custa o
// mesmo, e o colega não passa a ser guardado, então cada volta do benchmark segue pela lista).
void BM_ConferirLoginOffline_Equipe(benchmark::State &st) {
  std::string pasta = (std::filesystem::temp_directory_path() / "tarvio-bench-XXXXXX").string();
  if (!mkdtemp(pasta.data())) {
    st.SkipWithError("sem pasta temporária");
    return;
  }
  setenv("XDG_DATA_HOME", pasta.c_str(), 1);
  TSessao s;
  s.UsuarioId = "u-g";
  s.EmpresaId = "emp-1";
  s.EmpresaNome = "Loja";
  s.Vendedor = "Gerente";
  DefinirSessao(s);
  LembrarOperadora("gerente@loja.com", "g");
  nlohmann::json entrada = {{"cpf", "11122233344"},
                            {"user_id", "u-c"},
                            {"salt", "000102030405060708090a0b0c0d0e0f"},
                            {"marca", Pbkdf2Sha512("certa", kSal, 210000, 32)},
                            {"voltas", 210000}};
  GravarEquipe("emp-1", nlohmann::json{{"equipe", {entrada}}}.dump());
  for (auto _ : st) {
    bool conhecido = false;
    benchmark::DoNotOptimize(ConferirLoginOffline("111.222.333-44", "errada", conhecido));
    if (!conhecido)
      st.SkipWithError("a lista da equipe não foi lida");
  }
  unsetenv("XDG_DATA_HOME");
  std::error_code ec;
  std::filesystem::remove_all(pasta, ec);
}
BENCHMARK(BM_ConferirLoginOffline_Equipe)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
