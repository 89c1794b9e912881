// O registro da venda: bytes e ordem das chaves de cada tipo de venda, as contas sobre 10 000 vendas geradas e a
// gravação que falha sem deixar meio arquivo.
#include "data/ufila.h"

#include "../comum/pasta_dados_teste.h"
#include "platform/files.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <filesystem>
#include <random>

namespace {

using ojson = nlohmann::ordered_json;
namespace fs = std::filesystem;

// Builds the sale every case starts from: one item with an id and one weighed item whose empty
// first field becomes "produto_id":null in the record. No payments are set, so each test adds its
// own. Total equals subtotal, so the derived discount is 0.
TDadosRegistro Base() {
  TDadosRegistro d;
  d.ClientRef = "0f8fad5b-d9cb-469f-a165-70867728950e";
  d.EmpresaId = "emp-1";
  d.VendedorId = "op-7";
  d.Caixa = "002";
  d.CriadoEm = "2025-03-10T14:00:00Z";
  d.Itens = {{"p1", "", "Leite Integral 1L", "UN", 4.99, 2}, {"", "", "Queijo Prato", "KG", 59.90, 0.355}};
  d.Subtotal = 31.24; // 9,98 + 21,26 (21,2645 no meio para o par)
  d.Total = 31.24;
  d.Cupom = 3;
  return d;
}

// Lists the keys in the order the ordered_json holds them, which is the order the parser met them
// in the text. The tests can therefore check the order in which MontarRegistroVenda wrote the
// keys, not just which keys are present.
std::vector<std::string> Chaves(const ojson &o) {
  std::vector<std::string> r;
  for (auto it = o.begin(); it != o.end(); ++it)
    r.push_back(it.key());
  return r;
}

bool EmCentavos(double v) {
  return std::fabs(v * 100 - std::nearbyint(v * 100)) < 1e-6;
}
// Turns a money value into integer cents so that sums compare exactly; 18.76 becomes 1876.
long Cent(double v) {
  return std::lround(v * 100);
}

} // namespace

// Pins the exact bytes: a single JSON line ending in a newline, whole doubles printed with ".0"
// (50.0, 2.0), and status_fila as the last key.
TEST(RegistroVenda, BytesDeUmaVendaEmDinheiroComTroco) {
  TDadosRegistro d = Base();
  // The fields are form, value, received, change and the out-of-system flag, as the expected
  // "pagamentos" entry shows. The change is 50 − 31.24 = 18.76.
  d.Pagamentos = {{TFormaPagamento::Dinheiro, 31.24, 50, 18.76, false}};
  const std::string esperado =
      R"({"pedido":{"empresa_id":"emp-1","vendedor_id":"op-7","caixa":"002","forma_pagamento":"Dinheiro",)"
      R"("tipo_cartao":null,"subtotal":31.24,"total":31.24,"desconto_pct":0.0,"cupom_codigo":null,)"
      R"("cupom_desconto":0.0,"origem":"checkout","status":"concluido","entrega_endereco":null,)"
      R"("feito_em_desktop":true,"criado_em":"2025-03-10T14:00:00Z","cliente_id":null,"cliente_nome":null,)"
      R"("cliente_cpf_cnpj":null,"valor_recebido":50.0,"troco":18.76,)"
      R"("client_ref":"0f8fad5b-d9cb-469f-a165-70867728950e"},)"
      R"("itens":[{"produto_id":"p1","nome":"Leite Integral 1L","preco":4.99,"quantidade":2.0},)"
      R"({"produto_id":null,"nome":"Queijo Prato","preco":59.9,"quantidade":0.355}],)"
      R"("pagamentos":[{"empresa_id":"emp-1","forma":"Dinheiro","tipo_cartao":null,"valor":31.24,"recebido":50.0,)"
      R"("troco":18.76,"fora_do_sistema":false}],)"
      R"("local":{"cupom":3,"desconto":0.0,"caixa":"002","cliente":"","entrega":"","dividido":0,)"
      R"("unidades":["UN","KG"]},"status_fila":"pendente"})"
      "\n";
  // The comparison is byte for byte, so a change in key order, spacing or number format fails
  // here.
  EXPECT_EQ(MontarRegistroVenda(d), esperado);
}

