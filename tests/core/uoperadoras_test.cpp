/*
 * Checks the offline login store. LembrarOperadora writes one record per normalized login
 * (ChaveLogin) into operadoras.json. The record holds a salt, a SHA-1-based local hash instead of
 * the password, and the session and permission data. ConferirLoginOffline checks a password
 * against that record, or against the team list GravarEquipe saves in equipe.json (PBKDF2), and
 * then restores session and permissions. "_ultima" chooses which record later refresh and
 * permission updates go to, and "_lembrada" marks the one restored at startup. Unreadable files
 * are renamed aside. Session, permissions and the support flag are global state reset around each
 * test, in a data folder of its own.
 */
#include "app/uaplicacao.h"
#include "core/auth/uhash.h"
#include "core/auth/uoperadoras.h"
#include "core/net/uapi.h"
#include "core/net/usessao.h"
#include "core/upasta.h"
#include "core/uvigia.h"
#include "data/uenviador.h"
#include "platform/canvas.h"
#include "platform/clock.h"
#include "platform/files.h"

#include <gtest/gtest.h>

#include "tests/comum/pasta_dados_teste.h"
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sys/stat.h>

namespace {

using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

// Pasta de dados própria de cada teste e sessão vazia, com as permissões no padrão.
class Operadoras : public ::testing::Test {
protected:
  // pasta is declared first, so it exists before raiz is taken from it. raiz is the root that
  // XDG_DATA_HOME must point at, checked after the session self test.
  TPastaDadosTeste pasta;
  const std::string raiz = pasta.Dados();

  void SetUp() override { Zerar(); }
  void TearDown() override {
    Zerar();
    plat::test_clock::Release();
  }
  // Session, permissions and the support flag are process-wide, so they are reset both before and
  // after each test.
  static void Zerar() {
    DefinirSessao(TSessao{});
    DefinirPermissoes(TPermissoesLoja{});
    DefinirSuporteLembrado(false);
  }

  // Names are appended directly, so this relies on PastaDados() ending with a separator.
  static std::string Caminho(const std::string &nome) { return PastaDados() + nome; }
  // The result of ReadFile is not checked; tests compare the returned text.
  static std::string Bruto(const std::string &nome) {
    std::string s;
    plat::ReadFile(Caminho(nome), s);
    return s;
  }
  static Json Ler(const std::string &nome) { return Json::parse(Bruto(nome)); }
  static void Escrever(const std::string &nome, const std::string &texto) {
    ASSERT_TRUE(plat::WriteFileAtomic(Caminho(nome), texto));
  }
  // Os arquivos postos de lado, com o conteúdo de cada um.
  static std::vector<std::string> DeLado(const std::string &nome) {
    std::vector<std::string> r;
    for (const auto &e : fs::directory_iterator(PastaDados())) {
      const std::string n = e.path().filename().string();
      if (n.rfind(nome + ".corrompido-", 0) == 0) {
        std::string s;
        plat::ReadFile(e.path().string(), s);
        r.push_back(s);
      }
    }
    return r;
  }

  // Sessão como um login online a deixa.
  static void Online(const std::string &id, const std::string &empresa, bool liberar = false, int plu = 0) {
    TSessao s;
    s.Token = "t-" + id;
    s.Refresh = "r-" + id;
    s.UsuarioId = "u-" + id;
    s.Email = id + "@loja.com";
    s.EmpresaId = empresa;
    s.EmpresaNome = "Loja " + empresa;
    s.Papel = "caixa";
    s.Vendedor = "Operadora " + id;
    s.VendedorId = "v-" + id;
    s.Nascimento = "1990-05-01";
    s.EmpCnpj = "12.345.678/0001-90";
    s.EmpEndereco = "Rua A, 1 - Centro - Cidade/UF";
    s.EmpTelefone = "11 5555-0000";
    s.EmpEmail = "contato@loja.com";
    DefinirSessao(s);
    DefinirPermissoes({true, liberar, true, false, plu});
  }
};

// Logins with '@' are trimmed at the ends and lowercased, keeping inner spaces. Other logins
// reduce to their digits, so text without digits (or empty text) gives an empty key.
TEST(ChaveLogin, FormasDoMesmoLogin) {
  struct Caso {
    std::string login, chave;
  };
  const std::vector<Caso> casos = {
      {"398.797.649-75", "39879764975"},
      {"39879764975", "39879764975"},
      {" 398 797 649/75 ", "39879764975"},
      {"  Maria.Silva@Loja.COM \t", "maria.silva@loja.com"},
      {"maria.silva@loja.com", "maria.silva@loja.com"},
      {"a b@c", "a b@c"}, // só as pontas são aparadas
      {"sem digitos", ""},
      {"", ""},
  };
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.login);
    EXPECT_EQ(ChaveLogin(c.login), c.chave);
  }
}

