/*
 * Tests for the configuration loader drive CarregarConfig, SalvarConfig, DefinirConfig and Config
 * against a temporary tree, with XDG_DATA_HOME and XDG_CONFIG_HOME pointed into it. The fixture
 * uses DesviarConfig to redirect the folder beside the executable and the legacy scale lookup.
 * That lookup is a lambda that counts its calls and returns whatever balancaAntiga holds. Most
 * tests write config.ini by hand, load it, and check both the in-memory TConfig and the bytes on
 * disk. Many then save and reload to prove values round-trip. Process-wide state (Demo, the
 * current config, the redirect and the environment) is set in SetUp and undone in TearDown, so
 * each test starts from the same point.
 */
#include "core/uconfig.h"

#include "app/uaplicacao.h"
#include "platform/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>

namespace fs = std::filesystem;

namespace {

// Pastas XDG temporárias, a pasta "do executável" desviada e a balança antiga sob controle do teste.
class ConfigTeste : public ::testing::Test {
protected:
  // raiz is the mkdtemp root and holds everything else. exe keeps a trailing slash because
  // ArqAntigo appends the file name directly and DesviarConfig receives it as a folder prefix.
  std::string raiz, dados, xdgConfig, exe;
  std::optional<TBalancaAntiga> balancaAntiga; // o que o programa antigo "tem"; vazio = nada
  // Counts legacy scale lookups so the tests can assert 0 or 1. This shows the lookup runs at most
  // once, even across reloads.
  int procurasBalanca = 0;
  // Original environment values, where nullopt means the variable was unset, so TearDown can put
  // back exactly what was there.
  std::optional<std::string> dadosAntes, configAntes;

  void SetUp() override {
    // mkdtemp rewrites the trailing XXXXXX in place, which is why the template is a writable array
    // and not a string literal.
    char modelo[] = "/tmp/tarvio-configXXXXXX";
    raiz = mkdtemp(modelo);
    dados = raiz + "/dados";
    xdgConfig = raiz + "/xdg-config";
    exe = raiz + "/exe/";
    for (const std::string &p : {dados, xdgConfig, exe})
      fs::create_directories(p);
    // Captured before the setenv calls below overwrite them.
    dadosAntes = Ambiente("XDG_DATA_HOME");
    configAntes = Ambiente("XDG_CONFIG_HOME");
    setenv("XDG_DATA_HOME", dados.c_str(), 1);
    setenv("XDG_CONFIG_HOME", xdgConfig.c_str(), 1);
    // The previous test may have left Demo on or a modified config in memory. Clearing both makes
    // every test see a fresh default TConfig.
    Demo = false;
    DefinirConfig(TConfig{});
    // When balancaAntiga is empty the lambda leaves b untouched and returns false, which simulates
    // a legacy program that has no scale settings.
    DesviarConfig({exe, [this](TBalancaAntiga &b) {
                     ++procurasBalanca;
                     if (balancaAntiga)
                       b = *balancaAntiga;
                     return balancaAntiga.has_value();
                   }});
  }

  void TearDown() override {
    // The redirect is cleared first because its lambda captures this, and the fixture object is
    // about to be destroyed.
    DesviarConfig({});
    Demo = false;
    Restaurar("XDG_DATA_HOME", dadosAntes);
    Restaurar("XDG_CONFIG_HOME", configAntes);
    fs::remove_all(raiz);
  }

  static std::optional<std::string> Ambiente(const char *nome) {
    const char *v = std::getenv(nome);
    // Returns nullopt rather than an empty string so that Restaurar can tell "unset" apart from
    // "set to empty".
    return v ? std::optional<std::string>(v) : std::nullopt;
  }
  static void Restaurar(const char *nome, const std::optional<std::string> &v) {
    if (v)
      setenv(nome, v->c_str(), 1);
    else
      unsetenv(nome);
  }

  // Per-program folder under XDG_DATA_HOME named after the running executable. config.ini and
  // eventos.log are expected to live there.
  std::string PastaDoCaixa() const { return dados + "/" + plat::ExecutableName() + "/"; }
  std::string ArqConfig() const { return PastaDoCaixa() + "config.ini"; }
  std::string ArqAntigo() const { return exe + "config-pdv.ini"; }
  std::string ArqAutostart() const { return xdgConfig + "/autostart/tarvio.desktop"; }

