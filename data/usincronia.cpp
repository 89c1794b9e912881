#include "data/usincronia.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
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

namespace {

constexpr int kPaginaPadrao = 1000;
constexpr int kMaxPaginas = 50; // por rodada, contando as das multidões
std::atomic<int> gPagina{kPaginaPadrao};
constexpr int kVoltaMinutos = 5;
constexpr size_t kMaxVistas = 20000;
constexpr size_t kMaxIdMultidao = 64; // o id vai na URL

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

// ---- o estado entre o fio e o fio principal ----

// Uma entrega do fio: as linhas de uma ou mais rodadas, com a loja e a troca da lista em que foram pedidas.
struct TEntrega {
  bool pronta = false;
  std::vector<TProduto> linhas;
  std::set<std::string> chaves; // as chaves vistas dessas linhas: entram nas vistas só quando a entrega é tomada
  std::string cursor;
  std::vector<TMultidao> multidoes; // as da última rodada entregue
  std::string empresa;
  uint64_t troca = 0;
};

// Onde a janela parou no limite de páginas sem andar a marca, para a rodada seguinte da mesma loja e da mesma lista:
// ate é a última linha lida pela janela (as que vêm antes dela na ordem da janela já foram lidas).
struct TRetomada {
  std::string empresa;
  uint64_t troca = 0;
  TMultidao ate; // carimbo vazio = a próxima rodada lê a janela do começo
};

struct TEstadoSinc {
  std::mutex trava; // a seção do catálogo: a entrega, as vistas e a retomada
  TEntrega entrega;
  TRetomada retomada;
  std::set<std::string> vistas; // "<id>|<atualizado_em normalizado>" já aplicados
  uint64_t trocaDasVistas = 0;  // a troca da lista em que as vistas valem
  std::string recargaPedidaEm;  // a marca parada que já pediu a carga completa: a mesma não pede de novo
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

// As vistas são de uma lista: trocada a lista inteira, começam do zero. Sob a trava.
void AcertarVistas(TEstadoSinc &e) {
  const uint64_t troca = TrocasCatalogo();
  if (e.trocaDasVistas != troca) {
    e.vistas.clear();
    e.trocaDasVistas = troca;
  }
}

std::string Chave(const TProduto &p, const std::string &carimbo) {
  return p.id + "|" + NormalizarCarimbo(carimbo);
}

// Uma rodada: busca as páginas e entrega tudo de uma vez; qualquer falha não entrega nada.
class TRodada {
public:
  TRodada(std::string empresa, std::string cursor, const std::vector<TMultidao> &multidoes, uint64_t troca,
          TMultidao retomada)
      : empresa_(std::move(empresa)), cursorInicial_(std::move(cursor)), troca_(troca), cursor_(cursorInicial_),
        limite_(DeslocarCarimbo(cursorInicial_, kVoltaMinutos)), pagina_(gPagina), retomada_(std::move(retomada)) {
    // A multidão que a janela deixou para trás não precisa mais de filtro.
    for (const auto &m : multidoes)
      if (CarimboMaisNovo(m.carimbo, limite_))
        multidoes_.push_back(m);
    mudou_ = multidoes_.size() != multidoes.size();
  }

  // false = uma falha: nada é entregue.
  bool Rodar() {
    // A janela da marca (a forma de sempre), sem os carimbos das multidões. Com retomada, começa depois da linha em
    // que a rodada anterior parou: uma janela com mais páginas do que cabem numa rodada (lotes em massa além das
    // multidões que cabem na URL) seria relida do começo a cada rodada e nunca chegaria ao que mudou depois dela.
    std::string inicio = limite_;
    if (!retomada_.carimbo.empty() && !Retomar(inicio))
      return false;
    std::vector<std::string> lidos; // carimbos normalizados do que a janela trouxe, em ordem
    for (int offset = 0;;) {
      if (paginas_ >= kMaxPaginas) {
        janelaNoLimite_ = true;
        break;
      }
      std::vector<std::string> fora;
      for (const auto &m : multidoes_)
        fora.push_back(m.carimbo);
      std::vector<TLida> lidas;
      if (!Buscar(CaminhoSincronia(empresa_, inicio, offset, fora), lidas))
        return false;
      for (const auto &l : lidas)
        lidos.push_back(NormalizarCarimbo(l.carimbo));
      if (!lidas.empty())
        ultima_ = {lidas.back().carimbo, lidas.back().id, false};
      offset += static_cast<int>(lidas.size());
      if (static_cast<int>(lidas.size()) < pagina_)
        break;
      // Uma página cheia de um carimbo só é uma mudança em massa: relida a cada rodada, nunca sairia da janela.
      // Fica de fora dela e o resto do carimbo vem pelo id.
      if (!NovaMultidao(lidas))
        continue;
      // O deslocamento conta só o que a janela filtrada ainda tem antes daqui: as linhas lidas de todo carimbo que
      // agora fica de fora (não só o novo) saem da conta, senão as seguintes a elas escapariam.
      std::set<std::string> deFora;
      for (const auto &m : multidoes_)
        deFora.insert(NormalizarCarimbo(m.carimbo));
      offset =
          static_cast<int>(std::count_if(lidos.begin(), lidos.end(), [&](const auto &c) { return !deFora.count(c); }));
      if (!LerMultidao(multidoes_.back()))
        return false;
    }
    for (auto &m : multidoes_)
      if (!m.completa && !LerMultidao(m))
        return false;
    return true;
  }

