/*
 * Implements the spooler interface over libcups and IPP, plus a recording double for tests. Each
 * CUPS call starts a Prazo (deadline) from timeout_ms_, connects through Conectar, which points
 * the libcups timeout callback at that Prazo, sends one IPP request and maps the outcome through
 * Situacao. A raw job spans StartRawJob, then any number of WriteJob calls, then FinishJob;
 * between these calls its open connection and heap-held Prazo live in envios_, keyed by job id and
 * guarded by mutex_. Largar removes an entry, but only on the thread that started the job.
 * RecordingSpooler logs every call as text under its own mutex, returns programmed results, and
 * can block one operation until the test releases it.
 */
#include "platform/spooler.h"

#include <cups/cups.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <sys/socket.h>
#include <thread>

namespace plat {
namespace {
using Relogio = std::chrono::steady_clock;

// A deadline. Resta clamps to at least 1 ms, so a deadline that is already past still hands
// httpConnect2 a positive timeout: if fim was 300 ms ago, ms is -300 and Resta returns 1.
struct Prazo {
  Relogio::time_point fim;
  void Renovar(int ms) { fim = Relogio::now() + std::chrono::milliseconds(ms); }
  bool Passou() const { return Relogio::now() >= fim; }
  int Resta() const {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(fim - Relogio::now()).count();
    return int(std::max<long long>(ms, 1));
  }
};

// A libcups chama isto quando uma leitura ou escrita fica parada; 0 desiste.
int ContinuarAteOPrazo(http_t *, void *dados) {
  // Returning 1 lets libcups wait another 0.5 s slice, so the deadline is checked about twice a
  // second during a stalled transfer.
  return static_cast<Prazo *>(dados)->Passou() ? 0 : 1;
}

// Connects to cupsServer() with the remaining time as the connect timeout. The Prazo's address
// becomes the callback data, so the Prazo must outlive the returned connection. Callers treat null
// as TimedOut if the deadline passed, otherwise as NoServer.
http_t *Conectar(Prazo &prazo) {
  http_t *http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, prazo.Resta(), nullptr);
  if (http)
    httpSetTimeout(http, 0.5, ContinuarAteOPrazo, &prazo);
  return http;
}

// Success codes map to Ok first. Any error seen after the deadline counts as TimedOut before the
// specific mapping, so a late 403 is reported as a timeout. A prompt 403 is Refused, and an
// unlisted error such as an internal server error is Failed.
SpoolStatus Situacao(const Prazo &prazo, ipp_status_t s) {
  if (s <= IPP_STATUS_OK_EVENTS_COMPLETE)
    return SpoolStatus::Ok;
  if (prazo.Passou())
    return SpoolStatus::TimedOut;
  switch (s) {
  case IPP_STATUS_ERROR_NOT_FOUND:
    return SpoolStatus::NoPrinter;
  case IPP_STATUS_ERROR_SERVICE_UNAVAILABLE:
    return SpoolStatus::NoServer;
  case IPP_STATUS_ERROR_FORBIDDEN:
  case IPP_STATUS_ERROR_NOT_AUTHENTICATED:
  case IPP_STATUS_ERROR_NOT_AUTHORIZED:
  case IPP_STATUS_ERROR_NOT_POSSIBLE:
  case IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS:
  case IPP_STATUS_ERROR_BAD_REQUEST:
  case IPP_STATUS_ERROR_DOCUMENT_FORMAT_NOT_SUPPORTED:
    return SpoolStatus::Refused;
  default:
    return SpoolStatus::Failed;
  }
}

std::string UriDaFila(const std::string &fila) {
  char uri[1024];
  httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(), "/printers/%s",
                   fila.c_str());
  return uri;
}