  // ASSERT_TRUE inside this void helper only returns from the helper, so a failed write marks the
  // test failed but the caller keeps running.
  void Escrever(const std::string &caminho, const std::string &texto) {
    fs::create_directories(fs::path(caminho).parent_path());
    ASSERT_TRUE(plat::WriteFileAtomic(caminho, texto));
  }
  static std::string Ler(const std::string &caminho) {
    std::string t;
    // The success flag of ReadFile is ignored. Tests that need the file to exist check that
    // separately with fs::exists.
    plat::ReadFile(caminho, t);
    return t;
  }
  std::string Eventos() const { return Ler(PastaDoCaixa() + "eventos.log"); }

  // Tudo o que existe debaixo da raiz temporária (pastas vazias contam).
  std::vector<std::string> Conteudo() const {
    std::vector<std::string> r;
    // Empty directories are listed too, and the sort makes the comparison independent of iteration
    // order.
    for (const auto &e : fs::recursive_directory_iterator(raiz))
      r.push_back(e.path().string());
    std::sort(r.begin(), r.end());
    return r;
  }
};

// Todos os campos numa linha, para comparar registros inteiros.
std::string Resumo(const TConfig &c) {
  const auto b = [](bool v) { return v ? "1" : "0"; };
  // Lets one EXPECT_EQ compare whole records. A field left out of this string goes unchecked
  // wherever Resumo is used.
  return "nome=" + c.ImpressoraNome + " ativa=" + b(c.ImpressoraAtiva) + " colunas=" + std::to_string(c.Colunas) +
         " letra_alta=" + b(c.LetraAlta) + " balanca=" + b(c.BalancaAtiva) + " porta=" + c.Porta +
         " baud=" + std::to_string(c.Baud) + " formato=" + c.Formato + " qr=" + c.ModoQr + " usa_peso=" + b(c.UsaPeso) +
         " protocolo=" + c.Protocolo + " integrada=" + b(c.MaquininhaIntegrada) + " envio=" + b(c.EnvioLigado) +
         " id=" + c.AparelhoId;
}

bool EhGuid(const std::string &s) {
  // Matches a lowercase version-4 UUID. The third group must start with 4 and the fourth with 8,
  // 9, a or b, e.g. xxxxxxxx-xxxx-4xxx-9xxx-xxxxxxxxxxxx.
  static const std::regex guid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  return std::regex_match(s, guid);
}

// With no files at all, the first load produces defaults and a fresh GUID, and runs one legacy
// lookup. It also writes an autostart entry and a config.ini holding only the markers, the
// inheritance flag and the id.
TEST_F(ConfigTeste, PrimeiraVezPadroesIdEPartidaAutomatica) {
  CarregarConfig();
  const TConfig c = Config();
  EXPECT_EQ(Resumo(c), "nome= ativa=1 colunas=48 letra_alta=0 balanca=1 porta=COM1 baud=9600 formato=8N1 qr=imagem "
                       "usa_peso=0 protocolo=toledo integrada=0 envio=1 id=" +
                           c.AparelhoId);
  EXPECT_TRUE(EhGuid(c.AparelhoId)) << c.AparelhoId;

  const std::string ini = Ler(ArqConfig());
  // The lookup found nothing, yet herdou_antigo=1 is recorded, so a failed lookup still counts as
  // done and is not repeated.
  EXPECT_EQ(ini, "[padrao]\nv20261110=1\nv20261111=1\n\n[balanca]\nherdou_antigo=1\n\n[servidor]\naparelho_id=" +
                     c.AparelhoId + "\n");
  EXPECT_EQ(procurasBalanca, 1);
  EXPECT_EQ(Ler(ArqAutostart()), "[Desktop Entry]\nType=Application\nName=Tarvio\nExec=\"" + plat::ExecutablePath() +
                                     "\"\nTerminal=false\n");
  EXPECT_FALSE(fs::exists(ArqAntigo())) << "só o SalvarConfig copia para o lado do executável";

  // Segunda carga: nada muda no arquivo, o id fica, a balança antiga não é procurada de novo.
  fs::remove(ArqAutostart());
  // Resetting the in-memory config forces the reloaded id to come from the file on disk.
  DefinirConfig(TConfig{});
  CarregarConfig();
  EXPECT_EQ(Config().AparelhoId, c.AparelhoId);
  EXPECT_EQ(Ler(ArqConfig()), ini);
  EXPECT_EQ(procurasBalanca, 1);
  EXPECT_FALSE(fs::exists(ArqAutostart())) << "não é mais a primeira vez";
}

TEST_F(ConfigTeste, LeituraDosValores) {
  struct Caso {
    const char *nome;
    std::string ini;
    std::function<std::string(const TConfig &)> campo;
    std::string esperado;
  };
  const auto qr = [](const TConfig &c) { return c.ModoQr; };
  const auto colunas = [](const TConfig &c) { return std::to_string(c.Colunas); };
  const auto nome = [](const TConfig &c) { return c.ImpressoraNome; };
  const auto ativa = [](const TConfig &c) { return std::string(c.ImpressoraAtiva ? "1" : "0"); };
  const auto baud = [](const TConfig &c) { return std::to_string(c.Baud); };
  const auto balanca = [](const TConfig &c) {
    return c.Porta + " " + std::to_string(c.Baud) + " " + c.Formato + " " + c.Protocolo + " " +
           (c.BalancaAtiva ? "1" : "0") + (c.UsaPeso ? "1" : "0") + (c.MaquininhaIntegrada ? "1" : "0") +
           (c.LetraAlta ? "1" : "0");
  };
  // Parsing rules the cases pin down. qr accepts only lowercase nativo or bematech and falls back
  // to imagem otherwise. colunas accepts 16 and above, while 15, 0, negatives, trailing junk,
  // overflow and 2000000000 fall back to 48. Surrounding blanks and a plus sign are tolerated.
  // Section and key names ignore case, and the first occurrence wins. CRLF, a BOM and ';' comments
  // are handled, and surrounding quotes are stripped. A boolean is true for any nonzero integer
  // but keeps its default for text or an empty value. Non-positive or overflowing baud falls back
  // to 9600.
  const std::vector<Caso> casos = {
      {"qr nativo", "[impressora]\nqr=nativo\n", qr, "nativo"},
      {"qr bematech", "[impressora]\nqr=bematech\n", qr, "bematech"},
      {"qr em outra caixa vira imagem", "[impressora]\nqr=NATIVO\n", qr, "imagem"},
      {"qr desconhecido vira imagem", "[impressora]\nqr=xyz\n", qr, "imagem"},
      {"qr vazio vira imagem", "[impressora]\nqr=\n", qr, "imagem"},
      {"colunas", "[impressora]\ncolunas=42\n", colunas, "42"},
      {"colunas 16 vale", "[impressora]\ncolunas=16\n", colunas, "16"},
      {"colunas 0 trava a quebra de linha", "[impressora]\ncolunas=0\n", colunas, "48"},
      {"colunas 15", "[impressora]\ncolunas=15\n", colunas, "48"},
      {"colunas negativas", "[impressora]\ncolunas=-40\n", colunas, "48"},
      {"colunas sem numero", "[impressora]\ncolunas=quarenta\n", colunas, "48"},
      {"colunas com lixo depois", "[impressora]\ncolunas=40x\n", colunas, "48"},
      {"colunas que estouram", "[impressora]\ncolunas=99999999999999999999999\n", colunas, "48"},
      {"colunas absurdas", "[impressora]\ncolunas=2000000000\n", colunas, "48"},
      {"colunas com sinal e brancos", "[impressora]\ncolunas =  +32  \n", colunas, "32"},
      {"secao e chave sem caixa", "[IMPRESSORA]\nColunas=32\n", colunas, "32"},
      {"primeira secao vale", "[impressora]\ncolunas=32\n[impressora]\ncolunas=40\n", colunas, "32"},
      {"primeira chave vale", "[impressora]\ncolunas=32\ncolunas=40\n", colunas, "32"},
      {"chave de outra secao nao conta", "[balanca]\ncolunas=32\n", colunas, "48"},
      {"CRLF", "[impressora]\r\ncolunas=40\r\n", colunas, "40"},
      {"BOM", "\xEF\xBB\xBF[impressora]\ncolunas=40\n", colunas, "40"},
      {"comentario", "[impressora]\n;colunas=40\n", colunas, "48"},
      {"nome entre aspas", "[impressora]\nnome = \"EPSON TM-T20 \"\n", nome, "EPSON TM-T20 "},
      {"nome com acento", "[impressora]\nnome=Balcão\n", nome, "Balcão"},
      {"booleano 0", "[impressora]\nativa=0\n", ativa, "0"},
      {"booleano qualquer numero", "[impressora]\nativa=2\n", ativa, "1"},
      {"booleano em texto fica no padrao", "[impressora]\nativa=nao\n", ativa, "1"},
      {"booleano vazio fica no padrao", "[impressora]\nativa=\n", ativa, "1"},
      {"baud zero", "[balanca]\nbaud=0\n", baud, "9600"},
      {"baud negativo", "[balanca]\nbaud=-9600\n", baud, "9600"},
      {"baud absurdo", "[balanca]\nbaud=99999999999\n", baud, "9600"},
      {"balanca inteira",
       "[balanca]\nativa=0\nporta=/dev/ttyUSB0\nbaud=4800\nformato=7E1\nprotocolo=filizola\n[diversos]\nusa_peso=1\n"
       "[maquininha]\nintegrada=1\n[impressora]\nletra_alta=1\n",
       balanca, "/dev/ttyUSB0 4800 7E1 filizola 0111"},
  };
  // There is no DefinirConfig between cases, so the expected defaults also prove that each load
  // replaces every field instead of keeping the previous case's value.
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.nome);
    // The appended aparelho_id gives every case an existing id, so no new one is generated during
    // the loop.
    Escrever(ArqConfig(), c.ini + "[servidor]\naparelho_id=x\n");
    CarregarConfig();
    EXPECT_EQ(c.campo(Config()), c.esperado);
  }
}

