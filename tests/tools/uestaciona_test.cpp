// A venda transferida entre caixas: a linha que sobe, a leitura da linha, e as chamadas contra o servidor
// substituto com as falhas armadas, em especial as respostas perdidas (a venda nunca fica duas vezes nem some).
#include "tools/uestaciona.h"

#include "../comum/loja_substituto.h"
#include "core/net/uapi.h"
#include "core/net/usessao.h"
#include "platform/app.h"
#include "platform/keys.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>

namespace {
using nlohmann::json;
using nlohmann::ordered_json;

// Builds one cart line. The inner braces fill the line's fields in the order id, code,
// description, unit, price and quantity, and the trailing flag is PorPeso. A weighed item gets
// unit "KG" and every other item gets "UN", so callers only pass the flag.
TLinhaEst Item(const std::string &id, const std::string &codigo, double preco, double qtd, bool peso = false) {
  return {{id, codigo, "Produto " + codigo, peso ? "KG" : "UN", preco, qtd}, peso};
}

// Two-item sale used by most tests: 2 units at 4.99 plus 0.756 KG at 59.9. 59.9 × 0.756 = 45.2844,
// which is written as 45.28, so the total is 9.98 + 45.28 = 55.26. This is the value the body test
// expects.
TVendaEst VendaLeiteQueijo() {
  TVendaEst v;
  v.itens = {Item("p1", "789", 4.99, 2), Item("p3", "00123", 59.9, 0.756, true)};
  v.total = 4.99 * 2 + 45.28;
  return v;
}

// Compares the whole serialized text, so a change in key order, in null-versus-absent handling or
// in number formatting fails it. Per the cases, cliente is null when there is neither a document
// nor an id. A missing tipo defaults to CPF, id comes first only when present, and nome appears
// only when non-empty.
TEST(CorpoVendaEst, ChavesNaOrdemClienteEPeso) {
  struct Caso {
    const char *nome;
    std::string tipo, numero, id, nomeCliente;
    std::string vendedorId, caixa;
    // The exact cliente object the body must contain. nullptr means the key is present with a null
    // value, not omitted.
    ordered_json cliente; // o esperado
  };
  const std::vector<Caso> casos = {
      {"sem documento nem id: cliente null", "", "", "", "Ana", "v1", "002", nullptr},
      {"documento sem tipo vira CPF, sem id nem nome", "", "52998224725", "", "", "v1", "002",
       ordered_json{{"tipo", "CPF"}, {"numero", "52998224725"}}},
      {"completo", "CNPJ", "11222333000181", "c9", "Padaria 24h", "", "",
       ordered_json{{"id", "c9"}, {"tipo", "CNPJ"}, {"numero", "11222333000181"}, {"nome", "Padaria 24h"}}},
      {"só o id", "", "", "c9", "", "v1", "002", ordered_json{{"id", "c9"}, {"tipo", "CPF"}, {"numero", ""}}},
  };
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.nome);
    TVendaEst v = VendaLeiteQueijo();
    // With the product id cleared, the first expected produto object below has no "id" key, while
    // the second keeps "p3".
    v.itens[0].Linha.ProdutoId.clear(); // avulso: "produto" sem id
    v.clienteTipo = c.tipo;
    v.clienteNumero = c.numero;
    v.clienteId = c.id;
    v.clienteNome = c.nomeCliente;
    const std::string corpo = CorpoVendaEst(v, 3, "loja-1", c.caixa, c.vendedorId, "Ana Souza");
    ordered_json esperado;
    esperado["empresa_id"] = "loja-1";
    esperado["numero"] = 3;
    // An empty seller id or register must serialize as null, not as an empty string. The
    // "completo" case exercises both.
    esperado["vendedor_id"] = c.vendedorId.empty() ? ordered_json() : ordered_json(c.vendedorId);
    esperado["vendedor_nome"] = "Ana Souza";
    esperado["caixa_origem"] = c.caixa.empty() ? ordered_json() : ordered_json(c.caixa);
    esperado["cliente"] = c.cliente;
    esperado["fiscal"] = false;
    // Only the weighed item carries vendidoPorPeso. quantidade 2.0 is a double, so the dump
    // matches the body's number formatting.
    esperado["itens"] = ordered_json::array(
        {ordered_json{
             {"seq", 1},
             {"produto", {{"codigo", "789"}, {"descricao", "Produto 789"}, {"preco", 4.99}, {"unidade", "UN"}}},
             {"quantidade", 2.0},
             {"precoCatalogo", 4.99}},
         ordered_json{{"seq", 2},
                      {"produto",
                       {{"id", "p3"},
                        {"codigo", "00123"},
                        {"descricao", "Produto 00123"},
                        {"preco", 59.9},
                        {"unidade", "KG"},
                        {"vendidoPorPeso", true}}},
                      {"quantidade", 0.756},
                      {"precoCatalogo", 59.9}}});
    // Matches the 55.26 computed in VendaLeiteQueijo. desconto_pct is emitted as the integer 0.
    esperado["total"] = 55.26;
    esperado["desconto_pct"] = 0;
    // Chaves na ordem e valores: a comparação é do texto todo.
    EXPECT_EQ(corpo, esperado.dump());
  }
}

