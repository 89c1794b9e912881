// O enviador contra o servidor substituto: cada saída dos envios, a ordem das etapas, duplicados, a função
// de reserva, fiado uma vez, venda cancelada, aviso de entrega, quarentena e o envio na hora.
#include "tests/data/uenviador_teste.h"

#include "tests/data/criacoes_teste.h"

#include <fstream>
#include <functional>
#include <unistd.h>

#include "data/uturno.h"

using namespace teste_enviador;

namespace {

class Enviador : public AmbienteEnviador {};

TEST_F(Enviador, VendaSobeInteiraEVaiParaEnviadasComOId) {
  Gravar("r1.json", Venda("r1"));
  Passada();
  const json p = PedidoDe("r1");
  ASSERT_TRUE(p.is_object());
  const std::string id = p["id"];
  EXPECT_EQ(Linhas("pedido_itens", id), 2);
  EXPECT_EQ(Linhas("pedido_pagamentos", id), 1);
  EXPECT_FALSE(plat::FileExists(fila + "r1.json"));
  ASSERT_TRUE(Enviada("r1.json"));
  EXPECT_EQ(LerJson(fila + "enviadas/r1.json")["local"]["pedido_id"], id);
  EXPECT_EQ(LerStatusEnvio(), "");
}

// Queda depois de o servidor gravar tudo e antes de a venda sair da fila: o reenvio acha o pedido (409),
// não duplica itens, pagamentos nem fiado, e o arquivo vai para "enviadas" com outro nome.
TEST_F(Enviador, ReenvioDoQueOServidorJaTemNaoDuplicaNada) {
  const std::string c = Gravar("r2.json", Venda("r2", {"Dinheiro", "Caderneta"}));
  const std::string copia = Ler(c);
  Passada();
  ASSERT_TRUE(Enviada("r2.json"));
  GravarTexto("r2.json", Ler(fila + "enviadas/r2.json")); // já com fiado_lancado, como o disco estaria
  Passada();
  GravarTexto("r2.json", copia); // a cópia antiga, sem marca nenhuma
  Passada();
  const json p = PedidoDe("r2");
  ASSERT_TRUE(p.is_object());
  EXPECT_EQ(Pedidos().size(), 1u);
  EXPECT_EQ(Linhas("pedido_itens", p["id"]), 2);
  EXPECT_EQ(Linhas("pedido_pagamentos", p["id"]), 2);
  EXPECT_EQ(p["fiado_lancamentos"], 1);
  EXPECT_EQ(s.Chamadas("fiado_lancar_pedido"), 2); // a cópia marcada não chamou de novo
  EXPECT_EQ(Pedidas("/rest/v1/pedidos", "GET"), 2);
  EXPECT_FALSE(plat::FileExists(fila + "r2.json"));
  int copias = 0;
  for (const auto &e : std::filesystem::directory_iterator(fila + "enviadas"))
    copias += e.path().filename().string().rfind("r2.json", 0) == 0;
  EXPECT_EQ(copias, 3);
}

// As saídas do POST em pedidos e da consulta de itens: o que fica, o que sobe, o texto do caixa.
TEST_F(Enviador, SaidasDoEnvioDaVenda) {
  struct Caso {
    const char *nome;
    const char *metodo, *caminho;
    standin::Falha falha;
    bool sobe;
    const char *status; // começo do texto de status
  };
  const std::string acentos(150, 'a');
  std::vector<Caso> casos = {
      {"500 no pedido",
       "POST",
       "/rest/v1/pedidos",
       {500, R"({"code":"XX000","message":"falhou"})"},
       false,
       "Venda recusada (500): "},
      {"403 vai pela função", "POST", "/rest/v1/pedidos", {403, R"({"code":"42501"})"}, true, ""},
      {"42501 num 401 renovado? não: 400 com 42501",
       "POST",
       "/rest/v1/pedidos",
       {400, R"({"code":"42501"})"},
       true,
       ""},
      {"sem conexão", "POST", "/rest/v1/pedidos", SemResposta(), false, "Sem conexão: "},
      {"consulta de itens 500 não posta às cegas",
       "GET",
       "/rest/v1/pedido_itens",
       {500, "{}"},
       false,
       "Itens recusados (500): "},
      {"consulta de pagamentos 401 sem renovar",
       "GET",
       "/rest/v1/pedido_pagamentos",
       {403, "{}"},
       false,
       "Pagamentos recusados (403): "},
      {"itens recusados",
       "POST",
       "/rest/v1/pedido_itens",
       {400, R"({"code":"PGRST204"})"},
       false,
       "Itens recusados (400): "},
      {"401 nos pagamentos: renova e manda uma vez",
       "POST",
       "/rest/v1/pedido_pagamentos",
       {401, R"({"code":"PGRST301"})"},
       true,
       ""},
  };
  int i = 0;
  for (const auto &c : casos) {
    SCOPED_TRACE(c.nome);
    const std::string ref = "s" + std::to_string(i++);
    s.LimparFalhas();
    s.FalharProximas(c.metodo, c.caminho, 1, c.falha);
    Gravar(ref + ".json", Venda(ref));
    DefinirStatusEnvio("");
    Passada();
    EXPECT_EQ(Enviada(ref + ".json"), c.sobe);
    EXPECT_EQ(LerStatusEnvio().rfind(c.status, 0), 0u) << LerStatusEnvio();
    if (!c.sobe) {
      Passada(); // sem a falha, a próxima passada completa o que faltou
      EXPECT_TRUE(Enviada(ref + ".json"));
    }
    const json p = PedidoDe(ref);
    ASSERT_TRUE(p.is_object());
    EXPECT_EQ(Linhas("pedido_itens", p["id"]), 2);
    EXPECT_EQ(Linhas("pedido_pagamentos", p["id"]), 1);
    EXPECT_EQ(LerJson(fila + "enviadas/" + ref + ".json")["local"].value("pedido_id", ""), p["id"]);
  }
}

TEST_F(Enviador, FiadoPelaFuncaoDeReservaEUmaVezSoMesmoComRespostaPerdida) {
  s.FalharProximas("POST", "/rest/v1/pedidos", 5, {403, R"({"code":"42501"})"});
  s.FalharProximas("POST", "/rest/v1/rpc/fiado_lancar_pedido", 1, GravaECorta());
  Gravar("f1.json", Venda("f1", {"Carteira"}));
  Passada(); // o fiado subiu mas a resposta caiu: fica
  EXPECT_FALSE(Enviada("f1.json"));
  EXPECT_EQ(LerStatusEnvio().rfind("Sem conexão: Fiado NAO lancado no cliente", 0), 0u) << LerStatusEnvio();
  Passada();
  ASSERT_TRUE(Enviada("f1.json"));
  const json p = PedidoDe("f1");
  EXPECT_EQ(p["fiado_lancamentos"], 1);
  EXPECT_EQ(Linhas("pedido_itens", p["id"]), 2);
  EXPECT_EQ(LerJson(fila + "enviadas/f1.json")["local"].value("fiado_lancado", ""), "1");
}

// A venda cancelada no caixa chega ao servidor uma vez, cancelada e inteira (itens e pagamentos), sem fiado nem
// aviso: nunca subiu; subiu antes do cancelamento com a resposta perdida ou pela metade (lá é cancelada uma vez);
// subiu já cancelada com a resposta perdida; ou pela função de reserva.
TEST_F(Enviador, VendaCanceladaSobeCanceladaUmaVezSo) {
  struct Caso {
    const char *nome;
    std::function<void(const std::string &ref)> antes; // o que acontece antes de a venda cancelada subir
    int cancelamentos;                                 // quantas vezes o servidor passou o pedido a cancelado
  };
  const auto cancelar = [this](const std::string &ref) {
    json v = Venda(ref, {"Caderneta"});
    v["pedido"]["status"] = "cancelado";
    v["pedido"]["entrega_endereco"] = "Rua A, 1";
    v["local"]["cancelamento"] = {{"motivo", "erro"}, {"quem", "Bia"}, {"codigo", ""}, {"em", IsoAgora()}};
    Gravar(ref + ".json", v);
  };
  // A venda ativa sobe com a falha armada e fica na fila; depois é cancelada.
  const auto ativaComFalha = [this, cancelar](const char *caminho, standin::Falha f) {
    return [this, cancelar, caminho, f](const std::string &ref) {
      json v = Venda(ref, {"Caderneta"});
      v["pedido"]["entrega_endereco"] = "Rua A, 1";
      Gravar(ref + ".json", v);
      s.FalharProximas("POST", caminho, 1, f);
      Passada();
      ASSERT_FALSE(Enviada(ref + ".json"));
      cancelar(ref);
    };
  };
  const std::vector<Caso> casos = {
      {"nunca subiu", cancelar, 0},
      {"resposta do pedido perdida, depois cancelada", ativaComFalha("/rest/v1/pedidos", GravaECorta()), 1},
      {"itens recusados, depois cancelada", ativaComFalha("/rest/v1/pedido_itens", {500, "{}"}), 1},
      {"subiu cancelada com a resposta perdida",
       [this, cancelar](const std::string &ref) {
         cancelar(ref);
         s.FalharProximas("POST", "/rest/v1/pedidos", 1, GravaECorta());
         Passada();
         ASSERT_FALSE(Enviada(ref + ".json"));
       },
       0},
      {"pela função de reserva",
       [this, cancelar](const std::string &ref) {
         cancelar(ref);
         s.FalharProximas("POST", "/rest/v1/pedidos", 1, {403, R"({"code":"42501"})"});
       },
       0},
  };
  int n = 0;
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.nome);
    const std::string ref = "c" + std::to_string(n++);
    c.antes(ref);
    s.LimparFalhas();
    Passada();
    ASSERT_TRUE(Enviada(ref + ".json")) << LerStatusEnvio();
    Passada(); // nada mais a fazer
    int copias = 0;
    for (const json &p : Pedidos())
      copias += p.value("client_ref", "") == ref;
    EXPECT_EQ(copias, 1);
    const json p = PedidoDe(ref);
    ASSERT_TRUE(p.is_object());
    EXPECT_EQ(p["status"], "cancelado");
    EXPECT_EQ(p["cancelamentos"], c.cancelamentos);
    if (c.cancelamentos > 0) {
      EXPECT_EQ(p["motivo_cancelamento"], "erro · liberado por Bia");
    }
    EXPECT_EQ(Linhas("pedido_itens", p["id"]), 2);
    EXPECT_EQ(Linhas("pedido_pagamentos", p["id"]), 1);
    EXPECT_EQ(p["fiado_lancamentos"], 0);
    EXPECT_EQ(p["avisos"], 0);
    EXPECT_EQ(LerJson(fila + "enviadas/" + ref + ".json")["local"].value("pedido_id", ""), p["id"]);
  }
}