TEST(HashSenhaLocal, TresMilVoltasDeSha1) {
  // Valor calculado fora, pela regra: x = sal + senha; 3000 × x = sha1hex(x + sal).
  EXPECT_EQ(HashSenhaLocal("nuvemClara", "{0F8FAD5B-D9CB-469F-A165-70867728950E}"),
            "13ab8dbb5c8b9180dea3cf5dc49bb7f51a72f2c0");
}

// One record is written while online, then checked with the session cleared, as happens with no
// network.
TEST_F(Operadoras, LembradaEConferidaSemInternet) {
  Online("a", "emp-1", true, 5);
  DefinirSuporteLembrado(true);
  ASSERT_TRUE(LembrarOperadora("398.797.649-75", "nuvemClara"));

  struct stat st {};
  ASSERT_EQ(::stat(Caminho("operadoras.json").c_str(), &st), 0);
  // The file holds refresh tokens and hashes, so it must be readable only by its owner.
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "guarda tokens e hashes";

  const Json j = Ler("operadoras.json");
  const Json &r = j.at("39879764975");
  std::vector<std::string> chaves;
  for (const auto &[k, v] : r.items())
    chaves.push_back(k);
  // ordered_json keeps insertion order, so this fixes the exact set and order of fields a record
  // is written with.
  EXPECT_EQ(chaves,
            (std::vector<std::string>{"sal",          "marca",        "user_id",     "email",       "empresa_id",
                                      "empresa_nome", "papel",        "vendedor",    "vendedor_id", "emp_cnpj",
                                      "emp_endereco", "emp_telefone", "emp_email",   "refresh",     "exige_cancel",
                                      "pode_liberar", "pode_entrega", "tem_motoboy", "plu_digitos", "suporte"}));
  // The salt is an uppercase GUID in braces, and "marca" is HashSenhaLocal of the password with
  // that salt.
  EXPECT_TRUE(std::regex_match(r["sal"].get<std::string>(),
                               std::regex("\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}")));
  EXPECT_EQ(r["marca"], HashSenhaLocal("nuvemClara", r["sal"]));
  EXPECT_EQ(r["refresh"], "r-a");
  EXPECT_EQ(r["plu_digitos"], 5);
  EXPECT_EQ(r["suporte"], true);
  EXPECT_EQ(j["_ultima"], "39879764975");
  EXPECT_EQ(j["_lembrada"], "39879764975");
  // The plain password never appears anywhere in the file.
  EXPECT_EQ(Bruto("operadoras.json").find("nuvemClara"), std::string::npos);

  // Three spellings of the same CPF reach the same record. The session is zeroed each time, so
  // everything checked comes from the file.
  for (const std::string login : {"39879764975", "398.797.649-75", " 398 797 649 75 "}) {
    SCOPED_TRACE(login);
    Zerar();
    bool conhecido = true;
    ASSERT_TRUE(ConferirLoginOffline(login, "nuvemClara", conhecido));
    // After a successful check the flag comes back false.
    EXPECT_FALSE(conhecido);
    const TSessao s = Sessao();
    // The offline login has no token, only the stored refresh.
    EXPECT_EQ(s.Token, "");
    EXPECT_EQ(s.Refresh, "r-a");
    EXPECT_EQ(s.UsuarioId, "u-a");
    EXPECT_EQ(s.Email, "a@loja.com");
    EXPECT_EQ(s.EmpresaId, "emp-1");
    EXPECT_EQ(s.EmpresaNome, "Loja emp-1");
    EXPECT_EQ(s.Vendedor, "Operadora a");
    EXPECT_EQ(s.VendedorId, "v-a");
    EXPECT_EQ(s.EmpEndereco, "Rua A, 1 - Centro - Cidade/UF");
    EXPECT_TRUE(Permissoes().ExigeCancel);
    EXPECT_TRUE(Permissoes().PodeLiberar);
    EXPECT_TRUE(Permissoes().PodeEntrega);
    EXPECT_FALSE(Permissoes().TemMotoboy);
    EXPECT_EQ(Permissoes().PluDigitos, 5);
    EXPECT_TRUE(SuporteLembrado());
  }

  struct Recusa {
    std::string nome, login, senha;
    bool conhecido;
  };
  const std::vector<Recusa> recusas = {
      {"senha errada", "39879764975", "mesaRedonda", true},     {"senha vazia", "39879764975", "", true},
      {"CPF desconhecido", "99999999999", "nuvemClara", false}, {"login sem chave", "abc", "nuvemClara", false},
      {"login enorme", std::string(10000, '9'), "x", false},
  };
  // The flag starts at the opposite of the expected value, to prove the call actually writes it.
  // Only a known login that is refused reports true.
  for (const Recusa &c : recusas) {
    SCOPED_TRACE(c.nome);
    bool conhecido = !c.conhecido;
    EXPECT_FALSE(ConferirLoginOffline(c.login, c.senha, conhecido));
    EXPECT_EQ(conhecido, c.conhecido);
  }
}

