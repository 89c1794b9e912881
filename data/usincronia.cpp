#include "data/usincronia.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "core/net/ucaminho.h"
#include "core/net/usessao.h"
#include "core/utexto.h"
#include "core/uvigia.h"
#include "data/ucatalogocache.h"
#include "data/ucatalogoservidor.h"

namespace {

constexpr int kPaginaPadrao = 1000;
constexpr int kMaxPaginas = 50; // por rodada
std::atomic<int> gPagina{kPaginaPadrao};
constexpr size_t kLinhasPorPasso = 2000; // da entrega, por passo do fio principal: poucos milissegundos

// ---- o estado entre o fio e o fio principal ----

// Uma entrega do fio: as linhas de uma ou mais rodadas, com a loja e a troca da lista em que foram pedidas.
struct TEntrega {
  bool pronta = false;
  std::vector<TProduto> linhas;
  size_t tomadas = 0;     // as linhas da frente que o fio principal já tomou (a entrega vai aos pedaços)
  bool comLinhas = false; // alguma linha já foi tomada: no fim, o cache é gravado
  std::string cursor;
  int64_t varredura = kSemInstante; // o começo da última varredura inteira que estas linhas completam
  std::string empresa;
  uint64_t troca = 0;
};

struct TEstadoSinc {
  std::mutex trava; // a seção do catálogo: a entrega e a janela
  TEntrega entrega;
  TEntrega descarte; // a última entrega aplicada inteira, que o fio desfaz na rodada seguinte
  TEstadoJanela janela;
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

// Os carimbos são de uma lista: trocada a lista inteira (um cache lido, que não os guarda), começam do zero. Sob a
// trava, no fio principal.
void AcertarCarimbos(TEstadoSinc &e) {
  if (e.janela.TrocaDosCarimbos() != TrocasCatalogo())
    e.janela.Recomecar(TrocasCatalogo());
}

TTabelaJanela TabelaProdutos(const std::string &empresa) {
  TTabelaJanela t;
  t.pagina = gPagina;
  t.maxPaginas = kMaxPaginas;
  t.caminho = [empresa](const TChave &depoisDe) { return CaminhoSincronia(empresa, depoisDe.carimbo, depoisDe.id); };
  t.parar = &Estado().parar;
  return t;
}

// Uma rodada: lê a janela página a página (data/ujanela) e entrega tudo de uma vez; qualquer falha não entrega nada e
// deixa a varredura como estava.
void Rodada(const std::string empresa, const std::string cursorInicial, int64_t anterior, uint64_t troca,
            TVarredura varredura) {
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
    std::vector<TProduto> linhas;
    std::vector<int64_t> instantes; // o carimbo de cada linha, na mesma ordem
    const auto aoPagina = [&](std::vector<TLinhaLida> &lidas) {
      std::vector<TProduto> produtos;
      produtos.reserve(lidas.size());
      for (const auto &l : lidas)
        produtos.push_back(LerProdutoJson(*l.objeto));
      // O que a lista já tem (aplicado ou esperando na entrega: o mesmo id com o mesmo carimbo) não entra de novo.
      // Outra lista: a entrega será jogada fora de todo jeito.
      std::lock_guard<std::mutex> g(e.trava);
      for (size_t i = 0; i < lidas.size(); ++i) {
        if (e.janela.Tem(troca, produtos[i].id, lidas[i].us))
          continue;
        linhas.push_back(std::move(produtos[i]));
        instantes.push_back(lidas[i].us);
      }
    };
    TRodadaJanela r;
    if (!RodarJanela(TabelaProdutos(empresa), varredura, cursorInicial, anterior, aoPagina, r))
      return;
    bool pedir = false;
    {
      // Uma vez por marca parada: depois da carga, a mesma janela que não segue não pede outra.
      std::lock_guard<std::mutex> g(e.trava);
      pedir = e.janela.Guardar(empresa, troca, r);
    }
    if (pedir) {
      RegistrarErroFundo("sincronia do catalogo parada: nenhuma linha de uma pagina cheia serve para continuar; "
                         "pedida a carga completa");
      PedirCatalogoInteiro();
    }
    // Nada novo e nenhuma varredura acabada: nada a entregar.
    if (linhas.empty() && !CarimboMaisNovo(r.cursor, cursorInicial) && r.inteira == kSemInstante)
      return;
    std::lock_guard<std::mutex> g(e.trava);
    // As linhas entregues já contam como da lista: a rodada seguinte não as traz de novo enquanto esperam o fio
    // principal. A entrega jogada fora esquece os carimbos (AplicarCatalogoDoFio, DescartarSincronia).
    e.janela.Entregues(troca, linhas, instantes);
    TEntrega &en = e.entrega;
    if (!(en.pronta && en.empresa == empresa && en.troca == troca)) {
      en = TEntrega{}; // a que esperava, se havia, era de outra loja ou lista, com o que já foi tomado dela
      en.cursor = r.cursor;
      en.empresa = empresa;
      en.troca = troca;
    } else if (CarimboMaisNovo(r.cursor, en.cursor)) {
      en.cursor = r.cursor;
    }
    for (auto &p : linhas)
      en.linhas.push_back(std::move(p));
    if (r.inteira != kSemInstante)
      en.varredura = r.inteira;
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
  const int64_t anterior = ComecoVarreduraCatalogo();
  TVarredura varredura;
  {
    std::lock_guard<std::mutex> g(e.trava);
    AcertarCarimbos(e);
    varredura = e.janela.Varredura(empresa, troca);
  }
  e.parar = false;
  e.rodando = true;
  try {
    e.fio = std::thread([empresa, cursor, anterior, troca, varredura = std::move(varredura)] {
      Rodada(empresa, cursor, anterior, troca, varredura);
      Estado().rodando = false;
    });
  } catch (const std::system_error &ex) {
    e.rodando = false;
    RegistrarErroFundo(std::string("sincronia do catalogo: ") + ex.what());
  }
}

namespace {

// A partida de uma varredura nova depois de um reinício, com esta marca e este começo, em microssegundos.
int64_t PartidaAoReiniciar(const std::string &cursor, int64_t comeco) {
  int64_t us = kSemInstante;
  MicrossegundosDoCarimbo(Partir({}, cursor, comeco).carimbo, us);
  return us;
}

// Um pedaço da entrega: no máximo `maximo` linhas, na ordem em que chegaram. A marca e o começo da varredura só andam
// com o último pedaço, quando todas as linhas já foram tomadas: uma gravação do cache no meio grava os de antes, nunca
// uns à frente das linhas que ele tem. gravar: este foi o último pedaço de uma entrega que trouxe alguma linha. false
// sem entrega, e também para a que não trouxe nada novo (só o começo de uma varredura, que vale já na memória; no
// disco, só a marca, e só quando ela faria um reinício partir mais tarde).
bool TomarPedaco(std::vector<TProduto> &linhas, size_t maximo, bool &gravar) {
  linhas.clear();
  gravar = false;
  bool marca = false, valeu = true;
  {
    auto &e = Estado();
    std::lock_guard<std::mutex> g(e.trava);
    TEntrega &en = e.entrega;
    if (!en.pronta)
      return false;
    // Linhas pedidas para outra loja, ou para uma lista que foi trocada depois: a marca não anda, e a lista em que
    // as linhas já contavam como aplicadas esquece os carimbos.
    if (en.empresa != EmpresaCatalogo() || en.troca != TrocasCatalogo()) {
      if (e.janela.TrocaDosCarimbos() == en.troca)
        e.janela.Recomecar(TrocasCatalogo());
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
    const std::string cursorAntes = CursorCatalogo();
    const int64_t comecoAntes = ComecoVarreduraCatalogo();
    // Uma rodada partida antes da entrega anterior ser aplicada começou de uma marca mais velha: a marca nunca volta.
    const bool andou = CarimboMaisNovo(en.cursor, cursorAntes);
    if (andou)
      DefinirCursorCatalogo(en.cursor);
    if (en.varredura != kSemInstante)
      DefinirComecoVarreduraCatalogo(en.varredura);
    gravar = en.comLinhas;
    valeu = en.comLinhas || andou;
    marca = !en.comLinhas && (andou || PartidaAoReiniciar(CursorCatalogo(), ComecoVarreduraCatalogo()) >
                                           PartidaAoReiniciar(cursorAntes, comecoAntes));
    e.descarte = std::move(e.entrega);
    e.entrega = TEntrega{};
  }
  // Nada novo: o cache do disco já tem o que esta varredura leu (ou o terá, com a gravação já pedida).
  if (marca)
    SalvarMarcaCatalogo();
  return valeu;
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

void TrocarPelaCarga(TCargaCatalogo &&carga) {
  auto &e = Estado();
  std::lock_guard<std::mutex> g(e.trava);
  // A carga é um retrato de cada página quando ela foi lida: um produto mudado depois disso e já lido pela janela (na
  // lista ou esperando na entrega) tem um carimbo mais novo e de depois do começo da carga, e fica. Só mais novo não
  // basta: a transação que começou antes e gravou depois carimba para trás, e a carga leu a versão de agora. Se a da
  // lista era mesmo a mais nova, ela ficou visível depois do começo da carga, e a varredura seguinte a traz de volta.
  // Sob a trava: uma rodada não entrega no meio.
  if (carga.empresa == EmpresaCatalogo() && e.janela.TrocaDosCarimbos() == TrocasCatalogo()) {
    std::unordered_map<std::string_view, const TProduto *> esperando;
    const TEntrega &en = e.entrega;
    if (en.pronta && en.empresa == carga.empresa && en.troca == TrocasCatalogo())
      for (size_t i = en.tomadas; i < en.linhas.size(); ++i)
        esperando[en.linhas[i].id] = &en.linhas[i];
    int64_t maisNovo = kSemInstante;
    MicrossegundosDoCarimbo(carga.cursor, maisNovo);
    for (TProduto &p : carga.produtos) {
      const int64_t temos = e.janela.Instante(p.id), veio = carga.carimbos.Instante(p.id);
      if (temos == kSemInstante || veio == kSemInstante || temos <= veio || carga.comeco == kSemInstante ||
          temos <= carga.comeco)
        continue;
      const auto it = esperando.find(p.id);
      const int pos = it == esperando.end() ? AcharProdutoPorId(p.id) : -1;
      if (it == esperando.end() && pos < 0)
        continue;
      p = it != esperando.end() ? *it->second : Catalogo[pos];
      carga.carimbos.GuardarInstante(p.id, temos);
      if (maisNovo == kSemInstante || temos > maisNovo) {
        maisNovo = temos;
        carga.cursor = CarimboDeMicrossegundos(temos);
      }
    }
  }
  e.janela.JaParadaEm(carga.cursor);
  // A carga conta como uma varredura inteira que começou quando a descida começou; a entrega que esperava, de antes da
  // troca, é jogada fora (o que ela trazia a carga tem, ou a próxima varredura lê).
  SubstituirCatalogo(std::move(carga.produtos), carga.empresa, carga.cursor, carga.comeco);
  e.janela.Recomecar(TrocasCatalogo(), std::move(carga.carimbos));
  e.entrega = TEntrega{};
}

void DescartarSincronia() {
  auto &e = Estado();
  std::lock_guard<std::mutex> g(e.trava);
  // As linhas da entrega jogada fora já contavam como da lista: a janela esquece a lista inteira.
  e.entrega = TEntrega{};
  e.janela.Esquecer();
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
