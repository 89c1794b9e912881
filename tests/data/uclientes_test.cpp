// Clientes e carteiras: as regras de texto e as buscas, o cache, a carga completa e a sincronia contra o servidor
// substituto (páginas, inativos, repetidos, o caminho exato, a troca de loja no meio de uma rodada).
#include "data/uclientes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

#include "backend/teste/uservidorteste.h"
#include "core/net/uapi.h"
#include "core/utexto.h"
#include "data/ucredito.h"
#include "tests/data/clientes_servidor.h"

using nlohmann::json;

namespace {

using namespace clientes_teste;

TCliente Cli(const std::string &id, const std::string &nome, const std::string &doc = "", const std::string &fone = "",
             double limite = 0, double usado = 0) {
  TCliente c;
  c.id = id;
  c.nome = nome;
  c.cpf_cnpj = doc;
  c.contato = fone;
  c.limite_credito = limite;
  c.credito_usado = usado;
  return c;
}

TEST(ClientesTexto, EnderecoDigitosELeitura) {
  struct Caso {
    const char *lg, *nu, *co, *ba, *ci, *uf, *esperado;
  } casos[] = {
      {"Rua A", "10", "", "Centro", "Lins", "SP", "Rua A, 10 - Centro - Lins/SP"},
      {"Rua A", "", "", "Centro", "Lins", "SP", "Rua A - Centro - Lins/SP"},
      {"Rua A", "10", "ap 2", "", "", "", "Rua A, 10 ap 2"},
      {"", "10", "", "", "Lins", "", "10 - Lins"}, // separador só depois de algo
      {"", "", "", "", "", "SP", "SP"},
      {"", "", "", "", "", "", ""},
  };
  for (const auto &c : casos) {
    SCOPED_TRACE(c.esperado);
    EXPECT_EQ(MontarEnderecoCampos(c.lg, c.nu, c.co, c.ba, c.ci, c.uf), c.esperado);
  }
  EXPECT_EQ(SoDigitos("(11) 9.8765-4321 x"), "11987654321");

  // Do servidor: aparado, nulo vazio, dígitos só, números em texto também.
  const TCliente c = LerCliente(json::parse(R"({"id":" c1 ","nome":"  Maria ","nome_fantasia":null,
      "cpf_cnpj":"529.982.247-25","contato":"+55 (11) 98765-4321","cep":"01310-100","logradouro":"Av. X",
      "numero":12,"uf":"SP","limite_credito":"150,5","credito_usado":null})"));
  EXPECT_EQ(c.id, "c1");
  EXPECT_EQ(c.nome, "Maria");
  EXPECT_EQ(c.nome_fantasia, "");
  EXPECT_EQ(c.cpf_cnpj, "52998224725");
  EXPECT_EQ(c.contato, "5511987654321");
  EXPECT_EQ(c.cep, "01310100");
  EXPECT_EQ(c.numero, "12");
  EXPECT_EQ(c.endereco, "Av. X, 12/SP");
  EXPECT_DOUBLE_EQ(c.limite_credito, 150.5);
  EXPECT_DOUBLE_EQ(c.credito_usado, 0);
}

class ClientesMemoria : public PastaTemporaria {
protected:
  void SetUp() override {
    PastaTemporaria::SetUp();
    Entrar(kLoja);
  }
  void TearDown() override {
    LimparClientes();
    PastaTemporaria::TearDown();
  }
};

TEST_F(ClientesMemoria, BuscaPorFoneEDocumento) {
  DefinirClientes({Cli("a", "A", "52998224725", "1134567890"), Cli("b", "B", "", "11987654321"),
                   Cli("c", "C", "", "5521912345678"), Cli("d", "D", "", "123456789")},
                  {TFuncCarteira{"f1", "Func", "52998224725", 100, 0}}, kLoja, "2025-01-01T00:00:00+00:00");
  struct Caso {
    const char *digitos;
    int esperado;
  } casos[] = {
      {"1134567890", 0},    // igual
      {"11934567890", 0},   // 10 guardados contra 11 digitados: DDD e os oito últimos
      {"5511987654321", 1}, // o 55 do país cai quando passa de 11
      {"21912345678", 2},   // o guardado também perde o 55
      {"123456789", -1},    // nove dígitos: nada (nem o guardado de nove)
      {"2134567890", -1},   // outro DDD
      {"", -1},
  };
  for (const auto &c : casos) {
    SCOPED_TRACE(c.digitos);
    EXPECT_EQ(AcharClientePorFone(c.digitos), c.esperado);
  }
  EXPECT_EQ(AcharClientePorDocumento("52998224725"), 0);
  EXPECT_EQ(AcharClientePorDocumento(""), -1);
  EXPECT_EQ(AcharFuncionarioPorDocumento("52998224725"), 0);
  EXPECT_EQ(AcharFuncionarioPorDocumento(""), -1);
  EXPECT_EQ(AcharClientePorId("c"), 2);
}

// O cache relê igual; de outra loja nunca vai para o arquivo desta; ilegível volta vazio.
TEST_F(ClientesMemoria, CacheIdaEVolta) {
  TCliente c = Cli("a", "Zé \"Aspas\" Ação", "52998224725", "11987654321", 100, 12.5);
  c.nome_fantasia = "Bar";
  c.logradouro = "Rua A";
  c.endereco = "Rua A";
  DefinirClientes({c}, {TFuncCarteira{"f1", "Func", "123", 80, 10}}, kLoja, "2025-02-01T10:00:00.5+00:00");
  ASSERT_TRUE(SalvarClientes());
  const auto j = json::parse(Ler(ArquivoClientes(kLoja)));
  EXPECT_EQ(j["clientes"][0]["n"], "Zé \"Aspas\" Ação");
  EXPECT_EQ(j["clientes"][0]["u"], 12.5);
  EXPECT_EQ(j["funcionarios"][0]["l"], 80);
  EXPECT_EQ(j["marca"], "2025-02-01T10:00:00.5+00:00");
  LimparClientes();
  ASSERT_TRUE(CarregarClientes());
  ASSERT_EQ(QuantidadeClientes(), 1);
  EXPECT_EQ(Clientes()[0].nome, c.nome);
  EXPECT_EQ(Clientes()[0].nome_fantasia, "Bar");
  EXPECT_DOUBLE_EQ(Clientes()[0].credito_usado, 12.5);
  EXPECT_EQ(Funcionarios()[0].documento, "123");
  EXPECT_EQ(CursorClientes(), "2025-02-01T10:00:00.5+00:00");

  // As listas de outra loja, com a sessão nesta: nada gravado.
  DefinirClientes({Cli("x", "X")}, {}, kOutra, "");
  const std::string antes = Ler(ArquivoClientes(kLoja));
  EXPECT_FALSE(SalvarClientes());
  EXPECT_EQ(Ler(ArquivoClientes(kLoja)), antes);

  ASSERT_TRUE(plat::WriteFileAtomic(ArquivoClientes(kLoja), "[1,2"));
  EXPECT_FALSE(CarregarClientes());
  EXPECT_EQ(QuantidadeClientes(), 0);
  // Um id de loja com barra não sai da pasta.
  EXPECT_EQ(ArquivoClientes("../x").find(".."), std::string::npos);
}

// O processo filho da queda abaixo: grava a lista nova sem parar, até ser morto.
TEST_F(ClientesMemoria, FilhoQueGrava) {
  const char *pasta = std::getenv("TARVIO_FILHO_CLIENTES");
  if (!pasta)
    GTEST_SKIP() << "só como processo filho";
  setenv("XDG_DATA_HOME", pasta, 1);
  std::vector<TCliente> novos;
  for (int i = 0; i < 4000; ++i)
    novos.push_back(Cli("n" + std::to_string(i), "Cliente novo " + std::to_string(i), "52998224725", "11987654321"));
  DefinirClientes(novos, {}, kLoja, "2025-01-01T00:00:00+00:00");
  for (;;)
    SalvarClientes();
}

// Um processo morto (SIGKILL) no meio da gravação do cache, 20 vezes em momentos diferentes: o arquivo sempre
// relê inteiro, com o conteúdo velho ou o novo.
TEST_F(ClientesMemoria, QuedaNaGravacaoDeixaOVelhoOuONovo) {
  if (std::getenv("TARVIO_FILHO_CLIENTES"))
    GTEST_SKIP();
  std::vector<TCliente> velhos{Cli("v", "Velho")}, novos;
  for (int i = 0; i < 4000; ++i)
    novos.push_back(Cli("n" + std::to_string(i), "Cliente novo " + std::to_string(i), "52998224725", "11987654321"));
  const std::string marca = "2025-01-01T00:00:00+00:00";
  const std::string arquivo = ArquivoClientes(kLoja);
  const std::string textoNovo = ClientesEmJson(novos, {}, marca);
  std::string textoVelho;
  int viuNovo = 0;
  for (int k = 0; k < 20; ++k) {
    DefinirClientes(velhos, {}, kLoja, marca);
    ASSERT_TRUE(SalvarClientes());
    textoVelho = Ler(arquivo);
    const std::string exe = plat::ExecutablePath();
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      setenv("TARVIO_FILHO_CLIENTES", raiz.c_str(), 1);
      execl(exe.c_str(), exe.c_str(), "--gtest_filter=ClientesMemoria.FilhoQueGrava", static_cast<char *>(nullptr));
      _exit(127);
    }
    // Mata depois que o filho começou a gravar (sob o ASan ele leva 1 s para subir, muito mais numa máquina
    // carregada), em momentos diferentes a cada volta.
    const auto ate = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!plat::FileExists(arquivo + ".tmp") && Ler(arquivo) == textoVelho && std::chrono::steady_clock::now() < ate)
      usleep(1000);
    usleep(static_cast<useconds_t>(k * 90000));
    kill(pid, SIGKILL);
    int estado = 0;
    waitpid(pid, &estado, 0);
    const std::string t = Ler(arquivo);
    EXPECT_TRUE(t == textoVelho || t == textoNovo) << "volta " << k << ": " << t.size() << " bytes";
    viuNovo += t == textoNovo;
    EXPECT_TRUE(CarregarClientes());
  }
  EXPECT_GT(viuNovo, 0); // a queda pegou gravações de verdade
}

