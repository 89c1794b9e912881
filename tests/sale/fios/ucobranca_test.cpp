// Roda também sob TSan: o fio da cobrança e o da tela se cruzam em cada caso.
// A cobrança na maquininha com um provedor roteirizado (o transporte das chamadas trocado) e o relógio de teste:
// a rota de cada forma, a configuração e o cache, as respostas de ChamarMaquininha, cada passagem do ciclo da
// cobrança, o fio passado que não escreve e cancela o que criou, e o arquivo das cobranças da venda em curso.
#include <gtest/gtest.h>

#include "core/net/usessao.h"
#include "core/uconfig.h"
#include "core/upasta.h"
#include "data/ufila.h"
#include "platform/canvas.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "sale/ucobranca.h"
#include "tests/comum/base64.h"
#include "tests/comum/maior_alocacao.h"
#include "tests/comum/pasta_dados_teste.h"
#include "tests/comum/png_zeros.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

using nlohmann::json;

namespace {

// Builds a transport result that counts as delivered (Ok set) with the given status and the JSON
// serialized as the body. Failures carried in the body, such as "ok": false or a 400 status, are
// still built here; RespostasDaChamada expects ChamarMaquininha to reject both.
TResultado Resposta(const json &j, int status = 200) {
  TResultado r;
  r.Ok = true;
  r.Status = status;
  r.Resposta = j.dump();
  return r;
}
// A failed transport result with a timeout text. RespostasDaChamada expects this case to set the
// no-response flag, while the refused connection below leaves it clear. Later tests use that
// difference to tell "maybe reached the terminal" apart from "never left".
TResultado SemResposta() {
  TResultado r;
  r.Erro = "ESocketError: O servidor ficou 12000 ms sem responder.";
  return r;
}
// A failed transport result for a refused connection. RespostasDaChamada expects its text to be
// passed through unchanged, with the no-response flag false.
TResultado Recusada() {
  TResultado r;
  r.Erro = "ESocketError: Connect to [127.0.0.1]:9 failed.";
  return r;
}

// O provedor roteirizado: respostas em fila por rota (sem a query); sem roteiro, a resposta padrão da rota.
class Provedor {
public:
  // One recorded call: method, route with the query removed, the query on its own, the parsed body
  // and the timeout given by the caller. An empty body is stored as JSON null, and a body that
  // does not parse is stored as a discarded value rather than throwing.
  struct Chamado {
    std::string metodo, rota, consulta;
    json corpo;
    int tempoMs;
  };

  // Records the call and takes the next scripted answer for its route while holding the lock, then
  // runs that answer after the lock is released. A scripted function can therefore block, as in
  // FioPassadoCancelaENaoEscreve, without freezing Chamados() or calls from other threads. A route
  // with nothing queued gets Padrao.
  TResultado Atender(const TChamada &c) {
    // With no '?', find returns npos: substr(0, npos) keeps the whole path and the query is
    // recorded as "".
    const auto q = c.Caminho.find('?');
    const std::string rota = c.Caminho.substr(0, q);
    std::function<TResultado()> antes;
    {
      std::unique_lock<std::mutex> l(m_);
      chamados_.push_back({c.Metodo, rota, q == std::string::npos ? "" : c.Caminho.substr(q + 1),
                           c.Corpo.empty() ? json() : json::parse(c.Corpo, nullptr, false), c.TempoMs});
      // operator[] creates an empty queue for a route seen for the first time, so unscripted
      // routes fall through to Padrao.
      auto &fila = roteiro_[rota];
      if (!fila.empty()) {
        antes = std::move(fila.front());
        fila.pop_front();
      }
    }
    if (antes)
      return antes();
    return Padrao(rota);
  }

  // Queues a fixed answer, captured by copy. Each queued entry answers exactly one call, in FIFO
  // order per route, so scripting the same route twice answers its first and second calls.
  void Roteiro(const std::string &rota, TResultado r) {
    std::lock_guard<std::mutex> l(m_);
    roteiro_[rota].push_back([r] { return r; });
  }
  // Queues an answer computed at call time. It runs on the calling thread, which is the charge
  // thread when the charge code is the caller.
  void Roteiro(const std::string &rota, std::function<TResultado()> f) {
    std::lock_guard<std::mutex> l(m_);
    roteiro_[rota].push_back(std::move(f));
  }
  // Returns a copy, so callers can walk it while the charge thread keeps adding calls under the
  // lock.
  std::vector<Chamado> Chamados() {
    std::lock_guard<std::mutex> l(m_);
    return chamados_;
  }
  // "POST /api/pdv/stone/cobrar" ...
  std::vector<std::string> Rotas() {
    // Call order is arrival order. Ciclo drops the first entry, the creation, and compares the
    // rest.
    std::vector<std::string> r;
    for (const auto &c : Chamados())
      r.push_back(c.metodo + " " + c.rota);
    return r;
  }
  // Clears both the record and the script. Script left over from one table case would otherwise
  // answer calls in the next case.
  void Reiniciar() {
    std::lock_guard<std::mutex> l(m_);
    chamados_.clear();
    roteiro_.clear();
  }

private:
  // The answers used when nothing is scripted. Creation routes return fixed ids ("ord-1", "int-1",
  // "pix-1"). Any route containing "status", which includes pix-status, answers "pending and not
  // finished", so a consultation that is not scripted never ends a charge. Everything else, such
  // as cancel or config, gets a bare ok:true.
  static TResultado Padrao(const std::string &rota) {
    if (rota == "/api/pdv/stone/cobrar")
      return Resposta({{"ok", true}, {"orderId", "ord-1"}});
    if (rota == "/api/maquininha/cobrar")
      return Resposta({{"ok", true}, {"intentId", "int-1"}});
    if (rota == "/api/maquininha/pix")
      return Resposta({{"ok", true}, {"id", "pix-1"}, {"qrCodeBase64", ""}, {"copiaECola", "000201PIX"}});
    if (rota.find("status") != std::string::npos)
      return Resposta({{"ok", true}, {"aprovado", false}, {"finalizado", false}});
    return Resposta({{"ok", true}});
  }
  // Guards chamados_ and roteiro_; Atender runs on the charge thread while the test reads and
  // scripts from its own thread.
  std::mutex m_;
  std::vector<Chamado> chamados_;
  // Route to the queue of pending answers. Routes are matched without the query.
  std::map<std::string, std::deque<std::function<TResultado()>>> roteiro_;
};

// Route constants shared by the scripts and by the expected call strings in Ciclo.
const char *const kStatusStone = "/api/pdv/stone/status";
const char *const kCancelStone = "/api/pdv/stone/cancelar";
const char *const kCobrarStone = "/api/pdv/stone/cobrar";
const char *const kStatusPix = "/api/maquininha/pix-status";
const char *const kCancelMp = "/api/maquininha/cancelar";

// A status answer; "aprovado" and "finalizado" together give approved (true, true), refused
// (false, true) or still pending (false, false).
TResultado Status(bool aprovado, bool finalizado) {
  return Resposta({{"ok", true}, {"aprovado", aprovado}, {"finalizado", finalizado}});
}

class Cobranca : public ::testing::Test {
protected:
  TPastaDadosTeste pasta;
  Provedor provedor;

