// O pedido ao celular em fios: TFio grava o pedido e acompanha a decisão; TEncerrar fecha no servidor um pedido que
// a operadora largou. Um fio parado nunca escreve no pedido seguinte: cada fio tem o seu controle, e só escreve sob
// a trava enquanto é o atual e não foi parado. O estado da unidade nunca é destruído, então um fio que ainda está
// numa chamada no fim do processo não toca em memória liberada.
#include "core/auth/ucelular.h"

#include "core/net/uapi.h"
#include "core/net/ucaminho.h"
#include "core/net/usessao.h"
#include "core/ufiossoltos.h"
#include "core/utexto.h"
#include "platform/clock.h"
#include "platform/system.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <random>
#include <thread>

using nlohmann::json;

namespace {

constexpr uint64_t kIntervaloConsultaMs = 3000;
constexpr uint64_t kPrazoDecisaoMs = 900000;
constexpr int kTempoPedidoMs = 6000, kTempoConsultaMs = 5000, kTempoAvisoMs = 45000, kTempoEncerrarMs = 6000;
constexpr auto kVolta = std::chrono::milliseconds(200);

// O controle de um TFio, dividido com a unidade; mexido só sob a trava dela.
struct TControle {
  bool parado = false;
  bool porCodigo = false; // como a operadora encerrou: vale para o fio que recebe o id depois de parado
};

struct TUnidade {
  std::mutex trava;
  std::condition_variable acordar;
  TEstadoLiberacao estado = elNada;
  std::string id, codigo, decisor;
  std::shared_ptr<TControle> atual; // o do fio do pedido em curso
  bool encerrando = false;
  TFiosSoltos fios; // só o fio da tela mexe
};

TUnidade &U() {
  static TUnidade *u = new TUnidade; // nunca liberada: um fio solto no fim do processo ainda a usa
  return *u;
}

// "0.####" com ponto, sem depender do formato do processo.
std::string NumeroQuatroCasas(double v) {
  std::string s = NumeroEmTexto(v, 4, FormatoPonto);
  if (s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0')
      s.pop_back();
    if (!s.empty() && s.back() == '.')
      s.pop_back();
  }
  return s;
}

json TextoOuNulo(const std::string &s) {
  return s.empty() ? json() : json(s);
}

json NumeroOuNulo(double v) {
  return v > 0 ? json::parse(NumeroQuatroCasas(v)) : json();
}

// Fecha o pedido no servidor (liberado pelo código ou desistido) e avisa o celular; respostas ignoradas.
void FecharNoServidor(const std::string &id, bool porCodigo) {
  std::string resposta, erro;
  int status = 0;
  const json corpo = {{"p_id", id}};
  ChamarRest("POST", TCaminho::Rpc(porCodigo ? "liberar_cancelamento_por_codigo" : "desistir_cancelamento").Texto(),
             corpo.dump(), "", kTempoEncerrarMs, resposta, status, erro);
  AvisarCancelamento(id, true);
}

// Espera até passar o intervalo no relógio do caixa, ou o fio ser parado. false quando parou.
bool Esperar(const std::shared_ptr<TControle> &ctl, uint64_t desde, uint64_t intervalo) {
  auto &u = U();
  std::unique_lock<std::mutex> l(u.trava);
  for (;;) {
    if (ctl->parado || u.encerrando)
      return false;
    if (plat::GetTickCount64() - desde >= intervalo)
      return true;
    u.acordar.wait_for(l, kVolta);
  }
}

class TFio {
public:
  TPedidoCelular pedido;
  std::string codigo;
  std::shared_ptr<TControle> ctl;

  void Executar() {
    if (SessaoToken().empty())
      RenovarSessao();
    const std::string id = Gravar();
    auto &u = U();
    bool fecharEu = false, porCodigo = false;
    {
      std::lock_guard<std::mutex> l(u.trava);
      if (ctl->parado || u.encerrando) {
        // A operadora largou o pedido antes de ele ter id: quem fecha é este fio, e o celular não é avisado.
        fecharEu = !id.empty();
        porCodigo = ctl->porCodigo;
      } else if (id.empty()) {
        u.estado = elSemInternet;
        return;
      } else {
        u.id = id;
        u.estado = elAguardando;
      }
    }
    if (fecharEu) {
      FecharNoServidor(id, porCodigo);
      return;
    }
    if (id.empty())
      return;
    AvisarCancelamento(id, false);
    Acompanhar(id);
  }

private:
  // O id do pedido gravado; vazio sem resposta, com outro status, sem "ok" ou sem id.
  std::string Gravar() {
    std::string resposta, erro;
    int status = 0;
    if (!ChamarRest("POST", TCaminho::Rpc("pedir_cancelamento").Texto(),
                    CorpoPedidoCancelamento(pedido, SessaoEmpresaId(), codigo), "", kTempoPedidoMs, resposta, status,
                    erro) ||
        status != 200)
      return {};
    const json r = json::parse(resposta, nullptr, false);
    if (!r.is_object() || r.value("ok", json()) != json(true))
      return {};
    const json &id = r.contains("id") ? r["id"] : json();
    if (id.is_string())
      return id.get<std::string>();
    if (id.is_number_integer())
      return std::to_string(id.get<long long>());
    return {};
  }

