#include "data/usincronia.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "core/net/ucaminho.h"
#include "core/net/usessao.h"
#include "core/utexto.h"
#include "core/uvigia.h"
#include "data/ucatalogocache.h"
#include "data/ucatalogoservidor.h"
#include "platform/clock.h"

namespace {

constexpr int kPaginaPadrao = 1000;
constexpr int kMaxPaginas = 50; // por rodada
std::atomic<int> gPagina{kPaginaPadrao};
constexpr int kVoltaMinutos = 5;
constexpr size_t kMaxVistas = 20000;
constexpr size_t kLinhasPorPasso = 2000; // da entrega, por passo do fio principal: poucos milissegundos
constexpr size_t kMaxIdCarimbo = 255;    // um id maior não entra nos carimbos da lista: a linha volta a cada leitura

// ---- datas ----

bool LerInteiro(std::string_view t, size_t inicio, size_t n, int &v) {
  v = 0;
  for (size_t i = inicio; i < inicio + n; ++i) {
    if (t[i] < '0' || t[i] > '9')
      return false;
    v = v * 10 + (t[i] - '0');
  }
  return true;
}

// Dias desde 1970-01-01 (calendário gregoriano proléptico).
long long DiasDeData(long long a, unsigned m, unsigned d) {
  a -= m <= 2;
  const long long era = (a >= 0 ? a : a - 399) / 400;
  const unsigned aDaEra = static_cast<unsigned>(a - era * 400);
  const unsigned diaDoAno = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned diaDaEra = aDaEra * 365 + aDaEra / 4 - aDaEra / 100 + diaDoAno;
  return era * 146097 + static_cast<long long>(diaDaEra) - 719468;
}

void DataDeDias(long long z, long long &a, unsigned &m, unsigned &d) {
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned diaDaEra = static_cast<unsigned>(z - era * 146097);
  const unsigned aDaEra = (diaDaEra - diaDaEra / 1460 + diaDaEra / 36524 - diaDaEra / 146096) / 365;
  const unsigned diaDoAno = diaDaEra - (365 * aDaEra + aDaEra / 4 - aDaEra / 100);
  const unsigned mp = (5 * diaDoAno + 2) / 153;
  d = diaDoAno - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  a = static_cast<long long>(aDaEra) + era * 400 + (m <= 2);
}

// O deslocamento do fuso depois dos segundos (e das frações), em minutos; "Z", nada ou um sufixo que não se deixa
// ler valem como UTC.
int FusoEmMinutos(std::string_view resto) {
  size_t i = 0;
  if (i < resto.size() && resto[i] == '.') {
    ++i;
    while (i < resto.size() && resto[i] >= '0' && resto[i] <= '9')
      ++i;
  }
  resto.remove_prefix(i);
  if (resto.size() < 3 || (resto[0] != '+' && resto[0] != '-'))
    return 0;
  int h = 0, min = 0;
  if (!LerInteiro(resto, 1, 2, h))
    return 0;
  if (resto.size() == 6 && resto[3] == ':') {
    if (!LerInteiro(resto, 4, 2, min))
      return 0;
  } else if (resto.size() == 5) {
    if (!LerInteiro(resto, 3, 2, min))
      return 0;
  } else if (resto.size() != 3) {
    return 0;
  }
  if (h > 23 || min > 59)
    return 0;
  return (resto[0] == '-' ? -1 : 1) * (h * 60 + min);
}

// O instante de um carimbo: segundos desde 1970 em UTC e a fração em microssegundos (os dígitos além do sexto não
// contam); false quando o texto não é uma data e hora que exista.
bool LerCarimbo(std::string_view c, long long &segundos, int &micro) {
  if (c.size() < 19 || c[4] != '-' || c[10] != 'T')
    return false;
  int a, m, d, h, n, s;
  if (!LerInteiro(c, 0, 4, a) || !LerInteiro(c, 5, 2, m) || !LerInteiro(c, 8, 2, d) || !LerInteiro(c, 11, 2, h) ||
      !LerInteiro(c, 14, 2, n) || !LerInteiro(c, 17, 2, s))
    return false;
  if (a <= 1999 || m < 1 || m > 12 || d < 1 || d > 31 || h > 23 || n > 59 || s > 59)
    return false;
  const long long dias = DiasDeData(a, static_cast<unsigned>(m), static_cast<unsigned>(d));
  long long a2;
  unsigned m2, d2;
  DataDeDias(dias, a2, m2, d2);
  if (d2 != static_cast<unsigned>(d)) // 30 de fevereiro e afins
    return false;
  // O instante em UTC: a hora local menos o fuso.
  segundos = dias * 86400 + h * 3600 + n * 60 + s - static_cast<long long>(FusoEmMinutos(c.substr(19))) * 60;
  micro = 0;
  int casas = 0;
  if (c.size() > 19 && c[19] == '.')
    for (size_t i = 20; i < c.size() && c[i] >= '0' && c[i] <= '9' && casas < 6; ++i, ++casas)
      micro = micro * 10 + (c[i] - '0');
  for (; casas < 6; ++casas)
    micro *= 10;
  return true;
}

bool MicrossegundosDoCarimbo(std::string_view c, int64_t &us) {
  long long segundos = 0;
  int micro = 0;
  if (!LerCarimbo(c, segundos, micro))
    return false;
  us = segundos * 1000000 + micro;
  return true;
}

long long FloorDiv(long long a, long long b) {
  return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// Segundos desde 1970 em UTC como carimbo: "2025-02-28T23:57:00+00:00".
std::string CarimboDeSegundos(long long segundos) {
  const long long dias = FloorDiv(segundos, 86400);
  const long long resto = segundos - dias * 86400;
  long long a;
  unsigned m, d;
  DataDeDias(dias, a, m, d);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02lld:%02lld:%02lld+00:00", a, m, d, resto / 3600, resto / 60 % 60,
                resto % 60);
  return buf;
}

int64_t MicrossegundosUtc(plat::TDateTime utc) {
  return static_cast<int64_t>(std::floor(plat::UnixSeconds(utc) * 1e6));
}

// ---- a janela e a varredura ----

constexpr int64_t kSemInstante = INT64_MIN;
constexpr int64_t kUsPorSegundo = 1000000;
constexpr int64_t kVoltaUs = kVoltaMinutos * 60 * kUsPorSegundo;
// A folga sobre o relógio do servidor medido: o "Date" vem em segundos inteiros, e o relógio do banco, que carimba,
// não é o do servidor web que responde.
constexpr int64_t kFolgaRelogioUs = 5 * kUsPorSegundo;

// Uma linha da janela pela chave da ordem, (carimbo, id). Id vazio: o começo de uma varredura, logo depois do carimbo.
struct TChave {
  std::string carimbo, id;
  bool operator==(const TChave &) const = default;
};

// A varredura da janela, de uma rodada para a outra. Os instantes são do relógio do servidor, em microssegundos UTC.
struct TVarredura {
  TChave ate;                    // onde a varredura em curso parou; carimbo vazio = a próxima rodada começa outra
  int64_t comeco = kSemInstante; // quando a varredura em curso começou
  int64_t anterior = kSemInstante; // quando começou a última varredura inteira (ou a carga completa); sem = não se sabe
};

// A promessa da sincronia: uma mudança que fica visível no servidor até cinco minutos depois do seu carimbo (o banco
// carimba a linha quando a transação começa; uma importação grande grava minutos depois) chega ao caixa, faça o caixa
// o que fizer nesse meio tempo: rodando, fechado, sem internet, reiniciado.
//
// Como: a janela é lida em varreduras, cada uma da sua chave de partida até o fim, em ordem de (carimbo, id), de
// rodada em rodada, sempre da última linha lida. Uma varredura lê toda linha já visível quando ela começou e com
// carimbo depois da partida. Uma mudança que fica visível depois de a varredura k começar (em T) tem carimbo de T
// menos cinco minutos em diante, e a varredura seguinte parte do mais cedo entre a marca e T menos cinco minutos (e
// a folga do relógio): ela a lê. A marca só é a partida quando é a mais cedo, e então uma linha com carimbo até ela,
// visível depois de T, teria chegado mais de cinco minutos atrasada. A carga completa conta como uma varredura que
// começou quando ela começou; depois de uma partida, sem varredura conhecida, a primeira parte de cinco minutos antes
// da marca.
//
// O resto segue daí: o caixa quieto, cinco minutos depois da marca no relógio do começo da varredura anterior, parte
// da marca e lê uma página; uma leitura longa (uma hora sem internet) não é lida de novo, a seguinte parte de cinco
// minutos antes do começo dela; e a chave (carimbo, id) deixa uma linha apagada ou mudada no meio sem tirar outra do
// lugar, e um carimbo de muitas linhas seguir pelo id como qualquer outro.
TChave Partir(const TVarredura &v, const std::string &cursor) {
  if (!v.ate.carimbo.empty())
    return v.ate;
  int64_t marca = 0;
  if (v.anterior == kSemInstante || !MicrossegundosDoCarimbo(cursor, marca))
    return {DeslocarCarimbo(cursor, kVoltaMinutos), ""};
  const int64_t limite = v.anterior - kVoltaUs - kFolgaRelogioUs;
  return {marca <= limite ? cursor : CarimboDeSegundos(FloorDiv(limite, kUsPorSegundo)), ""};
}

// A linha lida vai na URL da página seguinte: só um carimbo de verdade e um id que cabe.
bool Retomavel(const TChave &c) {
  return CarimboValido(c.carimbo) && !c.id.empty() && c.id.size() <= kMaxIdNaUrl;
}

// A última linha da página que pode ir na URL; nenhuma = nullptr.
const TChave *UltimaRetomavel(const std::vector<TChave> &lidas) {
  for (auto it = lidas.rbegin(); it != lidas.rend(); ++it)
    if (Retomavel(*it))
      return &*it;
  return nullptr;
}

// ---- o estado entre o fio e o fio principal ----

// Uma entrega do fio: as linhas de uma ou mais rodadas, com a loja e a troca da lista em que foram pedidas.
struct TEntrega {
  bool pronta = false;
  std::vector<TProduto> linhas;
  size_t tomadas = 0;     // as linhas da frente que o fio principal já tomou (a entrega vai aos pedaços)
  bool comLinhas = false; // alguma linha já foi tomada: no fim, o cache é gravado
  std::string cursor;
  std::string empresa;
  uint64_t troca = 0;
};

struct TEstadoSinc {
  std::mutex trava; // a seção do catálogo: a entrega, as vistas, os carimbos da lista e a varredura
  TEntrega entrega;
  TEntrega descarte; // a última entrega aplicada inteira, que o fio desfaz na rodada seguinte
  // A varredura da janela, de uma rodada para a outra, na loja e na lista em que foi feita.
  struct {
    std::string empresa;
    uint64_t troca = 0;
    TVarredura v;
  } varredura;
  // As linhas que a lista tem (aplicadas ou esperando na entrega), da lista trocaDasVistas: as chaves
  // "<id>|<atualizado_em normalizado>" da regra das vistas e o carimbo de cada id.
  std::set<std::string> vistas;
  TCarimbosDaLista carimbos;
  uint64_t trocaDasVistas = 0;
  std::string recargaPedidaEm; // a marca parada que já pediu a carga completa: a mesma não pede de novo
  // A carga completa: a descida no fio, a troca no fio principal.
  struct TCarga {
    bool pronta = false, ok = false;
    TCargaCatalogo carga;
    std::string erro;
  } carga;
  std::atomic<bool> baixando{false};
  std::thread fioCarga;
  std::atomic<bool> rodando{false};
  std::atomic<bool> parar{false};
  std::thread fio;
  // O envio do preço: um fio por preço; os terminados são juntados no próximo.
  struct TEnvio {
    std::thread fio;
    std::shared_ptr<std::atomic<bool>> acabou;
  };
  std::mutex travaEnvios;
  std::vector<TEnvio> envios;

