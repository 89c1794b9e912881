// A cobrança na maquininha e o Pix na tela: a configuração dos provedores, a rota de cada forma, o fio TFioCob e o
// arquivo das cobranças da venda em curso. O desenho do painel fica em ucobrancadesenho.cpp.
//
// Uma cobrança é dinheiro no banco do cliente: cobrar duas vezes ou esquecer uma aprovada é o pior erro. Por isso:
// - cada cobrança tem uma geração; o fio só escreve o estado enquanto a geração dele é a atual, e um fio passado
//   que ainda recebe um id cancela essa cobrança no provedor sem escrever nada;
// - o controle (comando, parar) fica no estado da unidade, sob a trava dela: nada aponta para um fio que já se
//   liberou;
// - o arquivo "cobrancas-<empresa>-<caixa>.json" guarda cada cobrança da venda antes de ela sair para o provedor,
//   e a partida seguinte confere as que sobraram sem venda gravada. Nada é cobrado de novo sozinho.
#include "sale/ucobranca.h"

#include "sale/ucobrancasvenda.h"

#include "core/net/ucaminho.h"
#include "core/net/usessao.h"
#include "core/uconfig.h"
#include "core/ufiossoltos.h"
#include "core/uganchos.h"
#include "core/uguid.h"
#include "core/upasta.h"
#include "core/utexto.h"
#include "core/uvigia.h"
#include "data/ufila.h"
#include "platform/app.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/keys.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>

using nlohmann::json;

namespace {

// The loop wakes every kVolta, 200 ms, but only asks the provider again after 2500 ms have passed
// since the last query.
constexpr uint64_t kIntervaloConsulta = 2500; // ms entre consultas ao provedor
constexpr auto kVolta = std::chrono::milliseconds(200);
// Lists have commas at both ends so a form is found by searching ",name,", and "debito" never
// matches inside a longer name.
constexpr const char *kListaPadrao = ",debito,credito,";

// ---- estado da unidade ----

struct TUnidade {
  // trava guards every field of the unit; acordar wakes the thread waiting in Laco.
  std::mutex trava;
  std::condition_variable acordar;
  TInstantaneoCobranca e;
  // EncerrarCobranca and Parar set this back to 0. After that, the thread's writes fail and its
  // loop leaves through CancelarAbandonada.
  uint64_t geracao = 0; // a da cobrança atual; 0 = nenhuma
  // Only ever grows, so each charge gets a number never used before, even after geracao has
  // returned to 0.
  uint64_t ultimaGeracao = 0;
  // Set by PedirCancelamentoCobranca and PedirCobrancaPorFora; Laco takes it and resets it to 0
  // with std::exchange.
  int comando = 0; // 0 nada, 1 cancelar, 2 cobrar por fora
  bool cutucada = false;
  bool esperando = false;  // o fio atual está parado na espera (testes)
  uint64_t voltas = 0;     // quantas vezes ele acordou (testes)
  bool encerrando = false; // fim do processo
  std::vector<std::string> avisos;
  TFiosSoltos fios; // só o fio principal mexe
  ~TUnidade() { Parar(); }
  // Clears the generation and flags the shutdown under the lock. It wakes every thread and joins
  // them outside the lock, because they need the lock to finish. It then clears encerrando so
  // later charges can run.
  void Parar() {
    {
      std::lock_guard<std::mutex> l(trava);
      encerrando = true;
      geracao = 0;
    }
    acordar.notify_all();
    fios.JuntarTodos();
    std::lock_guard<std::mutex> l(trava);
    encerrando = false;
  }
};

// One unit per process, built on first use; its destructor runs Parar at exit.
TUnidade &U() {
  static TUnidade u;
  return u;
}

TConfigMaquininha gConfig; // fio principal

// Keeps only string entries, e.g. ["debito", 3, "pix"] gives ",debito,pix,". A list with no
// strings gives "" rather than ",".
std::string Lista(const json &formas) {
  std::string s = ",";
  for (const auto &f : formas)
    if (f.is_string())
      s += f.get<std::string>() + ",";
  return s == "," ? "" : s;
}

std::string CaminhoCache(const std::string &empresa, const std::string &caixa) {
  return PastaDados() + "maquininha-" + NomeParaArquivo(empresa) + "-" + NomeParaArquivo(caixa) + ".json";
}

} // namespace

// ---- o fio ----