TEST_F(Enviador, AvisoDeEntregaSoNaJanelaDe20MinutosEUmaVez) {
  json nova = Venda("e1"), velha = Venda("e2");
  nova["pedido"]["entrega_endereco"] = "Rua C, 3";
  nova["pedido"]["criado_em"] = IsoAgora(-5 * 60);
  velha["pedido"]["entrega_endereco"] = "Rua D, 4";
  velha["pedido"]["criado_em"] = IsoAgora(-25 * 60);
  Gravar("e1.json", nova);
  Gravar("e2.json", velha);
  Passada();
  EXPECT_EQ(PedidoDe("e1")["avisos"], 1);
  EXPECT_EQ(PedidoDe("e2")["avisos"], 0);
  EXPECT_EQ(LerJson(fila + "enviadas/e1.json")["local"].value("avisado", ""), "1");
  GravarTexto("e1.json", Ler(fila + "enviadas/e1.json"));
  Passada();
  EXPECT_EQ(PedidoDe("e1")["avisos"], 1);
}

TEST_F(Enviador, DuplicadoSo23505OuSemCodigo) {
  struct Caso {
    int status;
    const char *corpo;
    bool ok;
  };
  const std::vector<Caso> casos = {
      {409, R"({"code":"23505","message":"duplicate key value violates unique constraint"})", true},
      {409, R"({"code":"23503","message":"insert or update on table violates foreign key constraint"})", false},
      {409, "", true},
      {400, R"({"code":"23505"})", true},
      {400, R"({"code":"PGRST204"})", false},
      {201, "", true},
  };
  int i = 0;
  for (const auto &c : casos) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.corpo);
    const std::string nome = "m" + std::to_string(i++) + ".mov";
    Gravar(nome, {{"id", nome}, {"empresa_id", kLoja}, {"caixa_sessao_id", "t1"}, {"tipo", "sangria"}});
    s.LimparFalhas();
    s.FalharProximas("POST", "/rest/v1/caixa_movimentacoes", 1, {c.status, c.corpo});
    Passada();
    EXPECT_EQ(plat::FileExists(fila + nome + ".ok"), c.ok);
    if (c.ok)
      EXPECT_EQ(Ler(fila + nome + ".ok"), "enviado");
    else
      EXPECT_EQ(LerStatusEnvio().rfind("Movimento recusado (" + std::to_string(c.status) + "): ", 0), 0u);
    plat::WriteFileAtomic(fila + nome + ".ok", "enviado"); // fora do caminho dos próximos
  }
}