  // The clock is frozen first so every charge timer starts from a known point. The store "loja-t"
  // and terminal "001" set here name the files read by Diario and by the cache and leftovers
  // tests.
  void SetUp() override {
    plat::test_clock::Freeze(50'000'000, plat::EncodeDateTime(2025, 3, 10, 14, 0, 0));
    TSessao s;
    s.EmpresaId = "loja-t";
    DefinirSessao(s);
    DefinirNumeroCaixa("001");
    TConfig c = Config();
    c.MaquininhaIntegrada = true;
    DefinirConfig(c);
    // Every terminal call goes to the scripted provider. The lambda captures this, which is why
    // TearDown stops the charge threads before it clears the transport.
    DefinirTransporteMaquininha([this](const TChamada &c) { return provedor.Atender(c); });
  }
  // Order matters: the open charge is closed and its threads stopped before the transport is
  // removed and the config reset, so no late call can reach a destroyed provider or an altered
  // config.
  void TearDown() override {
    EncerrarCobranca();
    PararCobrancas();
    DefinirTransporteMaquininha(nullptr);
    DefinirConfigMaquininha({});
    TConfig c = Config();
    c.MaquininhaIntegrada = false;
    DefinirConfig(c);
    DefinirSessao(TSessao{});
    plat::test_clock::Release();
  }

