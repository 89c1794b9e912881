#include "data/ujanela.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

#include "core/net/uapi.h"
#include "core/net/usessao.h"
#include "platform/clock.h"

namespace {

constexpr int kVoltaMinutos = 5;
constexpr int64_t kUsPorSegundo = 1000000;
constexpr int64_t kVoltaUs = kVoltaMinutos * 60 * kUsPorSegundo;
// A folga sobre o relógio do servidor medido: o "Date" vem em segundos inteiros, e o relógio do banco, que carimba,
// não é o do servidor web que responde.
constexpr int64_t kFolgaRelogioUs = 5 * kUsPorSegundo;
constexpr int kTempoPaginaMs = 30000;

// O id de uma linha como vai na ordem do servidor; vazio quando ela não tem um.
std::string IdDaLinha(const nlohmann::json &linha) {
  const auto it = linha.find("id");
  if (it == linha.end())
    return {};
  if (it->is_string())
    return it->get<std::string>();
  return it->is_number() ? it->dump() : std::string();
}

// A linha lida vai na URL da página seguinte: só um carimbo de verdade e um id que cabe.
bool Retomavel(const TLinhaLida &l) {
  return !l.carimbo.empty() && !l.id.empty() && l.id.size() <= kMaxIdNaUrl;
}

// Uma página da janela: 200 com uma lista, ou false. Num 401 renova a sessão e repete uma vez.
bool Buscar(const std::string &caminho, const std::atomic<bool> *parar, nlohmann::json &pagina) {
  if (parar && *parar)
    return false;
  std::string resposta, erro;
  int status = 0;
  if (!ChamarRestRenovando("GET", caminho, "", "", kTempoPaginaMs, resposta, status, erro) || status != 200)
    return false;
  pagina = nlohmann::json::parse(resposta, nullptr, false);
  return pagina.is_array();
}

} // namespace

// A promessa da janela: uma mudança que fica visível no servidor até cinco minutos depois do seu carimbo (o banco
// carimba a linha quando a transação começa; uma importação grande grava minutos depois) chega ao caixa, faça o caixa
// o que fizer nesse meio tempo: rodando, fechado, sem internet, reiniciado, com um novo login ou uma carga completa.
//
// Como: a janela é lida em varreduras, cada uma da sua chave de partida até o fim, em ordem de (carimbo, id), de
// rodada em rodada, sempre da última linha lida. Uma varredura lê toda linha já visível quando ela começou e com
// carimbo depois da partida. Uma mudança que fica visível depois de a varredura k começar (em T) tem carimbo de T
// menos cinco minutos em diante, e a varredura seguinte parte do mais cedo entre a marca e T menos cinco minutos (e
// a folga do relógio): ela a lê. A marca só é a partida quando é a mais cedo, e então uma linha com carimbo até ela,
// visível depois de T, teria chegado mais de cinco minutos atrasada. A carga completa conta como uma varredura que
// começou quando ela começou.
//
// O que a regra lê sobrevive ao que a promessa sobrevive: o começo da última varredura inteira (`anterior`) é da lista,
// como a marca, e vai ao disco junto com ela, depois do cache que tem o que essa varredura leu; uma partida, um novo
// login e uma carga começam dali como o caixa rodando começaria. Só uma marca guardada sem ele (um arquivo de antes)
// parte de cinco minutos antes da marca.
//
// O resto segue daí: o caixa quieto, cinco minutos depois da marca no relógio do começo da varredura anterior, parte
// da marca e lê uma página; uma leitura longa (uma hora sem internet) não é lida de novo, a seguinte parte de cinco
// minutos antes do começo dela; e a chave (carimbo, id) deixa uma linha apagada ou mudada no meio sem tirar outra do
// lugar, e um carimbo de muitas linhas seguir pelo id como qualquer outro.
TChave Partir(const TVarredura &v, const std::string &cursor, int64_t anterior) {
  if (!v.ate.carimbo.empty())
    return v.ate;
  int64_t marca = 0;
  if (anterior == kSemInstante || !MicrossegundosDoCarimbo(cursor, marca))
    return {DeslocarCarimbo(cursor, kVoltaMinutos), ""};
  const int64_t limite = anterior - kVoltaUs - kFolgaRelogioUs;
  if (marca <= limite)
    return {cursor, ""};
  // Em segundos inteiros, para baixo: nunca depois do limite.
  const int64_t segundos = limite >= 0 ? limite / kUsPorSegundo : -((-limite + kUsPorSegundo - 1) / kUsPorSegundo);
  return {CarimboDeMicrossegundos(segundos * kUsPorSegundo), ""};
}

