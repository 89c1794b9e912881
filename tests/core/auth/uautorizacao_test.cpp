// A liberação do responsável contra o servidor substituto: código do minuto, código do celular, senha no cache e no
// servidor, as respostas estranhas, o bloqueio de 5 minutos no relógio de teste, o limite de 12 conferências sem
// internet, o cache 0600 com o segredo conferido e o F7 trancado.
#include "tests/core/auth/ambiente_login.h"

#include "core/auth/uautorizacao.h"
#include "core/auth/uhash.h"
#include "core/auth/uliberacao.h"
#include "platform/clock.h"

#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <sys/stat.h>

using nlohmann::json;

namespace {
constexpr const char *kSegredo = "5f2b8c41d0e7a9363c1f4e8b27d6a05e9b3c7f1248e6d0a5c9b2e7f31a4d8c06";
constexpr const char *kRpcSenha = "/rest/v1/rpc/liberar_cancelamento_por_senha";
constexpr int kVoltasTeste = 1000; // o bastante para ser PBKDF2 de verdade, pouco para o ASan

// O código de 4 números calculado aqui, sem o código do caixa: HMAC-SHA256 de "<texto>:<minuto>".
std::string CodigoDoTeste(const std::string &mensagem) {
  std::string chave;
  for (size_t i = 0; i + 1 < std::string(kSegredo).size(); i += 2)
    chave += char(std::stoi(std::string(kSegredo).substr(i, 2), nullptr, 16));
  unsigned char mac[32];
  unsigned n = sizeof mac;
  HMAC(EVP_sha256(), chave.data(), int(chave.size()), reinterpret_cast<const unsigned char *>(mensagem.data()),
       mensagem.size(), mac, &n);
  const uint32_t v = uint32_t(mac[0]) << 24 | uint32_t(mac[1]) << 16 | uint32_t(mac[2]) << 8 | mac[3];
  char s[8];
  std::snprintf(s, sizeof s, "%04u", v % 10000);
  return s;
}

int64_t MinutoDoTeste() {
  return int64_t(std::floor((AgoraServidorUtc() - 25569.0) * 86400.0 / 60.0));
}

// Uma entrada do cache com a marca PBKDF2 da senha dada.
json Entrada(const std::string &nome, const std::string &papel, const std::string &senha, const std::string &userId,
             json voltas = kVoltasTeste, std::string sal = "00112233445566778899aabbccddeeff") {
  json e = {{"user_id", userId}, {"email", nome + "@loja"}, {"nome", nome}, {"papel", papel}, {"salt", sal}};
  const int v = voltas.is_number_integer() ? int(std::min<int64_t>(voltas.get<int64_t>(), kVoltasTeste)) : 1;
  e["marca"] = Pbkdf2Sha512(senha, HexParaBytes(sal), v, 32);
  e["voltas"] = voltas;
  return e;
}

class Autorizacao : public AmbienteLogin {
protected:
  void SetUp() override {
    AmbienteLogin::SetUp();
    LimparFalhas();
    Entrar("52998224725", "caixa2025");
    ASSERT_EQ(entradas, 1) << f->TextoStatus();
    // Relógio de teste parado no agora de verdade: o servidor e o caixa concordam no minuto.
    plat::test_clock::Freeze(plat::GetTickCount64(), plat::NowUtc());
  }
  void TearDown() override {
    plat::test_clock::Release();
    LimparFalhas();
    AmbienteLogin::TearDown();
  }
  void Cache(const json &acessos, const json &liberadores = json::array()) {
    ASSERT_TRUE(
        plat::WriteFileAtomic(ArquivoLiberacao(kLojaAmostra),
                              json{{"acessos", acessos}, {"segredo", kSegredo}, {"liberadores", liberadores}}.dump()));
  }
  // A próxima resposta ao POST no caminho: status 0 = a do servidor, -1 = nenhuma (conexão fechada).
  void Armar(const std::string &caminho, int status, const std::string &corpo) {
    s->LimparFalhas();
    if (status == 0)
      return;
    standin::Falha falha;
    falha.status = status > 0 ? status : 0;
    falha.corpo = corpo;
    falha.recusar = status < 0;
    s->FalharProximas("POST", caminho, 1, falha);
  }
  int ChamadasSenha() {
    int n = 0;
    for (const json &e : s->Log())
      n += e.value("caminho", "") == kRpcSenha;
    return n;
  }
};
} // namespace