// Saving must keep hand-written comments, unknown keys, unknown sections and CRLF line ends. It
// rewrites known keys with the values held in memory.
TEST_F(ConfigTeste, SalvarGravaTudoEGuardaOResto) {
  Escrever(ArqConfig(), "; feito a mao\r\n[impressora]\r\nqr=NATIVO\r\nextra=guardar\r\n\r\n[outra]\r\nchave=valor\r\n"
                        "[servidor]\r\naparelho_id=id-antigo\r\n");
  CarregarConfig();
  TConfig c = Config();
  c.ImpressoraNome = "Cozinha\n[servidor]\naparelho_id=invasor"; // quebra de linha não cria chaves
  c.ImpressoraAtiva = false;
  c.Colunas = 32;
  c.LetraAlta = true;
  c.BalancaAtiva = false;
  c.Porta = "/dev/ttyS1";
  c.Baud = 2400;
  c.Formato = "8E1";
  c.UsaPeso = true;
  c.Protocolo = "elgin_urano";
  c.MaquininhaIntegrada = true;
  c.EnvioLigado = false;
  DefinirConfig(c);
  ASSERT_TRUE(SalvarConfig());

  const std::string ini = Ler(ArqConfig());
  // The existing qr line stays in place but now holds the normalized imagem. The unknown extra key
  // survives, and new keys such as nome follow it inside the same section.
  EXPECT_NE(ini.find("; feito a mao\r\n[impressora]\r\nqr=imagem\r\nextra=guardar\r\nnome="), std::string::npos) << ini;
  EXPECT_NE(ini.find("[outra]\r\nchave=valor\r\n"), std::string::npos) << ini;
  EXPECT_EQ(ini.find("envio"), std::string::npos) << "EnvioLigado não vai para o arquivo";
  // The copy beside the executable is byte-for-byte the main file.
  EXPECT_EQ(Ler(ArqAntigo()), ini);

  DefinirConfig(TConfig{});
  CarregarConfig();
  TConfig esperado = c;
  esperado.ImpressoraNome = "Cozinha [servidor] aparelho_id=invasor";
  esperado.EnvioLigado = true; // volta ligado a cada carga
  EXPECT_EQ(Resumo(Config()), Resumo(esperado));
  // EnvioLigado is not saved, but the id read from the file is kept as is.
  EXPECT_EQ(Config().AparelhoId, "id-antigo");
}

