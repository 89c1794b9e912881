// A cobrança ligada à janela de venda, com o provedor roteirizado: o painel de pagamento manda o cartão para a
// maquininha com o nome da venda, o popup come as teclas, e o relógio entrega o resultado ao painel (aprovada:
// a venda fecha com fora_do_sistema falso; por fora: verdadeiro; cancelada: o pagamento sai). O registro usa o
// client_ref anotado com a cobrança, e as cobranças dela saem do arquivo depois de gravada.
#include "ambiente_venda.h"

#include "sale/ucobranca.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <mutex>
#include <thread>

using nlohmann::json;

namespace {

class CobrancaVenda : public AmbienteVenda {
protected:
  std::mutex m;
  std::vector<std::pair<std::string, json>> chamadas;
  bool aprovar = false;

  void SetUp() override {
    AmbienteVenda::SetUp();
    AlterarSessao([](TSessao &s) {
      s.EmpresaId = "loja-1";
      s.VendedorId = "v1";
    });
    DefinirTransporteMaquininha([this](const TChamada &c) {
      std::lock_guard<std::mutex> l(m);
      const std::string rota = c.Caminho.substr(0, c.Caminho.find('?'));
      chamadas.push_back({c.Metodo + " " + rota, c.Corpo.empty() ? json() : json::parse(c.Corpo)});
      TResultado r;
      r.Ok = true;
      r.Status = 200;
      json j = {{"ok", true}};
      if (rota == "/api/pdv/stone/cobrar")
        j["orderId"] = "ord-9";
      if (rota == "/api/pdv/stone/status") {
        j["aprovado"] = aprovar;
        j["finalizado"] = aprovar;
      }
      r.Resposta = j.dump();
      return r;
    });
  }
  void TearDown() override {
    EncerrarCobranca();
    PararCobrancas();
    DefinirTransporteMaquininha(nullptr);
    DefinirConfigMaquininha({});
    TConfig c = Config();
    c.MaquininhaIntegrada = false;
    DefinirConfig(c);
    AmbienteVenda::TearDown();
  }
  static void Integrada() {
    TConfig c = Config();
    c.MaquininhaIntegrada = true;
    DefinirConfig(c);
    DefinirConfigMaquininha({",credito,", false, false, ",debito,credito,"});
  }
  // Acorda o fio e dá voltas no relógio da janela até a condição (a cobrança usa o relógio de teste).
  template <typename F> void AteQue(F condicao, uint64_t passoMs = 500) {
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condicao() && std::chrono::steady_clock::now() < limite) {
      CutucarFioCobranca();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      Avancar(passoMs);
    }
    ASSERT_TRUE(condicao());
  }
  std::vector<std::string> Registros() {
    std::vector<std::string> r;
    plat::ListFiles(PastaFila(), [&](std::string_view n) {
      if (n.size() > 5 && n.substr(n.size() - 5) == ".json")
        r.emplace_back(n);
    });
    return r;
  }
};

