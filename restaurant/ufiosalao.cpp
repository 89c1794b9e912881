// O fio do salão: as fotos das contas abertas e dos itens da cozinha, carregadas fora da trava e entregues como
// cópias; e o salão de exemplo das teclas de demonstração.
#include "core/net/usessao.h"
#include "restaurant/usalao.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

// ---- o fio ----

namespace {

// O estado que o fio divide com a tela: uma trava, nunca uma chamada com ela. As fotos são imutáveis e divididas:
// com a trava só se troca o ponteiro, e a cópia de quem pede sai fora dela.
struct TEstadoSalao {
  std::mutex trava;
  bool kds_ligado = false;
  std::string kds_setor;
  uint64_t geracaoKds = 0; // muda a cada LigarKds: a carga de outro setor que chega depois não entra
  std::shared_ptr<const TContasSalao> contas;
  plat::TDateTime tempoContas = 0;
  std::string erroContas;
  std::shared_ptr<const TKdsTickets> tickets;
  plat::TDateTime tempoKds = 0;
  std::string erroKds;
  uint64_t inicioKds = 0;
  std::atomic<uint64_t> maiorTravaNs{0};
};

TEstadoSalao &Estado() {
  static TEstadoSalao e;
  return e;
}

// Segura a trava das fotos e anota o maior tempo preso; a medida custa duas leituras do relógio.
class TSegura {
public:
  explicit TSegura(TEstadoSalao &e) : e_(e), g_(e.trava), desde_(std::chrono::steady_clock::now()) {}
  ~TSegura() {
    const auto ns = static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - desde_).count());
    uint64_t v = e_.maiorTravaNs.load(std::memory_order_relaxed);
    while (ns > v && !e_.maiorTravaNs.compare_exchange_weak(v, ns, std::memory_order_relaxed)) {
    }
  }
  TSegura(const TSegura &) = delete;
  TSegura &operator=(const TSegura &) = delete;

private:
  TEstadoSalao &e_;
  std::lock_guard<std::mutex> g_;
  std::chrono::steady_clock::time_point desde_;
};

// Escrito pela tela, lido pelo fio sem a trava.
std::atomic<bool> gSalaoLigado{false};

int Idade(plat::TDateTime tempo) {
  if (tempo == 0)
    return -1;
  return static_cast<int>(std::nearbyint((AgoraServidor() - tempo) * 86400.0));
}

class TFioSalao {
public:
  TFioSalao() : fio_([this] { Rodar(); }) {}
  ~TFioSalao() {
    {
      std::lock_guard<std::mutex> g(m_);
      parar_ = true;
      evento_ = true;
    }
    cv_.notify_all();
    fio_.join();
  }
  void Acordar() {
    {
      std::lock_guard<std::mutex> g(m_);
      evento_ = true;
    }
    cv_.notify_all();
  }

private:
  void Rodar() {
    for (;;) {
      {
        std::unique_lock<std::mutex> l(m_);
        cv_.wait_for(l, std::chrono::milliseconds(5000), [this] { return evento_ || parar_.load(); });
        evento_ = false;
      }
      if (parar_)
        return;
      Rodada();
    }
  }
  void Rodada();

  std::mutex m_;
  std::condition_variable cv_;
  bool evento_ = true; // evento de reinício manual que nasce ligado: a primeira rodada sai na hora
  std::atomic<bool> parar_{false};
  std::thread fio_; // por último: nasce com o resto pronto
};

void TFioSalao::Rodada() {
  TEstadoSalao &e = Estado();
  bool kds;
  std::string setor;
  uint64_t geracao;
  {
    TSegura g(e);
    kds = e.kds_ligado;
    setor = e.kds_setor;
    geracao = e.geracaoKds;
  }
  if (kds) {
    const uint64_t inicio = plat::GetTickCount64();
    TKdsTickets t;
    std::string erro;
    const bool ok = CarregarKds(setor, t, erro, &parar_);
    auto foto = ok ? std::make_shared<const TKdsTickets>(std::move(t)) : nullptr;
    {
      TSegura g(e);
      if (geracao == e.geracaoKds && e.kds_ligado) {
        if (ok) {
          foto.swap(e.tickets);
          e.tempoKds = AgoraServidor();
          e.erroKds.clear();
          e.inicioKds = inicio;
        } else {
          e.erroKds = erro;
        }
      }
    }
    // A foto velha sai aqui, fora da trava.
  }
  if (parar_)
    return;
  if (gSalaoLigado) {
    TContasSalao c;
    std::string erro;
    const bool ok = CarregarContasAbertas(c, erro);
    auto foto = ok ? std::make_shared<const TContasSalao>(std::move(c)) : nullptr;
    TSegura g(e);
    if (ok) {
      foto.swap(e.contas);
      e.tempoContas = AgoraServidor();
      e.erroContas.clear();
    } else {
      e.erroContas = erro;
    }
  }
}

std::mutex gTravaFio;
std::unique_ptr<TFioSalao> gFio;

} // namespace

void IniciarFioSalao() {
  if (SalaoDemo())
    return;
  std::lock_guard<std::mutex> g(gTravaFio);
  if (!gFio)
    gFio = std::make_unique<TFioSalao>();
  else
    gFio->Acordar();
}

void AcordarFioSalao() {
  std::lock_guard<std::mutex> g(gTravaFio);
  if (gFio)
    gFio->Acordar();
}