  // Parou no limite de páginas sem a marca andar além da janela e sem multidão a seguir: a janela está cheia de
  // carimbos diferentes e a próxima rodada, do limite, leria as mesmas páginas. A rodada pede a carga completa (uma
  // vez por marca) e a próxima continua de onde esta parou.
  bool Parada() const {
    return janelaNoLimite_ && !andouMultidao_ && !CarimboMaisNovo(DeslocarCarimbo(cursor_, kVoltaMinutos), limite_);
  }

  // De onde a próxima rodada continua a janela: só da parada, que leria as mesmas páginas de novo, e quando a
  // última linha vai na URL. As outras começam do limite, e a janela inteira continua sendo relida.
  TMultidao Retomada() const {
    if (!Parada() || !CarimboValido(ultima_.carimbo) || ultima_.ultimoId.empty() ||
        ultima_.ultimoId.size() > kMaxIdMultidao)
      return {};
    return ultima_;
  }

  const std::string empresa_, cursorInicial_;
  const uint64_t troca_;
  std::string cursor_;
  std::vector<TProduto> linhas_;
  std::set<std::string> chaves_;
  std::vector<TMultidao> multidoes_;
  bool mudou_ = false; // as multidões mudaram: vale uma entrega mesmo sem linhas

private:
  struct TLida {
    std::string carimbo, id;
  };

  bool Buscar(const std::string &caminho, std::vector<TLida> &lidas) {
    auto &e = Estado();
    if (e.parar)
      return false;
    ++paginas_;
    std::string resposta, erro;
    int status = 0;
    // Num 401 renova a sessão e repete a página uma vez.
    if (!ChamarRestRenovando("GET", caminho, "", "", 30000, resposta, status, erro) || status != 200)
      return false;
    const auto pagina = nlohmann::json::parse(resposta, nullptr, false);
    if (!pagina.is_array())
      return false;
    std::vector<std::pair<TProduto, std::string>> novas;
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
      novas.emplace_back(std::move(p), std::move(chave));
    }
    // As já aplicadas, as que esperam na entrega e as já lidas nesta rodada não entram de novo. A entrega que
    // espera só conta quando é desta loja e desta lista: outra será jogada fora, e a multidão lida aqui daria as
    // linhas por chegadas sem que chegassem.
    std::lock_guard<std::mutex> g(e.trava);
    const bool daMesmaLista = e.entrega.pronta && e.entrega.empresa == empresa_ && e.entrega.troca == troca_;
    for (auto &[p, chave] : novas) {
      if (e.vistas.count(chave) || (daMesmaLista && e.entrega.chaves.count(chave)) || !chaves_.insert(chave).second)
        continue;
      linhas_.push_back(std::move(p));
    }
    return true;
  }

  // A página inteira num carimbo só, que ainda não é multidão e pode ir para a URL.
  bool NovaMultidao(const std::vector<TLida> &lidas) {
    if (lidas.empty() || multidoes_.size() >= kMaxMultidoes)
      return false;
    const TLida &ultima = lidas.back();
    if (!CarimboValido(ultima.carimbo) || ultima.id.empty() || ultima.id.size() > kMaxIdMultidao)
      return false;
    const std::string carimbo = NormalizarCarimbo(ultima.carimbo);
    for (const auto &l : lidas)
      if (NormalizarCarimbo(l.carimbo) != carimbo)
        return false;
    for (const auto &m : multidoes_)
      if (NormalizarCarimbo(m.carimbo) == carimbo)
        return false;
    multidoes_.push_back({ultima.carimbo, ultima.id, false});
    mudou_ = true;
    return true;
  }

