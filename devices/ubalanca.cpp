/*
 * Runs one background reader thread per process that owns the scale's serial port, asks for and
 * parses weights, and publishes everything into a single state guarded by one mutex. The public
 * functions called by the screen only set request flags, notify the condition variable, or copy
 * fields under the lock. Executar picks requests up, searches ports and speeds with
 * ProcurarBalanca, then loops on LerBalancaUmaVez, deciding each turn whether to search again or
 * reopen the port. Diagnostics first stop the reader and wait until it has released the port, then
 * probe on their own, then restart it as it was.
 */
#include "devices/ubalanca.h"

#include "devices/ubalancaporta.h"
#include "devices/upesos.h"
#include "platform/clock.h"
#include "platform/serial.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace {

// Estado do leitor, dividido com a tela; o fio nunca espera segurando a trava.
struct TEstado {
  // Guards every field below. The condition variable wakes the reader early when a request
  // arrives.
  std::mutex trava;
  std::condition_variable sinal;
  std::string porta, formato = "8N1", protocolo = "toledo";
  int velocidade = 9600;
  bool portaAberta = false;
  TEstadoBalanca estado = TEstadoBalanca::Desligada;
  bool procurando = false;
  // buffer accumulates bytes across reads until a frame is recognized or a marker clears it.
  // ultimoBruto holds only the latest chunk.
  std::string buffer, ultimoBruto;
  double peso = 0;
  bool pesoValido = false; // falso depois de "III"/"NNN": o peso guardado é do prato anterior
  // estaveis counts consecutive recognized weights within 0.0005 of the previous one. leituras
  // counts every recognized weight, and LerPeso uses it to detect new ones.
  int estaveis = 0, leituras = 0;
  double pesoMinimo = 0;
  // Tick milliseconds from Agora, where zero means never. tPrimeiroNeg and tUltimoNeg bracket one
  // run of "NNN" frames.
  uint64_t tUltimoByte = 0, tUltimaLeitura = 0, tPrimeiroNeg = 0, tUltimoNeg = 0, tAbertura = 0, tReabertura = 0;
  uint64_t tUltimaProcura = 0, tFimProcura = 0, tInicioLeitor = 0, tFechada = 0;
  bool procurou = false; // alguma procura desde o início
  bool ouvida = false;   // a balança falou desde o início (quadro reconhecido ou achada pela procura)
  int leiturasVazias = 0;
  // Set by the public functions under the lock and consumed by Executar with std::exchange, so
  // each request is handled once.
  bool pedidoInicio = false, pedidoParar = false, terminar = false;
  std::string pedidoPorta;
  int pedidoVelocidade = 9600;
  bool habilitado = false;
  bool encontrada = false;
  TCombinacao achada;
  std::string relatorio;
  std::vector<std::string> impressoras; // as portas das impressoras, lidas a cada procura (a balança nunca as abre)
  // Keeps IniciarBalanca from starting a second thread. EncerrarBalanca clears it only after the
  // join.
  bool fioCriado = false;
};

TEstado &E() {
  static TEstado e;
  return e;
}

// O fim do processo corta um diagnóstico em curso.
std::atomic<bool> gEncerrando{false};

// Declared ahead because TFioBalanca::Iniciar starts the thread on it.
void Executar();

// O fio leitor, um por processo: criado no primeiro IniciarBalanca, termina com EncerrarBalanca ou no fim do
// processo (o destrutor pede o fim e espera, em vez de abortar o processo com o fio vivo).
class TFioBalanca {
public:
  // Assigning over a joinable std::thread terminates the process, so this runs only while fio_ is
  // not joinable; fioCriado and the join in EncerrarBalanca keep that true.
  void Iniciar() { fio_ = std::thread(Executar); }
  void Esperar() {
    if (fio_.joinable())
      fio_.join();
  }
  ~TFioBalanca();

private:
  std::thread fio_;
};

TFioBalanca &Fio() {
  E(); // o estado nasce antes do fio e morre depois dele
  static TFioBalanca f;
  return f;
}

uint64_t Agora() {
  return plat::GetTickCount64();
}

bool Toledo() {
  return E().protocolo == "toledo";
}

// Com a trava: algum pedido que interrompe o que o fio está fazendo.
bool PedidoPendenteSemTrava() {
  // The caller must already hold trava.
  return E().pedidoInicio || E().pedidoParar || E().terminar;
}