  void Acompanhar(const std::string &id) {
    const uint64_t inicio = plat::GetTickCount64();
    uint64_t ultima = inicio;
    while (plat::GetTickCount64() - inicio < kPrazoDecisaoMs) {
      if (!Esperar(ctl, ultima, kIntervaloConsultaMs))
        return;
      ultima = plat::GetTickCount64();
      std::string resposta, erro;
      int status = 0;
      const std::string caminho =
          TCaminho::Tabela("cancelamento_pedidos").Select("status,decidido_por_nome").Eq("id", id).Texto();
      if (!ChamarRest("GET", caminho, "", "", kTempoConsultaMs, resposta, status, erro) || status != 200)
        continue;
      const json r = json::parse(resposta, nullptr, false);
      if (!r.is_array() || r.empty() || !r[0].is_object())
        continue;
      const json &linha = r[0];
      const std::string st = linha.value("status", json()).is_string() ? linha["status"].get<std::string>() : "";
      if (st != "liberado" && st != "recusado")
        continue;
      std::string nome;
      if (linha.contains("decidido_por_nome") && linha["decidido_por_nome"].is_string())
        nome = linha["decidido_por_nome"].get<std::string>();
      auto &u = U();
      std::lock_guard<std::mutex> l(u.trava);
      // Parado no meio da consulta: a decisão era do pedido antigo e não vale para o novo.
      if (!ctl->parado && !u.encerrando) {
        u.decisor = Aparar(nome).empty() ? "responsável" : nome;
        u.estado = st == "liberado" ? elLiberado : elRecusado;
      }
      return;
    }
  }
};

} // namespace

std::string CorpoPedidoCancelamento(const TPedidoCelular &p, const std::string &empresaId, const std::string &codigo) {
  nlohmann::ordered_json c;
  c["p_empresa_id"] = empresaId;
  c["p_tipo"] = p.Tipo;
  c["p_produto"] = TextoOuNulo(p.Produto);
  c["p_quantidade"] = NumeroOuNulo(p.Quantidade);
  c["p_unidade"] = TextoOuNulo(p.Unidade);
  c["p_valor"] = NumeroOuNulo(p.Valor);
  c["p_detalhe"] = TextoOuNulo(p.Detalhe);
  c["p_caixa"] = TextoOuNulo(p.Caixa);
  c["p_operador"] = TextoOuNulo(p.Operador);
  c["p_codigo"] = codigo;
  return c.dump();
}

std::string GerarCodigo() {
  // Rejeição acima do maior múltiplo de 10000: sem viés para os números baixos.
  constexpr uint32_t kLimite = uint32_t((uint64_t(1) << 32) - ((uint64_t(1) << 32) % 10000));
  uint32_t v = 0;
  do {
    if (!plat::RandomBytes(&v, sizeof v)) {
      std::random_device rd;
      v = rd();
    }
  } while (v >= kLimite);
  char s[8];
  std::snprintf(s, sizeof s, "%04u", unsigned(v % 10000));
  return s;
}

void AvisarCancelamento(const std::string &id, bool fechar) {
  if (SessaoToken().empty())
    return;
  std::string resposta, erro;
  int status = 0;
  ChamarApi("POST", TCaminho::Api("cancelamento/avisar").Texto(), json{{"id", id}, {"fechar", fechar}}.dump(),
            kTempoAvisoMs, resposta, status, erro);
}

void PedirLiberacaoCelular(const TPedidoCelular &pedido) {
  EncerrarLiberacao(false);
  auto &u = U();
  u.fios.JuntarAcabados();
  auto fio = std::make_shared<TFio>();
  fio->pedido = pedido;
  fio->codigo = GerarCodigo();
  fio->ctl = std::make_shared<TControle>();
  {
    std::lock_guard<std::mutex> l(u.trava);
    u.estado = elEnviando;
    u.decisor.clear();
    u.id.clear();
    u.codigo = fio->codigo;
    u.atual = fio->ctl;
  }
  u.fios.Soltar([fio] { fio->Executar(); });
}

TEstadoLiberacao EstadoLiberacao() {
  std::lock_guard<std::mutex> l(U().trava);
  return U().estado;
}

bool LiberacaoAtiva() {
  return EstadoLiberacao() != elNada;
}

std::string NomeDecisor() {
  std::lock_guard<std::mutex> l(U().trava);
  return U().decisor;
}

std::string CodigoLiberacao() {
  std::lock_guard<std::mutex> l(U().trava);
  return U().codigo;
}

void EncerrarLiberacao(bool porCodigo) {
  auto &u = U();
  std::string id;
  TEstadoLiberacao estado;
  {
    std::lock_guard<std::mutex> l(u.trava);
    id = u.id;
    estado = u.estado;
    u.estado = elNada;
    u.id.clear();
    u.codigo.clear();
    u.decisor.clear();
    if (u.atual) {
      u.atual->parado = true;
      u.atual->porCodigo = porCodigo;
      u.atual.reset();
    }
  }
  u.acordar.notify_all();
  // Sem id ainda, o fio do pedido fecha sozinho quando o id chegar; com id, este encerramento fecha.
  if (!id.empty() && estado != elLiberado && estado != elRecusado)
    u.fios.Soltar([id, porCodigo] { FecharNoServidor(id, porCodigo); });
  u.fios.JuntarAcabados();
}

bool PararLiberacao(int limiteMs) {
  EncerrarLiberacao(false);
  auto &u = U();
  {
    std::lock_guard<std::mutex> l(u.trava);
    u.encerrando = true;
  }
  u.acordar.notify_all();
  const bool todos = u.fios.JuntarAte(limiteMs);
  std::lock_guard<std::mutex> l(u.trava);
  u.encerrando = false;
  return todos;
}

void CutucarLiberacao() {
  U().acordar.notify_all();
}

int FiosLiberacaoVivos() {
  return U().fios.Vivos();
}

void SimularLiberacao(TEstadoLiberacao estado, const std::string &decisor) {
  std::lock_guard<std::mutex> l(U().trava);
  U().estado = estado;
  U().decisor = decisor;
}
