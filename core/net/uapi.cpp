#include "core/net/uapi.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/net/usessao.h"
#include "platform/clock.h"
#include "platform/text.h"

const char *const kChavePublica = "wx_ycdjvqvtxts_Bb8PdE6wFr3EpH5cXl4Xu6-Oy_TzOmH";

namespace {

constexpr int kCapFioChamada = 5000; // conexão das chamadas feitas pelo fio principal
constexpr int kCapOutrosFios = 20000;
constexpr int kFolgaEspera = 3000;
constexpr uint32_t kJanelaSemRede = 60000;
constexpr uint64_t kTempoReserva = 600000;
// Maior resposta aceita: a maior página do catálogo fica muito abaixo; acima disso é defeito do servidor.
constexpr curl_off_t kMaxResposta = 16 * 1024 * 1024;
constexpr size_t kMaxCabecalhos = 256 * 1024;

const char *const kErroSemRede = "Sem internet (o caixa segue sem ela).";
const char *const kErroPrazo = "Sem internet (a rede nao respondeu a tempo).";

std::atomic<std::thread::id> gFioPrincipal{};
// Fim do processo: as transferências em curso desistem, para os fios abandonados acabarem logo.
std::atomic<bool> gEncerrando{false};

// Estado com textos: uma trava só. Nunca destruído, para que um fio atrasado no fim do processo não toque
// em memória já liberada.
struct TEstado {
  std::mutex trava;
  std::string ultimoErro;
  TEstadoRede rede;
  TEsperaPrincipal espera;
  TEnderecos enderecos;
};

std::string Ambiente(const char *nome, const char *padrao) {
  const char *v = std::getenv(nome);
  return v && *v ? v : padrao;
}

TEstado &Estado() {
  static TEstado *e = [] {
    auto *n = new TEstado;
    n->enderecos.Rest = Ambiente("TARVIO_REST_URL", "https://rest.tarvio.invalid");
    n->enderecos.Api = Ambiente("TARVIO_API_URL", "https://api.tarvio.invalid");
    // Sem endereço fixo configurado não há reserva (um IP de exemplo mandaria tráfego a um host real).
    n->enderecos.Reserva = Ambiente("TARVIO_IP_RESERVA", "");
    n->enderecos.Ca = Ambiente("TARVIO_CA", "");
    return n;
  }();
  return *e;
}

// Muda o estado da rede sob a trava; dentro de mudar, nada de chamar outras rotinas do módulo.
template <class F> auto ComRede(F mudar) {
  std::lock_guard<std::mutex> g(Estado().trava);
  return mudar(Estado().rede);
}

// O estado de um TFioChamada, dividido entre o fio e quem espera; o fio guarda a sua cópia do ponteiro, então
// um chamador que desistiu nunca recebe escrita alguma.
struct TFioChamada {
  TChamada Entrada;
  TResultado Saida;
  std::atomic<bool> Pronto{false}; // escrito por último
};

struct TAbandonado {
  std::thread fio;
  std::shared_ptr<TFioChamada> estado;
};

// Fios cujo chamador parou de esperar; correm até o próprio fim e são juntados depois.
struct TFiosAbandonados {
  std::mutex trava;
  std::vector<TAbandonado> lista;

