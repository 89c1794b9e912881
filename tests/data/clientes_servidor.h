// Os clientes contra o servidor substituto: a loja com a operadora logada, a rodada do jeito que o teste a colhe, os
// pedidos que o servidor viu; o relógio do servidor que um teste parar, o TearDown solta.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backend/teste/uservidorteste.h"
#include "core/net/uapi.h"
#include "core/net/usessao.h"
#include "data/uclientes.h"
#include "tests/comum/loja_substituto.h"
#include "tests/data/pasta_temporaria.h"
#include "tests/data/relogio_servidor.h"

namespace clientes_teste {

// O relógio do servidor parado (o TearDown o solta) e os carimbos do dia fixo.
using relogio_teste::Carimbo;
using relogio_teste::CarimboMs;
using relogio_teste::RelogioDoServidor;

inline const char *const kLoja = "loja-c";
inline const char *const kOutra = "loja-d";

class ClientesServidor : public PastaTemporaria {
protected:
  standin::TServidorTeste s;
  std::string token;

  void SetUp() override {
    PastaTemporaria::SetUp();
    token = EntrarNoSubstituto(s, {kLoja, kOutra}).acesso;
    LimparClientes();
  }
  void TearDown() override {
    EsperarFioClientes();
    LimparClientes();
    EsperarFiosAbandonados();
    FixarAgoraServidor(0);
    PastaTemporaria::TearDown();
  }

  void Semear(const nlohmann::json &clientes, const nlohmann::json &vendedores = nlohmann::json::array()) {
    s.Semear({{"tabelas", {{"clientes", clientes}, {"vendedores", vendedores}}}});
  }
  static bool Rodada() {
    IniciarFioClientes();
    EsperarFioClientes();
    const bool mudou = AplicarClientesDoFio();
    if (mudou) {
      EXPECT_TRUE(SalvarClientes());
    }
    return mudou;
  }
  std::vector<std::string> Consultas(const std::string &caminho) {
    std::vector<std::string> r;
    for (const auto &l : s.Log())
      if (l.value("caminho", "") == caminho)
        r.push_back(l.value("consulta", ""));
    return r;
  }
};

} // namespace clientes_teste
