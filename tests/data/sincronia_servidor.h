// O ambiente das rodadas da sincronia contra o servidor substituto: a loja com um catálogo, as rodadas do jeito
// que o relógio as colhe, o relógio do servidor parado num instante e as mudanças do dono com o carimbo que ele dá.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "backend/teste/uservidorteste.h"
#include "backend/umercado.h"
#include "core/net/uapi.h"
#include "core/net/usessao.h"
#include "core/uvigia.h"
#include "data/ucatalogocache.h"
#include "data/ucatalogoservidor.h"
#include "data/usincronia.h"
#include "data/uturno.h"
#include "platform/clock.h"
#include "tests/comum/loja_substituto.h"
#include "tests/data/pasta_temporaria.h"
#include "tests/data/relogio_servidor.h"

// 50 páginas de 1000 linhas: sob o TSan, cliente e substituto ficam tão lentos que uma página passa do prazo de
// 30 s. A regra das páginas não é de fios; o ASan a roda, e o TSan roda a sincronia em tests/data/fios.
#if defined(__SANITIZE_THREAD__)
#define PULAR_NO_TSAN() GTEST_SKIP() << "lento demais sob o TSan"
#else
#define PULAR_NO_TSAN() (void)0
#endif

namespace sincronia_teste {

// O relógio do servidor parado (o TearDown o solta) e os carimbos do dia fixo.
using relogio_teste::Carimbo;
using relogio_teste::CarimboMs;
using relogio_teste::RelogioDoServidor;

inline const char *const kLoja = "loja-s";
inline const char *const kOutra = "loja-b";
inline const char *const kCarimbo = "2025-02-01T10:00:00.5+00:00";
inline const char *const kMarcaInicial = "2025-01-01T00:00:00+00:00";

// Páginas da sincronia de poucas linhas enquanto vive: janelas de muitas páginas com poucos produtos.
struct TPaginaDe {
  explicit TPaginaDe(int linhas) { DefinirPaginaSincronia(linhas); }
  ~TPaginaDe() { DefinirPaginaSincronia(0); }
};

class SincroniaServidor : public PastaTemporaria {
protected:
  standin::TServidorTeste s;

  void SetUp() override {
    PastaTemporaria::SetUp();
    token = EntrarNoSubstituto(s, {kLoja, kOutra}).acesso;
    DescartarSincronia();
  }
  void TearDown() override {
    EsperarFiosCatalogo();
    DescartarSincronia();
    TomarPedidoCatalogoInteiro();
    EsperarFiosAbandonados();
    FixarAgoraServidor(0);
    PastaTemporaria::TearDown();
  }

  std::string token;

  // Um catálogo da loja já baixado, gravado, com a marca antiga.
  static void CatalogoInicial(const std::string &loja = kLoja, const std::string &marca = kMarcaInicial) {
    AlterarSessao([&](TSessao &x) { x.EmpresaId = loja; });
    SubstituirCatalogo({TProduto{"velho", "1", "VELHO", "UN", 2, false, false, false}}, loja, marca);
    ASSERT_TRUE(SalvarCatalogo());
  }
  // Uma rodada inteira, do jeito que o relógio a colhe: parte, espera, toma, mescla e grava.
  static bool Rodada(std::vector<TProduto> &linhas) {
    IniciarSincronia();
    EsperarFiosCatalogo();
    if (!AplicarCatalogoDoFio(linhas))
      return false;
    if (!linhas.empty()) {
      EXPECT_TRUE(MesclarProdutos(linhas, SessaoEmpresaId()));
      EXPECT_TRUE(SalvarCatalogo());
    }
    return true;
  }
  int GetsDeProdutos() {
    int n = 0;
    for (const auto &l : s.Log())
      if (l.value("caminho", "") == "/rest/v1/produtos" && l.value("metodo", "") == "GET")
        ++n;
    return n;
  }
  // Rodadas seguidas, com antes(r) chamado antes da rodada r.
  struct TRodadas {
    std::map<std::string, int> chegadas; // quantas vezes cada id chegou
    std::vector<int> paginas;            // os GET de produtos de cada rodada
  };
  TRodadas Rodadas(int n, const std::function<void(int)> &antes = {}) {
    TRodadas t;
    std::vector<TProduto> linhas;
    for (int r = 0; r < n; ++r) {
      if (antes)
        antes(r);
      s.LimparLog();
      if (Rodada(linhas))
        for (const auto &p : linhas)
          ++t.chegadas[p.id];
      t.paginas.push_back(GetsDeProdutos());
    }
    return t;
  }
  std::string Cache(const std::string &loja = kLoja) { return Ler(ArquivoCatalogo(loja)); }
  std::string Marca(const std::string &loja = kLoja) { return Ler(ArquivoMarcaCatalogo(loja)); }

  // O dono muda o preço do produto i da loja, com o carimbo dado; devolve o id.
  std::string Mudar(int produto, double preco, const std::string &em) {
    const std::string id = mercado::Produto(produto, kLoja).id;
    const auto r = s.Rest("PATCH", "/rest/v1/produtos?id=eq." + id,
                          nlohmann::json{{"preco", preco}, {"atualizado_em", em}}.dump(), token);
    EXPECT_EQ(r.status, 204) << r.corpo;
    return id;
  }
  // O preço de cada produto da lista, pelo id.
  static std::map<std::string, double> Precos() {
    std::map<std::string, double> precos;
    for (const auto &p : Catalogo)
      precos[p.id] = p.preco;
    return precos;
  }
};

} // namespace sincronia_teste
