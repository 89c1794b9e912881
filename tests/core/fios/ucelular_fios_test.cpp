// O pedido de liberação ao celular contra o servidor substituto: a tabela de estados, o fechamento no servidor, e o
// que pode dar errado com os fios — um fio parado que ainda recebe uma decisão ou um id, e o fim do processo no
// meio de um aviso. O relógio do caixa é o de teste: a consulta de 3 s só anda por Advance.
#include "core/auth/ucelular.h"
#include "core/net/uapi.h"
#include "core/net/usessao.h"
#include "platform/clock.h"

#include <gtest/gtest.h>

#include "tests/comum/loja_substituto.h"

#include <chrono>
#include <functional>
#include <set>
#include <thread>

using nlohmann::json;

namespace {

constexpr const char *kLoja = "0b0c5a2e-0000-4000-8000-0000000000a1";
constexpr const char *kRpcPedir = "/rest/v1/rpc/pedir_cancelamento";
constexpr const char *kAvisar = "/api/cancelamento/avisar";

class Celular : public ::testing::Test {
protected:
  standin::TServidorTeste s{standin::TServidorTeste::Opcoes{true, "", 3600}};

  void SetUp() override {
    EntrarNoSubstituto(s, {kLoja});
    plat::test_clock::Freeze(plat::GetTickCount64(), plat::NowUtc());
  }
  void TearDown() override {
    // Os fios desta prova acabam e são juntados antes da próxima (o servidor segue de pé até aqui).
    EXPECT_TRUE(PararLiberacao(15000));
    EXPECT_TRUE(Ate([] { return FiosLiberacaoVivos() == 0; }, 15000));
    plat::test_clock::Release();
    DefinirSessao(TSessao{});
  }

  // Espera o fio do pedido chegar lá (rede de verdade, não um timer), acordando-o a cada volta.
  static bool Ate(const std::function<bool()> &cond, int ms = 10000) {
    const auto fim = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!cond()) {
      if (std::chrono::steady_clock::now() > fim)
        return false;
      CutucarLiberacao();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  // O mesmo, com o relógio do caixa andando passoMs a cada volta: as consultas de 3 s acontecem.
  static bool AteConsultando(const std::function<bool()> &cond, uint64_t passoMs = 200, int ms = 10000) {
    return Ate(
        [&] {
          plat::test_clock::Advance(passoMs);
          return cond();
        },
        ms);
  }

  static TPedidoCelular Item() {
    TPedidoCelular p;
    p.Tipo = "item";
    p.Produto = "Arroz 5kg";
    p.Detalhe = "789100";
    p.Unidade = "UN";
    p.Quantidade = 2;
    p.Valor = 51.8;
    p.Caixa = "001";
    p.Operador = "Ana";
    return p;
  }

  json Linha(const std::string &id) {
    for (const json &l : s.Tabela("cancelamento_pedidos"))
      if (l.value("id", "") == id)
        return l;
    return json();
  }
  json Ultima() {
    const json t = s.Tabela("cancelamento_pedidos");
    return t.empty() ? json() : t.back();
  }

  // Um pedido gravado e esperando a decisão; devolve o id do servidor.
  std::string Aguardando(const TPedidoCelular &p = Item()) {
    PedirLiberacaoCelular(p);
    EXPECT_TRUE(Ate([] { return EstadoLiberacao() == elAguardando; }));
    return Ultima().value("id", "");
  }

  void Celular_(const std::string &acao, const std::string &id, const json &nome = nullptr, int atrasoMs = 0) {
    json corpo = {{"acao", acao}, {"id", id}, {"nome", nome}};
    if (atrasoMs > 0)
      corpo["atrasoMs"] = atrasoMs;
    const auto r = s.Chamar("POST", "/_teste/celular", corpo.dump());
    ASSERT_EQ(r.status, 200) << r.corpo;
  }
};

TEST(CorpoPedido, NulosNumerosETextos) {
  TPedidoCelular p;
  p.Tipo = "venda";
  p.Produto = "Venda inteira (3 itens)";
  p.Valor = 12.5;
  const std::string esperado =
      R"j({"p_empresa_id":"loja","p_tipo":"venda","p_produto":"Venda inteira (3 itens)","p_quantidade":null,)j"
      R"j("p_unidade":null,"p_valor":12.5,"p_detalhe":null,"p_caixa":null,"p_operador":null,"p_codigo":"0042"})j";
  EXPECT_EQ(CorpoPedidoCancelamento(p, "loja", "0042"), esperado);
  p.Quantidade = 1.23456; // quatro casas, com ponto
  p.Valor = -3;           // negativo vai como null
  const json j = json::parse(CorpoPedidoCancelamento(p, "loja", "0042"));
  EXPECT_DOUBLE_EQ(j["p_quantidade"].get<double>(), 1.2346);
  EXPECT_TRUE(j["p_valor"].is_null());
}

TEST(CodigoDoPedido, QuatroDigitosSemRepetirNoMesmoTique) {
  // O relógio parado: o código nunca vem do tique (dois pedidos no mesmo tique teriam o mesmo).
  plat::test_clock::Freeze(1000, plat::NowUtc());
  std::set<std::string> vistos;
  int baixos = 0;
  for (int i = 0; i < 2000; ++i) {
    const std::string c = GerarCodigo();
    ASSERT_EQ(c.size(), 4u) << c;
    ASSERT_EQ(c.find_first_not_of("0123456789"), std::string::npos) << c;
    vistos.insert(c);
    baixos += c < "5000";
  }
  plat::test_clock::Release();
  EXPECT_GT(vistos.size(), 1500u);
  EXPECT_GT(baixos, 850); // metade de 2000, com folga: sem viés grosseiro
  EXPECT_LT(baixos, 1150);
}

// A gravação do pedido: cada resposta ruim leva ao estado 3 sem aviso ao celular; a boa, ao 2 com um aviso.
TEST_F(Celular, GravacaoDoPedidoTabela) {
  struct Caso {
    const char *nome;
    standin::Falha falha;
    bool arma;
    int estado;
  };
  standin::Falha semResposta;
  semResposta.recusar = true;
  const std::vector<Caso> casos = {
      {"sem resposta", semResposta, true, elSemInternet},
      {"status 500", {500, R"({"erro":"x"})"}, true, elSemInternet},
      {"sem ok", {200, R"({"ok":false,"id":"abc"})"}, true, elSemInternet},
      {"ok sem id", {200, R"({"ok":true})"}, true, elSemInternet},
      {"gravado", {}, false, elAguardando},
  };
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.nome);
    s.LimparFalhas();
    s.LimparLog();
    if (c.arma)
      s.FalharProximas("POST", kRpcPedir, 1, c.falha);
    PedirLiberacaoCelular(Item());
    EXPECT_FALSE(CodigoLiberacao().empty());
    ASSERT_TRUE(Ate([&] { return EstadoLiberacao() == c.estado; }));
    ASSERT_TRUE(Ate([] { return FiosLiberacaoVivos() <= 1; }));
    if (c.estado == elAguardando)
      ASSERT_TRUE(Ate([&] { return s.Chamadas(kAvisar) == 1; }));
    else
      EXPECT_EQ(s.Chamadas(kAvisar), 0);
    EncerrarLiberacao(false);
    ASSERT_TRUE(Ate([] { return FiosLiberacaoVivos() == 0; }));
  }
  // O pedido bom foi gravado com o código que a tela mostra, e fechado como desistido.
  const json l = Ultima();
  EXPECT_EQ(l["status"], "desistido");
  EXPECT_EQ(l["produto"], "Arroz 5kg");
  EXPECT_EQ(l["detalhe"], "789100");
  EXPECT_EQ(l["fechamentos"], 1);
}

