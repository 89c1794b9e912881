#include "devices/uimpressao.h"

#include "core/uconfig.h"
#include "devices/uimpressoras.h"
#include "platform/clock.h"
#include "platform/spooler.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

const char *const kImpressoraNaoResponde =
    "A impressora não está respondendo. Confira se está ligada, com papel, tampa fechada e cabo USB firme.";

namespace {
// Nome do trabalho na fila: é por ele que a limpeza separa os trabalhos do caixa dos de outros programas.
constexpr const char *kNomeTrabalho = "Tarvio";
constexpr uint64_t kEsperaMs = 3000;         // espera de quem chama
constexpr uint64_t kTravadoMs = 15000;       // trabalho preso há tanto tempo pede limpeza
constexpr uint64_t kEntreLimpezasMs = 30000; // no máximo uma limpeza pedida nesse intervalo

// Estado do módulo, todo sob `secao`. Nunca é destruído: o fio pode estar preso no spooler no fim do programa.
struct TEstadoImpressao {
  std::mutex secao;
  std::condition_variable evento;
  std::condition_variable livre; // o fio largou o trabalho
  bool sinal = false;            // evento de rearme automático
  std::string Trabalho;
  bool TrabalhoPendente = false;
  uint64_t InicioTrabalho = 0; // ticks em ms; 0 = nenhum
  bool TrabalhoPronto = false;
  bool ResultadoOk = false;
  std::string ResultadoMensagem;
  uint64_t UltimaLimpeza = 0;
  std::thread fio;
  bool terminar = false;
  std::function<std::string()> leitorNome;
};

TEstadoImpressao &Estado() {
  static auto *e = new TEstadoImpressao;
  return *e;
}

std::atomic<plat::Spooler *> spoolerTeste{nullptr};

std::string MsgNaoAbriu(const std::string &nome) {
  return "O sistema não abriu a impressora \"" + nome + "\". Confira a impressora escolhida no F7.";
}

bool EnviarCruPara(const std::string &nome, const std::string &documento, std::string &mensagem) {
  mensagem.clear();
  if (nome.empty()) {
    mensagem = "Nenhuma impressora encontrada.";
    return false;
  }
  plat::Spooler &sp = SpoolerImpressao();
  int id = 0;
  switch (sp.StartRawJob(nome, kNomeTrabalho, id)) {
  case plat::SpoolStatus::Ok:
    break;
  case plat::SpoolStatus::NoServer:
  case plat::SpoolStatus::NoPrinter:
    mensagem = MsgNaoAbriu(nome);
    return false;
  default:
    mensagem = "O sistema recusou a impressão (confira a impressora escolhida no F7 e a fila de impressão).";
    return false;
  }
  // Só é impresso quando a fila aceitou cada byte e o trabalho terminou concluído.
  std::size_t escritos = 0;
  bool ok = sp.WriteJob(id, documento, escritos) == plat::SpoolStatus::Ok && escritos == documento.size();
  plat::JobState fim = plat::JobState::Unknown;
  if (ok)
    ok = sp.FinishJob(id, fim) == plat::SpoolStatus::Ok && fim == plat::JobState::Completed;
  if (!ok) {
    // Falha dita ao operador não pode sair no papel depois, nem travar a fila para o próximo.
    if (int(fim) < int(plat::JobState::Canceled))
      sp.CancelJob(nome, id);
    mensagem = "Falha ao enviar pra impressora " + nome;
  }
  return ok;
}

// Decide, sob a seção, se um trabalho preso pede uma limpeza da fila agora.
bool PedirLimpeza(TEstadoImpressao &e, uint64_t inicio) {
  if (inicio == 0)
    return false;
  uint64_t agora = plat::GetTickCount64();
  if (agora - inicio < kTravadoMs)
    return false;
  if (e.UltimaLimpeza != 0 && agora - e.UltimaLimpeza < kEntreLimpezasMs)
    return false;
  e.UltimaLimpeza = std::max<uint64_t>(agora, 1);
  return true;
}

// O fio de impressão: pega o documento da caixa de correio e manda para a fila.
class TFioImpressao {
public:
  void Execute() {
    TEstadoImpressao &e = Estado();
    while (true) {
      std::string documento;
      {
        std::unique_lock<std::mutex> l(e.secao);
        e.evento.wait_for(l, std::chrono::milliseconds(1000), [&] { return e.sinal || e.terminar; });
        e.sinal = false;
        if (e.terminar)
          return;
        if (!e.TrabalhoPendente)
          continue;
        documento.swap(e.Trabalho);
        e.TrabalhoPendente = false;
        e.InicioTrabalho = std::max<uint64_t>(plat::GetTickCount64(), 1);
      }
      bool ok = false;
      std::string mensagem;
      try {
        std::string nome = ImpressoraPadrao();
        LimparFilaImpressao(nome); // erro aqui não impede a tentativa
        ok = EnviarCruPara(nome, documento, mensagem);
      } catch (const std::exception &x) {
        ok = false;
        mensagem = x.what();
      } catch (...) {
        ok = false;
        mensagem = "Falha ao enviar pra impressora.";
      }
      std::lock_guard<std::mutex> l(e.secao);
      e.ResultadoOk = ok;
      e.ResultadoMensagem = mensagem;
      e.TrabalhoPronto = true;
      e.InicioTrabalho = 0;
      e.livre.notify_all();
    }
  }
};
} // namespace