TEST_F(Operadoras, EmailComMaiusculasEEspacos) {
  Online("m", "emp-1");
  // The email key is trimmed and lowercased, while the password is compared byte for byte,
  // including its four-byte UTF-8 character.
  ASSERT_TRUE(LembrarOperadora("  Maria@Loja.COM ", "s3nha\xF0\x9F\x98\x80"));
  Zerar();
  bool conhecido = false;
  EXPECT_TRUE(ConferirLoginOffline("maria@loja.com", "s3nha\xF0\x9F\x98\x80", conhecido));
  EXPECT_FALSE(ConferirLoginOffline("MARIA@loja.com", "s3nha", conhecido));
  // The login is known, but the password lacks the emoji, so the flag reports true.
  EXPECT_TRUE(conhecido);
}

// Malformed records never accept anyone. With no marca, even "" and "#" fail. A record that is not
// an object, and a missing record, count as unknown. A non-text marca is known but refused. The
// right password with an empty empresa_id is refused and counts as unknown.
TEST_F(Operadoras, RegistrosEstranhosNuncaAceitam) {
  Escrever("operadoras.json", R"({
    "11111111111": {"sal": "x", "user_id": "u", "empresa_id": "e", "vendedor": "V"},
    "22222222222": "nao sou objeto",
    "33333333333": {"sal": "s", "marca": 42, "empresa_id": "e"},
    "44444444444": {"sal": "s", "marca": ")" +
                                  HashSenhaLocal("certa", "s") + R"(", "empresa_id": ""}
  })");
  struct Caso {
    const char *nome, *login, *senha;
    bool conhecido;
  };
  const std::vector<Caso> casos = {
      {"sem marca: nenhuma senha", "11111111111", "", true},    {"sem marca: nem #", "11111111111", "#", true},
      {"registro que nao e objeto", "22222222222", "x", false}, {"registro nulo", "55555555555", "x", false},
      {"marca que nao e texto", "33333333333", "x", true},      {"senha certa sem loja", "44444444444", "certa", false},
  };
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.nome);
    bool conhecido = !c.conhecido;
    EXPECT_FALSE(ConferirLoginOffline(c.login, c.senha, conhecido));
    EXPECT_EQ(conhecido, c.conhecido);
  }
}

// Durante o login com senha da operadora B, "_ultima" ainda é A: nem o refresh nem as permissões de B podem
// cair no registro de A.
TEST_F(Operadoras, TrocaDeOperadoraNaoVazaParaOOutroRegistro) {
  Online("a", "emp-1", /*liberar*/ true, 4);
  ASSERT_TRUE(LembrarOperadora("a@loja.com", "senhaA"));
  const std::string arquivoDeA = Bruto("operadoras.json");

  Online("b", "emp-2", /*liberar*/ false, 0);
  // B is not remembered yet, so "_ultima" still names A. Both updates refuse, and the file stays
  // byte for byte as A left it.
  AlterarSessao([](TSessao &s) { s.Refresh = "r-b-renovado"; });
  EXPECT_FALSE(GuardarRefresh());
  EXPECT_FALSE(AtualizarPermissoes());
  EXPECT_EQ(Bruto("operadoras.json"), arquivoDeA);

  // Once B is remembered, refresh and permission updates go to B's record only, and A's values
  // stay as stored.
  ASSERT_TRUE(LembrarOperadora("b@loja.com", "senhaB"));
  AlterarSessao([](TSessao &s) { s.Refresh = "r-b-3"; });
  TPermissoesLoja p = Permissoes();
  p.PluDigitos = 7;
  DefinirPermissoes(p);
  EXPECT_TRUE(GuardarRefresh());
  EXPECT_TRUE(AtualizarPermissoes());
  Json j = Ler("operadoras.json");
  EXPECT_EQ(j["b@loja.com"]["refresh"], "r-b-3");
  EXPECT_EQ(j["b@loja.com"]["plu_digitos"], 7);
  EXPECT_EQ(j["a@loja.com"]["refresh"], "r-a");
  EXPECT_EQ(j["a@loja.com"]["plu_digitos"], 4);
  EXPECT_EQ(j["a@loja.com"]["pode_liberar"], true);

  // De volta a A sem internet: as permissões e o suporte de A, nada de B nem a data de nascimento antiga.
  bool conhecido = false;
  // The uppercase email still finds A. Logging in moves "_ultima" back to A, and a birth date is
  // not restored from the file.
  ASSERT_TRUE(ConferirLoginOffline("A@loja.com", "senhaA", conhecido));
  EXPECT_TRUE(Permissoes().PodeLiberar);
  EXPECT_EQ(Permissoes().PluDigitos, 4);
  EXPECT_EQ(SessaoRefresh(), "r-a");
  EXPECT_EQ(SessaoNascimento(), "");
  EXPECT_EQ(Ler("operadoras.json")["_ultima"], "a@loja.com");
  // Sem usuário na sessão, nada é gravado.
  DefinirSessao(TSessao{});
  EXPECT_FALSE(GuardarRefresh());
}