bool PedidoPendente() {
  std::lock_guard<std::mutex> g(E().trava);
  return PedidoPendenteSemTrava();
}

// Dorme até ms ou até um pedido chegar.
void Dormir(int ms) {
  std::unique_lock<std::mutex> g(E().trava);
  // With the predicate, a request set before the wait makes it return at once instead of sleeping
  // the full time.
  E().sinal.wait_for(g, std::chrono::milliseconds(ms), [] { return PedidoPendenteSemTrava(); });
}

// ---- a porta, só do fio leitor ----

std::unique_ptr<plat::SerialPort> gPorta;

void FecharPorta() {
  // The handle is released outside the lock so closing never blocks screen queries.
  gPorta.reset();
  std::lock_guard<std::mutex> g(E().trava);
  // Stamped only on an open-to-closed transition, so repeated closes do not push back the 45 s
  // window checked in Executar.
  if (E().portaAberta)
    E().tFechada = Agora();
  E().portaAberta = false;
}

bool AbrirTrabalho() {
  // The configuration is copied under the lock, and the possibly slow open happens without it.
  TCombinacao c;
  std::vector<std::string> impressoras;
  {
    std::lock_guard<std::mutex> g(E().trava);
    c = {E().porta, E().velocidade, E().formato};
    impressoras = E().impressoras;
  }
  FecharPorta();
  std::string nota;
  gPorta = AbrirPortaBalanca(c, false, impressoras, nota);
  std::lock_guard<std::mutex> g(E().trava);
  const uint64_t agora = Agora();
  // Stamped even when the open fails, so the 250 ms retry gate in Executar counts from this
  // attempt.
  E().tReabertura = agora;
  if (!gPorta) {
    E().estado = TEstadoBalanca::SemPorta;
    return false;
  }
  E().portaAberta = true;
  E().tAbertura = agora;
  E().estado = TEstadoBalanca::NadaChega;
  // The weight and counters from before the reopen are discarded so they cannot be reported as
  // current.
  E().peso = 0;
  E().pesoValido = false;
  E().estaveis = 0;
  E().leiturasVazias = 0;
  return true;
}

void PortaFalhou() {
  FecharPorta();
  std::lock_guard<std::mutex> g(E().trava);
  E().estado = TEstadoBalanca::SemPorta;
}

// Sem trava: o passo 3 da leitura.
void ProcessarSemTrava(const std::string &bytes, bool quieto) {
  TEstado &e = E();
  const uint64_t agora = Agora();
  e.leiturasVazias = 0;
  e.tUltimoByte = agora;
  e.buffer += bytes;
  // Caps growth: past 160 bytes only the last 80 stay. For example, 170 bytes keeps bytes 90 to
  // 169.
  if (e.buffer.size() > 160)
    e.buffer = e.buffer.substr(e.buffer.size() - 80);
  e.ultimoBruto = bytes;
  if (e.buffer.find("NNN") != std::string::npos) {
    // A gap over 2500 ms starts a new run. With "NNN" at 0, 1000 and 2100 ms the run starts at 0,
    // so BalancaAbaixoDoZero is true from 2100 until 4100 ms.
    if (e.tUltimoNeg == 0 || agora - e.tUltimoNeg > 2500)
      e.tPrimeiroNeg = agora;
    e.tUltimoNeg = agora;
    e.estaveis = 0;
    e.pesoValido = false;
    e.buffer.clear();
    e.estado = TEstadoBalanca::RecebendoPeso;
    return;
  }
  if (e.buffer.find("III") != std::string::npos) {
    // Prato mexendo: o peso guardado não vale até o próximo peso reconhecido.
    e.estaveis = 0;
    e.pesoValido = false;
    e.buffer.clear();
    e.tUltimaLeitura = agora;
    e.estado = TEstadoBalanca::RecebendoPeso;
    return;
  }
  // Um quadro cortado pelo limite de 64 bytes (1.2|50) só é lido quando o silêncio diz que acabou.
  const char ultimo = e.buffer.empty() ? '\0' : e.buffer.back();
  // quieto false means the read did not end in silence, so a trailing digit, dot or comma may be
  // half a number. Parsing waits for the next bytes.
  if (!quieto && ((ultimo >= '0' && ultimo <= '9') || ultimo == '.' || ultimo == ','))
    return;
  double w = 0;
  if (ExtrairPeso(e.buffer, e.protocolo == "toledo", w)) {
    // For example, 1.2500 then 1.2502 gives estaveis 1, and a following 1.2600 resets it to 0. Any
    // first reading after a marker also starts at 0.
    e.estaveis = e.pesoValido && std::fabs(w - e.peso) < 0.0005 ? e.estaveis + 1 : 0;
    e.peso = w;
    e.pesoValido = true;
    ++e.leituras;
    if (w < e.pesoMinimo)
      e.pesoMinimo = w;
    e.tUltimaLeitura = agora;
    e.estado = TEstadoBalanca::RecebendoPeso;
    e.ouvida = true;
    e.buffer.clear();
    return;
  }
  // Unrecognized bytes are kept in buffer. Only after 10 s without a weight, counted from the
  // later of the last reading or the open, the state becomes NaoEPeso.
  if (agora - std::max(e.tUltimaLeitura, e.tAbertura) > 10000)
    e.estado = TEstadoBalanca::NaoEPeso;
}

