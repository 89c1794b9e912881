#include "backend/teste/uservidorteste.h"

#include <httplib.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef TARVIO_BACKEND_BIN
#error "TARVIO_BACKEND_BIN vem do CMake"
#endif

namespace standin {

using nlohmann::json;

namespace {
constexpr const char *kChave = "wx_ycdjvqvtxts_Bb8PdE6wFr3EpH5cXl4Xu6-Oy_TzOmH";

// Lê da saída do filho até a linha "PORTA <n>" (ou o fim, se ele morrer), no máximo 30 s.
int LerPorta(int fd) {
  std::string buf;
  for (int voltas = 0; voltas < 300; ++voltas) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) < 0 && errno != EINTR)
      return 0;
    if (!(p.revents & (POLLIN | POLLHUP)))
      continue;
    char c[256];
    const ssize_t n = read(fd, c, sizeof c);
    if (n <= 0)
      return 0;
    buf.append(c, static_cast<size_t>(n));
    const auto pos = buf.find("PORTA ");
    if (pos != std::string::npos && buf.find('\n', pos) != std::string::npos)
      return std::atoi(buf.c_str() + pos + 6);
  }
  return 0;
}
} // namespace

std::string TServidorTeste::Resposta::Header(const std::string &nome) const {
  for (const auto &[k, v] : headers)
    if (strcasecmp(k.c_str(), nome.c_str()) == 0)
      return v;
  return "";
}

json TServidorTeste::Resposta::Json() const {
  return json::parse(corpo, nullptr, false);
}

TServidorTeste::TServidorTeste() : TServidorTeste(Opcoes{}) {}

TServidorTeste::TServidorTeste(Opcoes o) : opcoes_(std::move(o)) {
  // Os cortes de conexão fazem a escrita do cliente cair num soquete morto: erro, não morte do teste.
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> args = {
      TARVIO_BACKEND_BIN, "--teste", "--porta", "0", "--vida-token", std::to_string(opcoes_.vidaTokenSeg)};
  if (!opcoes_.tls)
    args.push_back("--http");
  if (!opcoes_.semente.empty()) {
    const auto p = opcoes_.semente.find_first_not_of(" \t\r\n");
    args.push_back(p != std::string::npos && opcoes_.semente[p] == '{' ? "--semente-json" : "--semente");
    args.push_back(opcoes_.semente);
  }
  std::vector<char *> argv;
  for (auto &a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  int tubo[2];
  if (pipe2(tubo, O_CLOEXEC) != 0) {
    ultimoErro_ = "pipe falhou";
    return;
  }
  const pid_t pai = getpid();
  pid_ = fork();
  if (pid_ == 0) {
    // Entre o fork e o exec só chamadas seguras para sinal. O servidor morre junto com o teste.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != pai)
      _exit(126);
    dup2(tubo[1], 1);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(tubo[1]);
  if (pid_ > 0)
    porta_ = LerPorta(tubo[0]);
  close(tubo[0]);
  if (porta_ <= 0) {
    ultimoErro_ = std::string("o servidor não subiu: ") + TARVIO_BACKEND_BIN;
    std::fprintf(stderr, "standin: %s\n", ultimoErro_.c_str());
    return;
  }
  // Já escuta (a linha da porta sai depois do bind); a primeira resposta confirma.
  Rest("GET", "/auth/v1/health");
}

TServidorTeste::~TServidorTeste() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    int st = 0;
    while (waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
    }
  }
}

std::string TServidorTeste::Url(const std::string &host) const {
  const std::string h = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  return std::string(opcoes_.tls ? "https" : "http") + "://" + h + ":" + std::to_string(porta_);
}

std::string TServidorTeste::ArquivoCa() {
  return TARVIO_CA_PEM;
}
const char *TServidorTeste::ChavePublica() {
  return kChave;
}