// Quotes, backslashes, a newline and a stray 0xff byte in every free-text field must still yield
// parseable JSON. Parsing with exceptions off turns a failure into a discarded value, which the
// ASSERT catches.
TEST(CorpoVendaEst, TextoColadoViraJsonValido) {
  TVendaEst v = VendaLeiteQueijo();
  v.itens[0].Linha.Nome = "Leite \"A\"\\ \n\xff fim";
  v.clienteNumero = "1";
  v.clienteNome = "Zé \"aspas\"";
  const json j = json::parse(CorpoVendaEst(v, 1, "loja\"1", "0\"1", "v\\1", "Ana\n"), nullptr, false);
  ASSERT_FALSE(j.is_discarded());
  EXPECT_EQ(j["empresa_id"], "loja\"1");
  EXPECT_EQ(j["caixa_origem"], "0\"1");
  EXPECT_EQ(j["cliente"]["nome"], "Zé \"aspas\"");
  // Only the first 12 characters are checked ("Leite", space, quote, A, quote, backslash, space,
  // newline). What becomes of the invalid byte after them is left open.
  EXPECT_EQ(j["itens"][0]["produto"]["descricao"].get<std::string>().substr(0, 12), "Leite \"A\"\\ \n");
}

// Reading a stored row is lenient. 2.6 rounds to numero 3, and a null vendedor_nome becomes "".
// qtdItens counts the raw array (5 elements), while itens keeps only the 3 elements that are
// objects with an object produto (seq 1, 4 and 5).
TEST(LerVendaEst, PadroesEItensMalFormados) {
  const json linha = json::parse(R"({
    "id": "abc", "numero": 2.6, "vendedor_nome": null, "caixa_origem": "002", "total": 12.5,
    "cliente": {"tipo": "CNPJ", "numero": "11222333000181", "nome": "Padaria"},
    "itens": [
      {"seq": 1, "produto": {"id": "p1", "codigo": "789", "descricao": "Leite", "preco": 4.99}, "quantidade": 2},
      {"seq": 2, "produto": "não é objeto", "quantidade": 1},
      7,
      {"seq": 4, "produto": {"codigo": "00123", "unidade": "KG", "preco": 59.9, "vendidoPorPeso": "true"},
       "quantidade": 0.5},
      {"seq": 5, "produto": {"codigo": "12345", "vendidoPorPeso": true}}
    ]})");
  const TVendaEst v = LerVendaEst(linha);
  EXPECT_EQ(v.numero, 3);
  EXPECT_EQ(v.id, "abc");
  EXPECT_EQ(v.vendedor_nome, "");
  EXPECT_EQ(v.caixa_origem, "002");
  EXPECT_DOUBLE_EQ(v.total, 12.5);
  EXPECT_EQ(v.clienteTipo, "CNPJ");
  EXPECT_EQ(v.clienteId, "");
  EXPECT_EQ(v.clienteNome, "Padaria");
  EXPECT_EQ(v.qtdItens, 5); // os elementos como vieram
  ASSERT_EQ(v.itens.size(), 3u);
  // The row gave no unidade, so the read falls back to "UN".
  EXPECT_EQ(v.itens[0].Linha.Unidade, "UN");
  EXPECT_DOUBLE_EQ(v.itens[0].Linha.Quantidade, 2);
  EXPECT_FALSE(v.itens[1].PorPeso); // o texto "true" não é o valor true
  EXPECT_EQ(v.itens[1].Linha.Unidade, "KG");
  EXPECT_TRUE(v.itens[2].PorPeso);
  // The seq 5 element has no quantidade, so it reads as 0 instead of being dropped.
  EXPECT_DOUBLE_EQ(v.itens[2].Linha.Quantidade, 0);

  // A non-object cliente and an object where the array should be fall back to empty defaults
  // without throwing.
  const TVendaEst vazia = LerVendaEst(json::parse(R"({"cliente": "x", "itens": {}})"));
  EXPECT_EQ(vazia.numero, 0);
  EXPECT_EQ(vazia.qtdItens, 0);
  EXPECT_EQ(vazia.clienteNumero, "");
}