// Ordem das etapas; um recusado não segura o próximo; sem conexão segura o resto da passada.
TEST_F(Enviador, OrdemDasEtapasERecusadoNaoSeguraOsOutros) {
  const json mov = {{"empresa_id", kLoja}, {"caixa_sessao_id", "t1"}, {"tipo", "reforco"}, {"valor", 10}};
  Gravar("abertura-t1.abre", {{"id", "t1"}, {"empresa_id", kLoja}, {"vendedor_id", ""}, {"valor_abertura", 50}});
  Gravar("B.mov", mov);
  Gravar("a.mov", mov);
  Gravar("x.json", Venda("x"));
  Gravar("fechamento-t1.fecha", {{"caixa_sessao_id", "t1"},
                                 {"fechado_em", IsoAgora()},
                                 {"valor_fechamento_esperado", 60},
                                 {"observacao_fechamento", "{}"}});
  Gravar("outra.mov", {{"empresa_id", "outra-loja"}, {"tipo", "reforco"}});
  Gravar("z.aborta", {{"id", "z"}, {"empresa_id", kLoja}});
  s.FalharProximas("POST", "/rest/v1/caixa_sessoes", 1, SemResposta());
  Passada(); // sem conexão na abertura: nada mais sobe
  EXPECT_EQ(s.Log().size(), 1u);
  EXPECT_EQ(LerStatusEnvio().rfind("Sem conexão: ", 0), 0u);

  s.LimparLog();
  s.FalharProximas("POST", "/rest/v1/caixa_sessoes", 1, {201, ""});
  s.FalharProximas("POST", "/rest/v1/caixa_movimentacoes", 1, {500, "ruim"});
  s.FalharProximas("POST", "/rest/v1/caixa_movimentacoes", 1, {201, ""});
  s.FalharProximas("PATCH", "/rest/v1/caixa_sessoes*", 1, {200, "[]"});
  Passada();
  std::vector<std::string> ordem;
  for (const auto &l : s.Log())
    ordem.push_back(l.value("metodo", "") + " " + l.value("caminho", ""));
  ASSERT_GE(ordem.size(), 5u);
  EXPECT_EQ(ordem[0], "POST /rest/v1/caixa_sessoes");
  EXPECT_EQ(ordem[1], "POST /rest/v1/caixa_movimentacoes");
  EXPECT_EQ(ordem[2], "POST /rest/v1/caixa_movimentacoes");
  EXPECT_EQ(ordem[3], "POST /rest/v1/pedidos");
  EXPECT_EQ(ordem.back(), "PATCH /rest/v1/caixa_sessoes");
  EXPECT_EQ(json::parse(s.Log()[0]["corpo"].get<std::string>())["vendedor_id"], "v1");
  EXPECT_FALSE(plat::FileExists(fila + "a.mov.ok")); // "a" antes de "B": recusado
  EXPECT_TRUE(plat::FileExists(fila + "B.mov.ok"));
  EXPECT_FALSE(plat::FileExists(fila + "outra.mov.ok"));
  EXPECT_TRUE(plat::FileExists(fila + "fechamento-t1.fecha.ok"));
  EXPECT_TRUE(plat::FileExists(fila + "z.aborta"));
  EXPECT_FALSE(plat::FileExists(fila + "z.aborta.ok"));
  const json corpo = json::parse(s.Log().back()["corpo"].get<std::string>());
  EXPECT_EQ(corpo, json({{"fechado_em", corpo["fechado_em"]},
                         {"valor_fechamento_esperado", 60},
                         {"valor_fechamento_informado", 0},
                         {"observacao_fechamento", "{}"}}));
}