class TFioCob {
public:
  int provedor = 0;
  std::string tipo;
  std::string nomeCliente;
  std::string referencia;
  int64_t valorCentavos = 0;
  uint64_t geracao = 0;
  // Till and log path are copied in when the thread is created, so the thread reads nothing from
  // the session.
  std::string caixa, diario;

  void Execute();

private:
  std::string id_;
  bool aberta_ = false; // criada no provedor e ainda não terminada (aprovada, recusada ou cancelada)
  bool Pix() const { return PixNaTela(provedor, tipo); }
  // Escreve sob a trava só enquanto esta cobrança é a atual; false quando outra já tomou o lugar.
  bool Escrever(const std::function<void(TInstantaneoCobranca &)> &f);
  bool Resultado(TEstadoCob estado, const std::string &mensagem = "");
  void Aprovada();
  void Terminada(); // recusada, cancelada: sai do arquivo
  void Criar();
  void Laco();
  void Cancelar();
  void CobrarPorFora();
  void CancelarAbandonada();
};

// E.g. a thread with generation 4 after a new charge set 5 gets false and changes nothing on the
// screen.
bool TFioCob::Escrever(const std::function<void(TInstantaneoCobranca &)> &f) {
  auto &u = U();
  std::lock_guard<std::mutex> l(u.trava);
  if (u.geracao != geracao)
    return false;
  f(u.e);
  return true;
}

// Also clears Ocupado, set by the cancel and por-fora requests; an empty message keeps the
// previous text.
bool TFioCob::Resultado(TEstadoCob estado, const std::string &mensagem) {
  return Escrever([&](TInstantaneoCobranca &e) {
    e.Estado = estado;
    if (!mensagem.empty())
      e.Mensagem = mensagem;
    e.Ocupado = false;
  });
}

// The log entry is marked approved rather than removed. It stays until CobrancasGravadas drops it
// with the saved sale, and a restart takes it as approved without asking the provider.
void TFioCob::Aprovada() {
  aberta_ = false;
  AlterarCobrancasVenda(diario, [&](std::vector<TCobrancaVenda> &l) {
    for (auto &e : l)
      if (e.Referencia == referencia)
        e.Aprovado = true;
  });
  PassoCobranca("cobranca_aprovada");
  Resultado(TEstadoCob::Aprovada);
}

// A refused or cancelled charge leaves nothing for the restart check, so its entry goes.
void TFioCob::Terminada() {
  aberta_ = false;
  TirarCobrancaVenda(diario, referencia);
}

// If another charge took over before the start, nothing is sent. At the end TemFio is cleared only
// while this charge is still the current one.
void TFioCob::Execute() {
  const bool seguir = Escrever([&](TInstantaneoCobranca &e) {
    e.Mensagem = Pix() ? "Gerando o Pix\xE2\x80\xA6" : "Enviando pra maquininha\xE2\x80\xA6";
  });
  if (seguir) {
    Criar();
    Laco();
  }
  auto &u = U();
  std::lock_guard<std::mutex> l(u.trava);
  if (u.geracao == geracao)
    u.e.TemFio = false;
}

