// Os clientes com o fio de verdade: o fio principal mescla, lê as listas, grava e troca de loja enquanto as
// rodadas andam, com atrasos ao acaso no substituto (o TSan vê cada acesso); nada de uma loja cai na outra.
#include "data/uclientes.h"

#include <gtest/gtest.h>

#include <random>

#include "backend/teste/uservidorteste.h"
#include "core/net/uapi.h"
#include "tests/comum/loja_substituto.h"
#include "tests/data/pasta_temporaria.h"

using nlohmann::json;

namespace {

const char *const kLojaA = "loja-ca";
const char *const kLojaB = "loja-cb";

class ClientesFios : public PastaTemporaria {
protected:
  standin::TServidorTeste s;
  standin::TServidorTeste::Tokens t;

  void SetUp() override {
    PastaTemporaria::SetUp();
    t = EntrarNoSubstituto(s, {kLojaA, kLojaB});
    Loja(kLojaA);
  }
  void TearDown() override {
    PararFioClientes();
    LimparClientes();
    EsperarFiosAbandonados();
    PastaTemporaria::TearDown();
  }
  void Loja(const std::string &empresa) {
    AlterarSessao([&](TSessao &x) {
      x.Token = t.acesso;
      x.Refresh = t.refresh;
      x.UsuarioId = t.usuarioId;
      x.EmpresaId = empresa;
    });
  }
};

TEST_F(ClientesFios, MesclaContraRodadasETrocaDeLoja) {
  s.SemearClientes(kLojaA, 1200);
  s.SemearClientes(kLojaB, 300);
  int n = 0;
  std::string erro;
  ASSERT_TRUE(BaixarClientes(n, erro)) << erro;
  ASSERT_TRUE(SalvarClientes());
  std::mt19937 rnd(7);
  for (int k = 0; k < 40; ++k) {
    standin::Falha atraso;
    atraso.atrasoMs = int(rnd() % 40);
    s.FalharProximas("GET", "/rest/v1/clientes", 1, atraso);
    IniciarFioClientes();
    // O fio principal trabalha enquanto a rodada anda.
    for (int v = 0; v < 5; ++v) {
      if (AplicarClientesDoFio())
        SalvarClientes();
      size_t soma = 0;
      for (const auto &c : Clientes())
        soma += c.nome.size();
      (void)AcharClientePorFone("11900000000");
      EXPECT_GT(soma + 1, 0u);
    }
    if (k % 10 == 9) { // logout e login na outra loja, com a rodada ainda no ar
      const std::string outra = SessaoEmpresaId() == kLojaA ? kLojaB : kLojaA;
      Loja(outra);
      if (!CarregarClientes() && BaixarClientes(n, erro))
        SalvarClientes();
    }
    EsperarFioClientes();
  }
  if (AplicarClientesDoFio())
    SalvarClientes();
  // Cada cache só tem clientes da sua loja.
  for (const char *loja : {kLojaA, kLojaB}) {
    SCOPED_TRACE(loja);
    const auto j = json::parse(Ler(ArquivoClientes(loja)), nullptr, false);
    ASSERT_TRUE(j.is_object());
    const std::string alheio = std::string("cli-") + (std::string(loja) == kLojaA ? kLojaB : kLojaA);
    for (const auto &c : j["clientes"])
      EXPECT_EQ(c["id"].get<std::string>().rfind(alheio, 0), std::string::npos);
    EXPECT_EQ(j["clientes"].size(), std::string(loja) == kLojaA ? 1200u : 300u);
  }
}

} // namespace