// O fechamento espera a abertura ter subido, e não sobe o de outra loja.
TEST_F(Enviador, FechamentoSoDepoisDaAberturaDestaLoja) {
  const json fecha = {{"caixa_sessao_id", "t9"}, {"fechado_em", IsoAgora()}};
  Gravar("fechamento-t9.fecha", fecha);
  Gravar("abertura-t9.abre", {{"id", "t9"}, {"empresa_id", kLoja}, {"vendedor_id", "v1"}});
  s.FalharProximas("POST", "/rest/v1/caixa_sessoes", 1, {500, "recusada"});
  Passada();
  EXPECT_EQ(Pedidas("/rest/v1/caixa_sessoes", "PATCH"), 0);
  EXPECT_FALSE(plat::FileExists(fila + "fechamento-t9.fecha.ok"));

  Gravar("fechamento-t8.fecha", {{"caixa_sessao_id", "t8"}});
  Gravar("abertura-t8.abre", {{"id", "t8"}, {"empresa_id", "outra"}});
  plat::WriteFileAtomic(fila + "abertura-t8.abre.ok", "enviado");
  s.FalharProximas("POST", "/rest/v1/caixa_sessoes", 1, {201, ""});
  s.FalharProximas("PATCH", "/rest/v1/caixa_sessoes*", 5, {200, "[]"});
  Passada();
  EXPECT_TRUE(plat::FileExists(fila + "fechamento-t9.fecha.ok"));
  EXPECT_FALSE(plat::FileExists(fila + "fechamento-t8.fecha.ok"));
  EXPECT_EQ(Pedidas("/rest/v1/caixa_sessoes", "PATCH"), 1);
}

// Entrada ruim: lixo velho vai para a quarentena, lixo novo espera, tipos errados ficam com o nome no status,
// o arquivo enorme não é lido; as outras vendas passam.
TEST_F(Enviador, EntradaRuimNaoSeguraAFila) {
  Envelhecer(GravarTexto("a-lixo.json", "{\"pedido\": [1, 2"), 120);
  GravarTexto("b-lixo-novo.json", "nada disso");
  Gravar("c-tipos.json", {{"pedido", "texto"}, {"itens", 3}, {"pagamentos", json::array()}});
  {
    std::string grande = "{\"pedido\":{},\"itens\":[\"";
    grande += std::string(50u << 20, 'x');
    grande += "\"],\"pagamentos\":[]}";
    Envelhecer(GravarTexto("d-grande.json", grande), 120);
  }
  Gravar("e-boa.json", Venda("e-boa"));
  Passada();
  EXPECT_TRUE(Enviada("e-boa.json"));
  EXPECT_TRUE(plat::FileExists(fila + "b-lixo-novo.json"));
  EXPECT_TRUE(plat::FileExists(fila + "c-tipos.json"));
  EXPECT_FALSE(plat::FileExists(fila + "a-lixo.json"));
  EXPECT_FALSE(plat::FileExists(fila + "d-grande.json"));
  int separados = 0;
  for (const auto &e : std::filesystem::directory_iterator(fila + "corrompidas"))
    separados += e.path().filename().string().rfind("a-lixo.json.", 0) == 0 ||
                 e.path().filename().string().rfind("d-grande.json.", 0) == 0;
  EXPECT_EQ(separados, 2);
  EXPECT_NE(ErrosFundo().find("arquivo estragado na fila separado: a-lixo.json"), std::string::npos);
  // O de tipos errados fica registrado uma vez só, com o nome.
  Passada();
  const std::string erros = ErrosFundo();
  const auto pos = erros.find("c-tipos.json");
  ASSERT_NE(pos, std::string::npos);
  EXPECT_EQ(erros.find("c-tipos.json", pos + 1), std::string::npos);
}

// Um arquivo que não se deixa ler (de outro usuário, ou o disco devolve erro) não segura as vendas seguintes, e o
// status segue dizendo qual é mesmo depois de uma venda boa na mesma passada.
TEST_F(Enviador, ArquivoIlegivelNaoSeguraAFilaEFicaNoStatus) {
  struct Caso {
    const char *nome;
    bool soSemRoot;
    void (*trancar)(const std::string &caminho);
  };
  const std::vector<Caso> casos = {
      // Sem permissão de leitura: root lê mesmo assim.
      {"de outro usuário", true, [](const std::string &c) { chmod(c.c_str(), 0); }},
      // Um arquivo cuja leitura falha com EIO, para qualquer usuário: a memória do processo a partir do
      // endereço 0, que nunca está mapeado.
      {"leitura com erro", false,
       [](const std::string &c) {
         std::filesystem::remove(c);
         std::filesystem::create_symlink("/proc/self/mem", c);
       }},
  };
  for (const auto &c : casos) {
    SCOPED_TRACE(c.nome);
    if (c.soSemRoot && geteuid() == 0)
      continue;
    const std::string ref = std::string("a-trancada-") + (c.soSemRoot ? "1" : "2");
    const std::string trancada = Gravar(ref + ".json", Venda(ref));
    c.trancar(trancada);
    std::string dados;
    ASSERT_FALSE(plat::ReadFile(trancada, dados));
    const std::string boa = "b-boa-" + ref;
    Gravar(boa + ".json", Venda(boa));
    DefinirStatusEnvio("");
    Passada();
    EXPECT_TRUE(Enviada(boa + ".json"));
    EXPECT_TRUE(plat::FileExists(trancada));
    EXPECT_NE(LerStatusEnvio().find(ref + ".json"), std::string::npos) << LerStatusEnvio();
    // Consertado o arquivo, a passada seguinte o manda e o status limpa.
    std::filesystem::remove(trancada);
    Gravar(ref + ".json", Venda(ref));
    Passada();
    EXPECT_TRUE(Enviada(ref + ".json"));
    EXPECT_EQ(LerStatusEnvio(), "");
  }
}

