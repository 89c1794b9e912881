/*
 * Finds the print queues through the spooler, scores queue names to guess the receipt printer,
 * keeps a cached name list for the settings screen and cancels stuck jobs. The list refresh and
 * the queue cleanup run on detached threads that share one module state under a single mutex. Each
 * thread is counted in fiosRodando before it starts and uncounted by FimDoFio, so
 * AguardarFiosImpressoras can wait for all of them. LerListaImpressoras starts a refresh only when
 * none is running, then waits on the condition variable for the first list.
 */
#include "devices/uimpressoras.h"

#include "core/utexto.h"
#include "devices/uimpressao.h"
#include "platform/clock.h"
#include "platform/spooler.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

namespace {
// Palavras de impressoras virtuais: nunca são de cupom e vão para o fim da lista.
const char *const kVirtuais[] = {"xps",     "pdf",     "fax",       "onenote",    "document writer",
                                 "anydesk", "send to", "microsoft", "teamviewer", "redirec"};
// Each model word found in the lowercased name adds 10 points in PontuarImpressora; several words
// can match one name.
const char *const kModelos[] = {"tm-t",   "tm t",  "receipt", "termic",  "térmic",  "thermal", "pos-58",
                                "pos-80", "pos58", "pos80",   "mp-4200", "mp-2800", "mp-100",  "text only"};
// Each brand or till word found adds 5 points.
const char *const kMarcas[] = {"epson",     "elgi",  "bema",    "daruma",   "sweda",  "tanca", "control id",
                               "controlid", "knup",  "generic", "gainscha", "jetway", "cupom", "hera",
                               "celark",    "celer", "caixa",   "cx",       "pdv"};
// Any of these words makes the score -1, even after model or brand words have already scored.
const char *const kEtiquetas[] = {"argox", "zebra", "l42", "etiqueta", "label"};

// Cleanup looks at no more than this many jobs per call; the rest wait for a later call.
constexpr int kMaxTrabalhos = 255;
constexpr double kVelhoSeg = 20; // trabalho do caixa parado na fila há tanto tempo está preso

// Estado do módulo, todo sob `secao`; nunca destruído, porque fios soltos podem estar rodando no fim.
struct TEstadoImpressoras {
  std::mutex secao;
  // Notified when the list is stored or a thread finishes; each waiter rechecks its own condition.
  std::condition_variable mudou;
  std::vector<std::string> lista;
  // Stays true once the first list arrives, so later reads return the cache at once while a
  // refresh runs.
  bool ListaPronta = false;
  bool ListandoAgora = false;
  int TotalApagados = 0;
  std::string UltimaLimpezaTexto;
  // Raised under the lock before a detached thread starts and lowered by FimDoFio as that thread's
  // last step.
  int fiosRodando = 0;
};

TEstadoImpressoras &Estado() {
  static auto *e = new TEstadoImpressoras;
  return *e;
}

bool Contem(const std::string &s, const char *p) {
  return s.find(p) != std::string::npos;
}

bool Virtual(const std::string &minusculo) {
  for (const char *p : kVirtuais)
    if (Contem(minusculo, p))
      return true;
  return false;
}

void FimDoFio() {
  TEstadoImpressoras &e = Estado();
  std::lock_guard<std::mutex> l(e.secao);
  e.fiosRodando--;
  e.mudou.notify_all();
}

// Monta a lista de impressoras fora da seção e guarda o resultado.
class TFioImpressoras {
public:
  // The spooler is queried without the lock, so a slow query does not block readers; only storing
  // the result is locked.
  void Execute() {
    std::vector<std::string> lista;
    ListarImpressoras(lista);
    TEstadoImpressoras &e = Estado();
    {
      std::lock_guard<std::mutex> l(e.secao);
      e.lista = std::move(lista);
      e.ListaPronta = true;
      e.ListandoAgora = false;
    }
    FimDoFio();
  }
};

// Limpa a fila da impressora em uso, longe do fio de impressão.
class TFioLimpar {
public:
  void Execute() {
    LimparFilaImpressao(ImpressoraPadrao());
    FimDoFio();
  }
};
} // namespace

// Example: "Thermal Receipt 80" lowercased contains "thermal" and "receipt", scoring 20; the same
// name with "label" returns -1. Virtual names and names starting with "auto " are rejected before
// any counting. A name with no known word scores 0, which callers treat as not a receipt printer.
int PontuarImpressora(const std::string &nome) {
  std::string n = Minusculas(nome);
  if (Virtual(n) || n.rfind("auto ", 0) == 0)
    return -1;
  int pontos = 0;
  for (const char *p : kModelos)
    if (Contem(n, p))
      pontos += 10;
  for (const char *p : kMarcas)
    if (Contem(n, p))
      pontos += 5;
  for (const char *p : kEtiquetas)
    if (Contem(n, p))
      return -1;
  return pontos;
}