TComecoNoServidor::TComecoNoServidor() : tick_(plat::GetTickCount64()) {}

int64_t TComecoNoServidor::Medir() const {
  const auto passado = static_cast<int64_t>(plat::GetTickCount64() - tick_);
  const auto agora = static_cast<int64_t>(std::floor(plat::UnixSeconds(AgoraServidorUtcMedido()) * 1e6));
  return agora - passado * 1000;
}

size_t TCarimbosDaLista::Achar(std::string_view id) const {
  const auto fim = entradas_.begin() + static_cast<std::ptrdiff_t>(ordenadas_);
  const auto it =
      std::lower_bound(entradas_.begin(), fim, id, [this](const TEntrada &e, std::string_view x) { return Id(e) < x; });
  return it != fim && Id(*it) == id ? static_cast<size_t>(it - entradas_.begin()) : std::string::npos;
}

void TCarimbosDaLista::Guardar(std::string_view id, std::string_view carimbo) {
  int64_t us = kSemInstante;
  MicrossegundosDoCarimbo(carimbo, us);
  GuardarInstante(id, us);
}

void TCarimbosDaLista::GuardarInstante(std::string_view id, int64_t us) {
  // Um id maior não entra: a linha volta a cada leitura.
  if (id.empty() || id.size() > kMaxIdNaUrl || ids_.size() + id.size() > UINT32_MAX)
    return;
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
    if ((it + 1 == entradas_.end() || Id(it[1]) != Id(*it)) && it->us != kSemInstante)
      *fim++ = *it;
  entradas_.erase(fim, entradas_.end());
  std::inplace_merge(entradas_.begin(), entradas_.begin() + static_cast<std::ptrdiff_t>(ordenadas_), entradas_.end(),
                     porId);
  ordenadas_ = entradas_.size();
}

int64_t TCarimbosDaLista::Instante(std::string_view id) const {
  const size_t i = Achar(id);
  return i == std::string::npos ? kSemInstante : entradas_[i].us;
}

bool TCarimbosDaLista::Tem(std::string_view id, std::string_view carimbo) const {
  int64_t us = 0;
  return MicrossegundosDoCarimbo(carimbo, us) && us != kSemInstante && Instante(id) == us;
}

TVarredura TEstadoJanela::Varredura(const std::string &empresa, uint64_t troca) const {
  return empresa == empresa_ && troca == troca_ ? varredura_ : TVarredura{};
}

bool TEstadoJanela::Guardar(const std::string &empresa, uint64_t troca, const TRodadaJanela &r) {
  empresa_ = empresa;
  troca_ = troca;
  varredura_ = r.varredura;
  if (!r.parada || !CarimboMaisNovo(r.cursor, paradaEm_))
    return false;
  paradaEm_ = r.cursor;
  return true;
}

void TEstadoJanela::JaParadaEm(const std::string &cursor) {
  if (CarimboMaisNovo(cursor, paradaEm_))
    paradaEm_ = cursor;
}

bool TEstadoJanela::Tem(uint64_t troca, std::string_view id, int64_t us) const {
  return troca == trocaDosCarimbos_ && us != kSemInstante && carimbos_.Instante(id) == us;
}

void TEstadoJanela::Recomecar(uint64_t troca, TCarimbosDaLista carimbos) {
  carimbos_ = std::move(carimbos);
  trocaDosCarimbos_ = troca;
}

void TEstadoJanela::Esquecer() {
  *this = TEstadoJanela{};
}