TEST_F(Enviador, TextoDaRecusaCortadoSemPartirUmCaractere) {
  // 159 bytes e depois "é": o corte em 160 cairia no meio.
  const std::string corpo = std::string(159, 'a') + "é fim";
  s.FalharProximas("POST", "/rest/v1/pedidos", 1, {422, corpo});
  Gravar("u.json", Venda("u"));
  Passada();
  EXPECT_EQ(LerStatusEnvio(), "Venda recusada (422): " + std::string(159, 'a'));
}

TEST_F(Enviador, ClientRefVaiCodificadoNaConsulta) {
  const std::string ref = "a+b&c=d é";
  Gravar("q.json", Venda(ref));
  Passada();
  GravarTexto("q.json", Ler(fila + "enviadas/q.json"));
  Passada(); // 409: acha o id pela consulta
  EXPECT_FALSE(plat::FileExists(fila + "q.json"));
  EXPECT_EQ(Pedidos().size(), 1u);
  bool achou = false;
  for (const auto &l : s.Log())
    achou |= l.value("consulta", "") == "client_ref=eq." + ref + "&select=id";
  EXPECT_TRUE(achou);
}

TEST_F(Enviador, EnviarVendaAgora) {
  std::string final, id, erro;
  // Nem na fila nem em enviadas.
  EXPECT_FALSE(EnviarVendaAgora(fila + "nada.json", final, id, erro));
  EXPECT_EQ(erro, "O servidor recusou a venda.");

  const std::string c = Gravar("n1.json", Venda("n1"));
  ASSERT_TRUE(EnviarVendaAgora(c, final, id, erro)) << erro;
  EXPECT_EQ(final, fila + "enviadas/n1.json");
  EXPECT_EQ(id, PedidoDe("n1")["id"]);

  // O fio mandou antes: usa a cópia de "enviadas", sem rede.
  Gravar("n2.json", Venda("n2"));
  Passada();
  s.LimparLog();
  ASSERT_TRUE(EnviarVendaAgora(c.substr(0, c.size() - 7) + "n2.json", final, id, erro)) << erro;
  EXPECT_EQ(final, fila + "enviadas/n2.json");
  EXPECT_EQ(id, PedidoDe("n2")["id"]);
  EXPECT_TRUE(s.Log().empty());

  s.FalharProximas("POST", "/rest/v1/pedidos", 1, SemResposta());
  EXPECT_FALSE(EnviarVendaAgora(Gravar("n3.json", Venda("n3")), final, id, erro));
  EXPECT_EQ(final, fila + "n3.json");
  EXPECT_FALSE(erro.empty());
}

// O registro na ordem da venda (pedido, itens, pagamentos, local, status_fila; cada objeto na ordem dele): cada
// regravação guarda a ordem, e o pedido sobe nela. Sem "local", ele entra no lugar dele.
TEST_F(Enviador, RegravarAVendaGuardaAOrdemDasChaves) {
  using ojson = nlohmann::ordered_json;
  std::ifstream arq(std::string(TARVIO_FIXTURES) + "/enviador/venda-em-ordem.json");
  const ojson venda = ojson::parse(arq);
  const std::string ref = venda["pedido"]["client_ref"];
  auto chaves = [](const ojson &o) {
    std::vector<std::string> k;
    for (auto it = o.begin(); it != o.end(); ++it)
      k.push_back(it.key());
    return k;
  };
  const std::vector<std::string> topo = {"pedido", "itens", "pagamentos", "local", "status_fila"};
  ASSERT_EQ(chaves(venda), topo);

  const std::string c = GravarTexto(ref + ".json", venda.dump() + "\n");
  ASSERT_TRUE(GravarLocal(c, "nfce", "autorizada"));
  ojson esperado = venda;
  esperado["local"]["nfce"] = "autorizada";
  EXPECT_EQ(Ler(c), esperado.dump() + "\n");

  Passada();
  ASSERT_TRUE(Enviada(ref + ".json"));
  const ojson enviada = ojson::parse(Ler(fila + "enviadas/" + ref + ".json"));
  EXPECT_EQ(chaves(enviada), topo);
  EXPECT_EQ(enviada["pedido"], venda["pedido"]);
  EXPECT_EQ(chaves(enviada["pedido"]), chaves(venda["pedido"]));
  EXPECT_EQ(chaves(enviada["pagamentos"][0]), chaves(venda["pagamentos"][0]));
  std::vector<std::string> local = chaves(venda["local"]);
  for (const char *k : {"nfce", "envio_itens", "envio_pagamentos", "pedido_id"})
    local.push_back(k);
  EXPECT_EQ(chaves(enviada["local"]), local);
  for (const auto &l : s.Log()) {
    if (l["caminho"] == "/rest/v1/pedidos" && l["metodo"] == "POST") {
      EXPECT_EQ(chaves(ojson::parse(l["corpo"].get<std::string>())), chaves(venda["pedido"]));
    }
  }

  ojson semLocal = venda;
  semLocal.erase("local");
  const std::string c2 = GravarTexto("sem-local.json", semLocal.dump());
  ASSERT_TRUE(GravarLocal(c2, "nfce", "x"));
  EXPECT_EQ(chaves(ojson::parse(Ler(c2))), topo);
}