// The next number is the smallest positive integer not yet taken. For example, {1,2,4} gives 3 and
// {2,3} gives 1. Numbers are rounded first, so 1.4 and 1.6 count as 1 and 2, and the result is 3.
// A non-array answer or empty text returns false.
TEST(ProximoNumeroEst, MenorLivre) {
  struct Caso {
    const char *resposta;
    bool ok;
    int numero;
  };
  const std::vector<Caso> casos = {
      {"[]", true, 1},
      {R"([{"numero":1},{"numero":2},{"numero":4}])", true, 3},
      {R"([{"numero":2},{"numero":3}])", true, 1},
      {R"([{"numero":1.4},{"numero":1.6}])", true, 3}, // arredondados: 1 e 2
      {R"({"numero":1})", false, 0},
      {"", false, 0},
  };
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.resposta);
    int n = 0;
    // n is only checked on success. On failure its value is not part of the contract here.
    EXPECT_EQ(ProximoNumeroEst(c.resposta, n), c.ok);
    if (c.ok) {
      EXPECT_EQ(n, c.numero);
    }
  }
}

// ---- contra o servidor substituto ----

class EstacionaServidor : public ::testing::Test {
public: // os casos das tabelas mexem no servidor por aqui
  standin::TServidorTeste s{standin::TServidorTeste::Opcoes{false, "", 3600}};
  TEnderecos antes;

  void SetUp() override {
    plat::app::InitializeHeadless();
    antes = Enderecos();
    EntrarNoSubstituto(s, {"loja-1", "loja-2"});
    AlterarSessao([](TSessao &x) {
      x.Vendedor = "Ana Souza";
      x.VendedorId = "v1";
    });
  }
  // Restores global state in reverse. It clears the no-network mark a failed call may have left,
  // restores the saved endpoints and installs an empty session, so later tests start clean.
  void TearDown() override {
    MarcarRede(true);
    DefinirEnderecos(antes);
    DefinirSessao(TSessao{});
  }
  json Linhas() {
    json r = json::array();
    for (const json &l : s.Tabela("vendas_estacionadas"))
      r.push_back(l);
    return r;
  }
  // Numbers of the stored rows of one company, sorted. Assertions can then compare against {1,2,3}
  // regardless of insertion order.
  std::vector<int> Numeros(const std::string &empresa = "loja-1") {
    std::vector<int> r;
    for (const json &l : s.Tabela("vendas_estacionadas"))
      if (l["empresa_id"] == empresa)
        r.push_back(l["numero"].get<int>());
    std::sort(r.begin(), r.end());
    return r;
  }
  // Inserts one already-parked sale straight into the table, bypassing CriarVendaEst, with seller
  // Bia, a single item and register 009 by default.
  void Semear(const std::string &empresa, int numero, const std::string &caixa = "009") {
    s.Semear({{"tabelas",
               {{"vendas_estacionadas",
                 json::array(
                     {{{"empresa_id", empresa},
                       {"numero", numero},
                       {"vendedor_nome", "Bia"},
                       {"caixa_origem", caixa},
                       {"itens",
                        json::array({{{"seq", 1}, {"produto", {{"codigo", "1"}, {"preco", 1.0}}}, {"quantidade", 1}}})},
                       {"total", 1.0}}})}}}});
  }
  // gravar = true lets the request take effect and then cuts the connection, so the response is
  // lost. gravar = false resets the connection before anything is applied. The two cases tell
  // "sent but unanswered" apart from "never arrived".
  static standin::Falha Corte(bool gravar) {
    standin::Falha f;
    f.gravarECortar = gravar;
    f.resetar = !gravar;
    return f;
  }
  // Uma das leituras da tabela, pelo começo do select.
  void FalharLeitura(const std::string &select, standin::Falha f, int vezes = 1) {
    // Arms failures only on GETs whose query contains this select prefix. The tests use "numero&"
    // for the number scan, "numero,caixa_origem" for the conference, "numero,vendedor_nome" for
    // the list, "*" for the search and "id&" for the existence check.
    s.FalharProximasContendo("GET", "/rest/v1/vendas_estacionadas", "select=" + select, vezes, f);
  }
};

