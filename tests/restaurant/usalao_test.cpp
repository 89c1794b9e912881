// As contas do salão contra o servidor substituto: o pedido, o corpo e o erro de cada chamada, com falhas armadas;
// os arredondamentos da taxa e das contagens; as faltas de dinheiro (juntar uma conta já cobrada, fechar duas
// vezes) e os setores da cozinha em qualquer grafia.
#include "restaurant/usalao.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/upasta.h"
#include "platform/files.h"
#include "tests/restaurant/salao_substituto.h"

using nlohmann::json;

namespace {

class Salao : public SalaoSubstituto {
protected:
  void Ajustes(const json &campos) {
    const auto r = s.Rest("PATCH", "/rest/v1/empresa_salao_config?empresa_id=eq.loja-r", campos.dump(), SessaoToken());
    ASSERT_EQ(r.status, 204) << r.corpo;
  }
  std::string Abrir(const std::string &ref, const std::string &tipo = "mesa") {
    std::string erro, id;
    EXPECT_TRUE(AbrirConta(tipo, ref, 2, 0, 0, erro, id)) << erro;
    return id;
  }
  std::string Lancar(const std::string &conta, const std::string &produto, const std::string &nome, double q,
                     double preco) {
    std::string erro, id;
    EXPECT_TRUE(LancarItem(conta, produto, nome, q, preco, erro, id)) << erro;
    return id;
  }
};

TEST(SalaoTexto, NumerosCorpoECorteDoErro) {
  EXPECT_EQ(PrecoPonto(18.9), "18.90");
  EXPECT_EQ(PrecoPonto(0.125), "0.12"); // centavo com meio para o par
  EXPECT_EQ(QuantidadePonto(2), "2");
  EXPECT_EQ(QuantidadePonto(1.25), "1.25");
  EXPECT_EQ(QuantidadePonto(0.3333), "0.333");
  EXPECT_EQ(TextoJson("pão \"grande\"\n"), "\"pão \\\"grande\\\"\\n\"");
  // 159 letras e um "ã" de dois bytes: o corte leva o caractere inteiro; um a mais fica de fora inteiro.
  const std::string longo = std::string(159, 'a') + "ãb";
  EXPECT_EQ(CortarErroSalao(longo), std::string(159, 'a') + "ã");
  EXPECT_EQ(CortarErroSalao(std::string(160, 'a') + "ã"), std::string(160, 'a'));
}

TEST(SalaoConta, TaxaESubtotalComMeioParaOPar) {
  struct Caso {
    double subtotal;
    bool ativa;
    double pct, taxa;
  };
  for (const Caso &c : {Caso{25.00, true, 10, 2.50}, Caso{25.00, true, 12.5, 3.12}, Caso{25.00, false, 10, 0},
                        Caso{25.00, true, 0, 2.50}, Caso{25.00, true, -3, 2.50}, Caso{0.05, true, 10, 0.00},
                        Caso{0.15, true, 10, 0.02}}) {
    SCOPED_TRACE(std::to_string(c.subtotal) + " " + std::to_string(c.pct));
    TConfigSalao cfg;
    cfg.taxa_servico_ativa = c.ativa;
    cfg.taxa_servico_pct = c.pct;
    EXPECT_DOUBLE_EQ(TaxaServico(c.subtotal, cfg), c.taxa);
  }
  EXPECT_DOUBLE_EQ(SubtotalConta({{"a", "", "x", 0.1, 3, "novo"}, {"b", "", "y", 18.9, 2, "novo"}}), 38.10);
}

TEST_F(Salao, AbrirLancarECarregarAsContas) {
  const std::string m7 = Abrir(" 7 ");
  ASSERT_FALSE(m7.empty());
  auto p = UltimoPedido();
  EXPECT_EQ(p["metodo"], "POST");
  EXPECT_EQ(p["consulta"], "select=id");
  EXPECT_EQ(Prefer(p), "return=representation");
  EXPECT_EQ(p["corpo"], "{\"empresa_id\":\"loja-r\",\"tipo\":\"mesa\",\"referencia\":\"7\",\"vendedor_id\":\"v-ana\","
                        "\"qtd_pessoas\":2,\"status\":\"aberta\",\"modo\":\"alacarte\"}");
  // O id é o do servidor: cancelar pelo id devolvido cancela a linha de verdade.
  const std::string prato = Lancar(m7, "p-prato", "Prato", 2, 30);
  p = UltimoPedido();
  EXPECT_EQ(p["corpo"], "{\"conta_id\":\"" + m7 +
                            "\",\"empresa_id\":\"loja-r\",\"nome\":\"Prato\",\"preco\":30.00,\"quantidade\":2,"
                            "\"produto_id\":\"p-prato\",\"setor_preparo\":\"Cozinha\",\"vendedor_id\":\"v-ana\"}");
  const std::string avulso = Lancar(m7, "", "Couvert", 2.5, 4.98);
  EXPECT_EQ(Linha("conta_itens", avulso)["setor_preparo"], nullptr);
  const std::string cancelado = Lancar(m7, "p-suco", "Suco", 1, 8);
  std::string erro;
  ASSERT_TRUE(CancelarItemConta(cancelado, erro)) << erro;
  EXPECT_EQ(Linha("conta_itens", cancelado)["status"], "cancelado");
  EXPECT_EQ(Linha("conta_itens", prato)["status"], "ativo");

  const std::string c45 = Abrir("45", "comanda");
  TContasSalao contas;
  ASSERT_TRUE(CarregarContasAbertas(contas, erro)) << erro;
  EXPECT_EQ(Pedidos().back(), "GET contas?select=id,tipo,referencia,vendedor_id,qtd_pessoas,aberta_em,modo,"
                              "vendedores(nome),conta_itens(preco,quantidade,status)&empresa_id=eq.loja-r&"
                              "status=eq.aberta&order=aberta_em.asc");
  ASSERT_EQ(contas.size(), 2u);
  EXPECT_EQ(contas[0].id, m7);
  EXPECT_EQ(contas[0].referencia, "7");
  EXPECT_EQ(contas[0].nome_garcom, "Ana");
  EXPECT_EQ(contas[0].qtd_itens, 4); // 2 + 2,5 (meio para o par); o suco cancelado não conta
  EXPECT_DOUBLE_EQ(contas[0].total, 72.45);
  EXPECT_EQ(contas[1].tipo, "comanda");
  EXPECT_EQ(contas[1].id, c45);

  TItensConta itens;
  ASSERT_TRUE(CarregarItensConta(m7, itens, erro)) << erro;
  ASSERT_EQ(itens.size(), 2u);
  EXPECT_EQ(itens[0].id, prato);
  EXPECT_EQ(itens[1].nome, "Couvert");
  EXPECT_DOUBLE_EQ(itens[1].quantidade, 2.5);
}

TEST_F(Salao, FalhasDasEscritasViramFrasesDaTela) {
  const std::string m3 = Abrir("3");
  struct Caso {
    const char *nome;
    standin::Falha falha;
    std::string erro;
  };
  const std::vector<Caso> casos = {
      {"duplicada", {409, "{\"message\":\"DUPLICATE key value\"}"}, "Já existe uma conta aberta nessa mesa/comanda."},
      {"500 vazio", {500, ""}, "O servidor respondeu 500."},
      {"400 com texto", {400, "{\"message\":\"qtd invalida\"}"}, "{\"message\":\"qtd invalida\"}"},
      {"sem resposta", {0, "", 0, true}, ""},
  };
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.nome);
    s.FalharProximas("PATCH", "/rest/v1/contas", 1, c.falha);
    std::string erro;
    EXPECT_FALSE(DefinirPessoas(m3, 4, erro));
    if (!c.erro.empty())
      EXPECT_EQ(erro, c.erro);
    else
      EXPECT_FALSE(erro.empty());
    MarcarRede(true);
  }
  // A mesa aberta de novo é a duplicada de verdade, vinda do índice do servidor.
  std::string erro, id;
  EXPECT_FALSE(AbrirConta("mesa", "3", 1, 0, 0, erro, id));
  EXPECT_EQ(erro, "Já existe uma conta aberta nessa mesa/comanda.");
  EXPECT_TRUE(id.empty());
  // A leitura: status fora de 200 e JSON quebrado.
  s.FalharProximas("GET", "/rest/v1/contas", 1, {503, "fora"});
  TContasSalao contas;
  EXPECT_FALSE(CarregarContasAbertas(contas, erro));
  EXPECT_FALSE(erro.empty());
  MarcarRede(true);
  s.FalharProximas("GET", "/rest/v1/contas", 1, {200, "[{"});
  EXPECT_FALSE(CarregarContasAbertas(contas, erro));
  EXPECT_EQ(erro, "Resposta inesperada do servidor.");
  s.FalharProximas("GET", "/rest/v1/contas", 1, {404, "{}"});
  EXPECT_FALSE(CarregarContasAbertas(contas, erro));
  EXPECT_EQ(erro, "O servidor respondeu 404.");
  // O transferir troca qualquer falha que não seja a duplicada pela frase do destino.
  EXPECT_FALSE(TransferirConta(m3, "mesa", "  ", erro));
  EXPECT_EQ(erro, "Informe o número de destino.");
  s.FalharProximas("PATCH", "/rest/v1/contas", 1, {500, "x"});
  EXPECT_FALSE(TransferirConta(m3, "mesa", "9", erro));
  EXPECT_EQ(erro, "Já existe uma conta aberta nesse destino, ou não deu pra transferir.");
  Abrir("9");
  EXPECT_FALSE(TransferirConta(m3, "mesa", "9", erro));
  EXPECT_EQ(erro, "Já existe uma conta aberta nessa mesa/comanda.");
  ASSERT_TRUE(TransferirConta(m3, "comanda", " 9 ", erro)) << erro;
  EXPECT_EQ(Linha("contas", m3)["tipo"], "comanda");
  EXPECT_EQ(Linha("contas", m3)["referencia"], "9");
}