TServidorTeste::Resposta TServidorTeste::Chamar(const std::string &metodo, const std::string &caminho,
                                                const std::string &corpo, const Headers &headers,
                                                const std::string &host) {
  Resposta r;
  // Por IP com TLS: conecta no IP e confere o certificado pelo nome "localhost" (o httplib desta versão lê
  // além do buffer ao comparar SANs de IP).
  const bool ip = host.find_first_not_of("0123456789.") == std::string::npos || host.find(':') != std::string::npos;
  httplib::Client cli(ip && opcoes_.tls ? Url("localhost") : Url(host));
  if (ip && opcoes_.tls)
    cli.set_hostname_addr_map({{"localhost", host}});
  cli.set_ca_cert_path(ArquivoCa());
  cli.enable_server_certificate_verification(true);
  cli.set_connection_timeout(5);
  cli.set_tcp_nodelay(true); // sem Nagle: cada botão de teste não espera o ACK atrasado
  cli.set_read_timeout(30);
  cli.set_url_encode(false);
  cli.set_keep_alive(false);
  httplib::Headers hs;
  std::string tipo = "application/json";
  for (const auto &[k, v] : headers) {
    if (strcasecmp(k.c_str(), "Content-Type") == 0 && metodo != "GET")
      tipo = v;
    else
      hs.emplace(k, v);
  }
  httplib::Result res = metodo == "GET"      ? cli.Get(caminho, hs)
                        : metodo == "POST"   ? cli.Post(caminho, hs, corpo, tipo)
                        : metodo == "PATCH"  ? cli.Patch(caminho, hs, corpo, tipo)
                        : metodo == "DELETE" ? cli.Delete(caminho, hs, corpo, tipo)
                                             : cli.Put(caminho, hs, corpo, tipo);
  if (!res) {
    r.erro = httplib::to_string(res.error());
    return r;
  }
  r.ok = true;
  r.status = res->status;
  r.corpo = res->body;
  for (const auto &[k, v] : res->headers)
    r.headers.emplace_back(k, v);
  return r;
}

TServidorTeste::Resposta TServidorTeste::Rest(const std::string &metodo, const std::string &caminho,
                                              const std::string &corpo, const std::string &token,
                                              const std::string &prefer) {
  Headers hs = {{"apikey", kChave},
                {"Authorization", "Bearer " + (token.empty() ? std::string(kChave) : token)},
                {"Content-Type", "application/json"}};
  if (!prefer.empty())
    hs.emplace_back("Prefer", prefer);
  return Chamar(metodo, caminho, corpo, hs);
}

json TServidorTeste::Botao(const std::string &metodo, const std::string &rota, const json &corpo) {
  const Resposta r = Chamar(metodo, "/_teste" + rota, corpo.is_null() ? "" : corpo.dump());
  if (!r.ok || r.status != 200) {
    ultimoErro_ = metodo + " /_teste" + rota + ": " + (r.ok ? std::to_string(r.status) + " " + r.corpo : r.erro);
    std::fprintf(stderr, "standin: %s\n", ultimoErro_.c_str());
    return nullptr;
  }
  return r.Json();
}

void TServidorTeste::FalharProximas(const std::string &metodo, const std::string &caminho, int vezes, Falha f) {
  Botao("POST", "/falhas",
        {{"metodo", metodo},
         {"caminho", caminho},
         {"vezes", vezes},
         {"status", f.status},
         {"corpo", f.corpo},
         {"atrasoMs", f.atrasoMs},
         {"recusar", f.recusar},
         {"resetar", f.resetar},
         {"gravarECortar", f.gravarECortar}});
}
void TServidorTeste::FalharProximasContendo(const std::string &metodo, const std::string &caminho,
                                            const std::string &trecho, int vezes, Falha f) {
  Botao("POST", "/falhas",
        {{"metodo", metodo},
         {"caminho", caminho},
         {"contem", trecho},
         {"vezes", vezes},
         {"status", f.status},
         {"corpo", f.corpo},
         {"atrasoMs", f.atrasoMs},
         {"recusar", f.recusar},
         {"resetar", f.resetar},
         {"gravarECortar", f.gravarECortar}});
}