  void Juntar(bool todos) {
    std::vector<TAbandonado> prontos;
    {
      std::lock_guard<std::mutex> g(trava);
      auto fim = std::stable_partition(lista.begin(), lista.end(), [todos](const TAbandonado &a) {
        return !todos && !a.estado->Pronto.load(std::memory_order_acquire);
      });
      std::move(fim, lista.end(), std::back_inserter(prontos));
      lista.erase(fim, lista.end());
    }
    for (auto &a : prontos)
      a.fio.join();
  }
  ~TFiosAbandonados() {
    gEncerrando = true;
    Juntar(true);
  }
};

// curl_global_init uma vez; a lista de abandonados nasce depois, para ser juntada antes da limpeza do OpenSSL.
TFiosAbandonados &Abandonados() {
  static const bool iniciado = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  (void)iniciado;
  static TFiosAbandonados fios;
  return fios;
}

// As sessões TLS de um serviço, divididas entre as conexões de todos os fios: uma conexão nova retoma a sessão de
// uma anterior e poupa o aperto de mão completo. Só o bilhete da sessão é dividido, nunca a conexão: cada pedido
// continua na sua conexão nova, e nada sai duas vezes. Sem dados antecipados (0-RTT), que a rede poderia repetir.
// A sessão guardada vale só para o mesmo nome, porta, endereço fixo e arquivo de CAs, e o nome e o certificado
// guardado são conferidos de novo a cada retomada.
struct TSessoesTls {
  CURLSH *share = nullptr;
  std::mutex travas[CURL_LOCK_DATA_LAST];
};

void TravarSessoes(CURL *, curl_lock_data dado, curl_lock_access, void *p) {
  static_cast<TSessoesTls *>(p)->travas[dado].lock();
}

void DestravarSessoes(CURL *, curl_lock_data dado, void *p) {
  static_cast<TSessoesTls *>(p)->travas[dado].unlock();
}

// Uma por serviço (REST e API própria). Nunca destruídas, como o estado: um fio atrasado no fim do processo ainda
// pode conectar. Criadas depois do curl_global_init (Chamar passa por Abandonados antes).
CURLSH *SessoesTls(bool apiPropria) {
  static TSessoesTls *servicos = [] {
    auto *s = new TSessoesTls[2];
    for (int i = 0; i < 2; ++i) {
      s[i].share = curl_share_init();
      if (!s[i].share)
        continue;
      curl_share_setopt(s[i].share, CURLSHOPT_LOCKFUNC, TravarSessoes);
      curl_share_setopt(s[i].share, CURLSHOPT_UNLOCKFUNC, DestravarSessoes);
      curl_share_setopt(s[i].share, CURLSHOPT_USERDATA, &s[i]);
      curl_share_setopt(s[i].share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
    return s;
  }();
  return servicos[apiPropria ? 1 : 0].share;
}

// ---- uma requisição ----

struct TBase {
  std::string host; // como na URL ("[::1]" com colchetes)
  long porta = 0;
};

bool PartirBase(const std::string &base, TBase &b) {
  CURLU *u = curl_url();
  bool ok = curl_url_set(u, CURLUPART_URL, base.c_str(), 0) == CURLUE_OK;
  char *host = nullptr, *porta = nullptr;
  if (ok && curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_PORT, &porta, CURLU_DEFAULT_PORT) == CURLUE_OK) {
    b.host = host;
    b.porta = std::strtol(porta, nullptr, 10);
  } else {
    ok = false;
  }
  curl_free(host);
  curl_free(porta);
  curl_url_cleanup(u);
  return ok;
}

std::string SemColchetes(const std::string &h) {
  return h.size() > 1 && h.front() == '[' && h.back() == ']' ? h.substr(1, h.size() - 2) : h;
}

// Uma tentativa de conexão com uma família de endereços.
struct TTentativa {
  bool conectou = false; // conexão (e TLS) pronta: o pedido pode ter saído
  bool inativo = false;
  bool grande = false;
  CURLcode codigo = CURLE_OK;
  long status = 0;
  std::string corpo;
  std::string data;
  std::string detalhe;
};

using Relogio = std::chrono::steady_clock;

struct TTransferencia {
  TTentativa *t;
  Relogio::time_point ultimaAtividade;
  curl_off_t baixado = 0, enviado = 0;
  size_t cabecalhos = 0;
};

int AoConectar(void *p, char *, char *, int, int) {
  auto *x = static_cast<TTransferencia *>(p);
  x->t->conectou = true;
  x->ultimaAtividade = Relogio::now();
  return CURL_PREREQFUNC_OK;
}

size_t AoReceber(char *dados, size_t, size_t n, void *p) {
  auto *x = static_cast<TTransferencia *>(p);
  x->ultimaAtividade = Relogio::now();
  if (curl_off_t(x->t->corpo.size() + n) > kMaxResposta) {
    x->t->grande = true;
    return 0;
  }
  x->t->corpo.append(dados, n);
  return n;
}

size_t AoCabecalho(char *, size_t, size_t n, void *p) {
  auto *x = static_cast<TTransferencia *>(p);
  x->ultimaAtividade = Relogio::now();
  x->cabecalhos += n;
  return x->cabecalhos > kMaxCabecalhos ? 0 : n;
}

int AoProgresso(void *p, curl_off_t, curl_off_t baixado, curl_off_t, curl_off_t enviado) {
  auto *x = static_cast<TTransferencia *>(p);
  if (baixado != x->baixado || enviado != x->enviado) {
    x->baixado = baixado;
    x->enviado = enviado;
    x->ultimaAtividade = Relogio::now();
  }
  return 0;
}

// O curl guarda os CAs lidos no multi. Um multi por fio, que vive com o fio: as conexões não ficam nele (cada
// transferência fecha a sua), só os CAs.
struct TMultiDoFio {
  CURLM *m = curl_multi_init();
  ~TMultiDoFio() { curl_multi_cleanup(m); }
};

CURLM *MultiDoFio() {
  thread_local TMultiDoFio multi;
  return multi.m;
}

// O curl deste sistema tem um arquivo de CAs padrão (e não só uma pasta): a pasta pode sair sem perder CA algum.
bool CaPadraoEmArquivo() {
  static const bool temArquivo = [] {
    CURL *h = curl_easy_init();
    char *arquivo = nullptr;
    std::error_code e;
    const bool tem = h && curl_easy_getinfo(h, CURLINFO_CAINFO, &arquivo) == CURLE_OK && arquivo && *arquivo &&
                     std::filesystem::is_regular_file(arquivo, e);
    curl_easy_cleanup(h);
    return tem;
  }();
  return temArquivo;
}

struct TRequisicao {
  std::string url;
  std::string conectarA; // "host:porta:ip:porta" no modo de endereço fixo
  std::string metodo, corpo;
  std::vector<std::string> cabecalhos;
  std::string ca;
  int capConexao = 0, tempoMs = 0;
  CURLSH *sessoesTls = nullptr; // as sessões TLS do serviço; nulo = aperto de mão completo
};

// Uma só transferência: o pedido sai no máximo uma vez (conexão nova, sem reenvio nem redirecionamento).
TTentativa Transferir(const TRequisicao &r, long familia) {
  TTentativa t;
  TTransferencia x{&t, Relogio::now()};
  CURL *h = curl_easy_init();
  if (!h) {
    t.codigo = CURLE_OUT_OF_MEMORY;
    return t;
  }
  char erroCurl[CURL_ERROR_SIZE] = {0};
  curl_slist *lista = nullptr;
  for (const auto &c : r.cabecalhos)
    lista = curl_slist_append(lista, c.c_str());
  curl_slist *conectar = r.conectarA.empty() ? nullptr : curl_slist_append(nullptr, r.conectarA.c_str());

  curl_easy_setopt(h, CURLOPT_URL, r.url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, r.metodo.c_str());
  if (!r.corpo.empty() || r.metodo == "POST" || r.metodo == "PATCH" || r.metodo == "PUT") {
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(r.corpo.size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, r.corpo.c_str());
  }
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, lista);
  if (conectar)
    curl_easy_setopt(h, CURLOPT_CONNECT_TO, conectar);
  curl_easy_setopt(h, CURLOPT_IPRESOLVE, familia);
  curl_easy_setopt(h, CURLOPT_PROXY, "");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
  if (r.sessoesTls)
    curl_easy_setopt(h, CURLOPT_SHARE, r.sessoesTls);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  // Só o arquivo de CAs, sem a pasta: assim o curl guarda os CAs lidos no multi do fio, em vez de ler o arquivo
  // inteiro a cada conexão (o pacote do sistema leva dezenas de ms).
  if (!r.ca.empty()) {
    curl_easy_setopt(h, CURLOPT_CAINFO, r.ca.c_str());
    curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
  } else if (CaPadraoEmArquivo()) {
    curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
  }
  // Sem cache de nomes: cada chamada pergunta ao DNS, e uma falha de nome leva ao endereço fixo na hora.
  curl_easy_setopt(h, CURLOPT_DNS_CACHE_TIMEOUT, 0L);
  if (r.capConexao > 0)
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, long(r.capConexao));
  curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, kMaxResposta);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, erroCurl);
  curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, AoConectar);
  curl_easy_setopt(h, CURLOPT_PREREQDATA, &x);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, AoReceber);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &x);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, AoCabecalho);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &x);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, AoProgresso);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &x);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);

  // Interface multi: o limite de inatividade em milissegundos (o do curl só conta segundos).
  CURLM *m = MultiDoFio();
  if (!m || curl_multi_add_handle(m, h) != CURLM_OK) {
    t.codigo = CURLE_OUT_OF_MEMORY;
    curl_easy_cleanup(h);
    curl_slist_free_all(lista);
    curl_slist_free_all(conectar);
    return t;
  }
  t.codigo = CURLE_RECV_ERROR;
  for (;;) {
    int rodando = 0;
    if (curl_multi_perform(m, &rodando) != CURLM_OK)
      break;
    if (!rodando) {
      int resto = 0;
      while (CURLMsg *msg = curl_multi_info_read(m, &resto))
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == h)
          t.codigo = msg->data.result;
      break;
    }
    if (gEncerrando.load()) {
      t.codigo = CURLE_ABORTED_BY_CALLBACK;
      break;
    }
    if (t.conectou && r.tempoMs > 0 && Relogio::now() - x.ultimaAtividade >= std::chrono::milliseconds(r.tempoMs)) {
      t.inativo = true;
      t.codigo = CURLE_OPERATION_TIMEDOUT;
      break;
    }
    curl_multi_poll(m, nullptr, 0, 20, nullptr);
  }
  if (t.codigo == CURLE_OK) {
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &t.status);
    curl_header *data = nullptr;
    if (curl_easy_header(h, "Date", 0, CURLH_HEADER, -1, &data) == CURLHE_OK && data && data->value)
      t.data = data->value;
  }
  if (t.codigo == CURLE_FILESIZE_EXCEEDED)
    t.grande = true;
  t.detalhe = erroCurl[0] ? erroCurl : curl_easy_strerror(t.codigo);
  curl_multi_remove_handle(m, h);
  curl_easy_cleanup(h);
  curl_slist_free_all(lista);
  curl_slist_free_all(conectar);
  return t;
}