TEST_F(Salao, RodizioComESemGarcom) {
  struct Caso {
    const char *nome, *garcom;
    int adultos, criancas;
    size_t itens;
  };
  int mesa = 20;
  for (const Caso &c :
       {Caso{"dois adultos", "v-ana", 2, 0, 1}, Caso{"família", "v-ana", 2, 1, 2}, Caso{"sem garçom", "", 1, 1, 2}}) {
    SCOPED_TRACE(c.nome);
    AlterarSessao([&](TSessao &x) { x.VendedorId = c.garcom; });
    std::string erro, id;
    ASSERT_TRUE(AbrirConta("mesa", std::to_string(++mesa), 9, c.adultos, c.criancas, erro, id)) << erro;
    const json conta = Linha("contas", id);
    EXPECT_EQ(conta["modo"], "rodizio");
    EXPECT_EQ(conta["qtd_pessoas"], c.adultos + c.criancas);
    const auto p = UltimoPedido();
    EXPECT_EQ(p["caminho"], "/rest/v1/conta_itens");
    EXPECT_EQ(Prefer(p), "");
    const json corpo = json::parse(p["corpo"].get<std::string>());
    ASSERT_EQ(corpo.size(), c.itens);
    EXPECT_EQ(corpo[0]["produto_id"], "p-rod");
    EXPECT_EQ(corpo[0]["quantidade"], c.adultos);
    // Sem garçom a chave fica fora (um "" seria recusado pela ligação com os vendedores).
    EXPECT_EQ(corpo[0].contains("vendedor_id"), *c.garcom != 0);
    EXPECT_EQ(p["status"], 201);
  }
  // Sem os produtos do rodízio nada é enviado.
  s.FalharProximas("GET", "/rest/v1/produtos", 1, {200, "[]"});
  s.LimparLog();
  std::string erro, id;
  EXPECT_FALSE(AbrirConta("mesa", "30", 1, 1, 0, erro, id));
  EXPECT_EQ(erro, "O rodízio ainda não foi configurado. Ajuste em Configurações > Salão, no site.");
  EXPECT_EQ(Pedidos().size(), 1u);
  // O rodízio que não entrou deixa a conta aberta, com o id e a frase.
  s.FalharProximas("POST", "/rest/v1/conta_itens", 1, {500, ""});
  EXPECT_FALSE(AbrirConta("mesa", "31", 1, 1, 0, erro, id));
  EXPECT_EQ(erro, "Mesa aberta, mas o rodízio não entrou (O servidor respondeu 500.). Lance na mão.");
  EXPECT_FALSE(id.empty());
}

