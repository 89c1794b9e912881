#include "data/uclientessinc.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>

#include "core/net/uapi.h"
#include "core/net/ucaminho.h"
#include "core/net/usessao.h"
#include "core/uvigia.h"
#include "data/uclientes.h"
#include "data/ujanela.h"

using nlohmann::json;

namespace {

constexpr int kPaginaCarga = 1000;
constexpr int kMaxPaginasCarga = 200; // 200 000 clientes: uma paginação que não acaba para aqui
constexpr int kPaginaSinc = 500;
constexpr int kMaxPaginasSinc = 40;        // 20 000 clientes por rodada; a seguinte continua de onde esta parou
constexpr size_t kClientesPorPasso = 2000; // da entrega, por volta do relógio: poucos milissegundos
// A marca de uma carga sem nenhum cliente: a sincronia roda mesmo assim e traz o primeiro que for cadastrado.
constexpr const char *kMarcaVazia = "2000-01-01T00:00:00+00:00";

bool AtivoFalso(const json &o) {
  const auto it = o.find("ativo");
  return it != o.end() && it->is_boolean() && !it->get<bool>();
}

// O carimbo de verdade de uma linha do servidor (o que pode virar marca); vazio quando não é.
std::string CarimboDaLinha(const json &o, int64_t &us) {
  us = kSemInstante;
  const auto it = o.find("atualizado_em");
  if (it == o.end() || !it->is_string())
    return {};
  const auto &t = it->get_ref<const std::string &>();
  int64_t lido = 0;
  if (!CarimboValido(t) || !MicrossegundosDoCarimbo(t, lido))
    return {};
  us = lido;
  return t;
}

bool LerFuncionarios(const std::string &resposta, std::vector<TFuncCarteira> &funcs) {
  const json j = json::parse(resposta, nullptr, false);
  if (!j.is_array())
    return false;
  funcs.clear();
  for (const auto &o : j)
    if (o.is_object())
      funcs.push_back(LerFuncionario(o));
  return true;
}

// As carteiras da loja; false quando não vieram (a lista que o caixa tem fica).
bool BuscarCarteiras(std::vector<TFuncCarteira> &funcs, bool renovar) {
  const std::string caminho = TCaminho::Rpc("funcionarios_carteira").Texto();
  std::string resposta, erro;
  int status = 0;
  const bool ok = renovar ? ChamarRestRenovando("POST", caminho, "{}", "", 30000, resposta, status, erro)
                          : ChamarRestPadrao("POST", caminho, "{}", "", resposta, status, erro);
  return ok && status == 200 && LerFuncionarios(resposta, funcs);
}

// ---- o estado entre o fio e o fio principal ----

// Uma entrega do fio: os clientes mudados de uma ou mais rodadas (com o carimbo de cada um), as carteiras da última,
// a loja e a troca das listas em que foram pedidas.
struct TEntrega {
  bool pronta = false;
  std::vector<TCliente> clientes;
  std::vector<int64_t> carimbos;
  size_t tomados = 0; // os da frente que o fio principal já aplicou (a entrega vai aos pedaços)
  bool mudou = false; // algum pedaço já aplicado trouxe clientes
  std::vector<TFuncCarteira> funcs;
  bool funcsBuscados = false;
  std::string cursor;
  int64_t varredura = kSemInstante; // o começo da última varredura inteira que estes clientes completam
  std::string empresa;
  uint64_t troca = 0;
};

struct TEstadoFio {
  std::mutex trava; // a seção dos clientes: a entrega e a janela, segurada só para copiar
  TEntrega entrega;
  TEstadoJanela janela;
  std::atomic<bool> rodando{false};
  std::atomic<bool> parar{false};
  std::atomic<uint64_t> rodadas{0};
  std::thread fio;
  // Fim do processo: a rodada para na próxima página e é juntada, como a do catálogo.
  ~TEstadoFio() {
    parar = true;
    if (fio.joinable())
      fio.join();
  }
};

TEstadoFio &F() {
  static TEstadoFio f;
  return f;
}

TTabelaJanela TabelaClientes(const std::string &empresa) {
  TTabelaJanela t;
  t.pagina = kPaginaSinc;
  t.maxPaginas = kMaxPaginasSinc;
  t.caminho = [empresa](const TChave &depoisDe) {
    return CaminhoClientesDesde(empresa, depoisDe.carimbo, depoisDe.id);
  };
  t.parar = &F().parar;
  return t;
}

void Rodada(const std::string empresa, const std::string cursorInicial, int64_t anterior, uint64_t troca,
            TVarredura varredura) {
  auto &f = F();
  try {
    std::vector<TCliente> clientes;
    std::vector<int64_t> carimbos;
    const auto aoPagina = [&](std::vector<TLinhaLida> &lidas) {
      std::vector<TCliente> lidos;
      lidos.reserve(lidas.size());
      for (const auto &l : lidas) {
        TCliente c = LerCliente(*l.objeto);
        // Desativado no servidor: continua no caixa, sem crédito.
        if (AtivoFalso(*l.objeto))
          c.limite_credito = 0;
        lidos.push_back(std::move(c));
      }
      // A linha que as listas já têm com o mesmo carimbo não é aplicada de novo: o usado que uma venda do caixa
      // gravou fica até o servidor mandar uma linha mais nova.
      std::lock_guard<std::mutex> g(f.trava);
      for (size_t i = 0; i < lidas.size(); ++i) {
        if (lidos[i].id.empty() || f.janela.Tem(troca, lidos[i].id, lidas[i].us))
          continue;
        clientes.push_back(std::move(lidos[i]));
        carimbos.push_back(lidas[i].us);
      }
    };
    TRodadaJanela r;
    if (!RodarJanela(TabelaClientes(empresa), varredura, cursorInicial, anterior, aoPagina, r))
      return;
    bool registrar = false;
    {
      std::lock_guard<std::mutex> g(f.trava);
      registrar = f.janela.Guardar(empresa, troca, r);
    }
    if (registrar) // uma vez por marca
      RegistrarErroFundo("sincronia dos clientes parada: nenhuma linha de uma pagina cheia serve para continuar");
    if (f.parar)
      return;
    std::vector<TFuncCarteira> funcs;
    const bool funcsBuscados = BuscarCarteiras(funcs, true);
    std::lock_guard<std::mutex> g(f.trava);
    f.janela.Entregues(troca, clientes, carimbos);
    TEntrega &en = f.entrega;
    if (!en.pronta || en.empresa != empresa || en.troca != troca) {
      en = TEntrega{};
      en.empresa = empresa;
      en.troca = troca;
      en.cursor = r.cursor;
    } else if (CarimboMaisNovo(r.cursor, en.cursor)) {
      en.cursor = r.cursor;
    }
    std::move(clientes.begin(), clientes.end(), std::back_inserter(en.clientes));
    en.carimbos.insert(en.carimbos.end(), carimbos.begin(), carimbos.end());
    if (r.inteira != kSemInstante)
      en.varredura = r.inteira;
    if (funcsBuscados) {
      en.funcs = std::move(funcs);
      en.funcsBuscados = true;
    }
    en.pronta = true;
  } catch (const std::exception &ex) {
    RegistrarErroFundo(std::string("sincronia dos clientes: ") + ex.what());
  }
}

// Um pedaço da entrega no fio principal: no máximo `maximo` clientes, na ordem em que chegaram; com o último, as
// carteiras, a marca e a varredura. resta = ainda há pedaços. true quando a entrega inteira já entrou e mudou algo
// nas listas: só então o cache vai ao disco (uma cópia no meio da entrega copiaria de novo cada cliente trocado).
bool MesclarPedaco(size_t maximo, bool &resta) {
  resta = false;
  std::vector<TCliente> clientes;
  std::vector<int64_t> carimbos;
  TEntrega fim;
  bool ultimo = false;
  {
    auto &f = F();
    std::lock_guard<std::mutex> g(f.trava);
    TEntrega &en = f.entrega;
    if (!en.pronta)
      return false;
    // Pedida para outra loja, ou antes de as listas serem trocadas inteiras: não vale para estas.
    if (en.empresa != EmpresaClientes() || en.empresa != SessaoEmpresaId() || en.troca != TrocaClientes()) {
      f.entrega = TEntrega{};
      return false;
    }
    const size_t ate = en.tomados + std::min(maximo, en.clientes.size() - en.tomados);
    clientes.assign(std::make_move_iterator(en.clientes.begin() + static_cast<long>(en.tomados)),
                    std::make_move_iterator(en.clientes.begin() + static_cast<long>(ate)));
    carimbos.assign(en.carimbos.begin() + static_cast<long>(en.tomados), en.carimbos.begin() + static_cast<long>(ate));
    en.tomados = ate;
    en.mudou = en.mudou || !clientes.empty();
    resta = en.tomados < en.clientes.size();
    if (!resta) {
      ultimo = true;
      fim.mudou = en.mudou;
      fim.funcs = std::move(en.funcs);
      fim.funcsBuscados = en.funcsBuscados;
      fim.cursor = std::move(en.cursor);
      fim.varredura = en.varredura;
      f.entrega = TEntrega{};
    }
  }
  for (size_t i = 0; i < clientes.size(); ++i)
    GuardarClienteDoServidor(std::move(clientes[i]), carimbos[i]);
  if (!ultimo)
    return false;
  bool mudou = fim.mudou;
  // A lista buscada vale inteira: quem saiu da loja perde a carteira também offline.
  if (fim.funcsBuscados && AplicarCarteirasDoServidor(std::move(fim.funcs)))
    mudou = true;
  if (AvancarMarcaClientes(fim.cursor, fim.varredura))
    mudou = true;
  return mudou;
}

} // namespace

