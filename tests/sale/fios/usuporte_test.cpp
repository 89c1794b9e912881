// O suporte remoto contra o servidor substituto: o raio-x e a sua cadência, a chave da loja, a fila de comandos
// (pega, faz, conclui), a pega perdida, a conclusão perdida e o comando longo que não segura as vendas.
#include "sale/usuporte.h"

#include "core/uacessoremoto.h"
#include "core/uatualiza.h"
#include "core/uconfig.h"
#include "core/uvigia.h"
#include "devices/ubalanca.h"
#include "devices/uimpressao.h"
#include "devices/uimpressoras.h"
#include "platform/serial.h"
#include "platform/spooler.h"
#include "sale/urelogio.h"
#include "tests/data/uenviador_teste.h"
#include "tests/devices/fios/simulador_balanca.h"
#include "tests/devices/fios/terminal_alheio.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <map>
#include <set>
#include <sys/stat.h>
#include <thread>

namespace {

using namespace teste_enviador;
using Relogio = std::chrono::steady_clock;

const std::string kAparelho = "aaaaaaaa-0000-4000-8000-000000000001";

class Suporte : public AmbienteEnviador {
  nlohmann::json LojaDoTeste() const override {
    return {{"id", kLoja}, {"nome", "Loja T"}, {"suporte_habilitado", true}};
  }

protected:
  plat::RecordingSpooler spooler;
  void SetUp() override {
    AmbienteEnviador::SetUp();
    LimparSuporte();
    DefinirSpoolerImpressao(&spooler);
    DefinirLeitorNomeImpressora([] { return std::string("Caixa"); });
    plat::serial_test::SetPortList(std::vector<std::string>{});
    // As ferramentas e os processos da máquina ficam de fora: um caixa aberto nela mudaria o raio-x.
    TDesviosAcessoRemoto d;
    d.PastaFerramentas = PastaDados() + "sem-ferramentas";
    d.Processos = [] { return std::vector<plat::ProcessInfo>{}; };
    DesviarAcessoRemoto(d);
    TConfig c = Config();
    c.AparelhoId = kAparelho;
    c.EnvioLigado = true;
    DefinirConfig(c);
    LimparPedidosRelogio();
  }
  void TearDown() override {
    PararEnviador();
    DefinirRodadaSuporte(nullptr);
    EncerrarBalanca();
    LimparEstadoBalanca();
    LimparSuporte();
    DesviarAcessoRemoto({});
    PararImpressao();
    AguardarFiosImpressoras(); // a lista de impressoras do raio-x ainda pode estar lendo o spooler do teste
    plat::serial_test::SetPortList(std::nullopt);
    DefinirLeitorNomeImpressora(nullptr);
    DefinirSpoolerImpressao(nullptr);
    plat::test_clock::Release();
    AmbienteEnviador::TearDown();
  }
  // A rodada fora do fio principal, como no fio do enviador.
  static void Rodada() {
    std::thread t(RodadaSuporte);
    t.join();
  }
  static void Buscar() {
    std::thread t(BuscarComandosSuporte);
    t.join();
  }
  std::string Comando(const std::string &tipo, const json &params = json::object(), const json &aparelho = nullptr) {
    json corpo = {{"tipo", tipo}, {"params", params}};
    if (!aparelho.is_null())
      corpo["aparelho_id"] = aparelho;
    const auto r = s.Chamar("POST", "/_teste/suporte/comando", corpo.dump());
    return r.Json().value("id", "");
  }
  json ComandoPorId(const std::string &id) {
    for (const auto &l : s.Tabela("suporte_comandos"))
      if (l.value("id", "") == id)
        return l;
    return nullptr;
  }
  int Posts(const std::string &tabela) { return Pedidas("/rest/v1/" + tabela, "POST"); }
};

TEST_F(Suporte, RaioXComAsChavesNaOrdemEUmaLinhaPorAparelho) {
  const TJsonSuporte r = MontarRaioX();
  std::vector<std::string> chaves;
  for (auto it = r.begin(); it != r.end(); ++it)
    chaves.push_back(it.key());
  EXPECT_EQ(chaves, (std::vector<std::string>{"empresa_id", "aparelho_id", "app", "versao", "so", "impressora",
                                              "balanca_pasta", "ultimo_erro", "online_em", "extra"}));
  EXPECT_EQ(r["versao"], "nativo-0.1.93");
  EXPECT_EQ(r["so"].get<std::string>().rfind("Linux ", 0), 0u);
  const TJsonSuporte &extra = r["extra"];
  EXPECT_EQ(extra["caixa"], NumeroCaixa());
  EXPECT_TRUE(extra["pendentes"].is_number_integer());
  EXPECT_EQ(extra["saude"]["impressora"], "ok");
  EXPECT_FALSE(extra.contains("antigo_aberto"));

  // Um texto com um byte Latin-1 perdido (num erro de fundo) sobe como UTF-8, e o raio-x sobe mesmo assim.
  RegistrarErroFundo("arquivo cora\xe7\xe3o.json ilegivel");
  ASSERT_TRUE(EnviarRaioX());
  ASSERT_TRUE(EnviarRaioX());
  const json linhas = s.Tabela("suporte_diagnostico");
  ASSERT_EQ(linhas.size(), 1u);
  EXPECT_EQ(linhas[0]["aparelho_id"], kAparelho);
  EXPECT_NE(linhas[0]["ultimo_erro"].get<std::string>().find("cora\xc3\xa7\xc3\xa3o"), std::string::npos);
}

TEST_F(Suporte, CadenciaDoRaioXEDaChave) {
  plat::test_clock::Freeze(50'000'000, plat::NowUtc());
  Rodada();
  EXPECT_EQ(Posts("suporte_diagnostico"), 1);
  Rodada();
  EXPECT_EQ(Posts("suporte_diagnostico"), 1); // 10 minutos entre dois relatórios bons
  plat::test_clock::Advance(599'000);
  Rodada();
  EXPECT_EQ(Posts("suporte_diagnostico"), 1);
  plat::test_clock::Advance(1'000);
  Rodada();
  EXPECT_EQ(Posts("suporte_diagnostico"), 2);
  // Um evento urgente (uma trava) pede o relatório já.
  RegistrarEvento("travou 5 s", true);
  Rodada();
  EXPECT_EQ(Posts("suporte_diagnostico"), 3);
  // Um relatório recusado tenta de novo em 60 s, não em 10 minutos.
  s.FalharProximas("POST", "/rest/v1/suporte_diagnostico", 1, standin::Falha{500, "{}", 0, false, false, false});
  plat::test_clock::Advance(600'000);
  Rodada();
  EXPECT_NE(ErrosFundo().find("raio-x nao subiu: HTTP 500"), std::string::npos);
  plat::test_clock::Advance(60'000);
  Rodada();
  EXPECT_EQ(Posts("suporte_diagnostico"), 5);
  EXPECT_TRUE(SuporteHabilitado());
}

TEST_F(Suporte, ComandosEResultados) {
  struct Caso {
    std::string tipo;
    json params, resultado;
  } casos[] = {
      {"estado", {}, {{"versao", "nativo-0.1.93"}, {"impressora", ""}, {"caixa", NumeroCaixa()}}},
      {"re_sincronizar", {}, {{"ok", true}, {"msg", "pedido de nova sincronizacao aceito"}}},
      {"definir_numero_caixa", {{"numero", "  "}}, {{"ok", false}, {"msg", "params.numero vazio"}}},
      {"definir_numero_caixa", {{"numero", " 007 "}}, {{"ok", true}, {"agora", "007"}}},
      {"reanimar_balanca",
       {},
       {{"ok", false}, {"msg", "reanimar desligado: so diagnostico_balanca e teste_porta (velocidade conhecida)"}}},
      {"forcar_atualizacao",
       {{"canal", " teste "}},
       {{"ok", true},
        {"versao_atual", "nativo-0.1.93"},
        {"msg", "baixando do canal de teste; troca quando o caixa estiver parado"}}},
      {"forcar_atualizacao",
       {{"canal", "estavel"}},
       {{"ok", true},
        {"versao_atual", "nativo-0.1.93"},
        {"msg", "baixando do estavel; troca quando o caixa estiver parado"}}},
      {"imprimir_raw", {{"base64", ""}}, {{"ok", false}, {"msg", "params.base64 vazio ou grande demais"}}},
      {"imprimir_raw",
       {{"base64", std::string(200001, 'A')}},
       {{"ok", false}, {"msg", "params.base64 vazio ou grande demais"}}},
      {"apagar_tudo", {}, {{"ok", false}, {"msg", "comando desconhecido"}}},
  };
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.tipo);
    const std::string id = Comando(c.tipo, c.params);
    Buscar();
    const json l = ComandoPorId(id);
    EXPECT_EQ(l["status"], "ok");
    EXPECT_EQ(l["resultado"], c.resultado);
    EXPECT_FALSE(l["entregue_em"].is_null());
    EXPECT_FALSE(l["concluido_em"].is_null());
  }
  // O pedido de atualização marcou o canal de teste e a troca forçada (o conferidor nem começou aqui).
  EXPECT_TRUE(AtualizacaoForcada());
  EXPECT_TRUE(CanalTeste());
  ZerarAtualizacao();
  EXPECT_TRUE(TomarPedidoCatalogoInteiro());
  std::string numero;
  EXPECT_TRUE(TomarPedidoNumeroCaixa(numero));
  EXPECT_EQ(numero, "007");

  // Exatamente 200000 caracteres de Base64 imprimem, byte a byte.
  std::string bytes;
  for (int i = 0; i < 150000; ++i)
    bytes += static_cast<char>(i * 7);
  static const char *kB64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string b64;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const uint32_t v = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8) | uint8_t(bytes[i + 2]);
    for (int k = 3; k >= 0; --k)
      b64 += kB64[(v >> (6 * k)) & 63];
  }
  ASSERT_EQ(b64.size(), 200000u);
  const std::string id = Comando("imprimir_raw", {{"base64", b64}});
  Buscar();
  EXPECT_EQ(ComandoPorId(id)["resultado"], json({{"ok", true}}));
  EXPECT_EQ(spooler.Data(), bytes);

  // Reinício: só o pedido ao relógio.
  Comando("reiniciar_app");
  Buscar();
  EXPECT_TRUE(TomarPedidoReinicio());
}

TEST_F(Suporte, SoOsComandosDesteAparelhoCincoPorVezMaisVelhosPrimeiro) {
  const std::string outro = Comando("estado", json::object(), "outro-aparelho");
  std::vector<std::string> ids;
  for (int i = 0; i < 7; ++i)
    ids.push_back(Comando("coletar_logs", json::object(), i % 2 ? json(kAparelho) : json()));
  // Um id de aparelho que partiria a lista do filtro não muda o que é buscado.
  TConfig c = Config();
  c.AparelhoId = "x,aparelho_id.eq.outro-aparelho)";
  DefinirConfig(c);
  Buscar();
  c.AparelhoId = kAparelho;
  DefinirConfig(c);
  EXPECT_EQ(ComandoPorId(outro)["status"], "pendente");
  for (int i = 0; i < 7; ++i)
    EXPECT_EQ(ComandoPorId(ids[i])["status"], i % 2 ? "pendente" : "ok") << i;
  // Restam 3 deste aparelho; com mais 4, uma busca faz os 5 mais velhos e deixa 2 para a próxima.
  for (int i = 0; i < 4; ++i)
    ids.push_back(Comando("coletar_logs", json::object(), kAparelho));
  Buscar();
  for (int i = 0; i < 11; ++i)
    EXPECT_EQ(ComandoPorId(ids[i])["status"], i < 9 ? "ok" : "pendente") << i;
  EXPECT_EQ(ComandoPorId(outro)["status"], "pendente");
}

// Um servidor que responde mais linhas do que as 5 pedidas: só as 5 primeiras rodam, as outras ficam pendentes.
TEST_F(Suporte, RespostaComMaisDeCincoLinhasRodaSoCinco) {
  json linhas = json::array();
  std::vector<std::string> ids;
  for (int i = 0; i < 11; ++i) {
    ids.push_back(Comando("coletar_logs"));
    linhas.push_back({{"id", ids.back()}, {"tipo", "coletar_logs"}, {"aparelho_id", nullptr}, {"params", {}}});
  }
  s.FalharProximas("GET", "/rest/v1/suporte_comandos", 1, standin::Falha{200, linhas.dump(), 0, false, false, false});
  Buscar();
  for (int i = 0; i < 11; ++i)
    EXPECT_EQ(ComandoPorId(ids[i])["status"], i < 5 ? "ok" : "pendente") << i;
}

// O número do caixa vindo do suporte segue as regras do campo da tela de abertura: aparado, não vazio, até 20
// caracteres, todos imprimíveis. Recusado, nada é pedido ao relógio e o resultado diz por quê.
TEST_F(Suporte, NumeroDoCaixaComAsRegrasDaTelaDeAbertura) {
  const std::string vinte = "12345678901234567890";
  std::string vinteCedilhas;
  for (int i = 0; i < 20; ++i)
    vinteCedilhas += "\xc3\xa7";
  const std::string longo = "params.numero com mais de 20 caracteres";
  const std::string invisivel = "params.numero com caractere que nao se imprime";
  struct Caso {
    std::string nome;
    json numero;
    std::string aceito, msg; // aceito: o número pedido; msg: o motivo da recusa
  } casos[] = {{"aparado", "  012 ", "012", ""},
               {"inteiro", 7, "7", ""},
               {"20 caracteres", vinte, vinte, ""},
               {"20 caracteres de 2 bytes", vinteCedilhas, vinteCedilhas, ""},
               {"acento e espaco no meio", "Caixa \xc3\x81 2", "Caixa \xc3\x81 2", ""},
               {"so espacos", "   ", "", "params.numero vazio"},
               {"21 caracteres", vinte + "1", "", longo},
               {"quebra de linha", "1\n2", "", invisivel},
               {"tab", "1\t2", "", invisivel},
               {"controle",
                "1\x01"
                "2",
                "", invisivel},
               {"DEL", "1\x7f", "", invisivel},
               {"C1", "1\xc2\x85", "", invisivel},
               {"byte solto", "1\xff", "", invisivel},
               {"sequencia cortada", "1\xc3", "", invisivel}};
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.nome);
    const TJsonSuporte r = ExecutarComandoSuporte("definir_numero_caixa", {{"numero", c.numero}});
    std::string pedido;
    const bool pediu = TomarPedidoNumeroCaixa(pedido);
    if (c.msg.empty()) {
      EXPECT_EQ(r, TJsonSuporte({{"ok", true}, {"agora", c.aceito}}));
      EXPECT_TRUE(pediu);
      EXPECT_EQ(pedido, c.aceito);
    } else {
      EXPECT_EQ(r, TJsonSuporte({{"ok", false}, {"msg", c.msg}}));
      EXPECT_FALSE(pediu);
    }
  }
}