std::string EnderecoErro(const std::string &host, long porta) {
  return "[" + host + "]:" + std::to_string(porta);
}

// A ordem de conexão: IPv6 primeiro quando UsarIPv6; IPv4; e uma tentativa IPv6 depois de uma falha IPv4,
// cujo erro é o informado. Só se tenta de novo quando a conexão nem ficou pronta: o pedido não saiu.
TTentativa Conectar(const TRequisicao &r, const std::string &hostConexao, long portaConexao, std::string &erro) {
  // Um IP literal da outra família não se resolve (o curl conectaria mesmo assim pela família dele).
  const bool literal6 = hostConexao.find(':') != std::string::npos;
  const bool literal4 = !literal6 && hostConexao.find_first_not_of("0123456789.") == std::string::npos;
  auto tentar = [&](long familia) {
    if ((familia == CURL_IPRESOLVE_V6 && literal4) || (familia == CURL_IPRESOLVE_V4 && literal6)) {
      TTentativa nada;
      nada.codigo = CURLE_COULDNT_RESOLVE_HOST;
      return nada;
    }
    return Transferir(r, familia);
  };
  TTentativa t;
  bool feito = false;
  if (EstadoRede().UsarIPv6) {
    t = tentar(CURL_IPRESOLVE_V6);
    if (t.conectou)
      feito = true;
    else
      ComRede([](TEstadoRede &e) { e.UsarIPv6 = false; });
  }
  if (!feito) {
    t = tentar(CURL_IPRESOLVE_V4);
    if (!t.conectou) {
      t = tentar(CURL_IPRESOLVE_V6);
      if (t.conectou)
        ComRede([](TEstadoRede &e) { e.UsarIPv6 = true; });
    }
  }
  if (!t.conectou) {
    const std::string host = SemColchetes(hostConexao);
    if (t.codigo == CURLE_COULDNT_RESOLVE_HOST)
      erro = "ESocketError: Host name resolution for \"" + host + "\" failed.";
    else if (t.codigo == CURLE_OPERATION_TIMEDOUT)
      erro = "ESocketError: Connection to " + EnderecoErro(host, portaConexao) + " timed out.";
    else
      erro = "ESocketError: Connect to " + EnderecoErro(host, portaConexao) + " failed.";
  } else if (t.codigo != CURLE_OK) {
    if (t.inativo)
      erro = "ESocketError: O servidor ficou " + std::to_string(r.tempoMs) + " ms sem responder.";
    else if (t.grande)
      erro = "EHTTPClient: Resposta grande demais (mais de 16 MB).";
    else if (t.codigo == CURLE_GOT_NOTHING || t.codigo == CURLE_RECV_ERROR || t.codigo == CURLE_SEND_ERROR ||
             t.codigo == CURLE_PARTIAL_FILE)
      erro = "ESocketError: A conexão caiu antes de a resposta chegar inteira.";
    else
      erro = "EHTTPClient: Resposta inválida do servidor (" + t.detalhe + ").";
  }
  return t;
}