  // Fim do processo sem PararFiosCatalogo: a rodada para na página seguinte e os envios terminam.
  ~TEstadoSinc() {
    parar = true;
    if (fio.joinable())
      fio.join();
    if (fioCarga.joinable())
      fioCarga.join();
    for (auto &e : envios)
      if (e.fio.joinable())
        e.fio.join();
  }
};

TEstadoSinc &Estado() {
  static TEstadoSinc e;
  return e;
}

std::atomic<bool> gCatalogoInteiro{false};

// As vistas e os carimbos da lista recomeçam do zero, valendo para a lista de agora. Sob a trava, no fio principal.
void EsquecerLinhas(TEstadoSinc &e) {
  e.vistas.clear();
  e.carimbos = {};
  e.trocaDasVistas = TrocasCatalogo();
}

// As vistas e os carimbos são de uma lista: trocada a lista inteira, começam do zero. Sob a trava.
void AcertarVistas(TEstadoSinc &e) {
  if (e.trocaDasVistas != TrocasCatalogo())
    EsquecerLinhas(e);
}

std::string Chave(const TProduto &p, const std::string &carimbo) {
  return p.id + "|" + NormalizarCarimbo(carimbo);
}

// Uma rodada: lê a janela página a página, da partida da varredura, e entrega tudo de uma vez; qualquer falha não
// entrega nada e deixa a varredura como estava.
class TRodada {
public:
  TRodada(std::string empresa, std::string cursor, uint64_t troca, TVarredura varredura)
      : empresa_(std::move(empresa)), cursorInicial_(std::move(cursor)), troca_(troca), cursor_(cursorInicial_),
        pagina_(gPagina), varredura_(std::move(varredura)) {}