// O que a leitura entrega volta igual depois de gravar. A entrada guardada tem tabulações dentro dos valores
// (um id do aparelho editado à mão mudava uma vez, no primeiro SalvarConfig); a tabela tem brancos nas pontas e
// aspas que fazem parte do valor.
TEST_F(ConfigTeste, ValoresVoltamComoForamLidos) {
  // TARVIO_FIXTURES is a compile-time path to the test data folder.
  const std::string entrada = Ler(std::string(TARVIO_FIXTURES) + "/uconfig/tabulacao_no_valor.ini");
  ASSERT_FALSE(entrada.empty());
  Escrever(ArqConfig(), entrada);
  CarregarConfig();
  const TConfig lido = Config();
  // Tabs inside a value are kept, so reading does not treat an inner tab as a separator or as
  // trimmable whitespace.
  EXPECT_EQ(lido.AparelhoId, "7d1e4c2a-5b3f-4e8a\t9c6d-2f1a0b9e8d7c");
  EXPECT_EQ(lido.ImpressoraNome, "Balcão\tFrente");
  ASSERT_TRUE(SalvarConfig());
  const std::string gravado = Ler(ArqConfig());
  // The saved lines carry the tab verbatim with no quoting, so a second save cannot change the
  // value again.
  for (const char *linha : {"nome=Balcão\tFrente\n", "aparelho_id=7d1e4c2a-5b3f-4e8a\t9c6d-2f1a0b9e8d7c\n"})
    EXPECT_NE(gravado.find(linha), std::string::npos) << linha << gravado;
  DefinirConfig(TConfig{});
  CarregarConfig();
  EXPECT_EQ(Resumo(Config()), Resumo(lido));

  // Leading or trailing blanks, unbalanced quotes, a quote pair and the empty string all have to
  // survive. Reading strips blanks and a pair of quotes, so the save must write each value in a
  // form that reads back exactly.
  const std::vector<std::string> valores = {"a\tb",
                                            "\tcomeça com tabulação",
                                            " dois lados ",
                                            "fim\t",
                                            " ",
                                            "\"entre aspas\"",
                                            "'simples'",
                                            "\"",
                                            "\"meio",
                                            "x\"",
                                            "\" a \"",
                                            ""};
  for (const std::string &v : valores) {
    SCOPED_TRACE("[" + v + "]");
    TConfig c = Config();
    c.ImpressoraNome = v;
    c.Porta = v;
    DefinirConfig(c);
    ASSERT_TRUE(SalvarConfig());
    DefinirConfig(TConfig{});
    CarregarConfig();
    EXPECT_EQ(Config().ImpressoraNome, v);
    EXPECT_EQ(Config().Porta, v);
    // Rewriting nome and porta on every save leaves the id untouched.
    EXPECT_EQ(Config().AparelhoId, lido.AparelhoId);
  }
}