TEST_F(Autorizacao, PassosEMensagensContraOServidor) {
  const std::string agora = CodigoDoTeste(std::string(kLojaAmostra) + ":" + std::to_string(MinutoDoTeste()));
  const std::string ha3 = CodigoDoTeste(std::string(kLojaAmostra) + ":" + std::to_string(MinutoDoTeste() - 3));
  // Um 4 números que não é código de nenhum dos 7 minutos aceitos.
  std::string naoCodigo;
  for (int i = 0; naoCodigo.empty(); ++i) {
    char c[16];
    std::snprintf(c, sizeof c, "%04d", i);
    bool usado = false;
    for (int d = -3; d <= 3; ++d)
      usado |= CodigoDoTeste(std::string(kLojaAmostra) + ":" + std::to_string(MinutoDoTeste() + d)) == c;
    if (!usado)
      naoCodigo = c;
  }
  const json gerente = Entrada("Bruno Gerente", "gerente", "gerente2025", "a2");
  struct Caso {
    const char *oque;
    std::string texto, celular;
    json cache;
    int status; // resposta armada ao RPC da senha; 0 = a do servidor; -1 = sem resposta
    std::string corpo;
    bool ok, viaCodigo;
    std::string quem, erro, codigo;
    int chamadas, falhas;
  } casos[] = {
      {"código do minuto", " " + agora + " ", "", json::array(), 0, "", true, true, "Código do celular", "", "", 0, 0},
      {"código de 3 minutos atrás", ha3, "", json::array(), 0, "", true, true, "Código do celular", "", "", 0, 0},
      {"código do pedido ao celular", "4321", "4321", json::array(), 0, "", true, true, "Código do celular", "", "", 0,
       0},
      {"4 números que não são código vão como senha", naoCodigo, "", json::array(), 0, "", false, false, "",
       "Senha incorreta.", "", 1, 0},
      {"senha no cache: sem servidor", "gerente2025", "", json::array({gerente}), 0, "", true, false, "Bruno Gerente",
       "", "", 0, 0},
      {"senha fora do cache: o servidor libera", "gerente2025", "", json::array(), 0, "", true, false, "Bruno Gerente",
       "", "", 1, 0},
      {"senha errada no servidor não conta falha", "errada", "", json::array({gerente}), 0, "", false, false, "",
       "Senha incorreta.", "", 1, 0},
      {"ok sem nome", "x", "", json::array(), 200, R"({"ok":true})", true, false, "responsável", "", "", 1, 0},
      {"ok com código", "x", "", json::array(), 200, R"({"ok":true,"nome":"Gi","codigo":"77"})", true, false, "Gi", "",
       "77", 1, 0},
      {"recusa sem erro", "x", "", json::array(), 200, R"({"ok":false,"erro":""})", false, false, "",
       "Senha incorreta.", "", 1, 0},
      {"resposta que não é objeto", "x", "", json::array(), 200, "[true]", false, false, "",
       "Não consegui conferir a senha agora. Tente de novo.", "", 1, 0},
      {"status 500", "x", "", json::array(), 500, "{}", false, false, "",
       "Não consegui conferir a senha agora. Tente de novo.", "", 1, 0},
      {"401: renova e manda de novo", "gerente2025", "", json::array(), 401, "{}", true, false, "Bruno Gerente", "", "",
       2, 0},
      {"sem resposta: vale o cache, e a falha conta", "errada", "", json::array({gerente}), -1, "", false, false, "",
       "Senha incorreta.", "", 1, 1},
      {"sem resposta e sem senhas guardadas", "errada", "", json("sem arquivo"), -1, "", false, false, "",
       "Sem internet e este computador ainda não guardou as senhas de quem libera. Tente com a internet.", "", 1, 0},
      {"senha vazia", "", "", json::array(), 0, "", false, false, "", "Digite a senha.", "", 0, 0},
  };
  for (const Caso &k : casos) {
    SCOPED_TRACE(k.oque);
    LimparFalhas();
    MarcarRede(true);
    if (k.cache.is_array())
      Cache(k.cache);
    else
      plat::DeleteFile(ArquivoLiberacao(kLojaAmostra));
    Armar(kRpcSenha, k.status, k.corpo);
    s->LimparLog();
    TAutorizacao r;
    EXPECT_EQ(Autorizar(k.texto, k.celular, "001", r), k.ok);
    EXPECT_EQ(r.ViaCodigo, k.viaCodigo);
    EXPECT_EQ(r.Quem, k.quem);
    EXPECT_EQ(r.Erro, k.erro);
    EXPECT_EQ(r.Codigo, k.codigo);
    EXPECT_EQ(ChamadasSenha(), k.chamadas);
    EXPECT_EQ(ContarFalhasRecentes(), k.falhas);
  }
  // O corpo que vai ao servidor: a senha como digitada (sem aparar) e o caixa.
  s->LimparFalhas();
  s->LimparLog();
  TAutorizacao r;
  Autorizar(" gerente2025", "", "007", r);
  for (const json &e : s->Log()) {
    if (e.value("caminho", "") == kRpcSenha) {
      EXPECT_EQ(json::parse(e.value("corpo", "{}")),
                (json{{"p_empresa_id", kLojaAmostra}, {"p_senha", " gerente2025"}, {"p_caixa", "007"}}));
    }
  }
}