// Um passo de leitura com a porta aberta.
void LerBalancaUmaVez(bool &vazia) {
  vazia = false;
  bool toledo;
  {
    std::lock_guard<std::mutex> g(E().trava);
    toledo = Toledo();
  }
  // With the toledo protocol, a one-byte request is written before every read. A failed write
  // closes the port like a failed read.
  if (toledo && !gPorta->Write(std::string_view("\x05", 1))) {
    PortaFalhou();
    return;
  }
  std::string bytes;
  bool quieto = true;
  if (!gPorta->Read(bytes, quieto)) {
    PortaFalhou();
    return;
  }
  // Processing runs under the lock, while Write and Read above ran without it.
  std::unique_lock<std::mutex> g(E().trava);
  TEstado &e = E();
  if (!bytes.empty()) {
    ProcessarSemTrava(bytes, quieto);
    return;
  }
  vazia = true;
  ++e.leiturasVazias;
  const uint64_t agora = Agora();
  // Declaring silence needs three consecutive empty reads plus 10 s of quiet, or 30 s once any
  // weight was ever read.
  const uint64_t limite = e.leituras > 0 ? 30000 : 10000;
  if (e.leiturasVazias >= 3 && agora - std::max(e.tUltimaLeitura, e.tAbertura) > limite)
    e.estado = TEstadoBalanca::NadaChega;
  // After 20 s without a byte since the last byte or the last reopen, the port is reopened. The
  // lock is released first because AbrirTrabalho takes the same non-recursive mutex.
  if (!e.porta.empty() && agora - std::max(e.tUltimoByte, e.tReabertura) > 20000) {
    g.unlock();
    AbrirTrabalho();
  }
}

// ---- procura ----

// A sonda de uma combinação: abre, escuta (pedindo quando o protocolo pede) e diz se há peso ou marca de balança.
// `porta` fica aberta quando achou.
bool Sondar(const TCombinacao &c, bool antigo, bool perguntar, const std::vector<std::string> &impressoras,
            std::string &linha, std::unique_ptr<plat::SerialPort> &porta) {
  // PedidoPendente is handed to the probe as a callback it can poll for pending requests.
  return SondarPortaBalanca(c, antigo, perguntar, impressoras, PedidoPendente, linha, porta);
}