std::string CaminhoClientesDesde(const std::string &empresaId, const std::string &carimbo, const std::string &id) {
  TCaminho c = TCaminho::Tabela("clientes");
  c.Select(kColunasCliente).Eq("empresa_id", empresaId);
  if (id.empty())
    c.FiltroCarimbo("atualizado_em", "gt", carimbo);
  else
    c.DepoisDe("atualizado_em", carimbo, "id", id);
  return c.Order("atualizado_em.asc,id.asc").Limit(kPaginaSinc).Texto();
}

std::string CaminhoClientesTodos(const std::string &empresaId, const std::string &depoisDoId) {
  TCaminho c = TCaminho::Tabela("clientes");
  c.Select(kColunasCliente).Eq("empresa_id", empresaId);
  if (!depoisDoId.empty())
    c.Filtro("id", "gt", depoisDoId);
  return c.Order("id").Limit(kPaginaCarga).Texto();
}

bool BaixarClientes(int &quantidade, std::string &erro) {
  quantidade = 0;
  erro.clear();
  const std::string empresa = SessaoEmpresaId();
  if (empresa.empty()) {
    erro = "clientes: sem loja";
    return false;
  }
  std::vector<TCliente> clientes;
  std::vector<int64_t> carimbos;
  std::unordered_map<std::string, size_t> posicao; // id → posição em clientes: um id repetido fica com o mais novo lido
  std::string maisNovo;
  TCargaPorId c;
  c.pagina = kPaginaCarga;
  c.maxPaginas = kMaxPaginasCarga;
  c.renovar = false;
  c.caminho = [&empresa](const std::string &depoisDoId) { return CaminhoClientesTodos(empresa, depoisDoId); };
  const auto aoPagina = [&](const json &pagina) {
    for (const auto &o : pagina) {
      if (!o.is_object())
        continue;
      int64_t us = kSemInstante;
      const std::string carimbo = CarimboDaLinha(o, us);
      if (!carimbo.empty() && CarimboMaisNovo(carimbo, maisNovo))
        maisNovo = carimbo;
      TCliente cliente = LerCliente(o);
      if (cliente.id.empty() || AtivoFalso(o))
        continue;
      const auto [it, novo] = posicao.emplace(cliente.id, clientes.size());
      if (novo) {
        clientes.push_back(std::move(cliente));
        carimbos.push_back(us);
      } else {
        clientes[it->second] = std::move(cliente);
        carimbos[it->second] = us;
      }
    }
  };
  int64_t comeco = kSemInstante;
  int status = 0;
  switch (LerPorId(c, aoPagina, comeco, status, erro)) {
  case TFimCarga::Completa:
    break;
  case TFimCarga::Status:
    erro = "clientes: " + std::to_string(status);
    return false;
  case TFimCarga::Invalida:
    erro = "clientes: resposta estranha";
    return false;
  case TFimCarga::Falhou:
  case TFimCarga::Parada:
    return false;
  }
  // Carteiras: sem resposta, ficam as que o caixa já tinha desta loja.
  std::vector<TFuncCarteira> funcs;
  if (!BuscarCarteiras(funcs, false) && EmpresaClientes() == empresa)
    funcs = Funcionarios();
  quantidade = static_cast<int>(clientes.size());
  // A carga conta como uma varredura inteira que começou quando ela começou.
  TrocarClientes(std::move(clientes), std::move(carimbos), std::move(funcs), empresa,
                 maisNovo.empty() ? kMarcaVazia : maisNovo, comeco);
  return true;
}