  // Espera o fio acabar o que estava fazendo e voltar a esperar (ou acabar). Não é a espera de um timer: o relógio
  // da cobrança é o de teste, e o fio é acordado na hora.
  static void Assentar(uint64_t depoisDe = UINT64_MAX) {
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Polls the thread's waiting flag and pass counter until the thread is idle again or gone.
    // With depoisDe, idle is not enough: the counter must have moved past the value read before
    // the action. For example, with Voltas() at 5 before a step, this returns only once the thread
    // waits again with a count of 6 or more.
    for (;;) {
      uint64_t voltas = 0;
      const bool parado = FioCobrancaEsperando(voltas);
      if (FiosCobrancaVivos() == 0 || (parado && (depoisDe == UINT64_MAX || voltas > depoisDe)))
        return;
      // An ASSERT inside a void helper ends only this helper; the failure is still recorded and
      // the test goes on after the call.
      ASSERT_LT(std::chrono::steady_clock::now(), limite) << "o fio da cobrança não assentou";
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  // Reads only the pass counter and ignores the waiting flag; Passo takes it before acting so
  // Assentar can wait for a later pass.
  static uint64_t Voltas() {
    uint64_t v = 0;
    FioCobrancaEsperando(v);
    return v;
  }
  // Um passo do roteiro: "consulta" (passam 2,5 s), "esc", "enter", "+<n>s" (o relógio anda n segundos).
  static void Passo(const std::string &p) {
    // The counter is read before acting so that a pass that was already under way cannot be taken
    // as the reaction to this step.
    const uint64_t antes = Voltas();
    if (p == "consulta") {
      // 2.5 s of test clock makes a consultation due; the thread is woken here and again below,
      // and the extra wake does no harm.
      plat::test_clock::Advance(2500);
      CutucarFioCobranca();
    } else if (p == "esc") {
      PedirCancelamentoCobranca();
    } else if (p == "enter") {
      PedirCobrancaPorFora();
    } else if (p[0] == '+') {
      // "+31" moves the clock 31000 ms. It returns without waking the thread and without waiting,
      // so the elapsed time is seen by whichever step comes next, as in "+31" followed by "enter".
      plat::test_clock::Advance(uint64_t(std::stoi(p.substr(1))) * 1000);
      return;
    }
    CutucarFioCobranca();
    Assentar(antes);
  }
  // Wakes the thread every millisecond until the state matches or 10 s pass. The final EXPECT then
  // reports the actual state on timeout instead of hanging.
  static void EsperarEstado(int estado) {
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (static_cast<int>(EstadoCobranca()) != estado && std::chrono::steady_clock::now() < limite) {
      CutucarFioCobranca();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(static_cast<int>(EstadoCobranca()), estado);
  }
  // The journal of this sale's charges, named after the store and terminal set in SetUp.
  std::string Diario() const {
    std::string s;
    plat::ReadFile(PastaDados() + "cobrancas-loja-t-001.json", s);
    return s;
  }
};

// ---- rota ----

TEST_F(Cobranca, RotaDaForma) {
  // provedor 0 means no route, 1 the Stone terminal and 2 Mercado Pago; tipo is the provider's
  // payment type or "" when there is no route.
  struct Caso {
    const char *nome;
    TConfigMaquininha cfg;
    bool integrada;
    const char *forma;
    int provedor;
    const char *tipo;
  };
  // TConfigMaquininha fields in order are Stone list, Mp on, Pix via Mp and Mp list, as compared
  // one by one in ConfiguracaoECache. The lists are comma-wrapped so each form is matched as
  // ",name,". Here Mercado Pago lists debit, yet the first case expects debit to get no route
  // while Stone is on.
  const TConfigMaquininha stoneCredito{",credito,", true, false, ",debito,"};
  const TConfigMaquininha mp{"", true, true, ",debito,credito,"};
  const TConfigMaquininha mpSemPix{"", true, false, ",debito,credito,"};
  const TConfigMaquininha mpDesligado{"", false, true, ",debito,credito,pix,"};
  const TConfigMaquininha stoneTudo{",debito,credito,pix,voucher,", false, false, ""};
  const std::vector<Caso> casos = {
      {"Stone só crédito: débito nem vai ao Mercado Pago", stoneCredito, true, "Cartão de Débito", 0, ""},
      {"Stone só crédito: crédito", stoneCredito, true, "Cartão de Crédito", 1, "credit_card"},
      {"Pix na tela pelo Mercado Pago", mp, true, "Pix", 2, "pix"},
      {"Pix sem pixViaMp e fora da lista", mpSemPix, true, "Pix", 0, ""},
      {"Mercado Pago débito", mp, true, "Cartão de Débito", 2, "debit_card"},
      {"Voucher nunca vai ao Mercado Pago", mp, true, "Voucher", 0, ""},
      {"Mercado Pago desligado", mpDesligado, true, "Cartão de Crédito", 0, ""},
      {"Stone voucher", stoneTudo, true, "Voucher", 1, "voucher"},
      {"Stone Pix", stoneTudo, true, "Pix", 1, "pix"},
      {"Dinheiro nunca", stoneTudo, true, "Dinheiro", 0, ""},
      {"Caderneta nunca", mp, true, "Caderneta", 0, ""},
      {"integrada desligada", stoneTudo, false, "Cartão de Crédito", 0, ""},
  };
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.nome);
    DefinirConfigMaquininha(c.cfg);
    TConfig cfg = Config();
    cfg.MaquininhaIntegrada = c.integrada;
    DefinirConfig(cfg);
    // Both outputs start as junk, so the checks prove that RotaDaForma writes 0 and "" even when
    // it returns false.
    int p = -1;
    std::string tipo = "lixo";
    EXPECT_EQ(RotaDaForma(c.forma, p, tipo), c.provedor != 0);
    EXPECT_EQ(p, c.provedor);
    EXPECT_EQ(tipo, c.tipo);
  }
}

// ---- configuração e cache ----

TEST_F(Cobranca, ConfiguracaoECache) {
  struct Caso {
    const char *nome;
    // cacheAntes is the raw text of the cache file before loading; cacheDepois is what the file
    // must hold afterwards.
    std::string cacheAntes; // "" = sem arquivo
    TResultado stone, mp;
    TConfigMaquininha esperada;
    std::string cacheDepois; // "" = o mesmo de antes
  };
  const json stoneLigada = {{"ok", true}, {"ativo", true}, {"formas", {"debito", "credito"}}};
  const json mpPix = {{"ok", true}, {"ativo", true}, {"pixViaMp", true}, {"formas", {"credito"}}};
  // A cache in which only Mercado Pago is on, used to tell cached values from defaults when both
  // calls fail.
  const std::string cacheMp = R"({"stone":"","mp":true,"pix":false,"mpf":",voucher,"})";
  const std::vector<Caso> casos = {
      {"as listas juntadas",
       "",
       Resposta(stoneLigada),
       Resposta(mpPix),
       {",debito,credito,", true, true, ",credito,"},
       R"({"mp":true,"mpf":",credito,","pix":true,"stone":",debito,credito,"})"},
      {"lista vazia vira vazio; formas que não são lista dão o padrão",
       "",
       Resposta({{"ok", true}, {"ativo", true}, {"formas", json::array()}}),
       Resposta({{"ok", true}, {"ativo", true}, {"formas", "debito"}}),
       {"", true, false, ",debito,credito,"},
       R"({"mp":true,"mpf":",debito,credito,","pix":false,"stone":""})"},
      {"Stone inativa ignora as formas",
       "",
       Resposta({{"ok", true}, {"ativo", false}, {"formas", {"debito"}}}),
       Resposta({{"ok", false}}),
       {"", false, false, ",debito,credito,"},
       R"({"mp":false,"mpf":",debito,credito,","pix":false,"stone":""})"},
      {"as duas falham: vale o cache, que fica",
       cacheMp,
       SemResposta(),
       Recusada(),
       {"", true, false, ",voucher,"},
       ""},
      {"cache sem chaves: os padrões", "{}", SemResposta(), SemResposta(), {"", false, false, ",debito,credito,"}, ""},
      {"uma falha e a outra responde: regrava com o cache no lugar da que falhou",
       cacheMp,
       SemResposta(),
       Resposta(mpPix),
       {"", true, true, ",credito,"},
       R"({"mp":true,"mpf":",credito,","pix":true,"stone":""})"},
      {"cache estragado conta como nenhum",
       "[1,",
       SemResposta(),
       SemResposta(),
       {"", false, false, ",debito,credito,"},
       ""},
  };
  const std::string caminho = PastaDados() + "maquininha-loja-t-001.json";
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.nome);
    // Each case starts from its own cache file or from none, never from the file the previous case
    // wrote.
    plat::DeleteFile(caminho);
    if (!c.cacheAntes.empty()) {
      ASSERT_TRUE(plat::WriteFileAtomic(caminho, c.cacheAntes));
    }
    // Preloading junk means any field left over from the earlier config would show up in the
    // checks.
    DefinirConfigMaquininha({",lixo,", true, true, ",lixo,"}); // nada do que havia fica
    provedor.Roteiro("/api/pdv/stone/config", c.stone);
    provedor.Roteiro("/api/maquininha/config", c.mp);
    CarregarConfigMaquininha();
    const TConfigMaquininha r = ConfigMaquininha();
    EXPECT_EQ(r.Stone, c.esperada.Stone);
    EXPECT_EQ(r.Mp, c.esperada.Mp);
    EXPECT_EQ(r.Pix, c.esperada.Pix);
    EXPECT_EQ(r.Mpf, c.esperada.Mpf);
    std::string depois;
    plat::ReadFile(caminho, depois);
    // An unchanged cache is compared byte for byte, so "left alone" includes a missing file
    // staying missing. A rewritten cache is compared as parsed JSON, so key order and spacing do
    // not matter.
    if (c.cacheDepois.empty())
      EXPECT_EQ(depois, c.cacheAntes);
    else
      EXPECT_EQ(json::parse(depois), json::parse(c.cacheDepois));
  }
}

TEST_F(Cobranca, ConfiguracaoPorLojaECaixaComNomesCodificados) {
  // Store and terminal names with a slash, a space and "..". The query must percent-encode the
  // terminal ("a/ 1" becomes "a%2F%201"), and the cache file name turns each such character into
  // "_": "../loja" gives "___loja" and "a/ 1" gives "a__1".
  DefinirNumeroCaixa("a/ 1");
  TSessao s = Sessao();
  s.EmpresaId = "../loja";
  DefinirSessao(s);
  provedor.Roteiro("/api/pdv/stone/config", Resposta({{"ok", true}, {"ativo", true}, {"formas", {"pix"}}}));
  CarregarConfigMaquininha();
  EXPECT_EQ(provedor.Chamados().at(0).consulta, "caixa=a%2F%201");
  EXPECT_TRUE(plat::FileExists(PastaDados() + "maquininha-___loja-a__1.json"));
  // Outro par sem cache e sem rede: nada do anterior.
  DefinirNumeroCaixa("002");
  // A new store and terminal pair with no cache and no network must fall back to the defaults, not
  // to the config loaded for the previous pair.
  provedor.Roteiro("/api/pdv/stone/config", SemResposta());
  provedor.Roteiro("/api/maquininha/config", SemResposta());
  CarregarConfigMaquininha();
  EXPECT_EQ(ConfigMaquininha().Stone, "");
  EXPECT_FALSE(ConfigMaquininha().Mp);
  EXPECT_EQ(ConfigMaquininha().Mpf, ",debito,credito,");
}

