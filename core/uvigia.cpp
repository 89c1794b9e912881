#include "core/uvigia.h"

#include "core/net/usessao.h"
#include "core/upasta.h"
#include "core/utexto.h"
#include "platform/clock.h"
#include "platform/files.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <deque>
#include <typeinfo>
#include <vector>

namespace {

constexpr size_t kMaxEventos = 40;
constexpr size_t kMaxErrosFundo = 30;

// Tudo o que as threads dividem, sob uma trava só. Nunca é solto: a thread do vigia pode rodar até o fim do
// processo, depois dos destrutores estáticos.
struct TEstadoVigia {
  std::mutex Trava;
  uint64_t BatidaTick = 0; // 0 = vigia descansando
  std::string Atividade = "iniciando";
  std::deque<std::string> Eventos;
  std::string UltimoEvento;
  int Repeticoes = 0;
  std::string UltimaTrava;
  bool RelatarJa = false;
  std::deque<std::string> ErrosFundo;
};

TEstadoVigia &Estado() {
  static TEstadoVigia *e = new TEstadoVigia;
  return *e;
}

// A thread do vigia do processo; o destrutor estático a termina e espera.
struct TDonoVigia {
  std::mutex Trava;
  TFioVigia Fio;
};

TDonoVigia &Dono() {
  static TDonoVigia d;
  return d;
}

enum class TCarimbo {
  Curto,  // dd/mm hh:nn:ss (lista e última trava)
  Longo,  // aaaa-mm-dd hh:nn:ss (arquivos de log)
  Sessao, // dd/mm/aaaa hh:nn:ss (aberto.flag)
  Hora    // hh:nn:ss.zzz (diagnóstico da janela)
};

std::string Carimbo(TCarimbo c, plat::TDateTime t) {
  const plat::DateTimeParts p = plat::DecodeDateTime(t);
  char buf[48] = "";
  switch (c) {
  case TCarimbo::Curto:
    std::snprintf(buf, sizeof buf, "%02d/%02d %02d:%02d:%02d", p.dia, p.mes, p.hora, p.min, p.seg);
    break;
  case TCarimbo::Longo:
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", p.ano, p.mes, p.dia, p.hora, p.min, p.seg);
    break;
  case TCarimbo::Sessao:
    std::snprintf(buf, sizeof buf, "%02d/%02d/%04d %02d:%02d:%02d", p.dia, p.mes, p.ano, p.hora, p.min, p.seg);
    break;
  case TCarimbo::Hora:
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%03d", p.hora, p.min, p.seg, p.ms);
    break;
  }
  return buf;
}
std::string Curto(plat::TDateTime t) {
  return Carimbo(TCarimbo::Curto, t);
}
std::string Longo(plat::TDateTime t) {
  return Carimbo(TCarimbo::Longo, t);
}

// Apara brancos e controles das pontas, como o Trim do caixa.
// Cada evento é uma linha nos arquivos e na lista: uma quebra no meio do texto (mensagem de exceção) viraria
// uma linha sem carimbo.
std::string UmaLinha(std::string s) {
  for (char &c : s)
    if (c == '\n' || c == '\r')
      c = ' ';
  return s;
}

std::string Juntar(const std::deque<std::string> &linhas) {
  std::string r;
  for (const std::string &l : linhas)
    r += l + "\n";
  return r;
}

// Abre, acrescenta e fecha: a linha inteira sai num só write em modo append, e duas threads gravando ao mesmo
// tempo não misturam pedaços.
void AcrescentarLinha(const std::string &caminho, const std::string &linha) {
  plat::AppendFile(caminho, linha + "\n");
}

void Anexar(const std::string &arquivo, plat::TDateTime quando, const std::string &texto) {
  AcrescentarLinha(PastaDados() + arquivo, Longo(quando) + " " + texto);
}

uint64_t TickAgora() {
  // 0 quer dizer "descansando"; um relógio que marque 0 não pode desarmar o vigia.
  const uint64_t t = plat::GetTickCount64();
  return t ? t : 1;
}

} // namespace

// ---- registro de eventos ----