TEST_F(CobrancaVenda, DoPainelAoRegistro) {
  struct Caso {
    const char *nome;
    std::string acao; // "aprovar", "porfora", "esc"
    int registros;
    bool foraDoSistema;
  };
  const std::vector<Caso> casos = {
      {"aprovada na maquininha", "aprovar", 1, false},
      {"cobrada por fora aos 31 s", "porfora", 1, true},
      {"cancelada: o pagamento sai", "esc", 0, false},
  };
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.nome);
    {
      std::lock_guard<std::mutex> l(m);
      chamadas.clear();
      aprovar = c.acao == "aprovar";
    }
    for (const auto &n : Registros())
      plat::DeleteFile(PastaFila() + n);
    TFormVenda &v = Abrir();
    Integrada(); // a janela relê a configuração ao nascer
    Lancar("7891000100103");
    v.Venda.Identidade.Nome = "Maria Souza";
    Tecla(plat::VK_F1 + 1);
    ASSERT_TRUE(v.Pagto.Visivel);
    v.Pagto.EscolherForma(fpCredito);
    Tecla(plat::VK_RETURN);
    ASSERT_TRUE(CobrancaAberta());
    EXPECT_TRUE(v.Pagto.AguardandoMaquininha);
    EXPECT_TRUE(v.Pagto.Pagamentos.empty());
    AteQue([] { return EstadoCobranca() == TEstadoCob::Aguardando; });
    {
      std::lock_guard<std::mutex> l(m);
      ASSERT_FALSE(chamadas.empty());
      EXPECT_EQ(chamadas[0].first, "POST /api/pdv/stone/cobrar");
      EXPECT_EQ(chamadas[0].second["nomeCliente"], "Maria Souza");
      EXPECT_EQ(chamadas[0].second["valorCentavos"], 499);
    }
    // O popup come as teclas: nada de forma nova nem Enter repetido.
    Tecla('1');
    Tecla(plat::VK_RETURN);
    EXPECT_EQ(v.Pagto.Forma, fpCredito);
    std::string diario;
    plat::ReadFile(PastaDados() + "cobrancas-loja-1-001.json", diario);
    ASSERT_FALSE(diario.empty());
    const std::string ref = json::parse(diario).at(0)["client_ref"];
    EXPECT_EQ(ref, TFormVendaTeste::RefPagamento(v));

    if (c.acao == "porfora") {
      Avancar(31000);
      Tecla(plat::VK_RETURN);
    } else if (c.acao == "esc") {
      Tecla(plat::VK_ESCAPE);
    }
    AteQue([] { return !CobrancaAberta(); });
    EXPECT_FALSE(v.Pagto.AguardandoMaquininha);
    const auto regs = Registros();
    ASSERT_EQ(int(regs.size()), c.registros);
    if (c.registros == 1) {
      EXPECT_EQ(regs[0], ref + ".json");
      std::string texto;
      plat::ReadFile(PastaFila() + regs[0], texto);
      const json r = json::parse(texto);
      EXPECT_EQ(r["pagamentos"][0]["fora_do_sistema"], c.foraDoSistema);
      diario.clear();
      plat::ReadFile(PastaDados() + "cobrancas-loja-1-001.json", diario);
      EXPECT_EQ(json::parse(diario), json::array()); // gravada: sai do arquivo
      EXPECT_FALSE(v.Pagto.Visivel);
    } else {
      EXPECT_TRUE(v.Pagto.Visivel);
      EXPECT_TRUE(v.Pagto.Pagamentos.empty());
    }
    venda.reset();
  }
}

// Um aviso de cobrança de uma venda que não foi gravada fica na tela e come as teclas até o Enter.
TEST_F(CobrancaVenda, AvisoDeCobrancaFicaAteOEnter) {
  const json sobra = json::array({{{"referencia", "r1"},
                                   {"provedor", 1},
                                   {"tipo", "credit_card"},
                                   {"valorCentavos", 2590},
                                   {"client_ref", "perdida"},
                                   {"id", "ord-9"},
                                   {"aprovado", true}}});
  ASSERT_TRUE(plat::WriteFileAtomic(PastaDados() + "cobrancas-loja-1-001.json", sobra.dump()));
  CarregarConfigMaquininha();
  TFormVenda &v = Abrir();
  Avancar(500);
  EXPECT_EQ(TFormVendaTeste::AvisoTexto(v), "A maquininha aprovou R$\xC2\xA0"
                                            "25,90 (CRÉDITO) e a venda não foi gravada: não cobre de novo.");
  Avancar(60000);
  EXPECT_TRUE(v.AvisoVisivel());
  Digitar("123");
  Tecla(plat::VK_F1 + 1);
  EXPECT_FALSE(v.Pagto.Visivel);
  EXPECT_TRUE(v.AvisoVisivel());
  Tecla(plat::VK_RETURN);
  EXPECT_FALSE(v.AvisoVisivel());
}

// Uma aprovação que chega sem pagamento esperando por ela (o painel foi aberto de novo por baixo) não some: fica
// no aviso até o Enter e no eventos.log.
TEST_F(CobrancaVenda, AprovacaoSemPagamentoEsperandoVaiAoAviso) {
  {
    std::lock_guard<std::mutex> l(m);
    aprovar = true;
  }
  TFormVenda &v = Abrir();
  Integrada();
  IniciarCobranca(pcStone, "credit_card", "", 1234, "");
  AteQue([] { return !CobrancaAberta(); }, 2500);
  EXPECT_EQ(TFormVendaTeste::AvisoTexto(v), "A maquininha aprovou R$\xC2\xA0"
                                            "12,34 (CRÉDITO) fora de um pagamento em curso: confira antes de cobrar.");
  std::string eventos;
  plat::ReadFile(PastaDados() + "eventos.log", eventos);
  EXPECT_NE(eventos.find("[cobrança ord-9]"), std::string::npos);
}

} // namespace