TEST_F(Autorizacao, CincoSenhasErradasSemInternetTrancamPorCincoMinutos) {
  Cache(json::array({Entrada("Bruno Gerente", "gerente", "gerente2025", "a2")}));
  const std::string codigo = CodigoDoTeste(std::string(kLojaAmostra) + ":" + std::to_string(MinutoDoTeste()));
  standin::Falha semResposta;
  semResposta.recusar = true;
  s->FalharProximas("POST", kRpcSenha, 100, semResposta);
  TAutorizacao r;
  for (int i = 0; i < 5; ++i) {
    MarcarRede(true);
    EXPECT_FALSE(Autorizar("errada", "", "001", r));
    EXPECT_EQ(r.Erro, "Senha incorreta.");
  }
  EXPECT_EQ(ContarFalhasRecentes(), 5);
  constexpr const char *kEspere = "Muitas tentativas erradas. Espere 5 minutos e tente de novo.";
  MarcarRede(true);
  EXPECT_FALSE(Autorizar(codigo, "", "001", r));
  EXPECT_EQ(r.Erro, kEspere);
  EXPECT_FALSE(ConferirSenhaOffline("gerente2025", r));
  EXPECT_EQ(r.Erro, kEspere);
  // Com o servidor de volta, a senha ainda chega a ele.
  s->LimparFalhas();
  s->LimparLog();
  MarcarRede(true);
  EXPECT_TRUE(Autorizar("gerente2025", "", "001", r)) << r.Erro;
  EXPECT_EQ(ChamadasSenha(), 1);
  // 4:59 depois, ainda trancado; aos 5:00 cada falha já saiu.
  plat::test_clock::Advance(5 * 60 * 1000 - 1000);
  EXPECT_FALSE(ConferirSenhaOffline("gerente2025", r));
  EXPECT_EQ(r.Erro, kEspere);
  plat::test_clock::Advance(1000);
  EXPECT_EQ(ContarFalhasRecentes(), 0);
  EXPECT_TRUE(ConferirSenhaOffline("gerente2025", r)) << r.Erro;
  EXPECT_EQ(r.Quem, "Bruno Gerente");
}