// Juntar: a origem conferida aberta antes, os itens movidos, a origem apagada só se ainda aberta; uma origem que
// fechou no meio recebe os itens de volta.
TEST_F(Salao, JuntarNuncaLevaItensDeUmaContaCobrada) {
  std::string erro;
  const std::string m7 = Abrir("7"), m9 = Abrir("9");
  const std::string a = Lancar(m7, "p-prato", "Prato", 1, 30), b = Lancar(m7, "p-suco", "Suco", 2, 8);
  Lancar(m9, "p-suco", "Suco", 1, 8);

  // Origem fechada (cobrada por outro caixa) entre a foto e o juntar: nada se move.
  ASSERT_TRUE(FecharConta(m7, "ped-1", erro)) << erro;
  EXPECT_FALSE(JuntarContas(m7, m9, erro));
  EXPECT_EQ(erro, "Essa conta já foi fechada ou juntada a outra.");
  EXPECT_EQ(Linha("conta_itens", a)["conta_id"], m7);
  EXPECT_EQ(Linha("contas", m7)["status"], "fechada");

  // Juntar uma conta nela mesma apagaria os itens com ela.
  const std::string m8 = Abrir("8");
  const std::string c = Lancar(m8, "p-prato", "Prato", 1, 30);
  EXPECT_FALSE(JuntarContas(m8, m8, erro));
  EXPECT_FALSE(Linha("conta_itens", c).is_null());

  // A origem fecha entre mover e apagar: o DELETE não acha conta aberta e os itens voltam.
  s.FalharProximas("DELETE", "/rest/v1/contas", 1, {200, "[]"});
  s.LimparLog();
  EXPECT_FALSE(JuntarContas(m8, m9, erro));
  EXPECT_EQ(erro, "A conta de origem foi fechada no meio; nada foi juntado.");
  EXPECT_EQ(Linha("conta_itens", c)["conta_id"], m8);
  const auto pedidos = Pedidos();
  ASSERT_EQ(pedidos.size(), 5u);
  EXPECT_EQ(pedidos[0], "PATCH contas?id=eq." + m8 + "&status=eq.aberta");
  EXPECT_EQ(pedidos[1], "PATCH contas?id=eq." + m9 + "&status=eq.aberta");
  EXPECT_EQ(pedidos[2], "PATCH conta_itens?conta_id=eq." + m8 + "&status=eq.ativo");
  EXPECT_EQ(pedidos[3].rfind("DELETE contas?id=eq." + m8 + "&status=eq.aberta&select=id,conta_itens(", 0), 0u)
      << pedidos[3];
  EXPECT_EQ(pedidos[4], "PATCH conta_itens?id=in.(" + c + ")");

  // O caminho bom: os itens ativos no destino, a origem apagada.
  ASSERT_TRUE(JuntarContas(m8, m9, erro)) << erro;
  EXPECT_EQ(Linha("conta_itens", c)["conta_id"], m9);
  EXPECT_TRUE(Linha("contas", m8).is_null());
  (void)b;
}