bool StatusAceito(long s, bool apiPropria) {
  static const long rest[] = {200, 201, 204, 400, 401, 403, 404, 406, 409, 422, 500};
  if (apiPropria && s == 406)
    return false;
  return std::find(std::begin(rest), std::end(rest), s) != std::end(rest);
}

// Uma requisição com cliente novo, ao endereço do serviço ou, com reserva, ao endereço fixo com o nome do serviço
// (TLS conferido contra o nome, que segue no SNI e no "Host").
TResultado Requisicao(const TChamada &c, bool reserva, int capConexao, bool &conectou) {
  conectou = false;
  TResultado res;
  const TEnderecos end = Enderecos();
  const std::string base = c.ApiPropria ? end.Api : end.Rest;
  TBase servico, fixo;
  if (!PartirBase(base, servico) || (reserva && !PartirBase(end.Reserva, fixo))) {
    res.Erro = "EHTTPClient: Endereço do servidor inválido.";
    MarcarRede(false);
    return res;
  }
  TRequisicao r;
  r.url = base + c.Caminho;
  if (reserva)
    r.conectarA =
        servico.host + ":" + std::to_string(servico.porta) + ":" + fixo.host + ":" + std::to_string(fixo.porta);
  r.metodo = c.Metodo;
  r.corpo = c.Corpo;
  r.ca = end.Ca;
  r.capConexao = c.TempoMs > 0 ? std::min(capConexao, c.TempoMs) : capConexao;
  r.tempoMs = c.TempoMs;
  r.sessoesTls = SessoesTls(c.ApiPropria);
  const std::string token = c.Token ? *c.Token : SessaoToken();
  // Cabeçalhos na ordem do protocolo; "Accept:" e "Expect:" vazios tiram os que o curl poria sozinho.
  if (!c.ApiPropria) {
    r.cabecalhos.push_back(std::string("apikey: ") + kChavePublica);
    r.cabecalhos.push_back("Authorization: Bearer " + (token.empty() ? std::string(kChavePublica) : token));
  } else {
    r.cabecalhos.push_back("Authorization: Bearer " + token);
  }
  r.cabecalhos.push_back("Content-Type: application/json");
  if (!c.ApiPropria && !c.Prefer.empty())
    r.cabecalhos.push_back("Prefer: " + c.Prefer);
  r.cabecalhos.push_back("Accept:");
  r.cabecalhos.push_back("Expect:");

  TTentativa t =
      reserva ? Conectar(r, fixo.host, fixo.porta, res.Erro) : Conectar(r, servico.host, servico.porta, res.Erro);
  conectou = t.conectou;
  if (t.codigo == CURLE_OK && !StatusAceito(t.status, c.ApiPropria))
    res.Erro = "EHTTPClient: Unexpected response status code: " + std::to_string(t.status);
  if (!res.Erro.empty()) {
    MarcarRede(false);
    return res;
  }
  res.Ok = true;
  res.Status = int(t.status);
  res.Resposta = std::move(t.corpo);
  if (!c.ApiPropria)
    LerDataServidor(t.data);
  MarcarRede(true);
  return res;
}