TEST_F(Enviador, GravarLocalSegueAVendaEnviadaENuncaRecria) {
  const std::string c = Gravar("g.json", Venda("g"));
  Passada();
  ASSERT_TRUE(Enviada("g.json"));
  EXPECT_TRUE(GravarLocal(c, "nfce", "autorizada"));
  EXPECT_FALSE(plat::FileExists(c));
  EXPECT_EQ(LerJson(fila + "enviadas/g.json")["local"]["nfce"], "autorizada");
  EXPECT_FALSE(GravarLocal(fila + "sumiu.json", "nfce", "x"));
  EXPECT_FALSE(plat::FileExists(fila + "sumiu.json"));
}

TEST_F(Enviador, ContarPendentesPelaIdade) {
  TCriacoesDeTeste criacoes;
  const auto relogioEm = [](double segundosUnix) {
    plat::test_clock::Release();
    plat::test_clock::Freeze(plat::GetTickCount64(), 25569.0 + segundosUnix / 86400.0);
  };
  Gravar("p1.json", Venda("p1"));
  const double antes = criacoes.Nascer(fila + "p1.json");
  Gravar("p2.json", Venda("p2"));
  const double p2 = criacoes.Nascer(fila + "p2.json");
  GravarTexto("p3.json.tmp", "x");
  Gravar("m.mov", json::object());
  relogioEm(p2);
  EXPECT_EQ(ContarPendentes(0), 2);
  EXPECT_EQ(ContarPendentes(60), 0);
  relogioEm(p2 + 61);
  EXPECT_EQ(ContarPendentes(60), 2);

  // Regravada (a marca antes de cada tentativa de envio), a venda nasce de novo no disco: conta a primeira vez
  // que foi vista, senão uma venda que não sobe sumiria da contagem a cada tentativa.
  ASSERT_TRUE(plat::DeleteFile(fila + "p2.json"));
  ASSERT_TRUE(GravarLocal(fila + "p1.json", "envio_itens", "respondido"));
  const double depois = criacoes.Nascer(fila + "p1.json");
  // O relógio entre as duas: 60 s depois da primeira, menos de 60 s depois da regravação.
  relogioEm(antes + 60 + (depois - antes) / 2);
  EXPECT_EQ(ContarPendentes(60), 1);
  plat::test_clock::Release();
}

// Sem a marca de envio gravada na venda, os itens não saem (um POST sem marca poderia ser dobrado depois).
TEST_F(Enviador, VendaQueNaoSeDeixaMarcarNaoMandaItens) {
  Gravar("k.json", Venda("k"));
  // Um diretório no lugar do ".tmp": a regravação da venda falha, para root também.
  std::filesystem::create_directory(fila + "k.json.tmp");
  Passada();
  EXPECT_EQ(Pedidas("/rest/v1/pedido_itens", "POST"), 0);
  EXPECT_FALSE(Enviada("k.json"));
  EXPECT_NE(LerStatusEnvio().find("k.json"), std::string::npos) << LerStatusEnvio();
  std::filesystem::remove(fila + "k.json.tmp");
  Passada();
  ASSERT_TRUE(Enviada("k.json"));
  const json p = PedidoDe("k");
  EXPECT_EQ(Linhas("pedido_itens", p["id"]), 2);
  EXPECT_EQ(Linhas("pedido_pagamentos", p["id"]), 1);
}

// O fechamento com um id de turno hostil acha a abertura pelo nome seguro (e só a abertura desse turno).
TEST_F(Enviador, FechamentoComIdHostilAchaAAberturaPeloNomeSeguro) {
  std::ifstream arq(std::string(TARVIO_FIXTURES) + "/turno/ids-hostis.json");
  const json ids = json::parse(arq);
  for (const auto &j : ids) {
    const std::string id = j;
    SCOPED_TRACE(json(id).dump());
    for (const auto &e : std::filesystem::directory_iterator(fila))
      if (e.is_regular_file())
        std::filesystem::remove(e.path());
    Gravar(NomeAbertura(id), {{"id", id}, {"empresa_id", kLoja}, {"vendedor_id", "v1"}});
    plat::WriteFileAtomic(fila + NomeAbertura(id) + ".ok", "enviado");
    Gravar(NomeFechamento(id), {{"caixa_sessao_id", id}, {"fechado_em", IsoAgora()}});
    s.LimparLog();
    s.FalharProximas("PATCH", "/rest/v1/caixa_sessoes*", 1, {200, "[]"});
    Passada();
    EXPECT_TRUE(plat::FileExists(fila + NomeFechamento(id) + ".ok"));
    ASSERT_EQ(Pedidas("/rest/v1/caixa_sessoes", "PATCH"), 1);
    EXPECT_EQ(s.Log().back()["consulta"], "id=eq." + id + "&fechado_em=is.null");
  }
  // Outro id com o mesmo nome seguro: a abertura achada não é a deste turno.
  Gravar(NomeAbertura("a/b"), {{"id", "a_b"}, {"empresa_id", kLoja}});
  plat::WriteFileAtomic(fila + NomeAbertura("a/b") + ".ok", "enviado");
  Gravar(NomeFechamento("a/b"), {{"caixa_sessao_id", "a/b"}, {"fechado_em", IsoAgora()}});
  s.LimparLog();
  Passada();
  EXPECT_EQ(Pedidas("/rest/v1/caixa_sessoes", "PATCH"), 0);
  EXPECT_FALSE(plat::FileExists(fila + NomeFechamento("a/b") + ".ok"));
}