// Cada caso muda a venda-base e confere os campos que a regra decide.
TEST(RegistroVenda, CamposDecididosPorTipoDeVenda) {
  // Each case has a label, a change applied to a fresh Base(), and checks run on the parsed
  // record.
  struct Caso {
    const char *nome;
    std::function<void(TDadosRegistro &)> montar;
    std::function<void(const ojson &)> conferir;
  };
  const std::vector<Caso> casos = {
      {"só crédito",
       [](TDadosRegistro &d) {
         // Credit only, with no cash involved: the record carries null for received and change,
         // both on the order and on the payment.
         d.Pagamentos = {{TFormaPagamento::Credito, 31.24, 0, 0, true}};
       },
       [](const ojson &r) {
         EXPECT_EQ(r["pedido"]["forma_pagamento"], "Cartao");
         EXPECT_EQ(r["pedido"]["tipo_cartao"], "Credito");
         EXPECT_TRUE(r["pedido"]["valor_recebido"].is_null());
         EXPECT_TRUE(r["pedido"]["troco"].is_null());
         EXPECT_TRUE(r["pagamentos"][0]["recebido"].is_null());
         EXPECT_TRUE(r["pagamentos"][0]["troco"].is_null());
         EXPECT_EQ(r["pagamentos"][0]["fora_do_sistema"], true);
       }},
      {"empate: vale o primeiro lançado",
       [](TDadosRegistro &d) {
         // Two payments of 15.62 tie. The order's form is expected to come from the first one
         // listed, and a debit payment is written as form "Cartao" with tipo_cartao "Debito".
         d.Pagamentos = {{TFormaPagamento::Pix, 15.62, 0, 0, false}, {TFormaPagamento::Debito, 15.62, 0, 0, false}};
       },
       [](const ojson &r) {
         EXPECT_EQ(r["pedido"]["forma_pagamento"], "Pix");
         EXPECT_TRUE(r["pedido"]["tipo_cartao"].is_null());
         EXPECT_EQ(r["pagamentos"][1]["forma"], "Cartao");
         EXPECT_EQ(r["pagamentos"][1]["tipo_cartao"], "Debito");
       }},
      {"o maior valor manda",
       [](TDadosRegistro &d) {
         // The debit of 30 outweighs the Pix of 1.24, so the order's tipo_cartao follows the
         // debit.
         d.Pagamentos = {{TFormaPagamento::Pix, 1.24, 0, 0, false}, {TFormaPagamento::Debito, 30, 0, 0, false}};
       },
       [](const ojson &r) { EXPECT_EQ(r["pedido"]["tipo_cartao"], "Debito"); }},
      {"só cupom",
       [](TDadosRegistro &d) {
         // Coupon only: 31.24 − 3.12 = 28.12. The percentage stays 0, while local.desconto reports
         // the 3.12 taken off.
         d.CupomCodigo = "BEMVINDO";
         d.CupomDesconto = 3.12;
         d.Total = 28.12;
         d.Pagamentos = {{TFormaPagamento::Pix, 28.12, 0, 0, false}};
       },
       [](const ojson &r) {
         EXPECT_EQ(r["pedido"]["desconto_pct"], 0.0);
         EXPECT_EQ(r["pedido"]["cupom_codigo"], "BEMVINDO");
         EXPECT_EQ(r["pedido"]["cupom_desconto"], 3.12);
         EXPECT_EQ(r["local"]["desconto"], 3.12);
       }},
      {"sem pagamento, desconto de 100%",
       [](TDadosRegistro &d) {
         // No payments and a total of 0. The order still names "Dinheiro", pagamentos is an empty
         // array rather than null, and local.desconto is the full 31.24 − 0.
         d.Total = 0;
         d.DescontoPct = 100;
       },
       [](const ojson &r) {
         EXPECT_EQ(r["pedido"]["forma_pagamento"], "Dinheiro");
         EXPECT_TRUE(r["pagamentos"].is_array());
         EXPECT_TRUE(r["pagamentos"].empty());
         EXPECT_EQ(r["pedido"]["desconto_pct"], 100.0);
         EXPECT_EQ(r["local"]["desconto"], 31.24);
       }},
      {"porcentagem em precisão dupla, negativa vira 0", [](TDadosRegistro &d) { d.DescontoPct = 12.345; },
       [](const ojson &r) { EXPECT_EQ(r["pedido"]["desconto_pct"].get<double>(), 12.34); }},
      {"porcentagem negativa", [](TDadosRegistro &d) { d.DescontoPct = -3; },
       [](const ojson &r) { EXPECT_EQ(r["pedido"]["desconto_pct"].get<double>(), 0.0); }},
      {"total acima do subtotal não dá desconto negativo", [](TDadosRegistro &d) { d.Total = 40; },
       [](const ojson &r) { EXPECT_EQ(r["local"]["desconto"].get<double>(), 0.0); }},
      {"carteira escolhida mas pago em dinheiro: sem a chave",
       [](TDadosRegistro &d) {
         // A wallet employee is set but nothing was paid from the wallet, so carteira_vendedor_id
         // must be absent.
         d.FuncionarioId = "func-9";
         d.Pagamentos = {{TFormaPagamento::Dinheiro, 31.24, 31.24, 0, false}};
       },
       [](const ojson &r) { EXPECT_FALSE(r["pedido"].contains("carteira_vendedor_id")); }},
      {"carteira paga parte: a chave antes do client_ref",
       [](TDadosRegistro &d) {
         // 21.24 in cash plus 10 from the wallet makes 31.24. The key appears just before
         // client_ref, and the presence of cash makes troco 0.0 instead of null.
         d.FuncionarioId = "func-9";
         d.Pagamentos = {{TFormaPagamento::Dinheiro, 21.24, 21.24, 0, false},
                         {TFormaPagamento::Carteira, 10, 0, 0, false}};
       },
       [](const ojson &r) {
         // The wallet key is checked by position, next to last, because client_ref is always last.
         const auto k = Chaves(r["pedido"]);
         ASSERT_GE(k.size(), 2u);
         EXPECT_EQ(k[k.size() - 2], "carteira_vendedor_id");
         EXPECT_EQ(r["pedido"]["carteira_vendedor_id"], "func-9");
         EXPECT_EQ(r["pedido"]["troco"], 0.0); // houve dinheiro: troco 0, não null
       }},
      {"entrega com motoboy",
       [](TDadosRegistro &d) {
         // A delivery with an address and a courier is recorded with status "aceito".
         d.Entrega = true;
         d.TemMotoboy = true;
         d.EnderecoEntrega = "Rua das Flores, 12";
       },
       [](const ojson &r) {
         EXPECT_EQ(r["pedido"]["status"], "aceito");
         EXPECT_EQ(r["pedido"]["entrega_endereco"], "Rua das Flores, 12");
         EXPECT_EQ(r["local"]["entrega"], "Rua das Flores, 12");
       }},
      {"entrega sem motoboy continua concluída",
       [](TDadosRegistro &d) {
         // Without a courier, the address is kept but the sale is still recorded as "concluido".
         d.Entrega = true;
         d.EnderecoEntrega = "Rua das Flores, 12";
       },
       [](const ojson &r) {
         EXPECT_EQ(r["pedido"]["status"], "concluido");
         EXPECT_EQ(r["pedido"]["entrega_endereco"], "Rua das Flores, 12");
       }},
      {"entrega ligada sem endereço não é entrega",
       [](TDadosRegistro &d) {
         // A delivery flag with no address is treated as no delivery: the address is null,
         // local.entrega is empty and the status is "concluido".
         d.Entrega = true;
         d.TemMotoboy = true;
       },
       [](const ojson &r) {
         EXPECT_EQ(r["pedido"]["status"], "concluido");
         EXPECT_TRUE(r["pedido"]["entrega_endereco"].is_null());
         EXPECT_EQ(r["local"]["entrega"], "");
       }},
      {"cliente e divisão",
       [](TDadosRegistro &d) {
         // Clearing VendedorId must yield vendor_id null. The local caption and the split count
         // pass through unchanged.
         d.ClienteId = "cli-1";
         d.ClienteNome = "Maria";
         d.ClienteDoc = "52998224725";
         d.Legenda = "Maria — CPF 529.982.247-25";
         d.Dividido = 3;
         d.VendedorId.clear();
       },
       [](const ojson &r) {
         EXPECT_EQ(r["pedido"]["cliente_cpf_cnpj"], "52998224725");
         EXPECT_TRUE(r["pedido"]["vendedor_id"].is_null());
         EXPECT_EQ(r["local"]["cliente"], "Maria — CPF 529.982.247-25");
         EXPECT_EQ(r["local"]["dividido"], 3);
       }},
      {"nome com UTF-8 quebrado não derruba a venda", [](TDadosRegistro &d) { d.Itens[0].Nome = "P\xC3\x28o"; },
       [](const ojson &r) { EXPECT_EQ(r["itens"][0]["nome"], "P\xEF\xBF\xBD(o"); }},
  };
  // Each case rebuilds Base(), so one case's changes never leak into the next.
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.nome);
    TDadosRegistro d = Base();
    c.montar(d);
    const std::string texto = MontarRegistroVenda(d);
    // Exactly one newline, at the very end, keeps the record a single line in the queue file.
    ASSERT_EQ(texto.back(), '\n');
    EXPECT_EQ(texto.find('\n'), texto.size() - 1);
    // Parsing with no callback and exceptions off yields a discarded value on bad JSON, which the
    // next assertion catches.
    const ojson r = ojson::parse(texto, nullptr, false);
    ASSERT_FALSE(r.is_discarded());
    // The top-level key order is fixed for every kind of sale.
    EXPECT_EQ(Chaves(r), (std::vector<std::string>{"pedido", "itens", "pagamentos", "local", "status_fila"}));
    c.conferir(r);
  }
}