TEST_F(Suporte, PegaSemRespostaNuncaRodaConclusaoPerdidaSobeDepois) {
  // A pega foi gravada e a resposta se perdeu: o comando fica "entregue" e não roda (nem agora nem depois).
  const std::string a = Comando("reiniciar_app");
  s.FalharProximas("PATCH", "/rest/v1/suporte_comandos", 1, GravaECorta());
  Buscar();
  EXPECT_EQ(ComandoPorId(a)["status"], "entregue");
  EXPECT_FALSE(TomarPedidoReinicio());
  Buscar();
  EXPECT_FALSE(TomarPedidoReinicio());

  // A conclusão se perde (o comando longo conclui no seu fio): sobe numa rodada seguinte.
  TSimuladorBalanca muda(0);
  plat::serial_test::SetPortList(std::vector<std::string>{muda.Nome()});
  const std::string b = Comando("teste_porta", {{"porta", muda.Nome()}, {"baud", 9600}});
  Buscar();
  s.FalharProximas("PATCH", "/rest/v1/suporte_comandos", 1, SemResposta());
  const auto fim = Relogio::now() + std::chrono::seconds(20);
  while (ConclusoesPendentes() == 0 && Relogio::now() < fim)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(ConclusoesPendentes(), 1);
  EXPECT_NE(ErrosFundo().find("comando " + b + " sem conclusao"), std::string::npos);
  EXPECT_EQ(ComandoPorId(b)["status"], "entregue");
  Rodada();
  EXPECT_EQ(ConclusoesPendentes(), 0);
  const json l = ComandoPorId(b);
  EXPECT_EQ(l["status"], "ok");
  EXPECT_NE(l["resultado"]["relatorio"].get<std::string>().find(muda.Nome() + " 9600 8N1: 0 bytes"), std::string::npos)
      << l.dump();

  // Um nome que não é porta: nada é aberto.
  const std::string c = Comando("teste_porta", {{"porta", "/dev/null"}, {"baud", "9600"}});
  Buscar();
  LimparSuporte(); // espera o fio
  EXPECT_EQ(ComandoPorId(c)["resultado"], json({{"relatorio", "/dev/null nao abriu (nao e porta serial)"}}));
}