ipp_t *NovoPedido(ipp_op_t op) {
  ipp_t *pedido = ippNewRequest(op);
  // Every request carries the local user from cupsUser(), so the server can attribute the job and
  // check permissions.
  ippAddString(pedido, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
  return pedido;
}

void PedirAtributos(ipp_t *pedido, const std::vector<const char *> &nomes) {
  // Limits the reply to these attributes. The pointers must stay valid during the call; callers
  // pass literals.
  ippAddStrings(pedido, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", int(nomes.size()), nullptr,
                nomes.data());
}

// Os valores de uma palavra-chave multivalorada, como job-state-reasons.
std::vector<std::string> Valores(ipp_attribute_t *a) {
  // Null values are skipped, so the result can be shorter than ippGetCount.
  std::vector<std::string> v;
  for (int i = 0; i < ippGetCount(a); i++)
    if (const char *s = ippGetString(a, i, nullptr))
      v.push_back(s);
  return v;
}

// Added to Unix seconds divided by 86400 to get a TDateTime: a time-at-creation of 43200 gives
// 25569.5.
constexpr double kDiasAte1970 = 25569.0;

std::string Texto(ipp_attribute_t *a) {
  const char *s = ippGetString(a, 0, nullptr);
  // Empty string when the attribute has no string value.
  return s ? s : "";
}

// Percorre os objetos de um grupo (uma impressora, um trabalho) da resposta: `atributo` para cada
// atributo do grupo, `fechar` ao fim de cada objeto.
void PercorrerGrupos(ipp_t *resp, ipp_tag_t grupo, const std::function<void(const char *, ipp_attribute_t *)> &atributo,
                     const std::function<void()> &fechar) {
  // In an IPP reply, an unnamed separator attribute ends one object, so fechar runs there and once
  // more at the end. It can therefore run on an empty object, which is why callers skip objects
  // lacking a name or id. Attributes from other groups, such as the operation group, are ignored.
  for (ipp_attribute_t *a = ippFirstAttribute(resp); a; a = ippNextAttribute(resp)) {
    const char *nome = ippGetName(a);
    if (!nome)
      fechar();
    else if (ippGetGroupTag(a) == grupo)
      atributo(nome, a);
  }
  fechar();
}

class CupsSpooler : public Spooler {
public:
  // timeout_ms_ is a fresh deadline for every public call, not a total.
  explicit CupsSpooler(int timeout_ms) : timeout_ms_(timeout_ms) {}
  ~CupsSpooler() override {
    // Connections of jobs that were never finished or cancelled are closed without telling the
    // server.
    for (auto &[id, e] : envios_)
      httpClose(e.http);
  }

  SpoolStatus ListDestinations(std::vector<PrinterDestination> &out) override {
    out.clear();
    Prazo prazo;
    prazo.Renovar(timeout_ms_);
    http_t *http = Conectar(prazo);
    if (!http)
      return prazo.Passou() ? SpoolStatus::TimedOut : SpoolStatus::NoServer;
    ipp_t *pedido = NovoPedido(IPP_OP_CUPS_GET_PRINTERS);
    PedirAtributos(pedido, {"printer-name", "device-uri", "printer-state", "printer-state-reasons"});
    // cupsDoRequest takes ownership of pedido. The outcome is read from cupsLastError, which
    // reflects this thread's last request.
    ipp_t *resp = cupsDoRequest(http, pedido, "/");
    SpoolStatus st = Situacao(prazo, cupsLastError());
    // Uma fila vazia de destinos responde "not found": não é erro.
    if (st == SpoolStatus::NoPrinter)
      st = SpoolStatus::Ok;
    // A reply is parsed even when st is not Ok, so out may hold entries alongside an error status.
    if (resp) {
      PrinterDestination d;
      // Pushes only objects that carried a printer-name, then resets d for the next object.
      auto fechar = [&] {
        if (!d.name.empty())
          out.push_back(d);
        d = {};
      };
      PercorrerGrupos(
          resp, IPP_TAG_PRINTER,
          [&](const char *nome, ipp_attribute_t *a) {
            // offline only ever turns on within an object: a stopped state, any reason starting
            // with "offline" (such as "offline-report"), or "paused".
            if (!strcmp(nome, "printer-name"))
              d.name = Texto(a);
            else if (!strcmp(nome, "device-uri"))
              d.device_uri = Texto(a);
            else if (!strcmp(nome, "printer-state"))
              d.offline = d.offline || ippGetInteger(a, 0) == IPP_PSTATE_STOPPED;
            else if (!strcmp(nome, "printer-state-reasons"))
              for (auto &r : Valores(a))
                d.offline = d.offline || r.rfind("offline", 0) == 0 || r == "paused";
          },
          fechar);
      ippDelete(resp);
    }
    if (st == SpoolStatus::Ok) {
      // A padrão do usuário (LPDEST, PRINTER, lpoptions) ou a do servidor.
      if (cups_dest_t *padrao = cupsGetNamedDest(http, nullptr, nullptr)) {
        for (auto &d : out)
          d.is_default = d.name == padrao->name;
        cupsFreeDests(1, padrao);
      }
    }
    httpClose(http);
    return st;
  }

  SpoolStatus StartRawJob(const std::string &printer, const std::string &title, int &job_id) override {
    job_id = 0;
    // Kept on the heap because libcups keeps this address after the function returns and the Envio
    // is moved into the map.
    auto prazo = std::make_unique<Prazo>();
    prazo->Renovar(timeout_ms_);
    http_t *http = Conectar(*prazo);
    if (!http)
      return prazo->Passou() ? SpoolStatus::TimedOut : SpoolStatus::NoServer;
    // cupsCreateJob returns 0 on failure.
    int id = cupsCreateJob(http, printer.c_str(), title.c_str(), 0, nullptr);
    if (id <= 0) {
      SpoolStatus st = Situacao(*prazo, cupsLastError());
      // A libcups não diz "fila inexistente" ao criar: pergunta-se pela fila.
      if (st != SpoolStatus::TimedOut && st != SpoolStatus::NoServer) {
        if (cups_dest_t *d = cupsGetNamedDest(http, printer.c_str(), nullptr))
          cupsFreeDests(1, d);
        else if (!prazo->Passou())
          st = SpoolStatus::NoPrinter;
      }
      httpClose(http);
      return st == SpoolStatus::Ok ? SpoolStatus::Failed : st;
    }
    // The trailing 1 marks this as the job's last document; the server must answer CONTINUE before
    // data can be streamed.
    if (cupsStartDocument(http, printer.c_str(), id, title.c_str(), CUPS_FORMAT_RAW, 1) != HTTP_STATUS_CONTINUE) {
      SpoolStatus st = prazo->Passou() ? SpoolStatus::TimedOut : SpoolStatus::Refused;
      httpClose(http);
      // Runs on a new connection; its Largar finds nothing because the job has not been stored
      // yet, and its status is discarded.
      CancelJob(printer, id); // o trabalho criado não fica esperando um documento que não vem
      return st;
    }
    std::lock_guard<std::mutex> l(mutex_);
    // The calling thread becomes the owner, the only thread whose Largar closes this connection.
    envios_[id] = Envio{http, printer, std::move(prazo), std::this_thread::get_id()};
    job_id = id;
    return SpoolStatus::Ok;
  }

  SpoolStatus WriteJob(int job_id, std::string_view data, std::size_t &written) override {
    written = 0;
    // The pointer is used after Achar drops the lock. std::map nodes do not move, and entries
    // leave only through the owner's Largar or the destructor.
    Envio *e = Achar(job_id);
    if (!e)
      return SpoolStatus::Failed;
    // Each WriteJob call renews the deadline in place, in the very object the libcups callback
    // reads.
    e->prazo->Renovar(timeout_ms_);
    constexpr std::size_t kBloco = 65536;
    // Sends 64 KiB chunks, and written counts only whole accepted chunks. For 150000 bytes the
    // chunks are 65536, 65536 and 18928; if the third fails, written is 131072. Empty data returns
    // Ok without contacting the server.
    while (written < data.size()) {
      std::size_t n = std::min(kBloco, data.size() - written);
      if (cupsWriteRequestData(e->http, data.data() + written, n) != HTTP_STATUS_CONTINUE)
        return e->prazo->Passou() ? SpoolStatus::TimedOut : SpoolStatus::Failed;
      written += n;
    }
    return SpoolStatus::Ok;
  }

  SpoolStatus FinishJob(int job_id, JobState &final_state) override {
    final_state = JobState::Unknown;
    Envio *e = Achar(job_id);
    if (!e)
      return SpoolStatus::Failed;
    Prazo prazo;
    prazo.Renovar(timeout_ms_);
    *e->prazo = prazo;
    ipp_status_t s = cupsFinishDocument(e->http, e->printer.c_str());
    std::string fila = e->printer;
    // After this, e may point to an erased entry and must not be used.
    Largar(job_id);
    SpoolStatus st = Situacao(prazo, s);
    if (st != SpoolStatus::Ok)
      return st;
    // O servidor aceitou o documento; o resultado é o estado final do trabalho.
    http_t *http = Conectar(prazo);
    if (!http)
      return prazo.Passou() ? SpoolStatus::TimedOut : SpoolStatus::NoServer;
    char uri[1024];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(), "/jobs/%d", job_id);
    // Polls every 100 ms until the state is Canceled, Aborted or Completed (7 or higher), or until
    // the deadline passes. A reply without job-state leaves the previous value. Ok means a
    // terminal state was seen, which may still be Aborted.
    while (true) {
      ipp_t *pedido = NovoPedido(IPP_OP_GET_JOB_ATTRIBUTES);
      ippAddString(pedido, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri);
      PedirAtributos(pedido, {"job-state"});
      ipp_t *resp = cupsDoRequest(http, pedido, "/");
      if (resp) {
        if (ipp_attribute_t *a = ippFindAttribute(resp, "job-state", IPP_TAG_ENUM))
          final_state = JobState(ippGetInteger(a, 0));
        ippDelete(resp);
      }
      if (int(final_state) >= int(JobState::Canceled))
        break;
      if (prazo.Passou()) {
        httpClose(http);
        return SpoolStatus::TimedOut;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    httpClose(http);
    return SpoolStatus::Ok;
  }

  SpoolStatus ListJobs(const std::string &printer, std::vector<PrintJob> &out) override {
    out.clear();
    Prazo prazo;
    prazo.Renovar(timeout_ms_);
    http_t *http = Conectar(prazo);
    if (!http)
      return prazo.Passou() ? SpoolStatus::TimedOut : SpoolStatus::NoServer;
    ipp_t *pedido = NovoPedido(IPP_OP_GET_JOBS);
    ippAddString(pedido, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, UriDaFila(printer).c_str());
    // Only jobs not yet completed are requested.
    ippAddString(pedido, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "not-completed");
    PedirAtributos(pedido, {"job-id", "job-name", "job-originating-user-name", "time-at-creation", "job-state",
                            "job-state-reasons"});
    ipp_t *resp = cupsDoRequest(http, pedido, "/");
    SpoolStatus st = Situacao(prazo, cupsLastError());
    if (resp) {
      PrintJob j;
      auto fechar = [&] {
        if (j.id > 0) {
          // Checked at close because job-state may arrive after job-state-reasons.
          j.blocked = j.blocked || j.state == JobState::Held || j.state == JobState::Stopped;
          out.push_back(j);
        }
        j = {};
      };
      PercorrerGrupos(
          resp, IPP_TAG_JOB,
          [&](const char *nome, ipp_attribute_t *a) {
            // A reason counts as an error when something precedes an "-error" suffix, as in
            // "document-format-error".
            if (!strcmp(nome, "job-id"))
              j.id = ippGetInteger(a, 0);
            else if (!strcmp(nome, "job-name"))
              j.title = Texto(a);
            else if (!strcmp(nome, "job-originating-user-name"))
              j.owner = Texto(a);
            else if (!strcmp(nome, "time-at-creation"))
              j.created_utc = kDiasAte1970 + ippGetInteger(a, 0) / 86400.0;
            else if (!strcmp(nome, "job-state"))
              j.state = JobState(ippGetInteger(a, 0));
            else if (!strcmp(nome, "job-state-reasons"))
              for (auto &r : Valores(a))
                j.blocked = j.blocked || r == "printer-stopped" || r == "job-hold-until-specified" ||
                            (r.size() > 6 && r.compare(r.size() - 6, 6, "-error") == 0);
          },
          fechar);
      ippDelete(resp);
    }
    httpClose(http);
    return st;
  }

  SpoolStatus CancelJob(const std::string &printer, int job_id) override {
    // Closes the sending connection only when called from the owning thread. From another thread
    // the Envio stays, and only the server-side cancel follows.
    Largar(job_id);
    Prazo prazo;
    prazo.Renovar(timeout_ms_);
    http_t *http = Conectar(prazo);
    if (!http)
      return prazo.Passou() ? SpoolStatus::TimedOut : SpoolStatus::NoServer;
    ipp_t *pedido = NovoPedido(IPP_OP_CANCEL_JOB);
    ippAddString(pedido, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, UriDaFila(printer).c_str());
    ippAddInteger(pedido, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", job_id);
    // The reply is dropped; the result comes from cupsLastError.
    ippDelete(cupsDoRequest(http, pedido, "/"));
    SpoolStatus st = Situacao(prazo, cupsLastError());
    httpClose(http);
    return st;
  }

private:
  struct Envio {
    http_t *http = nullptr;
    std::string printer;
    std::unique_ptr<Prazo> prazo; // endereço fixo: a libcups guarda o ponteiro
    std::thread::id dono;         // só o fio que envia fecha a conexão
  };

  // Um trabalho em envio é de um fio só; o mapa é que é dividido.
  Envio *Achar(int id) {
    std::lock_guard<std::mutex> l(mutex_);
    auto it = envios_.find(id);
    return it == envios_.end() ? nullptr : &it->second;
  }
  // Does nothing for unknown ids or for entries owned by another thread.
  void Largar(int id) {
    std::lock_guard<std::mutex> l(mutex_);
    auto it = envios_.find(id);
    // Uma limpeza noutro fio cancela o trabalho pelo servidor, sem fechar a conexão em uso pelo dono.
    if (it != envios_.end() && it->second.dono == std::this_thread::get_id()) {
      httpClose(it->second.http);
      envios_.erase(it);
    }
  }

  int timeout_ms_;
  std::mutex mutex_;
  // Jobs between StartRawJob and FinishJob or CancelJob.
  std::map<int, Envio> envios_;
};
} // namespace

std::unique_ptr<Spooler> MakeCupsSpooler(int timeout_ms) {
  // Each spooler keeps its own table of jobs in progress.
  return std::make_unique<CupsSpooler>(timeout_ms);
}

// ---- dublê ----

void RecordingSpooler::SetDestinations(std::vector<PrinterDestination> d) {
  std::lock_guard<std::mutex> l(mutex_);
  destinations_ = std::move(d);
}
void RecordingSpooler::SetJobs(const std::string &printer, std::vector<PrintJob> jobs) {
  std::lock_guard<std::mutex> l(mutex_);
  jobs_[printer] = std::move(jobs);
}
void RecordingSpooler::SetStartStatus(SpoolStatus s) {
  std::lock_guard<std::mutex> l(mutex_);
  start_ = s;
}
// A negative accept lets every write take all its data; otherwise each write takes at most accept
// bytes.
void RecordingSpooler::SetWriteStatus(SpoolStatus s, std::ptrdiff_t accept) {
  std::lock_guard<std::mutex> l(mutex_);
  write_ = s;
  accept_ = accept;
}
void RecordingSpooler::SetFinish(SpoolStatus s, JobState state) {
  std::lock_guard<std::mutex> l(mutex_);
  finish_ = s;
  final_ = state;
}
void RecordingSpooler::SetCancelStatus(SpoolStatus s) {
  std::lock_guard<std::mutex> l(mutex_);
  cancel_ = s;
}
void RecordingSpooler::SetListStatus(SpoolStatus s) {
  std::lock_guard<std::mutex> l(mutex_);
  list_ = s;
}
// Arms op and resets both flags, so a Release from an earlier Hold does not carry over.
void RecordingSpooler::Hold(const std::string &op) {
  std::lock_guard<std::mutex> l(mutex_);
  hold_op_ = op;
  holding_ = false;
  released_ = false;
}
void RecordingSpooler::WaitHeld() {
  std::unique_lock<std::mutex> l(mutex_);
  // Returns once some Enter for the armed op has set holding_.
  cv_.wait(l, [&] { return holding_; });
}
void RecordingSpooler::Release() {
  std::lock_guard<std::mutex> l(mutex_);
  released_ = true;
  // Clearing hold_op_ lets later calls of the op pass. released_ stays true until the next Hold.
  hold_op_.clear();
  cv_.notify_all();
}
std::vector<std::string> RecordingSpooler::Calls() const {
  std::lock_guard<std::mutex> l(mutex_);
  return calls_;
}
std::string RecordingSpooler::Data() const {
  std::lock_guard<std::mutex> l(mutex_);
  return data_;
}
void RecordingSpooler::ClearCalls() {
  std::lock_guard<std::mutex> l(mutex_);
  calls_.clear();
}

// The call is logged before blocking, so Calls() shows a held call. cv_.wait releases the mutex,
// so the test can inspect and Release meanwhile. Every call of the armed op entering before
// Release blocks.
void RecordingSpooler::Enter(std::unique_lock<std::mutex> &l, const std::string &op, const std::string &call) {
  calls_.push_back(call);
  if (!hold_op_.empty() && hold_op_ == op) {
    holding_ = true;
    cv_.notify_all();
    cv_.wait(l, [&] { return released_; });
    holding_ = false;
  }
}

SpoolStatus RecordingSpooler::ListDestinations(std::vector<PrinterDestination> &out) {
  std::unique_lock<std::mutex> l(mutex_);
  Enter(l, "list", "list");
  // A non-Ok list_ yields an empty list.
  out = list_ == SpoolStatus::Ok ? destinations_ : std::vector<PrinterDestination>{};
  return list_;
}
SpoolStatus RecordingSpooler::StartRawJob(const std::string &printer, const std::string &title, int &job_id) {
  std::unique_lock<std::mutex> l(mutex_);
  Enter(l, "start", "start " + printer + " " + title);
  // Ids advance only on success. data_ is cleared even when the start fails.
  job_id = start_ == SpoolStatus::Ok ? next_id_++ : 0;
  data_.clear();
  return start_;
}
SpoolStatus RecordingSpooler::WriteJob(int job_id, std::string_view data, std::size_t &written) {
  std::unique_lock<std::mutex> l(mutex_);
  Enter(l, "write", "write " + std::to_string(job_id) + " " + std::to_string(data.size()));
  // The job id is not checked. With accept 5 and 12 bytes, written is 5 and data_ gains the first
  // 5 bytes; write_ is returned either way.
  written = accept_ < 0 ? data.size() : std::min(data.size(), std::size_t(accept_));
  data_.append(data.substr(0, written));
  return write_;
}
SpoolStatus RecordingSpooler::FinishJob(int job_id, JobState &final_state) {
  std::unique_lock<std::mutex> l(mutex_);
  Enter(l, "finish", "finish " + std::to_string(job_id));
  final_state = final_;
  return finish_;
}
SpoolStatus RecordingSpooler::ListJobs(const std::string &printer, std::vector<PrintJob> &out) {
  std::unique_lock<std::mutex> l(mutex_);
  Enter(l, "jobs", "jobs " + printer);
  // Unknown printers get an empty entry. The status is list_, the same one ListDestinations
  // returns.
  out = jobs_[printer];
  return list_;
}
SpoolStatus RecordingSpooler::CancelJob(const std::string &printer, int job_id) {
  std::unique_lock<std::mutex> l(mutex_);
  Enter(l, "cancel", "cancel " + printer + " " + std::to_string(job_id));
  // Only a successful cancel removes the job from the programmed list.
  if (cancel_ == SpoolStatus::Ok) {
    auto &v = jobs_[printer];
    v.erase(std::remove_if(v.begin(), v.end(), [&](const PrintJob &j) { return j.id == job_id; }), v.end());
  }
  return cancel_;
}

} // namespace plat
