// Os autotestes da linha de comando rodando o caixa de verdade, numa pasta temporária (o executável ligado lá, com
// a pasta de dados e a casa do usuário do teste): cada um sai com 0 e o seu relatório é conferido linha a linha.
#include "backend/teste/uservidorteste.h"
#include "platform/files.h"
#include "tests/devices/fios/simulador_balanca.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Splits on '\n' without stripping '\r'. A final newline adds no empty entry: "a\nb\n" gives
// {"a","b"}, while "a\n\nb" keeps the empty middle line. Empty text gives an empty vector.
std::vector<std::string> Linhas(const std::string &texto) {
  std::vector<std::string> r;
  size_t i = 0;
  while (i < texto.size()) {
    size_t fim = texto.find('\n', i);
    if (fim == std::string::npos)
      fim = texto.size();
    r.push_back(texto.substr(i, fim - i));
    i = fim + 1;
  }
  return r;
}

// Each test gets its own temporary folder: prog/ holds the executable and its report files, and
// casa/ serves as HOME. TearDown deletes the folder.
class AutoTestes : public ::testing::Test {
protected:
  fs::path pasta;
  std::string exe;

  void SetUp() override {
    // mkdtemp rewrites the XXXXXX in molde's own buffer, so molde then holds the created folder's
    // path.
    std::string molde = (fs::temp_directory_path() / "tarvio-autoteste-XXXXXX").string();
    ASSERT_NE(mkdtemp(molde.data()), nullptr);
    pasta = molde;
    fs::create_directories(pasta / "prog");
    fs::create_directories(pasta / "casa");
    exe = (pasta / "prog" / "tarvionativo").string();
    // Ligado, não copiado: o mesmo arquivo, mas "ao lado do executável" é a pasta do teste.
    std::error_code ec;
    // A hard link fails when the temporary folder is on another filesystem. A copy is then tried.
    // The error_code is cleared on success, so the assertion sees only the last attempt.
    fs::create_hard_link(std::string(TARVIO_BIN) + "/tarvionativo", exe, ec);
    if (ec)
      fs::copy_file(std::string(TARVIO_BIN) + "/tarvionativo", exe, ec);
    ASSERT_FALSE(ec) << ec.message();
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(pasta, ec);
  }

