/*
 * Tests the caixa turn (shift) module on a temporary data folder with a frozen clock. Opening a
 * turn writes a per-company turn file plus an opening record in the queue folder; movements,
 * aborts and the closing add more queue records, and the tests check their key order, cent
 * rounding and timestamps. CalcularEsperadoFechamento and CalcularResumoTurno are checked against
 * sample folders with known totals. Other tests delete or block files to stand for a crash or a
 * failing disk, then check what CarregarTurno and FecharTurno rebuild or refuse. The global Turno
 * is shared by all calls, so the fixture reloads it before each test.
 */
#include "core/utexto.h"
#include "data/ufila.h"
#include "data/uturno.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <set>

#include "core/net/usessao.h"
#include "core/upasta.h"
#include "tests/data/pasta_temporaria.h"

namespace fs = std::filesystem;
using ordered_json = nlohmann::ordered_json;

namespace {

// 02/03/2026 14:05:09 UTC no relógio de teste.
const plat::TDateTime kAgora = plat::EncodeDateTime(2026, 3, 2, 14, 5, 9);

// The session is set before CarregarTurno, because the turn file name depends on the company, and
// with it which file is loaded.
class TurnoTeste : public PastaTemporaria {
protected:
  void SetUp() override {
    PastaTemporaria::SetUp();
    EntrarComo("loja-a", "vend-1");
    // With the clock frozen at kAgora, every timestamp written reads "2026-03-02T14:05:09Z" until
    // a test advances it.
    plat::test_clock::Freeze(1000, kAgora);
    // With a zero server offset, AgoraUtcIso returns the frozen clock as is. The IsoParaData test
    // changes the offset, and TearDown sets it back to zero.
    DefinirDiferencaRelogio(0);
    CarregarTurno(); // Turno limpo: nada do teste anterior
  }
  void TearDown() override {
    plat::test_clock::Release();
    DefinirDiferencaRelogio(0);
    PastaTemporaria::TearDown();
  }