TEST_F(Operadoras, PermissoesGuardadasSoDaMesmaLoja) {
  Online("a", "emp-1", true, 5);
  ASSERT_TRUE(LembrarOperadora("a@loja.com", "s"));
  // The login is normalized before lookup. Permissions come back only when the record exists and
  // belongs to the same company.
  const TPermissoesLoja guardadas = PermissoesGuardadas(" A@Loja.com", "emp-1");
  EXPECT_TRUE(guardadas.ExigeCancel);
  EXPECT_TRUE(guardadas.PodeLiberar);
  EXPECT_TRUE(guardadas.PodeEntrega);
  EXPECT_FALSE(guardadas.TemMotoboy);
  EXPECT_EQ(guardadas.PluDigitos, 5);
  for (const auto &[login, empresa] : std::vector<std::pair<std::string, std::string>>{
           {"a@loja.com", "emp-2"}, {"b@loja.com", "emp-1"}, {"a@loja.com", ""}, {"", "emp-1"}}) {
    SCOPED_TRACE(login + " em " + empresa);
    // Anything else gives the defaults: all flags false except TemMotoboy, and 0 PLU digits.
    const TPermissoesLoja p = PermissoesGuardadas(login, empresa);
    EXPECT_FALSE(p.ExigeCancel);
    EXPECT_FALSE(p.PodeLiberar);
    EXPECT_FALSE(p.PodeEntrega);
    EXPECT_TRUE(p.TemMotoboy);
    EXPECT_EQ(p.PluDigitos, 0);
  }
}