TEST_F(EstacionaServidor, NumeroLivreDaLojaEColisaoComOutroCaixa) {
  // loja-1 has {1,2,4} and loja-2 has 3. The first free number in loja-1 is 3, so the loja-2 row
  // must not be counted.
  Semear("loja-1", 1);
  Semear("loja-1", 2);
  Semear("loja-1", 4);
  Semear("loja-2", 3); // outra loja não conta
  std::string msg;
  int n = 0;
  ASSERT_TRUE(CriarVendaEst(VendaLeiteQueijo(), "002", "v1", msg, n)) << msg;
  EXPECT_EQ(n, 3);
  const json ultima = Linhas().back();
  EXPECT_EQ(ultima["caixa_origem"], "002");
  EXPECT_EQ(ultima["vendedor_id"], "v1");
  EXPECT_EQ(ultima["vendedor_nome"], "Ana Souza");
  EXPECT_EQ(ultima["itens"].size(), 2u);

  // Outro caixa grava o 5 entre a leitura e o POST: o 409 leva a uma leitura nova e ao 6.
  s.FalharProximas("POST", "/rest/v1/vendas_estacionadas", 1,
                   standin::Falha{409, R"({"code":"23505"})", 0, false, false, false});
  // The armed 409 stores nothing, so the fresh read still finds {1,2,3,4} and the retry lands on
  // 5.
  ASSERT_TRUE(CriarVendaEst(VendaLeiteQueijo(), "002", "v1", msg, n)) << msg;
  EXPECT_EQ(n, 5);
  EXPECT_EQ(Numeros(), (std::vector<int>{1, 2, 3, 4, 5}));

  // Cinco 409 seguidos: desiste, nada gravado.
  s.LimparLog();
  // The log is cleared first so the GET count covers only this call. Five 409s exhaust the
  // attempts, each preceded by its own number read, which gives exactly 5 GETs and no new row.
  s.FalharProximas("POST", "/rest/v1/vendas_estacionadas", 5,
                   standin::Falha{409, R"({"code":"23505"})", 0, false, false, false});
  EXPECT_FALSE(CriarVendaEst(VendaLeiteQueijo(), "002", "v1", msg, n));
  EXPECT_EQ(msg, "Não foi possível transferir agora. Tente de novo.");
  EXPECT_EQ(Numeros().size(), 5u);
  int gets = 0;
  for (const json &e : s.Log())
    gets += e["metodo"] == "GET";
  EXPECT_EQ(gets, 5);

  // Outro status: a frase com o número.
  s.FalharProximas("POST", "/rest/v1/vendas_estacionadas", 1, standin::Falha{500, "{}", 0, false, false, false});
  EXPECT_FALSE(CriarVendaEst(VendaLeiteQueijo(), "002", "v1", msg, n));
  EXPECT_EQ(msg, "Falha ao transferir a venda (500).");
}

TEST_F(EstacionaServidor, DoisCaixasSobemAoMesmoTempoCadaUmComSeuNumero) {
  // O servidor de verdade decide: a restrição única devolve 23505 ao segundo que grava o mesmo número.
  const json corpo = json::parse(CorpoVendaEst(VendaLeiteQueijo(), 1, "loja-1", "001", "v1", "Ana"));
  const std::string token = s.Entrar("caixa@tarvio.test", "caixa123").acesso;
  auto r = s.Rest("POST", "/rest/v1/vendas_estacionadas", corpo.dump(), token, "return=minimal");
  ASSERT_TRUE(r.status == 201 || r.status == 204) << r.status << r.corpo;
  r = s.Rest("POST", "/rest/v1/vendas_estacionadas", corpo.dump(), token, "return=minimal");
  EXPECT_EQ(r.status, 409);
  EXPECT_NE(r.corpo.find("23505"), std::string::npos);
}

