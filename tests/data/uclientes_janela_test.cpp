// A janela dos clientes contra o servidor substituto: uma importação maior que uma rodada chega inteira e o caixa
// quieto descansa numa página; a linha que o servidor não mudou não é aplicada de novo nem regrava o cache; um
// cliente mudado ou apagado no meio da leitura não esconde outro; o usado que uma venda fiada gravou fica até o
// servidor mudar; a promessa dos cinco minutos e os ids com os caracteres que o PostgREST reserva; a gravação do
// cache ao fundo.
#include "tests/data/clientes_servidor.h"

#include <chrono>
#include <cstdio>
#include <set>
#include <sys/stat.h>
#include <thread>

#include "core/net/ucaminho.h"
#include "data/ucredito.h"

using nlohmann::json;

namespace {

using namespace clientes_teste;

constexpr long long kHoraMs = 3600000;
constexpr long long kMinutoMs = 60000;

json Linha(const std::string &id, double limite, const std::string &carimbo, double usado = 0) {
  return {{"id", id},
          {"empresa_id", kLoja},
          {"nome", "Cliente " + id},
          {"limite_credito", limite},
          {"credito_usado", usado},
          {"atualizado_em", carimbo}};
}

// Ids com tudo o que o PostgREST reserva num filtro ou num grupo: a página seguinte continua de um deles.
std::string IdReservado(int i) {
  char id[48];
  std::snprintf(id, sizeof id, "c%05d,)(\".: x", i);
  return id;
}

std::string IdSimples(int i) {
  char id[16];
  std::snprintf(id, sizeof id, "cli-%04d", i);
  return id;
}

double Limite(const std::string &id) {
  const int i = AcharClientePorId(id);
  return i < 0 ? -1 : Clientes()[static_cast<size_t>(i)].limite_credito;
}

// O arquivo como o disco o tem: uma regravação (arquivo novo trocado pelo velho) muda o inode.
struct TArquivo {
  ino_t inode = 0;
  timespec mtim{};
  std::string bytes;
  bool operator==(const TArquivo &o) const {
    return inode == o.inode && mtim.tv_sec == o.mtim.tv_sec && mtim.tv_nsec == o.mtim.tv_nsec && bytes == o.bytes;
  }
};

TArquivo NoDisco(const std::string &caminho) {
  TArquivo a;
  struct stat st {};
  EXPECT_EQ(stat(caminho.c_str(), &st), 0) << caminho;
  a.inode = st.st_ino;
  a.mtim = st.st_mtim;
  plat::ReadFile(caminho, a.bytes);
  return a;
}

class ClientesJanela : public ClientesServidor {
protected:
  void Mudar(const std::string &id, const json &campos) {
    const auto r = s.Rest("PATCH", "/rest/v1/clientes?id=eq." + CodificarUrl(id), campos.dump(), token);
    EXPECT_EQ(r.status, 204) << r.corpo;
  }
  // A carga do login com o relógio do servidor ali, gravada.
  static void CargaNoLogin(const std::string &agora) {
    RelogioDoServidor(agora);
    int n = 0;
    std::string erro;
    ASSERT_TRUE(BaixarClientes(n, erro)) << erro;
    ASSERT_TRUE(SalvarClientes());
  }
  // Uma rodada como o relógio do caixa a colhe: a entrega aplicada aos passos e o cache gravado ao fundo. true quando
  // as listas mudaram.
  static bool RodadaDoCaixa() {
    const uint64_t g = GeracaoClientes();
    IniciarFioClientes();
    EsperarFioClientes();
    while (PassoClientes()) {
    }
    EsperarGravacaoClientes();
    return GeracaoClientes() != g;
  }
  int GetsDeClientes() { return static_cast<int>(Consultas("/rest/v1/clientes").size()); }
  // Arma as duas próximas páginas que contêm o trecho: a primeira passa, a segunda fica 1,5 s presa no servidor.
  void PrenderSegundaPagina(const std::string &trecho) {
    s.FalharProximasContendo("GET", "/rest/v1/clientes", trecho, 1, standin::Falha{});
    standin::Falha presa;
    presa.atrasoMs = 1500;
    s.FalharProximasContendo("GET", "/rest/v1/clientes", trecho, 1, presa);
  }
  // Espera, com prazo de verdade, a primeira página respondida e a segunda no servidor.
  bool SegundaPaginaPresa() {
    const auto prazo = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (GetsDeClientes() < 1 || s.EmCurso() == 0) {
      if (std::chrono::steady_clock::now() > prazo) {
        ADD_FAILURE() << "a segunda página não chegou ao servidor";
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }
  // O fiado conferido com o servidor fora do ar: decide o que o caixa guarda.
  bool FiadoSemServidor(const std::string &id, bool funcionario, double valor, std::string &mensagem) {
    standin::Falha fora;
    fora.recusar = true;
    s.FalharProximas("", funcionario ? "/rest/v1/rpc/carteira_funcionario" : "/rest/v1/clientes", 5, fora);
    double usado = 0;
    const bool aceito = VerificarCredito(id, funcionario, valor, mensagem, usado);
    s.LimparFalhas();
    MarcarRede(true); // a falha deixaria o caixa um minuto sem tentar
    return aceito;
  }
};

// Uma importação de 21 000 clientes com um carimbo só, gravada 4 min 40 s depois dele, num caixa que já tinha dez e a
// marca deles: mais que as 40 páginas de uma rodada. A rodada seguinte continua de onde a primeira parou (de um id com
// caracteres reservados) e traz também um limite mudado 20 s depois da importação e gravado depois da primeira
// rodada; o caixa reiniciado tem tudo. Daí em diante, a cada 20 s: sete minutos depois da mudança mais nova, a rodada
// quieta lê uma página, também depois de um reinício com o cache gravado por uma venda.
TEST_F(ClientesJanela, ImportacaoMaiorQueUmaRodadaChegaInteiraEDescansa) {
  const long long marca = 8 * kHoraMs;
  json antigos = json::array();
  for (int i = 0; i < 10; ++i)
    antigos.push_back(Linha("antigo-" + std::to_string(i), 50, CarimboMs(marca)));
  Semear(antigos);
  CargaNoLogin(CarimboMs(marca + kMinutoMs));
  ASSERT_TRUE(CarregarClientes());

  constexpr int kImportados = 21000, kTotal = kImportados + 10;
  const long long importacao = 10 * kHoraMs + 250;
  json importados = json::array();
  for (int i = 0; i < kImportados; ++i)
    importados.push_back(Linha(IdReservado(i), 100, CarimboMs(importacao)));
  Semear(importados);

  const long long mudanca = importacao + 20000;
  const std::string mudado = IdReservado(4);
  int completa = -1;
  std::vector<int> paginas;
  for (int r = 0; r < 13; ++r) {
    SCOPED_TRACE("rodada " + std::to_string(r));
    const long long agora = importacao + 280000 + 20000LL * r;
    RelogioDoServidor(CarimboMs(agora));
    s.LimparLog();
    Rodada();
    paginas.push_back(GetsDeClientes());
    if (r == 0)
      Mudar(mudado, {{"limite_credito", 999}, {"atualizado_em", CarimboMs(mudanca)}});
    if (completa < 0 && QuantidadeClientes() == kTotal && Limite(mudado) == 999)
      completa = r;
    if (r == 1) { // o caixa reiniciado
      ASSERT_TRUE(CarregarClientes());
      EXPECT_EQ(QuantidadeClientes(), kTotal);
      EXPECT_EQ(Limite(mudado), 999);
    }
    if (r == 9) { // uma venda fiada grava o cache com o começo da varredura, e o caixa reinicia
      AtualizarCreditoUsado("antigo-0", false, 5);
      ASSERT_TRUE(CarregarClientes());
    }
    if (agora >= mudanca + 7 * kMinutoMs) {
      EXPECT_LE(paginas.back(), 1);
    }
  }
  EXPECT_EQ(completa, 1) << "páginas por rodada: " << testing::PrintToString(paginas);
  EXPECT_EQ(QuantidadeClientes(), kTotal);
  int faltam = 0;
  for (int i = 0; i < kImportados; ++i)
    faltam += AcharClientePorId(IdReservado(i)) < 0;
  EXPECT_EQ(faltam, 0);
  EXPECT_EQ(Limite(mudado), 999);
}

// 1 200 clientes importados, trazidos por uma rodada; nada mais muda. Seis minutos depois a janela ainda os relê, e
// nada é aplicado nem gravado; o mesmo depois de um reinício.
TEST_F(ClientesJanela, RodadaQuietaNaoAplicaNemRegravaOCache) {
  CargaNoLogin(Carimbo(9, 0));
  const long long importacao = 10 * kHoraMs + 500;
  json linhas = json::array();
  for (int i = 0; i < 1200; ++i)
    linhas.push_back(Linha(IdSimples(i), 100, CarimboMs(importacao)));
  Semear(linhas);
  const std::string arquivo = ArquivoClientes(kLoja);
  const TArquivo daCarga = NoDisco(arquivo);
  RelogioDoServidor(CarimboMs(importacao + kMinutoMs));
  ASSERT_TRUE(Rodada());
  ASSERT_EQ(QuantidadeClientes(), 1200);
  const TArquivo daRodada = NoDisco(arquivo);
  ASSERT_FALSE(daRodada == daCarga); // a comparação vê uma regravação

  RelogioDoServidor(CarimboMs(importacao + 7 * kMinutoMs));
  EXPECT_FALSE(Rodada());
  EXPECT_TRUE(NoDisco(arquivo) == daRodada);

  ASSERT_TRUE(CarregarClientes());
  RelogioDoServidor(CarimboMs(importacao + 7 * kMinutoMs + 20000));
  EXPECT_FALSE(RodadaDoCaixa());
  EXPECT_TRUE(NoDisco(arquivo) == daRodada);
  EXPECT_EQ(QuantidadeClientes(), 1200);
}

// O fechamento do dia muda o limite dos 1 200 clientes; o caixa sincroniza meia hora depois. Com a segunda página
// presa no servidor, o dono muda um cliente da primeira. Cada cliente termina com os valores do servidor.
TEST_F(ClientesJanela, MudadoNaPaginaLidaNaoEscondeOutroCliente) {
  json linhas = json::array();
  for (int i = 0; i < 1200; ++i)
    linhas.push_back(Linha(IdSimples(i), 100, Carimbo(9, 0)));
  Semear(linhas);
  CargaNoLogin(Carimbo(9, kMinutoMs));
  const std::string fechamento = Carimbo(18, 0);
  ASSERT_EQ(s.Rest("PATCH", std::string("/rest/v1/clientes?empresa_id=eq.") + kLoja,
                   json{{"limite_credito", 300}, {"atualizado_em", fechamento}}.dump(), token)
                .status,
            204);

  RelogioDoServidor(Carimbo(18, 30 * kMinutoMs));
  PrenderSegundaPagina("order=atualizado_em.asc");
  s.LimparLog();
  IniciarFioClientes();
  if (SegundaPaginaPresa())
    Mudar(IdSimples(10), {{"limite_credito", 450}, {"atualizado_em", Carimbo(18, 30 * kMinutoMs)}});
  EsperarFioClientes();
  if (AplicarClientesDoFio()) {
    ASSERT_TRUE(SalvarClientes());
  }
  for (const long long minuto : {31, 40}) {
    RelogioDoServidor(Carimbo(18, minuto * kMinutoMs));
    Rodada();
  }

  std::vector<std::string> diferentes;
  int vistos = 0;
  for (const auto &linha : s.Tabela("clientes")) {
    if (linha.value("empresa_id", "") != kLoja)
      continue;
    ++vistos;
    const std::string id = linha.value("id", "");
    if (Limite(id) != linha.value("limite_credito", -2.0))
      diferentes.push_back(id + ": " + std::to_string(Limite(id)));
  }
  EXPECT_EQ(vistos, 1200);
  EXPECT_TRUE(diferentes.empty()) << testing::PrintToString(diferentes);
  EXPECT_EQ(Limite(IdSimples(10)), 450);
}

// A carga completa de 2 501 clientes, com carimbos espalhados por horas (nenhuma rodada relê os de bem antes da marca);
// com a segunda página presa no servidor, um da primeira é apagado. Todos os outros estão na lista, também depois das
// rodadas.
TEST_F(ClientesJanela, ApagadoNaCargaCompletaNaoEscondeOutroCliente) {
  json linhas = json::array();
  for (int i = 0; i < 2501; ++i)
    linhas.push_back(Linha(IdSimples(i), 100, Carimbo(1, i * 10000LL)));
  Semear(linhas);
  RelogioDoServidor(Carimbo(9, 0));
  PrenderSegundaPagina("order=id");
  s.LimparLog();
  bool baixou = false;
  int n = 0;
  std::string erro;
  std::thread carga([&] { baixou = BaixarClientes(n, erro); });
  const bool presa = SegundaPaginaPresa();
  if (presa) {
    const auto r = s.Rest("DELETE", "/rest/v1/clientes?id=eq." + IdSimples(5), "", token);
    EXPECT_EQ(r.status, 204) << r.corpo;
  }
  carga.join();
  ASSERT_TRUE(presa);
  ASSERT_TRUE(baixou) << erro;
  ASSERT_TRUE(SalvarClientes());
  for (const long long minuto : {1, 10}) {
    RelogioDoServidor(Carimbo(9, minuto * kMinutoMs));
    Rodada();
  }
  std::vector<std::string> faltam;
  for (int i = 0; i < 2501; ++i)
    if (i != 5 && AcharClientePorId(IdSimples(i)) < 0)
      faltam.push_back(IdSimples(i));
  EXPECT_TRUE(faltam.empty()) << testing::PrintToString(faltam);
}

// Uma venda fiada de 10: o servidor tem 70 de 100 usados, o caixa grava 80 e a venda ainda está na fila; a carteira,
// 20 de 50 no servidor e 30 no caixa. A rodada que relê as duas linhas sem mudança não traz os valores velhos de
// volta, nem depois de um reinício: sem servidor, mais 25 são recusados. Quando o servidor manda uma linha mais nova
// (ou muda a carteira), ela vale.
TEST_F(ClientesJanela, UsadoDaVendaFiadaFicaAteOServidorMudar) {
  const long long marca = 11 * kHoraMs;
  Semear(
      json::array({Linha("c1", 100, CarimboMs(marca), 70)}),
      json::array(
          {{{"id", "v1"}, {"empresa_id", kLoja}, {"nome", "Func"}, {"limite_carteira", 50}, {"carteira_usado", 20}}}));
  CargaNoLogin(CarimboMs(marca + kMinutoMs));
  AtualizarCreditoUsado("c1", false, 80);
  AtualizarCreditoUsado("v1", true, 30);

  const auto conferir = [&](const char *quando, double cliente, double carteira) {
    SCOPED_TRACE(quando);
    ASSERT_GE(AcharClientePorId("c1"), 0);
    ASSERT_GE(AcharFuncionarioPorId("v1"), 0);
    EXPECT_DOUBLE_EQ(Clientes()[static_cast<size_t>(AcharClientePorId("c1"))].credito_usado, cliente);
    EXPECT_DOUBLE_EQ(Funcionarios()[static_cast<size_t>(AcharFuncionarioPorId("v1"))].carteira_usado, carteira);
    EsperarGravacaoClientes();
    const json cache = json::parse(Ler(ArquivoClientes(kLoja)), nullptr, false);
    ASSERT_TRUE(cache.is_object());
    EXPECT_EQ(cache["clientes"][0]["u"], cliente);
    EXPECT_EQ(cache["funcionarios"][0]["u"], carteira);
  };
  const auto semServidor = [&](const char *quando) {
    SCOPED_TRACE(quando);
    std::string m;
    EXPECT_FALSE(FiadoSemServidor("c1", false, 25, m));
    EXPECT_EQ(m, "Crédito insuficiente na caderneta — disponível: R$\u00A020,00.");
    EXPECT_FALSE(FiadoSemServidor("v1", true, 25, m));
    EXPECT_EQ(m, "Limite de carteira insuficiente — disponível: R$\u00A020,00.");
  };

  RelogioDoServidor(CarimboMs(marca + 2 * kMinutoMs));
  RodadaDoCaixa();
  conferir("rodada quieta", 80, 30);
  semServidor("rodada quieta");

  ASSERT_TRUE(CarregarClientes());
  RelogioDoServidor(CarimboMs(marca + 3 * kMinutoMs));
  RodadaDoCaixa();
  conferir("reiniciado", 80, 30);
  semServidor("reiniciado");

  // A venda chegou ao servidor, com outra de 5 de outro caixa.
  Mudar("c1", {{"credito_usado", 85}, {"atualizado_em", CarimboMs(marca + 4 * kMinutoMs)}});
  ASSERT_EQ(s.Rest("PATCH", "/rest/v1/vendedores?id=eq.v1", R"({"carteira_usado":35})", token).status, 204);
  RelogioDoServidor(CarimboMs(marca + 5 * kMinutoMs));
  EXPECT_TRUE(RodadaDoCaixa());
  conferir("servidor mudou", 85, 35);
}

// Uma mudança que fica visível três minutos depois do seu carimbo, quando outra mais nova já andou a marca além
// dele, chega ao caixa que roda a cada 20 s, também ao que reinicia quando ela aparece.
TEST_F(ClientesJanela, MudancaVisivelTresMinutosDepoisChega) {
  struct Caso {
    const char *nome;
    bool reiniciar;
  } casos[] = {{"com rodadas", false}, {"reiniciado quando ela aparece", true}};
  int hora = 9;
  for (const auto &c : casos) {
    SCOPED_TRACE(c.nome);
    const long long marca = hora++ * kHoraMs;
    const std::string atrasado = "atrasado-" + std::to_string(hora), novo = "novo-" + std::to_string(hora);
    Semear(json::array({Linha(atrasado, 10, CarimboMs(marca)), Linha(novo, 10, CarimboMs(marca))}));
    CargaNoLogin(CarimboMs(marca + 30000));
    for (long long seg = 60; seg <= 480; seg += 20) {
      if (seg == 120)
        Mudar(novo, {{"limite_credito", 20}, {"atualizado_em", CarimboMs(marca + 120000)}});
      if (seg == 280) { // carimbado em marca + 1:40, visível às 4:40
        Mudar(atrasado, {{"limite_credito", 55}, {"atualizado_em", CarimboMs(marca + 100000)}});
        if (c.reiniciar) {
          ASSERT_TRUE(CarregarClientes());
        }
      }
      RelogioDoServidor(CarimboMs(marca + seg * 1000));
      RodadaDoCaixa();
    }
    EXPECT_EQ(Limite(novo), 20);
    EXPECT_EQ(Limite(atrasado), 55);
    ASSERT_TRUE(CarregarClientes());
    EXPECT_EQ(Limite(atrasado), 55);
  }
}

// Ids com vírgula, parênteses, aspas, ponto, dois-pontos e espaço: a janela de 1 001 clientes num carimbo só segue de
// página em página pelo id (três páginas, cada cliente uma vez), e a carga completa de 2 001 também.
TEST_F(ClientesJanela, IdsComCaracteresReservadosContinuamAJanelaEACarga) {
  CargaNoLogin(Carimbo(9, 0));
  json linhas = json::array();
  for (int i = 0; i < 1001; ++i)
    linhas.push_back(Linha(IdReservado(i), 10, Carimbo(10, 500)));
  Semear(linhas);
  RelogioDoServidor(Carimbo(10, kMinutoMs));
  s.LimparLog();
  ASSERT_TRUE(Rodada());
  EXPECT_EQ(GetsDeClientes(), 3);
  EXPECT_EQ(QuantidadeClientes(), 1001);

  linhas = json::array();
  for (int i = 1001; i < 2001; ++i)
    linhas.push_back(Linha(IdReservado(i), 10, Carimbo(11, 500)));
  Semear(linhas);
  s.LimparLog();
  CargaNoLogin(Carimbo(11, kMinutoMs));
  EXPECT_EQ(GetsDeClientes(), 3);
  EXPECT_EQ(QuantidadeClientes(), 2001);
  std::set<std::string> ids;
  for (const auto &c : Clientes())
    ids.insert(c.id);
  for (int i = 0; i < 2001; ++i)
    EXPECT_TRUE(ids.count(IdReservado(i))) << IdReservado(i);
}

// ---- a gravação ao fundo ----

// Clientes demais para uma volta da cópia do cache (5 000 por volta).
std::vector<TCliente> Muitos(size_t quantos) {
  std::vector<TCliente> cs(quantos);
  for (size_t i = 0; i < cs.size(); ++i) {
    cs[i].id = IdSimples(static_cast<int>(i));
    cs[i].nome = "Cliente " + cs[i].id;
    cs[i].limite_credito = 100;
  }
  return cs;
}

// O usado gravado e logo um login (a lista relida do cache), com a cópia do cache em cada ponto: o login lê o novo.
TEST_F(ClientesJanela, LoginDepoisDoFiadoLeOUsadoNovo) {
  struct Caso {
    const char *nome;
    int voltas; // da cópia antes do login; -1 = até ela ir para o fio que grava
  } casos[] = {{"cópia nem começou", 0}, {"cópia no meio", 1}, {"cópia com o fio que grava", -1}};
  double valor = 10;
  for (const auto &c : casos) {
    SCOPED_TRACE(c.nome);
    DefinirClientes(Muitos(6000), {TFuncCarteira{"v1", "Func", "", 50, 0}}, kLoja, Carimbo(9, 0));
    ASSERT_TRUE(SalvarClientes());
    valor += 1;
    AtualizarCreditoUsado(IdSimples(5500), false, valor);
    AtualizarCreditoUsado("v1", true, valor);
    for (int v = 0; c.voltas < 0 ? GravacaoClientesEmCurso() : v < c.voltas; ++v)
      AvancarGravacaoClientes();
    ASSERT_TRUE(CarregarClientes());
    EXPECT_DOUBLE_EQ(Clientes()[5500].credito_usado, valor);
    EXPECT_DOUBLE_EQ(Funcionarios()[0].carteira_usado, valor);
  }
}

// Uma cópia do cache em curso enquanto a entrega de uma rodada é aplicada aos passos, com mudanças antes e depois do
// ponto que a cópia já passou, um cliente novo, a carteira e a marca: o arquivo termina igual ao que uma gravação
// das listas de agora escreveria.
TEST_F(ClientesJanela, CopiaEmCursoDuranteAEntregaLevaTudoAoArquivo) {
  const std::string marca = Carimbo(9, 0);
  DefinirClientes(Muitos(12000), {TFuncCarteira{"v1", "Func", "", 50, 0}}, kLoja, marca);
  ASSERT_TRUE(SalvarClientes());
  const std::string mudanca = Carimbo(9, kMinutoMs);
  Semear(
      json::array(
          {Linha(IdSimples(10), 777, mudanca), Linha(IdSimples(11000), 888, mudanca), Linha("novo", 5, mudanca)}),
      json::array(
          {{{"id", "v1"}, {"empresa_id", kLoja}, {"nome", "Func"}, {"limite_carteira", 60}, {"carteira_usado", 4}}}));
  RelogioDoServidor(Carimbo(9, 2 * kMinutoMs));
  IniciarFioClientes();
  EsperarFioClientes();
  AtualizarCreditoUsado(IdSimples(20), false, 12.5); // a cópia começa
  AvancarGravacaoClientes();
  ASSERT_TRUE(GravacaoClientesEmCurso());
  AtualizarCreditoUsado(IdSimples(30), false, 7); // numa posição já copiada
  while (PassoClientes()) {
  }
  EsperarGravacaoClientes();
  const std::string arquivo = ArquivoClientes(kLoja);
  const std::string aoFundo = Ler(arquivo);
  ASSERT_TRUE(SalvarClientes());
  EXPECT_EQ(aoFundo, Ler(arquivo));

  ASSERT_TRUE(CarregarClientes());
  EXPECT_EQ(QuantidadeClientes(), 12001);
  EXPECT_EQ(Limite(IdSimples(10)), 777);
  EXPECT_EQ(Limite(IdSimples(11000)), 888);
  EXPECT_EQ(Limite("novo"), 5);
  EXPECT_DOUBLE_EQ(Clientes()[20].credito_usado, 12.5);
  EXPECT_DOUBLE_EQ(Clientes()[30].credito_usado, 7);
  ASSERT_EQ(Funcionarios().size(), 1u);
  EXPECT_DOUBLE_EQ(Funcionarios()[0].limite_carteira, 60);
  EXPECT_EQ(CursorClientes(), mudanca);
}

} // namespace