void RegistrarEvento(const std::string &texto, bool urgente) {
  const std::string t = UmaLinha(Aparar(texto));
  if (t.empty())
    return;
  const plat::TDateTime agora = plat::Now();
  {
    TEstadoVigia &e = Estado();
    std::lock_guard<std::mutex> g(e.Trava);
    if (e.Eventos.empty() || t != e.UltimoEvento) {
      e.UltimoEvento = t;
      e.Repeticoes = 0;
      e.Eventos.push_back(Curto(agora) + " " + t);
      while (e.Eventos.size() > kMaxEventos)
        e.Eventos.pop_front();
    } else {
      ++e.Repeticoes;
      e.Eventos.back() = Curto(agora) + " " + t + " (x" + std::to_string(e.Repeticoes + 1) + ")";
    }
    if (urgente)
      e.RelatarJa = true;
  }
  // Fora da trava: o disco não segura as outras threads. Toda chamada vai ao arquivo, repetida ou não.
  Anexar("eventos.log", agora, t);
}

std::string ListarEventos() {
  TEstadoVigia &e = Estado();
  std::lock_guard<std::mutex> g(e.Trava);
  return Juntar(e.Eventos);
}

std::string UltimaTravaTexto() {
  TEstadoVigia &e = Estado();
  std::lock_guard<std::mutex> g(e.Trava);
  return e.UltimaTrava;
}

bool TomarRelatarJa() {
  TEstadoVigia &e = Estado();
  std::lock_guard<std::mutex> g(e.Trava);
  const bool r = e.RelatarJa;
  e.RelatarJa = false;
  return r;
}

void RegistrarErroFundo(const std::string &texto) {
  const std::string t = UmaLinha(texto);
  const std::string linha = Longo(AgoraServidor()) + " " + t;
  {
    TEstadoVigia &e = Estado();
    std::lock_guard<std::mutex> g(e.Trava);
    e.ErrosFundo.push_back(linha);
    while (e.ErrosFundo.size() > kMaxErrosFundo)
      e.ErrosFundo.pop_front();
  }
  RegistrarEvento("fundo: " + t);
}

std::string ErrosFundo() {
  TEstadoVigia &e = Estado();
  std::lock_guard<std::mutex> g(e.Trava);
  return Juntar(e.ErrosFundo);
}

void AnexarLinhaLog(const std::string &arquivo, const std::string &texto) {
  Anexar(arquivo, plat::Now(), texto);
}

// ---- vigia de travamentos ----

void SinalDeVida(const std::string &nome) {
  const uint64_t agora = TickAgora();
  TEstadoVigia &e = Estado();
  std::lock_guard<std::mutex> g(e.Trava);
  e.BatidaTick = agora;
  e.Atividade = nome;
}

std::string AtividadeAtual() {
  TEstadoVigia &e = Estado();
  std::lock_guard<std::mutex> g(e.Trava);
  return e.Atividade;
}

void IniciarVigia() {
  {
    const uint64_t agora = TickAgora();
    TEstadoVigia &e = Estado();
    std::lock_guard<std::mutex> g(e.Trava);
    e.BatidaTick = agora;
  }
  TDonoVigia &d = Dono();
  std::lock_guard<std::mutex> g(d.Trava);
  d.Fio.Iniciar();
}

void DesarmarVigia() {
  TEstadoVigia &e = Estado();
  std::lock_guard<std::mutex> g(e.Trava);
  e.BatidaTick = 0;
}

void PararVigia() {
  TDonoVigia &d = Dono();
  std::lock_guard<std::mutex> g(d.Trava);
  d.Fio.Terminar();
}

void GravarTrava(const std::string &texto) {
  const plat::TDateTime agora = plat::Now();
  {
    TEstadoVigia &e = Estado();
    std::lock_guard<std::mutex> g(e.Trava);
    e.UltimaTrava = Curto(agora) + " " + texto;
    e.RelatarJa = true;
  }
  Anexar("travas.log", agora, texto);
}

TFioVigia::~TFioVigia() {
  Terminar();
}

void TFioVigia::Iniciar() {
  if (fio_.joinable())
    return;
  travado_ = false;
  {
    std::lock_guard<std::mutex> g(m_);
    terminar_ = false;
  }
  fio_ = std::thread(&TFioVigia::Executar, this);
}