// RestComReserva e ApiComReserva num só caminho (c.ApiPropria escolhe o serviço): pelo nome do serviço; numa
// falha de DNS, os dois serviços vão pelo endereço fixo por 10 minutos. Sem endereço fixo configurado não há
// reserva: a falha de nome é o resultado, e a próxima chamada pergunta ao DNS de novo.
TResultado ComReserva(const TChamada &c, int capConexao) {
  const bool temReserva = !Enderecos().Reserva.empty();
  if (!temReserva || plat::GetTickCount64() >= EstadoRede().ReservaAte) {
    bool conectou = false;
    TResultado r = Requisicao(c, false, capConexao, conectou);
    // Um pedido que pode ter saído nunca vai de novo, seja qual for o texto do erro.
    if (r.Ok || conectou || !ErroDeDns(r.Erro) || !temReserva)
      return r;
    const uint64_t ate = plat::GetTickCount64() + kTempoReserva;
    ComRede([ate](TEstadoRede &e) { e.ReservaAte = ate; });
  }
  bool conectou = false;
  return Requisicao(c, true, capConexao, conectou);
}

void Executar(TFioChamada &f) {
  try {
    f.Saida = ComReserva(f.Entrada, kCapFioChamada);
  } catch (const std::exception &e) {
    f.Saida = TResultado{};
    f.Saida.Erro = e.what();
  }
  f.Pronto.store(true, std::memory_order_release);
}