// A decisão do celular: quem decide (ou "responsável") e o estado; uma decisão tratada não é fechada de novo.
TEST_F(Celular, DecisaoDoCelularTabela) {
  struct Caso {
    const char *acao;
    json nome;
    int estado;
    const char *decisor;
  };
  const std::vector<Caso> casos = {
      {"liberar", "Marta", elLiberado, "Marta"},
      {"liberar", nullptr, elLiberado, "responsável"},
      {"recusar", "", elRecusado, "responsável"},
      {"recusar", "Paulo", elRecusado, "Paulo"},
  };
  for (const Caso &c : casos) {
    SCOPED_TRACE(std::string(c.acao) + " " + c.nome.dump());
    const std::string id = Aguardando();
    const size_t consultas = s.Log().size();
    ASSERT_TRUE(AteConsultando([&] { return s.Log().size() > consultas + 1; }));
    EXPECT_EQ(EstadoLiberacao(), elAguardando); // pendente: segue esperando
    Celular_(c.acao, id, c.nome);
    ASSERT_TRUE(AteConsultando([&] { return EstadoLiberacao() == c.estado; }));
    EXPECT_EQ(NomeDecisor(), c.decisor);
    EncerrarLiberacao(false);
    EXPECT_EQ(EstadoLiberacao(), elNada);
    EXPECT_TRUE(CodigoLiberacao().empty());
    ASSERT_TRUE(Ate([] { return FiosLiberacaoVivos() == 0; }));
    EXPECT_EQ(Linha(id)["fechamentos"], 0);
  }
}

// A operadora encerra enquanto espera: desistido, ou liberado pelo código quando o código foi digitado.
TEST_F(Celular, EncerrarFechaNoServidor) {
  for (const bool porCodigo : {false, true}) {
    SCOPED_TRACE(porCodigo);
    const std::string id = Aguardando();
    EncerrarLiberacao(porCodigo);
    ASSERT_TRUE(Ate([] { return FiosLiberacaoVivos() == 0; }));
    const json l = Linha(id);
    EXPECT_EQ(l["status"], porCodigo ? "liberado_codigo" : "desistido");
    EXPECT_EQ(l["avisos"], 1);
    EXPECT_EQ(l["fechamentos"], 1);
  }
}

