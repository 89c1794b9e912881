// A cobrança contra o servidor substituto, com a rede de verdade: cada provedor de ponta a ponta (aprovada, recusada,
// Pix com QR que decodifica, cancelamento recusado, pago no meio do cancelamento) e a corrida de começar, cancelar,
// cobrar por fora, encerrar e recomeçar cobranças seguidas com atrasos ao acaso. Roda também sob TSan.
// TARVIO_COBRANCA_VOLTAS muda o número de voltas da corrida.
#include <gtest/gtest.h>

#include "backend/teste/uservidorteste.h"
#include "core/net/uapi.h"
#include "core/net/usessao.h"
#include "core/uconfig.h"
#include "core/utexto.h"
#include "platform/clock.h"
#include "platform/picture.h"
#include "sale/ucobranca.h"
#include "tests/comum/pasta_dados_teste.h"

#include <chrono>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <thread>

using nlohmann::json;

namespace {

class CobrancaServidor : public ::testing::Test {
protected:
  TPastaDadosTeste pasta;
  standin::TServidorTeste s;

  void SetUp() override {
    ASSERT_GT(s.Porta(), 0) << s.UltimoErro();
    s.Semear(
        {{"tabelas",
          {{"empresas", json::array({{{"id", "loja-t"}, {"nome", "Loja T"}}})},
           {"usuarios_empresa",
            json::array(
                {{{"user_id", "00000000-0000-4000-8000-0000000000c1"}, {"empresa_id", "loja-t"}, {"papel", "caixa"}}})},
           {"maquininha_stone",
            json::array(
                {{{"empresa_id", "loja-t"}, {"caixa", "001"}, {"ativo", true}, {"formas", {"debito", "credito"}}}})},
           {"maquininha_mp", json::array({{{"empresa_id", "loja-t"},
                                           {"ativo", true},
                                           {"pix_via_mp", true},
                                           {"formas", {"debito", "credito", "voucher"}}}})}}}});
    DefinirEnderecos({s.Url(), s.Url(), "", standin::TServidorTeste::ArquivoCa()});
    MarcarRede(true);
    const auto t = s.Entrar("caixa@tarvio.test", "caixa123");
    ASSERT_FALSE(t.acesso.empty()) << s.UltimoErro();
    TSessao sessao;
    sessao.Token = t.acesso;
    sessao.UsuarioId = t.usuarioId;
    sessao.EmpresaId = "loja-t";
    DefinirSessao(sessao);
    DefinirNumeroCaixa("001");
    TConfig c = Config();
    c.MaquininhaIntegrada = true;
    DefinirConfig(c);
    plat::test_clock::Freeze(80'000'000, plat::EncodeDateTime(2025, 3, 10, 14, 0, 0));
  }
  void TearDown() override {
    EncerrarCobranca();
    PararCobrancas();
    EsperarFiosAbandonados();
    plat::test_clock::Release();
    TConfig c = Config();
    c.MaquininhaIntegrada = false;
    DefinirConfig(c);
    DefinirConfigMaquininha({});
    DefinirSessao(TSessao{});
  }