TEST_F(Autorizacao, SemInternetNoMaximo12EntradasSaoConferidas) {
  // 10 liberadores com outras senhas, uma entrada de voltas absurdas e uma de sal que não é hex (contam como
  // tentativa sem calcular nada), e a senha certa na 13ª tentativa: nunca chega lá. Na 12ª, chega.
  auto montar = [](int posicaoCerta) {
    json acessos = json::array();
    acessos.push_back(Entrada("Caixa", "caixa", "certa", "c1")); // não libera: não conta
    for (int i = 0; i < 10; ++i)
      acessos.push_back(Entrada("G" + std::to_string(i), "gerente", "outra" + std::to_string(i), "g"));
    acessos.push_back(Entrada("Voltas", "dono", "x", "v", json(int64_t(1) << 31)));
    acessos.push_back(Entrada("Sal", "gestor", "x", "s", kVoltasTeste, "zz11"));
    acessos.push_back(Entrada("Certo", "", "certa", "libera-1")); // liberador pela lista
    if (posicaoCerta == 12)
      acessos[12] = Entrada("Certo", "", "certa", "libera-1");
    return acessos;
  };
  for (int posicao : {13, 12}) {
    SCOPED_TRACE(posicao);
    LimparFalhas();
    Cache(montar(posicao), json::array({"libera-1"}));
    TAutorizacao r;
    const auto t0 = std::chrono::steady_clock::now();
    const bool ok = ConferirSenhaOffline("certa", r);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(20));
    EXPECT_EQ(ok, posicao == 12) << r.Erro;
    EXPECT_EQ(r.Erro, posicao == 12 ? "" : "Senha incorreta.");
  }
  // Cache sem "acessos" e cache ilegível.
  ASSERT_TRUE(plat::WriteFileAtomic(ArquivoLiberacao(kLojaAmostra), R"({"segredo":"x"})"));
  TAutorizacao r;
  EXPECT_FALSE(ConferirSenhaOffline("certa", r));
  EXPECT_EQ(r.Erro, "Sem internet e sem senhas guardadas neste computador.");
  ASSERT_TRUE(plat::WriteFileAtomic(ArquivoLiberacao(kLojaAmostra), "{quebrado"));
  EXPECT_FALSE(ConferirSenhaOffline("certa", r));
  EXPECT_EQ(r.Erro, "Sem internet: não consegui ler as senhas guardadas.");
}