bool SemRedeRecente() {
  const uint32_t marca = EstadoRede().MarcaSemRede;
  return marca != 0 && uint32_t(plat::GetTickCount() - marca) < kJanelaSemRede;
}

TResultado ChamarEmFio(const TChamada &c) {
  TResultado res;
  if (!c.MesmoSemRede && SemRedeRecente()) {
    res.Erro = kErroSemRede;
    return res;
  }
  auto &abandonados = Abandonados();
  abandonados.Juntar(false);
  auto f = std::make_shared<TFioChamada>();
  f->Entrada = c;
  std::thread fio([f] { Executar(*f); });

  uint64_t prazo = uint64_t(std::max(c.TempoMs, 0)) + kFolgaEspera;
  const int limite = EsperaPrincipal().LimiteEspera;
  if (limite > 0 && uint64_t(limite) < prazo)
    prazo = uint64_t(limite);
  const uint64_t inicio = plat::GetTickCount64();
  while (!f->Pronto.load(std::memory_order_acquire)) {
    if (plat::GetTickCount64() - inicio >= prazo)
      break;
    // Relido a cada volta: quem espera pode trocar a espera de dentro dela.
    const std::function<void()> aoEsperar = EsperaPrincipal().AoEsperar;
    if (aoEsperar)
      aoEsperar();
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
  }
  if (f->Pronto.load(std::memory_order_acquire)) {
    fio.join();
    return std::move(f->Saida);
  }
  {
    std::lock_guard<std::mutex> g(abandonados.trava);
    abandonados.lista.push_back({std::move(fio), f});
  }
  res.Erro = kErroPrazo;
  MarcarRede(false);
  return res;
}

} // namespace

TResultado Chamar(const TChamada &c) {
  try {
    Abandonados(); // garante o curl_global_init antes de qualquer fio
    if (NoFioPrincipal())
      return ChamarEmFio(c);
    return ComReserva(c, kCapOutrosFios);
  } catch (const std::exception &e) {
    // Sem memória ou sem fio novo: vira um resultado, como qualquer falha de rede.
    TResultado r;
    r.Erro = std::string("EHTTPClient: ") + e.what();
    MarcarRede(false);
    return r;
  }
}