// Um "operadoras.json.tmp" que sobrou de uma queda, aberto para todos, não deixa o arquivo novo aberto.
TEST_F(Operadoras, TemporarioQueSobrouNaoAbreAsPermissoes) {
  // A leftover temporary file open to everyone must not pass its mode on to the file written
  // through it.
  const std::string tmp = Caminho("operadoras.json.tmp");
  ASSERT_TRUE(plat::WriteFileAtomic(Caminho("x"), "lixo"));
  ASSERT_EQ(std::rename(Caminho("x").c_str(), tmp.c_str()), 0);
  ASSERT_EQ(::chmod(tmp.c_str(), 0666), 0);
  Online("a", "emp-1");
  ASSERT_TRUE(LembrarOperadora("a@loja.com", "s"));
  struct stat st {};
  ASSERT_EQ(::stat(Caminho("operadoras.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(Operadoras, LembradaNaPartidaENoLogout) {
  // With no file there is nothing to restore, and UltimaOperadora falls back to the session email.
  EXPECT_FALSE(RestaurarLembrada()) << "sem arquivo";
  AlterarSessao([](TSessao &s) { s.Email = "sessao@loja.com"; });
  EXPECT_EQ(UltimaOperadora(), "sessao@loja.com");

  Online("a", "emp-1", false, 6);
  DefinirSuporteLembrado(false); // uma entrada de suporte não entra sozinha (testado com o suporte)
  ASSERT_TRUE(LembrarOperadora("398.797.649-75", "x"));
  EXPECT_EQ(UltimaOperadora(), "39879764975");
  Zerar();
  // Startup restores the remembered operator without a token, with the refresh, PLU digits and
  // support flag from the record.
  ASSERT_TRUE(RestaurarLembrada());
  EXPECT_EQ(SessaoVendedor(), "Operadora a");
  EXPECT_EQ(SessaoToken(), "");
  EXPECT_EQ(SessaoRefresh(), "r-a");
  EXPECT_EQ(Permissoes().PluDigitos, 6) << "os dígitos do PLU também voltam na partida";
  EXPECT_FALSE(SuporteLembrado());

  // A partida arma a entrada automática; ela entra, e a operadora sai pela tela de abertura ("Entrar com outra
  // conta"), pelo logout de verdade da aplicação.
  plat::app::InitializeHeadless();
  const TEnderecos enderecosAntes = Enderecos();
  // Both servers point at a closed local port, so nothing the app starts can reach the network.
  // The original addresses come back afterwards.
  DefinirEnderecos({"https://127.0.0.1:1", "https://127.0.0.1:1", "", ""}); // o enviador não sai da máquina
  {
    TAplicacao app;
    app.CriarFormLogin();
    ASSERT_TRUE(app.FormLogin->EntradaAutomatica);
    // The timer is switched off so the automatic entry happens only through the direct AoEntrar
    // call.
    app.FormLogin->TimerAutomatico.SetEnabled(false);
    app.AoEntrar();
    TFormVenda &v = *app.FormVenda;
    ASSERT_TRUE(v.Abertura.Visivel);
    auto tela = plat::Canvas::Offscreen(v.Largura(), v.Altura());
    // Painting first fills in the opening screen's rectangles that the click below depends on.
    v.FormPaint(*tela); // os retângulos da tela de abertura
    const TRect outra = v.Abertura.RetOutraConta;
    v.FormMouseDown((outra.Left + outra.Right) / 2, (outra.Top + outra.Bottom) / 2);
    EXPECT_TRUE(app.FormLogin->Janela.Visible());
    EXPECT_FALSE(v.Janela.Visible());
    // The background sender and watcher are stopped before the app goes out of scope.
    PararEnviador();
    PararVigia(); // ligado pela janela de venda
  }
  DefinirEnderecos(enderecosAntes);
  // Logging out removes "_lembrada" but keeps "_ultima", so the next start asks for the password
  // with the login already known.
  EXPECT_FALSE(Ler("operadoras.json").contains("_lembrada"));
  EXPECT_EQ(Ler("operadoras.json")["_ultima"], "39879764975");
  // Nova partida: a janela de login espera a senha.
  Zerar();
  {
    TAplicacao app;
    app.CriarFormLogin();
    EXPECT_FALSE(app.FormLogin->EntradaAutomatica);
    EXPECT_FALSE(app.FormLogin->TimerAutomatico.Enabled());
    EXPECT_EQ(SessaoVendedor(), "");
  }
  // Setting the remembered mark again makes startup restoration succeed.
  ASSERT_TRUE(LembrarOperadoraFixa(true));
  EXPECT_TRUE(RestaurarLembrada());

  // Sem nome de vendedor não há entrada automática.
  Json j = Ler("operadoras.json");
  // An empty seller name is enough to block automatic entry.
  j["39879764975"]["vendedor"] = "";
  Escrever("operadoras.json", j.dump());
  EXPECT_FALSE(RestaurarLembrada());
}

// A equipe da loja, com as voltas baixas para o teste ser rápido.
class Equipe : public Operadoras {
protected:
  // Builds a team entry the way the web sends it: a hex salt, and a PBKDF2-SHA512 marca over the
  // salt's bytes, in uppercase. "voltas" is JSON so invalid types can be passed in, but the marca
  // is always computed with 1000 rounds. An empty papel removes the key.
  static Json Entrada(const std::string &cpf, const std::string &email, const std::string &senha,
                      const Json &voltas = 1000, const std::string &papel = "gestor") {
    const std::string sal = "a1b2c3d4e5f60718293a4b5c6d7e8f90";
    // Os casos de voltas inválidas nem chegam a calcular; os válidos usam 1000.
    std::string marca = Pbkdf2Sha512(senha, HexParaBytes(sal), 1000, 32);
    for (char &c : marca)
      c = char(std::toupper(static_cast<unsigned char>(c))); // a marca da web vem em qualquer caixa
    Json e = {{"email", email},  {"cpf", cpf},          {"user_id", "u-" + cpf}, {"nome", "Colega " + cpf},
              {"papel", papel},  {"vendedor_id", "v9"}, {"salt", sal},           {"marca", marca},
              {"voltas", voltas}};
    if (papel.empty())
      e.erase("papel");
    return e;
  }
  // A manager of emp-1 is stored first. Team logins for that company take the store name, CNPJ and
  // permissions (PLU 3) from that record.
  void SetUp() override {
    Operadoras::SetUp();
    // A gerente que já entrou aqui empresta os dados da loja.
    Online("g", "emp-1", true, 3);
    ASSERT_TRUE(LembrarOperadora("gerente@loja.com", "g"));
    Zerar();
  }
  static void GravarLista(const std::string &empresa, const Json &entradas) {
    // The list is wrapped with an extra field, to check that only "equipe" is kept.
    ASSERT_TRUE(GravarEquipe(empresa, Json{{"equipe", entradas}, {"outro", 1}}.dump()));
  }
};

TEST_F(Equipe, ColegaEntraSemInternetEFicaGuardada) {
  // The entry that is not an object is skipped and the valid one is still used.
  GravarLista("emp-1", Json::array({"nao sou objeto", Entrada("11122233344", "Colega@Loja.com", "senhaEquipe")}));
  struct stat st {};
  ASSERT_EQ(::stat(Caminho("equipe.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(Ler("equipe.json")["empresa_id"], "emp-1");
  // The saved list records its company and drops anything other than the entries.
  EXPECT_FALSE(Ler("equipe.json").contains("outro"));

  bool conhecido = true;
  ASSERT_TRUE(ConferirLoginOffline("111.222.333-44", "senhaEquipe", conhecido));
  const TSessao s = Sessao();
  EXPECT_EQ(s.UsuarioId, "u-11122233344");
  EXPECT_EQ(s.Email, "Colega@Loja.com");
  EXPECT_EQ(s.EmpresaId, "emp-1");
  EXPECT_EQ(s.EmpresaNome, "Loja emp-1");
  EXPECT_EQ(s.EmpCnpj, "12.345.678/0001-90");
  EXPECT_EQ(s.Papel, "gestor");
  EXPECT_EQ(s.Vendedor, "Colega 11122233344");
  EXPECT_EQ(s.VendedorId, "v9");
  EXPECT_EQ(s.Token, "");
  EXPECT_EQ(s.Refresh, "");
  // The "gestor" role grants PodeLiberar. The other permissions come from the stored manager.
  EXPECT_TRUE(Permissoes().PodeLiberar) << "gestor libera";
  EXPECT_TRUE(Permissoes().ExigeCancel);
  EXPECT_FALSE(Permissoes().TemMotoboy);
  EXPECT_EQ(Permissoes().PluDigitos, 3);

  Json j = Ler("operadoras.json");
  // A successful team login leaves a local record: salt "equipe-" + user_id, a SHA-1 local hash,
  // empty refresh, no support flag. It is also marked as remembered.
  EXPECT_EQ(j["11122233344"]["sal"], "equipe-u-11122233344");
  EXPECT_EQ(j["11122233344"]["marca"], HashSenhaLocal("senhaEquipe", "equipe-u-11122233344"));
  EXPECT_EQ(j["11122233344"]["refresh"], "");
  EXPECT_EQ(j["11122233344"]["suporte"], false);
  EXPECT_EQ(j["_lembrada"], "11122233344");

  // Daí em diante confere pelo registro local, mesmo que a lista mude.
  GravarLista("emp-1", Json::array());
  Zerar();
  EXPECT_TRUE(ConferirLoginOffline("11122233344", "senhaEquipe", conhecido));
  // E pelo e-mail, em qualquer caixa, antes de ter registro.
  GravarLista("emp-1", Json::array({Entrada("", "Outra@Loja.com", "x", 1000, "")}));
  EXPECT_TRUE(ConferirLoginOffline(" OUTRA@loja.com", "x", conhecido));
  EXPECT_EQ(SessaoPapel(), "vendedor");
  EXPECT_FALSE(Permissoes().PodeLiberar);
}

TEST_F(Equipe, RecusasDaLista) {
  struct Caso {
    const char *nome;
    std::string empresa;
    Json entrada;
    std::string senha;
    bool conhecido;
  };
  const std::vector<Caso> casos = {
      {"senha errada", "emp-1", Entrada("11122233344", "c@l", "certa"), "errada", true},
      {"loja sem ninguem guardado", "emp-2", Entrada("11122233344", "c@l", "certa"), "certa", false},
      {"cpf vazio nao casa", "emp-1", Entrada("", "c@l", "certa"), "certa", false},
      {"voltas zero", "emp-1", Entrada("11122233344", "c@l", "certa", 0), "certa", false},
      {"voltas negativas", "emp-1", Entrada("11122233344", "c@l", "certa", -5), "certa", false},
      {"voltas demais", "emp-1", Entrada("11122233344", "c@l", "certa", 2000001), "certa", false},
      {"voltas absurdas", "emp-1", Entrada("11122233344", "c@l", "certa", 4000000000LL), "certa", false},
      {"voltas fracionadas", "emp-1", Entrada("11122233344", "c@l", "certa", 1000.5), "certa", false},
      {"voltas em texto", "emp-1", Entrada("11122233344", "c@l", "certa", "1000"), "certa", false},
  };
  // Each case rewrites the list and must leave nothing in operadoras.json. A company with no
  // stored operator, an empty CPF and invalid rounds all count as unknown.
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.nome);
    GravarLista(c.empresa, Json::array({c.entrada}));
    bool conhecido = !c.conhecido;
    EXPECT_FALSE(ConferirLoginOffline("111.222.333-44", c.senha, conhecido));
    EXPECT_EQ(conhecido, c.conhecido);
    EXPECT_FALSE(Ler("operadoras.json").contains("11122233344"));
  }
}

TEST(VoltasDaEntrada, LimitesDeUmAteDoisMilhoes) {
  struct Caso {
    const char *nome;
    Json entrada;
    bool vale;
    int voltas;
  };
  // Absent or null rounds give 210000. Valid values are integers from 1 to 2,000,000, including a
  // whole float. Zero, too large, fractional, text and boolean values are all refused.
  const std::vector<Caso> casos = {
      {"ausente", Json::object(), true, 210000},
      {"nula", {{"voltas", nullptr}}, true, 210000},
      {"uma", {{"voltas", 1}}, true, 1},
      {"dois milhoes", {{"voltas", 2000000}}, true, 2000000},
      {"inteira em ponto flutuante", {{"voltas", 4096.0}}, true, 4096},
      {"zero", {{"voltas", 0}}, false, 0},
      {"acima", {{"voltas", 2000001}}, false, 0},
      {"enorme sem sinal", {{"voltas", 18446744073709551615ULL}}, false, 0},
      {"fracionada", {{"voltas", 1.5}}, false, 0},
      {"texto", {{"voltas", "210000"}}, false, 0},
      {"logico", {{"voltas", true}}, false, 0},
  };
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.nome);
    int v = -1;
    EXPECT_EQ(VoltasDaEntrada(c.entrada, v), c.vale);
    if (c.vale) {
      EXPECT_EQ(v, c.voltas);
    }
  }
}

TEST_F(Equipe, RespostaRuimNaoTrocaALista) {
  GravarLista("emp-1", Json::array({Entrada("11122233344", "c@l", "x")}));
  const std::string antes = Bruto("equipe.json");
  struct Caso {
    const char *nome, *empresa, *resposta;
  };
  const std::vector<Caso> casos = {
      {"sem empresa", "", R"({"equipe": []})"},
      {"nao e json", "emp-1", "<html>erro</html>"},
      {"lista solta", "emp-1", "[]"},
      {"objeto sem equipe", "emp-1", R"({"erro": "x"})"},
      {"vazia", "emp-1", ""},
  };
  // Each bad reply makes GravarEquipe return false and leaves the saved list byte for byte
  // unchanged.
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.nome);
    EXPECT_FALSE(GravarEquipe(c.empresa, c.resposta));
    EXPECT_EQ(Bruto("equipe.json"), antes);
  }
}