// ---- ChamarMaquininha ----

TEST_F(Cobranca, RespostasDaChamada) {
  struct Caso {
    const char *nome;
    TResultado r;
    bool ok;
    const char *erro;
    bool semResposta;
  };
  // Default-constructed: not Ok and no error text. The table expects the generic no-connection
  // message and the no-response flag set.
  TResultado semErro;
  const std::vector<Caso> casos = {
      {"ok", Resposta({{"ok", true}}), true, "", false},
      {"ok falso com erro", Resposta({{"ok", false}, {"erro", "Maquininha offline."}}), false, "Maquininha offline.",
       false},
      {"ok falso sem erro", Resposta({{"ok", false}}), false, "Falha ao falar com a maquininha (200).", false},
      {"status 400 com ok verdadeiro", Resposta({{"ok", true}}, 400), false, "Falha ao falar com a maquininha (400).",
       false},
      {"não é objeto", Resposta(json::array({1})), false, "Falha ao falar com a maquininha (200).", false},
      {"texto qualquer",
       [] {
         TResultado r;
         r.Ok = true;
         r.Status = 500;
         r.Resposta = "<html>";
         return r;
       }(),
       false, "Falha ao falar com a maquininha (500).", false},
      {"sem resposta", SemResposta(), false, "ESocketError: O servidor ficou 12000 ms sem responder.", true},
      {"conexão recusada", Recusada(), false, "ESocketError: Connect to [127.0.0.1]:9 failed.", false},
      {"falha sem texto", semErro, false, "Sem conexão com o servidor.", true},
  };
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.nome);
    provedor.Roteiro("/api/teste", c.r);
    json j;
    std::string erro;
    // The flag starts opposite to the expected value, so each case proves ChamarMaquininha writes
    // it in both directions.
    bool sem = !c.semResposta;
    // GET with an empty body and a 1000 ms timeout. The JSON output and the error text are checked
    // through the out-parameters.
    EXPECT_EQ(ChamarMaquininha("GET", "/api/teste", "", 1000, j, erro, &sem), c.ok);
    EXPECT_EQ(erro, c.erro);
    EXPECT_EQ(sem, c.semResposta);
  }
}

// ---- o ciclo da cobrança ----