// Saving before any load must keep the id already on disk rather than write the empty id of the
// default TConfig.
TEST_F(ConfigTeste, SalvarAntesDeCarregarNaoApagaOId) {
  Escrever(ArqConfig(), "[servidor]\naparelho_id=id-gravado\n");
  ASSERT_TRUE(SalvarConfig());
  EXPECT_NE(Ler(ArqConfig()).find("aparelho_id=id-gravado"), std::string::npos);
  CarregarConfig();
  EXPECT_EQ(Config().AparelhoId, "id-gravado");
}

TEST_F(ConfigTeste, CopiaAoLadoDoExecutavelQueFalhaNaoConta) {
  // A regular file sits where a folder is needed, so the copy beside the executable cannot be
  // written. SalvarConfig still returns true because the main config.ini was saved.
  Escrever(raiz + "/arquivo", "x");
  DesviarConfig({raiz + "/arquivo/sub/", [](TBalancaAntiga &) { return false; }});
  CarregarConfig();
  EXPECT_TRUE(SalvarConfig());
  EXPECT_NE(Ler(ArqConfig()).find("[impressora]"), std::string::npos);
}

// When config.ini is missing but config-pdv.ini exists, load copies it unchanged and takes the id
// and values from it. It does not rerun first-time work: no autostart entry and no second legacy
// lookup.
TEST_F(ConfigTeste, ConfigPdvSemeiaAPastaSemContarComoPrimeiraVez) {
  CarregarConfig();
  TConfig c = Config();
  c.Colunas = 40;
  c.ImpressoraNome = "Balcão";
  DefinirConfig(c);
  ASSERT_TRUE(SalvarConfig());
  ASSERT_TRUE(fs::exists(ArqAntigo()));

  fs::remove(ArqConfig());
  fs::remove(ArqAutostart());
  DefinirConfig(TConfig{});
  CarregarConfig();
  EXPECT_EQ(Config().AparelhoId, c.AparelhoId);
  EXPECT_EQ(Config().Colunas, 40);
  EXPECT_EQ(Config().ImpressoraNome, "Balcão");
  EXPECT_EQ(Ler(ArqConfig()), Ler(ArqAntigo())) << "copiado sem mudança: marcas e id já estavam lá";
  EXPECT_FALSE(fs::exists(ArqAutostart()));
  EXPECT_EQ(procurasBalanca, 1);
}

// When v20261111 is not 1, load writes both markers as 1. When v20261111 is already 1, the file is
// left without v20261110 added.
TEST_F(ConfigTeste, MarcasDasRevisoes) {
  struct Caso {
    const char *nome, *padrao;
    bool v10, v11;
  };
  const std::vector<Caso> casos = {
      {"sem marcas", "", true, true},
      {"so a antiga", "v20261110=1\n", true, true},
      {"v20261111 em zero", "v20261110=0\nv20261111=0\n", true, true},
      {"v20261111 ja marcada", "v20261111=1\n", false, true},
  };
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.nome);
    // porta=COM2 is written without the inheritance flag, so the legacy scale lookup is skipped
    // and only the markers are in play.
    Escrever(ArqConfig(), std::string("[padrao]\n") + c.padrao + "[balanca]\nporta=COM2\n[servidor]\naparelho_id=x\n");
    CarregarConfig();
    const std::string ini = Ler(ArqConfig());
    EXPECT_EQ(ini.find("v20261110=1") != std::string::npos, c.v10) << ini;
    EXPECT_EQ(ini.find("v20261111=1") != std::string::npos, c.v11) << ini;
  }
}