// Subida com a resposta perdida em cada chamada, uma de cada vez; depois, a nova tentativa do caixa. No fim a venda
// está uma vez só: no servidor (e o carrinho esvaziou) ou no carrinho (e o servidor não a tem).
TEST_F(EstacionaServidor, SubidaComRespostaPerdidaNuncaDuplica) {
  // Where the sale must end up after the failed upload, and before the cashier retries: on the
  // server or still in the cart.
  enum class Onde { Servidor, Carrinho };
  struct Caso {
    const char *nome;
    std::function<void(EstacionaServidor &)> armar;
    bool ok, incerta;
    // Compared as a prefix, so an empty string accepts any message.
    const char *mensagem; // prefixo
    Onde depois;          // antes da nova tentativa
  };
  const char *semInternet = "Sem internet: transferir a venda pra outro caixa precisa de conexão. Finalize aqui mesmo.";
  const std::vector<Caso> casos = {
      {"leitura dos números: grava e corta", [](EstacionaServidor &t) { t.FalharLeitura("numero&", Corte(true)); },
       false, false, semInternet, Onde::Carrinho},
      {"leitura dos números: reset", [](EstacionaServidor &t) { t.FalharLeitura("numero&", Corte(false)); }, false,
       false, semInternet, Onde::Carrinho},
      {"POST grava e corta: a conferência acha",
       [](EstacionaServidor &t) { t.s.FalharProximas("POST", "/rest/v1/vendas_estacionadas", 1, Corte(true)); }, true,
       false, "", Onde::Servidor},
      {"POST reset: a conferência não acha",
       [](EstacionaServidor &t) { t.s.FalharProximas("POST", "/rest/v1/vendas_estacionadas", 1, Corte(false)); }, false,
       false, semInternet, Onde::Carrinho},
      {"POST grava e corta e a conferência também cai",
       [](EstacionaServidor &t) {
         t.s.FalharProximas("POST", "/rest/v1/vendas_estacionadas", 1, Corte(true));
         // The POST is stored but unanswered, and the conference read that would confirm it is
         // reset. The client cannot know, so it reports number 1 as uncertain while the row does
         // exist.
         t.FalharLeitura("numero,caixa_origem", Corte(false));
       },
       false, true, "O servidor não respondeu: a venda pode ter ido com o número 1.", Onde::Servidor},
      {"POST reset e a conferência também cai",
       [](EstacionaServidor &t) {
         t.s.FalharProximas("POST", "/rest/v1/vendas_estacionadas", 1, Corte(false));
         // The reverse: the POST never arrives, and the conference read goes through but its
         // answer is cut. It is still uncertain, but this time the server has nothing.
         t.FalharLeitura("numero,caixa_origem", Corte(true));
       },
       false, true, "O servidor não respondeu: a venda pode ter ido com o número 1.", Onde::Carrinho},
  };
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.nome);
    s.Resetar();
    EntrarNoSubstituto(s, {"loja-1"});
    const TVendaEst venda = VendaLeiteQueijo();
    c.armar(*this);
    std::string msg;
    int n = 0;
    bool incerta = false;
    const bool ok = CriarVendaEst(venda, "002", "v1", msg, n, &incerta);
    EXPECT_EQ(ok, c.ok) << msg;
    EXPECT_EQ(incerta, c.incerta);
    EXPECT_EQ(msg.substr(0, std::string(c.mensagem).size()), c.mensagem);
    EXPECT_EQ(Numeros().size(), c.depois == Onde::Servidor ? 1u : 0u);
    if (ok)
      continue; // o carrinho esvaziou e o servidor tem uma

    // A nova tentativa do caixa, a rede de volta: o número incerto é conferido antes de subir outra vez.
    s.LimparFalhas();
    MarcarRede(true);
    bool subir = true;
    // An uncertain number must be checked before uploading again. Re-uploading blindly in the
    // "Servidor" cases would create a second row.
    if (incerta) {
      const TConferenciaEst conf = ConferirVendaEst(n, venda, "002");
      EXPECT_EQ(conf, c.depois == Onde::Servidor ? TConferenciaEst::Esta : TConferenciaEst::NaoEsta);
      subir = conf == TConferenciaEst::NaoEsta;
    }
    if (subir) {
      ASSERT_TRUE(CriarVendaEst(venda, "002", "v1", msg, n, &incerta)) << msg;
    }
    // Whatever path was taken, the sale exists exactly once, as number 1.
    EXPECT_EQ(Numeros(), std::vector<int>{1});
  }
}