void ProcurarBalanca() {
  TCombinacao configurada;
  bool perguntar;
  {
    std::lock_guard<std::mutex> g(E().trava);
    E().tUltimaProcura = Agora();
    E().procurou = true;
    E().procurando = true;
    E().relatorio.clear();
    configurada = {E().porta, E().velocidade, E().formato};
    perguntar = E().protocolo == "toledo";
  }
  FecharPorta();
  std::vector<std::string> portas = ListarPortasSeriais();
  // The printer list is stored so later reopens in AbrirTrabalho pass the same list.
  const std::vector<std::string> impressoras = PortasDeImpressoras();
  {
    std::lock_guard<std::mutex> g(E().trava);
    E().impressoras = impressoras;
  }
  // The configured port is removed and then put back at the front, so it is probed first and
  // appears once. Printer ports are dropped.
  std::erase_if(portas, [&](const std::string &p) {
    return p == configurada.Porta || std::find(impressoras.begin(), impressoras.end(), p) != impressoras.end();
  });
  if (!configurada.Porta.empty())
    portas.insert(portas.begin(), configurada.Porta);

  bool achou = false;
  TCombinacao achada;
  // Returns true to stop the scan, either on a find or on a pending request. Each probe line is
  // appended to relatorio so the screen can show progress.
  auto tentar = [&](const TCombinacao &c, bool antigo) {
    std::string linha;
    std::unique_ptr<plat::SerialPort> p;
    const bool ok = Sondar(c, antigo, perguntar, impressoras, linha, p);
    {
      std::lock_guard<std::mutex> g(E().trava);
      E().relatorio += linha;
    }
    if (ok) {
      achou = true;
      achada = c;
      // The port the probe left open becomes the working port, so reading starts without another
      // open.
      gPorta = std::move(p);
    }
    return ok || PedidoPendente();
  };

  // The configured combination goes first with antigo false; the loop below skips that exact
  // triple.
  bool parar = !configurada.Porta.empty() && tentar(configurada, false);
  for (const TCombinacao &par : kPares) {
    for (const std::string &p : portas) {
      if (parar)
        break;
      const TCombinacao c{p, par.Velocidade, par.Formato};
      if (c.Porta == configurada.Porta && c.Velocidade == configurada.Velocidade && c.Formato == configurada.Formato)
        continue;
      parar = tentar(c, false);
    }
  }
  // A second pass retries every port with antigo true, but only for the 8N1 pairs.
  for (const TCombinacao &par : kPares) {
    if (par.Formato != "8N1")
      continue;
    for (const std::string &p : portas) {
      if (parar)
        break;
      parar = tentar({p, par.Velocidade, par.Formato}, true);
    }
  }

  if (achou) {
    std::lock_guard<std::mutex> g(E().trava);
    TEstado &e = E();
    e.porta = achada.Porta;
    e.velocidade = achada.Velocidade;
    e.formato = achada.Formato;
    e.portaAberta = true;
    // All timers restart at the moment of discovery, so the 8 s search guard and the 10 s and 30 s
    // silence checks count from here.
    e.tAbertura = e.tReabertura = e.tUltimaLeitura = e.tFimProcura = Agora();
    e.estado = TEstadoBalanca::NadaChega;
    e.peso = 0;
    e.pesoValido = false;
    e.estaveis = 0;
    e.leiturasVazias = 0;
    e.encontrada = true;
    e.achada = achada;
    e.ouvida = true;
    e.procurando = false;
    return;
  }
  // With nothing found and no pending request, the configured port is opened anyway.
  if (!PedidoPendente() && !configurada.Porta.empty())
    AbrirTrabalho();
  std::lock_guard<std::mutex> g(E().trava);
  E().tFimProcura = Agora();
  E().procurando = false;
}

// ---- o fio ----

TFioBalanca::~TFioBalanca() {
  // Nothing to do if the thread was never started or was already joined.
  if (!fio_.joinable())
    return;
  {
    std::lock_guard<std::mutex> g(E().trava);
    E().terminar = true;
  }
  // Also cancels a diagnostic that is running.
  gEncerrando = true;
  E().sinal.notify_all();
  fio_.join();
}