  // Espera o fio chegar a um estado (ou a um dos aceitos), acordando-o: o relógio da cobrança é o de teste.
  static int Esperar(std::initializer_list<int> estados, bool consultar = false) {
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      const int e = static_cast<int>(EstadoCobranca());
      for (int x : estados)
        if (e == x)
          return e;
      if (std::chrono::steady_clock::now() > limite)
        return e;
      if (consultar)
        plat::test_clock::Advance(2500);
      CutucarFioCobranca();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  std::map<std::string, json> Cobrancas() {
    std::map<std::string, json> m;
    for (const auto &l : s.Tabela("cobrancas"))
      m[l["id"]] = l;
    return m;
  }
};

TEST_F(CobrancaServidor, ConfiguracaoEFormas) {
  CarregarConfigMaquininha();
  const TConfigMaquininha c = ConfigMaquininha();
  EXPECT_EQ(c.Stone, ",debito,credito,");
  EXPECT_TRUE(c.Mp);
  EXPECT_TRUE(c.Pix);
  EXPECT_EQ(c.Mpf, ",debito,credito,voucher,");
  int p = 0;
  std::string tipo;
  EXPECT_TRUE(RotaDaForma("Cartão de Crédito", p, tipo));
  EXPECT_EQ(p, 1);
  EXPECT_FALSE(RotaDaForma("Pix", p, tipo)); // a Stone está ligada e não cobra Pix
  // "lento" segura as respostas das rotas da maquininha (só delas).
  s.Cobranca("lento", "", 40);
  s.LimparLog();
  CarregarConfigMaquininha();
  EXPECT_EQ(ConfigMaquininha().Stone, ",debito,credito,");
  int seguradas = 0;
  for (const auto &l : s.Log())
    seguradas += l["atrasoMs"] == 40;
  EXPECT_EQ(seguradas, 2);
  s.LimparFalhas();
}

TEST_F(CobrancaServidor, DePontaAPonta) {
  struct Caso {
    const char *nome;
    int provedor;
    const char *tipo;
    std::vector<std::string> acoes; // botões do substituto e teclas ("esc", "enter31")
    int estado;
    const char *estadoNoServidor;
  };
  const std::vector<Caso> casos = {
      {"Stone crédito aprovada", 1, "credit_card", {"aprovar"}, 4, "aprovada"},
      {"Stone crédito recusada", 1, "credit_card", {"recusar"}, 3, "recusada"},
      {"Mercado Pago débito cancelada", 2, "debit_card", {"esc"}, 5, "cancelada"},
      {"cartão aos 31 s já aprovado: conta, sem cancelar",
       1,
       "debit_card",
       {"aprovarSemConsultar", "enter31"},
       4,
       "aprovada"},
      {"cartão aos 31 s pendente: cancela e cobra por fora", 1, "debit_card", {"enter31"}, 7, "cancelada"},
      {"cartão aos 31 s e pago no cancelamento", 2, "credit_card", {"jaPago", "enter31"}, 4, "aprovada"},
      {"Pix pago no banco", 2, "pix", {"pagarPix"}, 4, "aprovada"},
      {"Pix cancelado", 2, "pix", {"esc"}, 5, "cancelada"},
      {"Pix não cancelado, depois pago", 2, "pix", {"recusarCancelamento", "esc", "pagarPix"}, 4, "aprovada"},
      {"Pix pago no meio do cancelamento", 2, "pix", {"jaPago", "esc"}, 4, "aprovada"},
  };
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.nome);
    IniciarCobranca(c.provedor, c.tipo, "Cliente", 2590, "venda");
    ASSERT_EQ(Esperar({2, 3}), 2) << InstantaneoCobranca().Mensagem;
    const std::string id = InstantaneoCobranca().Id;
    for (const std::string &a : c.acoes) {
      if (a == "esc") {
        PedirCancelamentoCobranca();
        Esperar({4, 5, 6});
      } else if (a == "enter31") {
        plat::test_clock::Advance(31000);
        ASSERT_TRUE(BotaoPorForaVisivel());
        PedirCobrancaPorFora();
        Esperar({3, 4, 7});
      } else if (a == "aprovarSemConsultar") {
        s.Cobranca("aprovar", id);
      } else {
        s.Cobranca(a, id);
        if (a != "jaPago" && a != "recusarCancelamento")
          Esperar({3, 4}, true);
      }
    }
    EXPECT_EQ(static_cast<int>(EstadoCobranca()), c.estado) << InstantaneoCobranca().Mensagem;
    EXPECT_EQ(Cobrancas()[id]["estado"], c.estadoNoServidor);
    if (std::string(c.tipo) == "pix") {
      // O QR que o substituto fez decodifica como PNG.
      const TInstantaneoCobranca e = InstantaneoCobranca();
      if (e.Estado == TEstadoCob::Aprovada && !e.QrCodeBase64.empty()) {
        std::string png;
        ASSERT_TRUE(DeBase64(e.QrCodeBase64, png, 1 << 20));
        plat::Picture p;
        EXPECT_TRUE(p.LoadFromMemory(png));
        EXPECT_FALSE(e.CopiaECola.empty());
      }
    }
    EncerrarCobranca();
  }
  PararCobrancas();
  EXPECT_EQ(Cobrancas().size(), casos.size()); // uma cobrança por pagamento lançado
}