  // O resto do carimbo em que a janela parou, pelo id (o de uma multidão fica com ela); a janela segue depois dele.
  // Ids que não andam (não cabem na URL) não têm como continuar: a janela volta a ser lida do começo.
  bool Retomar(std::string &inicio) {
    ultima_ = retomada_;
    const std::string carimbo = NormalizarCarimbo(retomada_.carimbo);
    for (const auto &m : multidoes_)
      if (NormalizarCarimbo(m.carimbo) == carimbo) {
        inicio = retomada_.carimbo;
        return true;
      }
    while (paginas_ < kMaxPaginas) {
      bool cheia = false, andou = false;
      if (!PaginaDoCarimbo(ultima_, cheia, andou))
        return false;
      if (!cheia) {
        inicio = retomada_.carimbo;
        return true;
      }
      if (!andou) {
        ultima_ = {};
        return true;
      }
    }
    return true; // sem páginas para a janela: a próxima rodada continua deste carimbo
  }

  // O resto de um carimbo, pelo id: a linha mudada no meio sai do carimbo e a seguinte não escapa, como
  // escaparia num deslocamento.
  bool LerMultidao(TMultidao &m) {
    while (!m.completa && paginas_ < kMaxPaginas) {
      bool cheia = false, andou = false;
      if (!PaginaDoCarimbo(m, cheia, andou))
        return false;
      andouMultidao_ = mudou_ = true;
      // Uma página cheia que não anda o id (ids que não cabem na URL) não tem como continuar.
      m.completa = !cheia || !andou;
    }
    return true;
  }

  // Uma página do carimbo depois de m.ultimoId, que anda até o maior id lido que cabe na URL. cheia: a página veio
  // cheia (pode haver mais); andou: o id andou.
  bool PaginaDoCarimbo(TMultidao &m, bool &cheia, bool &andou) {
    std::vector<TLida> lidas;
    const std::string antes = m.ultimoId;
    if (!Buscar(CaminhoMultidao(empresa_, m.carimbo, m.ultimoId), lidas))
      return false;
    for (const auto &l : lidas)
      if (!l.id.empty() && l.id.size() <= kMaxIdMultidao && l.id > m.ultimoId)
        m.ultimoId = l.id;
    cheia = static_cast<int>(lidas.size()) >= pagina_;
    andou = antes != m.ultimoId;
    return true;
  }

