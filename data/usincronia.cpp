#include "data/usincronia.h"

#include <nlohmann/json.hpp>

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
#include "core/uvigia.h"
#include "data/ucatalogocache.h"

namespace {

constexpr int kPagina = 1000;
constexpr int kMaxOffset = 50000; // 50 páginas por rodada
constexpr int kVoltaMinutos = 5;
constexpr size_t kMaxVistas = 20000;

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
  std::string empresa;
  uint64_t troca = 0;
};

struct TEstadoSinc {
  std::mutex trava; // a seção do catálogo: a entrega e as vistas
  TEntrega entrega;
  std::set<std::string> vistas; // "<id>|<atualizado_em normalizado>" já aplicados
  uint64_t trocaDasVistas = 0;  // a troca da lista em que as vistas valem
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
void Rodada(const std::string empresa, const std::string cursorInicial, uint64_t troca) {
  auto &e = Estado();
  try {
    std::string cursor = cursorInicial;
    const std::string limite = DeslocarCarimbo(cursorInicial, kVoltaMinutos);
    std::vector<TProduto> linhas;
    std::set<std::string> chaves;
    bool noLimite = false;
    for (int offset = 0;; offset += kPagina) {
      if (e.parar)
        return;
      std::string resposta, erro;
      int status = 0;
      // Num 401 renova a sessão e repete a página uma vez.
      if (!ChamarRestRenovando("GET", CaminhoSincronia(empresa, limite, offset), "", "", 30000, resposta, status,
                               erro) ||
          status != 200)
        return;
      const auto pagina = nlohmann::json::parse(resposta, nullptr, false);
      if (!pagina.is_array())
        return;
      std::vector<std::pair<TProduto, std::string>> novas;
      for (const auto &item : pagina) {
        if (!item.is_object())
          continue;
        std::string carimbo;
        if (auto c = item.find("atualizado_em"); c != item.end() && c->is_string())
          carimbo = c->get<std::string>();
        // Só um carimbo de verdade vira marca: ela vai para a URL e para o arquivo.
        if (!carimbo.empty() && CarimboValido(carimbo) && CarimboMaisNovo(carimbo, cursor))
          cursor = carimbo;
        TProduto p = LerProdutoJson(item);
        std::string chave = Chave(p, carimbo);
        novas.emplace_back(std::move(p), std::move(chave));
      }
      {
        // As já aplicadas, as que esperam na entrega e as já lidas nesta rodada não entram de novo.
        std::lock_guard<std::mutex> g(e.trava);
        for (auto &[p, chave] : novas) {
          if (e.vistas.count(chave) || e.entrega.chaves.count(chave) || !chaves.insert(chave).second)
            continue;
          linhas.push_back(std::move(p));
        }
      }
      if (static_cast<int>(pagina.size()) < kPagina)
        break;
      if (offset + kPagina >= kMaxOffset) {
        noLimite = true;
        break;
      }
    }
    // Parou no limite de páginas sem a marca andar além da janela de cinco minutos: a próxima rodada leria as
    // mesmas páginas para sempre (uma mudança em massa com o mesmo carimbo). Só a carga completa sai disso.
    if (noLimite && !CarimboMaisNovo(DeslocarCarimbo(cursor, kVoltaMinutos), limite)) {
      RegistrarErroFundo("sincronia do catalogo parada em " + std::to_string(kMaxOffset) +
                         " linhas com o mesmo carimbo: pedida a carga completa");
      PedirCatalogoInteiro();
    }
    if (linhas.empty() && !CarimboMaisNovo(cursor, cursorInicial))
      return;
    std::lock_guard<std::mutex> g(e.trava);
    TEntrega &en = e.entrega;
    if (en.pronta && en.empresa == empresa && en.troca == troca) {
      for (auto &p : linhas)
        en.linhas.push_back(std::move(p));
      en.chaves.merge(chaves);
      if (CarimboMaisNovo(cursor, en.cursor))
        en.cursor = cursor;
    } else {
      en.linhas = std::move(linhas);
      en.chaves = std::move(chaves);
      en.cursor = cursor;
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

std::string CaminhoSincronia(const std::string &empresaId, const std::string &limite, int offset) {
  return TCaminho::Tabela("produtos")
      .Select(kColunasProduto)
      .Eq("empresa_id", empresaId)
      .FiltroCarimbo("atualizado_em", "gt", limite)
      .Order("atualizado_em.asc,id.asc")
      .Limit(kPagina)
      .Offset(offset)
      .Texto();
}

std::string CorpoPrecoCaixa(const std::string &produtoId, double preco) {
  // O preço em centavos (metade para o par) e escrito com ponto e duas casas, sem aspas.
  const double centavos = std::nearbyint(preco * 100);
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, centavos / 100, std::chars_format::fixed, 2);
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
  {
    std::lock_guard<std::mutex> g(e.trava);
    AcertarVistas(e);
  }
  e.parar = false;
  e.rodando = true;
  const uint64_t troca = TrocasCatalogo();
  try {
    e.fio = std::thread([empresa, cursor, troca] {
      Rodada(empresa, cursor, troca);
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
  return true;
}

void DescartarSincronia() {
  auto &e = Estado();
  std::lock_guard<std::mutex> g(e.trava);
  e.entrega = TEntrega{};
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
  JuntarEnviosAcabados(e, true);
}

void PararFiosCatalogo() {
  Estado().parar = true;
  EsperarFiosCatalogo();
  Estado().parar = false;
}