TEST_F(Operadoras, ArquivoCorrompidoVaiParaOLado) {
  // The time is frozen so every bad file is renamed within the same second, which tests the suffix
  // that keeps the names distinct.
  plat::test_clock::Freeze(1000, plat::EncodeDateTime(2026, 1, 31, 12, 0, 0));
  const std::vector<std::string> ruins = {"{\"11111111111\": {\"sal\"", "[1, 2]", "", "\"texto\"", "\xff\xfe{}"};
  for (size_t i = 0; i < ruins.size(); ++i) {
    SCOPED_TRACE(i);
    Escrever("operadoras.json", ruins[i]);
    bool conhecido = true;
    EXPECT_FALSE(ConferirLoginOffline("11111111111", "x", conhecido));
    EXPECT_FALSE(conhecido);
    // The bad file is moved away, not left in place, and the login is reported as unknown.
    EXPECT_FALSE(plat::FileExists(Caminho("operadoras.json")));
    // O mesmo segundo para todos: cada um ganha o seu nome, nenhum é perdido.
    EXPECT_EQ(DeLado("operadoras.json").size(), i + 1);
  }
  std::vector<std::string> guardados = DeLado("operadoras.json");
  std::sort(guardados.begin(), guardados.end());
  std::vector<std::string> esperados = ruins;
  std::sort(esperados.begin(), esperados.end());
  // Every bad file is kept byte for byte.
  EXPECT_EQ(guardados, esperados);

  // Depois dele, o login online grava um arquivo novo normalmente.
  Escrever("operadoras.json", "{corrompido");
  Online("a", "emp-1");
  ASSERT_TRUE(LembrarOperadora("a@loja.com", "s"));
  EXPECT_TRUE(Ler("operadoras.json").contains("a@loja.com"));
  EXPECT_EQ(DeLado("operadoras.json").size(), ruins.size() + 1);
  for (const auto &e : fs::directory_iterator(PastaDados()))
    if (e.path().filename().string().rfind("operadoras.json.corrompido-", 0) == 0) {
      // Renamed files carry the date and time, plus a counter when the name is already taken.
      EXPECT_TRUE(std::regex_match(e.path().filename().string(),
                                   std::regex(R"(operadoras\.json\.corrompido-\d{8}-\d{6}(-\d+)?)")));
    }

  // A lista da equipe ilegível também sai do caminho, e a operadora guardada continua lá.
  Escrever("equipe.json", "{\"empresa_id\": \"emp-1\", \"equipe\": [");
  bool conhecido = true;
  EXPECT_FALSE(ConferirLoginOffline("99999999999", "x", conhecido));
  EXPECT_FALSE(conhecido);
  EXPECT_FALSE(plat::FileExists(Caminho("equipe.json")));
  EXPECT_EQ(DeLado("equipe.json"), std::vector<std::string>{"{\"empresa_id\": \"emp-1\", \"equipe\": ["});
  EXPECT_TRUE(Ler("operadoras.json").contains("a@loja.com"));
}