std::string EscolherImpressora() {
  std::vector<plat::PrinterDestination> destinos;
  SpoolerImpressao().ListDestinations(destinos);
  // The default queue wins outright when it scores above 0, even if another queue scores higher.
  for (auto &d : destinos)
    if (d.is_default && PontuarImpressora(d.name) > 0)
      return d.name;
  int melhor = 0;
  std::string escolhida;
  for (auto &d : destinos) {
    int p = PontuarImpressora(d.name);
    // Online candidates get 3 extra points, so of two equal names the online one wins; on an exact
    // tie the earlier queue is kept.
    if (p > 0 && !d.offline)
      p += 3;
    if (p > melhor) {
      melhor = p;
      escolhida = d.name;
    }
  }
  return escolhida;
}

void ListarImpressoras(std::vector<std::string> &lista) {
  lista.clear();
  std::vector<plat::PrinterDestination> destinos;
  SpoolerImpressao().ListDestinations(destinos);
  std::vector<std::string> virtuais;
  for (auto &d : destinos)
    (Virtual(Minusculas(d.name)) ? virtuais : lista).push_back(d.name);
  lista.insert(lista.end(), virtuais.begin(), virtuais.end());
}

void LerListaImpressoras(std::vector<std::string> &lista) {
  TEstadoImpressoras &e = Estado();
  std::unique_lock<std::mutex> l(e.secao);
  // Only one refresh runs at a time; a caller arriving during one waits for the same result.
  if (!e.ListandoAgora) {
    e.ListandoAgora = true;
    e.fiosRodando++;
    std::thread([] { TFioImpressoras().Execute(); }).detach();
  }
  uint64_t t0 = plat::GetTickCount64();
  // Waits about 2000 ms at most, polling every 20 ms; on timeout before the first list it returns
  // the still empty cache.
  while (!e.ListaPronta && plat::GetTickCount64() - t0 < 2000)
    e.mudou.wait_for(l, std::chrono::milliseconds(20));
  lista = e.lista;
}

bool PodeApagarAlheios(const std::string &nome) {
  return (!nome.empty() && nome == NomeImpressoraConfigurada()) || PontuarImpressora(nome) > 0;
}

int LimparFilaImpressao(const std::string &nome, bool *falhou) {
  if (falhou)
    *falhou = false;
  if (nome.empty())
    return 0;
  plat::Spooler &sp = SpoolerImpressao();
  std::vector<plat::PrintJob> trabalhos;
  if (sp.ListJobs(nome, trabalhos) != plat::SpoolStatus::Ok) {
    if (falhou)
      *falhou = true;
    return 0;
  }
  if (trabalhos.size() > kMaxTrabalhos)
    trabalhos.resize(kMaxTrabalhos);
  // Nunca a fila inteira: o trabalho novo do caixa, já dado como impresso, fica.
  bool alheios = PodeApagarAlheios(nome);
  plat::TDateTime agora = plat::NowUtc();
  int apagados = 0;
  bool falha = false;
  for (auto &t : trabalhos) {
    bool apagar;
    if (t.title != "Tarvio")
      apagar = alheios;
    else
      apagar = (agora - t.created_utc) * 86400.0 >= kVelhoSeg || t.blocked;
    if (!apagar)
      continue;
    // A refused cancel does not stop the loop; it only sets the failure reported at the end.
    if (sp.CancelJob(nome, t.id) == plat::SpoolStatus::Ok)
      apagados++;
    else
      falha = true;
  }
  if (falhou)
    *falhou = falha;
  // Only a cleanup that removed something changes the summary read by EstadoLimpezaFila.
  if (apagados > 0) {
    plat::DateTimeParts p = plat::DecodeDateTime(plat::Now());
    char quando[32];
    std::snprintf(quando, sizeof quando, "%02d/%02d %02d:%02d", p.dia, p.mes, p.hora, p.min);
    TEstadoImpressoras &e = Estado();
    std::lock_guard<std::mutex> l(e.secao);
    e.TotalApagados += apagados;
    e.UltimaLimpezaTexto = std::string(quando) + " " + std::to_string(apagados) + " trabalho(s)";
  }
  return apagados;
}

std::string EstadoLimpezaFila() {
  TEstadoImpressoras &e = Estado();
  std::lock_guard<std::mutex> l(e.secao);
  if (e.TotalApagados == 0)
    return "";
  return std::to_string(e.TotalApagados) + " apagados, ultimo " + e.UltimaLimpezaTexto;
}

void IniciarFioLimpar() {
  TEstadoImpressoras &e = Estado();
  {
    std::lock_guard<std::mutex> l(e.secao);
    // Counted before the thread exists, so AguardarFiosImpressoras called right after cannot miss
    // it.
    e.fiosRodando++;
  }
  std::thread([] { TFioLimpar().Execute(); }).detach();
}

void AguardarFiosImpressoras() {
  TEstadoImpressoras &e = Estado();
  std::unique_lock<std::mutex> l(e.secao);
  e.mudou.wait(l, [&] { return e.fiosRodando == 0; });
}