// A janela pela chave: o começo de uma varredura pede os carimbos depois da partida; a página seguinte, as linhas
// depois da última lida, com os valores entre aspas dentro do grupo. A carga completa segue pelo id. Cada valor é
// codificado: nada dele parte a query ou o grupo.
TEST(ClientesCaminho, JanelaECargaPelaChave) {
  const std::string base = std::string("/rest/v1/clientes?select=") + kColunasCliente + "&empresa_id=eq.loja-1";
  const std::string ordem = "&order=atualizado_em.asc,id.asc&limit=500";
  EXPECT_EQ(CaminhoClientesDesde("loja-1", "2025-02-28T23:57:00+00:00"),
            base + "&atualizado_em=gt.2025-02-28T23:57:00%2B00:00" + ordem);
  EXPECT_EQ(CaminhoClientesDesde("loja-1", "x&limit=1 #"), base + "&atualizado_em=gt.x%26limit%3D1%20%23" + ordem);
  EXPECT_EQ(CaminhoClientesDesde("loja-1", "2025-02-01T10:00:00.5+00:00", "a\"b,c)"),
            base + "&or=(atualizado_em.gt.%222025-02-01T10%3A00%3A00.5%2B00%3A00%22,and(atualizado_em.eq." +
                "%222025-02-01T10%3A00%3A00.5%2B00%3A00%22,id.gt.%22a%5C%22b%2Cc%29%22))" + ordem);
  EXPECT_EQ(CaminhoClientesTodos("loja-1", ""), base + "&order=id&limit=1000");
  EXPECT_EQ(CaminhoClientesTodos("loja-1", "c-9&x=1"), base + "&id=gt.c-9%26x%3D1&order=id&limit=1000");
}