TChamada MontarChamada(bool apiPropria, const std::string &metodo, const std::string &caminho, const std::string &corpo,
                       const std::string &prefer, int tempoMs) {
  TChamada c;
  c.ApiPropria = apiPropria;
  c.Metodo = metodo;
  c.Caminho = caminho;
  c.Corpo = corpo;
  c.Prefer = prefer;
  c.TempoMs = tempoMs;
  return c;
}

bool EntregarResultado(TResultado r, std::string &resposta, int &status, std::string &erro) {
  resposta = std::move(r.Resposta);
  status = r.Status;
  erro = std::move(r.Erro);
  return r.Ok;
}

bool ChamarRest(const std::string &metodo, const std::string &caminho, const std::string &corpo,
                const std::string &prefer, int tempoMs, std::string &resposta, int &status, std::string &erro) {
  return EntregarResultado(Chamar(MontarChamada(false, metodo, caminho, corpo, prefer, tempoMs)), resposta, status,
                           erro);
}

bool ChamarApi(const std::string &metodo, const std::string &caminho, const std::string &corpo, int tempoMs,
               std::string &resposta, int &status, std::string &erro) {
  return EntregarResultado(Chamar(MontarChamada(true, metodo, caminho, corpo, "", tempoMs)), resposta, status, erro);
}

bool ChamarRestPadrao(const std::string &metodo, const std::string &caminho, const std::string &corpo,
                      const std::string &prefer, std::string &resposta, int &status, std::string &erro) {
  return ChamarRest(metodo, caminho, corpo, prefer, 30000, resposta, status, erro);
}

bool ChamarApiPadrao(const std::string &metodo, const std::string &caminho, const std::string &corpo,
                     std::string &resposta, int &status, std::string &erro) {
  return ChamarApi(metodo, caminho, corpo, 45000, resposta, status, erro);
}

bool ChamarRestGuardando(const std::string &metodo, const std::string &caminho, const std::string &corpo,
                         std::string &resposta, int &status) {
  std::string erro;
  return EntregarResultado(ChamarGuardando(MontarChamada(false, metodo, caminho, corpo, "", 30000)), resposta, status,
                           erro);
}

TResultado ChamarGuardando(const TChamada &c) {
  TResultado r = Chamar(c);
  std::lock_guard<std::mutex> g(Estado().trava);
  Estado().ultimoErro = r.Ok ? std::string() : r.Erro;
  return r;
}

std::string UltimoErro() {
  std::lock_guard<std::mutex> g(Estado().trava);
  return Estado().ultimoErro;
}

void DefinirFioPrincipal() {
  gFioPrincipal = std::this_thread::get_id();
}
bool NoFioPrincipal() {
  return gFioPrincipal.load() == std::this_thread::get_id();
}

TEstadoRede EstadoRede() {
  return ComRede([](TEstadoRede &e) { return e; });
}
void DefinirEstadoRede(const TEstadoRede &novo) {
  ComRede([&novo](TEstadoRede &e) { e = novo; });
}
void MarcarRede(bool ok) {
  uint32_t marca = 0;
  if (!ok) {
    const uint32_t agora = plat::GetTickCount();
    marca = agora == 0 ? 1 : agora; // 0 quer dizer nenhuma falha
  }
  ComRede([marca](TEstadoRede &e) { e.MarcaSemRede = marca; });
}

TEsperaPrincipal EsperaPrincipal() {
  std::lock_guard<std::mutex> g(Estado().trava);
  return Estado().espera;
}
void DefinirEsperaPrincipal(TEsperaPrincipal e) {
  std::lock_guard<std::mutex> g(Estado().trava);
  Estado().espera = std::move(e);
}

bool ErroDeDns(const std::string &erro) {
  const std::string m = plat::AsciiLower(erro);
  return m.find("resolution") != std::string::npos || m.find("resolve") != std::string::npos ||
         erro.find("11001") != std::string::npos;
}

TEnderecos Enderecos() {
  std::lock_guard<std::mutex> g(Estado().trava);
  return Estado().enderecos;
}

void DefinirEnderecos(const TEnderecos &e) {
  std::lock_guard<std::mutex> g(Estado().trava);
  Estado().enderecos = e;
}

void EsperarFiosAbandonados() {
  Abandonados().Juntar(true);
}