void Executar() {
  for (;;) {
    bool inicio, parar;
    {
      std::lock_guard<std::mutex> g(E().trava);
      TEstado &e = E();
      if (e.terminar)
        break;
      inicio = std::exchange(e.pedidoInicio, false);
      parar = std::exchange(e.pedidoParar, false);
    }
    // IniciarBalanca and PararBalanca each clear the other's flag under the lock, so at most one
    // of the two is seen here.
    if (parar) {
      FecharPorta();
      std::lock_guard<std::mutex> g(E().trava);
      E().estado = TEstadoBalanca::Desligada;
      E().habilitado = false;
      E().procurando = false;
    }
    if (inicio) {
      {
        std::lock_guard<std::mutex> g(E().trava);
        TEstado &e = E();
        e.habilitado = true;
        // Only port and speed come from the request. Format and protocol keep whatever
        // DefinirFormatoBalanca and DefinirProtocoloBalanca set.
        e.porta = e.pedidoPorta;
        e.velocidade = e.pedidoVelocidade;
        // Forgetting earlier searches makes the guard below allow the next search without backoff.
        e.ouvida = e.procurou = false;
        e.tUltimaProcura = e.tFimProcura = 0;
        e.tInicioLeitor = Agora();
      }
      ProcurarBalanca();
      std::lock_guard<std::mutex> g(E().trava);
      // A stop that arrived during the search drops any port the search left open.
      if (E().pedidoParar) {
        gPorta.reset();
        E().portaAberta = false;
      } else if (!E().portaAberta && !PedidoPendenteSemTrava()) {
        E().estado = TEstadoBalanca::SemPorta;
      }
    }
    // Idles 150 ms with no port or a pending request. After a read it waits 120 ms, or 400 ms when
    // the read was empty. Any request cuts the wait short.
    if (!gPorta || PedidoPendente()) {
      Dormir(150);
    } else {
      bool vazia = false;
      LerBalancaUmaVez(vazia);
      Dormir(vazia ? 400 : 120);
    }

    // Guardas da nova procura.
    bool procurar = false, reabrir = false;
    {
      std::lock_guard<std::mutex> g(E().trava);
      TEstado &e = E();
      const uint64_t agora = Agora();
      // A new search is considered only while enabled, with no request pending, and not while
      // weights are arriving.
      if (e.habilitado && !PedidoPendenteSemTrava() && e.estado != TEstadoBalanca::RecebendoPeso) {
        // Porta fechada há mais de 45 s: a balança ouvida já não garante nada.
        if (e.ouvida && !e.portaAberta && e.tFechada != 0 && agora - e.tFechada > 45000) {
          e.ouvida = false;
          e.tUltimaProcura = 0;
        }
        // After 8 s without a reading or a finished search, the first search is immediate. During
        // the first 180 s after start, searches repeat every 15 s, then every 60 s. For example,
        // at 200 s with the last search at 150 s, 50 < 60 means no search.
        const uint64_t t = std::max(e.tUltimaLeitura, e.tFimProcura);
        if (!e.ouvida && agora - t > 8000) {
          if (!e.procurou)
            procurar = true;
          else if (agora - e.tInicioLeitor < 180000)
            procurar = agora - e.tUltimaProcura >= 15000;
          else
            procurar = agora - e.tUltimaProcura >= 60000;
        }
      }
      // Reopening is tried only when no search is due, and at most every 250 ms since the previous
      // attempt.
      reabrir = !procurar && e.habilitado && !e.portaAberta && !e.procurando && !PedidoPendenteSemTrava() &&
                !e.porta.empty() && agora - e.tReabertura >= 250;
    }
    if (procurar)
      ProcurarBalanca();
    else if (reabrir)
      AbrirTrabalho();
  }
  // Reached only after terminar, and releases the port before the thread ends.
  gPorta.reset();
  std::lock_guard<std::mutex> g(E().trava);
  E().portaAberta = false;
}

} // namespace

// ---- configurações ----

void DefinirProtocoloBalanca(const std::string &protocolo) {
  std::lock_guard<std::mutex> g(E().trava);
  E().protocolo = protocolo.empty() ? "toledo" : protocolo;
}

void DefinirFormatoBalanca(const std::string &formato) {
  std::lock_guard<std::mutex> g(E().trava);
  E().formato = formato == "8E1" || formato == "7E1" ? formato : "8N1";
}

// ---- pedidos ----

void IniciarBalanca(const std::string &porta, int velocidade) {
  // Cleared so diagnostics started after this restart are not cancelled.
  gEncerrando = false;
  {
    std::lock_guard<std::mutex> g(E().trava);
    TEstado &e = E();
    e.pedidoPorta = porta;
    e.pedidoVelocidade = velocidade;
    e.pedidoParar = false;
    e.pedidoInicio = true;
    e.terminar = false;
    // The state is updated at once so the screen reflects the request before the thread handles
    // it.
    if (porta.empty())
      e.estado = TEstadoBalanca::SemPorta;
    else if (e.estado == TEstadoBalanca::Desligada)
      e.estado = TEstadoBalanca::NadaChega;
    if (!e.fioCriado) {
      e.fioCriado = true;
      Fio().Iniciar();
    }
  }
  // Notified after releasing the lock, so the woken thread can take it immediately.
  E().sinal.notify_all();
}