// The conference accepts the row only if the number, the originating register, the item quantities
// and the total all match. A one-cent difference in total or another register is enough to reject
// it.
TEST_F(EstacionaServidor, ConferenciaSoAceitaAMesmaVendaDesteCaixa) {
  std::string msg;
  int n = 0;
  const TVendaEst venda = VendaLeiteQueijo();
  ASSERT_TRUE(CriarVendaEst(venda, "002", "v1", msg, n)) << msg;
  TVendaEst outraQtd = venda;
  outraQtd.itens[0].Linha.Quantidade = 3;
  TVendaEst outroTotal = venda;
  outroTotal.total += 0.01;
  EXPECT_EQ(ConferirVendaEst(n, venda, "002"), TConferenciaEst::Esta);
  EXPECT_EQ(ConferirVendaEst(n, venda, "003"), TConferenciaEst::NaoEsta);
  EXPECT_EQ(ConferirVendaEst(n, outraQtd, "002"), TConferenciaEst::NaoEsta);
  EXPECT_EQ(ConferirVendaEst(n, outroTotal, "002"), TConferenciaEst::NaoEsta);
  EXPECT_EQ(ConferirVendaEst(n + 1, venda, "002"), TConferenciaEst::NaoEsta);
  // A conferência vai mesmo com a marca de sem rede dos 60 s (é a única leitura depois da resposta perdida).
  MarcarRede(false);
  EXPECT_EQ(ConferirVendaEst(n, venda, "002"), TConferenciaEst::Esta);
}

TEST_F(EstacionaServidor, ListaBuscaEApagaPorNumeroEId) {
  // Seeded out of order to show that the list comes back sorted by number ascending. loja-2's row
  // is excluded, so qtd is 3.
  for (int n : {3, 1, 2})
    Semear("loja-1", n);
  Semear("loja-2", 1);
  std::vector<TVendaEst> lista;
  int qtd = 0;
  std::string msg;
  ASSERT_TRUE(ListarVendasEst(lista, qtd, msg)) << msg;
  ASSERT_EQ(qtd, 3);
  EXPECT_EQ(lista[0].numero, 1);
  EXPECT_EQ(lista[2].numero, 3);
  EXPECT_EQ(lista[0].vendedor_nome, "Bia");
  EXPECT_EQ(lista[0].qtdItens, 1);

  TVendaEst v;
  EXPECT_FALSE(BuscarVendaEst(7, v, msg));
  EXPECT_EQ(msg, "Não existe venda transferida com o número 7.");
  ASSERT_TRUE(BuscarVendaEst(2, v, msg)) << msg;
  EXPECT_FALSE(v.id.empty());

  // O número 2 foi puxado e reusado por outra venda: apagar pelo id velho não leva a nova.
  const std::string idVelho = v.id;
  // Deletion is keyed by both number and id. After number 2 is reseeded with a new id, the old id
  // matches nothing, and the new row survives.
  EXPECT_EQ(ApagarVendaEst(2, idVelho), TApagarEst::Apagada);
  Semear("loja-1", 2);
  EXPECT_EQ(ApagarVendaEst(2, idVelho), TApagarEst::NaoApagada);
  EXPECT_EQ(Numeros(), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(Numeros("loja-2"), std::vector<int>{1});

  // Sem rede: as frases de cada chamada.
  FalharLeitura("numero,vendedor_nome", Corte(false));
  EXPECT_FALSE(ListarVendasEst(lista, qtd, msg));
  EXPECT_EQ(msg, "Sem internet para ver as vendas transferidas.");
  // The failed list set the no-network mark. It is cleared so the search actually reaches its own
  // armed failure and produces its own message.
  MarcarRede(true);
  FalharLeitura("*", Corte(false));
  EXPECT_FALSE(BuscarVendaEst(1, v, msg));
  EXPECT_EQ(msg, "Sem internet para puxar a venda.");
}

TEST_F(EstacionaServidor, ApagarSemRespostaEAConferenciaPeloId) {
  struct Caso {
    const char *nome;
    bool gravar; // o DELETE apagou antes de cortar
    TExisteEst esperado;
  };
  const std::vector<Caso> casos = {
      {"apagou e cortou", true, TExisteEst::NaoExiste},
      {"reset antes de apagar", false, TExisteEst::Existe},
  };
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.nome);
    s.Resetar();
    EntrarNoSubstituto(s, {"loja-1"});
    Semear("loja-1", 1);
    TVendaEst v;
    std::string msg;
    ASSERT_TRUE(BuscarVendaEst(1, v, msg)) << msg;
    s.FalharProximas("DELETE", "/rest/v1/vendas_estacionadas", 1, Corte(c.gravar));
    // A DELETE with a cut or reset connection reports SemResposta either way. Only the lookup by
    // id tells whether the row is gone.
    EXPECT_EQ(ApagarVendaEst(1, v.id), TApagarEst::SemResposta);
    EXPECT_EQ(VendaEstExiste(v.id), c.esperado);
    // If the existence read itself fails, the answer is SemResposta rather than a guess.
    FalharLeitura("id&", Corte(false));
    EXPECT_EQ(VendaEstExiste(v.id), TExisteEst::SemResposta);
    // Clears the mark left by the failed read before the next case logs in.
    MarcarRede(true);
  }
}

