// Dois caixas (dois processos) buscando a mesma fila de comandos do suporte, 50 vezes cada, contra o substituto e
// o cupsd particular de cups_test.sh: cada comando roda uma vez só, e os bytes de cada "imprimir_raw" chegam à
// fila uma vez, byte a byte.
#include "tests/comum/base64.h"
#include "tests/data/uenviador_teste.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace teste_enviador;
namespace fs = std::filesystem;

class DisputaSuporte : public AmbienteEnviador {
  nlohmann::json LojaDoTeste() const override {
    return {{"id", kLoja}, {"nome", "Loja T"}, {"suporte_habilitado", true}};
  }
};

TEST_F(DisputaSuporte, DoisProcessosCadaComandoUmaVez) {
  const char *saida = std::getenv("TARVIO_CUPS_SAIDA");
  ASSERT_NE(saida, nullptr) << "rode por cups_test.sh";
  std::map<std::string, std::string> esperados; // bytes -> id
  std::vector<std::string> ids;
  for (int i = 0; i < 8; ++i) {
    std::string bytes = "\x1b@DOCUMENTO " + std::to_string(i) + "\n";
    for (int k = 0; k < 256; ++k)
      bytes += static_cast<char>((k * (i + 3)) & 0xFF);
    const auto r = s.Chamar("POST", "/_teste/suporte/comando",
                            json({{"tipo", "imprimir_raw"}, {"params", {{"base64", Base64(bytes)}}}}).dump());
    ids.push_back(r.Json().value("id", ""));
    esperados[bytes] = ids.back();
    ids.push_back(
        s.Chamar("POST", "/_teste/suporte/comando", json({{"tipo", "coletar_logs"}}).dump()).Json().value("id", ""));
  }
  const TSessao sessao = Sessao();
  std::vector<pid_t> filhos;
  for (int p = 0; p < 2; ++p) {
    const pid_t pid = fork();
    if (pid == 0) {
      const std::string dados = PastaDados() + "processo-" + std::to_string(p);
      fs::create_directories(dados);
      setenv("XDG_DATA_HOME", dados.c_str(), 1);
      setenv("TARVIO_REST_URL", s.Url().c_str(), 1);
      setenv("TARVIO_API_URL", s.Url().c_str(), 1);
      setenv("TARVIO_IP_RESERVA", s.Url().c_str(), 1);
      setenv("TARVIO_CA", standin::TServidorTeste::ArquivoCa().c_str(), 1);
      setenv("TARVIO_TESTE_TOKEN", sessao.Token.c_str(), 1);
      setenv("TARVIO_TESTE_REFRESH", sessao.Refresh.c_str(), 1);
      setenv("TARVIO_TESTE_USUARIO", sessao.UsuarioId.c_str(), 1);
      setenv("TARVIO_TESTE_EMPRESA", kLoja, 1);
      setenv("TARVIO_TESTE_VOLTAS", "50", 1);
      const std::string prog = std::string(TARVIO_BIN) + "/tarvio-suporte-teste";
      execl(prog.c_str(), prog.c_str(), static_cast<char *>(nullptr));
      _exit(127);
    }
    filhos.push_back(pid);
  }
  for (pid_t pid : filhos) {
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
  }
  // Cada comando concluído uma vez, com "ok".
  for (const std::string &id : ids) {
    bool achou = false;
    for (const auto &l : s.Tabela("suporte_comandos"))
      if (l.value("id", "") == id) {
        achou = true;
        EXPECT_EQ(l["status"], "ok") << l.dump();
      }
    EXPECT_TRUE(achou) << id;
  }
  // Cada documento chegou à fila uma vez, byte a byte.
  std::map<std::string, int> vistos;
  for (const auto &e : fs::directory_iterator(saida)) {
    if (e.path().extension() != ".bin")
      continue;
    std::string bytes;
    ASSERT_TRUE(plat::ReadFile(e.path().string(), bytes));
    ++vistos[bytes];
  }
  EXPECT_EQ(vistos.size(), esperados.size());
  for (const auto &[bytes, id] : esperados)
    EXPECT_EQ(vistos[bytes], 1) << id;
}

} // namespace