TEST_F(Suporte, DoisCaixasDisputandoOsMesmosComandosCadaUmRodaUmaVez) {
  std::vector<std::string> ids;
  for (int i = 0; i < 12; ++i)
    ids.push_back(Comando("estado"));
  // Dois "caixas" buscando ao mesmo tempo, várias vezes: a pega condicionada a "pendente" decide quem roda. Cada
  // par de buscas leva ao menos um comando (as duas podem ver as mesmas 5 linhas), então 12 buscas de cada bastam
  // para os 12 em qualquer intercalação. Os dois caixas aqui dividem um processo (e a sua única vaga de
  // impressão): cada execução é contada pela conclusão que ela manda, uma por vez que o comando roda.
  std::thread a([] {
    for (int i = 0; i < 12; ++i)
      BuscarComandosSuporte();
  });
  std::thread b([] {
    for (int i = 0; i < 12; ++i)
      BuscarComandosSuporte();
  });
  a.join();
  b.join();
  std::map<std::string, int> conclusoes;
  for (const auto &l : s.Log())
    if (l.value("metodo", "") == "PATCH" && l.value("corpo", "").find("\"concluido_em\"") != std::string::npos)
      ++conclusoes[l.value("consulta", "")];
  for (const std::string &id : ids) {
    EXPECT_EQ(ComandoPorId(id)["status"], "ok");
    EXPECT_EQ(conclusoes["id=eq." + id], 1) << id;
  }
  EXPECT_EQ(conclusoes.size(), ids.size());
}