// Path, body and the response key holding the id depend on the route. Stone uses "orderId", card
// charges on the other provider use "intentId", and Pix uses "id". Stone gets "debit_card" as
// "debito" and "credit_card" as "credito"; other types such as "pix" pass unchanged.
void TFioCob::Criar() {
  std::string caminho, corpo;
  const char *chaveId = "id";
  if (provedor == pcStone) {
    const std::string t = tipo == "debit_card" ? "debito" : tipo == "credit_card" ? "credito" : tipo;
    caminho = TCaminho::Api("pdv/stone/cobrar").Texto();
    corpo = json{{"caixa", caixa},
                 {"valorCentavos", valorCentavos},
                 {"tipo", t},
                 {"parcelas", 1},
                 {"nomeCliente", nomeCliente.empty() ? json() : json(nomeCliente)}}
                .dump();
    chaveId = "orderId";
  } else if (Pix()) {
    caminho = TCaminho::Api("maquininha/pix").Texto();
    corpo = json{{"valorCentavos", valorCentavos}, {"referencia", referencia}}.dump();
  } else {
    caminho = TCaminho::Api("maquininha/cobrar").Texto();
    corpo = json{
        {"valorCentavos", valorCentavos},
        {"tipo", tipo},
        {"parcelas", 1},
        {"referencia", referencia},
        {"caixa",
         caixa}}.dump();
    chaveId = "intentId";
  }
  json r;
  std::string erro;
  bool semResposta = false;
  const bool ok = ChamarMaquininha("POST", caminho, corpo, 12000, r, erro, &semResposta);
  const std::string id = ok ? RespostaTexto(r, chaveId) : std::string();
  // The id is kept on the thread and in the log before the screen hears of it. If the charge was
  // replaced meanwhile, aberta_ still lets CancelarAbandonada cancel it.
  if (ok && !id.empty()) {
    id_ = id;
    aberta_ = true;
    AlterarCobrancasVenda(diario, [&](std::vector<TCobrancaVenda> &l) {
      for (auto &e : l)
        if (e.Referencia == referencia)
          e.Id = id;
    });
    PassoCobranca("cobranca_criada");
    std::string mensagem;
    if (provedor == pcStone)
      mensagem = tipo == "pix" ? "Na maquininha: toque em Pagamento e mostre o QR Code pro cliente."
                               : "Na maquininha: toque em Pagamento e peça pro cliente aproximar ou inserir o cartão.";
    else if (Pix())
      mensagem = "Aguardando o cliente pagar o Pix\xE2\x80\xA6";
    else
      mensagem = "Na maquininha: peça pro cliente aproximar ou inserir o cartão.";
    Escrever([&](TInstantaneoCobranca &e) {
      e.Estado = TEstadoCob::Aguardando;
      e.Id = id;
      e.Mensagem = mensagem;
      if (Pix()) {
        e.QrCodeBase64 = RespostaTexto(r, "qrCodeBase64");
        e.CopiaECola = RespostaTexto(r, "copiaECola");
      }
    });
    return;
  }
  // "ok" sem id: a cobrança existe lá sem que o caixa saiba qual; conta como sem resposta.
  semResposta = semResposta || ok;
  // Only a clear refusal removes the log entry. Without an answer the entry stays without an id,
  // and the next start warns the cashier to check the machine.
  if (!semResposta)
    TirarCobrancaVenda(diario, referencia); // recusada: nada ficou no provedor
  Escrever([&](TInstantaneoCobranca &e) {
    e.Estado = TEstadoCob::Falhou;
    e.SemResposta = semResposta;
    e.Mensagem = semResposta ? "Confira a maquininha: a cobrança pode ter chegado nela." : erro;
  });
}

// Waits up to 200 ms for a command, a poke, a generation change or shutdown. Under the lock it
// takes the command and the state; all provider calls run outside it. It ends on Aprovada,
// Cancelada or PorFora, or when the charge is no longer current.
void TFioCob::Laco() {
  auto &u = U();
  uint64_t ultimaConsulta = plat::GetTickCount64();
  for (;;) {
    int comando = 0;
    TEstadoCob estado = TEstadoCob::Nada;
    bool atual;
    {
      std::unique_lock<std::mutex> l(u.trava);
      if (u.geracao == geracao)
        u.esperando = true;
      u.acordar.wait_for(l, kVolta,
                         [&] { return u.comando != 0 || u.cutucada || u.geracao != geracao || u.encerrando; });
      if (u.geracao == geracao) {
        u.esperando = false;
        ++u.voltas;
      }
      u.cutucada = false;
      atual = u.geracao == geracao && !u.encerrando;
      if (atual) {
        comando = std::exchange(u.comando, 0);
        estado = u.e.Estado;
      }
    }
    if (!atual) {
      CancelarAbandonada();
      return;
    }
    // Falhou and PixNaoCancelado do not end the loop, so Esc and por-fora requests still reach
    // this thread.
    if (estado == TEstadoCob::Aprovada || estado == TEstadoCob::Cancelada || estado == TEstadoCob::PorFora)
      return;
    if (comando == 1) {
      Cancelar();
    } else if (comando == 2) {
      CobrarPorFora();
    } else if ((estado == TEstadoCob::Aguardando || (estado == TEstadoCob::PixNaoCancelado && Pix())) && !id_.empty() &&
               plat::GetTickCount64() - ultimaConsulta >= kIntervaloConsulta) {
      ultimaConsulta = plat::GetTickCount64();
      const TConsultaCob c = ConsultarNoProvedor(provedor, tipo, id_, 6000);
      if (c == TConsultaCob::Aprovada) {
        Aprovada();
      } else if (c == TConsultaCob::Finalizada) {
        Terminada();
        Resultado(TEstadoCob::Falhou, "Pagamento não aprovado. Tente de novo ou escolha outra forma.");
      }
    }
  }
}