TEST_F(Cobranca, Ciclo) {
  // Each case scripts answers, starts a 2590-cent charge, then applies steps as in Passo. It
  // checks the final numeric state (by the case names, 4 approved, 5 cancelled, 7 charged
  // outside), that the thread is not busy, the message, and every call made after the creation.
  struct Caso {
    const char *nome;
    int provedor;
    const char *tipo;
    std::vector<std::pair<std::string, TResultado>> roteiro;
    std::vector<std::string> passos;
    int estado;
    std::vector<std::string> chamadas; // depois da criação
    const char *mensagem = nullptr;
  };
  // The three status shapes: pending (false, false), approved (true, true) and refused (false,
  // true).
  const auto pendente = Status(false, false), aprovado = Status(true, true), recusado = Status(false, true);
  const auto naoCancelou = Resposta({{"ok", false}, {"erro", "não deu"}});
  // Expected call strings in the form that Provedor::Rotas produces.
  const std::string gs = std::string("GET ") + kStatusStone, pc = std::string("POST ") + kCancelStone;
  const std::string gp = std::string("GET ") + kStatusPix, pm = std::string("POST ") + kCancelMp;
  const std::vector<Caso> casos = {
      {"aprovada na consulta",
       1,
       "credit_card",
       {{kStatusStone, pendente}, {kStatusStone, aprovado}},
       {"consulta", "consulta"},
       4,
       {gs, gs}},
      {"recusada na consulta",
       1,
       "credit_card",
       {{kStatusStone, recusado}},
       {"consulta"},
       3,
       {gs},
       "Pagamento não aprovado. Tente de novo ou escolha outra forma."},
      {"consulta que falha não muda nada", 1, "debit_card", {{kStatusStone, SemResposta()}}, {"consulta"}, 2, {gs}},
      {"sem tempo passado não consulta", 1, "debit_card", {}, {"+2"}, 2, {}},
      {"criação recusada: Esc fecha na hora",
       1,
       "credit_card",
       {{kCobrarStone, Resposta({{"ok", false}, {"erro", "Stone fora do ar."}})}},
       {"esc"},
       5,
       {}},
      {"criação recusada: Enter cobra por fora na hora",
       1,
       "credit_card",
       {{kCobrarStone, Resposta({{"ok", false}, {"erro", "Stone fora do ar."}})}},
       {"enter"},
       7,
       {}},
      {"criação sem resposta: confira a maquininha",
       1,
       "credit_card",
       {{kCobrarStone, SemResposta()}},
       {},
       3,
       {},
       "Confira a maquininha: a cobrança pode ter chegado nela."},
      {"criação sem resposta: Enter só aos 30 s",
       1,
       "credit_card",
       {{kCobrarStone, SemResposta()}},
       {"enter", "+29", "enter"},
       3,
       {}},
      {"criação sem resposta: aos 31 s Enter cobra por fora",
       1,
       "credit_card",
       {{kCobrarStone, SemResposta()}},
       {"+31", "enter"},
       7,
       {}},
      {"criação ok sem id conta como sem resposta",
       1,
       "credit_card",
       {{kCobrarStone, Resposta({{"ok", true}})}},
       {},
       3,
       {},
       "Confira a maquininha: a cobrança pode ter chegado nela."},
      {"Esc: cancela e consulta, não aprovada", 1, "debit_card", {}, {"esc"}, 5, {pc, gs}},
      {"Esc cruza com a aprovação: conta", 1, "debit_card", {{kStatusStone, aprovado}}, {"esc"}, 4, {pc, gs}},
      {"Esc com a consulta sem resposta: cancelada",
       1,
       "debit_card",
       {{kStatusStone, SemResposta()}},
       {"esc"},
       5,
       {pc, gs}},
      {"Enter aos 10 s não faz nada (só a consulta que já era devida)",
       1,
       "credit_card",
       {},
       {"+10", "enter"},
       2,
       {gs}},
      {"Enter aos 31 s: consulta, cancela, por fora", 1, "credit_card", {}, {"+31", "enter"}, 7, {gs, pc}},
      {"Enter aos 31 s e a maquininha aprovou: sem cancelar",
       1,
       "credit_card",
       {{kStatusStone, aprovado}},
       {"+31", "enter"},
       4,
       {gs}},
      {"Enter aos 31 s sem falar com a maquininha",
       1,
       "credit_card",
       {{kStatusStone, SemResposta()}},
       {"+31", "enter"},
       3,
       {gs},
       "Não consegui falar com a maquininha agora. Confira no aparelho se o cliente pagou antes de cobrar por fora."},
      {"Enter aos 31 s e o cancelamento falha: nunca por fora",
       1,
       "credit_card",
       {{kCancelStone, naoCancelou}},
       {"+31", "enter"},
       3,
       {gs, pc},
       "Não consegui cancelar na maquininha: cancele nela antes de cobrar por fora."},
      {"Enter aos 31 s e o cliente pagou no cancelamento",
       1,
       "credit_card",
       {{kCancelStone, Resposta({{"ok", false}, {"pago", true}})}},
       {"+31", "enter"},
       4,
       {gs, pc}},
      {"Enter aos 31 s com a cobrança já recusada: por fora sem cancelar",
       1,
       "credit_card",
       {{kStatusStone, recusado}},
       {"+31", "enter"},
       7,
       {gs}},
      {"Pix: Esc cancela no banco", 2, "pix", {}, {"esc"}, 5, {pm}},
      {"Pix: cancelamento recusado fica no aviso",
       2,
       "pix",
       {{kCancelMp, naoCancelou}},
       {"esc"},
       6,
       {pm, gp},
       "Não consegui cancelar este Pix no banco. Peça ao cliente para NÃO pagar este código \xE2\x80\x94 ele ainda "
       "vale por alguns minutos."},
      {"Pix: no aviso segue consultando e o pagamento conta",
       2,
       "pix",
       {{kCancelMp, naoCancelou}, {kStatusPix, pendente}, {kStatusPix, aprovado}},
       {"esc", "consulta"},
       4,
       {pm, gp, gp}},
      {"Pix: segundo Esc fecha", 2, "pix", {{kCancelMp, naoCancelou}}, {"esc", "esc"}, 5, {pm, gp}},
      {"Pix: o banco diz que já foi pago",
       2,
       "pix",
       {{kCancelMp, Resposta({{"ok", false}, {"pago", true}})}},
       {"esc"},
       4,
       {pm}},
      {"Pix: cancelamento recusado mas pago na consulta",
       2,
       "pix",
       {{kCancelMp, naoCancelou}, {kStatusPix, aprovado}},
       {"esc"},
       4,
       {pm, gp}},
      {"Pix: Enter nunca cobra por fora", 2, "pix", {}, {"+31", "enter"}, 2, {gp}},
      {"Mercado Pago cartão aprovado",
       2,
       "credit_card",
       {{"/api/maquininha/status", aprovado}},
       {"consulta"},
       4,
       {"GET /api/maquininha/status"}},
  };
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.nome);
    for (const auto &[rota, r] : c.roteiro)
      provedor.Roteiro(rota, r);
    IniciarCobranca(c.provedor, c.tipo, "", 2590, "ref-venda");
    // No depoisDe: waiting for the first idle state is enough to know the creation call was made.
    Assentar();
    const size_t criacao = provedor.Chamados().size();
    // Exactly one call, the creation, must happen before any step; the later comparison relies on
    // dropping it.
    ASSERT_EQ(criacao, 1u);
    for (const auto &p : c.passos)
      Passo(p);
    const TInstantaneoCobranca e = InstantaneoCobranca();
    EXPECT_EQ(static_cast<int>(e.Estado), c.estado);
    EXPECT_FALSE(e.Ocupado);
    if (c.mensagem) {
      EXPECT_EQ(e.Mensagem, c.mensagem);
    }
    std::vector<std::string> depois = provedor.Rotas();
    // Drops the creation call and keeps only the calls caused by the steps.
    depois.erase(depois.begin());
    EXPECT_EQ(depois, c.chamadas);
    // Threads are stopped before Reiniciar, so a late call from this case cannot fall into the
    // next case's record or use its script.
    EncerrarCobranca();
    PararCobrancas();
    provedor.Reiniciar();
  }
}

// Os corpos e os prazos de cada chamada.
TEST_F(Cobranca, CorposDasChamadas) {
  // Four charges started one after another, each while the previous one is still open. The last, a
  // Pix, is then cancelled with Esc. That is four creations, three cancels of the replaced charges
  // and one Esc cancel.
  IniciarCobranca(1, "debit_card", "", 2590, "ref");
  Assentar();
  IniciarCobranca(1, "credit_card", "Maria \"Zé\"", 100, "ref");
  Assentar();
  IniciarCobranca(2, "voucher", "Maria", 700, "ref");
  Assentar();
  IniciarCobranca(2, "pix", "Maria", 2590, "ref");
  Assentar();
  Passo("esc");
  const auto ch = provedor.Chamados();
  ASSERT_GE(ch.size(), 7u);
  std::vector<Provedor::Chamado> stone;
  for (const auto &c : ch)
    if (c.rota == kCobrarStone)
      stone.push_back(c);
  ASSERT_EQ(stone.size(), 2u);
  // The Stone body for debit: "debito", one instalment, and null for an empty customer name. The
  // call uses a 12 s timeout.
  EXPECT_EQ(stone[0].corpo, json::parse(R"({"caixa":"001","valorCentavos":2590,"tipo":"debito","parcelas":1,
                                           "nomeCliente":null})"));
  EXPECT_EQ(stone[0].tempoMs, 12000);
  // The name is sent as given, quotes included; the JSON layer escapes it.
  EXPECT_EQ(stone[1].corpo["nomeCliente"], "Maria \"Zé\"");
  EXPECT_EQ(stone[1].corpo["tipo"], "credito");
  // Cada uma foi substituída com a cobrança aberta: o fio dela a cancela.
  int cancelamentos = 0;
  std::string pix;
  for (const auto &c : ch) {
    // Only the voucher charge goes to this route; its reference is 36 characters.
    if (c.rota == "/api/maquininha/cobrar") {
      EXPECT_EQ(c.corpo["tipo"], "voucher");
      EXPECT_EQ(c.corpo["caixa"], "001");
      EXPECT_EQ(c.corpo["parcelas"], 1);
      EXPECT_EQ(c.corpo["referencia"].get<std::string>().size(), 36u);
    }
    if (c.rota == "/api/maquininha/pix") {
      // A Pix creation carries exactly two keys: the value and the reference.
      EXPECT_EQ(c.corpo.size(), 2u);
      EXPECT_EQ(c.corpo["valorCentavos"], 2590);
      pix = c.corpo["referencia"];
    }
    // Card and Pix cancels share this route; only the Pix cancel body has the "pix" key, here with
    // the id from the default Pix answer.
    if (c.rota == kCancelMp && c.corpo.contains("pix")) {
      EXPECT_EQ(c.corpo, json({{"intentId", "pix-1"}, {"pix", true}}));
      EXPECT_EQ(c.tempoMs, 12000);
    }
    cancelamentos += c.rota.find("cancelar") != std::string::npos;
  }
  EXPECT_EQ(pix.size(), 36u);
  // The Pix reference must contain no uppercase letters A to F and no braces.
  EXPECT_EQ(pix.find_first_of("ABCDEF{}"), std::string::npos);
  // The three charges replaced while open, plus the Esc on the Pix.
  EXPECT_EQ(cancelamentos, 4); // três substituídas abertas e o Esc do Pix
}