  bool Rodar() {
    const bool nova = varredura_.ate.carimbo.empty();
    TChave chave = Partir(varredura_, cursorInicial_);
    const TComecoNoServidor comeco;
    for (int paginas = 0; paginas < kMaxPaginas; ++paginas) {
      std::vector<TChave> lidas;
      if (!Buscar(CaminhoSincronia(empresa_, chave.carimbo, chave.id), lidas))
        return false;
      if (nova && paginas == 0)
        varredura_.comeco = comeco.Medir();
      if (static_cast<int>(lidas.size()) < pagina_) { // o fim da janela: a varredura inteira
        varredura_ = {{}, kSemInstante, varredura_.comeco};
        return true;
      }
      // A página seguinte continua da última linha que vai na URL. Nenhuma, ou a mesma de onde esta partiu: a janela
      // não tem como seguir, e a próxima rodada leria as mesmas páginas.
      const TChave *proxima = UltimaRetomavel(lidas);
      if (!proxima || *proxima == chave) {
        parada_ = true;
        varredura_ = {{}, kSemInstante, varredura_.anterior};
        return true;
      }
      chave = *proxima;
    }
    varredura_.ate = chave; // sem páginas nesta rodada: a próxima continua daqui
    return true;
  }

  const TVarredura &Varredura() const { return varredura_; }
  bool Parada() const { return parada_; }

