// Fila de impressão do sistema (CUPS): destinos, trabalhos crus, lista e cancelamento de trabalhos.
// Cada chamada tem prazo, para que um servidor ou uma impressora travada nunca prenda quem chamou.
// O SpoolerGravador é o dublê dos testes: grava as chamadas e devolve o que o teste programou.
#pragma once
#include "platform/clock.h"

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

struct PrinterDestination {
  std::string name;
  std::string device_uri; // "usb://EPSON/TM-T20?serial=...", "socket://10.0.0.5:9100", "serial:/dev/ttyS0", ...
  bool is_default = false;
  bool offline = false; // parada ou com "offline-report"
};

// Valores do job-state do IPP.
enum class JobState {
  Unknown = 0,
  Pending = 3,
  Held = 4,
  Processing = 5,
  Stopped = 6,
  Canceled = 7,
  Aborted = 8,
  Completed = 9
};

struct PrintJob {
  int id = 0;
  std::string owner;
  std::string title;         // job-name
  TDateTime created_utc = 0; // time-at-creation
  JobState state = JobState::Unknown;
  bool blocked = false; // retido, parado ou com a impressora parada
};

enum class SpoolStatus {
  Ok,
  NoServer,  // servidor não atendeu
  NoPrinter, // fila inexistente
  Refused,   // o servidor recusou o pedido (fila desativada, sem permissão, ...)
  Failed,    // erro no meio do envio
  TimedOut,  // passou o prazo
};

class Spooler {
public:
  virtual ~Spooler() = default;
  virtual SpoolStatus ListDestinations(std::vector<PrinterDestination> &out) = 0;
  // Cria um trabalho cru (application/vnd.cups-raw) chamado `title` e abre o documento único.
  virtual SpoolStatus StartRawJob(const std::string &printer, const std::string &title, int &job_id) = 0;
  // `written` diz quantos bytes o servidor aceitou.
  virtual SpoolStatus WriteJob(int job_id, std::string_view data, std::size_t &written) = 0;
  // Fecha o documento e espera o estado final do trabalho (concluído, cancelado, abortado) dentro do prazo.
  virtual SpoolStatus FinishJob(int job_id, JobState &final_state) = 0;
  // Trabalhos ainda não concluídos da fila.
  virtual SpoolStatus ListJobs(const std::string &printer, std::vector<PrintJob> &out) = 0;
  // Cancela o trabalho; também larga a conexão de um envio em andamento.
  virtual SpoolStatus CancelJob(const std::string &printer, int job_id) = 0;
};

// O CUPS do sistema (ou o de CUPS_SERVER); `timeout_ms` vale para cada chamada.
std::unique_ptr<Spooler> MakeCupsSpooler(int timeout_ms = 20000);

// Dublê de testes: grava cada chamada como texto ("start Caixa Tarvio", "write 7 12", "finish 7",
// "jobs Caixa", "cancel Caixa 7", "list") e devolve os resultados programados. Uma operação pode ser
// travada (Hold) até o teste soltá-la (Release): serve para simular a impressora que não responde.
class RecordingSpooler : public Spooler {
public:
  // Programação (pode mudar a qualquer momento; tudo sob o mutex do dublê).
  void SetDestinations(std::vector<PrinterDestination> d);
  void SetJobs(const std::string &printer, std::vector<PrintJob> jobs);
  void SetStartStatus(SpoolStatus s);
  void SetWriteStatus(SpoolStatus s, std::ptrdiff_t accept = -1); // accept < 0: aceita tudo
  void SetFinish(SpoolStatus s, JobState state);
  void SetCancelStatus(SpoolStatus s);
  void SetListStatus(SpoolStatus s);
  // Trava a próxima chamada de `op` ("start", "write", "finish", "jobs", "list") até Release.
  void Hold(const std::string &op);
  // Espera, sem prazo, alguma chamada travada chegar (o fio já está dentro do spooler).
  void WaitHeld();
  void Release();

  std::vector<std::string> Calls() const;
  std::string Data() const; // bytes aceitos pelo último trabalho
  void ClearCalls();

  SpoolStatus ListDestinations(std::vector<PrinterDestination> &out) override;
  SpoolStatus StartRawJob(const std::string &printer, const std::string &title, int &job_id) override;
  SpoolStatus WriteJob(int job_id, std::string_view data, std::size_t &written) override;
  SpoolStatus FinishJob(int job_id, JobState &final_state) override;
  SpoolStatus ListJobs(const std::string &printer, std::vector<PrintJob> &out) override;
  SpoolStatus CancelJob(const std::string &printer, int job_id) override;

private:
  void Enter(std::unique_lock<std::mutex> &l, const std::string &op, const std::string &call);

  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<PrinterDestination> destinations_;
  std::map<std::string, std::vector<PrintJob>> jobs_;
  SpoolStatus start_ = SpoolStatus::Ok, write_ = SpoolStatus::Ok, finish_ = SpoolStatus::Ok;
  SpoolStatus cancel_ = SpoolStatus::Ok, list_ = SpoolStatus::Ok;
  std::ptrdiff_t accept_ = -1;
  JobState final_ = JobState::Completed;
  std::string hold_op_;
  bool holding_ = false;
  bool released_ = false;
  int next_id_ = 1;
  std::vector<std::string> calls_;
  std::string data_;
};

} // namespace plat