// Um fio passado: EncerrarCobranca durante a criação, outra cobrança começa, e a resposta atrasada da primeira chega.
// Ela é cancelada no provedor e nada dela aparece na cobrança nova; Esc e Enter tardios não tocam em nada.
TEST_F(Cobranca, FioPassadoCancelaENaoEscreve) {
  // Lets the test hold the first creation call on the charge thread and know when it has arrived.
  std::mutex m;
  std::condition_variable cv;
  bool soltar = false, chegou = false;
  // Runs on the old charge thread. It announces arrival, then blocks until released and answers
  // with the id "velha".
  provedor.Roteiro(kCobrarStone, std::function<TResultado()>([&] {
                     std::unique_lock<std::mutex> l(m);
                     chegou = true;
                     cv.notify_all();
                     cv.wait(l, [&] { return soltar; });
                     return Resposta({{"ok", true}, {"orderId", "velha"}});
                   }));
  // Queued second, so it answers the next charge; the old thread has already taken the first
  // entry.
  provedor.Roteiro(kCobrarStone, Resposta({{"ok", true}, {"orderId", "nova"}}));
  IniciarCobranca(1, "credit_card", "", 1000, "ref");
  {
    std::unique_lock<std::mutex> l(m);
    // Waits until the old creation is really in flight, so EncerrarCobranca below happens while
    // that request is pending.
    cv.wait(l, [&] { return chegou; });
  }
  EncerrarCobranca();
  // With no charge open, Esc and Enter are expected to change nothing; the state stays Nada.
  PedirCancelamentoCobranca(); // tardios: nada a fazer
  PedirCobrancaPorFora();
  EXPECT_EQ(EstadoCobranca(), TEstadoCob::Nada);
  IniciarCobranca(1, "debit_card", "", 2000, "ref");
  Assentar();
  EXPECT_EQ(InstantaneoCobranca().Id, "nova");
  {
    std::lock_guard<std::mutex> l(m);
    // Released only after the new charge holds "nova", so the late "velha" answer arrives while a
    // newer charge is live.
    soltar = true;
  }
  cv.notify_all();
  const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The old thread is expected to cancel what it created and exit, leaving one live thread, the
  // new charge's.
  while (FiosCobrancaVivos() > 1 && std::chrono::steady_clock::now() < limite)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(FiosCobrancaVivos(), 1);
  const TInstantaneoCobranca e = InstantaneoCobranca();
  EXPECT_EQ(e.Id, "nova");
  EXPECT_EQ(e.Estado, TEstadoCob::Aguardando);
  EXPECT_EQ(e.ValorCentavos, 2000);
  bool cancelouVelha = false;
  for (const auto &c : provedor.Chamados())
    cancelouVelha |= c.rota == kCancelStone && c.corpo == json({{"orderId", "velha"}});
  EXPECT_TRUE(cancelouVelha);
  // A nova segue viva: aprovada na consulta.
  provedor.Roteiro(kStatusStone, Status(true, true));
  Passo("consulta");
  EXPECT_EQ(EstadoCobranca(), TEstadoCob::Aprovada);
}

// ---- o arquivo das cobranças da venda em curso ----

TEST_F(Cobranca, ArquivoDaVendaAcompanhaACobranca) {
  std::string durante;
  // Reads the journal from inside the creation call, which proves the entry is written before the
  // request goes out, still without an id.
  provedor.Roteiro(kCobrarStone, std::function<TResultado()>([&] {
                     durante = Diario(); // anotada antes de sair
                     return Resposta({{"ok", true}, {"orderId", "o-1"}});
                   }));
  IniciarCobranca(1, "credit_card", "", 2590, "venda-1");
  Assentar();
  const json antes = json::parse(durante);
  ASSERT_EQ(antes.size(), 1u);
  EXPECT_EQ(antes[0]["client_ref"], "venda-1");
  EXPECT_EQ(antes[0]["id"], "");
  EXPECT_EQ(antes[0]["valorCentavos"], 2590);
  // Once creation answers, the same entry holds the provider's id.
  EXPECT_EQ(json::parse(Diario())[0]["id"], "o-1");
  provedor.Roteiro(kStatusStone, Status(true, true));
  Passo("consulta");
  EXPECT_EQ(json::parse(Diario())[0]["aprovado"], true);
  const std::string ref = InstantaneoCobranca().Referencia;
  EncerrarCobranca();

  // Uma segunda, cancelada: sai. A aprovada fica até a venda estar gravada.
  IniciarCobranca(1, "debit_card", "", 100, "venda-1");
  Assentar();
  Passo("esc");
  EXPECT_EQ(EstadoCobranca(), TEstadoCob::Cancelada);
  EXPECT_EQ(json::parse(Diario()).size(), 1u);
  EncerrarCobranca();
  // A reference that matches no entry, and a saved sale with another client_ref, both leave the
  // file unchanged; only "venda-1" clears the approved entry.
  CobrancaDesfeitaNaVenda("outra");
  EXPECT_EQ(json::parse(Diario()).size(), 1u);
  CobrancasGravadas("venda-2");
  EXPECT_EQ(json::parse(Diario()).size(), 1u);
  CobrancasGravadas("venda-1");
  EXPECT_EQ(json::parse(Diario()).size(), 0u);

  // Recusada na criação: nada ficou no provedor, nada fica no arquivo. Desfeita pela operadora: sai.
  provedor.Roteiro(kCobrarStone, Resposta({{"ok", false}, {"erro", "não"}}));
  IniciarCobranca(1, "debit_card", "", 100, "venda-3");
  Assentar();
  EXPECT_EQ(json::parse(Diario()).size(), 0u);
  EncerrarCobranca();
  IniciarCobranca(1, "debit_card", "", 100, "venda-3");
  Assentar();
  EXPECT_EQ(json::parse(Diario()).size(), 1u);
  // An entry whose creation succeeded stays until the operator undoes it by its reference.
  CobrancaDesfeitaNaVenda(InstantaneoCobranca().Referencia);
  EXPECT_EQ(json::parse(Diario()).size(), 0u);
  (void)ref;
}