// Vendas sorteadas (semente fixa) montadas como o painel monta: as contas do registro fecham sempre.
TEST(RegistroVenda, PropriedadesSobreDezMilVendas) {
  // The fixed seed makes the 10 000 sales the same on every run, so a failure can be reproduced by
  // its index.
  std::mt19937 sorteio(20250310);
  auto inteiro = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(sorteio); };
  const std::vector<TFormaPagamento> formas = {TFormaPagamento::Dinheiro, TFormaPagamento::Debito,
                                               TFormaPagamento::Credito,  TFormaPagamento::Pix,
                                               TFormaPagamento::Voucher,  TFormaPagamento::Caderneta};
  // The expected order of the order's keys; the optional carteira_vendedor_id and the final
  // client_ref are removed before comparing.
  const std::vector<std::string> ordemPedido = {
      "empresa_id",       "vendedor_id",      "caixa",          "forma_pagamento",
      "tipo_cartao",      "subtotal",         "total",          "desconto_pct",
      "cupom_codigo",     "cupom_desconto",   "origem",         "status",
      "entrega_endereco", "feito_em_desktop", "criado_em",      "cliente_id",
      "cliente_nome",     "cliente_cpf_cnpj", "valor_recebido", "troco"};
  for (int n = 0; n < 10000; ++n) {
    SCOPED_TRACE("venda " + std::to_string(n));
    TDadosRegistro d = Base();
    d.ClientRef = NovoClientRef();
    d.Itens.clear();
    long subtotal = 0;
    // From 1 to 12 items, priced 0.01 to 999.99 with quantities 0.001 to 20.000, in KG or UN.
    for (int i = inteiro(1, 12); i > 0; --i) {
      TLinhaVenda it{"p" + std::to_string(i),   "", "Item", inteiro(0, 1) ? "KG" : "UN", inteiro(1, 99999) / 100.0,
                     inteiro(1, 20000) / 1000.0};
      // The subtotal in cents adds each line rounded to the nearest cent. For example, 59.90 ×
      // 0.355 × 100 = 2126.45 contributes 2126.
      subtotal += std::lround(std::nearbyint(it.Preco * it.Quantidade * 100));
      d.Itens.push_back(it);
    }
    d.Subtotal = subtotal / 100.0;
    // Desconto manual até o total, cupom sobre o que sobra.
    const long manual = inteiro(0, 3) == 0 ? inteiro(0, static_cast<int>(subtotal)) : 0;
    const long cupom = inteiro(0, 3) == 0 ? inteiro(0, static_cast<int>(subtotal - manual)) : 0;
    const long total = subtotal - manual - cupom;
    d.Total = total / 100.0;
    // A raw ratio that may carry many decimals; the record is checked below to hold it in whole
    // hundredths.
    d.DescontoPct = subtotal > 0 ? manual * 100.0 / subtotal : 0;
    if (cupom > 0) {
      d.CupomCodigo = "C" + std::to_string(n);
      d.CupomDesconto = cupom / 100.0;
    }
    // A split count from 2 to 20 in about a third of the sales.
    d.Dividido = inteiro(0, 2) == 0 ? inteiro(2, 20) : 0;
    // Pagamentos em partes inteiras de centavos; o último pode ser dinheiro com troco.
    long falta = total;
    // Up to four payments. The one with k == 1 takes all that remains, so the payments always add
    // up to the total, and a total of zero leaves no payment at all.
    for (int k = inteiro(1, 4); k > 0 && falta > 0; --k) {
      const long parte = k == 1 ? falta : inteiro(1, static_cast<int>(falta));
      // A random form and a random out-of-system flag. This list has no Carteira, so the wallet
      // key should not appear, though the key check tolerates it.
      TPagto p{formas[inteiro(0, static_cast<int>(formas.size()) - 1)], parte / 100.0, 0, 0, inteiro(0, 1) == 1};
      // A cash payment gets up to 50.00 extra handed over, with the change equal to exactly that
      // extra.
      if (p.forma == TFormaPagamento::Dinheiro) {
        const long dado = parte + inteiro(0, 5000);
        p.recebido = dado / 100.0;
        p.troco = (dado - parte) / 100.0;
      }
      d.Pagamentos.push_back(p);
      falta -= parte;
    }

    const std::string texto = MontarRegistroVenda(d);
    // Building the same data twice must give identical bytes, so nothing in the output may depend
    // on time or randomness.
    ASSERT_EQ(texto, MontarRegistroVenda(d)); // mesmos dados, mesmos bytes
    const ojson r = ojson::parse(texto, nullptr, false);
    ASSERT_FALSE(r.is_discarded());
    auto chaves = Chaves(r["pedido"]);
    // client_ref must be the last key of the order whatever else is present.
    ASSERT_EQ(chaves.back(), "client_ref");
    chaves.pop_back();
    if (!chaves.empty() && chaves.back() == "carteira_vendedor_id")
      chaves.pop_back();
    ASSERT_EQ(chaves, ordemPedido);
    ASSERT_EQ(Chaves(r["local"]),
              (std::vector<std::string>{"cupom", "desconto", "caixa", "cliente", "entrega", "dividido", "unidades"}));

    const ojson &p = r["pedido"];
    // Every money field of the order must be in whole cents.
    for (const char *k : {"subtotal", "total", "cupom_desconto"})
      ASSERT_TRUE(EmCentavos(p[k].get<double>())) << k;
    ASSERT_TRUE(EmCentavos(p["desconto_pct"].get<double>()));
    long somaItens = 0;
    for (const ojson &i : r["itens"]) {
      ASSERT_TRUE(EmCentavos(i["preco"].get<double>()));
      somaItens += std::lround(std::nearbyint(i["preco"].get<double>() * i["quantidade"].get<double>() * 100));
    }
    // The record's subtotal must equal the sum of its own lines, each rounded to the cent.
    ASSERT_EQ(somaItens, Cent(p["subtotal"]));
    const double desconto = r["local"]["desconto"];
    ASSERT_TRUE(EmCentavos(desconto));
    // Subtotal minus discount equals the total, and the discount equals the manual part plus the
    // coupon that was generated.
    ASSERT_EQ(Cent(p["subtotal"]) - Cent(desconto), Cent(p["total"]));
    ASSERT_EQ(Cent(desconto), manual + cupom);
    long pago = 0, dinheiroValor = 0;
    for (const ojson &g : r["pagamentos"]) {
      ASSERT_TRUE(EmCentavos(g["valor"].get<double>()));
      pago += Cent(g["valor"]);
      if (g["forma"] == "Dinheiro")
        dinheiroValor += Cent(g["valor"]);
    }
    // The payment values add up to the total, cent for cent.
    ASSERT_EQ(pago, Cent(p["total"]));
    // When a cash amount received is present, the change is never negative and equals the received
    // amount minus all cash values.
    if (!p["valor_recebido"].is_null()) {
      const long troco = Cent(p["troco"]);
      ASSERT_GE(troco, 0);
      ASSERT_EQ(troco, Cent(p["valor_recebido"]) - dinheiroValor);
    }
  }
}