  const std::string limite_;
  const int pagina_;
  const TMultidao retomada_;
  TMultidao ultima_; // a última linha lida pela janela (ou pela retomada)
  int paginas_ = 0;
  bool janelaNoLimite_ = false;
  bool andouMultidao_ = false;
};

void Rodada(const std::string empresa, const std::string cursorInicial, const std::vector<TMultidao> multidoes,
            uint64_t troca, const TMultidao retomada) {
  auto &e = Estado();
  try {
    TRodada r(empresa, cursorInicial, multidoes, troca, retomada);
    if (!r.Rodar())
      return;
    {
      std::lock_guard<std::mutex> g(e.trava);
      e.retomada = {empresa, troca, r.Retomada()};
    }
    if (r.Parada()) {
      bool pedir = false;
      {
        // Uma vez por marca parada: depois da carga, a mesma janela cheia não pede outra.
        std::lock_guard<std::mutex> g(e.trava);
        pedir = CarimboMaisNovo(r.cursor_, e.recargaPedidaEm);
        if (pedir)
          e.recargaPedidaEm = r.cursor_;
      }
      if (pedir) {
        RegistrarErroFundo("sincronia do catalogo parada em " + std::to_string(kMaxPaginas) +
                           " paginas com a marca na mesma janela: pedida a carga completa");
        PedirCatalogoInteiro();
      }
    }
    if (r.linhas_.empty() && !r.mudou_ && !CarimboMaisNovo(r.cursor_, cursorInicial))
      return;
    std::lock_guard<std::mutex> g(e.trava);
    TEntrega &en = e.entrega;
    if (en.pronta && en.empresa == empresa && en.troca == troca) {
      for (auto &p : r.linhas_)
        en.linhas.push_back(std::move(p));
      en.chaves.merge(r.chaves_);
      if (CarimboMaisNovo(r.cursor_, en.cursor))
        en.cursor = r.cursor_;
    } else {
      en.linhas = std::move(r.linhas_);
      en.chaves = std::move(r.chaves_);
      en.cursor = r.cursor_;
      en.empresa = empresa;
      en.troca = troca;
    }
    en.multidoes = std::move(r.multidoes_);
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

std::string DeslocarCarimbo(std::string_view c, int minutos) {
  if (c.size() < 19 || c[4] != '-' || c[10] != 'T')
    return std::string(c);
  int a, m, d, h, n, s;
  if (!LerInteiro(c, 0, 4, a) || !LerInteiro(c, 5, 2, m) || !LerInteiro(c, 8, 2, d) || !LerInteiro(c, 11, 2, h) ||
      !LerInteiro(c, 14, 2, n) || !LerInteiro(c, 17, 2, s))
    return std::string(c);
  if (a <= 1999 || m < 1 || m > 12 || d < 1 || d > 31 || h > 23 || n > 59 || s > 59)
    return std::string(c);
  const long long dias = DiasDeData(a, static_cast<unsigned>(m), static_cast<unsigned>(d));
  {
    long long a2;
    unsigned m2, d2;
    DataDeDias(dias, a2, m2, d2);
    if (d2 != static_cast<unsigned>(d)) // 30 de fevereiro e afins
      return std::string(c);
  }
  // O instante em UTC: a hora local menos o fuso.
  long long seg = dias * 86400 + h * 3600 + n * 60 + s;
  seg -= static_cast<long long>(FusoEmMinutos(c.substr(19))) * 60;
  seg -= static_cast<long long>(minutos) * 60;
  long long diasR = seg >= 0 ? seg / 86400 : (seg - 86399) / 86400;
  const long long resto = seg - diasR * 86400;
  long long aR;
  unsigned mR, dR;
  DataDeDias(diasR, aR, mR, dR);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02lld:%02lld:%02lld+00:00", aR, mR, dR, resto / 3600,
                resto / 60 % 60, resto % 60);
  return buf;
}

std::string CaminhoSincronia(const std::string &empresaId, const std::string &limite, int offset,
                             const std::vector<std::string> &fora) {
  TCaminho c = TCaminho::Tabela("produtos");
  c.Select(kColunasProduto).Eq("empresa_id", empresaId).FiltroCarimbo("atualizado_em", "gt", limite);
  for (const auto &carimbo : fora)
    c.FiltroCarimbo("atualizado_em", "neq", carimbo);
  return c.Order("atualizado_em.asc,id.asc").Limit(gPagina).Offset(offset).Texto();
}

std::string CaminhoMultidao(const std::string &empresaId, const std::string &carimbo, const std::string &depoisDoId) {
  return TCaminho::Tabela("produtos")
      .Select(kColunasProduto)
      .Eq("empresa_id", empresaId)
      .FiltroCarimbo("atualizado_em", "eq", carimbo)
      .Filtro("id", "gt", depoisDoId)
      .Order("id.asc")
      .Limit(gPagina)
      .Texto();
}

int PaginaSincronia() {
  return gPagina;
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
  TMultidao retomada;
  {
    std::lock_guard<std::mutex> g(e.trava);
    AcertarVistas(e);
    if (e.retomada.empresa == empresa && e.retomada.troca == troca)
      retomada = e.retomada.ate;
  }
  e.parar = false;
  e.rodando = true;
  try {
    e.fio = std::thread([empresa, cursor, multidoes = MultidoesCatalogo(), troca, retomada] {
      Rodada(empresa, cursor, multidoes, troca, retomada);
      Estado().rodando = false;
    });
  } catch (const std::system_error &ex) {
    e.rodando = false;
    RegistrarErroFundo(std::string("sincronia do catalogo: ") + ex.what());
  }
}

bool AplicarCatalogoDoFio(std::vector<TProduto> &linhas) {
  linhas.clear();
  auto &e = Estado();
  std::lock_guard<std::mutex> g(e.trava);
  if (!e.entrega.pronta)
    return false;
  TEntrega en = std::move(e.entrega);
  e.entrega = TEntrega{};
  // Linhas pedidas para outra loja, ou para uma lista que foi trocada depois: a marca e as vistas não andam.
  if (en.empresa != EmpresaCatalogo() || en.troca != TrocasCatalogo())
    return false;
  AcertarVistas(e);
  for (const auto &chave : en.chaves) {
    if (e.vistas.size() > kMaxVistas)
      e.vistas.clear();
    e.vistas.insert(chave);
  }
  linhas = std::move(en.linhas);
  DefinirCursorCatalogo(en.cursor);
  DefinirMultidoesCatalogo(std::move(en.multidoes));
  return true;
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

void LembrarCargaCompleta(const std::string &cursor, const std::vector<std::string> &vistas) {
  auto &e = Estado();
  std::lock_guard<std::mutex> g(e.trava);
  if (CarimboMaisNovo(cursor, e.recargaPedidaEm))
    e.recargaPedidaEm = cursor;
  AcertarVistas(e);
  for (const auto &chave : vistas) {
    if (e.vistas.size() > kMaxVistas)
      break;
    e.vistas.insert(chave);
  }
}

void DescartarSincronia() {
  auto &e = Estado();
  std::lock_guard<std::mutex> g(e.trava);
  e.entrega = TEntrega{};
  e.retomada = {};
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
    SalvarCatalogo(); // uma falha fica no registro de eventos; o preço vale na memória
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