  // Roda o caixa com os argumentos e o ambiente extra; o código de saída.
  int Rodar(const std::vector<std::string> &args, std::vector<std::string> ambiente = {}) {
    // These are added after the caller's entries and aim home, data and config inside the test
    // folder. The dados and config folders are not created here.
    ambiente.push_back("HOME=" + (pasta / "casa").string());
    ambiente.push_back("XDG_DATA_HOME=" + (pasta / "dados").string());
    ambiente.push_back("XDG_CONFIG_HOME=" + (pasta / "config").string());
    // fork runs exactly one child per call. putenv keeps pointers into ambiente, which stays alive
    // in the child until execv.
    const pid_t pid = fork();
    if (pid == 0) {
      for (std::string &a : ambiente)
        putenv(a.data());
      std::vector<char *> argv;
      // argv[0] is the linked path, so the program sees prog/ as its own folder.
      argv.push_back(exe.data());
      for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
      argv.push_back(nullptr);
      execv(exe.c_str(), argv.data());
      // Reached only if execv fails. _exit skips the test framework's exit handlers in the child.
      _exit(127);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    // A child killed by a signal returns -1, which fails any check against 0.
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }

  // Reads a report the program wrote next to the executable. The check is EXPECT, not ASSERT, so a
  // missing file yields an empty list and the caller's size check reports the failure.
  std::vector<std::string> Relatorio(const std::string &nome) {
    std::string texto;
    EXPECT_TRUE(plat::ReadFile((pasta / "prog" / nome).string(), texto)) << nome;
    EXPECT_TRUE(texto.empty() || texto.back() == '\n') << texto;
    return Linhas(texto);
  }
};

// At 9600 baud, the minimum of 74 lines is two header lines, 70 sampling lines, the "varredura:"
// line and the closing line. Any "ACHOU:" lines add to that.
TEST_F(AutoTestes, TesteBalancaNumaPty) {
  TSimuladorBalanca balanca(B9600);
  // The environment variable limits the on-screen port list to the simulator's pty, which is what
  // r[0] must show.
  ASSERT_EQ(Rodar({"--teste-balanca", balanca.Nome()}, {"TARVIO_PORTAS_SERIAIS=" + balanca.Nome()}), 0);
  const std::vector<std::string> r = Relatorio("teste-balanca.txt");
  ASSERT_GE(r.size(), 74u);
  EXPECT_EQ(r[0], "portas(tela): " + balanca.Nome());
  EXPECT_TRUE(std::regex_match(r[1], std::regex("abrir: [0-9]+"))) << r[1];
  const std::regex volta(".+ \\(tela presa [0-9]+ ms\\) amostra=.*");
  int voltas = 0;
  size_t i = 2;
  // rfind(prefix, 0) == 0 is a starts-with test. The loop stops at the first "varredura: " line.
  for (; i < r.size() && r[i].rfind("varredura: ", 0) != 0; ++i) {
    if (r[i].rfind("ACHOU: ", 0) == 0)
      continue;
    EXPECT_TRUE(std::regex_match(r[i], volta)) << r[i];
    ++voltas;
  }
  EXPECT_EQ(voltas, 70);
  // The fourth sampling line must carry the simulator's reading exactly as written here.
  EXPECT_NE(r[5].find("amostra=<02>  1.250<03>"), std::string::npos) << r[5];
  // Confirms the "varredura: " line was found before r.back() is read as the closing line.
  ASSERT_LT(i, r.size());
  EXPECT_TRUE(std::regex_match(r.back(), std::regex("fechar: [0-9]+ ms; estado .*"))) << r.back();
  EXPECT_GT(balanca.Pedidos(), 0);
}

// None of the four paths is a serial device. Each run must still exit 0 and write one line naming
// the path.
TEST_F(AutoTestes, TesteBalancaSoNumDispositivoSerial) {
  // Um arquivo, uma pasta, /dev/null e um nome que não existe: nada é aberto para escrita, o arquivo fica igual.
  const std::string arquivo = (pasta / "casa" / "nao-e-porta.txt").string();
  ASSERT_TRUE(plat::WriteFileAtomic(arquivo, "conteudo\n"));
  for (const std::string &caminho :
       {arquivo, (pasta / "casa").string(), std::string("/dev/null"), (pasta / "sumiu").string()}) {
    SCOPED_TRACE(caminho);
    ASSERT_EQ(Rodar({"--teste-balanca", caminho}), 0);
    // Each run overwrites the report, so every iteration sees only its own line.
    EXPECT_EQ(Relatorio("teste-balanca.txt"), std::vector<std::string>{caminho + " nao e porta serial"});
  }
  std::string depois;
  plat::ReadFile(arquivo, depois);
  EXPECT_EQ(depois, "conteudo\n");
}

// The server lives only inside the block. After it is destroyed, the same port is tried again with
// nothing listening.
TEST_F(AutoTestes, TesteIpv6ContraOSubstitutoEComEleParado) {
  int porta = 0;
  {
    standin::TServidorTeste s;
    ASSERT_GT(s.Porta(), 0) << s.UltimoErro();
    porta = s.Porta();
    const std::vector<std::string> ambiente = {"TARVIO_REST_URL=" + s.Url(), "TARVIO_API_URL=" + s.Url(),
                                               "TARVIO_CA=" + standin::TServidorTeste::ArquivoCa()};
    ASSERT_EQ(Rodar({"--teste-ipv6"}, ambiente), 0);
    const std::vector<std::string> r = Relatorio("teste-ipv6.txt");
    ASSERT_EQ(r.size(), 1u);
    // O substituto escuta também em [::1]: a conexão IPv6 se mantém.
    EXPECT_TRUE(std::regex_match(r[0], std::regex("tela: status [0-9]+ em [0-9]+ ms, ipv6=true"))) << r[0];
  }
  const std::string url = "https://localhost:" + std::to_string(porta);
  // The second run passes no TARVIO_CA; with no server left, it must report a failure with
  // ipv6=false.
  ASSERT_EQ(Rodar({"--teste-ipv6"}, {"TARVIO_REST_URL=" + url, "TARVIO_API_URL=" + url}), 0);
  const std::vector<std::string> r = Relatorio("teste-ipv6.txt");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_TRUE(std::regex_match(r[0], std::regex("tela: FALHOU em [0-9]+ ms: .+ ipv6=false"))) << r[0];
}

TEST_F(AutoTestes, TesteAnydeskComESemOArquivoDoUsuario) {
  fs::create_directories(pasta / "casa" / ".anydesk");
  // The id has spaces around it and an alias line comes first. The expected "anydesk=123456789"
  // shows the spaces are trimmed and the alias is ignored.
  ASSERT_TRUE(plat::WriteFileAtomic((pasta / "casa" / ".anydesk" / "system.conf").string(),
                                    "ad.anynet.alias=caixa\nad.anynet.id= 123456789 \n"));
  ASSERT_EQ(Rodar({"--teste-anydesk"}), 0);
  // /etc/anydesk desta máquina viria antes; sem ele, o da pasta do usuário.
  const bool doSistema = fs::exists("/etc/anydesk");
  std::vector<std::string> r = Relatorio("teste-anydesk.txt");
  ASSERT_EQ(r.size(), 1u);
  // When the machine has /etc/anydesk, only the line count is checked, because that file's id
  // would be reported.
  if (!doSistema) {
    EXPECT_EQ(r[0], "anydesk=123456789");
  }
  fs::remove_all(pasta / "casa" / ".anydesk");
  ASSERT_EQ(Rodar({"--teste-anydesk"}), 0);
  r = Relatorio("teste-anydesk.txt");
  ASSERT_EQ(r.size(), 1u);
  if (!doSistema) {
    EXPECT_EQ(r[0], "anydesk=");
  }
}

TEST_F(AutoTestes, PreviaPapelComAsQuatroSecoesEmCadaLargura) {
  ASSERT_EQ(Rodar({"--previa-papel"}), 0);
  const std::vector<std::string> r = Relatorio("previa-papel.txt");
  std::vector<std::string> titulos;
  for (const std::string &l : r)
    if (l.rfind("======== PAPEL", 0) == 0 || l.rfind("--- ", 0) == 0)
      titulos.push_back(l);
  std::vector<std::string> esperado;
  // The order is fixed: for each width (48, 42, then 32), the width heading is followed by the
  // four section titles.
  for (const char *colunas : {"48", "42", "32"}) {
    esperado.push_back(std::string("======== PAPEL DE ") + colunas + " COLUNAS ========");
    esperado.push_back("--- CUPOM DA VENDA ---");
    esperado.push_back("--- CUPOM FISCAL NFC-e (DANFE) ---");
    esperado.push_back("--- FECHAMENTO DE CAIXA ---");
    esperado.push_back("--- SANGRIA (via 1) ---");
  }
  EXPECT_EQ(titulos, esperado);
  std::string texto;
  for (const std::string &l : r)
    texto += l + "\n";
  // A linha dos tributos dobra conforme a largura; as suas partes e o motivo da sangria estão lá.
  EXPECT_NE(texto.find("Valor aproximado dos tributos:"), std::string::npos);
  EXPECT_NE(texto.find("(13,3%)"), std::string::npos);
  EXPECT_NE(texto.find("Fonte: IBPT"), std::string::npos);
  EXPECT_NE(texto.find("Motivo: deposito"), std::string::npos);
  // Every character must be printable ASCII or '\r'; '\n' was already removed by Linhas.
  for (const std::string &l : r)
    for (char ch : l)
      ASSERT_TRUE(ch == '\r' || (ch >= 32 && ch <= 126)) << l;
}

TEST_F(AutoTestes, TestePbkdf2ComOsVetoresPublicados) {
  ASSERT_EQ(Rodar({"--teste-pbkdf2"}), 0);
  const std::vector<std::string> r = Relatorio("teste-pbkdf2.txt");
  ASSERT_EQ(r.size(), 6u);
  EXPECT_EQ(r[0], "c=1: OK");
  EXPECT_EQ(r[1], "c=2: OK");
  EXPECT_EQ(r[2], "c=4096: OK");
  EXPECT_EQ(r[3], "sha256(abc): OK");
  EXPECT_EQ(r[4], "hmac-sha256: OK");
  // The timing line uses a comma as the decimal mark and ends in 64 hex digits.
  EXPECT_TRUE(std::regex_match(r[5], std::regex("210000 voltas: [0-9]+,[0-9]{2} s  -> [0-9a-f]{64}"))) << r[5];
}

TEST_F(AutoTestes, TesteQrEmModulosOuNaoCabe) {
  ASSERT_EQ(Rodar({"--teste-qr", "TARVIO"}), 0);
  std::vector<std::string> r = Relatorio("teste-qr.txt");
  // Versão 1: 21 fileiras de 21 módulos, todas da mesma largura.
  ASSERT_FALSE(r.empty());
  // The rows must all be as wide as the first one, with at least 21 of them.
  for (const std::string &l : r)
    EXPECT_EQ(l.size(), r[0].size());
  EXPECT_GE(r.size(), 21u);
  // 8000 characters must produce the single line "NAO CABE" instead of a code.
  ASSERT_EQ(Rodar({"--teste-qr", std::string(8000, 'A')}), 0);
  r = Relatorio("teste-qr.txt");
  EXPECT_EQ(r, std::vector<std::string>{"NAO CABE"});
}

TEST_F(AutoTestes, TesteSessaoNaoMexeNasOperadorasDaLoja) {
  // This is XDG_DATA_HOME from Rodar plus the program's folder, where the operators file is read.
  const fs::path dados = pasta / "dados" / "tarvionativo";
  fs::create_directories(dados);
  const std::string operadoras = R"({"operadoras":[{"login":"x"}]})"
                                 "\n";
  ASSERT_TRUE(plat::WriteFileAtomic((dados / "operadoras.json").string(), operadoras));
  ASSERT_EQ(Rodar({"--teste-sessao"}), 0);
  const std::vector<std::string> esperado = {
      "senha certa (CPF com pontos ou sem): ENTROU  loja=Loja Exemplo  refresh=renovar-amostra",
      "senha errada: recusada", "CPF desconhecido: recusado"};
  EXPECT_EQ(Relatorio("teste-sessao.txt"), esperado);
  std::string depois;
  ASSERT_TRUE(plat::ReadFile((dados / "operadoras.json").string(), depois));
  // The file must be byte for byte what was written before the run.
  EXPECT_EQ(depois, operadoras);
}

} // namespace