// Carga completa: páginas de 1000, inativo fora, carteiras da loja; uma página repetida não duplica nem prende.
TEST_F(ClientesServidor, CargaCompletaPaginasInativosECarteiras) {
  s.SemearClientes(kLoja, 2300);
  s.SemearClientes(kOutra, 5);
  Semear(json::array({{{"id", "zz-inativo"}, {"empresa_id", kLoja}, {"nome", "Velho"}, {"ativo", false}}}),
         json::array({{{"id", "v1"},
                       {"empresa_id", kLoja},
                       {"nome", "Func"},
                       {"documento", "529.982.247-25"},
                       {"limite_carteira", 300},
                       {"carteira_usado", 20}},
                      {{"id", "v2"}, {"empresa_id", kLoja}, {"nome", "Sem carteira"}},
                      {{"id", "v3"}, {"empresa_id", kOutra}, {"nome", "Outra"}, {"limite_carteira", 50}}}));
  int n = 0;
  std::string erro;
  ASSERT_TRUE(BaixarClientes(n, erro)) << erro;
  EXPECT_EQ(n, 2300);
  EXPECT_EQ(QuantidadeClientes(), 2300);
  EXPECT_LT(AcharClientePorId("zz-inativo"), 0);
  ASSERT_EQ(Funcionarios().size(), 1u);
  EXPECT_EQ(Funcionarios()[0].documento, "52998224725");
  EXPECT_DOUBLE_EQ(Funcionarios()[0].carteira_usado, 20);
  EXPECT_FALSE(CursorClientes().empty());
  EXPECT_EQ(Consultas("/rest/v1/clientes").size(), 3u);

  // O servidor devolve sempre a mesma página cheia: a carga não tem como seguir, e nada muda.
  const std::string pagina = s.Rest("GET", CaminhoClientesTodos(kLoja, ""), "", token).corpo;
  s.LimparLog();
  s.FalharProximasContendo("GET", "/rest/v1/clientes", "id=gt.", 1, {200, pagina});
  uint64_t g = GeracaoClientes();
  EXPECT_FALSE(BaixarClientes(n, erro));
  EXPECT_EQ(erro, "clientes: resposta estranha");
  EXPECT_EQ(Consultas("/rest/v1/clientes").size(), 2u);
  EXPECT_EQ(GeracaoClientes(), g);

  // As carteiras sem resposta: ficam as que já estavam.
  s.FalharProximas("POST", "/rest/v1/rpc/funcionarios_carteira", 1, {500, "{}"});
  ASSERT_TRUE(BaixarClientes(n, erro));
  EXPECT_EQ(Funcionarios().size(), 1u);
  // Falha na segunda página: nada muda.
  s.FalharProximasContendo("GET", "/rest/v1/clientes", "id=gt.", 1, {500, "{}"});
  g = GeracaoClientes();
  EXPECT_FALSE(BaixarClientes(n, erro));
  EXPECT_EQ(erro, "clientes: 500");
  EXPECT_EQ(GeracaoClientes(), g);
}