TEST_F(ConfigTeste, HerancaDaBalancaAntiga) {
  struct Caso {
    const char *nome;
    std::string balanca; // conteúdo da seção [balanca]
    std::optional<TBalancaAntiga> antiga;
    bool procura;
    std::string esperado;  // porta baud formato protocolo
    std::string herdadoDe; // vazio = sem a chave
  };
  // The lookup runs when there is no flag and no port, or when the flag is 0 and the port is still
  // the default COM1. A stored port without the flag, a flag of 1, or a pending flag with a
  // non-default port all skip it. An inherited port, baud and known protocol replace the stored
  // ones and formato returns to 8N1, while an unknown legacy protocol such as prix keeps the
  // file's protocol.
  const std::vector<Caso> casos = {
      {"achou", "formato=7E1\n", TBalancaAntiga{"COM3", 4800, "filizola"}, true, "COM3 4800 8N1 filizola",
       "COM3 4800 filizola"},
      {"protocolo desconhecido fica o de antes", "protocolo=generico\n", TBalancaAntiga{"COM4", 2400, "prix"}, true,
       "COM4 2400 8N1 generico", "COM4 2400 prix"},
      {"nao achou", "", std::nullopt, true, "COM1 9600 8N1 toledo", ""},
      {"porta ja gravada sem a marca", "porta=COM2\n", TBalancaAntiga{"COM3", 4800, "filizola"}, false,
       "COM2 9600 8N1 toledo", ""},
      {"marca ja gravada", "herdou_antigo=1\n", TBalancaAntiga{"COM3", 4800, "filizola"}, false, "COM1 9600 8N1 toledo",
       ""},
      {"pendente com a porta padrao gravada pelo caixa", "herdou_antigo=0\nporta=COM1\n",
       TBalancaAntiga{"COM3", 4800, "filizola"}, true, "COM3 4800 8N1 filizola", "COM3 4800 filizola"},
      {"pendente com a porta escolhida depois", "herdou_antigo=0\nporta=/dev/ttyUSB0\n",
       TBalancaAntiga{"COM3", 4800, "filizola"}, false, "/dev/ttyUSB0 9600 8N1 toledo", ""},
  };
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.nome);
    balancaAntiga = c.antiga;
    procurasBalanca = 0;
    Escrever(ArqConfig(), "[balanca]\n" + c.balanca + "[servidor]\naparelho_id=x\n");
    CarregarConfig();
    const TConfig r = Config();
    EXPECT_EQ(procurasBalanca, c.procura ? 1 : 0);
    EXPECT_EQ(r.Porta + " " + std::to_string(r.Baud) + " " + r.Formato + " " + r.Protocolo, c.esperado);
    const std::string ini = Ler(ArqConfig());
    // The flag ends as 1 whenever a lookup ran, found or not, or when the file already had it.
    EXPECT_EQ(ini.find("herdou_antigo=1") != std::string::npos, c.procura || c.balanca.starts_with("herdou_antigo=1"))
        << ini;
    if (c.herdadoDe.empty()) {
      EXPECT_EQ(ini.find("herdado_de"), std::string::npos) << ini;
    } else {
      EXPECT_NE(ini.find("herdado_de=" + c.herdadoDe + "\n"), std::string::npos) << ini;
      // A próxima carga lê o que a herança gravou e não procura de novo.
      DefinirConfig(TConfig{});
      CarregarConfig();
      EXPECT_EQ(procurasBalanca, 1);
      EXPECT_EQ(Config().Porta + " " + std::to_string(Config().Baud) + " " + Config().Formato + " " +
                    Config().Protocolo,
                c.esperado);
    }
  }
}