TEST_F(Enviador, SemEmpresaOuComEnvioDesligadoNaoFazNada) {
  Gravar("w.json", Venda("w"));
  Entrar("");
  Passada();
  EXPECT_TRUE(s.Log().empty());
  EXPECT_TRUE(plat::FileExists(fila + "w.json"));
}

// ---- a marca de envio dos itens e dos pagamentos (relógio de teste) ----

class MarcaDeEnvio : public AmbienteEnviador {
protected:
  void SetUp() override {
    AmbienteEnviador::SetUp();
    plat::test_clock::Freeze(plat::GetTickCount64(), plat::NowUtc());
  }
  void TearDown() override {
    plat::test_clock::Release();
    AmbienteEnviador::TearDown();
  }
  static void Avancar(int segundos) { plat::test_clock::Advance(uint64_t(segundos) * 1000); }
  static std::string Iso(int deslocamentoSeg) { return UtcParaIso(plat::NowUtc() + deslocamentoSeg / 86400.0); }
  json Local(const std::string &ref) {
    const std::string nome = ref + ".json";
    return LerJson(plat::FileExists(fila + nome) ? fila + nome : fila + "enviadas/" + nome)["local"];
  }
};

// Uma marca mais nova que o tempo de vida de um pedido: nem a consulta sai (ela não veria um POST ainda a
// caminho); passado esse tempo, a conferência roda e manda uma vez. Marca no futuro ou ilegível recomeça a espera.
TEST_F(MarcaDeEnvio, MarcaRecenteEsperaOPostAnteriorAcabar) {
  struct Caso {
    const char *nome;
    const char *chave;
    int idade;         // segundos, quando texto é nulo
    const char *texto; // a marca como está no arquivo
    bool espera, remarca;
  };
  const std::vector<Caso> casos = {
      {"itens há 10 s", "envio_itens", 10, nullptr, true, false},
      {"itens há 119 s", "envio_itens", kVidaPedidoSeg - 1, nullptr, true, false},
      {"itens no limite", "envio_itens", kVidaPedidoSeg, nullptr, false, false},
      {"pagamentos há 10 s", "envio_pagamentos", 10, nullptr, true, false},
      {"no futuro: o relógio voltou", "envio_itens", -3600, nullptr, true, true},
      {"ilegível", "envio_pagamentos", 0, "ontem", true, true},
      {"respondido", "envio_itens", 0, "respondido", false, false},
  };
  int i = 0;
  for (const auto &c : casos) {
    SCOPED_TRACE(c.nome);
    const std::string ref = "marca" + std::to_string(i++);
    const std::string marca = c.texto ? c.texto : Iso(-c.idade);
    json v = Venda(ref);
    v["local"][c.chave] = marca;
    Gravar(ref + ".json", v);
    const std::string tabela =
        std::string("/rest/v1/pedido_") + (c.chave == std::string("envio_itens") ? "itens" : "pagamentos");
    s.LimparLog();
    DefinirStatusEnvio("");
    Passada();
    if (c.espera) {
      EXPECT_EQ(Pedidas(tabela), 0);
      EXPECT_FALSE(Enviada(ref + ".json"));
      EXPECT_NE(LerStatusEnvio().find(ref + ".json"), std::string::npos) << LerStatusEnvio();
      EXPECT_EQ(Local(ref)[c.chave], c.remarca ? Iso(0) : marca);
      // A espera conta da marca (ou da remarcação): um segundo antes do fim ainda espera.
      Avancar(kVidaPedidoSeg - 1 - (c.remarca ? 0 : c.idade));
      Passada();
      EXPECT_FALSE(Enviada(ref + ".json"));
      Avancar(1);
      Passada();
    }
    ASSERT_TRUE(Enviada(ref + ".json"));
    const json p = PedidoDe(ref);
    EXPECT_EQ(Linhas("pedido_itens", p["id"]), 2);
    EXPECT_EQ(Linhas("pedido_pagamentos", p["id"]), 1);
    EXPECT_EQ(Local(ref)["envio_itens"], "respondido");
    EXPECT_EQ(Local(ref)["envio_pagamentos"], "respondido");
  }
}