TEST_F(Autorizacao, CacheSo0600ESegredoSoDe64DigitosHex) {
  const std::string arquivo = ArquivoLiberacao(kLojaAmostra);
  // Um cache antigo 0644 vira 0600 no próximo login.
  ASSERT_EQ(::chmod(arquivo.c_str(), 0644), 0);
  struct Caso {
    const char *oque, *resposta;
  } casos[] = {
      {"63 caracteres", "\"5f2b8c41d0e7a9363c1f4e8b27d6a05e9b3c7f1248e6d0a5c9b2e7f31a4d8c0\""},
      {"65 caracteres", "\"5f2b8c41d0e7a9363c1f4e8b27d6a05e9b3c7f1248e6d0a5c9b2e7f31a4d8c066\""},
      {"64 que não são hex", "\"zz2b8c41d0e7a9363c1f4e8b27d6a05e9b3c7f1248e6d0a5c9b2e7f31a4d8c06\""},
  };
  for (const Caso &k : casos) {
    SCOPED_TRACE(k.oque);
    standin::Falha falha;
    falha.status = 200;
    falha.corpo = k.resposta;
    s->FalharProximas("POST", "/rest/v1/rpc/segredo_codigo_cancelamento", 1, falha);
    MarcarRede(true);
    BaixarLiberacao();
    struct stat st {};
    ASSERT_EQ(::stat(arquivo.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(LerSegredoCodigo(), kSegredo); // o antigo ficou
  }
}

TEST_F(Autorizacao, F7LiberadoPeloServidorOuPeloQueFicouGuardado) {
  const std::string f7 = Pasta() + "f7-" + kLojaAmostra + ".txt";
  struct Caso {
    const char *oque;
    int status; // -1 sem resposta, 0 a do servidor
    const char *corpo;
    int tempoMs;
    bool livre;
    const char *guardado; // "" = sem arquivo
  } casos[] = {
      {"sem arquivo e sem resposta: livre", -1, "", 3000, true, ""},
      {"o servidor (coluna padrão): livre", 0, "", 3000, true, "1"},
      {"o servidor tranca", 200, " False\n", 3000, false, "0"},
      {"sem resposta: o guardado", -1, "", 3000, false, "0"},
      {"resposta estranha: o guardado", 200, "\"talvez\"", 3000, false, "0"},
      {"tempo 0: só o guardado", 0, "", 0, false, "0"},
      {"o servidor solta", 200, "true", 3000, true, "1"},
  };
  for (const Caso &k : casos) {
    SCOPED_TRACE(k.oque);
    Armar("/rest/v1/rpc/pdv_f7_liberado", k.status, k.corpo);
    MarcarRede(true);
    EXPECT_EQ(F7Liberado(k.tempoMs), k.livre);
    std::string t;
    EXPECT_EQ(plat::ReadFile(f7, t) ? t : "", k.guardado);
  }
  // O código do suporte é o da finalidade "f7"; o do cancelamento não abre o F7.
  const std::string minuto = std::to_string(MinutoDoTeste());
  EXPECT_TRUE(ConferirCodigoSuporte(" " + CodigoDoTeste(std::string(kLojaAmostra) + ":f7:" + minuto)));
  const std::string cancelamento = CodigoDoTeste(std::string(kLojaAmostra) + ":" + minuto);
  if (cancelamento != CodigoDoTeste(std::string(kLojaAmostra) + ":f7:" + minuto)) {
    EXPECT_FALSE(ConferirCodigoSuporte(cancelamento));
  }
}

TEST_F(Autorizacao, IdDeLojaQueNaoServeNaoVaiParaOCaminho) {
  // Um id com "&" montaria outra consulta; nenhum pedido sai e nada muda.
  const TPermissoesLoja antes = Permissoes();
  AlterarSessao([](TSessao &ss) { ss.EmpresaId = "x&select=*"; });
  s->LimparLog();
  EXPECT_FALSE(LerFlagsEmpresa());
  EXPECT_TRUE(F7Liberado(3000));
  EXPECT_TRUE(s->Log().empty());
  EXPECT_EQ(Permissoes().ExigeCancel, antes.ExigeCancel);
}

TEST_F(Autorizacao, SenhaErradaSemRespostaCustaNoMaximo12Pbkdf2) {
  // 20 gerentes no cache, nenhum com esta senha, e o servidor que não responde: o cache é conferido uma vez só
  // (a resposta que não veio reaproveita o que ele disse), e dele no máximo 12 entradas.
  json acessos = json::array();
  for (int i = 0; i < 20; ++i)
    acessos.push_back(Entrada("G" + std::to_string(i), "gerente", "outra" + std::to_string(i), "g"));
  Cache(acessos);
  Armar(kRpcSenha, -1, "");
  MarcarRede(true);
  const uint64_t antes = Pbkdf2Rodados();
  TAutorizacao r;
  EXPECT_FALSE(Autorizar("errada", "", "001", r));
  EXPECT_EQ(r.Erro, "Senha incorreta.");
  EXPECT_EQ(Pbkdf2Rodados() - antes, 12u);
  EXPECT_EQ(ContarFalhasRecentes(), 1);
}