// ---- o painel ----

class PuxarPainel : public EstacionaServidor {
protected:
  // The panel under test. Its pull callback is replaced in SetUp, so no real cart is involved.
  TPainelPuxar p;
  // Numbers handed to the callback, in call order. A failed search must not add to it.
  std::vector<int> puxadas;
  bool aceitar = true;
  void SetUp() override {
    EstacionaServidor::SetUp();
    // Records every pull. When aceitar is false it refuses and sets the message the panel is
    // expected to keep showing.
    p.AoPuxar = [this](const TVendaEst &v, std::string &m) {
      puxadas.push_back(v.numero);
      if (!aceitar)
        m = "recusada";
      return aceitar;
    };
  }
  // Sends each character as its own KeyPress, as typing would.
  void Teclar(const std::string &texto) {
    for (char ch : texto)
      p.KeyPress(std::string(1, ch));
  }
};

TEST_F(PuxarPainel, DigitarEscolherEPuxar) {
  for (int n : {1, 2, 4})
    Semear("loja-1", n);
  p.Abrir();
  ASSERT_EQ(p.Lista.size(), 3u);
  EXPECT_TRUE(p.Mensagem.empty());

  // Only digits are kept, up to six. The seventh digit and the letter are dropped, leaving
  // "123456".
  Teclar("1234567a");
  EXPECT_EQ(p.Numero, "123456");
  p.KeyDown(plat::VK_DOWN); // com número digitado a seleção não anda
  EXPECT_EQ(p.Selecionado, 0);
  for (int i = 0; i < 6; ++i)
    p.KeyDown(plat::VK_BACK);
  EXPECT_TRUE(p.Numero.empty());
  // Three downs from row 0 in a three-row list stop at index 2. The selection does not run past
  // the last row.
  p.KeyDown(plat::VK_DOWN);
  p.KeyDown(plat::VK_DOWN);
  p.KeyDown(plat::VK_DOWN);
  EXPECT_EQ(p.Selecionado, 2);

  // Recusada pela janela: a frase fica, o painel fica, e a lista é lida de novo.
  aceitar = false;
  Semear("loja-1", 5);
  // With no number typed, Enter pulls the selected row (index 2, number 4). After the refusal the
  // list is reread, which picks up the newly seeded 5 and makes 4 rows.
  p.KeyDown(plat::VK_RETURN);
  EXPECT_EQ(puxadas, std::vector<int>{4});
  EXPECT_TRUE(p.Visivel);
  EXPECT_EQ(p.Mensagem, "recusada");
  EXPECT_EQ(p.Lista.size(), 4u);

  // Número que não existe: a frase do servidor.
  Teclar("7");
  // The search fails, so the callback is not called and puxadas still holds only 4.
  p.KeyDown(plat::VK_RETURN);
  EXPECT_EQ(p.Mensagem, "Não existe venda transferida com o número 7.");
  EXPECT_EQ(puxadas.size(), 1u);

  // Aceita: fecha.
  aceitar = true;
  // The backspace removes the leftover "7" so that "2" is not appended to it.
  p.KeyDown(plat::VK_BACK);
  Teclar("2");
  p.KeyDown(plat::VK_RETURN);
  EXPECT_EQ(puxadas.back(), 2);
  EXPECT_FALSE(p.Visivel);
}