// Um garçom lança na origem depois que os itens saíram e antes do DELETE: a cascata leva o item com a conta, e ele
// renasce no destino igual (id, preço, preparo, complementos, hora); o que foi cancelado na origem não renasce.
TEST_F(Salao, JuntarRefazNoDestinoOItemLancadoNoMeio) {
  const std::string m3 = Abrir("3"), m5 = Abrir("5");
  const std::string a = Lancar(m3, "p-prato", "Prato", 1, 30);
  const std::string cancelado = Lancar(m3, "p-suco", "Suco", 1, 8);
  std::string erro;
  ASSERT_TRUE(CancelarItemConta(cancelado, erro)) << erro;
  s.LimparLog();
  s.FalharProximas("DELETE", "/rest/v1/contas", 1, {0, "", 700});
  bool ok = false;
  std::string erroJuntar;
  std::thread juntar([&] { ok = JuntarContas(m3, m5, erroJuntar); });
  // O DELETE chegou e está preso: os itens já saíram (o PATCH deles está no registro).
  for (int i = 0; i < 2000 && !(Pedidos().size() >= 3 && s.EmCurso() == 1); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_EQ(Pedidos().size(), 3u);
  const json item = {{"conta_id", m3},          {"empresa_id", kLojaSalao},
                     {"produto_id", "p-prato"}, {"nome", "Prato"},
                     {"preco", 31.5},           {"quantidade", 2},
                     {"preparo", "preparando"}, {"setor_preparo", "Cozinha"},
                     {"vendedor_id", "v-ana"},  {"complementos", json::array({{{"tipo", "sem"}, {"nome", "Cebola"}}})}};
  const auto r =
      s.Rest("POST", "/rest/v1/conta_itens?select=id,criado_em", item.dump(), SessaoToken(), "return=representation");
  ASSERT_EQ(r.status, 201) << r.corpo;
  const std::string meio = r.Json()[0]["id"].get<std::string>();
  juntar.join();
  ASSERT_TRUE(ok) << erroJuntar;

  EXPECT_TRUE(Linha("contas", m3).is_null());
  EXPECT_EQ(Linha("conta_itens", a)["conta_id"], m5);
  const json refeito = Linha("conta_itens", meio);
  ASSERT_FALSE(refeito.is_null());
  EXPECT_EQ(refeito["conta_id"], m5);
  for (const char *campo : {"nome", "preco", "quantidade", "preparo", "setor_preparo", "vendedor_id", "complementos"})
    EXPECT_EQ(refeito[campo], item[campo]) << campo;
  EXPECT_EQ(refeito["criado_em"], r.Json()[0]["criado_em"]);
  EXPECT_TRUE(Linha("conta_itens", cancelado).is_null());

  // O item refeito conta na conta de destino.
  TItensConta itens;
  ASSERT_TRUE(CarregarItensConta(m5, itens, erro)) << erro;
  EXPECT_EQ(itens.size(), 2u);

  // Sem o POST de volta, a junção não se diz perfeita.
  const std::string m6 = Abrir("6"), m10 = Abrir("10");
  Lancar(m6, "p-prato", "Prato", 1, 30);
  s.FalharProximas("DELETE", "/rest/v1/contas", 1, {0, "", 700});
  s.LimparLog();
  std::thread juntar2([&] { ok = JuntarContas(m6, m10, erroJuntar); });
  for (int i = 0; i < 2000 && !(Pedidos().size() >= 3 && s.EmCurso() == 1); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  const auto r2 =
      s.Rest("POST", "/rest/v1/conta_itens", json({{"conta_id", m6}, {"nome", "Suco"}}).dump(), SessaoToken());
  s.FalharProximas("POST", "/rest/v1/conta_itens", 1, {500, "{}"});
  juntar2.join();
  EXPECT_EQ(r2.status, 201) << r2.corpo;
  EXPECT_FALSE(ok);
  EXPECT_EQ(erroJuntar.rfind("As contas foram juntadas, mas um item lançado no meio não passou para o destino (", 0),
            0u)
      << erroJuntar;
}

TEST_F(Salao, FecharUmaVezSoEVincular) {
  std::string erro;
  const std::string m5 = Abrir("5");
  ASSERT_TRUE(FecharConta(m5, "", erro)) << erro;
  auto p = UltimoPedido();
  EXPECT_EQ(p["consulta"], "id=eq." + m5 + "&status=eq.aberta");
  EXPECT_EQ(Prefer(p), "return=representation");
  EXPECT_EQ(json::parse(p["corpo"].get<std::string>()).size(), 2u);
  EXPECT_EQ(Linha("contas", m5)["status"], "fechada");
  // A segunda baixa não acha conta aberta: a frase, nunca um sucesso.
  EXPECT_FALSE(FecharConta(m5, "ped-2", erro));
  EXPECT_EQ(erro, "A conta já estava fechada.");
  // O enviador liga o pedido; com soSemPedido, um pedido já ligado não é trocado.
  ASSERT_TRUE(VincularPedido(m5, "ped-9", erro, true)) << erro;
  EXPECT_EQ(Linha("contas", m5)["pedido_id"], "ped-9");
  ASSERT_TRUE(VincularPedido(m5, "ped-10", erro, true)) << erro;
  EXPECT_EQ(Linha("contas", m5)["pedido_id"], "ped-9");
  // Sem resposta: quem chamou fica sabendo que o pedido pode ter chegado ou não.
  const std::string m6 = Abrir("6");
  s.FalharProximas("PATCH", "/rest/v1/contas", 1, {0, "", 0, false, false, true});
  bool semResposta = false;
  EXPECT_FALSE(FecharConta(m6, "", erro, &semResposta));
  EXPECT_TRUE(semResposta);
  MarcarRede(true);
  EXPECT_EQ(Linha("contas", m6)["status"], "fechada"); // a baixa chegou; a resposta, não
}

TEST_F(Salao, ArquivoDoSalaoSoMudaComAsRespostas) {
  const std::string arquivo = PastaDados() + "salao-loja-r.txt";
  EXPECT_FALSE(LerSalaoAtivo());
  AtualizarSalaoAtivo();
  EXPECT_TRUE(LerSalaoAtivo());
  std::string texto;
  ASSERT_TRUE(plat::ReadFile(arquivo, texto));
  EXPECT_EQ(texto, "1\n");
  // Sem mesas configuradas: decide o caixa no modo salão; a consulta dele caída não grava "0".
  Ajustes({{"qtd_mesas", 0}});
  s.FalharProximas("GET", "/rest/v1/caixas", 1, {0, "", 0, true});
  AtualizarSalaoAtivo();
  MarcarRede(true);
  EXPECT_TRUE(LerSalaoAtivo());
  s.FalharProximas("GET", "/rest/v1/empresa_salao_config", 1, {500, ""});
  AtualizarSalaoAtivo();
  EXPECT_TRUE(LerSalaoAtivo());
  AtualizarSalaoAtivo(); // o caixa "002" ainda é do salão
  EXPECT_TRUE(LerSalaoAtivo());
  EXPECT_TRUE(CaixaModoSalao(" 002 "));
  EXPECT_FALSE(CaixaModoSalao(""));
  EXPECT_EQ(Pedidos().back(), "GET caixas?select=modo&empresa_id=eq.loja-r&numero=eq.001");
  std::string erro;
  ASSERT_TRUE(CarregarConfigSalao(erro)) << erro;
  EXPECT_EQ(ConfigSalao().qtd_mesas, 0);
  EXPECT_DOUBLE_EQ(ConfigSalao().taxa_servico_pct, 10);
  EXPECT_TRUE(ConfigSalao().config_carregada);
  Ajustes({{"qtd_mesas", 5000}, {"taxa_servico_pct", 12.5}});
  ASSERT_TRUE(CarregarConfigSalao(erro)) << erro;
  EXPECT_EQ(ConfigSalao().qtd_mesas, 999);
  EXPECT_DOUBLE_EQ(ConfigSalao().taxa_servico_pct, 12.5);
  EXPECT_EQ(FuncaoVendedor(), "garçom");
  AlterarSessao([](TSessao &x) { x.VendedorId = "v-ze"; });
  EXPECT_EQ(FuncaoVendedor(), "cozinha");
}

TEST_F(Salao, CozinhaEmQualquerGrafiaESoOQueOTicketMostrou) {
  std::string erro;
  std::vector<std::string> setores;
  ASSERT_TRUE(ListarSetores(setores, erro)) << erro;
  EXPECT_EQ(setores, (std::vector<std::string>{"Bar", "Doces"}));

  const std::string m1 = Abrir("1"), m2 = Abrir("2");
  // Os itens que os celulares lançam com o setor escrito de cada jeito, e um sem setor.
  auto item = [&](const std::string &conta, const std::string &nome, json setor, json complementos = nullptr) {
    json l = {{"conta_id", conta}, {"empresa_id", kLojaSalao}, {"nome", nome},
              {"preco", 10},       {"quantidade", 1},          {"vendedor_id", "v-ana"}};
    if (!setor.is_null())
      l["setor_preparo"] = setor;
    if (!complementos.is_null())
      l["complementos"] = complementos;
    const auto r = s.Rest("POST", "/rest/v1/conta_itens?select=id", l.dump(), SessaoToken(), "return=representation");
    EXPECT_EQ(r.status, 201) << r.corpo;
    return r.Json()[0]["id"].get<std::string>();
  };
  const std::string k1 =
      item(m1, "Prato", "Cozinha",
           json::array({{{"tipo", "mais"}, {"nome", "queijo"}}, {{"tipo", "sem"}, {"nome", "Cebola"}}}));
  const std::string k2 = item(m1, "Massa", " cozinha ");
  const std::string k3 = item(m1, "Pão", nullptr);
  const std::string k4 = item(m1, "Sopa", "");
  const std::string b1 = item(m1, "Suco", "Bar");
  const std::string b2 = item(m2, "Caipirinha", "BAR ");
  const std::string k5 = item(m2, "Prato", "COZINHA");

  TKdsTickets t;
  ASSERT_TRUE(CarregarKds("Cozinha", t, erro)) << erro;
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].conta_id, m1);
  EXPECT_EQ(t[0].referencia, "1");
  ASSERT_EQ(t[0].itens.size(), 4u);
  EXPECT_EQ(t[0].itens[0].complementos, "+ queijo, sem cebola");
  EXPECT_EQ(t[0].itens[0].nome_garcom, "Ana");
  EXPECT_EQ(t[0].itens[0].preparo, "novo");
  ASSERT_EQ(t[1].itens.size(), 1u);
  EXPECT_EQ(t[1].itens[0].id, k5);
  TKdsTickets bar;
  ASSERT_TRUE(CarregarKds(" bar", bar, erro)) << erro;
  ASSERT_EQ(bar.size(), 2u);
  EXPECT_EQ(bar[0].itens[0].id, b1);
  EXPECT_EQ(bar[1].itens[0].id, b2);

  // "Tudo pronto" no ticket da cozinha da mesa 1: só os itens que ele mostrou.
  std::vector<std::string> mostrados;
  for (const auto &i : t[0].itens)
    mostrados.push_back(i.id);
  const std::string depois = item(m1, "Prato novo", "Cozinha"); // chegou depois da foto
  s.LimparLog();
  ASSERT_TRUE(MarcarItensProntos(mostrados, erro)) << erro;
  EXPECT_EQ(Pedidos().back(), "PATCH conta_itens?id=in.(" + k1 + "," + k2 + "," + k3 + "," + k4 +
                                  ")&empresa_id=eq.loja-r&status=eq.ativo&preparo=neq.pronto");
  EXPECT_EQ(Linha("conta_itens", k1)["preparo"], "pronto");
  EXPECT_EQ(Linha("conta_itens", b1)["preparo"], "novo");
  EXPECT_EQ(Linha("conta_itens", depois)["preparo"], "novo");
  ASSERT_TRUE(MarcarPreparo(b1, "preparando", erro)) << erro;
  EXPECT_EQ(Linha("conta_itens", b1)["preparo"], "preparando");

  // A conta fechada entre as duas leituras some da cozinha.
  ASSERT_TRUE(FecharConta(m2, "", erro)) << erro;
  ASSERT_TRUE(CarregarKds("", t, erro)) << erro;
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].itens.size(), 1u);
  EXPECT_EQ(t[0].itens[0].id, depois);
}