void PararBalanca() {
  {
    std::lock_guard<std::mutex> g(E().trava);
    E().pedidoInicio = false;
    E().pedidoParar = true;
    // The screen sees Desligada at once. The thread closes the port on its next turn.
    E().estado = TEstadoBalanca::Desligada;
  }
  E().sinal.notify_all();
}

void EncerrarBalanca() {
  gEncerrando = true;
  {
    std::lock_guard<std::mutex> g(E().trava);
    E().terminar = true;
  }
  E().sinal.notify_all();
  // The join happens outside the lock because the thread needs the lock to see terminar and exit.
  // fioCriado is cleared afterwards so the next IniciarBalanca starts a fresh thread.
  Fio().Esperar();
  std::lock_guard<std::mutex> g(E().trava);
  E().fioCriado = false;
  E().terminar = false;
  E().habilitado = false;
  E().estado = TEstadoBalanca::Desligada;
}

// ---- leituras da tela ----

TEstadoBalanca EstadoBalanca() {
  std::lock_guard<std::mutex> g(E().trava);
  return E().estado;
}

std::string TextoEstadoBalanca() {
  std::lock_guard<std::mutex> g(E().trava);
  switch (E().estado) {
  case TEstadoBalanca::Desligada:
    return "desligada nas configs";
  case TEstadoBalanca::SemPorta:
    // SemPorta and NadaChega both show the searching text while a search runs.
    return E().procurando ? "procurando a balança nas portas…" : "porta não encontrada";
  case TEstadoBalanca::NadaChega:
    return E().procurando ? "procurando a balança nas portas…" : "porta aberta e nada chega";
  case TEstadoBalanca::NaoEPeso:
    return "chegam dados que não são peso";
  case TEstadoBalanca::RecebendoPeso:
    return "recebendo peso";
  }
  return {};
}

double PesoAtual(bool &estavel) {
  std::lock_guard<std::mutex> g(E().trava);
  const TEstado &e = E();
  // With toledo, a single valid reading counts as stable. Other protocols need at least one
  // repeat. In both cases the reading must be under 1500 ms old.
  estavel = e.estado == TEstadoBalanca::RecebendoPeso && e.pesoValido && (e.estaveis >= 1 || Toledo()) &&
            Agora() - e.tUltimaLeitura < 1500;
  return e.peso;
}

bool LerPeso(int prazoMs, double &kg) {
  kg = 0;
  int vistas;
  bool toledo;
  // A negative deadline becomes 0, which leaves only the immediate check below.
  const uint64_t fim = Agora() + static_cast<uint64_t>(std::max(prazoMs, 0));
  {
    std::lock_guard<std::mutex> g(E().trava);
    const TEstado &e = E();
    if (!e.portaAberta || e.estado == TEstadoBalanca::Desligada || e.estado == TEstadoBalanca::SemPorta)
      return false;
    const uint64_t agora = Agora();
    // If nothing has arrived for 5 s, it fails at once rather than waiting out the deadline.
    if (e.estado == TEstadoBalanca::NadaChega && agora - e.tUltimaLeitura > 5000)
      return false;
    toledo = Toledo();
    // Fast path: a stable weight above 0.005 that is under 900 ms old is returned without waiting.
    if (e.estado == TEstadoBalanca::RecebendoPeso && e.pesoValido && (e.estaveis >= 1 || toledo) && e.peso > 0.005 &&
        agora - e.tUltimaLeitura < 900) {
      kg = e.peso;
      return true;
    }
    // The reading count is remembered so the loop only looks at readings that arrive after this
    // call.
    vistas = e.leituras;
  }
  bool temAnterior = false;
  double anterior = 0;
  while (Agora() < fim) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::lock_guard<std::mutex> g(E().trava);
    const TEstado &e = E();
    if (e.leituras == vistas || e.estado != TEstadoBalanca::RecebendoPeso || !e.pesoValido)
      continue;
    const int novas = e.leituras - vistas;
    vistas = e.leituras;
    const double w = e.peso;
    // With toledo, any new positive reading is accepted.
    if (toledo) {
      if (w > 0.005) {
        kg = w;
        return true;
      }
      continue;
    }
    // Duas leituras novas seguidas iguais (também quando as duas chegaram entre uma olhada e outra).
    if ((temAnterior && std::fabs(w - anterior) < 0.0005) || (novas >= 2 && e.estaveis >= 1)) {
      kg = w;
      return true;
    }
    // For example, a new 1.20 is remembered, and the next new 1.20 is returned. A new 1.30 in
    // between would become the value to compare against instead.
    temAnterior = true;
    anterior = w;
  }
  return false;
}