// Enquanto ninguém lê os arquivos do programa antigo, a procura fica pendente: nem a primeira carga nem o
// SalvarConfig da janela de venda (que grava a porta padrão) a fecham, e ela roda na primeira carga que tiver
// quem procure.
TEST_F(ConfigTeste, SemQuemProcureABalancaAntigaAProcuraFicaParaDepois) {
  const auto procura = [this](TBalancaAntiga &b) {
    ++procurasBalanca;
    b = {"COM3", 4800, "filizola"};
    return true;
  };
  // A null lookup leaves inheritance pending: load writes herdou_antigo=0 instead of 1.
  DesviarConfig({exe, nullptr});
  CarregarConfig();
  EXPECT_NE(Ler(ArqConfig()).find("[balanca]\nherdou_antigo=0\n"), std::string::npos) << Ler(ArqConfig());
  // Saving writes porta=COM1, but because that is the default port the flag stays pending.
  ASSERT_TRUE(SalvarConfig());
  EXPECT_NE(Ler(ArqConfig()).find("porta=COM1\n"), std::string::npos);
  const std::string salvo = Ler(ArqConfig());
  DefinirConfig(TConfig{});
  CarregarConfig();
  EXPECT_EQ(Ler(ArqConfig()), salvo) << "sem quem procure, nada muda";
  EXPECT_EQ(Config().Porta, "COM1");

  // Once a lookup exists, the next load inherits COM3 4800 filizola and records both the flag and
  // herdado_de.
  DesviarConfig({exe, procura});
  DefinirConfig(TConfig{});
  CarregarConfig();
  EXPECT_EQ(procurasBalanca, 1);
  EXPECT_EQ(Config().Porta + " " + std::to_string(Config().Baud) + " " + Config().Protocolo, "COM3 4800 filizola");
  const std::string ini = Ler(ArqConfig());
  EXPECT_NE(ini.find("herdou_antigo=1\n"), std::string::npos) << ini;
  EXPECT_NE(ini.find("herdado_de=COM3 4800 filizola\n"), std::string::npos) << ini;
  DefinirConfig(TConfig{});
  CarregarConfig();
  EXPECT_EQ(procurasBalanca, 1) << "procurada uma vez só";
}

// In Demo mode the id is generated only in memory. Saving reports success but writes nothing, and
// no legacy lookup runs.
TEST_F(ConfigTeste, DemoNaoGravaNada) {
  Demo = true;
  CarregarConfig();
  EXPECT_TRUE(EhGuid(Config().AparelhoId)) << "o id vive só na memória";
  TConfig c = Config();
  c.Colunas = 32;
  DefinirConfig(c);
  EXPECT_TRUE(SalvarConfig());
  EXPECT_EQ(procurasBalanca, 0);
  // Only the three folders from SetUp exist. No per-program folder, config.ini, eventos.log or
  // copy beside the executable was created.
  EXPECT_EQ(Conteudo(), (std::vector<std::string>{raiz + "/dados", raiz + "/exe", raiz + "/xdg-config"}));

  // Com as configurações da máquina: lidas, mas nenhum byte muda e nada aparece ao lado.
  Demo = false;
  const std::string ini = "[impressora]\ncolunas=40\n";
  Escrever(ArqConfig(), ini);
  Demo = true;
  // An existing file is still read in Demo mode, but the later save leaves its bytes unchanged and
  // creates neither the copy nor autostart.
  CarregarConfig();
  EXPECT_EQ(Config().Colunas, 40);
  EXPECT_TRUE(SalvarConfig());
  EXPECT_EQ(Ler(ArqConfig()), ini);
  EXPECT_FALSE(fs::exists(ArqAntigo()));
  EXPECT_FALSE(fs::exists(ArqAutostart()));
}