// A partida seguinte confere cada cobrança que sobrou sem venda gravada. Nada é cobrado de novo sozinho.
TEST_F(Cobranca, SobrasDeUmaVendaNaoGravada) {
  // Seven leftovers, one per path. r1 was approved at the provider, r2 has no id, r3 is a pending
  // Pix, r4 was refused, and r5 belongs to a sale already saved. r6 cannot be consulted, and r7 is
  // a pending card whose cancel fails.
  const json sobras = json::array({
      {{"referencia", "r1"},
       {"provedor", 1},
       {"tipo", "credit_card"},
       {"valorCentavos", 2590},
       {"client_ref", "sem-registro"},
       {"id", "aprovada-la"},
       {"aprovado", false}},
      {{"referencia", "r2"},
       {"provedor", 1},
       {"tipo", "debit_card"},
       {"valorCentavos", 1000},
       {"client_ref", "sem-registro"},
       {"id", ""},
       {"aprovado", false}},
      {{"referencia", "r3"},
       {"provedor", 2},
       {"tipo", "pix"},
       {"valorCentavos", 500},
       {"client_ref", "sem-registro"},
       {"id", "pendente-la"},
       {"aprovado", false}},
      {{"referencia", "r4"},
       {"provedor", 1},
       {"tipo", "credit_card"},
       {"valorCentavos", 700},
       {"client_ref", "sem-registro"},
       {"id", "recusada-la"},
       {"aprovado", false}},
      {{"referencia", "r5"},
       {"provedor", 1},
       {"tipo", "credit_card"},
       {"valorCentavos", 800},
       {"client_ref", "gravada"},
       {"id", "da-gravada"},
       {"aprovado", true}},
      {{"referencia", "r6"},
       {"provedor", 1},
       {"tipo", "credit_card"},
       {"valorCentavos", 900},
       {"client_ref", "sem-registro"},
       {"id", "sem-rede"},
       {"aprovado", false}},
      {{"referencia", "r7"},
       {"provedor", 2},
       {"tipo", "credit_card"},
       {"valorCentavos", 300},
       {"client_ref", "sem-registro"},
       {"id", "nao-cancela"},
       {"aprovado", false}},
  });
  ASSERT_TRUE(plat::WriteFileAtomic(PastaDados() + "cobrancas-loja-t-001.json", sobras.dump()));
  // An entry in the queue's sent folder named after the client_ref marks that sale as saved, so r5
  // must be skipped.
  plat::ForceDirectories(PastaFila() + "enviadas");
  ASSERT_TRUE(plat::WriteFileAtomic(PastaFila() + "enviadas/gravada.json", "{}"));
  // Answers for one route are consumed in FIFO order. These comments map each answer to the
  // leftover it is meant for, and so assume the leftovers are consulted in file order.
  provedor.Roteiro(kStatusStone, Status(true, true));               // r1
  provedor.Roteiro(kStatusPix, Status(false, false));               // r3
  provedor.Roteiro(kStatusStone, Status(false, true));              // r4
  provedor.Roteiro(kStatusStone, SemResposta());                    // r6
  provedor.Roteiro("/api/maquininha/status", Status(false, false)); // r7
  provedor.Roteiro(kCancelMp, Resposta({{"ok", true}}));            // r3
  provedor.Roteiro(kCancelMp, Resposta({{"ok", false}}));           // r7
  // The leftover check runs as part of loading the terminal config.
  CarregarConfigMaquininha();
  const auto avisos = TomarAvisosCobranca();
  // Two warnings are expected: r1, approved without a saved sale, and r2, which has no id so the
  // terminal must be checked. The value 2590 is shown as "25,90" together with the type label.
  ASSERT_EQ(avisos.size(), 2u);
  EXPECT_EQ(avisos[0], "A maquininha aprovou R$\xC2\xA0"
                       "25,90 (CRÉDITO) e a venda não foi gravada: não cobre de novo.");
  EXPECT_NE(avisos[1].find("R$\xC2\xA0"
                           "10,00 (DÉBITO)"),
            std::string::npos);
  // Taking the warnings empties the list, so a second take gets nothing.
  EXPECT_TRUE(TomarAvisosCobranca().empty());
  std::string log;
  plat::ReadFile(PastaDados() + "eventos.log", log);
  EXPECT_NE(log.find("A maquininha aprovou"), std::string::npos);
  bool cancelouR3 = false;
  for (const auto &c : provedor.Chamados()) {
    cancelouR3 |= c.rota == kCancelMp && c.corpo == json({{"intentId", "pendente-la"}, {"pix", true}});
    // The saved sale's id is never consulted.
    EXPECT_NE(c.consulta, "id=da-gravada");
  }
  EXPECT_TRUE(cancelouR3);
  // Ficam só as que não se pôde resolver: sem rede e a que não cancelou.
  std::vector<std::string> ficaram;
  // Resolved leftovers leave the journal; r6 (no network) and r7 (cancel refused) stay, in their
  // original order.
  for (const auto &e : json::parse(Diario()))
    ficaram.push_back(e["referencia"]);
  EXPECT_EQ(ficaram, (std::vector<std::string>{"r6", "r7"}));
}