TEST_F(PuxarPainel, ListaVaziaSemNumeroESemRede) {
  p.Abrir();
  EXPECT_TRUE(p.Lista.empty());
  // Enter on an empty list with nothing typed asks for a number instead of calling the server.
  p.KeyDown(plat::VK_RETURN);
  EXPECT_EQ(p.Mensagem, "Digite o número da venda.");
  Teclar("3");
  EXPECT_TRUE(p.Mensagem.empty()); // digitar apaga a frase
  p.KeyDown(plat::VK_ESCAPE);
  EXPECT_FALSE(p.Visivel);

  // Opening with the list read failing leaves an empty list, shows the network message and clears
  // any previously typed number.
  FalharLeitura("numero,vendedor_nome", Corte(false));
  p.Abrir();
  EXPECT_TRUE(p.Lista.empty());
  EXPECT_EQ(p.Mensagem, "Sem internet para ver as vendas transferidas.");
  EXPECT_TRUE(p.Numero.empty());
}

TEST_F(PuxarPainel, CliqueNaLinhaPuxaNaHoraERodaNaoPassaDoTopo) {
  Semear("loja-1", 1);
  Semear("loja-1", 2);
  p.Abrir();
  auto c = plat::Canvas::Offscreen(1024, 768);
  // Paint is what fills RetLinhas. Mouse hit tests before the first paint would have no
  // rectangles.
  p.Paint(*c, 1024, 768);
  ASSERT_EQ(p.RetLinhas.size(), 2u);
  // The typed "9" is ignored by the click. Clicking row 1 pulls that row's number 2 at once and
  // closes the panel.
  Teclar("9");
  const TRect r = p.RetLinhas[1];
  p.MouseDown(r.Left + 5, r.Top + 5);
  EXPECT_EQ(puxadas, std::vector<int>{2});
  EXPECT_FALSE(p.Visivel);

  p.Abrir();
  // Optional: when the environment variable names a file, a frame with an error message is written
  // there as PNG for visual inspection.
  if (const char *png = std::getenv("TARVIO_PNG_PUXAR")) {
    p.Mensagem = "Não existe venda transferida com o número 7.";
    p.Paint(*c, 1024, 768);
    c->WritePng(png);
  }
  p.MouseWheel(-240);
  EXPECT_EQ(p.Rolagem, 148);
  // Scrolling up by more than was scrolled down clamps at 0 instead of going negative.
  p.MouseWheel(360);
  EXPECT_EQ(p.Rolagem, 0);
  p.Paint(*c, 1024, 768);
  // A mãozinha sobre os botões e as linhas, a seta fora deles.
  EXPECT_TRUE(p.MouseMove(p.RetPuxar.Left + 2, p.RetPuxar.Top + 2));
  EXPECT_TRUE(p.SobreBotao());
  EXPECT_FALSE(p.MouseMove(p.RetLinhas[0].Left + 2, p.RetLinhas[0].Top + 2));
  EXPECT_TRUE(p.MouseMove(p.RetLinhas[0].Left + 2, p.RetLinhas[0].Top - 20));
  EXPECT_FALSE(p.SobreBotao());
  // The back button closes the panel without pulling anything.
  p.MouseDown(p.RetVoltar.Left + 2, p.RetVoltar.Top + 2);
  EXPECT_FALSE(p.Visivel);
}

} // namespace