TEST_F(Suporte, DiagnosticoDaBalancaNaoSeguraAsVendasNemOLogout) {
  TSimuladorBalanca a(0), b(0);
  plat::serial_test::SetPortList(std::vector<std::string>{a.Nome(), b.Nome()});
  const std::string diag = Comando("diagnostico_balanca");
  const auto t0 = Relogio::now();
  Rodada(); // a varredura começa no fio dos comandos longos
  EXPECT_LT(Relogio::now() - t0, std::chrono::seconds(5));
  // Uma venda terminada sobe enquanto a varredura roda.
  Gravar("v1.json", Venda("v1"));
  Envelhecer(fila + "v1.json", 120);
  IniciarEnviador();
  AcordarEnviador();
  const auto fim = Relogio::now() + std::chrono::seconds(25);
  while (!Enviada("v1.json") && Relogio::now() < fim)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(Enviada("v1.json"));
  EXPECT_EQ(ComandoPorId(diag)["status"], "entregue"); // a varredura ainda roda
  const auto t1 = Relogio::now();
  PararEnviador(); // o logout não espera a varredura
  EXPECT_LT(Relogio::now() - t1, std::chrono::seconds(2));
  // Um segundo comando longo fica pendente enquanto o primeiro roda.
  const std::string depois = Comando("teste_porta", {{"porta", a.Nome()}});
  Buscar();
  EXPECT_EQ(ComandoPorId(depois)["status"], "pendente");
  // O fim do programa corta a varredura, que conclui com o que viu.
  EncerrarBalanca();
  LimparSuporte();
  const json r = ComandoPorId(diag);
  EXPECT_EQ(r["status"], "ok");
  EXPECT_EQ(r["resultado"]["varredura"].get<std::string>().rfind("portas " + a.Nome() + ", " + b.Nome() + "\n", 0), 0u)
      << r.dump();
}