TEST_F(ClientesServidor, CargaSemClientesDeixaAMarcaQueFazASincroniaAndar) {
  int n = -1;
  std::string erro;
  ASSERT_TRUE(BaixarClientes(n, erro)) << erro;
  EXPECT_EQ(n, 0);
  EXPECT_EQ(CursorClientes(), "2000-01-01T00:00:00+00:00");
  Semear(json::array({{{"id", "n1"}, {"empresa_id", kLoja}, {"nome", "Novo"}}}));
  EXPECT_TRUE(Rodada());
  EXPECT_EQ(AcharClientePorId("n1"), 0);
}

// A sincronia: o pedido exato, o desativado fica sem crédito (também no cache), repetidos uma vez, a carteira
// demitida some, e uma falha não entrega nada.
TEST_F(ClientesServidor, SincroniaIncremental) {
  const char *const t0 = "2025-03-01T00:02:00.5+00:00";
  Semear(json::array(
             {{{"id", "c1"}, {"empresa_id", kLoja}, {"nome", "Um"}, {"limite_credito", 100}, {"atualizado_em", t0}},
              {{"id", "c2"}, {"empresa_id", kLoja}, {"nome", "Dois"}, {"atualizado_em", t0}}}),
         json::array({{{"id", "v1"}, {"empresa_id", kLoja}, {"nome", "Func"}, {"limite_carteira", 300}}}));
  int n = 0;
  std::string erro;
  ASSERT_TRUE(BaixarClientes(n, erro));
  ASSERT_TRUE(SalvarClientes());
  EXPECT_EQ(CursorClientes(), t0);

  // Nada novo: a carga conta como uma varredura que começou agora, muito depois da marca, e a janela parte da marca; o
  // servidor não mudou nada, e nada é aplicado.
  s.LimparLog();
  EXPECT_FALSE(Rodada());
  EXPECT_EQ(QuantidadeClientes(), 2);
  const auto consultas = Consultas("/rest/v1/clientes");
  ASSERT_EQ(consultas.size(), 1u);
  EXPECT_NE(consultas[0].find("atualizado_em=gt.2025-03-01T00:02:00.5+00:00&order=atualizado_em.asc,id.asc&limit=500"),
            std::string::npos)
      << consultas[0];

  // Desativado depois do login, carteira demitida: a próxima rodada traz os dois.
  ASSERT_EQ(s.Rest("PATCH", "/rest/v1/clientes?id=eq.c1", R"({"ativo":false})", token).status, 204);
  ASSERT_EQ(s.Rest("PATCH", "/rest/v1/vendedores?id=eq.v1", R"({"ativo":false})", token).status, 204);
  EXPECT_TRUE(Rodada());
  const int i = AcharClientePorId("c1");
  ASSERT_GE(i, 0);
  EXPECT_DOUBLE_EQ(Clientes()[i].limite_credito, 0);
  EXPECT_TRUE(Funcionarios().empty());
  EXPECT_EQ(QuantidadeClientes(), 2);
  const auto cache = json::parse(Ler(ArquivoClientes(kLoja)));
  EXPECT_EQ(cache["clientes"][i]["l"], 0);
  EXPECT_TRUE(CarimboMaisNovo(CursorClientes(), t0));

  // Falha nas carteiras: a lista fica; falha nos clientes: nada é entregue.
  ASSERT_EQ(s.Rest("PATCH", "/rest/v1/vendedores?id=eq.v1", R"({"ativo":true})", token).status, 204);
  s.FalharProximas("POST", "/rest/v1/rpc/funcionarios_carteira", 1, {500, "{}"});
  Rodada();
  EXPECT_TRUE(Funcionarios().empty());
  s.FalharProximas("GET", "/rest/v1/clientes", 1, {500, "{}"});
  const uint64_t g = GeracaoClientes();
  EXPECT_FALSE(Rodada());
  EXPECT_EQ(GeracaoClientes(), g);
  EXPECT_TRUE(Rodada()); // a carteira volta
  EXPECT_EQ(Funcionarios().size(), 1u);
}

