/*
 * Runs a local HTTP or HTTPS server that imitates a hosted backend: REST tables and RPC under
 * /rest/v1, token login under /auth/v1, the vendor API under /api/, downloads and files, and
 * /_teste/ control buttons in test mode. Each request goes through Tratar, which takes any armed
 * failure, dispatches through Processar, logs the call and writes the reply. All shared state
 * lives in one TEstado behind a single mutex, and sleeps and connection cuts run outside it.
 * RodarServidor opens the database, registers routes, applies the seed and binds IPv4 and,
 * optionally, IPv6 on one port.
 */
#include "backend/uservidor.h"

#include "backend/uauth.h"
#include "backend/ubaixar.h"
#include "backend/ubanco.h"
#include "backend/ucancelamento.h"
#include "backend/uclientes.h"
#include "backend/ucobranca.h"
#include "backend/uconsulta.h"
#include "backend/ucontroles.h"
#include "backend/ufiscal.h"
#include "backend/ulogin.h"
#include "backend/umercado.h"
#include "backend/urest.h"
#include "backend/urotas.h"
#include "backend/usemente.h"
#include "backend/utempo.h"
#include "backend/uvalores.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <memory>
#include <mutex>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace backend {

using nlohmann::json;

namespace {

// Todo o estado do servidor; as threads do httplib só mexem nele com a trava.
struct TEstado {
  // Taken for every access to the members below, because httplib handles requests concurrently on
  // pool threads.
  std::mutex trava;
  TBanco banco;
  TAuth auth;
  TControles controles;
  // The startup seed, which Resetar reapplies; RodarServidor builds it once from the test seed
  // plus the given one.
  json sementeInicial;
  TOpcoesServidor opcoes;
  TAreaBaixar baixar;
};

struct TResposta {
  TResposta() = default;
  // cortarEm defaults to -1, so an ordinary response is written whole.
  TResposta(int s, std::string c, std::string l = {}, long corte = -1)
      : status(s), corpo(std::move(c)), local(std::move(l)), cortarEm(corte) {}
  int status = 200;
  std::string corpo;
  std::string local;  // Location (redirecionamento da área de download)
  long cortarEm = -1; // >= 0: a conexão cai depois desses bytes
};

TResposta Json(int status, const json &j) {
  return {status, j.dump()};
}

// ---- corte da conexão (falhas "resetar", "recusar", "gravarECortar") ----

int PortaDe(const sockaddr_storage &ss) {
  // Converts the port from network byte order; any other family gives -1, which never equals a
  // request port.
  if (ss.ss_family == AF_INET)
    return ntohs(reinterpret_cast<const sockaddr_in &>(ss).sin_port);
  if (ss.ss_family == AF_INET6)
    return ntohs(reinterpret_cast<const sockaddr_in6 &>(ss).sin6_port);
  return -1;
}

// O soquete deste pedido: o do TLS, ou o descritor cujas portas local e remota são as do pedido.
int SoqueteDoPedido(const httplib::Request &req) {
  // Over TLS, the descriptor comes straight from the SSL object.
  if (req.ssl)
    return SSL_get_fd(req.ssl);
  // Otherwise scans every open descriptor of the process for a connected socket whose local and
  // peer ports equal the request's. For local port 54321 and remote port 40000, that is the socket
  // of this one connection. Descriptors that are not sockets fail getsockname and are passed over.
  DIR *d = opendir("/proc/self/fd");
  if (!d)
    return -1;
  int achado = -1;
  while (dirent *e = readdir(d)) {
    const int fd = std::atoi(e->d_name);
    // atoi turns "." and ".." into 0, so they are skipped along with the three standard streams.
    if (fd <= 2)
      continue;
    sockaddr_storage local{}, remoto{};
    socklen_t n1 = sizeof local, n2 = sizeof remoto;
    if (getsockname(fd, reinterpret_cast<sockaddr *>(&local), &n1) == 0 &&
        getpeername(fd, reinterpret_cast<sockaddr *>(&remoto), &n2) == 0 && PortaDe(local) == req.local_port &&
        PortaDe(remoto) == req.remote_port) {
      achado = fd;
      break;
    }
  }
  // Stays -1 when nothing matched, and Cortar then does nothing.
  closedir(d);
  return achado;
}

void Cortar(const httplib::Request &req, bool reset) {
  const int fd = SoqueteDoPedido(req);
  if (fd < 0)
    return;
  if (reset) {
    // connect(AF_UNSPEC) desfaz a conexão TCP com RST e deixa o descritor para o httplib fechar.
    sockaddr sa{};
    sa.sa_family = AF_UNSPEC;
    connect(fd, &sa, sizeof sa);
  } else {
    // Without reset, both directions are shut down, so the client sees an orderly close rather
    // than an RST.
    shutdown(fd, SHUT_RDWR);
  }
}

// ---- autenticação dos pedidos ----

bool ConferirApikey(const httplib::Request &req, TResposta &r) {
  if (!req.has_header("apikey")) {
    r = Json(401, {{"message", "No API key found in request"},
                   {"hint", "No `apikey` request header or url param was found."}});
    return false;
  }
  // The key must equal kChavePublica exactly; any other value, empty included, gets the second
  // 401.
  if (req.get_header_value("apikey") != kChavePublica) {
    r = Json(401, {{"message", "Invalid API key"}, {"hint", "Double check the provided API key."}});
    return false;
  }
  return true;
}

std::string Portador(const httplib::Request &req) {
  const std::string a = req.get_header_value("Authorization");
  // Strips a leading "Bearer " (7 characters); any other header value is used as is.
  return a.rfind("Bearer ", 0) == 0 ? a.substr(7) : a;
}

// REST: sem Authorization vale a apikey (anônimo). Token vencido ou inválido -> 401 do PostgREST.
bool ConferirTokenRest(TEstado &e, const httplib::Request &req, TContexto &ctx, TResposta &r) {
  // A missing header is verified as the public key itself, so a request carrying only the apikey
  // still gets a context.
  const std::string token = req.has_header("Authorization") ? Portador(req) : kChavePublica;
  switch (e.auth.Verificar(token, ctx)) {
  case TAuth::TVerificacao::Expirado:
    r = Json(401, ErroPg(401, "PGRST303", "JWT expired").Corpo());
    return false;
  case TAuth::TVerificacao::Invalido:
    r = Json(401, ErroPg(401, "PGRST301", "JWSError JWSInvalidSignature").Corpo());
    return false;
  // Every other result passes, including an anonymous context; callers check ctx.anonimo
  // themselves.
  default:
    return true;
  }
}

bool LerCorpo(const std::string &corpo, json &j) {
  // An empty body becomes {}, never a parse error. Parsing without exceptions marks malformed JSON
  // as discarded instead of throwing.
  j = corpo.empty() ? json::object() : json::parse(corpo, nullptr, false);
  return !j.is_discarded();
}

// ---- serviços ----

TResposta Rpc(TEstado &e, const httplib::Request &req, const std::string &nome, const TParams &params) {
  TResposta r;
  TContexto ctx;
  if (!ConferirApikey(req, r) || !ConferirTokenRest(e, req, ctx, r))
    return r;
  json corpo;
  if (!LerCorpo(req.body, corpo))
    return Json(400, ErroPg(400, "PGRST102", "Empty or invalid json").Corpo());
  const TRota *rota = ProcurarRpc(nome);
  // The 404 message lists the body's top-level keys, so {"a":1,"b":2} for function f yields "f(a,
  // b)".
  if (!rota) {
    std::string chaves;
    if (corpo.is_object())
      for (const auto &[k, v] : corpo.items())
        chaves += (chaves.empty() ? "" : ", ") + k;
    return Json(404, ErroPg(404, "PGRST202",
                            "Could not find the function public." + nome + "(" + chaves + ") in the schema cache",
                            "Searched for the function public." + nome + " with parameters " + chaves +
                                " or with a single unnamed json/jsonb parameter, but no matches were found in the "
                                "schema cache.")
                         .Corpo());
  }
  // Counted as soon as the function is found, before the anonymous check, so calls that are then
  // denied are counted too.
  e.controles.Contar(nome);
  if (ctx.anonimo && !rota->anonima)
    return Json(401, ErroPg(401, "42501", "permission denied for function " + nome).Corpo());
  TChamada c{e.banco, ctx, corpo, params, &e.auth};
  const TRespostaRota rr = rota->funcao(c);
  // Only a null body with status 204 becomes an empty reply; a null body with any other status is
  // sent as JSON null.
  return rr.corpo.is_null() && rr.status == 204 ? TResposta{204, ""} : Json(rr.status, rr.corpo);
}

TResposta Rest(TEstado &e, const httplib::Request &req, const std::string &caminho, const TParams &params) {
  TResposta r;
  if (!ConferirApikey(req, r))
    return r;
  // Processar sends only paths that are exactly /rest/v1 or start with /rest/v1/, so this substr
  // stays in range.
  const std::string resto = caminho.substr(std::string("/rest/v1").size());
  if (resto.empty() || resto == "/")
    return Json(200, DocumentoRaiz());
  // RPC checks the token itself, while the root document needs only the apikey.
  if (resto.rfind("/rpc/", 0) == 0)
    return Rpc(e, req, resto.substr(5), params);
  TContexto ctx;
  if (!ConferirTokenRest(e, req, ctx, r))
    return r;
  const std::string tabela = resto.substr(1);
  // Sem sessão as tabelas ficam fechadas, como o RLS faz com o papel anônimo.
  if (ctx.anonimo && ProcurarTabela(tabela))
    return Json(401, ErroPg(401, "42501", "permission denied for table " + tabela).Corpo());
  const TRespostaRest rr =
      ExecutarRest(e.banco, {req.method, tabela, params, req.body, req.get_header_value("Prefer")});
  return {rr.status, rr.corpo};
}

TResposta Auth(TEstado &e, const httplib::Request &req, const std::string &caminho, const TParams &params) {
  TResposta r;
  if (!ConferirApikey(req, r))
    return r;
  if (caminho == "/auth/v1/health")
    return Json(200, {{"version", "v2"},
                      {"name", "GoTrue"},
                      {"description", "GoTrue is a user registration and authentication API"}});
  if (caminho != "/auth/v1/token" || req.method != "POST")
    return Json(404, {{"code", 404}, {"error_code", "not_found"}, {"msg", "Not found"}});
  std::string grant;
  // When grant_type appears more than once, the last value wins.
  for (const auto &[k, v] : params)
    if (k == "grant_type")
      grant = v;
  json corpo;
  if (!LerCorpo(req.body, corpo))
    return Json(400, {{"code", 400}, {"error_code", "bad_json"}, {"msg", "Could not parse request body as JSON"}});
  // Counted before the grant is checked, so an unsupported or missing grant is logged as well, as
  // "token:" plus whatever was sent.
  e.controles.Contar("token:" + grant);
  TRespostaAuth ra;
  if (grant == "password")
    ra = e.auth.EntrarComSenha(corpo);
  else if (grant == "refresh_token")
    ra = e.auth.Renovar(corpo);
  else
    ra = {400, {{"code", 400}, {"error_code", "validation_failed"}, {"msg", "unsupported_grant_type"}}};
  return Json(ra.status, ra.corpo);
}

TResposta Api(TEstado &e, const httplib::Request &req, const std::string &caminho, const TParams &params) {
  TContexto ctx;
  // A API do fabricante não usa apikey: só vale o token que o serviço de autenticação deu.
  if (e.auth.Verificar(Portador(req), ctx) != TAuth::TVerificacao::Ok)
    return Json(401, {{"ok", false}, {"erro", "Sessão inválida ou expirada."}});
  const TRota *rota = ProcurarApi(req.method, caminho);
  if (!rota)
    return Json(404, {{"ok", false}, {"erro", "Rota não encontrada."}});
  json corpo;
  if (!LerCorpo(req.body, corpo))
    return Json(400, {{"ok", false}, {"erro", "JSON inválido."}});
  // Counted by path only after the route exists and the body parsed.
  e.controles.Contar(caminho);
  TChamada c{e.banco, ctx, corpo, params, &e.auth};
  const TRespostaRota rr = rota->funcao(c);
  return Json(rr.status, rr.corpo);
}

// ---- botões de teste (/_teste/) ----

void Resetar(TEstado &e) {
  e.banco.Esvaziar();
  e.auth.Limpar();
  // The token lifetime returns to the value given at startup, not to one set later through
  // /_teste/auth.
  e.auth.VidaToken(e.opcoes.vidaTokenSeg);
  e.auth.RecusarRenovacao(false);
  e.auth.DetectarReuso(false);
  e.auth.SemRefreshNaResposta(false);
  e.controles.Limpar();
  e.baixar.Limpar();
  DefinirDeslocamento(0);
  LimparFiscal();
  DefinirModoCep("normal");
  std::string erro;
  AplicarSemente(e.banco, e.auth, e.sementeInicial, erro);
}

// auth.usuarios is a pseudo-table for the user store; an unknown name yields null, which Teste
// turns into a 404.
json Despejo(TEstado &e, const std::string &nome) {
  if (nome == "auth.usuarios")
    return e.auth.Usuarios();
  const TTabela *t = ProcurarTabela(nome);
  return t ? DespejarTabela(e.banco, *t) : json();
}

// A equipe do suporte deixa um comando pendente para a loja de amostra (a primeira); criado_em sempre cresce, para
// a ordem da fila não depender de dois comandos no mesmo microssegundo. Responde o id.
TResposta ComandoSuporte(TEstado &e, const json &corpo) {
  std::vector<TLinha> lojas;
  e.banco.Executar("SELECT id FROM empresas ORDER BY rowid LIMIT 1", {}, &lojas, nullptr);
  if (lojas.empty())
    return Json(409, {{"erro", "sem loja"}});
  // The static counter persists across calls and is touched only while Tratar holds the mutex.
  // With the clock at 5000000 and ultimo at 5000500, the new value is 5001500, so each command is
  // stamped at least 1000 after the one before.
  static int64_t ultimo = 0;
  ultimo = std::max(AgoraUs(), ultimo + 1000);
  const std::string id = NovoUuid();
  const json valores = {{"id", id},
                        {"empresa_id", lojas[0][0]},
                        {"aparelho_id", corpo.contains("aparelho_id") ? corpo["aparelho_id"] : json()},
                        {"tipo", corpo.value("tipo", "")},
                        {"params", corpo.contains("params") ? corpo["params"] : json::object()},
                        {"status", "pendente"},
                        {"criado_em", FormatarDataHora(ultimo)}};
  const TTabela *t = ProcurarTabela("suporte_comandos");
  std::string cols, marcas;
  std::vector<json> params;
  // Each value is converted by its column's rules and bound through a placeholder; only quoted
  // identifiers enter the SQL text.
  for (const auto &[k, v] : valores.items()) {
    json s;
    TErroPg erro;
    if (!ParaBanco(*t->Coluna(k), v, s, erro))
      return Json(400, {{"erro", k}});
    cols += (cols.empty() ? "" : ", ") + Ident(k);
    marcas += marcas.empty() ? "?" : ", ?";
    params.push_back(s);
  }
  if (!e.banco.Executar("INSERT INTO " + Ident(t->nome) + " (" + cols + ") VALUES (" + marcas + ")", params, nullptr,
                        nullptr))
    return Json(500, {{"erro", "insert"}});
  return Json(200, {{"id", id}});
}

// Uma chamada REST feita por outro aparelho da loja (o celular do garçom, outro caixa, a cozinha), como o usuário
// semeado: {usuario, metodo, caminho ("/rest/v1/<tabela>?<query>"), corpo, prefer}. Responde {status, corpo}.
TResposta ComoUsuario(TEstado &e, const json &corpo) {
  const std::string usuario = corpo.value("usuario", "");
  // An empty usuario is accepted; otherwise it must equal some seeded user's email or id.
  bool existe = usuario.empty();
  for (const auto &u : e.auth.Usuarios())
    existe = existe || u.value("email", "") == usuario || u.value("id", "") == usuario;
  if (!existe)
    return Json(404, {{"erro", "usuário desconhecido"}});
  const std::string caminho = corpo.value("caminho", "");
  const std::string prefixo = "/rest/v1/";
  if (caminho.rfind(prefixo, 0) != 0)
    return Json(400, {{"erro", "caminho fora do REST"}});
  const size_t q = caminho.find('?');
  // "/rest/v1/pedidos?id=eq.1" gives table "pedidos" with params split from "id=eq.1"; without
  // '?', the table is the rest of the path.
  const std::string tabela =
      caminho.substr(prefixo.size(), q == std::string::npos ? std::string::npos : q - prefixo.size());
  const TParams params = q == std::string::npos ? TParams{} : SepararQuery(caminho.substr(q + 1));
  const json c = corpo.contains("corpo") ? corpo["corpo"] : json();
  // A string corpo is sent unchanged, null becomes an empty body, and anything else is serialised.
  const std::string texto = c.is_string() ? c.get<std::string>() : c.is_null() ? "" : c.dump();
  const TRespostaRest rr =
      ExecutarRest(e.banco, {corpo.value("metodo", "GET"), tabela, params, texto, corpo.value("prefer", "")});
  // A body that is not JSON, such as the empty body of a 204, is returned as a plain string.
  json resposta = json::parse(rr.corpo, nullptr, false);
  if (resposta.is_discarded())
    resposta = rr.corpo;
  return Json(200, {{"status", rr.status}, {"corpo", resposta}});
}

TResposta Teste(TEstado &e, const httplib::Request &req, const std::string &caminho) {
  // Drops "/_teste" (7 characters), so "POST /_teste/reset" becomes "POST /reset".
  const std::string rota = req.method + " " + caminho.substr(7);
  json corpo;
  // The body is parsed before any match, so malformed JSON fails every button, the GET ones
  // included.
  if (!LerCorpo(req.body, corpo))
    return Json(400, {{"erro", "JSON inválido"}});
  const json ok = {{"ok", true}};
  if (rota == "GET /log")
    return Json(200, e.controles.Log());
  if (rota == "DELETE /log") {
    e.controles.LimparLog();
    return Json(200, ok);
  }
  if (rota == "POST /falhas") {
    // Accepts a single failure object or an array of them.
    for (const auto &f : corpo.is_array() ? corpo : json::array({corpo}))
      e.controles.Armar(FalhaDeJson(f));
    return Json(200, ok);
  }
  if (rota == "DELETE /falhas") {
    e.controles.LimparFalhas();
    return Json(200, ok);
  }
  if (rota == "POST /data") {
    if (corpo.contains("deslocamentoSeg"))
      DefinirDeslocamento(corpo["deslocamentoSeg"].get<int>());
    if (corpo.contains("bruta"))
      e.controles.DataBruta(corpo["bruta"].get<std::string>());
    return Json(200, ok);
  }
  if (rota == "POST /fiscal") {
    std::string erro;
    if (!ArmarFiscal(corpo, erro))
      return Json(400, {{"erro", erro}});
    return Json(200, ok);
  }
  if (rota == "POST /versao") {
    std::string erro;
    if (!e.baixar.Publicar(corpo, erro))
      return Json(400, {{"erro", erro}});
    return Json(200, ok);
  }
  if (rota == "DELETE /versao") {
    e.baixar.Retirar(corpo.is_object() ? corpo.value("canal", "") : "");
    return Json(200, ok);
  }
  if (rota == "GET /emcurso")
    return Json(200, {{"emCurso", e.controles.EmCurso()}});
  if (rota == "GET /chamadas")
    return Json(200, e.controles.Chamadas());
  if (rota == "GET /tabelas") {
    json tudo = {{"auth.usuarios", e.auth.Usuarios()}};
    for (const auto &t : Tabelas())
      tudo[t.nome] = DespejarTabela(e.banco, t);
    return Json(200, tudo);
  }
  if (rota.rfind("GET /tabelas/", 0) == 0) {
    // 13 is the length of "GET /tabelas/", so the rest is the table name.
    const json t = Despejo(e, rota.substr(13));
    return t.is_null() ? Json(404, {{"erro", "tabela desconhecida"}}) : Json(200, t);
  }
  if (rota == "POST /semear") {
    std::string erro;
    if (!AplicarSemente(e.banco, e.auth, corpo, erro))
      return Json(400, {{"erro", erro}});
    return Json(200, ok);
  }
  if (rota == "POST /cobranca") {
    const TRespostaTeste t = TesteCobranca(e.banco, e.controles, corpo);
    return Json(t.status, t.corpo);
  }
  if (rota == "POST /celular")
    return Json(200, TesteCelular(e.banco, e.trava, corpo));
  if (rota == "POST /suporte/comando")
    return ComandoSuporte(e, corpo);
  if (rota == "POST /como")
    return ComoUsuario(e, corpo);
  if (rota == "POST /produtos") {
    // {"empresa_id", "quantidade", "inicio"?, "atualizado_em"?}: o catálogo de mercado sintético na loja.
    json linhas = json::array();
    // With inicio 10 and quantidade 3, products 10, 11 and 12 are generated; a zero or negative
    // quantidade gives no rows.
    const int inicio = corpo.value("inicio", 0), quantidade = corpo.value("quantidade", 0);
    const std::string loja = corpo.value("empresa_id", "");
    for (int i = inicio; i < inicio + quantidade; ++i) {
      const mercado::TLinha l = mercado::Produto(i, loja);
      json j = {{"id", l.id},      {"empresa_id", loja},          {"codigo", l.codigo},
                {"nome", l.nome},  {"preco", l.preco},            {"unidade_comercial", l.unidade},
                {"vendido_por_peso", l.porPeso}};
      if (corpo.contains("atualizado_em"))
        j["atualizado_em"] = corpo["atualizado_em"];
      linhas.push_back(std::move(j));
    }
    std::string erro;
    // Going through the seed path gives the rows the same defaults and checks as POST, in one
    // transaction.
    if (!AplicarSemente(e.banco, e.auth, {{"tabelas", {{"produtos", linhas}}}}, erro))
      return Json(400, {{"erro", erro}});
    return Json(200, ok);
  }
  if (rota == "POST /cep") {
    DefinirModoCep(corpo.value("modo", "normal"));
    return Json(200, ok);
  }
  if (rota == "POST /clientes") {
    std::string erro;
    const json linhas =
        GerarClientes(corpo.value("empresa_id", ""), corpo.value("quantidade", 0), corpo.value("inicio", 0));
    if (!AplicarSemente(e.banco, e.auth, {{"tabelas", {{"clientes", linhas}}}}, erro))
      return Json(400, {{"erro", erro}});
    return Json(200, ok);
  }
  if (rota == "POST /reset") {
    Resetar(e);
    return Json(200, ok);
  }
  if (rota == "POST /auth") {
    if (corpo.contains("vidaTokenSeg"))
      e.auth.VidaToken(corpo["vidaTokenSeg"].get<int>());
    if (corpo.contains("recusarRenovacao"))
      e.auth.RecusarRenovacao(corpo["recusarRenovacao"].get<bool>());
    if (corpo.contains("detectarReuso"))
      e.auth.DetectarReuso(corpo["detectarReuso"].get<bool>());
    if (corpo.contains("semRefresh"))
      e.auth.SemRefreshNaResposta(corpo["semRefresh"].get<bool>());
    if (corpo.contains("revogarTudo") && corpo["revogarTudo"].get<bool>())
      e.auth.RevogarTudo();
    return Json(200, ok);
  }
  return Json(404, {{"erro", "botão desconhecido: " + rota}});
}

// ---- despacho ----

TResposta Processar(TEstado &e, const httplib::Request &req, const std::string &caminho, const TParams &params) {
  // Matches /rest/v1 exactly or followed by '/', so a path such as /rest/v1x falls through.
  if (caminho.rfind("/rest/v1", 0) == 0 && (caminho.size() == 8 || caminho[8] == '/'))
    return Rest(e, req, caminho, params);
  if (caminho.rfind("/auth/v1/", 0) == 0)
    return Auth(e, req, caminho, params);
  if (caminho.rfind("/api/", 0) == 0)
    return Api(e, req, caminho, params);
  // The download area's own 404 becomes an empty JSON object; other results keep their status,
  // body, Location and cut position.
  if (TRespostaBaixar b; req.method == "GET" && e.baixar.Servir(caminho, b))
    return b.status == 404 ? Json(404, json::object()) : TResposta{b.status, b.corpo, b.local, b.cortarEm};
  if (std::string bytes; req.method == "GET" && ServirArquivo(caminho, bytes))
    return {200, bytes};
  return Json(404, json::object());
}

std::string Servico(const std::string &caminho) {
  // "/auth/v1/token" is labelled "auth"; a path with none of the three prefixes is labelled
  // "outro".
  for (const char *s : {"rest", "auth", "api"})
    if (caminho.rfind(std::string("/") + s + "/", 0) == 0)
      return s;
  return "outro";
}

void Tratar(TEstado &e, const httplib::Request &req, httplib::Response &res) {
  const auto q = req.target.find('?');
  // The path is URL-decoded, while the query is split raw and rebuilt as k=v pairs in consulta,
  // which failure matching and the log use.
  const std::string caminho = DecodificarUrl(req.target.substr(0, q), false);
  const std::string queryCrua = q == std::string::npos ? "" : req.target.substr(q + 1);
  const TParams params = SepararQuery(queryCrua);
  std::string consulta;
  for (const auto &[k, v] : params)
    consulta += (consulta.empty() ? "" : "&") + k + "=" + v;

  TResposta r;
  // Test buttons run entirely under the lock and skip failures, in-flight counting and the log;
  // with test mode off, /_teste/ paths go through normal dispatch.
  if (caminho.rfind("/_teste/", 0) == 0 && e.opcoes.teste) {
    std::lock_guard<std::mutex> g(e.trava);
    r = Teste(e, req, caminho);
    res.status = r.status;
    res.set_content(r.corpo, "application/json; charset=utf-8");
    return;
  }

  TFalhaArmada f;
  bool temFalha;
  int pingarMs = 0;
  {
    std::lock_guard<std::mutex> g(e.trava);
    // Taking the armed failure and entering "in progress" happen under one lock acquisition.
    temFalha = e.controles.Tomar(req.method, caminho, consulta, f);
    e.controles.Entrou();
  }
  // Sai de "em curso" ao fim do tratamento, por qualquer caminho (a escrita, se houve, já está feita).
  struct TSaida {
    TEstado &e;
    // Runs on every exit from Tratar, including the early return after a cut.
    ~TSaida() {
      std::lock_guard<std::mutex> g(e.trava);
      e.controles.Saiu();
    }
  } saida{e};
  // A espera fica fora da trava: as outras conexões seguem sendo atendidas.
  if (temFalha && f.atrasoMs > 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(f.atrasoMs));
  bool cortado = false;
  // Refuse and reset cut before any processing, so the request has no effect, and the log records
  // status 0.
  if (temFalha && (f.recusar || f.resetar)) {
    Cortar(req, f.resetar);
    cortado = true;
    r = {0, ""};
  } else if (temFalha && f.status > 0 && !f.gravarECortar) {
    r = {f.status, f.corpo};
  } else if (req.method == "GET" && EhCaminhoCep(caminho)) {
    // O serviço de CEP é de fora e sem login; a demora dele fica fora da trava.
    const TRespostaCep rc = ResponderCep(caminho);
    if (rc.atrasoMs > 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(rc.atrasoMs));
    r = {rc.status, rc.corpo};
    pingarMs = rc.pingarMs;
  } else {
    std::lock_guard<std::mutex> g(e.trava);
    r = Processar(e, req, caminho, params);
  }
  if (temFalha && f.gravarECortar) {
    Cortar(req, true);
    cortado = true;
  }

  json cab = json::object();
  // The address pseudo-headers that httplib adds are left out of the logged headers.
  for (const auto &[k, v] : req.headers)
    if (k != "REMOTE_ADDR" && k != "REMOTE_PORT" && k != "LOCAL_ADDR" && k != "LOCAL_PORT")
      cab[k] = v;
  std::string data;
  {
    std::lock_guard<std::mutex> g(e.trava);
    e.controles.Registrar({{"em", FormatarDataHora(AgoraUs())},
                           {"servico", Servico(caminho)},
                           {"metodo", req.method},
                           {"caminho", caminho},
                           {"alvo", req.target},
                           {"consulta", consulta},
                           {"headers", cab},
                           {"corpo", req.body},
                           {"status", r.status},
                           {"atrasoMs", temFalha ? f.atrasoMs : 0},
                           {"cortado", cortado}});
    // A raw Date string armed through /_teste/data overrides the current time.
    data = e.controles.DataBruta().empty() ? DataHttp(AgoraUs()) : e.controles.DataBruta();
  }
  // After a cut nothing is written; the status appears only in the log.
  if (cortado)
    return;
  res.status = r.status;
  res.set_header("Date", data);
  if (!r.local.empty())
    res.set_header("Location", r.local);
  if (pingarMs > 0) {
    // Um byte de cada vez, devagar: o cliente que não tem prazo total fica preso aqui.
    auto corpo = std::make_shared<std::string>(std::move(r.corpo));
    // httplib calls this repeatedly with the next offset, and each call sleeps and then writes one
    // byte, so a 10-byte body takes about 10 × pingarMs.
    res.set_chunked_content_provider("application/json", [corpo, pingarMs](size_t de, httplib::DataSink &sink) {
      if (de >= corpo->size()) {
        sink.done();
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(pingarMs));
      return sink.write(corpo->data() + de, 1);
    });
  } else if (r.cortarEm >= 0) {
    // Anuncia o corpo inteiro e cai no meio dele.
    auto corpo = std::make_shared<std::string>(std::move(r.corpo));
    const size_t corte = std::min(corpo->size(), size_t(r.cortarEm));
    // Content-Length announces the full size, but the provider stops at corte. A 1000-byte body
    // with cortarEm 400 sends 400 bytes and then aborts, and a larger cortarEm is clamped to the
    // size.
    res.set_content_provider(corpo->size(), "application/octet-stream",
                             [corpo, corte](size_t de, size_t, httplib::DataSink &sink) {
                               if (de >= corte)
                                 return false;
                               sink.write(corpo->data() + de, corte - de);
                               return true;
                             });
  } else if (!r.corpo.empty())
    res.set_content(r.corpo, "application/json; charset=utf-8");
}

std::unique_ptr<httplib::Server> CriarServidor(const TOpcoesServidor &o, TEstado &e) {
  std::unique_ptr<httplib::Server> s;
  if (o.tls) {
    auto ssl = std::make_unique<httplib::SSLServer>(o.certificado.c_str(), o.chave.c_str());
    // An invalid certificate or key gives nullptr, which RodarServidor reports and exits on.
    if (!ssl->is_valid())
      return nullptr;
    s = std::move(ssl);
  } else {
    s = std::make_unique<httplib::Server>();
  }
  // Sem o atraso de Nagle: o cabeçalho e o corpo saem em registros TLS separados, e o segundo esperaria o ACK
  // atrasado do cliente (~40 ms a cada chamada).
  s->set_tcp_nodelay(true);
  // Atrasos seguram uma thread cada: folga para vários caixas e esperas ao mesmo tempo.
  s->new_task_queue = [] { return new httplib::ThreadPool(32); };
  auto h = [&e](const httplib::Request &req, httplib::Response &res) { Tratar(e, req, res); };
  // One handler for every method and path; all routing happens in Tratar.
  s->Get(".*", h).Post(".*", h).Patch(".*", h).Delete(".*", h).Put(".*", h);
  return s;
}

} // namespace

