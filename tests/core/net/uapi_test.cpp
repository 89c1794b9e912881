#include "core/net/uapi.h"

#include <gtest/gtest.h>

#include "backend/teste/uservidorteste.h"

#include <future>
#include <map>

#include "core/net/ucaminho.h"
#include "core/net/usessao.h"
#include "platform/clock.h"
#include "tests/core/net/servidor_cru.h"
#include "tests/core/net/servidor_tls.h"

namespace {

const char *const kSemRede = "Sem internet (o caixa segue sem ela).";
const char *const kPrazo = "Sem internet (a rede nao respondeu a tempo).";

// Caminho do pedido cru ("GET /x HTTP/1.1" → "/x").
std::string CaminhoDo(const std::string &pedido) {
  const size_t a = pedido.find(' ') + 1;
  return pedido.substr(a, pedido.find(' ', a) - a);
}

// Nomes dos cabeçalhos na ordem em que chegaram.
std::vector<std::string> NomesDosCabecalhos(const std::string &pedido) {
  std::vector<std::string> nomes;
  size_t i = pedido.find("\r\n") + 2;
  while (i < pedido.size()) {
    const size_t fim = pedido.find("\r\n", i);
    if (fim == i || fim == std::string::npos)
      break;
    nomes.push_back(pedido.substr(i, pedido.find(':', i) - i));
    i = fim + 2;
  }
  return nomes;
}

std::string Cabecalho(const std::string &pedido, const std::string &nome) {
  const size_t a = pedido.find("\r\n" + nome + ": ");
  if (a == std::string::npos)
    return "<ausente>";
  const size_t v = a + nome.size() + 4;
  return pedido.substr(v, pedido.find("\r\n", v) - v);
}

// Só a reserva muda; o resto do estado da rede fica como está.
void DefinirReserva(uint64_t ate) {
  TEstadoRede e = EstadoRede();
  e.ReservaAte = ate;
  DefinirEstadoRede(e);
}

// O estado do módulo volta ao começo em cada teste; o fio do teste é o fio principal.
class Cliente : public ::testing::Test {
protected:
  void SetUp() override {
    DefinirFioPrincipal();
    Reiniciar();
  }
  void TearDown() override {
    EsperarFiosAbandonados();
    plat::test_clock::Release();
    Reiniciar();
  }
  static void Reiniciar() {
    DefinirEstadoRede({});
    DefinirEsperaPrincipal({});
    DefinirSessao(TSessao{});
  }
  static void Apontar(const std::string &url) { DefinirEnderecos({url, url, url, ""}); }