// Uma rodada da loja A presa no servidor; logout, login na B; a entrega de A chega depois e é jogada fora.
TEST_F(ClientesServidor, TrocaDeLojaNoMeioDaRodada) {
  const char *const t0 = "2025-03-01T00:00:00+00:00";
  Semear(json::array({{{"id", "a1"}, {"empresa_id", kLoja}, {"nome", "De A"}, {"atualizado_em", t0}},
                      {{"id", "b1"}, {"empresa_id", kOutra}, {"nome", "De B"}, {"atualizado_em", t0}}}));
  int n = 0;
  std::string erro;
  ASSERT_TRUE(BaixarClientes(n, erro));
  s.FalharProximas("GET", "/rest/v1/clientes", 1, {0, "", 1500});
  IniciarFioClientes();
  // Troca de loja: a B tem o seu cache e a sua marca.
  AlterarSessao([](TSessao &x) { x.EmpresaId = kOutra; });
  DefinirClientes({Cli("b1", "De B")}, {}, kOutra, "2025-04-01T00:00:00+00:00");
  ASSERT_TRUE(SalvarClientes());
  ASSERT_TRUE(CarregarClientes());
  EsperarFioClientes();
  EXPECT_FALSE(AplicarClientesDoFio());
  SalvarClientes();
  const std::string b = Ler(ArquivoClientes(kOutra));
  EXPECT_EQ(b.find("a1"), std::string::npos);
  EXPECT_EQ(CursorClientes(), "2025-04-01T00:00:00+00:00");
  EXPECT_EQ(json::parse(b)["marca"], "2025-04-01T00:00:00+00:00");
}