// With no id there is nothing at the provider, so the charge just becomes Cancelada. A card is
// cancelled and then queried, and an approval found either way wins. A Pix that cannot be
// cancelled and is not paid moves to PixNaoCancelado. Laco keeps polling it, so a later payment
// still turns Aprovada.
void TFioCob::Cancelar() {
  if (id_.empty()) {
    Resultado(TEstadoCob::Cancelada);
    return;
  }
  json r;
  std::string erro;
  if (!Pix()) {
    // O cancelamento pode cruzar com o cartão aprovado: uma consulta depois decide.
    const bool cancelou = CancelarNoProvedor(provedor, tipo, id_, 7000, r, erro);
    if (!cancelou && RespostaLogico(r, "pago")) {
      Aprovada();
      return;
    }
    const TConsultaCob c = ConsultarNoProvedor(provedor, tipo, id_, 7000);
    if (c == TConsultaCob::Aprovada) {
      Aprovada();
      return;
    }
    if (cancelou || c == TConsultaCob::Finalizada)
      Terminada();
    else
      aberta_ = false; // fica no arquivo até a venda ser gravada; a conferência da partida cuida dela
    Resultado(TEstadoCob::Cancelada);
    return;
  }
  if (CancelarNoProvedor(provedor, tipo, id_, 12000, r, erro)) {
    Terminada();
    Resultado(TEstadoCob::Cancelada);
    return;
  }
  if (RespostaLogico(r, "pago") || ConsultarNoProvedor(provedor, tipo, id_, 12000) == TConsultaCob::Aprovada) {
    Aprovada();
    return;
  }
  // From this state a second Esc closes the panel directly in PedirCancelamentoCobranca.
  Escrever([&](TInstantaneoCobranca &e) {
    e.PixNaoCancelado = true;
    e.Ocupado = false;
    e.Estado = TEstadoCob::PixNaoCancelado;
    e.Mensagem = "Não consegui cancelar este Pix no banco. Peça ao cliente para NÃO pagar este código \xE2\x80\x94 "
                 "ele ainda vale por alguns minutos.";
  });
}

// With an id, the provider is asked first. No answer refuses, an approval is taken as paid, and a
// pending charge must be cancelled before paying by other means. Any other answer ends the charge
// at the provider. Without an id the log is left as it is and the state becomes PorFora.
void TFioCob::CobrarPorFora() {
  if (!id_.empty()) {
    const TConsultaCob c = ConsultarNoProvedor(provedor, tipo, id_, 12000);
    if (c == TConsultaCob::Falhou) {
      Resultado(TEstadoCob::Falhou,
                "Não consegui falar com a maquininha agora. Confira no aparelho se o cliente pagou antes "
                "de cobrar por fora.");
      return;
    }
    if (c == TConsultaCob::Aprovada) {
      Aprovada();
      return;
    }
    if (c == TConsultaCob::Pendente) {
      // A maquininha ainda pode passar o cartão: só cobra por fora com ela cancelada.
      json r;
      std::string erro;
      if (!CancelarNoProvedor(provedor, tipo, id_, 10000, r, erro)) {
        if (RespostaLogico(r, "pago")) {
          Aprovada();
          return;
        }
        Resultado(TEstadoCob::Falhou, "Não consegui cancelar na maquininha: cancele nela antes de cobrar por fora.");
        return;
      }
    }
    Terminada();
  }
  Escrever([&](TInstantaneoCobranca &e) {
    e.CobradoPorFora = true;
    e.Ocupado = false;
    e.Estado = TEstadoCob::PorFora;
  });
}

// Acts only for a charge created and not yet finished. If the cancel fails, the entry stays in the
// log for the next start, and the event says "já paga" when the response reports payment.
void TFioCob::CancelarAbandonada() {
  if (!aberta_ || id_.empty())
    return;
  json r;
  std::string erro;
  if (CancelarNoProvedor(provedor, tipo, id_, 10000, r, erro)) {
    Terminada();
    return;
  }
  RegistrarEvento("cobrança " + id_ + " deixada na maquininha sem cancelar: " +
                      (RespostaLogico(r, "pago") ? std::string("já paga") : erro),
                  true);
}

