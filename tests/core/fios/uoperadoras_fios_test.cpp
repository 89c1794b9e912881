// O refresh guardado pelos fios que renovam a sessão enquanto a tela grava operadoras: nenhuma gravação se perde.
#include "core/auth/uoperadoras.h"
#include "core/net/usessao.h"
#include "core/upasta.h"
#include "platform/files.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

namespace {

TEST(OperadorasFios, RefreshDeOutrosFiosNaoApagaOperadoraNova) {
  std::string raiz = (std::filesystem::temp_directory_path() / "tarvio-operadoras-fios-XXXXXX").string();
  ASSERT_NE(mkdtemp(raiz.data()), nullptr);
  setenv("XDG_DATA_HOME", raiz.c_str(), 1);

  // O mesmo usuário com logins diferentes (CPF e e-mails): o registro da última é sempre dele, então cada
  // renovação grava de fato, ao mesmo tempo que a tela acrescenta logins.
  TSessao s;
  s.UsuarioId = "u-1";
  s.EmpresaId = "emp-1";
  s.Vendedor = "Operadora";
  s.Refresh = "r-0";
  DefinirSessao(s);
  ASSERT_TRUE(LembrarOperadora("op0@loja.com", "s"));

  std::atomic<bool> fim{false};
  std::atomic<int> renovacoes{0};
  std::vector<std::thread> fios;
  for (int f = 0; f < 3; ++f)
    fios.emplace_back([&] {
      for (int n = 0; n < 60 && !fim; ++n) {
        AlterarSessao([&](TSessao &t) { t.Refresh = "r-" + std::to_string(++renovacoes); });
        GuardarRefresh();
      }
    });
  const int kLogins = 40;
  for (int i = 1; i < kLogins; ++i)
    ASSERT_TRUE(LembrarOperadora("op" + std::to_string(i) + "@loja.com", "s"));
  fim = true;
  for (auto &t : fios)
    t.join();

  std::string texto;
  ASSERT_TRUE(plat::ReadFile(PastaDados() + "operadoras.json", texto));
  const auto j = nlohmann::json::parse(texto);
  for (int i = 0; i < kLogins; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(j.contains("op" + std::to_string(i) + "@loja.com"));
  }
  EXPECT_EQ(j["_ultima"], "op" + std::to_string(kLogins - 1) + "@loja.com");

  DefinirSessao(TSessao{});
  unsetenv("XDG_DATA_HOME");
  std::error_code ec;
  std::filesystem::remove_all(raiz, ec);
}

} // namespace