int RodarServidor(const TOpcoesServidor &o) {
  // Otherwise, writing to a socket the client has closed would end the process with SIGPIPE.
  std::signal(SIGPIPE, SIG_IGN);
  auto e = std::make_unique<TEstado>();
  e->opcoes = o;
  std::string erro;
  if (!e->banco.Abrir(erro)) {
    std::fprintf(stderr, "tarvio-backend: %s\n", erro.c_str());
    return 1;
  }
  e->auth.VidaToken(o.vidaTokenSeg);
  RegistrarRotas(o.teste);
  // A semente inicial (a de teste mais a dada) é também o estado ao qual o reset volta.
  json semente = o.teste ? SementeDeTeste() : json::object();
  if (o.semente.is_object()) {
    for (const auto &u : o.semente.value("usuarios", json::array()))
      semente["usuarios"].push_back(u);
    if (o.semente.contains("tabelas"))
      semente["tabelas"] = o.semente["tabelas"];
    for (const auto &[k, v] : o.semente.items())
      if (k != "usuarios" && k != "tabelas")
        semente[k] = v; // AplicarSemente recusa e diz qual
  }
  e->sementeInicial = semente;
  if (!AplicarSemente(e->banco, e->auth, semente, erro)) {
    std::fprintf(stderr, "tarvio-backend: semente: %s\n", erro.c_str());
    return 1;
  }
  e->controles.ArquivoLog(o.arquivoLog);

  std::unique_ptr<httplib::Server> s4, s6;
  int porta = o.porta;
  bool comV6 = false;
  // Up to 20 tries. With porta 0, each try binds IPv4 to a fresh free port and tries again if ::1
  // has that port taken.
  for (int tentativa = 0; tentativa < 20; ++tentativa) {
    s4 = CriarServidor(o, *e);
    s6 = o.ipv6 ? CriarServidor(o, *e) : nullptr;
    if (!s4 || (o.ipv6 && !s6)) {
      std::fprintf(stderr, "tarvio-backend: certificado ou chave inválidos (%s, %s)\n", o.certificado.c_str(),
                   o.chave.c_str());
      return 1;
    }
    if (o.porta == 0)
      porta = s4->bind_to_any_port("127.0.0.1");
    else if (!s4->bind_to_port("127.0.0.1", o.porta))
      porta = -1;
    if (porta <= 0) {
      std::fprintf(stderr, "tarvio-backend: não consegui escutar em 127.0.0.1:%d\n", o.porta);
      return 1;
    }
    // Succeeds when no IPv6 server was requested or when ::1 binds the same port.
    if (!s6 || s6->bind_to_port("::1", porta)) {
      comV6 = s6 != nullptr;
      break;
    }
    // Porta livre em IPv4 mas ocupada em IPv6: com porta escolhida seguimos só em IPv4; com porta livre, outra.
    if (o.porta != 0 || tentativa == 19) {
      std::fprintf(stderr, "tarvio-backend: sem IPv6 em [::1]:%d; seguindo só em IPv4\n", porta);
      break;
    }
  }
  std::thread fio6;
  if (comV6)
    fio6 = std::thread([&] { s6->listen_after_bind(); });
  if (!o.teste) {
    std::printf("tarvio-backend em %s://localhost:%d (127.0.0.1%s)\n", o.tls ? "https" : "http", porta,
                comV6 ? " e [::1]" : "");
    for (const auto &u : semente.value("usuarios", json::array()))
      std::printf("  entrar com %s / senha %s%s\n", u.value("email", "").c_str(), u.value("senha", "").c_str(),
                  u.contains("papel") ? (" (" + u.value("papel", "") + ")").c_str() : "");
  }
  // Última linha: quem lança o servidor espera por ela para saber a porta.
  std::printf("PORTA %d\n", porta);
  std::fflush(stdout);
  // Blocks until the IPv4 server stops.
  s4->listen_after_bind();
  if (fio6.joinable())
    fio6.join();
  return 0;
}

} // namespace backend