void TFioVigia::Terminar() {
  {
    std::lock_guard<std::mutex> g(m_);
    terminar_ = true;
  }
  cv_.notify_all();
  if (fio_.joinable())
    fio_.join();
}

void TFioVigia::RodarAgora() {
  if (!fio_.joinable()) {
    Rodada();
    return;
  }
  std::unique_lock<std::mutex> l(m_);
  const uint64_t pedido = ++pedidas_;
  cv_.notify_all();
  cv_.wait(l, [&] { return feitas_ >= pedido || terminar_; });
}

void TFioVigia::Executar() {
  std::unique_lock<std::mutex> l(m_);
  while (!terminar_) {
    // A cada meio segundo, ou já quando alguém pede uma rodada.
    cv_.wait_for(l, std::chrono::milliseconds(IntervaloMs), [&] { return terminar_ || pedidas_ > feitas_; });
    if (terminar_)
      break;
    const uint64_t atendidas = pedidas_;
    l.unlock();
    Rodada();
    l.lock();
    feitas_ = atendidas;
    cv_.notify_all();
  }
}

void TFioVigia::Rodada() {
  uint64_t batida;
  std::string atividade;
  {
    TEstadoVigia &e = Estado();
    std::lock_guard<std::mutex> g(e.Trava);
    batida = e.BatidaTick;
    atividade = e.Atividade;
  }
  if (batida == 0) {
    // Desarmado no logout: a trava em aberto some sem "voltou", porque a tela não voltou a bater.
    travado_ = false;
    return;
  }
  // Batida depois do início da trava: a tela voltou. Vale mesmo se ela já parou de novo antes desta rodada
  // (vigia atrasado); senão a trava nova se perderia e a volta contaria o tempo em que a tela andou.
  if (travado_ && batida != inicioTick_) {
    travado_ = false;
    const std::string s = std::to_string(batida > inicioTick_ ? (batida - inicioTick_) / 1000 : 0);
    GravarTrava("voltou depois de " + s + " s travado em: " + inicioAtividade_);
    RegistrarEvento("tela voltou depois de " + s + " s travada em: " + inicioAtividade_, true);
  }
  const uint64_t agora = plat::GetTickCount64();
  if (!travado_ && agora > batida && agora - batida > LimiteMs) {
    travado_ = true;
    inicioTick_ = batida;
    inicioAtividade_ = atividade;
    GravarTrava("TRAVOU em: " + atividade);
    RegistrarEvento("TELA TRAVADA em: " + atividade, true);
  }
}

// ---- sessão e janela ----

void AbrirSessao(const std::string &versao) {
  const std::string marca = PastaDados() + "aberto.flag";
  if (plat::FileExists(marca)) {
    std::string conteudo;
    plat::ReadFile(marca, conteudo);
    RegistrarEvento("A ULTIMA SESSAO NAO FECHOU DIREITO (caiu, foi fechada pelo Gerenciador de Tarefas ou o PC "
                    "desligou sem fechar) -- estava aberta desde " +
                        Aparar(conteudo),
                    true);
  }
  // Sem gravar a marca a sessão segue; só a próxima partida não saberá desta.
  plat::WriteFileAtomic(marca, Carimbo(TCarimbo::Sessao, plat::Now()) + " " + versao + "\n");
  RegistrarEvento("abriu " + versao);
}

void FecharSessao() {
  AnexarLinhaLog("eventos.log", "fechou normal");
  plat::DeleteFile(PastaDados() + "aberto.flag");
}

void DiagJanela(const std::string &texto) {
  const std::string pasta = PastaDados();
  if (plat::FileExists(pasta + "diag-janela.ligar"))
    AcrescentarLinha(pasta + "diag-janela.txt", Carimbo(TCarimbo::Hora, plat::Now()) + "  " + texto);
}

std::string NomeClasse(const std::exception &e) {
  int st = 0;
  char *n = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &st);
  std::string r = st == 0 && n ? n : typeid(e).name();
  std::free(n);
  return r;
}