bool Imprimir(const std::string &documento, std::string &mensagem) {
  mensagem.clear();
  // Nada a imprimir não vira trabalho vazio na fila (nem espera por uma impressora morta).
  if (documento.empty())
    return true;
  TEstadoImpressao &e = Estado();
  uint64_t t0 = 0;
  try {
    std::unique_lock<std::mutex> l(e.secao);
    if (!e.fio.joinable()) {
      e.terminar = false;
      e.fio = std::thread([] { TFioImpressao().Execute(); });
    }
    if (e.InicioTrabalho != 0 || e.TrabalhoPendente) {
      bool limpar = PedirLimpeza(e, e.InicioTrabalho);
      l.unlock();
      if (limpar)
        IniciarFioLimpar();
      mensagem = kImpressoraNaoResponde;
      return false;
    }
    e.Trabalho = documento;
    e.TrabalhoPendente = true;
    e.TrabalhoPronto = false;
    // O prazo conta antes do sinal: o fio pode terminar antes de quem chama voltar a olhar o relógio.
    t0 = plat::GetTickCount64();
    e.sinal = true;
  } catch (const std::exception &x) {
    mensagem = x.what();
    return false;
  }
  e.evento.notify_one();
  while (true) {
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
    std::lock_guard<std::mutex> l(e.secao);
    if (e.TrabalhoPronto) {
      mensagem = e.ResultadoMensagem;
      return e.ResultadoOk;
    }
    if (plat::GetTickCount64() - t0 >= kEsperaMs)
      break;
  }
  // O trabalho fica com o fio, que o termina ou desiste dele no prazo do spooler.
  mensagem = kImpressoraNaoResponde;
  return false;
}

bool EnviarCru(const std::string &documento, std::string &mensagem) {
  return EnviarCruPara(ImpressoraPadrao(), documento, mensagem);
}

std::string ImpressoraPadrao() {
  std::string nome = NomeImpressoraConfigurada();
  if (!nome.empty())
    return nome;
  std::vector<plat::PrinterDestination> destinos;
  SpoolerImpressao().ListDestinations(destinos);
  for (auto &d : destinos)
    if (d.is_default)
      return d.name;
  return "";
}

std::string AvisoNaoImprimiu(const std::string &mensagem) {
  return "NÃO IMPRIMIU: " + mensagem;
}

bool ImpressaoOcupada() {
  TEstadoImpressao &e = Estado();
  std::lock_guard<std::mutex> l(e.secao);
  return e.TrabalhoPendente || e.InicioTrabalho != 0;
}

void EsperarImpressaoLivre() {
  TEstadoImpressao &e = Estado();
  std::unique_lock<std::mutex> l(e.secao);
  e.livre.wait(l, [&] { return !e.fio.joinable() || (!e.TrabalhoPendente && e.InicioTrabalho == 0); });
}

void DefinirLeitorNomeImpressora(std::function<std::string()> leitor) {
  TEstadoImpressao &e = Estado();
  std::lock_guard<std::mutex> l(e.secao);
  e.leitorNome = std::move(leitor);
}

std::string NomeImpressoraConfigurada() {
  TEstadoImpressao &e = Estado();
  std::function<std::string()> leitor;
  {
    std::lock_guard<std::mutex> l(e.secao);
    leitor = e.leitorNome;
  }
  return leitor ? leitor() : Config().ImpressoraNome;
}

void DefinirSpoolerImpressao(plat::Spooler *spooler) {
  spoolerTeste = spooler;
}

plat::Spooler &SpoolerImpressao() {
  if (plat::Spooler *s = spoolerTeste.load())
    return *s;
  static plat::Spooler *cups = plat::MakeCupsSpooler().release(); // vive até o fim, como o fio
  return *cups;
}

void PararImpressao() {
  TEstadoImpressao &e = Estado();
  std::thread fio;
  {
    std::lock_guard<std::mutex> l(e.secao);
    e.terminar = true;
    fio.swap(e.fio);
  }
  e.evento.notify_all();
  if (fio.joinable())
    fio.join();
  std::lock_guard<std::mutex> l(e.secao);
  e.terminar = false;
  e.sinal = false;
  e.Trabalho.clear();
  e.TrabalhoPendente = false;
  e.InicioTrabalho = 0;
  e.TrabalhoPronto = false;
  e.UltimaLimpeza = 0;
}