void PararFioSalao() {
  std::unique_ptr<TFioSalao> fio;
  {
    std::lock_guard<std::mutex> g(gTravaFio);
    fio = std::move(gFio);
  }
  fio.reset(); // espera a chamada em curso, fora da trava de quem acorda
}

void LigarSalao(bool ligado) {
  gSalaoLigado = ligado;
  if (ligado)
    IniciarFioSalao();
}

void LigarKds(bool ligado, const std::string &setor) {
  if (SalaoDemo())
    return; // o exemplo não tem fio: os tickets de exemplo ficam
  std::shared_ptr<const TKdsTickets> velhos;
  {
    TEstadoSalao &e = Estado();
    TSegura g(e);
    e.kds_ligado = ligado;
    e.kds_setor = setor;
    if (!ligado)
      velhos.swap(e.tickets);
    e.tempoKds = 0;
    e.erroKds.clear();
    ++e.geracaoKds;
  }
  if (ligado)
    IniciarFioSalao();
  AcordarFioSalao();
}

void FotoContas(TContasSalao &contas) {
  TEstadoSalao &e = Estado();
  std::shared_ptr<const TContasSalao> foto;
  {
    TSegura g(e);
    foto = e.contas;
  }
  if (foto)
    contas = *foto;
  else
    contas.clear();
}

int IdadeContas() {
  TEstadoSalao &e = Estado();
  plat::TDateTime t;
  {
    TSegura g(e);
    t = e.tempoContas;
  }
  return Idade(t);
}

std::string ErroContas() {
  TEstadoSalao &e = Estado();
  TSegura g(e);
  return e.erroContas;
}

bool FotoKds(TKdsTickets &tickets, int &idade, std::string &erro, uint64_t *inicioCarga) {
  TEstadoSalao &e = Estado();
  plat::TDateTime t;
  std::shared_ptr<const TKdsTickets> foto;
  {
    TSegura g(e);
    foto = e.tickets;
    t = e.tempoKds;
    erro = e.erroKds;
    if (inicioCarga)
      *inicioCarga = e.inicioKds;
  }
  if (foto)
    tickets = *foto;
  else
    tickets.clear();
  idade = Idade(t);
  return t != 0;
}

uint64_t MaiorTravaSalaoNs() {
  return Estado().maiorTravaNs.exchange(0);
}

void LimparSalao() {
  gSalaoLigado = false;
  {
    TEstadoSalao &e = Estado();
    std::lock_guard<std::mutex> g(e.trava);
    e.kds_ligado = false;
    e.kds_setor.clear();
    ++e.geracaoKds;
    e.contas.reset();
    e.tempoContas = 0;
    e.erroContas.clear();
    e.tickets.reset();
    e.tempoKds = 0;
    e.erroKds.clear();
    e.inicioKds = 0;
    e.maiorTravaNs = 0;
  }
  DefinirSalaoDemo(false);
  DefinirConfigSalao(TConfigSalao{});
}

// ---- o salão de exemplo ----

void ContasExemplo() {
  DefinirSalaoDemo(true);
  TConfigSalao c;
  c.config_carregada = true;
  c.qtd_mesas = 18;
  c.taxa_servico_ativa = true;
  c.taxa_servico_pct = 10;
  c.rodizio_ativo = true;
  DefinirConfigSalao(c);
  const plat::TDateTime agora = AgoraServidor(), minuto = 1.0 / 1440;
  TContasSalao contas = {
      {"demo-c1", "mesa", "3", "", "alacarte", "Carlos", 2, 4, agora - 42 * minuto, 96.40},
      {"demo-c2", "mesa", "7", "", "rodizio", "Marina", 4, 4, agora - 25 * minuto, 269.40},
      {"demo-c3", "mesa", "12", "", "alacarte", "Carlos", 1, 2, agora - 9 * minuto, 37.80},
      {"demo-c4", "comanda", "45", "", "alacarte", "Marina", 1, 3, agora - 3 * minuto, 54.70},
  };
  auto item = [&](const char *id, const char *nome, const char *preparo, const char *garcom, const char *extra,
                  double q,
                  int minutos) { return TKdsItem{id, nome, preparo, garcom, extra, q, agora - minutos * minuto}; };
  TKdsTickets tickets = {
      {"demo-c1",
       "mesa",
       "3",
       agora - 18 * minuto,
       {item("demo-k1", "Moqueca de peixe", "novo", "Carlos", "", 1, 18),
        item("demo-k2", "Picanha na chapa", "preparando", "Carlos", "", 2, 18)}},
      {"demo-c3",
       "mesa",
       "12",
       agora - 9 * minuto,
       {item("demo-k3", "Hambúrguer da casa", "novo", "Carlos", "+ queijo, sem cebola", 1, 9),
        item("demo-k4", "Batata frita", "preparando", "Carlos", "", 1, 9)}},
      {"demo-c4",
       "comanda",
       "45",
       agora - 3 * minuto,
       {item("demo-k5", "Risoto de camarão", "novo", "Marina", "", 1, 3)}},
  };
  auto fotoContas = std::make_shared<const TContasSalao>(std::move(contas));
  auto fotoKds = std::make_shared<const TKdsTickets>(std::move(tickets));
  TEstadoSalao &e = Estado();
  TSegura g(e);
  fotoContas.swap(e.contas);
  e.tempoContas = agora;
  e.erroContas.clear();
  fotoKds.swap(e.tickets);
  e.tempoKds = agora;
  e.erroKds.clear();
}