// Muitas contas com item pendente: a lista das contas vai em partes, e cada endereço fica abaixo de 8 KB.
TEST_F(Salao, CozinhaComMuitasContasPedeEmPartes) {
  json contas = json::array(), itens = json::array();
  for (int i = 0; i < 250; ++i) {
    const std::string id =
        "00000000-0000-4000-8000-" + std::string(12 - std::to_string(i).size(), '0') + std::to_string(i);
    contas.push_back({{"id", id}, {"empresa_id", kLojaSalao}, {"tipo", "mesa"}, {"referencia", std::to_string(i)}});
    itens.push_back({{"conta_id", id}, {"empresa_id", kLojaSalao}, {"nome", "Prato"}, {"setor_preparo", "Cozinha"}});
  }
  s.Semear({{"tabelas", {{"contas", contas}, {"conta_itens", itens}}}});
  s.LimparLog();
  TKdsTickets t;
  std::string erro;
  ASSERT_TRUE(CarregarKds("Cozinha", t, erro)) << erro;
  EXPECT_EQ(t.size(), 250u);
  int partes = 0;
  for (const auto &l : s.Log()) {
    EXPECT_LT(l.value("consulta", "").size() + l.value("caminho", "").size(), 8000u);
    partes += l.value("caminho", "") == "/rest/v1/contas";
  }
  EXPECT_EQ(partes, 3);
}

} // namespace