void ListasClientesTrocadas() {
  TCarimbosDaLista carimbos;
  const auto &cs = Clientes();
  const auto &us = CarimbosClientes();
  for (size_t i = 0; i < cs.size() && i < us.size(); ++i)
    if (us[i] != kSemInstante)
      carimbos.GuardarInstante(cs[i].id, us[i]);
  carimbos.Fechar();
  auto &f = F();
  std::lock_guard<std::mutex> g(f.trava);
  f.entrega = TEntrega{};
  f.janela.Recomecar(TrocaClientes(), std::move(carimbos));
}

void IniciarFioClientes() {
  const std::string empresa = SessaoEmpresaId();
  const std::string cursor = CursorClientes();
  if (cursor.empty() || empresa.empty() || empresa != EmpresaClientes())
    return;
  auto &f = F();
  if (f.rodando)
    return;
  if (f.fio.joinable())
    f.fio.join(); // a rodada anterior já acabou
  const uint64_t troca = TrocaClientes();
  const int64_t anterior = VarreduraClientes();
  TVarredura varredura;
  {
    std::lock_guard<std::mutex> g(f.trava);
    varredura = f.janela.Varredura(empresa, troca);
  }
  f.parar = false;
  f.rodando = true;
  ++f.rodadas;
  try {
    // Loja, marca e varredura vão por cópia: o fio principal pode trocá-las (logout, outra loja) enquanto a rodada
    // anda.
    f.fio = std::thread([empresa, cursor, anterior, troca, varredura] {
      Rodada(empresa, cursor, anterior, troca, varredura);
      F().rodando = false;
    });
  } catch (const std::system_error &ex) {
    f.rodando = false;
    RegistrarErroFundo(std::string("sincronia dos clientes: ") + ex.what());
  }
}

bool AplicarClientesDoFio() {
  bool resta = false;
  return MesclarPedaco(SIZE_MAX, resta);
}

bool PassoClientes() {
  // Lida antes: a rodada entrega e só depois se dá por acabada, e a entrega é vista logo abaixo.
  const bool emCurso = FioClientesRodando();
  AvancarGravacaoClientes();
  bool resta = false;
  if (MesclarPedaco(kClientesPorPasso, resta))
    SalvarClientesAoFundo();
  return emCurso || resta || GravacaoClientesEmCurso();
}

uint64_t RodadasClientesIniciadas() {
  return F().rodadas;
}

bool FioClientesRodando() {
  return F().rodando;
}

void EsperarFioClientes() {
  auto &f = F();
  if (f.fio.joinable())
    f.fio.join();
}

void PararFioClientes() {
  F().parar = true;
  EsperarFioClientes();
  F().parar = false;
  EsperarGravacaoClientes(); // o cache pedido ao fundo também vai ao disco
}