// ---- configuração e rota ----

TConfigMaquininha ConfigMaquininha() {
  return gConfig;
}
void DefinirConfigMaquininha(const TConfigMaquininha &c) {
  gConfig = c;
}

namespace {

// Uma cobrança que sobrou de uma venda sem registro na fila: o que a partida faz com ela.
void ConferirSobra(const TCobrancaVenda &e, std::vector<TCobrancaVenda> &ficam) {
  // A leftover whose sale is registered in the queue is dropped without asking the provider.
  if (!e.ClientRef.empty() && VendaRegistrada(e.ClientRef))
    return;
  const std::string valor = FormatarReais(ArredondarCentavos(double(e.ValorCentavos) / 100.0));
  const std::string rotulo = RotuloTipoCobranca(e.Tipo);
  auto avisar = [&](const std::string &texto) {
    std::lock_guard<std::mutex> l(U().trava);
    U().avisos.push_back(texto);
  };
  // Without an id nobody knows whether the provider got it, so the cashier is warned and the entry
  // is dropped.
  if (e.Id.empty()) {
    RegistrarEvento("cobrança sem id de venda não gravada: " + valor + " (" + rotulo + ")", true);
    avisar("Uma cobrança de " + valor + " (" + rotulo + ") foi enviada à maquininha e a venda não foi gravada. " +
           "Confira na maquininha se ela passou antes de cobrar de novo.");
    return;
  }
  // An entry already marked approved skips the query.
  const TConsultaCob c = e.Aprovado ? TConsultaCob::Aprovada : ConsultarNoProvedor(e.Provedor, e.Tipo, e.Id, 8000);
  if (c == TConsultaCob::Aprovada) {
    const std::string texto =
        "A maquininha aprovou " + valor + " (" + rotulo + ") e a venda não foi gravada: não cobre de novo.";
    RegistrarEvento(texto + " [cobrança " + e.Id + "]", true);
    avisar(texto);
    return;
  }
  // No answer keeps the entry for the next start. A pending charge is kept only if cancelling
  // fails. A finished one is dropped.
  if (c == TConsultaCob::Falhou) {
    ficam.push_back(e);
    return;
  }
  if (c == TConsultaCob::Pendente) {
    json r;
    std::string erro;
    if (!CancelarNoProvedor(e.Provedor, e.Tipo, e.Id, 10000, r, erro)) {
      ficam.push_back(e);
      RegistrarEvento("cobrança " + e.Id + " de venda não gravada não cancelou: " + erro, true);
    }
  }
}

void ConferirSobras(const std::string &caminho) {
  // Sob a trava do arquivo do começo ao fim: nenhuma cobrança corre enquanto a partida confere as sobras.
  AlterarCobrancasVenda(caminho, [](std::vector<TCobrancaVenda> &lista) {
    std::vector<TCobrancaVenda> ficam;
    for (const auto &e : lista)
      ConferirSobra(e, ficam);
    // The log keeps only what ConferirSobra pushed back.
    lista = std::move(ficam);
  });
}

} // namespace

// Does nothing without a company. It starts from an empty config, then applies the cached file,
// and each provider overrides it only when its own call succeeds. The cache is rewritten when at
// least one call answered.
void CarregarConfigMaquininha() {
  const std::string empresa = SessaoEmpresaId();
  if (empresa.empty())
    return;
  const std::string caixa = NumeroCaixa();
  // Uma cobrança em curso é da venda na tela: a conferência é só das que sobraram de antes.
  if (!CobrancaAberta())
    ConferirSobras(CaminhoCobrancasVenda(empresa, caixa));

  TConfigMaquininha c; // nada do par anterior fica
  const std::string cache = CaminhoCache(empresa, caixa);
  if (std::string texto; plat::ReadFile(cache, texto)) {
    const json j = json::parse(texto, nullptr, false);
    if (j.is_object()) {
      c.Stone = RespostaTexto(j, "stone");
      c.Mp = RespostaLogico(j, "mp");
      c.Pix = RespostaLogico(j, "pix");
      // A cache without "mpf" falls back to debit and credit.
      c.Mpf = j.contains("mpf") && j["mpf"].is_string() ? j["mpf"].get<std::string>() : kListaPadrao;
    }
  }
  json r;
  std::string erro;
  const bool stone =
      ChamarMaquininha("GET", TCaminho::Api("pdv/stone/config").Param("caixa", caixa).Texto(), "", 8000, r, erro);
  if (stone)
    c.Stone = RespostaLogico(r, "ativo") && r.contains("formas") && r["formas"].is_array() ? Lista(r["formas"]) : "";
  const bool mp = ChamarMaquininha("GET", TCaminho::Api("maquininha/config").Texto(), "", 8000, r, erro);
  if (mp) {
    c.Mp = RespostaLogico(r, "ativo");
    c.Pix = RespostaLogico(r, "pixViaMp");
    c.Mpf = r.contains("formas") && r["formas"].is_array() ? Lista(r["formas"]) : kListaPadrao;
  }
  gConfig = c;
  if (stone || mp) {
    const json j = {{"stone", c.Stone}, {"mp", c.Mp}, {"pix", c.Pix}, {"mpf", c.Mpf}};
    if (std::string falha; !plat::WriteFileAtomic(cache, j.dump(), &falha))
      RegistrarEvento("maquininha: cache não gravado: " + falha, true);
  }
}