  static TResultado Rest(const std::string &caminho, int tempoMs = 2000, const std::string &metodo = "GET",
                         const std::string &corpo = "") {
    TResultado r;
    r.Ok = ChamarRest(metodo, caminho, corpo, "", tempoMs, r.Resposta, r.Status, r.Erro);
    return r;
  }
  static TResultado RestEmOutroFio(const std::string &caminho, int tempoMs = 2000) {
    return std::async(std::launch::async, [&] { return Rest(caminho, tempoMs); }).get();
  }
};

// Responde com o status que vem no fim do caminho ("/s/502").
void ResponderStatus(int fd, const std::string &pedido) {
  const std::string c = CaminhoDo(pedido);
  const int status = std::stoi(c.substr(c.rfind('/') + 1));
  TServidorCru::Escrever(fd, TServidorCru::Resposta(status, status == 204 ? "" : "corpo-" + std::to_string(status),
                                                    status == 302 ? "Location: /s/200\r\n" : ""));
}

TEST(ErroDeDns, SoFalhaDeNome) {
  struct Caso {
    const char *erro;
    bool dns;
  } casos[] = {
      {"ESocketError: Host name resolution for \"rest.tarvio.invalid\" failed.", true},
      {"Could not RESOLVE host", true},
      {"Socket Error # 11001", true},
      {"ESocketError: Connect to [127.0.0.1]:443 failed.", false},
      {"ESocketError: Connection to [127.0.0.1]:443 timed out.", false},
      {"EHTTPClient: Unexpected response status code: 502", false},
      {"", false},
  };
  for (const auto &c : casos) {
    SCOPED_TRACE(c.erro);
    EXPECT_EQ(ErroDeDns(c.erro), c.dns);
  }
}

TEST_F(Cliente, CabecalhosNaOrdemComESemToken) {
  TServidorCru s([](int fd, const std::string &) { TServidorCru::Escrever(fd, TServidorCru::Resposta(200, "{}")); });
  Apontar(s.Url());
  struct Caso {
    bool api;
    const char *token;
    const char *prefer;
    std::vector<std::string> nomes;
    const char *autorizacao;
  } casos[] = {
      {false,
       "tok-1",
       "return=minimal",
       {"Host", "apikey", "Authorization", "Content-Type", "Prefer", "Content-Length"},
       "Bearer tok-1"},
      {false,
       "",
       "",
       {"Host", "apikey", "Authorization", "Content-Type", "Content-Length"},
       "Bearer wx_ycdjvqvtxts_Bb8PdE6wFr3EpH5cXl4Xu6-Oy_TzOmH"},
      {true, "tok-1", "return=minimal", {"Host", "Authorization", "Content-Type", "Content-Length"}, "Bearer tok-1"},
      {true, "", "", {"Host", "Authorization", "Content-Type", "Content-Length"}, "Bearer "},
  };
  for (const auto &c : casos) {
    SCOPED_TRACE(std::string(c.api ? "api " : "rest ") + c.token);
    AlterarSessao([&](TSessao &x) { x.Token = c.token; });
    const size_t antes = s.Pedidos().size();
    TChamada ch;
    ch.ApiPropria = c.api;
    ch.Metodo = "POST";
    ch.Caminho = c.api ? "/api/pdv/x" : "/rest/v1/x";
    ch.Corpo = "{\"a\":1}";
    ch.Prefer = c.prefer;
    TResultado r = Chamar(ch);
    ASSERT_TRUE(r.Ok) << r.Erro;
    const std::string pedido = s.Pedidos().at(antes);
    EXPECT_EQ(NomesDosCabecalhos(pedido), c.nomes);
    EXPECT_EQ(Cabecalho(pedido, "Authorization"), c.autorizacao);
    EXPECT_EQ(Cabecalho(pedido, "Content-Type"), "application/json");
    if (!c.api) {
      EXPECT_EQ(Cabecalho(pedido, "apikey"), kChavePublica);
    }
    EXPECT_EQ(pedido.substr(pedido.size() - 7), "{\"a\":1}");
  }
}

TEST_F(Cliente, StatusForaDaListaEFalhaComStatusZero) {
  TServidorCru s(ResponderStatus);
  Apontar(s.Url());
  struct Caso {
    int status;
    bool api;
    bool ok;
  } casos[] = {{200, false, true},  {201, false, true}, {204, false, true}, {400, false, true},  {401, true, true},
               {403, false, true},  {404, true, true},  {406, false, true}, {406, true, false},  {409, true, true},
               {422, false, true},  {500, false, true}, {500, true, true},  {502, false, false}, {503, true, false},
               {429, false, false}, {302, false, false}};
  for (const auto &c : casos) {
    SCOPED_TRACE(std::to_string(c.status) + (c.api ? " api" : " rest"));
    MarcarRede(true);
    const int conexoes = s.Conexoes();
    TResultado r;
    const std::string caminho = std::string(c.api ? "/api/s/" : "/rest/v1/s/") + std::to_string(c.status);
    if (c.api)
      r.Ok = ChamarApi("GET", caminho, "", 2000, r.Resposta, r.Status, r.Erro);
    else
      r = Rest(caminho);
    EXPECT_EQ(r.Ok, c.ok);
    EXPECT_EQ(s.Conexoes(), conexoes + 1); // sem redirecionamento, sem repetição
    if (c.ok) {
      EXPECT_EQ(r.Status, c.status);
      EXPECT_EQ(r.Resposta, c.status == 204 ? "" : "corpo-" + std::to_string(c.status));
      EXPECT_EQ(r.Erro, "");
      EXPECT_EQ(EstadoRede().MarcaSemRede, 0u);
    } else {
      EXPECT_EQ(r.Status, 0);
      EXPECT_EQ(r.Resposta, "");
      EXPECT_EQ(r.Erro, "EHTTPClient: Unexpected response status code: " + std::to_string(c.status));
      EXPECT_NE(EstadoRede().MarcaSemRede, 0u);
    }
  }
}

TEST_F(Cliente, RespostaEstragadaDaErroClaroSemRepetir) {
  TServidorCru s([&s](int fd, const std::string &pedido) {
    const std::string c = CaminhoDo(pedido);
    if (c == "/rest/v1/grande") {
      // 50 MB anunciados e mandados.
      TServidorCru::Escrever(fd, "HTTP/1.1 200 OK\r\nContent-Length: 52428800\r\n\r\n");
      const std::string bloco(1 << 20, 'x');
      for (int i = 0; i < 50; ++i)
        TServidorCru::Escrever(fd, bloco);
    } else if (c == "/rest/v1/grande-sem-tamanho") {
      TServidorCru::Escrever(fd, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
      const std::string bloco(1 << 20, 'x');
      for (int i = 0; i < 50; ++i)
        TServidorCru::Escrever(fd, bloco);
    } else if (c == "/rest/v1/cabecalho") {
      TServidorCru::Escrever(fd, "HTTP/1.1 200 OK\r\nX-Longo: " + std::string(100 * 1024, 'a') +
                                     "\r\nContent-Length: 2\r\n\r\n{}");
    } else if (c == "/rest/v1/corta") {
      TServidorCru::Escrever(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"parte\":");
    } else if (c == "/rest/v1/lixo") {
      TServidorCru::Escrever(fd, "isto nao e http\r\n\r\n");
    } else if (c == "/rest/v1/muda") {
      s.EsperarFechar(fd);
    }
    // "/rest/v1/fecha": lê o pedido e fecha sem responder.
  });
  Apontar(s.Url());
  const std::string caiu = "ESocketError: A conexão caiu antes de a resposta chegar inteira.";
  struct Caso {
    const char *caminho;
    std::string erro;
  } casos[] = {
      {"/rest/v1/grande", "EHTTPClient: Resposta grande demais (mais de 16 MB)."},
      {"/rest/v1/grande-sem-tamanho", "EHTTPClient: Resposta grande demais (mais de 16 MB)."},
      {"/rest/v1/cabecalho", "EHTTPClient: Resposta inválida do servidor"},
      {"/rest/v1/corta", caiu},
      {"/rest/v1/fecha", caiu},
      {"/rest/v1/lixo", "EHTTPClient: Resposta inválida do servidor"},
      {"/rest/v1/muda", "ESocketError: O servidor ficou 300 ms sem responder."},
  };
  for (const auto &c : casos) {
    SCOPED_TRACE(c.caminho);
    const int conexoes = s.Conexoes();
    TResultado r = RestEmOutroFio(c.caminho, 300);
    EXPECT_FALSE(r.Ok);
    EXPECT_EQ(r.Status, 0);
    EXPECT_EQ(r.Resposta, "");
    EXPECT_EQ(r.Erro.substr(0, c.erro.size()), c.erro);
    EXPECT_EQ(s.Conexoes(), conexoes + 1);
  }
}

TEST_F(Cliente, CorpoComUtf8InvalidoChegaIntacto) {
  const std::string corpo = "{\"nome\":\"\xff\xfe\xc3(\"}";
  TServidorCru s([&](int fd, const std::string &) { TServidorCru::Escrever(fd, TServidorCru::Resposta(200, corpo)); });
  Apontar(s.Url());
  TResultado r = Rest("/rest/v1/x");
  ASSERT_TRUE(r.Ok) << r.Erro;
  EXPECT_EQ(r.Resposta, corpo);
}

// Chama no fio principal e devolve as saídas; as variáveis morrem com a função, antes do fio atrasado acabar.
TResultado ChamarEDesistir(const std::string &caminho, int tempoMs) {
  TResultado r;
  r.Ok = ChamarRest("GET", caminho, "", "", tempoMs, r.Resposta, r.Status, r.Erro);
  return r;
}

TEST_F(Cliente, RespostaDepoisDoPrazoNuncaChegaAoChamador) {
  // O servidor só responde quando o teste solta, depois de o chamador ter desistido.
  std::atomic<bool> soltar{false};
  TServidorCru s([&](int fd, const std::string &) {
    while (!soltar && !s.Parando())
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    TServidorCru::Escrever(fd, TServidorCru::Resposta(200, "tarde"));
  });
  Apontar(s.Url());
  plat::test_clock::Freeze(5000000, 45000.0);
  int voltas = 0;
  // Cada volta da espera anda 1 s no relógio de teste.
  auto aoEsperar = [&] {
    ++voltas;
    plat::test_clock::Advance(1000);
  };
  struct Caso {
    int tempoMs, limite, voltas;
  } casos[] = {
      {2000, 0, 5},     // prazo = tempo + 3000
      {30000, 2000, 2}, // LimiteEspera menor manda
      {2000, 9000, 5},  // LimiteEspera maior não estica
  };
  for (const auto &c : casos) {
    SCOPED_TRACE(std::to_string(c.tempoMs) + " / " + std::to_string(c.limite));
    voltas = 0;
    soltar = false;
    MarcarRede(true);
    DefinirEsperaPrincipal({c.limite, aoEsperar});
    TResultado r = ChamarEDesistir("/rest/v1/x", c.tempoMs);
    EXPECT_EQ(voltas, c.voltas);
    EXPECT_FALSE(r.Ok);
    EXPECT_EQ(r.Erro, kPrazo);
    EXPECT_EQ(r.Status, 0);
    EXPECT_EQ(r.Resposta, "");
    EXPECT_NE(EstadoRede().MarcaSemRede, 0u);

    // A resposta chega depois; o fio abandonado só mexe no que é dele (e na marca de rede).
    soltar = true;
    EsperarFiosAbandonados();
    EXPECT_EQ(r.Resposta, "");
    EXPECT_EQ(EstadoRede().MarcaSemRede, 0u);
  }
}

TEST_F(Cliente, GuardandoDeixaOErroEmUltimoErro) {
  TServidorCru s(ResponderStatus);
  Apontar(s.Url());
  std::string resposta;
  int status = 0;
  EXPECT_FALSE(ChamarRestGuardando("GET", "/rest/v1/s/503", "", resposta, status));
  EXPECT_EQ(UltimoErro(), "EHTTPClient: Unexpected response status code: 503");
  MarcarRede(true);
  EXPECT_TRUE(ChamarRestGuardando("GET", "/rest/v1/s/404", "", resposta, status));
  EXPECT_EQ(status, 404);
  EXPECT_EQ(UltimoErro(), "");
}

TEST_F(Cliente, OrdemDeConexaoIPv4DepoisIPv6) {
  auto ok = [](int fd, const std::string &) { TServidorCru::Escrever(fd, TServidorCru::Resposta(200, "{}")); };
  {
    // Só IPv6: o IPv4 falha, a tentativa IPv6 vale e liga UsarIPv6.
    TServidorCru s6(ok, true);
    Apontar(s6.Url());
    EXPECT_TRUE(RestEmOutroFio("/rest/v1/x").Ok);
    EXPECT_TRUE(EstadoRede().UsarIPv6);
    EXPECT_TRUE(RestEmOutroFio("/rest/v1/x").Ok);
    EXPECT_TRUE(EstadoRede().UsarIPv6);
    EXPECT_EQ(s6.Conexoes(), 2);
  }
  {
    // Só IPv4 com UsarIPv6 ligado: a falha IPv6 desliga na mesma tentativa, e o IPv4 atende.
    TServidorCru s4(ok);
    Apontar(s4.Url());
    EXPECT_TRUE(RestEmOutroFio("/rest/v1/x").Ok);
    EXPECT_FALSE(EstadoRede().UsarIPv6);
    EXPECT_EQ(s4.Conexoes(), 1);
  }
}

// Porta fechada (e fila cheia) em IPv4 e em IPv6.
TEST_F(Cliente, FalhaIPv4InformaOErroDaTentativaIPv6) {
  int porta4 = 0, porta6 = 0;
  {
    TServidorCru fechado4([](int, const std::string &) {}), fechado6([](int, const std::string &) {}, true);
    porta4 = fechado4.Porta();
    porta6 = fechado6.Porta();
  }
  // Uma escuta IPv6 com fila 0 e uma conexão já esperando: a próxima conexão fica parada até o limite.
  int cheia = socket(AF_INET6, SOCK_STREAM, 0), espera = socket(AF_INET6, SOCK_STREAM, 0);
  sockaddr_in6 a{};
  a.sin6_family = AF_INET6;
  a.sin6_addr = in6addr_loopback;
  socklen_t n = sizeof a;
  ASSERT_EQ(bind(cheia, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
  ASSERT_EQ(listen(cheia, 0), 0);
  getsockname(cheia, reinterpret_cast<sockaddr *>(&a), &n);
  ASSERT_EQ(connect(espera, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
  const std::string portaCheia = std::to_string(ntohs(a.sin6_port));

  struct Caso {
    std::string url, erro;
  } casos[] = {
      // Endereço sem IPv6: a segunda tentativa (IPv6) não acha o nome, e esse é o erro (que leva ao endereço fixo).
      {"http://127.0.0.1:" + std::to_string(porta4), "ESocketError: Host name resolution for \"127.0.0.1\" failed."},
      {"http://[::1]:" + std::to_string(porta6),
       "ESocketError: Connect to [::1]:" + std::to_string(porta6) + " failed."},
      {"http://[::1]:" + portaCheia, "ESocketError: Connection to [::1]:" + portaCheia + " timed out."},
  };
  for (const auto &c : casos) {
    SCOPED_TRACE(c.url);
    DefinirEnderecos({c.url, "", c.url, ""});
    DefinirReserva(0);
    TResultado r = RestEmOutroFio("/rest/v1/x", 300);
    EXPECT_FALSE(r.Ok);
    EXPECT_EQ(r.Erro, c.erro);
    EXPECT_EQ(EstadoRede().ReservaAte != 0, ErroDeDns(c.erro));
  }
  close(espera);
  close(cheia);
}

// O certificado é sempre conferido, e no endereço fixo contra o nome do serviço, não contra o IP.
TEST_F(Cliente, TlsConfereOCertificadoTambemNoEnderecoFixo) {
  TServidorTls com("DNS:rest.tarvio.invalid,DNS:api.tarvio.invalid,IP:127.0.0.1");
  TServidorTls sem("IP:127.0.0.1"); // não vale para os nomes dos serviços
  ASSERT_TRUE(com.Pronto() && sem.Pronto()) << "openssl s_server não subiu";
  for (const auto *s : {&com, &sem}) {
    s->Servir("/rest/v1/x", "{\"rest\":1}");
    s->Servir("/api/pdv/x", "{\"api\":1}");
  }
  auto nomes = [](const TServidorTls &s, const std::string &ca) {
    const std::string porta = ":" + std::to_string(s.Porta());
    return TEnderecos{"https://rest.tarvio.invalid" + porta, "https://api.tarvio.invalid" + porta, s.Url(), ca};
  };
  struct Caso {
    const char *nome;
    TEnderecos enderecos;
    bool ok;
  } casos[] = {
      {"direto", {com.Url(), com.Url(), com.Url(), com.ArquivoCa()}, true},
      {"direto, outro CA", {com.Url(), com.Url(), com.Url(), com.OutroCa()}, false},
      {"endereço fixo", nomes(com, com.ArquivoCa()), true},
      {"endereço fixo, outro CA", nomes(com, com.OutroCa()), false},
      {"endereço fixo, certificado sem o nome", nomes(sem, sem.ArquivoCa()), false},
  };
  for (const auto &c : casos) {
    SCOPED_TRACE(c.nome);
    DefinirEnderecos(c.enderecos);
    DefinirReserva(0);
    TResultado r = RestEmOutroFio("/rest/v1/x");
    EXPECT_EQ(r.Ok, c.ok) << r.Erro;
    EXPECT_EQ(r.Resposta, c.ok ? "{\"rest\":1}" : "");
    TResultado a = std::async(std::launch::async, [] {
                     TChamada ch;
                     ch.ApiPropria = true;
                     ch.Caminho = "/api/pdv/x";
                     return Chamar(ch);
                   }).get();
    EXPECT_EQ(a.Ok, c.ok) << a.Erro;
    EXPECT_EQ(a.Resposta, c.ok ? "{\"api\":1}" : "");
  }
}

// Uma conexão nova retoma a sessão TLS de uma anterior do mesmo serviço, e a retomada não pula a conferência:
// com outro CA ou com um nome que o certificado não tem, a conexão não retoma e falha.
TEST_F(Cliente, TlsRetomaASessaoSemPularAConferencia) {
  TServidorTls s("IP:127.0.0.1", true);
  ASSERT_TRUE(s.Pronto()) << "openssl s_server não subiu";
  auto sessao = [](bool api) -> std::string {
    TResultado r = std::async(std::launch::async, [api] {
                     TChamada ch;
                     ch.ApiPropria = api;
                     ch.Caminho = api ? "/api/pdv/x" : "/rest/v1/x";
                     return Chamar(ch);
                   }).get();
    if (!r.Ok)
      return "falhou";
    if (r.Resposta.find("\nReused, ") != std::string::npos)
      return "retomada";
    if (r.Resposta.find("\nNew, ") != std::string::npos)
      return "nova";
    return r.Resposta;
  };
  const std::string porNome = "https://localhost:" + std::to_string(s.Porta());
  struct Passo {
    const char *nome;
    TEnderecos enderecos;
    bool api;
    const char *sessao;
  } passos[] = {
      {"primeira", {s.Url(), s.Url(), "", s.ArquivoCa()}, false, "nova"},
      {"segunda", {s.Url(), s.Url(), "", s.ArquivoCa()}, false, "retomada"},
      {"terceira", {s.Url(), s.Url(), "", s.ArquivoCa()}, false, "retomada"},
      {"outro serviço, sessões à parte", {s.Url(), s.Url(), "", s.ArquivoCa()}, true, "nova"},
      {"outro serviço de novo", {s.Url(), s.Url(), "", s.ArquivoCa()}, true, "retomada"},
      {"outro CA", {s.Url(), s.Url(), "", s.OutroCa()}, false, "falhou"},
      {"nome fora do certificado", {porNome, porNome, "", s.ArquivoCa()}, false, "falhou"},
      {"de volta ao certo", {s.Url(), s.Url(), "", s.ArquivoCa()}, false, "retomada"},
  };
  for (const auto &p : passos) {
    SCOPED_TRACE(p.nome);
    DefinirEnderecos(p.enderecos);
    EXPECT_EQ(sessao(p.api), p.sessao);
  }
}

// ---- contra o servidor substituto, por TLS no loopback ----

class Substituto : public Cliente {
protected:
  void SetUp() override {
    Cliente::SetUp();
    ASSERT_GT(s.Porta(), 0) << s.UltimoErro();
    DefinirEnderecos({s.Url(), s.Url(), s.Url(), standin::TServidorTeste::ArquivoCa()});
    s.LimparLog();
  }
  standin::TServidorTeste s;
};

standin::Falha FalhaStatus(int status, const std::string &corpo = "") {
  standin::Falha f;
  f.status = status;
  f.corpo = corpo;
  return f;
}

TEST_F(Substituto, CabecalhosComESemToken) {
  const std::string token = s.Entrar("caixa@tarvio.test", "caixa123").acesso;
  ASSERT_FALSE(token.empty());
  struct Caso {
    bool api;
    std::string token, prefer, autorizacao;
  } casos[] = {
      {false, "", "", std::string("Bearer ") + kChavePublica},
      {false, token, "return=representation", "Bearer " + token},
      {true, "", "", "Bearer"},
      {true, token, "", "Bearer " + token},
  };
  for (const auto &c : casos) {
    SCOPED_TRACE(std::string(c.api ? "api" : "rest") + (c.token.empty() ? " sem token" : " com token"));
    s.LimparLog();
    AlterarSessao([&](TSessao &x) { x.Token = c.token; });
    TResultado r =
        Chamar(MontarChamada(c.api, "GET", c.api ? "/api/pdv/fiscal-pronto" : "/rest/v1/", "", c.prefer, 5000));
    ASSERT_TRUE(r.Ok) << r.Erro;
    const auto log = s.Log();
    ASSERT_EQ(log.size(), 1u);
    const auto &h = log[0]["headers"];
    std::string autorizacao = h.value("Authorization", "");
    while (!autorizacao.empty() && autorizacao.back() == ' ')
      autorizacao.pop_back(); // "Bearer " sozinho pode chegar aparado
    EXPECT_EQ(autorizacao, c.autorizacao);
    EXPECT_EQ(h.value("Content-Type", ""), "application/json");
    EXPECT_EQ(h.contains("apikey"), !c.api);
    if (!c.api) {
      EXPECT_EQ(h.value("apikey", ""), kChavePublica);
    }
    EXPECT_EQ(h.value("Prefer", ""), c.prefer);
    EXPECT_FALSE(h.contains("Accept"));
  }
}

TEST_F(Substituto, Status502FalhaE500Responde) {
  s.FalharProximas("GET", "/rest/v1/empresas", 1, FalhaStatus(502, "gateway"));
  TResultado r = RestEmOutroFio("/rest/v1/empresas?select=id");
  EXPECT_FALSE(r.Ok);
  EXPECT_EQ(r.Erro, "EHTTPClient: Unexpected response status code: 502");
  EXPECT_EQ(r.Status, 0);
  EXPECT_EQ(r.Resposta, "");
  EXPECT_NE(EstadoRede().MarcaSemRede, 0u);

  s.FalharProximas("GET", "/rest/v1/empresas", 1, FalhaStatus(500, "{\"message\":\"x\"}"));
  r = RestEmOutroFio("/rest/v1/empresas?select=id");
  EXPECT_TRUE(r.Ok) << r.Erro;
  EXPECT_EQ(r.Status, 500);
  EXPECT_EQ(r.Resposta, "{\"message\":\"x\"}");
  EXPECT_EQ(EstadoRede().MarcaSemRede, 0u);
  EXPECT_EQ(s.Log().size(), 2u);
}

TEST_F(Substituto, PortaoSemRedeDe60Segundos) {
  plat::test_clock::Freeze(7000000, 45000.0);
  s.FalharProximas("GET", "/rest/v1/", 2, FalhaStatus(503));
  ASSERT_FALSE(Rest("/rest/v1/").Ok);
  ASSERT_EQ(s.Log().size(), 1u);

  // No fio principal, dentro dos 60 s: falha na hora, sem conexão.
  plat::test_clock::Advance(59999);
  TResultado r = Rest("/rest/v1/");
  EXPECT_FALSE(r.Ok);
  EXPECT_EQ(r.Erro, kSemRede);
  EXPECT_EQ(s.Log().size(), 1u);

  // Outro fio vai à rede (aqui ainda falha), depois consegue, e o sucesso dele reabre o portão.
  EXPECT_FALSE(RestEmOutroFio("/rest/v1/").Ok);
  EXPECT_TRUE(RestEmOutroFio("/rest/v1/").Ok);
  EXPECT_EQ(EstadoRede().MarcaSemRede, 0u);
  EXPECT_TRUE(Rest("/rest/v1/").Ok);
  EXPECT_EQ(s.Log().size(), 4u);

  // Passados os 60 s, o fio principal tenta de novo.
  s.FalharProximas("GET", "/rest/v1/", 1, FalhaStatus(503));
  ASSERT_FALSE(Rest("/rest/v1/").Ok);
  plat::test_clock::Advance(60000);
  EXPECT_TRUE(Rest("/rest/v1/").Ok);
  EXPECT_EQ(s.Log().size(), 6u);
}

TEST_F(Substituto, RespostaAtrasadaEDescartada) {
  standin::Falha lenta;
  lenta.atrasoMs = 400; // responde normalmente, só que tarde
  s.FalharProximas("GET", "/rest/v1/", 1, lenta);
  plat::test_clock::Freeze(7000000, 45000.0);
  DefinirEsperaPrincipal({0, [] { plat::test_clock::Advance(5000); }});
  TResultado r = ChamarEDesistir("/rest/v1/", 2000);
  EXPECT_EQ(r.Erro, kPrazo);
  EXPECT_EQ(r.Resposta, "");
  EsperarFiosAbandonados();
  EXPECT_EQ(r.Resposta, "");
  const auto log = s.Log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["status"], 200); // o servidor respondeu; o chamador já tinha ido embora
}

TEST_F(Substituto, NomeQueNaoResolveVaiAoEnderecoFixoComTls) {
  plat::test_clock::Freeze(7000000, 45000.0);
  DefinirEnderecos({s.Url("rest.tarvio.invalid"), s.Url("api.tarvio.invalid"), s.Url("127.0.0.1"),
                    standin::TServidorTeste::ArquivoCa()});
  TResultado r = RestEmOutroFio("/rest/v1/");
  ASSERT_TRUE(r.Ok) << r.Erro;
  EXPECT_EQ(EstadoRede().ReservaAte, 7000000u + 600000u);
  TResultado a = std::async(std::launch::async, [] {
                   return Chamar(MontarChamada(true, "GET", "/api/pdv/fiscal-pronto", "", "", 5000));
                 }).get();
  ASSERT_TRUE(a.Ok) << a.Erro;
  const auto log = s.Log();
  ASSERT_EQ(log.size(), 2u);
  const std::string porta = ":" + std::to_string(s.Porta());
  EXPECT_EQ(log[0]["headers"].value("Host", ""), "rest.tarvio.invalid" + porta);
  EXPECT_EQ(log[1]["headers"].value("Host", ""), "api.tarvio.invalid" + porta);
  EXPECT_EQ(EstadoRede().ReservaAte, 7000000u + 600000u); // a API foi direto ao endereço fixo

  // Passados os 10 minutos, o nome é tentado de novo (e falha de novo).
  plat::test_clock::Advance(600000);
  ASSERT_TRUE(RestEmOutroFio("/rest/v1/").Ok);
  EXPECT_EQ(EstadoRede().ReservaAte, 7000000u + 1200000u);
}

// Sem endereço fixo configurado não há reserva: a falha de nome é a resposta, cada chamada pergunta ao DNS de
// novo, e nenhuma passa dez minutos respondendo "Endereço do servidor inválido.".
TEST_F(Substituto, SemEnderecoFixoONomeContinuaValendo) {
  plat::test_clock::Freeze(7000000, 45000.0);
  const std::string ca = standin::TServidorTeste::ArquivoCa();
  const std::string dns = "ESocketError: Host name resolution for \"rest.tarvio.invalid\" failed.";
  DefinirEnderecos({s.Url("rest.tarvio.invalid"), s.Url("api.tarvio.invalid"), "", ca});
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    TResultado r = RestEmOutroFio("/rest/v1/");
    EXPECT_FALSE(r.Ok);
    EXPECT_EQ(r.Erro, dns);
    EXPECT_EQ(EstadoRede().ReservaAte, 0u);
  }
  TResultado a = std::async(std::launch::async, [] {
                   return Chamar(MontarChamada(true, "GET", "/api/pdv/fiscal-pronto", "", "", 5000));
                 }).get();
  EXPECT_EQ(a.Erro, "ESocketError: Host name resolution for \"api.tarvio.invalid\" failed.");

  // O nome volta a resolver: a chamada seguinte já chega, mesmo com uma reserva marcada antes (de quando havia
  // endereço fixo).
  DefinirReserva(7000000 + 600000);
  DefinirEnderecos({s.Url("localhost"), s.Url("localhost"), "", ca});
  TResultado r = RestEmOutroFio("/rest/v1/");
  EXPECT_TRUE(r.Ok) << r.Erro;
  EXPECT_EQ(s.Log().size(), 1u);
}

// Muitos fios conectando ao mesmo tempo dividem as sessões TLS dos dois serviços; cada pedido chega uma vez só.
TEST_F(Substituto, FiosAoMesmoTempoDividemAsSessoesTls) {
  constexpr int kFios = 8, kPorFio = 6;
  std::atomic<int> ok{0};
  std::vector<std::thread> fios;
  for (int f = 0; f < kFios; ++f)
    fios.emplace_back([&ok, f] {
      for (int i = 0; i < kPorFio; ++i) {
        const bool api = (f + i) % 2 == 1;
        const std::string marca = std::to_string(f) + "-" + std::to_string(i);
        const std::string caminho = api ? TCaminho::Api("pdv/fiscal-pronto").Param("n", marca).Texto()
                                        : TCaminho::Tabela("empresas").Select("id").Eq("id", marca).Texto();
        ok += Chamar(MontarChamada(api, "GET", caminho, "", "", 10000)).Ok;
      }
    });
  for (auto &f : fios)
    f.join();
  EXPECT_EQ(ok.load(), kFios * kPorFio);
  std::map<std::string, int> vezes;
  for (const auto &l : s.Log())
    ++vezes[l.value("caminho", "") + "?" + l.value("consulta", "")];
  EXPECT_EQ(vezes.size(), size_t(kFios * kPorFio));
  for (const auto &[pedido, n] : vezes)
    EXPECT_EQ(n, 1) << pedido;
}

// Cortes e demoras do servidor: erro claro, nunca um segundo envio (a escrita feita fica uma só).
TEST_F(Substituto, CortesDoServidorNaoRepetemOPedido) {
  const std::string token = s.Entrar("caixa@tarvio.test", "caixa123").acesso;
  AlterarSessao([&](TSessao &x) { x.Token = token; });
  const std::string caiu = "ESocketError: A conexão caiu antes de a resposta chegar inteira.";
  struct Caso {
    const char *nome;
    standin::Falha falha;
    std::string erro;
    int copias; // -1: a escrita atrasada ainda pode acontecer depois
  } casos[] = {
      {"recusar", {0, "", 0, true, false, false}, caiu, 0},
      {"resetar", {0, "", 0, false, true, false}, caiu, 0},
      {"gravar e cortar", {0, "", 0, false, false, true}, caiu, 1},
      {"demora", {0, "", 1500, false, false, false}, "ESocketError: O servidor ficou 300 ms sem responder.", -1},
  };
  int n = 0;
  for (const auto &c : casos) {
    SCOPED_TRACE(c.nome);
    s.LimparLog();
    const std::string id = "corte-" + std::to_string(++n);
    s.FalharProximas("POST", "/rest/v1/empresas", 1, c.falha);
    TResultado r = std::async(std::launch::async, [&] {
                     return Chamar(MontarChamada(false, "POST", "/rest/v1/empresas",
                                                 "{\"id\":\"" + id + "\",\"nome\":\"X\"}", "return=minimal", 300));
                   }).get();
    EXPECT_FALSE(r.Ok);
    EXPECT_EQ(r.Status, 0);
    EXPECT_EQ(r.Erro, c.erro);
    EXPECT_LE(s.Log().size(), 1u);
    int copias = 0;
    for (const auto &e : s.Tabela("empresas"))
      copias += e.value("id", "") == id;
    if (c.copias >= 0) {
      EXPECT_EQ(copias, c.copias);
    }
  }
}

} // namespace