void ReiniciarPesoMinimo() {
  std::lock_guard<std::mutex> g(E().trava);
  // The minimum restarts from the current weight, not from zero.
  E().pesoMinimo = E().peso;
}

double PesoMinimo() {
  std::lock_guard<std::mutex> g(E().trava);
  return E().pesoMinimo;
}

bool BalancaAbaixoDoZero() {
  std::lock_guard<std::mutex> g(E().trava);
  const TEstado &e = E();
  const uint64_t agora = Agora();
  return e.portaAberta && e.tUltimoNeg != 0 && agora - e.tUltimoNeg < 2000 && agora - e.tPrimeiroNeg >= 2000;
}

bool BalancaEncontrada(std::string &porta, int &velocidade, std::string &formato) {
  std::lock_guard<std::mutex> g(E().trava);
  if (!E().encontrada)
    return false;
  // Cleared so each find is reported only once.
  E().encontrada = false;
  porta = E().achada.Porta;
  velocidade = E().achada.Velocidade;
  formato = E().achada.Formato;
  return true;
}

std::string RelatorioProcuraBalanca() {
  std::lock_guard<std::mutex> g(E().trava);
  return E().relatorio;
}

std::string AmostraBalanca() {
  std::lock_guard<std::mutex> g(E().trava);
  return BytesLegiveis(E().ultimoBruto);
}

// ---- diagnósticos: o leitor larga a porta e volta como estava ----