bool RodarJanela(const TTabelaJanela &t, const TVarredura &v, const std::string &cursor, int64_t anterior,
                 const std::function<void(std::vector<TLinhaLida> &)> &aoPagina, TRodadaJanela &r) {
  r = TRodadaJanela{};
  r.cursor = cursor;
  r.varredura = v;
  int64_t maisNovo = kSemInstante;
  MicrossegundosDoCarimbo(cursor, maisNovo);
  const bool nova = v.ate.carimbo.empty();
  TChave chave = Partir(v, cursor, anterior);
  const TComecoNoServidor comeco;
  for (int paginas = 0; paginas < t.maxPaginas; ++paginas) {
    nlohmann::json pagina;
    if (!Buscar(t.caminho(chave), t.parar, pagina))
      return false;
    if (nova && paginas == 0)
      r.varredura.comeco = comeco.Medir();
    std::vector<TLinhaLida> lidas;
    lidas.reserve(pagina.size());
    for (const auto &item : pagina) {
      if (!item.is_object())
        continue;
      TLinhaLida l;
      l.objeto = &item;
      l.id = IdDaLinha(item);
      // Só um carimbo de verdade vira marca ou chave: ele vai para a URL e para o arquivo.
      if (const auto c = item.find("atualizado_em"); c != item.end() && c->is_string()) {
        const auto &texto = c->get_ref<const std::string &>();
        int64_t us = 0;
        if (CarimboValido(texto) && MicrossegundosDoCarimbo(texto, us)) {
          l.carimbo = texto;
          l.us = us;
          if (maisNovo == kSemInstante || us > maisNovo) {
            maisNovo = us;
            r.cursor = texto;
          }
        }
      }
      lidas.push_back(std::move(l));
    }
    // A página seguinte continua da última linha que vai na URL.
    const auto ultima = std::find_if(lidas.rbegin(), lidas.rend(), Retomavel);
    const bool fim = static_cast<int>(lidas.size()) < t.pagina;
    TChave proxima = ultima == lidas.rend() ? TChave{} : TChave{ultima->carimbo, ultima->id};
    aoPagina(lidas);
    if (fim) { // o fim da janela: a varredura inteira
      r.inteira = r.varredura.comeco;
      r.varredura = {};
      return true;
    }
    // Nenhuma linha de onde continuar, ou a mesma de onde esta partiu: a janela não tem como seguir, e a próxima
    // rodada leria as mesmas páginas.
    if (proxima.carimbo.empty() || proxima == chave) {
      r.parada = true;
      r.varredura = {};
      return true;
    }
    chave = std::move(proxima);
  }
  r.varredura.ate = chave; // a próxima rodada continua daqui
  return true;
}

TFimCarga LerPorId(const TCargaPorId &c, const std::function<void(const nlohmann::json &pagina)> &aoPagina,
                   int64_t &comeco, int &status, std::string &erro) {
  comeco = kSemInstante;
  status = 0;
  erro.clear();
  const TComecoNoServidor relogio;
  std::string depoisDoId; // vazio = a primeira página
  for (int n = 0; c.maxPaginas <= 0 || n < c.maxPaginas; ++n) {
    if (c.parar && *c.parar)
      return TFimCarga::Parada;
    const std::string caminho = c.caminho(depoisDoId);
    std::string resposta;
    const bool ok = c.renovar ? ChamarRestRenovando("GET", caminho, "", "", kTempoPaginaMs, resposta, status, erro)
                              : ChamarRestPadrao("GET", caminho, "", "", resposta, status, erro);
    if (!ok)
      return TFimCarga::Falhou;
    if (status != 200)
      return TFimCarga::Status;
    if (depoisDoId.empty())
      comeco = relogio.Medir();
    const auto pagina = nlohmann::json::parse(resposta, nullptr, false);
    if (!pagina.is_array()) // resposta cortada ou estranha: não é o fim da lista
      return TFimCarga::Invalida;
    aoPagina(pagina);
    if (static_cast<int>(pagina.size()) < c.pagina)
      return TFimCarga::Completa;
    // A página cheia segue do último id; sem um que ande (ou que caiba na URL), a carga não tem como seguir.
    std::string ultimo;
    for (auto it = pagina.rbegin(); it != pagina.rend(); ++it)
      if (it->is_object()) {
        ultimo = IdDaLinha(*it);
        break;
      }
    if (ultimo.empty() || ultimo.size() > kMaxIdNaUrl || ultimo == depoisDoId)
      return TFimCarga::Invalida;
    depoisDoId = std::move(ultimo);
  }
  return TFimCarga::Completa;
}