namespace {

// A loja de restaurante de amostra: o caixa "002" no salão, o garçom lança pelo celular com complementos e a
// cozinha marca, pelo botão de teste que chama o REST como cada um.
TEST(SalaoAmostra, GarcomCaixaECozinha) {
  standin::TServidorTeste s{{true, TARVIO_AMOSTRA_RESTAURANTE, 3600}};
  ASSERT_GT(s.Porta(), 0) << s.UltimoErro();
  DefinirFioPrincipal();
  MarcarRede(true);
  DefinirEnderecos({s.Url(), s.Url(), s.Url(), standin::TServidorTeste::ArquivoCa()});
  const auto t = s.Entrar("caixa@restaurante.tarvio.test", "caixa2025");
  ASSERT_FALSE(t.acesso.empty()) << s.UltimoErro();
  const std::string loja = "0b0c5a2e-0000-4000-8000-000000000101";
  AlterarSessao([&](TSessao &x) {
    x.Token = t.acesso;
    x.Refresh = t.refresh;
    x.EmpresaId = loja;
    x.VendedorId = "vend-r001";
  });
  EXPECT_TRUE(CaixaModoSalao("002"));
  EXPECT_FALSE(CaixaModoSalao("001"));
  std::string erro, m7;
  ASSERT_TRUE(AbrirConta("mesa", "7", 2, 0, 0, erro, m7)) << erro;
  const json r = s.Como("garcom@restaurante.tarvio.test", "POST", "/rest/v1/conta_itens?select=id",
                        {{"conta_id", m7},
                         {"empresa_id", loja},
                         {"produto_id", "pr-01"},
                         {"nome", "Moqueca de peixe"},
                         {"preco", 89.9},
                         {"quantidade", 1},
                         {"setor_preparo", "cozinha"},
                         {"vendedor_id", "vend-r002"},
                         {"complementos", json::array({{{"tipo", "sem"}, {"nome", "Coentro"}}})}},
                        "return=representation");
  ASSERT_EQ(r["status"], 201) << r.dump();
  const std::string item = r["corpo"][0]["id"];
  TKdsTickets tickets;
  ASSERT_TRUE(CarregarKds("Cozinha", tickets, erro)) << erro;
  ASSERT_EQ(tickets.size(), 1u);
  EXPECT_EQ(tickets[0].itens[0].complementos, "sem coentro");
  EXPECT_EQ(tickets[0].itens[0].nome_garcom, "Marcos Garçom");
  const json m =
      s.Como("cozinha@restaurante.tarvio.test", "PATCH", "/rest/v1/conta_itens?id=eq." + item, {{"preparo", "pronto"}});
  EXPECT_EQ(m["status"], 204) << m.dump();
  ASSERT_TRUE(CarregarKds("Cozinha", tickets, erro)) << erro;
  EXPECT_TRUE(tickets.empty());
  AlterarSessao([](TSessao &x) { x.VendedorId = "vend-r003"; });
  EXPECT_EQ(FuncaoVendedor(), "cozinha");
  EsperarFiosAbandonados();
}

} // namespace