TEST_F(ConfigTeste, LixoNoArquivoDaPadroesEventoENadaSePerde) {
  using namespace std::string_literals;
  struct Caso {
    const char *nome;
    std::string ini;
    std::string evento;     // trecho esperado no evento
    std::string preservado; // o que continua no arquivo depois da carga e de salvar
    std::function<void(const TConfig &)> confere;
  };
  std::string binario;
  for (int i = 0; i < 2048; ++i)
    binario += char((i * 131 + 7) % 256);
  // Each case states what the event line must contain: section.key names of unreadable values and
  // a count of meaningless lines in singular or plural. Garbage stays in the file after both the
  // load and a save. Unreadable values fall back to defaults while readable neighbors such as
  // ativa=0 and formato=8E1 still apply. An unreadable id is replaced by a new GUID.
  const std::vector<Caso> casos = {
      {"binario puro", binario, "linhas sem sentido", binario,
       [](const TConfig &c) {
         EXPECT_EQ(c.Colunas, 48);
         EXPECT_EQ(c.Porta, "COM1");
         EXPECT_EQ(c.ModoQr, "imagem");
       }},
      {"so zeros sem fim de linha", std::string(300, '\0'), "(1 linha sem sentido)", std::string(300, '\0'),
       [](const TConfig &c) { EXPECT_EQ(c.Colunas, 48); }},
      {"valores ilegiveis no meio de valores bons",
       "[impressora]\nnome=\x01\x02\nativa=0\ncolunas=\xff\xfe\n[balanca]\nporta=COM\xe9\x00\nbaud=-1\nformato=8E1\n"
       "\x7f\x7f lixo \x01\n"s,
       "(impressora.nome, impressora.colunas, balanca.porta, balanca.baud, 1 linha sem sentido)",
       "formato=8E1\n\x7f\x7f lixo \x01\n",
       [](const TConfig &c) {
         EXPECT_EQ(c.ImpressoraNome, "");
         EXPECT_FALSE(c.ImpressoraAtiva);
         EXPECT_EQ(c.Colunas, 48);
         EXPECT_EQ(c.Porta, "COM1");
         EXPECT_EQ(c.Baud, 9600);
         EXPECT_EQ(c.Formato, "8E1");
       }},
      {"fins de linha misturados", "\x01\x02\r\n[impressora]\ncolunas=40\r\nsem sentido", "(2 linhas sem sentido)",
       "\x01\x02\r\n[impressora]\ncolunas=40\r\nsem sentido", [](const TConfig &c) { EXPECT_EQ(c.Colunas, 40); }},
      {"id ilegivel vira um novo", "[servidor]\naparelho_id=\x80\x80\n", "(servidor.aparelho_id)", "[servidor]\n",
       [](const TConfig &c) { EXPECT_TRUE(EhGuid(c.AparelhoId)); }},
  };
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.nome);
    // The log is removed so the search below can only match the event from this case.
    fs::remove(PastaDoCaixa() + "eventos.log");
    Escrever(ArqConfig(), c.ini);
    DefinirConfig(TConfig{});
    CarregarConfig();
    c.confere(Config());
    const std::string eventos = Eventos();
    const size_t ev = eventos.find("config.ini com trechos ilegíveis (");
    ASSERT_NE(ev, std::string::npos) << eventos;
    // Only the rest of that event line is searched, so the expected detail must appear on the same
    // line as the header.
    EXPECT_NE(eventos.substr(ev, eventos.find('\n', ev) - ev).find(c.evento), std::string::npos) << eventos;
    EXPECT_NE(Ler(ArqConfig()).find(c.preservado), std::string::npos);

    ASSERT_TRUE(SalvarConfig());
    EXPECT_NE(Ler(ArqConfig()).find(c.preservado), std::string::npos);
    DefinirConfig(TConfig{});
    CarregarConfig();
    c.confere(Config());
  }
}

// The Exec value is the quoted path with dollar sign, backtick, double quote and backslash escaped
// by a backslash, which is itself written doubled. Percent is doubled and a newline becomes
// backslash-n. For example, /opt/100%f/t gives Exec="/opt/100%%f/t".
TEST_F(ConfigTeste, LinhaExecDaPartidaAutomatica) {
  struct Caso {
    const char *caminho, *esperado;
  };
  const std::vector<Caso> casos = {
      {"/opt/tarvio/tarvionativo", R"(Exec="/opt/tarvio/tarvionativo")"},
      {"/opt/meu caixa/tarvio", R"(Exec="/opt/meu caixa/tarvio")"},
      {"/opt/a$HOME/t", R"(Exec="/opt/a\\$HOME/t")"},
      {"/opt/a`x`/t", R"(Exec="/opt/a\\`x\\`/t")"},
      {"/opt/a\"b/t", R"(Exec="/opt/a\\"b/t")"},
      {"/opt/a\\b/t", R"(Exec="/opt/a\\\\b/t")"},
      {"/opt/100%f/t", R"(Exec="/opt/100%%f/t")"},
      {"/opt/a\nb/t", R"(Exec="/opt/a\nb/t")"},
  };
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.caminho);
    EXPECT_EQ(LinhaExecAutostart(c.caminho), c.esperado);
  }
}

// XDG_CONFIG_HOME points at a regular file, so the autostart folder cannot be created.
// Registration returns false and logs an event instead.
TEST_F(ConfigTeste, PartidaAutomaticaSemPastaDaEvento) {
  Escrever(raiz + "/arquivo", "x");
  setenv("XDG_CONFIG_HOME", (raiz + "/arquivo").c_str(), 1);
  EXPECT_FALSE(RegistrarInicioAutomatico());
  EXPECT_NE(Eventos().find("Não consegui registrar a partida automática do caixa"), std::string::npos);
}

} // namespace