// A successful write puts the exact text in a file named after client_ref, inside the queue
// folder, and leaves no ".tmp" behind.
TEST(RegistroVenda, GravaUmaLinhaCompletaComONomeDoClientRef) {
  TPastaDadosTeste pasta;
  const std::string fila = pasta.Raiz() + "/";
  const std::string texto = MontarRegistroVenda(Base());
  std::string caminho, erro;
  ASSERT_TRUE(GravarRegistroVenda(fila, Base().ClientRef, texto, caminho, erro)) << erro;
  EXPECT_EQ(caminho, fila + Base().ClientRef + ".json");
  std::string lido;
  ASSERT_TRUE(plat::ReadFile(caminho, lido));
  EXPECT_EQ(lido, texto);
  EXPECT_FALSE(plat::FileExists(caminho + ".tmp"));
}

// Toda falha da gravação é falha da venda: nem ".json" nem ".tmp" ficam para trás.
TEST(RegistroVenda, GravacaoQueFalhaNaoDeixaArquivo) {
  // Each injected writer fails in its own way. GravarRegistroVenda must return false, give a
  // message even when the writer left none, and leave the folder empty, including removing a
  // partial ".tmp".
  TPastaDadosTeste pasta;
  const std::string fila = pasta.Raiz() + "/";
  struct Caso {
    const char *nome;
    TGravacaoRegistro gravar;
  };
  const std::vector<Caso> casos = {
      {"disco cheio",
       [](const std::string &, std::string_view, std::string *erro) {
         *erro = "Não consegui gravar: No space left on device";
         return false;
       }},
      {"gravação curta deixou o .tmp",
       [](const std::string &c, std::string_view dados, std::string *erro) {
         plat::WriteFileAtomic(c + ".tmp", dados.substr(0, 10));
         *erro = "Não consegui gravar";
         return false;
       }},
      {"rename falhou sem frase",
       [](const std::string &c, std::string_view dados, std::string *) {
         plat::WriteFileAtomic(c + ".tmp", dados);
         return false;
       }},
  };
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.nome);
    DefinirGravacaoRegistro(c.gravar);
    std::string caminho, erro;
    EXPECT_FALSE(GravarRegistroVenda(fila, "abc", "{}\n", caminho, erro));
    EXPECT_FALSE(erro.empty());
    EXPECT_TRUE(fs::is_empty(pasta.Raiz())) << fs::directory_iterator(pasta.Raiz())->path();
  }
  // Passing nullptr puts back the writer used by the rest of the test below.
  DefinirGravacaoRegistro(nullptr);

  // "fila" que virou arquivo: a gravação de verdade falha e diz onde.
  const std::string falsaFila = pasta.Raiz() + "/fila";
  // A plain file named "fila" stands where the folder should be. The real write into it must fail,
  // and the message must name the path it tried.
  ASSERT_TRUE(plat::WriteFileAtomic(falsaFila, "x"));
  std::string caminho, erro;
  EXPECT_FALSE(GravarRegistroVenda(falsaFila + "/", "abc", "{}\n", caminho, erro));
  EXPECT_NE(erro.find("fila/abc.json"), std::string::npos) << erro;
}