// Parado ainda no estado 1: quando o id chega, o próprio fio fecha o pedido e não avisa a abertura.
TEST_F(Celular, ParadoAntesDoIdFechaSozinho) {
  for (const bool porCodigo : {false, true}) {
    SCOPED_TRACE(porCodigo);
    standin::Falha lento;
    lento.atrasoMs = 800;
    s.FalharProximas("POST", kRpcPedir, 1, lento);
    PedirLiberacaoCelular(Item());
    EXPECT_EQ(EstadoLiberacao(), elEnviando);
    EncerrarLiberacao(porCodigo);
    PedirLiberacaoCelular(Item()); // o pedido seguinte começa já
    ASSERT_TRUE(Ate([] { return EstadoLiberacao() == elAguardando && FiosLiberacaoVivos() == 1; }));
    const json t = s.Tabela("cancelamento_pedidos");
    ASSERT_GE(t.size(), 2u);
    const json velho = t[t.size() - 2], novo = t.back();
    // A ordem de gravação: o lento foi gravado depois do novo? Os dois têm códigos distintos, e o velho é o fechado.
    const json &fechado = velho.value("status", "") == "pendente" ? novo : velho;
    const json &aberto = velho.value("status", "") == "pendente" ? velho : novo;
    EXPECT_EQ(fechado["status"], porCodigo ? "liberado_codigo" : "desistido");
    EXPECT_EQ(fechado["avisos"], 0);
    EXPECT_EQ(fechado["fechamentos"], 1);
    EXPECT_EQ(aberto["status"], "pendente");
    EXPECT_EQ(aberto["codigo"], CodigoLiberacao());
    EncerrarLiberacao(false);
    ASSERT_TRUE(Ate([] { return FiosLiberacaoVivos() == 0; }));
  }
}

// Pedir, encerrar e pedir de novo com a consulta do pedido velho presa 5 s enquanto o celular libera o velho (e
// ainda o libera de novo, atrasado): o pedido novo nunca é decidido pelo velho.
TEST_F(Celular, PedidoVelhoNuncaDecideONovo) {
  const std::string velho = Aguardando();
  standin::Falha presa;
  presa.atrasoMs = 5000;
  s.FalharProximas("GET", "/rest/v1/cancelamento_pedidos", 1, presa);
  ASSERT_TRUE(AteConsultando([&] { return s.EmCurso() >= 1; }));
  Celular_("liberar", velho, "Marta");
  EncerrarLiberacao(false);
  const std::string novo = Aguardando();
  ASSERT_NE(novo, velho);
  Celular_("liberar", "anterior", "Marta", 300); // o velho, de novo, atrasado
  // A consulta presa volta com "liberado" do velho; o fio velho acaba sem escrever.
  ASSERT_TRUE(Ate([] { return FiosLiberacaoVivos() == 1; }, 15000));
  const size_t consultas = s.Log().size();
  ASSERT_TRUE(AteConsultando([&] { return s.Log().size() > consultas + 2; }));
  EXPECT_EQ(EstadoLiberacao(), elAguardando);
  EXPECT_EQ(NomeDecisor(), "");
  EXPECT_EQ(Linha(novo)["status"], "pendente");
  // E o novo ainda é decidido pelo que é dele.
  Celular_("recusar", novo, "Paulo");
  ASSERT_TRUE(AteConsultando([] { return EstadoLiberacao() == elRecusado; }));
  EXPECT_EQ(NomeDecisor(), "Paulo");
}

// Quinze minutos sem decisão: o fio acaba e o estado fica 2.
TEST_F(Celular, SemDecisaoEm15Minutos) {
  Aguardando();
  ASSERT_TRUE(AteConsultando([] { return FiosLiberacaoVivos() == 0; }, 3000, 60000));
  EXPECT_EQ(EstadoLiberacao(), elAguardando);
}

// O fim do processo no meio de um aviso de 45 s: a parada tem prazo e nada liberado fica em uso.
TEST_F(Celular, PararNoMeioDoAvisoTemPrazo) {
  standin::Falha lento;
  lento.atrasoMs = 4000;
  s.FalharProximas("POST", kAvisar, 1, lento);
  PedirLiberacaoCelular(Item());
  ASSERT_TRUE(Ate([&] { return s.EmCurso() >= 1 && EstadoLiberacao() == elAguardando; }));
  const auto antes = std::chrono::steady_clock::now();
  EXPECT_FALSE(PararLiberacao(300));
  EXPECT_LT(std::chrono::steady_clock::now() - antes, std::chrono::seconds(2));
  EXPECT_EQ(EstadoLiberacao(), elNada);
  // O fio solto termina o aviso e acaba sozinho, sem escrever nada.
  ASSERT_TRUE(Ate([] { return FiosLiberacaoVivos() == 0; }, 15000));
  EXPECT_EQ(EstadoLiberacao(), elNada);
}

} // namespace