// Fiado conferido no servidor: cliente e funcionário, folga de 0,004, falhas que caem no cache.
TEST_F(ClientesServidor, CreditoNoServidorENoCache) {
  Semear(
      json::array(
          {{{"id", "c1"}, {"empresa_id", kLoja}, {"nome", "Um"}, {"limite_credito", 100}, {"credito_usado", 70}}}),
      json::array(
          {{{"id", "v1"}, {"empresa_id", kLoja}, {"nome", "Func"}, {"limite_carteira", 50}, {"carteira_usado", 20}}}));
  // O cache tem outros números: mostra quem decidiu.
  DefinirClientes({Cli("c1", "Um", "", "", 100, 0)}, {TFuncCarteira{"v1", "Func", "", 50, 0}}, kLoja, "");
  struct Caso {
    const char *nome;
    bool funcionario;
    double valor;
    standin::Falha falha; // status 0: sem falha
    bool aceito;
    const char *mensagem;
  } casos[] = {
      {"cliente no limite + 0,004", false, 30.004, {}, true, ""},
      {"cliente no limite + 0,005",
       false,
       30.005,
       {},
       false,
       "Crédito insuficiente na caderneta — disponível: R$\u00A030,00."},
      {"funcionário + 0,004", true, 30.004, {}, true, ""},
      {"funcionário + 0,005", true, 30.005, {}, false, "Limite de carteira insuficiente — disponível: R$\u00A030,00."},
      // Falhas: decide o cache (disponível 100 e 50).
      {"cliente 500", false, 90, {500, "{}"}, true, ""},
      {"cliente 401 sempre", false, 90, {401, "{}"}, true, ""},
      {"cliente formato estranho", false, 90, {200, R"({"x":1})"}, true, ""},
      {"cliente sem rede",
       false,
       101,
       {0, "", 0, true},
       false,
       "Crédito insuficiente na caderneta — disponível: R$\u00A0100,00."},
      {"funcionário 500", true, 45, {500, "{}"}, true, ""},
      // Sem linha de verdade.
      {"cliente não achado", false, 1, {200, "[]"}, false, "Cliente não encontrado."},
      {"funcionário não achado", true, 1, {200, "null"}, false, "Funcionário não encontrado."},
  };
  for (const auto &c : casos) {
    SCOPED_TRACE(c.nome);
    s.LimparFalhas();
    MarcarRede(true); // uma falha do caso anterior deixa o caixa um minuto sem tentar
    if (c.falha.status || c.falha.recusar)
      s.FalharProximas("", c.funcionario ? "/rest/v1/rpc/carteira_funcionario" : "/rest/v1/clientes", 5, c.falha);
    std::string m;
    double usado = -1;
    EXPECT_EQ(VerificarCredito(c.funcionario ? "v1" : "c1", c.funcionario, c.valor, m, usado), c.aceito);
    EXPECT_EQ(m, c.mensagem);
  }
  s.LimparFalhas();
  MarcarRede(true);
  std::string m;
  double usado = 0;
  // Aceito: o usado novo é o do servidor mais o valor.
  EXPECT_TRUE(VerificarCredito("c1", false, 10, m, usado));
  EXPECT_DOUBLE_EQ(usado, 80);
  // Sem rede: o cache decide; sem o cliente nele, a frase de sem internet.
  s.FalharProximas("", "/rest/v1/clientes", 1, {0, "", 0, true});
  EXPECT_FALSE(VerificarCredito("c1", false, 101, m, usado));
  EXPECT_EQ(m, "Crédito insuficiente na caderneta — disponível: R$\u00A0100,00.");
  EXPECT_FALSE(VerificarCredito("c9", false, 1, m, usado));
  EXPECT_EQ(m, "Sem internet e este cliente não está guardado neste caixa. Receba em dinheiro, cartão ou Pix.");
  MarcarRede(true);
}

} // namespace