// A ferramenta de acesso remoto responde nada, fecha a saída e fica rodando: a rodada do suporte não espera por ela
// no fio do enviador (uma venda feita enquanto isso sobe logo) e o fim do caixa a corta em vez de esperar.
TEST_F(Suporte, FerramentaDeAcessoPresaNaoSeguraAsVendasNemOFim) {
  const std::string pasta = PastaDados() + "ferramentas";
  ASSERT_TRUE(plat::ForceDirectories(pasta));
  const std::string rodando = pasta + "/rodando";
  const std::string ferramenta = pasta + "/lunivo";
  ASSERT_TRUE(plat::WriteFileAtomic(ferramenta, "#!/bin/sh\necho $$ > " + rodando + ".tmp; mv " + rodando + ".tmp " +
                                                    rodando + "\nexec >&-\nexec sleep 20\n"));
  ASSERT_EQ(chmod(ferramenta.c_str(), 0700), 0);
  DesviarAcessoRemoto({"", pasta, 0, [] { return std::vector<plat::ProcessInfo>{}; }});
  LigarSuporte();
  IniciarEnviador(); // a primeira passada já roda a rodada do suporte, que começa a consulta
  auto esperar = [](const std::function<bool()> &cond, int ms) {
    const auto fim = Relogio::now() + std::chrono::milliseconds(ms);
    while (!cond() && Relogio::now() < fim)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return cond();
  };
  ASSERT_TRUE(esperar([&] { return plat::FileExists(rodando); }, 5000));
  std::string pidTexto;
  ASSERT_TRUE(plat::ReadFile(rodando, pidTexto));
  const pid_t pid = std::stoi(pidTexto);

  // Uma venda feita com a ferramenta presa sobe na passada seguinte.
  Gravar("v1.json", Venda("v1"));
  Envelhecer(fila + "v1.json", 120);
  AcordarEnviador();
  EXPECT_TRUE(esperar([&] { return Enviada("v1.json"); }, 4000));
  EXPECT_EQ(Posts("suporte_diagnostico"), 1); // o relatório subiu sem esperar a resposta da ferramenta

  // O fim do caixa: o enviador para e a ferramenta é cortada e recolhida, sem esperar os 8 s dela.
  const auto t0 = Relogio::now();
  PararEnviador();
  EncerrarSuporte();
  EXPECT_LT(Relogio::now() - t0, std::chrono::seconds(2));
  EXPECT_EQ(kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

// O teste de porta remoto e a porta da balança escrita no config.ini: o terminal de alguém (fora da lista de portas)
// e a porta da impressora são recusados com o "nao abriu" da sonda, sem ler, escrever nem mexer no ajuste.
TEST_F(Suporte, TesteDePortaEConfigNaoAbremTerminalNemImpressora) {
  struct Caso {
    const char *nome;
    bool listada, impressora;
    std::string motivo;
  } casos[] = {{"terminal fora da lista", false, false, "fora da lista de portas seriais do caixa"},
               {"porta da impressora", true, true, "porta de impressora"}};
  const TConfig antes = Config();
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.nome);
    TTerminalAlheio terminal;
    const std::string recusa = terminal.Nome() + " nao abriu (" + c.motivo + ")";
    plat::serial_test::SetPortList(c.listada ? std::vector<std::string>{terminal.Nome()} : std::vector<std::string>{});
    spooler.SetDestinations({});
    if (c.impressora)
      spooler.SetDestinations({{"Cupom", "serial:" + terminal.Nome(), true, false}});

    const std::string id = Comando("teste_porta", {{"porta", terminal.Nome()}, {"baud", 9600}});
    Buscar();
    LimparSuporte(); // espera o fio dos comandos longos
    EXPECT_EQ(ComandoPorId(id)["resultado"], json({{"relatorio", recusa}}));

    // A porta da balança vinda do config.ini, como a sessão a liga.
    ASSERT_TRUE(plat::WriteFileAtomic(CaminhoConfig(), "[balanca]\nativa=1\nporta=" + terminal.Nome() +
                                                           "\nbaud=9600\nherdou_antigo=1\n"));
    CarregarConfig();
    const TConfig cfg = Config();
    ASSERT_EQ(cfg.Porta, terminal.Nome());
    IniciarBalanca(cfg.Porta, cfg.Baud);
    const auto fim = Relogio::now() + std::chrono::seconds(5);
    while (!(EstadoBalanca() == TEstadoBalanca::SemPorta && !RelatorioProcuraBalanca().empty()) && Relogio::now() < fim)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Cada sonda da procura (a configurada em cada par, e no modo antigo) foi recusada, nada mais.
    std::string relatorio = RelatorioProcuraBalanca();
    EXPECT_NE(relatorio.find(recusa), std::string::npos) << relatorio;
    for (const std::string &tirar : {std::string(recusa), std::string("[antigo] ")})
      for (auto p = relatorio.find(tirar); p != std::string::npos; p = relatorio.find(tirar))
        relatorio.erase(p, tirar.size());
    EXPECT_EQ(relatorio, "");
    EncerrarBalanca();
    DefinirConfig(antes);

    EXPECT_EQ(terminal.Ajuste(), terminal.AjusteAntes());
    EXPECT_EQ(terminal.Tela().find('\x05'), std::string::npos); // nenhum ENQ
    EXPECT_EQ(terminal.LidoPeloDono(), TTerminalAlheio::kDigitado);
  }
}

} // namespace