  const std::string empresa_, cursorInicial_;
  const uint64_t troca_;
  std::string cursor_;
  std::vector<TProduto> linhas_;
  std::vector<std::string> carimbos_; // o carimbo de cada linha, na mesma ordem
  std::set<std::string> chaves_;

private:
  bool Buscar(const std::string &caminho, std::vector<TChave> &lidas) {
    auto &e = Estado();
    if (e.parar)
      return false;
    std::string resposta, erro;
    int status = 0;
    // Num 401 renova a sessão e repete a página uma vez.
    if (!ChamarRestRenovando("GET", caminho, "", "", 30000, resposta, status, erro) || status != 200)
      return false;
    const auto pagina = nlohmann::json::parse(resposta, nullptr, false);
    if (!pagina.is_array())
      return false;
    struct TNova {
      TProduto p;
      std::string chave, carimbo;
    };
    std::vector<TNova> novas;
    for (const auto &item : pagina) {
      if (!item.is_object())
        continue;
      std::string carimbo;
      if (auto c = item.find("atualizado_em"); c != item.end() && c->is_string())
        carimbo = c->get<std::string>();
      // Só um carimbo de verdade vira marca: ela vai para a URL e para o arquivo.
      if (!carimbo.empty() && CarimboValido(carimbo) && CarimboMaisNovo(carimbo, cursor_))
        cursor_ = carimbo;
      TProduto p = LerProdutoJson(item);
      lidas.push_back({carimbo, p.id});
      std::string chave = Chave(p, carimbo);
      novas.push_back({std::move(p), std::move(chave), std::move(carimbo)});
    }
    // O que a lista já tem (aplicado ou esperando na entrega: o mesmo id com o mesmo carimbo, ou a chave nas vistas)
    // e o já lido nesta rodada não entram de novo. Outra lista: a entrega será jogada fora de todo jeito.
    std::lock_guard<std::mutex> g(e.trava);
    const bool daLista = e.trocaDasVistas == troca_;
    for (auto &n : novas) {
      if ((daLista && (e.vistas.count(n.chave) || e.carimbos.Tem(n.p.id, n.carimbo))) ||
          !chaves_.insert(n.chave).second)
        continue;
      linhas_.push_back(std::move(n.p));
      carimbos_.push_back(std::move(n.carimbo));
    }
    return true;
  }