void TServidorTeste::LimparFalhas() {
  Botao("DELETE", "/falhas");
}
void TServidorTeste::DeslocarData(int segundos) {
  Botao("POST", "/data", {{"deslocamentoSeg", segundos}});
}
void TServidorTeste::DataBruta(const std::string &valor) {
  Botao("POST", "/data", {{"bruta", valor}});
}
json TServidorTeste::Log() {
  return Botao("GET", "/log");
}
void TServidorTeste::LimparLog() {
  Botao("DELETE", "/log");
}

int TServidorTeste::Chamadas(const std::string &funcao) {
  const json c = Botao("GET", "/chamadas");
  return c.is_object() ? c.value(funcao, 0) : 0;
}

int TServidorTeste::EmCurso() {
  const json c = Botao("GET", "/emcurso");
  return c.is_object() ? c.value("emCurso", 0) : 0;
}

json TServidorTeste::Como(const std::string &usuario, const std::string &metodo, const std::string &caminho,
                          const json &corpo, const std::string &prefer) {
  return Botao("POST", "/como",
               {{"usuario", usuario}, {"metodo", metodo}, {"caminho", caminho}, {"corpo", corpo}, {"prefer", prefer}});
}
json TServidorTeste::Tabela(const std::string &nome) {
  return Botao("GET", "/tabelas/" + nome);
}
void TServidorTeste::Semear(const json &semente) {
  Botao("POST", "/semear", semente);
}
json TServidorTeste::Cobranca(const std::string &acao, const std::string &id, int ms) {
  json corpo = {{"acao", acao}, {"ms", ms}};
  if (!id.empty())
    corpo["id"] = id;
  return Botao("POST", "/cobranca", corpo);
}
void TServidorTeste::SemearMercado(const std::string &empresaId, int quantidade, int inicio,
                                   const std::string &carimbo) {
  json corpo = {{"empresa_id", empresaId}, {"quantidade", quantidade}, {"inicio", inicio}};
  if (!carimbo.empty())
    corpo["atualizado_em"] = carimbo;
  Botao("POST", "/produtos", corpo);
}
void TServidorTeste::ModoCep(const std::string &modo) {
  Botao("POST", "/cep", {{"modo", modo}});
}
void TServidorTeste::SemearClientes(const std::string &empresaId, int quantidade, int inicio) {
  Botao("POST", "/clientes", {{"empresa_id", empresaId}, {"quantidade", quantidade}, {"inicio", inicio}});
}
void TServidorTeste::Resetar() {
  Botao("POST", "/reset");
}
void TServidorTeste::VidaToken(int segundos) {
  Botao("POST", "/auth", {{"vidaTokenSeg", segundos}});
}
void TServidorTeste::RecusarRenovacao(bool sim) {
  Botao("POST", "/auth", {{"recusarRenovacao", sim}});
}
void TServidorTeste::DetectarReuso(bool sim) {
  Botao("POST", "/auth", {{"detectarReuso", sim}});
}
void TServidorTeste::SemRefreshNaResposta(bool sim) {
  Botao("POST", "/auth", {{"semRefresh", sim}});
}
void TServidorTeste::RevogarTudo() {
  Botao("POST", "/auth", {{"revogarTudo", true}});
}

TServidorTeste::Tokens TServidorTeste::Entrar(const std::string &email, const std::string &senha) {
  Tokens t;
  const Resposta r =
      Rest("POST", "/auth/v1/token?grant_type=password", json{{"email", email}, {"password", senha}}.dump());
  const json j = r.Json();
  if (!r.ok || r.status != 200 || !j.is_object()) {
    ultimoErro_ = "Entrar: " + (r.ok ? std::to_string(r.status) + " " + r.corpo : r.erro);
    return t;
  }
  t.acesso = j.value("access_token", "");
  t.refresh = j.value("refresh_token", "");
  if (j.contains("user") && j["user"].is_object())
    t.usuarioId = j["user"].value("id", "");
  return t;
}

} // namespace standin