// "--teste-sessao": as mesmas linhas sempre, numa pasta temporária; a pasta e a sessão de quem chamou voltam.
TEST_F(Operadoras, TesteSessaoNaoTocaNaPastaDaLoja) {
  Online("z", "emp-9");
  ASSERT_TRUE(LembrarOperadora("12345678901", "daLoja"));
  const std::string daLoja = Bruto("operadoras.json");
  const TSessao antes = Sessao();

  // The self test works on its own temporary folder. Afterwards the data folder variable, the
  // store's file, and the caller's session and permissions are all as they were.
  const std::vector<std::string> linhas = TesteSessao();
  EXPECT_EQ(linhas, (std::vector<std::string>{
                        "senha certa (CPF com pontos ou sem): ENTROU  loja=Loja Exemplo  refresh=renovar-amostra",
                        "senha errada: recusada",
                        "CPF desconhecido: recusado",
                    }));
  EXPECT_EQ(std::getenv("XDG_DATA_HOME"), raiz);
  EXPECT_EQ(Bruto("operadoras.json"), daLoja);
  EXPECT_EQ(Sessao().UsuarioId, antes.UsuarioId);
  EXPECT_EQ(Sessao().Refresh, antes.Refresh);
  EXPECT_TRUE(Permissoes().ExigeCancel);
}