// Outputs are cleared first, so false always leaves pcNenhum and an empty type. A non-empty Stone
// list takes precedence with no fallback. E.g. Stone ",debito," with "Cartão de Crédito" gives
// false.
bool RotaDaForma(const std::string &forma, int &provedor, std::string &tipo) {
  provedor = pcNenhum;
  tipo.clear();
  if (!Config().MaquininhaIntegrada)
    return false;
  struct TLinha {
    const char *forma, *stone, *mp, *tipo;
  };
  static const TLinha kTabela[] = {{"Cartão de Crédito", "credito", "credito", "credit_card"},
                                   {"Cartão de Débito", "debito", "debito", "debit_card"},
                                   {"Pix", "pix", "pix", "pix"},
                                   {"Voucher", "voucher", "", "voucher"}};
  for (const TLinha &l : kTabela) {
    if (forma != l.forma)
      continue;
    const TConfigMaquininha &c = gConfig;
    if (!c.Stone.empty()) {
      if (c.Stone.find(std::string(",") + l.stone + ",") == std::string::npos)
        return false;
      provedor = pcStone;
    } else {
      const std::string chave = l.mp;
      // Voucher has no key on this provider and is refused; Pix passes through the pix flag even
      // when the form list lacks it.
      if (!c.Mp || chave.empty() || (c.Mpf.find("," + chave + ",") == std::string::npos && !(chave == "pix" && c.Pix)))
        return false;
      provedor = pcMercadoPago;
    }
    tipo = l.tipo;
    return true;
  }
  return false;
}

// ---- a cobrança ----

void IniciarCobranca(int provedor, const std::string &tipo, const std::string &nomeCliente, int64_t valorCentavos,
                     const std::string &clientRef) {
  // EncerrarCobranca zeroes the generation first, so a previous thread stops writing and cancels
  // its open charge from its loop. The shared_ptr held by the lambda keeps the thread's data alive
  // while it runs.
  EncerrarCobranca();
  auto &u = U();
  u.fios.JuntarAcabados();
  auto fio = std::make_shared<TFioCob>();
  fio->provedor = provedor;
  fio->tipo = tipo;
  fio->nomeCliente = nomeCliente;
  fio->referencia = NovoGuid();
  fio->valorCentavos = valorCentavos;
  fio->caixa = NumeroCaixa();
  fio->diario = CaminhoCobrancasVenda(SessaoEmpresaId(), fio->caixa);
  {
    std::lock_guard<std::mutex> l(u.trava);
    fio->geracao = ++u.ultimaGeracao;
    u.geracao = fio->geracao;
    u.comando = 0;
    u.e = TInstantaneoCobranca{};
    u.e.Estado = TEstadoCob::Enviando;
    u.e.Tipo = tipo;
    u.e.Provedor = provedor;
    u.e.ValorCentavos = valorCentavos;
    u.e.Inicio = plat::GetTickCount64();
    u.e.TemFio = true;
    u.e.Referencia = fio->referencia;
    u.esperando = false;
  }
  // Anotada antes de sair para o provedor: uma queda daqui em diante deixa o rastro para a próxima partida.
  AlterarCobrancasVenda(fio->diario, [&](std::vector<TCobrancaVenda> &l) {
    TCobrancaVenda e;
    e.Referencia = fio->referencia;
    e.ClientRef = clientRef;
    e.Tipo = tipo;
    e.Provedor = provedor;
    e.ValorCentavos = valorCentavos;
    l.push_back(e);
  });
  // The thread starts only after the log entry exists.
  u.fios.Soltar([fio] { fio->Execute(); });
}