namespace {

// O cupom: o corpo com ponto em qualquer localidade, as respostas do servidor e os valores que não podem subir o
// preço.
TEST_F(ClientesServidor, CupomDeDesconto) {
  const char *antes = std::setlocale(LC_NUMERIC, nullptr);
  const std::string localAntes = antes ? antes : "C";
  std::setlocale(LC_NUMERIC, "pt_BR.UTF-8"); // vírgula decimal, quando a máquina tem a localidade
  EXPECT_EQ(CorpoCupom("loja-c", "promo10", 25.9, ""),
            R"({"p_empresa_id":"loja-c","p_codigo":"promo10","p_subtotal":25.90,"p_cliente_doc":null})");
  EXPECT_EQ(CorpoCupom("loja-c", "a\"b", 1234.5, "52998224725"),
            R"({"p_empresa_id":"loja-c","p_codigo":"a\"b","p_subtotal":1234.50,"p_cliente_doc":"52998224725"})");
  std::setlocale(LC_NUMERIC, localAntes.c_str());

  s.Semear(
      {{"tabelas",
        {{"cupons", json::array({{{"empresa_id", kLoja}, {"codigo", "PROMO10"}, {"tipo", "percentual"}, {"valor", 10}},
                                 {{"empresa_id", kLoja}, {"codigo", "MIN50"}, {"valor", 5}, {"minimo", 50}}})}}}});
  struct Caso {
    const char *nome, *codigo;
    standin::Falha falha;
    bool aceito;
    const char *mensagem, *tipo;
    double valor;
  } casos[] = {
      {"percentual", "promo10", {}, true, "", "percentual", 10},
      {"abaixo do mínimo", "min50", {}, false, "Compra abaixo do valor mínimo do cupom.", "", 0},
      {"não existe", "nada", {}, false, "Cupom não encontrado.", "", 0},
      {"500", "promo10", {500, "{}"}, false, "Sem conexão pra validar o cupom. Tente de novo.", "", 0},
      {"não é objeto", "promo10", {200, "[]"}, false, "Cupom inválido.", "", 0},
      {"ok falso sem motivo", "promo10", {200, R"({"ok":false})"}, false, "Cupom inválido.", "", 0},
      {"negativo vira zero", "x", {200, R"({"ok":true,"tipo":"valor","valor":-5})"}, true, "", "valor", 0},
      {"percentual acima de 100",
       "x",
       {200, R"({"ok":true,"tipo":"percentual","valor":150})"},
       true,
       "",
       "percentual",
       100},
  };
  for (const auto &c : casos) {
    SCOPED_TRACE(c.nome);
    s.LimparFalhas();
    MarcarRede(true);
    if (c.falha.status)
      s.FalharProximas("POST", "/rest/v1/rpc/validar_cupom", 1, c.falha);
    TCupomAceito cupom;
    std::string m;
    EXPECT_EQ(ValidarCupom(c.codigo, 25.9, "", cupom, m), c.aceito);
    EXPECT_EQ(m, c.mensagem);
    if (c.aceito) {
      EXPECT_EQ(cupom.tipo, c.tipo);
      EXPECT_DOUBLE_EQ(cupom.valor, c.valor);
    }
  }
  // Sem "codigo" na resposta: o digitado em maiúsculas.
  s.FalharProximas("POST", "/rest/v1/rpc/validar_cupom", 1, {200, R"({"ok":true,"valor":2})"});
  TCupomAceito cupom;
  std::string m;
  ASSERT_TRUE(ValidarCupom("abc1", 10, "", cupom, m));
  EXPECT_EQ(cupom.codigo, "ABC1");
  MarcarRede(true);
}

} // namespace