namespace {

bool DiagnosticoCancelado() {
  // Cancel callback for diagnostics, set by the process end or by EncerrarBalanca.
  return gEncerrando.load();
}

bool LeitorBalancaSolto() {
  std::lock_guard<std::mutex> g(E().trava);
  // The reader has let go when the port is closed, no search is running and no request is pending.
  return !E().portaAberta && !E().procurando && !PedidoPendenteSemTrava();
}

bool LeitorBalancaLigado(std::string &porta, int &velocidade) {
  std::lock_guard<std::mutex> g(E().trava);
  // Reports the port and speed of a queued start, so DevolverLeitor restores the latest request.
  const bool ligado = (E().habilitado && !E().pedidoParar) || E().pedidoInicio;
  porta = E().pedidoInicio ? E().pedidoPorta : E().porta;
  velocidade = E().pedidoInicio ? E().pedidoVelocidade : E().velocidade;
  return ligado;
}

// Para o leitor e espera até 20 s, de 100 em 100 ms, que a porta se feche e a procura acabe, e mais 300 ms.
// false quando ele não largou: quem chama não abre a porta.
bool SoltarLeitor(bool &estavaLigado, std::string &porta, int &velocidade) {
  estavaLigado = LeitorBalancaLigado(porta, velocidade);
  bool fio;
  {
    std::lock_guard<std::mutex> g(E().trava);
    fio = E().fioCriado;
  }
  // Without a thread, nothing holds the port.
  if (!fio)
    return true;
  PararBalanca();
  // 200 checks of 100 ms each give the 20 s limit.
  for (int i = 0; i < 200; ++i) {
    if (LeitorBalancaSolto()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

void DevolverLeitor(bool estavaLigado, const std::string &porta, int velocidade) {
  // Not restarted while the process is ending.
  if (estavaLigado && !gEncerrando)
    IniciarBalanca(porta, velocidade);
}

} // namespace

std::string TestarPortaBalanca(const std::string &porta, int velocidade) {
  bool ligado;
  std::string portaLeitor;
  int velLeitor;
  // PararBalanca may already have run, so the reader is restored even when it did not let go in
  // time.
  if (!SoltarLeitor(ligado, portaLeitor, velLeitor)) {
    DevolverLeitor(ligado, portaLeitor, velLeitor);
    return porta + " nao testada: o leitor nao largou a porta em 20 s";
  }
  std::string formato, protocolo;
  {
    std::lock_guard<std::mutex> g(E().trava);
    formato = E().formato;
    protocolo = E().protocolo;
  }
  std::string linha;
  std::unique_ptr<plat::SerialPort> p;
  // The probe uses its own handle with no cancel callback, and that port is closed right after.
  SondarPortaBalanca({porta, velocidade, formato}, false, protocolo == "toledo", PortasDeImpressoras(), nullptr, linha,
                     p);
  p.reset();
  DevolverLeitor(ligado, portaLeitor, velLeitor);
  return linha;
}

std::string DiagnosticarBalanca(const std::string &porta, int velocidade) {
  const TConfig cfg = Config();
  // Falls back from the argument to the configuration and then to fixed defaults, for both port
  // and speed.
  const std::string p = !porta.empty() ? porta : !cfg.Porta.empty() ? cfg.Porta : "COM1";
  const int v = velocidade > 0 ? velocidade : cfg.Baud > 0 ? cfg.Baud : 9600;
  const std::vector<std::string> impressoras = PortasDeImpressoras();
  std::string r = p + " 8N1 | impressoras: ";
  for (size_t i = 0; i < impressoras.size(); ++i)
    r += (i ? ", " : "") + impressoras[i];
  r += "\n";
  bool ligado;
  std::string portaLeitor;
  int velLeitor;
  if (!SoltarLeitor(ligado, portaLeitor, velLeitor)) {
    DevolverLeitor(ligado, portaLeitor, velLeitor);
    return r + "o leitor nao largou a porta em 20 s: diagnostico cancelado\n";
  }
  r += DiagnosticoPorta(p, v, impressoras, DiagnosticoCancelado);
  DevolverLeitor(ligado, portaLeitor, velLeitor);
  return r;
}

std::string VarrerPortas() {
  bool ligado;
  std::string portaLeitor;
  int velLeitor;
  if (!SoltarLeitor(ligado, portaLeitor, velLeitor)) {
    DevolverLeitor(ligado, portaLeitor, velLeitor);
    return "o leitor nao largou a porta em 20 s: varredura cancelada\n";
  }
  std::vector<std::string> portas = ListarPortasSeriais();
  const std::vector<std::string> impressoras = PortasDeImpressoras();
  // Only printer ports are removed; the reader's own port stays in the sweep.
  std::erase_if(portas, [&](const std::string &x) {
    return std::find(impressoras.begin(), impressoras.end(), x) != impressoras.end();
  });
  const std::string r = VarreduraPortas(portas, impressoras, DiagnosticoCancelado);
  DevolverLeitor(ligado, portaLeitor, velLeitor);
  return r;
}

// ---- testes ----

void ProcessarBytesBalanca(const std::string &bytes, bool quieto) {
  // Test entry: the first call marks the port open and stamps tAbertura, so the 10 s NaoEPeso
  // timer has a base.
  std::lock_guard<std::mutex> g(E().trava);
  if (!E().portaAberta)
    E().tAbertura = Agora();
  E().portaAberta = true;
  ProcessarSemTrava(bytes, quieto);
}

void LimparEstadoBalanca() {
  gEncerrando = false; // o fim de um teste não corta o diagnóstico do seguinte
  // Leaves requests, habilitado and fioCriado untouched, so the thread must be stopped or never
  // started.
  std::lock_guard<std::mutex> g(E().trava);
  TEstado &e = E();
  e.porta.clear();
  e.formato = "8N1";
  e.protocolo = "toledo";
  e.velocidade = 9600;
  e.portaAberta = false;
  e.estado = TEstadoBalanca::Desligada;
  e.procurando = false;
  e.buffer.clear();
  e.ultimoBruto.clear();
  e.peso = e.pesoMinimo = 0;
  e.pesoValido = false;
  e.estaveis = e.leituras = e.leiturasVazias = 0;
  e.tUltimoByte = e.tUltimaLeitura = e.tPrimeiroNeg = e.tUltimoNeg = e.tAbertura = e.tReabertura = 0;
  e.tUltimaProcura = e.tFimProcura = e.tInicioLeitor = e.tFechada = 0;
  e.procurou = e.ouvida = false;
  e.encontrada = false;
  e.relatorio.clear();
  e.impressoras.clear();
}