TEstadoCob EstadoCobranca() {
  std::lock_guard<std::mutex> l(U().trava);
  return U().e.Estado;
}

// Terminal states still count as open until EncerrarCobranca resets the snapshot.
bool CobrancaAberta() {
  return EstadoCobranca() != TEstadoCob::Nada;
}

TInstantaneoCobranca InstantaneoCobranca() {
  std::lock_guard<std::mutex> l(U().trava);
  return U().e;
}

std::string ReferenciaCobranca() {
  std::lock_guard<std::mutex> l(U().trava);
  return U().e.Referencia;
}

// Never for a Pix on screen, and only while sending, waiting or failed. After 30000 ticks since
// the start the option is always open. Before that, it is open only for a failure with no id and a
// clear answer. E.g. a failure without an answer at 10 s gives false, and at 31 s gives true.
bool PorForaDisponivel(const TInstantaneoCobranca &e) {
  if (PixNaTela(e.Provedor, e.Tipo))
    return false;
  if (e.Estado != TEstadoCob::Enviando && e.Estado != TEstadoCob::Aguardando && e.Estado != TEstadoCob::Falhou)
    return false;
  if (plat::GetTickCount64() - e.Inicio > 30000)
    return true;
  return e.Estado == TEstadoCob::Falhou && e.Id.empty() && !e.SemResposta;
}

bool BotaoPorForaVisivel() {
  return PorForaDisponivel(InstantaneoCobranca());
}

// Ignored when nothing is running, a request is under way, or the charge has ended. A snapshot
// without a thread just closes. A second Esc on an uncancelled Pix, or a failure with no id,
// closes locally. Otherwise it marks Ocupado and hands command 1 to the thread.
void PedirCancelamentoCobranca() {
  auto &u = U();
  {
    std::lock_guard<std::mutex> l(u.trava);
    TInstantaneoCobranca &e = u.e;
    if (e.Estado == TEstadoCob::Nada || e.Ocupado || e.Estado == TEstadoCob::Aprovada ||
        e.Estado == TEstadoCob::Cancelada || e.Estado == TEstadoCob::PorFora)
      return;
    if (!e.TemFio) {
      e = TInstantaneoCobranca{}; // a prévia do modo demo fecha
      return;
    }
    if (e.PixNaoCancelado && e.Estado == TEstadoCob::PixNaoCancelado) {
      e.Estado = TEstadoCob::Cancelada; // o segundo Esc fecha
      return;
    }
    if (e.Estado == TEstadoCob::Falhou && e.Id.empty()) {
      e.Estado = TEstadoCob::Cancelada;
      return;
    }
    e.Ocupado = true;
    e.Mensagem = PixNaTela(e.Provedor, e.Tipo) ? "Cancelando o Pix no banco\xE2\x80\xA6"
                                               : "Cancelando na maquininha\xE2\x80\xA6";
    u.comando = 1;
  }
  u.acordar.notify_all();
}

void PedirCobrancaPorFora() {
  auto &u = U();
  {
    std::lock_guard<std::mutex> l(u.trava);
    TInstantaneoCobranca &e = u.e;
    if (e.Ocupado || !e.TemFio || !PorForaDisponivel(e))
      return;
    // A failure with no id has nothing at the provider, so this one is settled locally without the
    // thread.
    if (e.Estado == TEstadoCob::Falhou && e.Id.empty()) {
      e.CobradoPorFora = true;
      e.Estado = TEstadoCob::PorFora;
      return;
    }
    e.Ocupado = true;
    u.comando = 2;
  }
  u.acordar.notify_all();
}

// Does not wait for the thread: it only stops it from writing and wakes it.
void EncerrarCobranca() {
  auto &u = U();
  {
    std::lock_guard<std::mutex> l(u.trava);
    u.e = TInstantaneoCobranca{};
    u.geracao = 0;
    u.comando = 0;
  }
  u.acordar.notify_all();
}

void PararCobrancas() {
  U().Parar();
}