// O servidor segura o POST, grava e a resposta cai: a venda espera o tempo de vida de um pedido, confere, acha as
// linhas e não manda de novo. Linhas a mais lá (um POST atrasado que também chegou) viram um evento, uma vez.
TEST_F(MarcaDeEnvio, GravouERespostaCaiuConfereDepoisSemDobrar) {
  struct Caso {
    const char *tabela;
    int aMais; // linhas que um POST atrasado também pôs lá
  };
  int i = 0;
  for (const Caso &c : {Caso{"pedido_itens", 0}, Caso{"pedido_pagamentos", 0}, Caso{"pedido_itens", 2}}) {
    const std::string ref = "caiu" + std::to_string(i++);
    SCOPED_TRACE(ref + " " + c.tabela);
    const std::string caminho = std::string("/rest/v1/") + c.tabela;
    standin::Falha f = GravaECorta();
    f.atrasoMs = 300;
    s.FalharProximas("POST", caminho, 1, f);
    const json venda = Venda(ref);
    Gravar(ref + ".json", venda);
    Passada();
    EXPECT_EQ(LerStatusEnvio().rfind("Sem conexão: ", 0), 0u) << LerStatusEnvio();
    const std::string id = PedidoDe(ref)["id"];
    const json linhas = venda[c.tabela == std::string("pedido_itens") ? "itens" : "pagamentos"];
    ASSERT_EQ(Linhas(c.tabela, id), int(linhas.size())); // gravou
    const std::string chave = c.tabela == std::string("pedido_itens") ? "envio_itens" : "envio_pagamentos";
    EXPECT_EQ(Local(ref)[chave], Iso(0));
    if (c.aMais > 0) {
      json dobra = linhas;
      for (auto &l : dobra)
        l["pedido_id"] = id;
      ASSERT_EQ(s.Rest("POST", caminho, dobra.dump(), SessaoToken(), "return=minimal").status, 201);
    }

    s.LimparLog();
    Passada(); // mesma hora: espera
    Avancar(kVidaPedidoSeg);
    Passada();
    ASSERT_TRUE(Enviada(ref + ".json"));
    EXPECT_EQ(Pedidas(caminho, "POST"), 0);
    EXPECT_EQ(Linhas(c.tabela, id), int(linhas.size()) + c.aMais);
    EXPECT_EQ(Linhas("pedido_itens", id) + Linhas("pedido_pagamentos", id), 3 + c.aMais);
    const std::string evento = "venda " + ref + ".json: o servidor tem " +
                               std::to_string(linhas.size() + size_t(c.aMais)) + " linhas em " + c.tabela +
                               ", a venda tem " + std::to_string(linhas.size());
    auto eventos = [&] {
      const std::string log = Ler(PastaDados() + "eventos.log");
      int n = 0;
      for (size_t p = log.find(evento); p != std::string::npos; p = log.find(evento, p + 1))
        ++n;
      return n;
    };
    EXPECT_EQ(eventos(), c.aMais > 0 ? 1 : 0);
    // Conferida, a venda não espera nem avisa de novo (a cópia de "enviadas" de volta na fila).
    EXPECT_EQ(Local(ref)[chave], "respondido");
    GravarTexto(ref + ".json", Ler(fila + "enviadas/" + ref + ".json"));
    Passada();
    EXPECT_FALSE(plat::FileExists(fila + ref + ".json"));
    EXPECT_EQ(eventos(), c.aMais > 0 ? 1 : 0);
    EXPECT_EQ(Linhas(c.tabela, id), int(linhas.size()) + c.aMais);
  }
}

} // namespace

namespace {

// A conta do salão depois do pedido: ligada ao pedido quando o fim da venda a baixou; baixada aqui, já com o pedido,
// quando a baixa do fim da venda ficou sem resposta. Sem resposta de novo, a venda espera na fila.
TEST_F(Enviador, ContaDoSalaoLigadaOuBaixadaComOPedido) {
  struct Caso {
    const char *nome;
    const char *status;      // a conta no servidor
    const char *pedidoAntes; // pedido já ligado por outro caixa
    bool baixar;             // a marca da baixa sem resposta
    bool pedidoFica;         // o pedido ligado ao fim é o desta venda
  };
  const Caso casos[] = {
      {"baixada no fim da venda", "fechada", "", false, true},
      {"a baixa não chegou", "aberta", "", true, true},
      {"a baixa chegou sem resposta", "fechada", "", true, true},
      {"outro caixa cobrou", "fechada", "ped-outro", true, false},
  };
  int n = 0;
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.nome);
    const std::string conta = "00000000-0000-4000-8000-00000000010" + std::to_string(++n);
    json linha = {{"id", conta},
                  {"empresa_id", kLoja},
                  {"tipo", "mesa"},
                  {"referencia", std::to_string(n)},
                  {"status", c.status}};
    if (*c.pedidoAntes)
      linha["pedido_id"] = c.pedidoAntes;
    s.Semear({{"tabelas", {{"contas", json::array({linha})}}}});
    const std::string ref = "s" + std::to_string(n);
    json v = Venda(ref);
    v["local"]["conta_id"] = conta;
    if (c.baixar)
      v["local"]["conta_baixar"] = "1";
    Gravar(ref + ".json", v);
    Passada();
    ASSERT_TRUE(Enviada(ref + ".json")) << LerStatusEnvio();
    const json p = PedidoDe(ref);
    for (const auto &l : s.Tabela("contas")) {
      if (l["id"] != conta)
        continue;
      EXPECT_EQ(l["status"], "fechada");
      EXPECT_EQ(l["pedido_id"], c.pedidoFica ? p["id"] : json(c.pedidoAntes));
    }
    EXPECT_EQ(LerJson(fila + "enviadas/" + ref + ".json")["local"].value("conta_ligada", ""), "1");
  }

  // A baixa repetida sem resposta de novo: a venda fica e a próxima passada termina.
  const std::string conta = "00000000-0000-4000-8000-000000000199";
  s.Semear({{"tabelas", {{"contas", json::array({{{"id", conta}, {"empresa_id", kLoja}, {"status", "aberta"}}})}}}});
  json v = Venda("s9");
  v["local"]["conta_id"] = conta;
  v["local"]["conta_baixar"] = "1";
  Gravar("s9.json", v);
  s.FalharProximas("PATCH", "/rest/v1/contas", 1, {0, "", 0, true});
  Passada();
  EXPECT_FALSE(Enviada("s9.json"));
  Passada();
  ASSERT_TRUE(Enviada("s9.json")) << LerStatusEnvio();
  for (const auto &l : s.Tabela("contas")) {
    if (l["id"] == conta) {
      EXPECT_EQ(l["status"], "fechada");
      EXPECT_EQ(l["pedido_id"], PedidoDe("s9")["id"]);
    }
  }
}

} // namespace