  // Replaces the session with only a company and a vendor. Switching company makes CarregarTurno
  // read another company's turn file.
  static void EntrarComo(const std::string &empresa, const std::string &vendedor) {
    TSessao s;
    s.EmpresaId = empresa;
    s.VendedorId = vendedor;
    DefinirSessao(s);
  }
  // ordered_json keeps the keys in the order they appear in the file, which Chaves reports. With
  // exceptions off, broken JSON becomes a discarded value instead of throwing.
  static ordered_json LerOrdenado(const std::string &caminho) {
    return ordered_json::parse(Ler(caminho), nullptr, false);
  }
  static std::vector<std::string> Chaves(const ordered_json &o) {
    std::vector<std::string> k;
    for (auto it = o.begin(); it != o.end(); ++it)
      k.push_back(it.key());
    return k;
  }
  // Os nomes da fila com essa terminação.
  static std::vector<std::string> NaFila(const std::string &fim) {
    // Uses >=, so a file named exactly fim also counts, unlike the suffix check in the server
    // test.
    std::vector<std::string> r;
    for (const auto &e : fs::directory_iterator(PastaFila())) {
      const std::string n = e.path().filename().string();
      if (n.size() >= fim.size() && n.compare(n.size() - fim.size(), fim.size(), fim) == 0)
        r.push_back(n);
    }
    return r;
  }
  static std::string CaminhoTurno(const std::string &empresa = "loja-a") {
    return PastaDados() + "turno-" + empresa + ".json";
  }
  // Valid only after a turn has been opened or loaded, since the name is built from the current
  // Turno.id.
  static std::string CaminhoAbertura() { return PastaFila() + "abertura-" + Turno.id + ".abre"; }
};

// ---- resumo do fechamento a partir das pastas de amostra ----

TEST_F(TurnoTeste, FechamentoDasPastasDeAmostra) {
  const fs::path amostra = fs::path(TARVIO_FIXTURES) / "turno";
  std::ifstream arq(amostra / "casos.json");
  const nlohmann::json casos = nlohmann::json::parse(arq);
  ASSERT_FALSE(casos.empty());
  // The queue is removed before copying, because fs::copy without an overwrite option fails on
  // files that already exist. Each case also starts from the same sample queue.
  for (const auto &c : casos) {
    SCOPED_TRACE(c["nome"].get<std::string>());
    fs::remove_all(PastaDados() + "fila");
    fs::copy(amostra / "fila", PastaDados() + "fila", fs::copy_options::recursive);
    const std::string empresa = c["empresa"].get<std::string>();
    EntrarComo(empresa, "vend-1");
    // The case's turn file is written before loading. CarregarTurno must then report open or
    // closed exactly as the case says.
    ASSERT_TRUE(plat::WriteFileAtomic(CaminhoTurno(empresa), c["turno"].dump()));
    ASSERT_EQ(CarregarTurno(), c["aberto"].get<bool>());

    TValoresFormas esperado;
    // Starting at -1 makes any output the calculation leaves unwritten fail the comparison.
    // r.vendas below is primed the same way.
    double fiado = -1, total = -1;
    int quantidade = -1;
    CalcularEsperadoFechamento(esperado, fiado, total, quantidade);
    for (int i = 0; i < kQtdFormas; ++i)
      EXPECT_DOUBLE_EQ(esperado[size_t(i)], c["esperado"][size_t(i)].get<double>()) << kFormasFechamento[size_t(i)];
    EXPECT_DOUBLE_EQ(fiado, c["fiado"].get<double>());
    EXPECT_DOUBLE_EQ(total, c["total"].get<double>());
    EXPECT_EQ(quantidade, c["quantidade"].get<int>());

    TResumoTurno r;
    r.vendas = -1;
    CalcularResumoTurno(r);
    const auto &e = c["resumo"];
    EXPECT_DOUBLE_EQ(r.vendas_dinheiro, e["vendas_dinheiro"].get<double>());
    EXPECT_DOUBLE_EQ(r.reforcos, e["reforcos"].get<double>());
    EXPECT_DOUBLE_EQ(r.sangrias, e["sangrias"].get<double>());
    EXPECT_DOUBLE_EQ(r.despesas, e["despesas"].get<double>());
    EXPECT_DOUBLE_EQ(r.estornos, e["estornos"].get<double>());
    EXPECT_EQ(r.itens_cancelados, e["itens_cancelados"].get<int>());
    EXPECT_EQ(r.vendas_canceladas, e["vendas_canceladas"].get<int>());
    EXPECT_DOUBLE_EQ(r.valor_itens_cancelados, e["valor_itens_cancelados"].get<double>());
    EXPECT_DOUBLE_EQ(r.valor_vendas_canceladas, e["valor_vendas_canceladas"].get<double>());
    EXPECT_EQ(r.notas_emitidas, e["notas_emitidas"].get<int>());
    EXPECT_DOUBLE_EQ(r.total_notas, e["total_notas"].get<double>());
    EXPECT_EQ(r.vendas, e["vendas"].get<int>());
    ASSERT_EQ(r.movimentos.size(), e["movimentos"].size());
    for (size_t i = 0; i < r.movimentos.size(); ++i) {
      const auto &m = e["movimentos"][i];
      EXPECT_EQ(r.movimentos[i].tipo, m[0].get<std::string>());
      EXPECT_EQ(r.movimentos[i].motivo, m[1].get<std::string>()); // aparado
      EXPECT_DOUBLE_EQ(r.movimentos[i].valor, m[2].get<double>());
      // The sample stores the time as ISO text, so it goes through IsoParaData before being
      // compared.
      EXPECT_DOUBLE_EQ(r.movimentos[i].criado_em, IsoParaData(m[3].get<std::string>()));
    }
  }
}

// Worked example: 100.00 opening + 50.10 cash sale - 20.05 sangria = 130.05. The single sale gives
// quantidade 1 and a total of 50.10.
TEST_F(TurnoTeste, EsperadoComMovimentosDoProprioCaixa) {
  // Abertura 100,00, venda em dinheiro 50,10 e sangria 20,05: 130,05 na gaveta.
  ASSERT_TRUE(AbrirTurno("001", 100));
  // A concluded sale for loja-a on caixa 001, stamped at the frozen time and placed straight in
  // the queue as v1.json, where the expected-total calculation finds it.
  ordered_json venda = {{"pedido",
                         {{"empresa_id", "loja-a"},
                          {"caixa", "001"},
                          {"status", "concluido"},
                          {"criado_em", AgoraUtcIso()},
                          {"client_ref", "v1"}}},
                        {"pagamentos", {{{"forma", "Dinheiro"}, {"valor", 50.10}}}}};
  ASSERT_TRUE(plat::WriteFileAtomic(PastaFila() + "v1.json", venda.dump()));
  ASSERT_TRUE(RegistrarMovimento("sangria", "cofre", 20.05));
  TValoresFormas esperado;
  double fiado, total;
  int quantidade;
  CalcularEsperadoFechamento(esperado, fiado, total, quantidade);
  EXPECT_DOUBLE_EQ(esperado[0], 130.05);
  EXPECT_EQ(quantidade, 1);
  EXPECT_DOUBLE_EQ(total, 50.10);
}

// ---- ida e volta do turno e os formatos dos arquivos ----

TEST_F(TurnoTeste, AbrirMovimentarFecharEFormatos) {
  // An opening of 150.004 is stored as 150.0, rounded to cents.
  ASSERT_TRUE(AbrirTurno("007", 150.004));
  EXPECT_TRUE(Turno.aberto);
  // 36 characters with no uppercase hex and no braces: the hyphenated lowercase UUID text.
  EXPECT_EQ(Turno.id.size(), 36u);
  EXPECT_EQ(Turno.id.find_first_of("ABCDEF{}"), std::string::npos);
  EXPECT_EQ(Turno.aberto_em, "2026-03-02T14:05:09Z");
  EXPECT_DOUBLE_EQ(Turno.valor_abertura, 150.0);
  EXPECT_EQ(Turno.caixa, "007");
  const TTurno aberto = Turno;

  const ordered_json t = LerOrdenado(CaminhoTurno());
  EXPECT_EQ(Chaves(t), (std::vector<std::string>{"id", "aberto_em", "valor_abertura", "caixa", "empresa_id",
                                                 "vendedor_id", "fechado"}));
  EXPECT_EQ(t["id"], aberto.id);
  EXPECT_EQ(t["empresa_id"], "loja-a");
  EXPECT_EQ(t["vendedor_id"], "vend-1");
  EXPECT_EQ(t["fechado"], false);

  const ordered_json a = LerOrdenado(CaminhoAbertura());
  EXPECT_EQ(Chaves(a), (std::vector<std::string>{"id", "empresa_id", "vendedor_id", "valor_abertura", "caixa_numero",
                                                 "aparelho_id", "aberto_em"}));
  EXPECT_EQ(a["id"], aberto.id);
  EXPECT_EQ(a["caixa_numero"], "007");
  EXPECT_EQ(a["valor_abertura"], 150.0);
  EXPECT_EQ(a["aberto_em"], "2026-03-02T14:05:09Z");

  // Outra loja na mesma máquina não vê o turno; a volta da loja-a o encontra igual.
  EntrarComo("loja-b", "vend-2");
  // loja-b has no turn file of its own, so loading fails and Turno is left cleared.
  EXPECT_FALSE(CarregarTurno());
  EXPECT_FALSE(Turno.aberto);
  EXPECT_TRUE(Turno.id.empty());
  EntrarComo("loja-a", "vend-1");
  ASSERT_TRUE(CarregarTurno());
  EXPECT_EQ(Turno.id, aberto.id);
  EXPECT_EQ(Turno.aberto_em, aberto.aberto_em);
  EXPECT_EQ(Turno.valor_abertura, aberto.valor_abertura);
  EXPECT_EQ(Turno.caixa, aberto.caixa);

  // Advancing by 60000 moves the clock one minute, so the records below carry 14:06:09.
  plat::test_clock::Advance(60000);
  ASSERT_TRUE(RegistrarMovimento("reforco", "troco \"extra\"", 12.345));
  // Aborts go to their own .aborta file, which is why there is still only one .mov.
  ASSERT_TRUE(RegistrarAborto("3 itens excluídos", 9.9));
  ASSERT_EQ(NaFila(".mov").size(), 1u);
  const std::string nomeMov = NaFila(".mov")[0];
  const ordered_json m = LerOrdenado(PastaFila() + nomeMov);
  EXPECT_EQ(Chaves(m),
            (std::vector<std::string>{"id", "empresa_id", "caixa_sessao_id", "tipo", "valor", "motivo", "criado_em"}));
  // The movement file is named after the record's own id.
  EXPECT_EQ(m["id"].get<std::string>() + ".mov", nomeMov);
  EXPECT_EQ(m["caixa_sessao_id"], aberto.id);
  EXPECT_EQ(m["motivo"], "troco \"extra\"");
  EXPECT_EQ(m["valor"], 12.34); // em centavos
  EXPECT_EQ(m["criado_em"], "2026-03-02T14:06:09Z");
  ASSERT_EQ(NaFila(".aborta").size(), 1u);
  EXPECT_EQ(Chaves(LerOrdenado(PastaFila() + NaFila(".aborta")[0])),
            (std::vector<std::string>{"id", "empresa_id", "caixa_sessao_id", "resumo", "valor", "criado_em"}));

  // Contagem igual à esperada: cinco linhas com diferença 0 e totais iguais.
  TValoresFormas esperado{162.34, 10.10, 0.20, 0, 3.30};
  // The same values are passed as counted and expected. Both totals are 162.34 + 10.10 + 0.20 + 0
  // + 3.30 = 175.94.
  ASSERT_TRUE(FecharTurno(esperado, esperado));
  EXPECT_FALSE(Turno.aberto);
  const ordered_json f = LerOrdenado(PastaFila() + "fechamento-" + aberto.id + ".fecha");
  EXPECT_EQ(Chaves(f), (std::vector<std::string>{"caixa_sessao_id", "fechado_em", "valor_fechamento_esperado",
                                                 "valor_fechamento_informado", "observacao_fechamento"}));
  EXPECT_EQ(f["caixa_sessao_id"], aberto.id);
  EXPECT_EQ(f["fechado_em"], "2026-03-02T14:06:09Z");
  EXPECT_EQ(f["valor_fechamento_esperado"], 175.94);
  EXPECT_EQ(f["valor_fechamento_informado"], 175.94);
  // The closing note is a JSON string holding one line per form, in kFormasFechamento order.
  ASSERT_TRUE(f["observacao_fechamento"].is_string());
  const ordered_json obs = ordered_json::parse(f["observacao_fechamento"].get<std::string>());
  EXPECT_EQ(Chaves(obs), std::vector<std::string>{"linhas"});
  ASSERT_EQ(obs["linhas"].size(), 5u);
  for (size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    const auto &l = obs["linhas"][i];
    EXPECT_EQ(Chaves(l), (std::vector<std::string>{"forma", "esperado", "informado", "diferenca"}));
    EXPECT_EQ(l["forma"], kFormasFechamento[i]);
    EXPECT_EQ(l["esperado"], esperado[i]);
    EXPECT_EQ(l["diferenca"], 0.0);
  }
  EXPECT_EQ(obs["linhas"][1]["forma"], "Cartão Débito");

  // Closing marks the turn file fechado instead of deleting it, and a closed file loads as no open
  // turn.
  EXPECT_EQ(LerOrdenado(CaminhoTurno())["fechado"], true);
  EXPECT_FALSE(CarregarTurno());
  // No .tmp leftovers remain once the atomic writes have finished.
  EXPECT_TRUE(NaFila(".tmp").empty());
  std::string erro;
  // A movement after closing is refused with an error text, and no .mov is added.
  EXPECT_FALSE(RegistrarMovimento("sangria", "depois de fechar", 1, &erro));
  EXPECT_FALSE(erro.empty());
  EXPECT_EQ(NaFila(".mov").size(), 1u);
}

TEST_F(TurnoTeste, DiferencasDoFechamento) {
  ASSERT_TRUE(AbrirTurno("001", 0));
  // Expected total 100.10 + 20 + 0.30 + 5 + 0 = 125.40. Counted total 100 + 25 + 0.10 + 5 + 0.20 =
  // 130.30. Each line's difference is counted minus expected, for example 100.00 - 100.10 = -0.10.
  const TValoresFormas esperado{100.10, 20.00, 0.30, 5, 0};
  const TValoresFormas informado{100.00, 25.00, 0.10, 5, 0.20};
  ASSERT_TRUE(FecharTurno(informado, esperado));
  const ordered_json f = LerOrdenado(PastaFila() + NaFila(".fecha")[0]);
  EXPECT_EQ(f["valor_fechamento_esperado"], 125.40);
  EXPECT_EQ(f["valor_fechamento_informado"], 130.30);
  const ordered_json obs = ordered_json::parse(f["observacao_fechamento"].get<std::string>());
  const double diferencas[] = {-0.10, 5.00, -0.20, 0, 0.20};
  for (size_t i = 0; i < 5; ++i)
    EXPECT_EQ(obs["linhas"][i]["diferenca"], diferencas[i])
        << i; // arredondada ao centavo, sem resto de ponto flutuante
}

// ---- quedas e discos que falham ----

TEST_F(TurnoTeste, QuedaEntreTurnoEAberturaRefazAAbertura) {
  ASSERT_TRUE(AbrirTurno("001", 80));
  const std::string original = Ler(CaminhoAbertura());
  // A queda: o arquivo do turno foi gravado, a abertura não.
  ASSERT_TRUE(plat::DeleteFile(CaminhoAbertura()));
  // A different vendor and an hour later (3600000 ms), yet the rebuilt opening matches the
  // original. Its data comes from the turn file, not from the session or the clock.
  EntrarComo("loja-a", "outra-operadora");
  plat::test_clock::Advance(3600000);
  ASSERT_TRUE(CarregarTurno());
  // Refeita do arquivo do turno: mesma operadora, mesma hora, mesmo troco.
  EXPECT_EQ(nlohmann::json::parse(Ler(CaminhoAbertura())), nlohmann::json::parse(original));

  // Abertura já enviada (".ok" ao lado) continua como está.
  ASSERT_TRUE(plat::WriteFileAtomic(CaminhoAbertura() + ".ok", "enviado"));
  ASSERT_TRUE(plat::WriteFileAtomic(CaminhoAbertura(), "{\"marca\":1}"));
  ASSERT_TRUE(CarregarTurno());
  EXPECT_EQ(Ler(CaminhoAbertura()), "{\"marca\":1}");
}

TEST_F(TurnoTeste, FilaQueNaoGravaNaAberturaERecuperaDepois) {
  // "fila" ocupado por um arquivo: nada se grava na fila.
  ASSERT_TRUE(plat::WriteFileAtomic(PastaDados() + "fila", "x"));
  std::string erro;
  // The turn opens even though the opening could not be queued, and the error text says so.
  ASSERT_TRUE(AbrirTurno("001", 10, &erro)); // o turno abriu; a abertura ficou para depois
  EXPECT_TRUE(Turno.aberto);
  EXPECT_FALSE(erro.empty());
  EXPECT_FALSE(RegistrarMovimento("sangria", "x", 1, &erro));
  EXPECT_FALSE(erro.empty());
  // The closing cannot be queued either, so the turn stays open instead of being closed with
  // nothing recorded.
  EXPECT_FALSE(FecharTurno({}, {}, &erro));
  EXPECT_TRUE(Turno.aberto); // fechamento não gravado: o turno segue aberto

  ASSERT_TRUE(plat::DeleteFile(PastaDados() + "fila"));
  // O fechamento grava também a abertura que faltava, senão o servidor nunca o aceitaria.
  ASSERT_TRUE(FecharTurno({}, {}));
  EXPECT_EQ(NaFila(".abre").size(), 1u);
  EXPECT_EQ(NaFila(".fecha").size(), 1u);
}

TEST_F(TurnoTeste, ArquivoDoTurnoQueNaoGravaNaoAbreNada) {
  // With the turn file unwritable, nothing counts as open and no opening reaches the queue.
  fs::create_directories(CaminhoTurno()); // um diretório no lugar: o rename falha
  std::string erro;
  EXPECT_FALSE(AbrirTurno("001", 10, &erro));
  EXPECT_FALSE(erro.empty());
  EXPECT_FALSE(Turno.aberto);
  EXPECT_TRUE(NaFila(".abre").empty());
}

TEST_F(TurnoTeste, FechamentoNaFilaComTurnoAindaAbertoNoArquivo) {
  ASSERT_TRUE(AbrirTurno("001", 10));
  const std::string turnoAberto = Ler(CaminhoTurno());
  ASSERT_TRUE(FecharTurno({}, {}));
  // A queda: o fechamento está na fila, mas o arquivo do turno não chegou a "fechado".
  ASSERT_TRUE(plat::WriteFileAtomic(CaminhoTurno(), turnoAberto));
  // A closing already in the queue wins over a turn file that still says open, so the turn does
  // not reopen after the crash.
  EXPECT_FALSE(CarregarTurno());
  EXPECT_FALSE(Turno.aberto);
}

// Ids de turno hostis no arquivo do turno ("../x", "/", um NUL...): a abertura e o fechamento ficam dentro da
// fila, com o nome seguro, e o turno fecha; nada é criado fora da fila.
TEST_F(TurnoTeste, IdHostilDoArquivoDoTurnoNaoSaiDaFila) {
  std::ifstream arq(fs::path(TARVIO_FIXTURES) / "turno" / "ids-hostis.json");
  const nlohmann::json ids = nlohmann::json::parse(arq);
  ASSERT_FALSE(ids.empty());
  // Tudo o que existe na pasta de teste fora da fila (menos o registro de eventos): não pode mudar.
  auto foraDaFila = [&] {
    std::set<std::string> r;
    for (const auto &e : fs::recursive_directory_iterator(raiz)) {
      const std::string c = e.path().string();
      if (c.rfind(PastaFila(), 0) != 0 && c + "/" != PastaFila() && e.path().filename() != "eventos.log")
        r.insert(c);
    }
    return r;
  };
  for (const auto &j : ids) {
    const std::string id = j.get<std::string>();
    SCOPED_TRACE(nlohmann::json(id).dump());
    // The queue is emptied for each id, so NaFila sees only that id's files.
    fs::remove_all(PastaFila());
    ordered_json turno;
    turno["id"] = id;
    turno["aberto_em"] = "2026-03-02T11:00:00Z";
    turno["valor_abertura"] = 50;
    turno["caixa"] = "001";
    turno["empresa_id"] = "loja-a";
    turno["vendedor_id"] = "vend-1";
    turno["fechado"] = false;
    ASSERT_TRUE(plat::WriteFileAtomic(CaminhoTurno(), turno.dump()));
    const auto antes = foraDaFila();
    ASSERT_TRUE(CarregarTurno());
    // The file name uses NomeParaArquivo(id), while the record keeps the raw id.
    EXPECT_EQ(NomeAbertura(id), "abertura-" + NomeParaArquivo(id) + ".abre");
    EXPECT_EQ(NaFila(".abre"), std::vector<std::string>{NomeAbertura(id)});
    EXPECT_EQ(LerOrdenado(PastaFila() + NomeAbertura(id))["id"], id); // o id de verdade segue no registro
    std::string erro;
    ASSERT_TRUE(FecharTurno({}, {}, &erro)) << erro;
    EXPECT_EQ(NaFila(".fecha"), std::vector<std::string>{NomeFechamento(id)});
    EXPECT_EQ(LerOrdenado(PastaFila() + NomeFechamento(id))["caixa_sessao_id"], id);
    // Nothing outside the queue was created, changed in the listing, or removed.
    EXPECT_EQ(foraDaFila(), antes);
  }
}

// ---- hora, número do caixa, centavos ----

TEST_F(TurnoTeste, CentavosComMeioParaOPar) {
  // Só os meios exatos em binário mostram a regra: 0,125 → 0,12 e 0,375 → 0,38.
  const std::pair<double, double> casos[] = {
      {0.125, 0.12},    {0.375, 0.38},     {0.625, 0.62}, {-0.125, -0.12}, {50.10 + 10 - 20.05, 40.05},
      {0.1 + 0.2, 0.3}, {1e9 + 0.004, 1e9}};
  // Ties go to the even cent: 0.125 becomes 0.12 and 0.375 becomes 0.38. Sums with floating-point
  // noise still land on the cent, for example 50.10 + 10 - 20.05 gives 40.05.
  for (const auto &[valor, esperado] : casos)
    EXPECT_EQ(ArredondarCentavos(valor), esperado) << valor;
}

TEST_F(TurnoTeste, IsoParaData) {
  // IsoParaData returns local time, so each expected value is the UTC encoding plus the local
  // offset.
  const plat::TDateTime local = plat::LocalUtcOffset();
  struct Caso {
    const char *texto;
    plat::TDateTime esperado; // 0 = agora corrigido pelo servidor
  };
  const Caso casos[] = {
      {"2025-03-01T00:02:00Z", plat::EncodeDateTime(2025, 3, 1, 0, 2, 0) + local},
      {"2025-03-01T00:02:00.5+00:00", plat::EncodeDateTime(2025, 3, 1, 0, 2, 0) + local},
      {"2024-02-29 23:59:59", plat::EncodeDateTime(2024, 2, 29, 23, 59, 59) + local},
      {"2025-03-01T00:02:0", 0}, // 18 caracteres
      {"", 0},
      {"2025-13-01T00:02:00Z", 0},
      {"2025-02-29T00:02:00Z", 0}, // 2025 não é bissexto
      {"2025-03-01T24:00:00Z", 0},
      {"2025-03-01T00:60:00Z", 0},
      {"2025-03-0xT00:02:00Z", 0},
      {"2025-03-01T-1:02:00Z", 0},
  };
  // TDateTime counts in days, so 10/86400 is ten seconds. AgoraUtcIso then reads 14:05:09 + 10 s =
  // 14:05:19.
  DefinirDiferencaRelogio(10.0 / 86400); // o servidor está 10 s na frente
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.texto);
    // Any text that is too short or has an impossible field falls back to the server-corrected
    // current time.
    const plat::TDateTime r = IsoParaData(c.texto);
    EXPECT_NEAR(r, c.esperado != 0 ? c.esperado : AgoraServidor(), 1e-9);
  }
  EXPECT_EQ(AgoraUtcIso(), "2026-03-02T14:05:19Z");
}

TEST_F(TurnoTeste, NumeroDoCaixa) {
  // With no caixa.txt, the number is empty.
  EXPECT_EQ(LerNumeroCaixa(), "");
  // Only the first line is used, trimmed of spaces and the carriage return.
  ASSERT_TRUE(plat::WriteFileAtomic(PastaDados() + "caixa.txt", " 002 \r\nlixo\n"));
  EXPECT_EQ(LerNumeroCaixa(), "002");
  // Writing trims the number and stores it with a single trailing newline.
  ASSERT_TRUE(GravarNumeroCaixa("  003\t"));
  EXPECT_EQ(Ler(PastaDados() + "caixa.txt"), "003\n");
  EXPECT_EQ(LerNumeroCaixa(), "003");
}

} // namespace