// As duas chaves pelo executável de verdade, com uma pasta de dados que já tem operadoras.
TEST_F(Operadoras, ChavesDoExecutavel) {
  const std::string exe = std::string(TARVIO_BIN) + "/tarvionativo";
  if (!plat::FileExists(exe))
    GTEST_SKIP() << "executável não compilado";
  const std::string pastaDaLoja = raiz + "/tarvionativo/";
  ASSERT_TRUE(plat::ForceDirectories(pastaDaLoja));
  const std::string conteudo =
      R"({"12345678901": {"sal": "s", "marca": "m", "empresa_id": "e"}, "_ultima": "12345678901"})";
  ASSERT_TRUE(plat::WriteFileAtomic(pastaDaLoja + "operadoras.json", conteudo));
  // XDG_DATA_HOME points the executable at the test root, and both paths are single-quoted for the
  // shell.
  const std::string comando = "XDG_DATA_HOME='" + raiz + "' '" + exe + "' ";

  ASSERT_EQ(std::system((comando + "--teste-sessao").c_str()), 0);
  std::string relatorio;
  // The report is written next to the executable. The store's folder must still hold only its
  // unchanged operators file.
  ASSERT_TRUE(plat::ReadFile(std::string(TARVIO_BIN) + "/teste-sessao.txt", relatorio));
  EXPECT_EQ(relatorio, "senha certa (CPF com pontos ou sem): ENTROU  loja=Loja Exemplo  refresh=renovar-amostra\n"
                       "senha errada: recusada\n"
                       "CPF desconhecido: recusado\n");
  std::string depois;
  ASSERT_TRUE(plat::ReadFile(pastaDaLoja + "operadoras.json", depois));
  EXPECT_EQ(depois, conteudo);
  std::vector<std::string> arquivos;
  for (const auto &e : fs::directory_iterator(pastaDaLoja))
    arquivos.push_back(e.path().filename().string());
  EXPECT_EQ(arquivos, std::vector<std::string>{"operadoras.json"});

  ASSERT_EQ(std::system((comando + "--teste-pbkdf2").c_str()), 0);
  ASSERT_TRUE(plat::ReadFile(std::string(TARVIO_BIN) + "/teste-pbkdf2.txt", relatorio));
  // The PBKDF2 report matches the in-process lines, except that any 64-hex-digit result is
  // accepted here.
  EXPECT_TRUE(std::regex_match(relatorio, std::regex("c=1: OK\nc=2: OK\nc=4096: OK\nsha256\\(abc\\): OK\n"
                                                     "hmac-sha256: OK\n210000 voltas: [0-9]+,[0-9]{2} s  -> "
                                                     "[0-9a-f]{64}\n")))
      << relatorio;
}

} // namespace