  const int pagina_;
  TVarredura varredura_;
  bool parada_ = false;
};

void Rodada(const std::string empresa, const std::string cursorInicial, uint64_t troca, TVarredura varredura) {
  auto &e = Estado();
  try {
    {
      // O resto da última entrega (dezenas de milhares de linhas já tomadas) é desfeito aqui, fora da trava: no
      // fio principal custaria milissegundos.
      TEntrega descarte;
      {
        std::lock_guard<std::mutex> g(e.trava);
        descarte = std::move(e.descarte);
        e.descarte = TEntrega{};
      }
    }
    TRodada r(empresa, cursorInicial, troca, std::move(varredura));
    if (!r.Rodar())
      return;
    bool pedir = false;
    {
      std::lock_guard<std::mutex> g(e.trava);
      e.varredura = {empresa, troca, r.Varredura()};
      // Uma vez por marca parada: depois da carga, a mesma janela que não segue não pede outra.
      pedir = r.Parada() && CarimboMaisNovo(r.cursor_, e.recargaPedidaEm);
      if (pedir)
        e.recargaPedidaEm = r.cursor_;
    }
    if (pedir) {
      RegistrarErroFundo("sincronia do catalogo parada: nenhuma linha de uma pagina cheia serve para continuar; "
                         "pedida a carga completa");
      PedirCatalogoInteiro();
    }
    if (r.linhas_.empty() && !CarimboMaisNovo(r.cursor_, cursorInicial))
      return;
    std::lock_guard<std::mutex> g(e.trava);
    // As linhas entregues já contam como da lista: a rodada seguinte não as traz de novo enquanto esperam o fio
    // principal. A entrega jogada fora esquece as duas (AplicarCatalogoDoFio, DescartarSincronia).
    if (e.trocaDasVistas == troca) {
      for (const auto &chave : r.chaves_) {
        if (e.vistas.size() > kMaxVistas)
          e.vistas.clear();
        e.vistas.insert(chave);
      }
      for (size_t i = 0; i < r.linhas_.size(); ++i)
        e.carimbos.Guardar(r.linhas_[i].id, r.carimbos_[i]);
      e.carimbos.Fechar();
    }
    TEntrega &en = e.entrega;
    if (en.pronta && en.empresa == empresa && en.troca == troca) {
      for (auto &p : r.linhas_)
        en.linhas.push_back(std::move(p));
      if (CarimboMaisNovo(r.cursor_, en.cursor))
        en.cursor = r.cursor_;
    } else {
      en = TEntrega{}; // a que esperava, se havia, era de outra loja ou lista, com o que já foi tomado dela
      en.linhas = std::move(r.linhas_);
      en.cursor = r.cursor_;
      en.empresa = empresa;
      en.troca = troca;
    }
    en.pronta = true;
  } catch (const std::exception &ex) {
    RegistrarErroFundo(std::string("sincronia do catalogo: ") + ex.what());
  }
}

void EnviarPreco(const std::string produtoId, double preco) {
  try {
    std::string resposta, erro;
    int status = 0;
    // Num 401 renova a sessão e manda mais uma vez; sem fila nem nova tentativa depois.
    const bool ok = ChamarApiRenovando("POST", "/api/pdv/preco-caixa", CorpoPrecoCaixa(produtoId, preco), 45000,
                                       resposta, status, erro);
    if (!ok) {
      RegistrarErroFundo("preco-caixa nao subiu: " + erro);
      return;
    }
    const auto r = nlohmann::json::parse(resposta, nullptr, false);
    const bool recusado = status < 200 || status > 299 ||
                          (r.is_object() && r.contains("ok") && r["ok"].is_boolean() && !r["ok"].get<bool>());
    if (recusado)
      RegistrarErroFundo("preco-caixa nao subiu: status " + std::to_string(status) + " " + resposta.substr(0, 200));
  } catch (const std::exception &ex) {
    RegistrarErroFundo(std::string("preco-caixa nao subiu: ") + ex.what());
  }
}

void JuntarEnviosAcabados(TEstadoSinc &e, bool todos) {
  std::vector<std::thread> juntar;
  {
    std::lock_guard<std::mutex> g(e.travaEnvios);
    for (auto it = e.envios.begin(); it != e.envios.end();) {
      if (todos || *it->acabou) {
        juntar.push_back(std::move(it->fio));
        it = e.envios.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto &f : juntar)
    if (f.joinable())
      f.join();
}

} // namespace

TComecoNoServidor::TComecoNoServidor() : tick_(plat::GetTickCount64()) {}

int64_t TComecoNoServidor::Medir() const {
  const auto passado = static_cast<int64_t>(plat::GetTickCount64() - tick_);
  return MicrossegundosUtc(AgoraServidorUtcMedido()) - passado * 1000;
}

size_t TCarimbosDaLista::Achar(std::string_view id) const {
  const auto fim = entradas_.begin() + static_cast<std::ptrdiff_t>(ordenadas_);
  const auto it =
      std::lower_bound(entradas_.begin(), fim, id, [this](const TEntrada &e, std::string_view x) { return Id(e) < x; });
  return it != fim && Id(*it) == id ? static_cast<size_t>(it - entradas_.begin()) : std::string::npos;
}

void TCarimbosDaLista::Guardar(std::string_view id, std::string_view carimbo) {
  if (id.empty() || id.size() > kMaxIdCarimbo || ids_.size() + id.size() > UINT32_MAX)
    return;
  int64_t us = kSem;
  MicrossegundosDoCarimbo(carimbo, us);
  if (const size_t i = Achar(id); i != std::string::npos) {
    entradas_[i].us = us;
    return;
  }
  entradas_.push_back({static_cast<uint32_t>(ids_.size()), static_cast<uint32_t>(id.size()), us});
  ids_.append(id);
}

void TCarimbosDaLista::Fechar() {
  const auto porId = [this](const TEntrada &a, const TEntrada &b) { return Id(a) < Id(b); };
  const auto novas = entradas_.begin() + static_cast<std::ptrdiff_t>(ordenadas_);
  std::stable_sort(novas, entradas_.end(), porId);
  // De um id repetido fica a última linha, como na mescla; um id novo sem carimbo não entra.
  auto fim = novas;
  for (auto it = novas; it != entradas_.end(); ++it)
    if ((it + 1 == entradas_.end() || Id(it[1]) != Id(*it)) && it->us != kSem)
      *fim++ = *it;
  entradas_.erase(fim, entradas_.end());
  std::inplace_merge(entradas_.begin(), entradas_.begin() + static_cast<std::ptrdiff_t>(ordenadas_), entradas_.end(),
                     porId);
  ordenadas_ = entradas_.size();
}

bool TCarimbosDaLista::Tem(std::string_view id, std::string_view carimbo) const {
  int64_t us = 0;
  if (!MicrossegundosDoCarimbo(carimbo, us))
    return false;
  const size_t i = Achar(id);
  return i != std::string::npos && entradas_[i].us == us;
}

std::string DeslocarCarimbo(std::string_view c, int minutos) {
  long long seg = 0;
  int micro = 0;
  if (!LerCarimbo(c, seg, micro))
    return std::string(c);
  return CarimboDeSegundos(seg - static_cast<long long>(minutos) * 60);
}

std::string CaminhoSincronia(const std::string &empresaId, const std::string &carimbo, const std::string &id) {
  TCaminho c = TCaminho::Tabela("produtos");
  c.Select(kColunasProduto).Eq("empresa_id", empresaId);
  if (id.empty())
    c.FiltroCarimbo("atualizado_em", "gt", carimbo);
  else
    c.DepoisDe("atualizado_em", carimbo, "id", id);
  return c.Order("atualizado_em.asc,id.asc").Limit(gPagina).Texto();
}

void DefinirPaginaSincronia(int linhas) {
  gPagina = linhas > 0 ? linhas : kPaginaPadrao;
}

std::string CorpoPrecoCaixa(const std::string &produtoId, double preco) {
  // O preço em centavos (metade para o par) e escrito com ponto e duas casas, sem aspas.
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, ArredondarCentavos(preco), std::chars_format::fixed, 2);
  return "{\"produtoId\":" + nlohmann::json(produtoId).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
         ",\"preco\":" + std::string(buf, r.ptr) + "}";
}

void PedirCatalogoInteiro() {
  gCatalogoInteiro = true;
}
bool TomarPedidoCatalogoInteiro() {
  return gCatalogoInteiro.exchange(false);
}

void IniciarSincronia() {
  const std::string cursor = CursorCatalogo();
  const std::string empresa = SessaoEmpresaId();
  // A marca é da lista: só serve para a loja de que a lista é.
  if (cursor.empty() || empresa.empty() || empresa != EmpresaCatalogo())
    return;
  auto &e = Estado();
  if (e.rodando)
    return;
  if (e.fio.joinable())
    e.fio.join(); // a rodada anterior já acabou
  const uint64_t troca = TrocasCatalogo();
  TVarredura varredura;
  {
    std::lock_guard<std::mutex> g(e.trava);
    AcertarVistas(e);
    if (e.varredura.empresa == empresa && e.varredura.troca == troca)
      varredura = e.varredura.v;
  }
  e.parar = false;
  e.rodando = true;
  try {
    e.fio = std::thread([empresa, cursor, troca, varredura = std::move(varredura)] {
      Rodada(empresa, cursor, troca, varredura);
      Estado().rodando = false;
    });
  } catch (const std::system_error &ex) {
    e.rodando = false;
    RegistrarErroFundo(std::string("sincronia do catalogo: ") + ex.what());
  }
}

namespace {

// Um pedaço da entrega: no máximo `maximo` linhas, na ordem em que chegaram. A marca só anda com o último pedaço,
// quando todas as linhas já foram tomadas: uma gravação do cache no meio grava a marca de antes, nunca uma à frente das
// linhas que ele tem. gravar: este foi o último pedaço de uma entrega que trouxe alguma linha.
bool TomarPedaco(std::vector<TProduto> &linhas, size_t maximo, bool &gravar) {
  linhas.clear();
  gravar = false;
  auto &e = Estado();
  std::lock_guard<std::mutex> g(e.trava);
  TEntrega &en = e.entrega;
  if (!en.pronta)
    return false;
  // Linhas pedidas para outra loja, ou para uma lista que foi trocada depois: a marca não anda, e a lista em que
  // as linhas já contavam como aplicadas esquece as vistas e os carimbos.
  if (en.empresa != EmpresaCatalogo() || en.troca != TrocasCatalogo()) {
    if (e.trocaDasVistas == en.troca)
      EsquecerLinhas(e);
    e.entrega = TEntrega{};
    return false;
  }
  const size_t fim = en.tomadas + std::min(maximo, en.linhas.size() - en.tomadas);
  linhas.assign(std::make_move_iterator(en.linhas.begin() + static_cast<long>(en.tomadas)),
                std::make_move_iterator(en.linhas.begin() + static_cast<long>(fim)));
  en.tomadas = fim;
  en.comLinhas = en.comLinhas || !linhas.empty();
  if (en.tomadas < en.linhas.size())
    return true;
  DefinirCursorCatalogo(en.cursor);
  gravar = en.comLinhas;
  e.descarte = std::move(e.entrega);
  e.entrega = TEntrega{};
  return true;
}

bool MesclarEntregaDoFio(size_t maximo) {
  std::vector<TProduto> linhas;
  bool gravar = false;
  if (!TomarPedaco(linhas, maximo, gravar))
    return false;
  if (!linhas.empty())
    MesclarProdutos(linhas, EmpresaCatalogo());
  // A entrega inteira dentro, com alguma linha: o cache e a marca nova vão ao disco juntos.
  if (gravar)
    SalvarCatalogoAoFundo();
  return true;
}

} // namespace

bool AplicarCatalogoDoFio(std::vector<TProduto> &linhas) {
  bool gravar = false;
  return TomarPedaco(linhas, SIZE_MAX, gravar);
}

bool PassoCatalogo() {
  // Lida antes: a rodada entrega e só depois se dá por acabada, e a entrega é vista logo abaixo.
  const bool emCurso = SincroniaEmCurso();
  AvancarGravacaoCatalogo();
  const bool entregou = MesclarEntregaDoFio(kLinhasPorPasso);
  return emCurso || entregou || GravacaoCatalogoEmCurso();
}

void IniciarCargaCompleta() {
  const std::string empresa = SessaoEmpresaId();
  auto &e = Estado();
  if (empresa.empty() || e.baixando)
    return;
  {
    std::lock_guard<std::mutex> g(e.trava);
    if (e.carga.pronta)
      return;
  }
  if (e.fioCarga.joinable())
    e.fioCarga.join(); // a descida anterior já acabou
  e.baixando = true;
  try {
    e.fioCarga = std::thread([empresa] {
      auto &e = Estado();
      TEstadoSinc::TCarga c;
      try {
        c.ok = BaixarCargaCatalogo(empresa, c.carga, c.erro, &e.parar);
      } catch (const std::exception &ex) {
        c.erro = ex.what();
      }
      c.pronta = true;
      {
        std::lock_guard<std::mutex> g(e.trava);
        e.carga = std::move(c);
      }
      e.baixando = false;
    });
  } catch (const std::system_error &ex) {
    e.baixando = false;
    RegistrarErroFundo(std::string("re_sincronizar: ") + ex.what());
  }
}

bool AplicarCargaCompleta(bool &trocou, std::string &erro) {
  trocou = false;
  erro.clear();
  auto &e = Estado();
  TEstadoSinc::TCarga c;
  {
    std::lock_guard<std::mutex> g(e.trava);
    if (!e.carga.pronta)
      return false;
    c = std::move(e.carga);
    e.carga = {};
  }
  if (!c.ok) {
    erro = c.erro;
    return true;
  }
  if (c.carga.empresa != SessaoEmpresaId())
    return false;
  TrocarPelaCarga(std::move(c.carga));
  trocou = true;
  return true;
}

void LembrarCargaCompleta(const std::string &cursor, int64_t comeco, TCarimbosDaLista &&carimbos) {
  auto &e = Estado();
  std::lock_guard<std::mutex> g(e.trava);
  if (CarimboMaisNovo(cursor, e.recargaPedidaEm))
    e.recargaPedidaEm = cursor;
  AcertarVistas(e);
  e.carimbos = std::move(carimbos);
  e.varredura = {EmpresaCatalogo(), TrocasCatalogo(), {{}, kSemInstante, comeco}};
}

void DescartarSincronia() {
  auto &e = Estado();
  std::lock_guard<std::mutex> g(e.trava);
  // As linhas da entrega jogada fora já contavam como da lista.
  if (e.entrega.pronta && e.entrega.troca == e.trocaDasVistas)
    EsquecerLinhas(e);
  e.entrega = TEntrega{};
  e.varredura = {};
  e.recargaPedidaEm.clear();
  e.carga = {};
}

bool SincroniaEmCurso() {
  return Estado().rodando;
}

void AlterarPrecoNoCaixa(int posicao, double novoPreco) {
  if (posicao < 0 || posicao >= Catalogo.Count() || !(novoPreco > 0) || !Catalogo[posicao].preco_no_caixa)
    return;
  const double atual = Catalogo[posicao].preco;
  if (std::fabs(novoPreco - atual) < 0.005)
    return;
  // Um preço fora da faixa (um código bipado no campo do valor) não fica no caixa; o servidor decide.
  if (atual < 1.00 || (novoPreco >= atual / 10 && novoPreco <= atual * 10)) {
    AlterarProduto(posicao).preco = novoPreco;
    SalvarCatalogoAoFundo(); // uma falha fica no registro de eventos; o preço vale na memória
  }
  const std::string id = Catalogo[posicao].id;
  if (id.empty() || SessaoEmpresaId().empty())
    return;
  auto &e = Estado();
  JuntarEnviosAcabados(e, false);
  auto acabou = std::make_shared<std::atomic<bool>>(false);
  try {
    std::thread fio([id, novoPreco, acabou] {
      EnviarPreco(id, novoPreco);
      *acabou = true;
    });
    std::lock_guard<std::mutex> g(e.travaEnvios);
    e.envios.push_back({std::move(fio), acabou});
  } catch (const std::system_error &ex) {
    RegistrarErroFundo(std::string("preco-caixa nao subiu: ") + ex.what());
  }
}

void EsperarFiosCatalogo() {
  EsperarGravacaoCatalogo(); // o cache gravado ao fundo (o preço digitado, a entrega) também é deste módulo
  auto &e = Estado();
  if (e.fio.joinable())
    e.fio.join();
  if (e.fioCarga.joinable())
    e.fioCarga.join();
  JuntarEnviosAcabados(e, true);
}

void PararFiosCatalogo() {
  Estado().parar = true;
  EsperarFiosCatalogo();
  Estado().parar = false;
}