// Começar, cancelar, cobrar por fora, encerrar e recomeçar, seguidos, com o substituto atrasando ao acaso. Nenhum
// estado de uma geração passada aparece na atual, toda aprovação no servidor foi vista pelo caixa, e no fim nada
// fica pendente no servidor.
TEST_F(CobrancaServidor, Corrida) {
  const char *v = std::getenv("TARVIO_COBRANCA_VOLTAS");
  const int voltas = v && *v ? std::atoi(v) : 40;
  std::mt19937 rnd(1717);
  std::set<std::string> aprovadasVistas;
  std::map<std::string, int64_t> valorDoId;
  for (int i = 0; i < voltas; ++i) {
    SCOPED_TRACE(i);
    standin::Falha atraso;
    for (int k = 0; k < 4; ++k) {
      atraso.atrasoMs = int(rnd() % 30);
      s.FalharProximas("", "/api/*", 1, atraso);
    }
    const int64_t valor = 1000 + i;
    const int tipo = int(rnd() % 3);
    IniciarCobranca(tipo == 2 ? 2 : 1, tipo == 0 ? "credit_card" : tipo == 1 ? "debit_card" : "pix", "", valor, "v");
    if (rnd() % 3 != 0)
      Esperar({2, 3});
    const TInstantaneoCobranca e = InstantaneoCobranca();
    EXPECT_EQ(e.ValorCentavos, valor);
    if (!e.Id.empty())
      valorDoId[e.Id] = valor;
    switch (rnd() % 5) {
    case 0: // Esc
      PedirCancelamentoCobranca();
      Esperar({4, 5, 6});
      break;
    case 1: // por fora (o Pix na tela não tem: Esc)
      if (tipo == 2) {
        PedirCancelamentoCobranca();
        Esperar({4, 5, 6});
        break;
      }
      plat::test_clock::Advance(31000);
      PedirCobrancaPorFora();
      Esperar({3, 4, 7});
      break;
    case 2: // aprovada no servidor e vista pela consulta
      if (e.Estado == TEstadoCob::Aguardando) {
        s.Cobranca("aprovar", e.Id);
        EXPECT_EQ(Esperar({4}, true), 4);
      }
      break;
    case 3: // encerrada na hora
      EncerrarCobranca();
      break;
    default: // recomeçada por cima
      break;
    }
    const TInstantaneoCobranca f = InstantaneoCobranca();
    if (f.Estado != TEstadoCob::Nada) {
      EXPECT_EQ(f.ValorCentavos, valor);
      EXPECT_TRUE(f.Id.empty() || f.Id == e.Id || e.Id.empty());
    }
    if (f.Estado == TEstadoCob::Aprovada)
      aprovadasVistas.insert(f.Id);
    if (f.Estado == TEstadoCob::Aprovada || f.Estado == TEstadoCob::Cancelada || f.Estado == TEstadoCob::PorFora)
      EncerrarCobranca();
  }
  EncerrarCobranca();
  PararCobrancas();
  EXPECT_EQ(FiosCobrancaVivos(), 0);
  for (const auto &[id, c] : Cobrancas()) {
    SCOPED_TRACE(id);
    EXPECT_NE(c["estado"], "pendente");
    if (c["estado"] == "aprovada") {
      EXPECT_TRUE(aprovadasVistas.count(id));
    }
    if (valorDoId.count(id)) {
      EXPECT_EQ(c["valor_centavos"], valorDoId[id]);
    }
  }
}

} // namespace