// Um arquivo estragado não derruba a partida: tipos trocados contam como ausentes, e o que nem é lista vai para o
// lado (o suporte o vê) sem ser apagado.
TEST_F(Cobranca, ArquivoDasCobrancasEstragado) {
  const std::string caminho = PastaDados() + "cobrancas-loja-t-001.json";
  // The first element has every field of the wrong type, so it counts as having none; the second
  // element is not an object. One warning with a zero value is expected.
  ASSERT_TRUE(plat::WriteFileAtomic(caminho, R"([{"referencia":7,"provedor":"um","valorCentavos":"x","id":null},3])"));
  CarregarConfigMaquininha();
  const auto avisos = TomarAvisosCobranca();
  ASSERT_EQ(avisos.size(), 1u); // sem id: pede para conferir a maquininha
  EXPECT_NE(avisos[0].find("R$\xC2\xA0"
                           "0,00"),
            std::string::npos);
  // A file that is not a list produces no warnings and is moved aside under a name containing
  // ".corrompido-", not deleted.
  ASSERT_TRUE(plat::WriteFileAtomic(caminho, "{ nem lista"));
  CarregarConfigMaquininha();
  EXPECT_TRUE(TomarAvisosCobranca().empty());
  EXPECT_FALSE(plat::FileExists(caminho));
  int deLado = 0;
  plat::ListFiles(PastaDados(),
                  [&](std::string_view n) { deLado += n.find(".corrompido-") != std::string_view::npos; });
  EXPECT_EQ(deLado, 1);
}

// ---- o painel ----

// O QR é decodificado fora da pintura: a primeira mostra a caixa cinza; depois que o fio acaba, a imagem, ou a caixa
// cinza de novo quando ela não se lê.
TEST_F(Cobranca, PainelDecodificaOQrForaDaPinturaEMostraACaixaCinzaQuandoNaoLe) {
  struct Caso {
    const char *nome;
    std::string base64;
    bool imagem;
  };
  std::string bom;
  // A readable PNG fixture, used for the one case that must show an image.
  ASSERT_TRUE(plat::ReadFile(std::string(TARVIO_IMAGENS) + "/quatro_cores.png", bom));
  const std::vector<Caso> casos = {
      {"PNG bom", Base64(bom), true},
      {"estragado", "isto não é base64 !!", false},
      {"grande demais", std::string(1024 * 1024 + 4, 'A'), false},
      // Cabeçalho de PNG de 4000 × 4000 (nem chega a ser decodificado).
      {"PNG enorme", "iVBORw0KGgoAAAANSUhEUgAAD6AAAA+gCAAAAADLFLze", false},
      // 41 bytes: PNG 1 × 1 seguido de um bloco de texto que diz ter 2113929253 bytes e não traz nenhum.
      {"PNG com bloco de texto gigante", "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAAAAAA6fptVfgAAJXRFWHQ=", false},
      // Perto de 1 MB de Base64: PNG 1 × 1 com 750 MiB de zeros depois da linha.
      {"PNG 1 x 1 com zeros demais", Base64(png_zeros::PngComZeros(750)), false},
  };
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.nome);
    provedor.Roteiro(
        "/api/maquininha/pix",
        Resposta({{"ok", true}, {"id", "p"}, {"qrCodeBase64", c.base64}, {"copiaECola", "00020126PIX-DE-TESTE"}}));
    IniciarCobranca(2, "pix", "", 2590, "ref");
    Assentar();
    // The QR rectangle for a 1024 × 768 screen gives the pixel to sample in both paints.
    const TGeometriaCobranca g = GeometriaCobranca(InstantaneoCobranca(), 1024, 768);
    ASSERT_GT(g.Qr.Right, g.Qr.Left);
    auto tela = TCanvas::Offscreen(1024, 768);
    size_t maior = 0;
    // Records the largest single allocation made during the paint; the 64 MiB bound is checked
    // only when Medir returns true.
    if (maior_alocacao::Medir([&] { DesenharCobranca(*tela, 1024, 768); }, maior)) {
      EXPECT_LT(maior, size_t(64) << 20) << "alocou " << maior << " bytes";
    }
    // The first paint must show the gray placeholder (0xE6E6E6, alpha masked off): painting does
    // not wait for the decode.
    EXPECT_EQ(tela->PixelAt(g.Qr.Left + 20, g.Qr.Top + 20) & 0xFFFFFF, 0xE6E6E6u) << "a pintura esperou o QR";
    // Waits for the background decode, with the same allocation bound applied to that thread.
    if (maior_alocacao::Medir([] { EsperarQrCobranca(); }, maior)) {
      EXPECT_LT(maior, size_t(64) << 20) << "o fio alocou " << maior << " bytes";
    }
    DesenharCobranca(*tela, 1024, 768);
    // After decoding, the sampled pixel differs from the placeholder only for the readable PNG;
    // every bad input goes back to gray.
    EXPECT_EQ((tela->PixelAt(g.Qr.Left + 20, g.Qr.Top + 20) & 0xFFFFFF) != 0xE6E6E6u, c.imagem);
    EXPECT_GT(g.Copiar.Right, g.Copiar.Left); // o copia-e-cola segue na tela
    EncerrarCobranca();
  }
}

TEST_F(Cobranca, BotoesEContagem) {
  // The outside-charge button stays hidden until more than 30 s have passed since the charge
  // began.
  IniciarCobranca(1, "credit_card", "", 2590, "ref");
  Assentar();
  EXPECT_FALSE(BotaoPorForaVisivel());
  EXPECT_TRUE(GeometriaCobranca(InstantaneoCobranca(), 1024, 768).PorFora.Right == 0);
  // Exactly 30 s is not enough; one more millisecond makes the button appear, so the comparison is
  // strictly greater than.
  plat::test_clock::Advance(30000);
  EXPECT_FALSE(BotaoPorForaVisivel()); // só depois de passar dos 30 s
  plat::test_clock::Advance(1);
  EXPECT_TRUE(BotaoPorForaVisivel());
  // O painel pintado numa tela que não é a de 1024 × 768: o clique procura onde a pintura desenhou.
  TPainelCobranca painel;
  // The panel reports itself open because a charge is active.
  ASSERT_TRUE(painel.Aberto());
  // The geometry is taken for the same 1366 × 768 size that is painted, so the click lands where
  // the button was drawn.
  const TGeometriaCobranca g = GeometriaCobranca(InstantaneoCobranca(), 1366, 768);
  auto tela = TCanvas::Offscreen(1366, 768);
  painel.Paint(*tela, 1366, 768);
  // Um clique no botão de Enter é o Enter.
  painel.MouseDown((g.PorFora.Left + g.PorFora.Right) / 2, (g.PorFora.Top + g.PorFora.Bottom) / 2);
  EsperarEstado(7);
  EXPECT_EQ(RotuloTipoCobranca("credit_card"), "CRÉDITO");
  EXPECT_EQ(RotuloTipoCobranca("debit_card"), "DÉBITO");
  // A type with no known label is shown uppercased.
  EXPECT_EQ(RotuloTipoCobranca("boleto_x"), "BOLETO_X");
}

} // namespace