// An empty reference does nothing, so entries without ClientRef are never erased here.
void CobrancasGravadas(const std::string &clientRef) {
  if (clientRef.empty())
    return;
  AlterarCobrancasVenda(CaminhoCobrancasVenda(SessaoEmpresaId(), NumeroCaixa()), [&](std::vector<TCobrancaVenda> &l) {
    std::erase_if(l, [&](const TCobrancaVenda &e) { return e.ClientRef == clientRef; });
  });
}

void CobrancaDesfeitaNaVenda(const std::string &referencia) {
  if (!referencia.empty())
    TirarCobrancaVenda(CaminhoCobrancasVenda(SessaoEmpresaId(), NumeroCaixa()), referencia);
}

// Each warning is handed over once; the list is left empty.
std::vector<std::string> TomarAvisosCobranca() {
  std::lock_guard<std::mutex> l(U().trava);
  return std::exchange(U().avisos, {});
}

void PassoCobranca(const char *passo) {
  PararSePedido(passo);
}

// Fills the snapshot without a thread, so Esc just closes it; any n outside 1 to 3 leaves it
// cleared.
void SimularCobranca(int n) {
  auto &u = U();
  EncerrarCobranca();
  if (n < 1 || n > 3)
    return;
  std::lock_guard<std::mutex> l(u.trava);
  TInstantaneoCobranca &e = u.e;
  e.ValorCentavos = 2188;
  e.Inicio = plat::GetTickCount64();
  if (n == 1) {
    e.Provedor = pcStone;
    e.Tipo = "debit_card";
    e.Estado = TEstadoCob::Aguardando;
    e.Id = "demo";
    e.Mensagem = "Na maquininha: toque em Pagamento e peça pro cliente aproximar ou inserir o cartão.";
  } else if (n == 2) {
    e.Provedor = pcMercadoPago;
    e.Tipo = "pix";
    e.Estado = TEstadoCob::Aguardando;
    e.Id = "demo";
    e.Mensagem = "Aguardando o cliente pagar o Pix\xE2\x80\xA6";
    e.CopiaECola = "00020126580014br.gov.bcb.pix0136123e4567-e12b-12d1-a456-4266554400005204000053039865405"
                   "21.885802BR5913LOJA EXEMPLO6009SAO PAULO62070503***6304ABCD";
    e.ImagemArquivo = plat::ExecutableDir() + "/icone.png";
  } else {
    e.Provedor = pcStone;
    e.Tipo = "credit_card";
    e.Estado = TEstadoCob::Falhou;
    e.Mensagem = "Não consegui falar com a maquininha agora.";
  }
}

bool TPainelCobranca::KeyDown(int tecla) {
  if (tecla == plat::VK_ESCAPE)
    PedirCancelamentoCobranca();
  else if (tecla == plat::VK_RETURN && BotaoPorForaVisivel())
    PedirCobrancaPorFora();
  // Both keys are handled through the same requests the buttons use.
  return true; // a venda embaixo espera a cobrança: nenhuma tecla passa
}

void TPainelCobranca::MouseDown(int x, int y) {
  const TInstantaneoCobranca e = InstantaneoCobranca();
  if (e.Estado == TEstadoCob::Nada)
    return;
  const TGeometriaCobranca g = GeometriaCobranca(e, TelaLargura, TelaAltura);
  if (Dentro(g.Copiar, x, y) && !e.CopiaECola.empty()) {
    if (plat::SetClipboardText(e.CopiaECola)) {
      std::lock_guard<std::mutex> l(U().trava);
      // The snapshot was read outside the lock, so the copy time is recorded only if the same code
      // is still on screen.
      if (U().e.CopiaECola == e.CopiaECola)
        U().e.CopiadoEm = std::max<uint64_t>(plat::GetTickCount64(), 1);
    }
  } else if (Dentro(g.PorFora, x, y)) {
    PedirCobrancaPorFora();
  } else if (Dentro(g.Esc, x, y)) {
    PedirCancelamentoCobranca();
  }
}

// ---- testes ----

void CutucarFioCobranca() {
  {
    std::lock_guard<std::mutex> l(U().trava);
    U().cutucada = true;
  }
  U().acordar.notify_all();
}

// True only while the thread is parked with no command or poke pending; voltas reports how many
// times it has woken.
bool FioCobrancaEsperando(uint64_t &voltas) {
  std::lock_guard<std::mutex> l(U().trava);
  voltas = U().voltas;
  return U().esperando && U().comando == 0 && !U().cutucada;
}

int FiosCobrancaVivos() {
  return U().fios.Vivos();
}
