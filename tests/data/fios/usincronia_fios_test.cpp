// A sincronia com o fio de verdade enquanto o fio principal colhe, faz logout e entra em outra loja, com
// atrasos ao acaso no substituto; e o processo que acaba com uma rodada no meio.
#include "data/usincronia.h"

#include <gtest/gtest.h>

#include <random>

#include "backend/teste/uservidorteste.h"
#include "backend/umercado.h"
#include "core/net/uapi.h"
#include "data/ucatalogocache.h"
#include "tests/comum/loja_substituto.h"
#include "tests/data/pasta_temporaria.h"

using nlohmann::json;

namespace {

const char *const kLojaA = "loja-fa";
const char *const kLojaB = "loja-fb";
const char *const kMarca = "2025-01-01T00:00:00+00:00";

class SincroniaFios : public PastaTemporaria {
protected:
  standin::TServidorTeste s;
  standin::TServidorTeste::Tokens t;

  void SetUp() override {
    PastaTemporaria::SetUp();
    t = EntrarNoSubstituto(s, {kLojaA, kLojaB});
    Loja(kLojaA);
    DescartarSincronia();
  }
  void Loja(const std::string &empresa) {
    TSessao sessao;
    sessao.Token = t.acesso;
    sessao.Refresh = t.refresh;
    sessao.UsuarioId = t.usuarioId;
    sessao.EmpresaId = empresa;
    DefinirSessao(sessao);
  }
  // O login: o cache da loja, ou uma lista nova de um produto com a marca antiga.
  static void Entrar(const std::string &empresa) {
    if (!CarregarCatalogo()) {
      SubstituirCatalogo({TProduto{"base-" + empresa, "1", "BASE", "UN", 1, false, false, false}}, empresa, kMarca);
      SalvarCatalogo();
    }
  }
};

// O fio principal colhe a cada "volta" e troca de loja de vez em quando; as linhas de uma loja nunca caem na
// lista ou no cache da outra, e ao fim cada loja tem todos os seus produtos.
TEST_F(SincroniaFios, ColheTrocaDeLojaETudoChega) {
  s.SemearMercado(kLojaA, 1500, 0, "2025-02-01T10:00:00+00:00");
  s.SemearMercado(kLojaB, 800, 0, "2025-02-01T10:00:00+00:00");
  std::mt19937 rnd(5);
  for (int k = 0; k < 60; ++k) {
    standin::Falha atraso;
    atraso.atrasoMs = int(rnd() % 30);
    s.FalharProximas("GET", "/rest/v1/produtos", 1, atraso);
  }
  std::string loja = kLojaA;
  Entrar(loja);
  for (int volta = 0; volta < 200; ++volta) {
    IniciarSincronia();
    std::vector<TProduto> linhas;
    if (AplicarCatalogoDoFio(linhas) && !linhas.empty()) {
      for (const auto &p : linhas)
        ASSERT_EQ(p.id.substr(0, 8), mercado::Produto(0, loja).id.substr(0, 8)) << "linha de outra loja";
      ASSERT_TRUE(MesclarProdutos(linhas, SessaoEmpresaId()));
      SalvarCatalogo();
    }
    if (volta % 37 == 36) { // logout e login na outra loja
      DescartarSincronia();
      loja = loja == kLojaA ? kLojaB : kLojaA;
      Loja(loja);
      Entrar(loja);
    }
    std::this_thread::yield();
  }
  // Sem atrasos: mais algumas rodadas completas em cada loja.
  s.LimparFalhas();
  for (const char *l : {kLojaA, kLojaB}) {
    DescartarSincronia();
    EsperarFiosCatalogo();
    Loja(l);
    Entrar(l);
    for (int i = 0; i < 2; ++i) {
      IniciarSincronia();
      EsperarFiosCatalogo();
      std::vector<TProduto> linhas;
      if (AplicarCatalogoDoFio(linhas) && !linhas.empty()) {
        ASSERT_TRUE(MesclarProdutos(linhas, l));
        SalvarCatalogo();
      }
    }
    EXPECT_EQ(Catalogo.Count(), (std::string(l) == kLojaA ? 1500 : 800) + 1) << l;
    const std::string prefixo = mercado::Produto(0, l).id.substr(0, 8);
    for (const auto &p : Catalogo) {
      if (p.id.rfind("base-", 0) != 0) {
        ASSERT_EQ(p.id.substr(0, 8), prefixo);
      }
    }
  }
}

// O processo acaba com uma rodada presa no servidor: o fim espera ela, sem abortar nem vazar.
TEST_F(SincroniaFios, ProcessoAcabaComRodadaNoMeio) {
  Entrar(kLojaA);
  s.SemearMercado(kLojaA, 10, 0, "2025-02-01T10:00:00+00:00");
  s.FalharProximas("GET", "/rest/v1/produtos", 1, {0, "", 400, false, false, false});
  IniciarSincronia();
  EXPECT_TRUE(SincroniaEmCurso());
  // Sem EsperarFiosCatalogo: quem junta o fio é o fim do processo.
}

} // namespace
