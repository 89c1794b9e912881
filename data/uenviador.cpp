#include "data/uenviador.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <set>
#include <thread>

#include "core/net/uapi.h"
#include "core/net/ucaminho.h"
#include "core/net/usessao.h"
#include "core/uconfig.h"
#include "core/uganchos.h"
#include "core/upasta.h"
#include "core/uvigia.h"
#include "data/ucontas.h"
#include "data/ufila.h"
#include "data/uturno.h"
#include "platform/clock.h"
#include "platform/files.h"

using json = TRegistroFila;

namespace {

// Estado dividido com o fio; o fio nunca espera segurando a trava.
struct TEstadoEnvio {
  std::mutex trava;
  std::condition_variable sinal;
  bool acordar = false;
  bool terminar = false;
  std::string status;
  // O aviso do arquivo da fila que não se deixa ler nesta passada: um envio bom depois dele não o apaga,
  // porque o arquivo segue parado até alguém consertar a permissão ou o disco.
  std::string ilegivel;
  std::set<std::string> registrados; // erros de arquivo já registrados uma vez
};

TEstadoEnvio &Estado() {
  static TEstadoEnvio e;
  return e;
}

bool PedidoTerminar() {
  std::lock_guard<std::mutex> g(Estado().trava);
  return Estado().terminar;
}

// Idade em segundos pela última escrita; < 0 quando não dá para ler.
double IdadeEscrita(const std::string &caminho) {
  double escrita = 0;
  if (!plat::FileWriteTime(caminho, escrita))
    return -1;
  return plat::UnixSeconds(plat::NowUtc()) - escrita;
}

// O id do pedido achado pelo último envio de venda deste fio.
std::string &UltimoPedido() {
  thread_local std::string id;
  return id;
}

// Corta em no máximo n bytes sem partir um caractere UTF-8.
std::string Cortar(const std::string &s, size_t n) {
  if (s.size() <= n)
    return s;
  size_t k = n;
  while (k > 0 && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80)
    --k;
  return s.substr(0, k);
}

// Registra o erro de fundo só na primeira vez que a chave aparece (um arquivo ruim não enche o log a cada passada).
void RegistrarUmaVez(const std::string &chave, const std::string &texto) {
  {
    std::lock_guard<std::mutex> g(Estado().trava);
    if (!Estado().registrados.insert(chave).second)
      return;
  }
  RegistrarErroFundo(texto);
}

// ChamarRestPadrao com uma renovação no 401.
bool Rest(const std::string &metodo, const std::string &caminho, const std::string &corpo, const std::string &prefer,
          std::string &resposta, int &status, std::string &erro) {
  return ChamarRestRenovando(metodo, caminho, corpo, prefer, 30000, resposta, status, erro);
}

// 409 ou 400 de chave repetida (23505); um 409 de outro código (23503: a sessão do caixa ainda não está lá) não é.
bool EhDuplicado(int status, const std::string &resposta) {
  if (resposta.find("23505") != std::string::npos)
    return status == 409 || status == 400;
  if (status != 409)
    return false;
  const json j = json::parse(resposta, nullptr, false);
  return !(j.is_object() && j.contains("code") && !j["code"].is_null());
}

// Abertura e movimento: mesmo caminho, só a tabela e o texto da recusa mudam.
int EnviarRegistroTurno(const std::string &caminho, const std::string &tabela, bool completarVendedor,
                        const std::string &recusa, std::string &erro) {
  json o;
  const int lido = LerRegistroFila(caminho, o);
  if (lido != 1) {
    erro = "Não consegui ler " + NomeDe(caminho) + " da fila.";
    RegistrarUmaVez("turno:" + caminho, erro);
    return -1;
  }
  if (CampoTexto(o, "empresa_id") != SessaoEmpresaId())
    return -1;
  if (completarVendedor) {
    if (CampoTexto(o, "vendedor_id").empty() && !SessaoVendedorId().empty())
      o["vendedor_id"] = SessaoVendedorId();
    if (CampoTexto(o, "vendedor_id").empty()) {
      erro = "Abertura sem vendedor (entre com a conta da operadora).";
      return -1;
    }
  }
  std::string resposta, e;
  int status = 0;
  if (!Rest("POST", TCaminho::Tabela(tabela).Texto(), o.dump(), "return=minimal", resposta, status, e)) {
    erro = e;
    return 0;
  }
  if (status == 200 || status == 201 || status == 204 || EhDuplicado(status, resposta))
    return 1;
  erro = recusa + std::to_string(status) + "): " + Cortar(resposta, 160);
  return -1;
}

// A rodada do suporte remoto (ligada pela partida) roda depois de cada passada, no fio do enviador.
std::atomic<void (*)()> gRodadaSuporte{nullptr};

void RodadaSuporte() {
  if (void (*rodada)() = gRodadaSuporte.load())
    rodada();
}

} // namespace

void DefinirRodadaSuporte(void (*rodada)()) {
  gRodadaSuporte = rodada;
}

// ---- passos ----

void PassoEnvioVenda(const char *passo) {
  PararSePedido(passo);
}

// ---- status ----

void DefinirStatusEnvio(const std::string &texto) {
  std::lock_guard<std::mutex> g(Estado().trava);
  Estado().status = texto;
}

std::string LerStatusEnvio() {
  std::lock_guard<std::mutex> g(Estado().trava);
  return Estado().status;
}

// ---- registros do turno ----

int EnviarAbertura(const std::string &caminho, std::string &erro) {
  return EnviarRegistroTurno(caminho, "caixa_sessoes", true, "Abertura de caixa recusada (", erro);
}

int EnviarMovimento(const std::string &caminho, std::string &erro) {
  return EnviarRegistroTurno(caminho, "caixa_movimentacoes", false, "Movimento recusado (", erro);
}

int EnviarFechamento(const std::string &caminho, std::string &erro) {
  json o;
  if (LerRegistroFila(caminho, o) != 1) {
    erro = "Não consegui ler " + NomeDe(caminho) + " da fila.";
    RegistrarUmaVez("turno:" + caminho, erro);
    return -1;
  }
  const std::string sessao = CampoTexto(o, "caixa_sessao_id");
  // O PATCH que não acha linha responde 200: sem a abertura lá (recusada, na fila, de outra loja) o
  // fechamento se perderia. Só segue quando a abertura deste turno já subiu e é desta loja.
  // Dois ids podem dar o mesmo nome de arquivo: a abertura achada tem de ser a deste turno.
  const std::string abre = PastaDe(caminho) + NomeAbertura(sessao);
  json abertura;
  if (sessao.empty() || LerRegistroFila(abre, abertura) != 1 || CampoTexto(abertura, "id") != sessao ||
      CampoTexto(abertura, "empresa_id") != SessaoEmpresaId() || !JaEnviado(abre))
    return -1;
  json corpo = json::object();
  corpo["fechado_em"] = CampoTexto(o, "fechado_em");
  corpo["valor_fechamento_esperado"] = CampoNumero(o, "valor_fechamento_esperado");
  corpo["valor_fechamento_informado"] = CampoNumero(o, "valor_fechamento_informado");
  corpo["observacao_fechamento"] = CampoTexto(o, "observacao_fechamento");
  std::string resposta, e;
  int status = 0;
  if (!Rest("PATCH", TCaminho::Tabela("caixa_sessoes").Eq("id", sessao).EhNulo("fechado_em").Texto(), corpo.dump(),
            "return=representation", resposta, status, e)) {
    erro = e;
    return 0;
  }
  if (status == 200 || status == 204)
    return 1;
  erro = "Fechamento recusado (" + std::to_string(status) + "): " + Cortar(resposta, 160);
  return -1;
}

// ---- vendas: pedido, itens, pagamentos e fiado, depois id, aviso de entrega e conta do salão ----

namespace {

std::string SemAspas(const std::string &s) {
  std::string r;
  for (char c : s)
    if (c != '"')
      r += c;
  const auto i = r.find_first_not_of(" \t\r\n");
  const auto f = r.find_last_not_of(" \t\r\n");
  return i == std::string::npos ? "" : r.substr(i, f - i + 1);
}

std::string IdDaPrimeira(const std::string &resposta) {
  const json j = json::parse(resposta, nullptr, false);
  return j.is_array() && !j.empty() ? CampoTexto(j[0], "id") : "";
}

// O id do pedido pelo client_ref. 1 = respondeu 200 (id pode vir vazio: o servidor não tem); 0 = sem conexão;
// -1 = outro status. Com situacao, traz também o status do pedido lá.
int IdPorClientRef(const std::string &ref, std::string &id, int &status, std::string &resposta, std::string &erro,
                   std::string *situacao = nullptr) {
  id.clear();
  if (situacao)
    situacao->clear();
  if (!Rest("GET", TCaminho::Tabela("pedidos").Eq("client_ref", ref).Select(situacao ? "id,status" : "id").Texto(), "",
            "", resposta, status, erro))
    return 0;
  if (status != 200)
    return -1;
  const json j = json::parse(resposta, nullptr, false);
  if (j.is_array() && !j.empty()) {
    id = CampoTexto(j[0], "id");
    if (situacao)
      *situacao = CampoTexto(j[0], "status");
  }
  return 1;
}

// Itens ou pagamentos: a tabela, a marca em "local" e os textos.
struct TFilhos {
  const char *tabela;
  const char *marca; // hora UTC do POST enquanto a resposta não veio; kRespondido depois
  const char *nome;
  const char *recusa;
  const char *passoMarcado;
  const char *passoRespondido;
};
const TFilhos kItens = {"pedido_itens",      kLocalEnvioItens, "itens",
                        "Itens recusados (", "itens_marcados", "itens_respondidos"};
const TFilhos kPagamentos = {"pedido_pagamentos",      kLocalEnvioPagamentos, "pagamentos",
                             "Pagamentos recusados (", "pagamentos_marcados", "pagamentos_respondidos"};
const char *const kRespondido = "respondido";

// "respondido" não protege de nada (sem ela a passada seguinte só confere de novo): espera a gravação seguinte da
// venda, que tem de estar no disco antes do POST seguinte. Uma gravação (um fsync) a menos por tabela.
using TAdiadas = TCamposLocal;

// Itens ou pagamentos: só manda quando o servidor responde 200 com uma lista vazia (qualquer outro status não
// prova que não há: mandar de novo duplicaria). A conferência só vale quando nenhum POST anterior ainda pode
// chegar: por isso a hora vai para a venda antes de cada POST, e uma marca mais nova que kVidaPedidoSeg deixa a
// venda para uma passada seguinte.
int EnviarFilhos(const std::string &caminho, const TFilhos &f, const std::string &id, json linhas, const json &venda,
                 TAdiadas &adiadas, std::string &erro) {
  const std::string marca = TextoLocal(venda, f.marca);
  const bool emDuvida = !marca.empty() && marca != kRespondido;
  if (emDuvida) {
    plat::TDateTime quando = 0;
    const bool legivel = IsoParaUtc(marca, quando);
    double idade = (plat::NowUtc() - quando) * 86400.0;
    // Marca ilegível ou relógio que voltou: a espera recomeça agora, em vez de durar até um futuro qualquer
    // (a marca guarda segundos inteiros: até 1 s no futuro é arredondamento).
    if (!legivel || idade < -1) {
      GravarLocal(caminho, f.marca, UtcParaIso(plat::NowUtc()));
      idade = 0;
    }
    if (idade < kVidaPedidoSeg) {
      erro = "Venda " + NomeDe(caminho) + ": um envio anterior dos " + f.nome +
             " ainda pode chegar ao servidor; tento de novo em até " + std::to_string(kVidaPedidoSeg / 60) +
             " minutos.";
      return -1;
    }
  }
  std::string resposta, e;
  int status = 0;
  // Depois de um envio em dúvida a consulta traz todas as linhas, para ver se alguma chegou em dobro.
  TCaminho consulta = TCaminho::Tabela(f.tabela).Eq("pedido_id", id).Select("id");
  if (!emDuvida)
    consulta.Limit(1);
  if (!Rest("GET", consulta.Texto(), "", "", resposta, status, e)) {
    erro = e;
    return 0;
  }
  const json ja = json::parse(resposta, nullptr, false);
  if (status != 200 || !ja.is_array()) {
    erro = f.recusa + std::to_string(status) + "): " + Cortar(resposta, 160);
    return -1;
  }
  if (!ja.empty() || linhas.empty()) {
    if (emDuvida) {
      if (ja.size() != linhas.size())
        RegistrarEvento("venda " + NomeDe(caminho) + ": o servidor tem " + std::to_string(ja.size()) + " linhas em " +
                        f.tabela + ", a venda tem " + std::to_string(linhas.size()));
      adiadas.push_back({f.marca, kRespondido}); // conferido: nem espera nem evento de novo
    }
    return 1;
  }
  for (auto &l : linhas)
    if (l.is_object() && !l.contains("pedido_id"))
      l["pedido_id"] = id;
  // A marca vai antes de cada tentativa, também antes da repetição depois de renovar a sessão (por isso não
  // ChamarRestRenovando): nenhum POST sai sem a hora dele na venda.
  TChamada c = MontarChamada(false, "POST", TCaminho::Tabela(f.tabela).Texto(), linhas.dump(), "return=minimal", 30000);
  TResultado r;
  for (int tentativa = 0; tentativa < 2; ++tentativa) {
    TAdiadas marcas = std::move(adiadas);
    adiadas.clear();
    marcas.push_back({f.marca, UtcParaIso(plat::NowUtc())});
    if (!GravarLocal(caminho, marcas)) {
      erro = "Não consegui marcar a venda " + NomeDe(caminho) + " antes de mandar os " + f.nome + ".";
      return -1;
    }
    PassoEnvioVenda(f.passoMarcado);
    const std::string token = SessaoToken();
    c.Token = token;
    r = Chamar(c);
    if (!r.Ok || r.Status != 401 || tentativa > 0 || !RenovarSessaoRecusada(token))
      break;
  }
  if (!r.Ok) {
    erro = r.Erro;
    return 0;
  }
  PassoEnvioVenda(f.passoRespondido);
  adiadas.push_back({f.marca, kRespondido});
  if (r.Status != 200 && r.Status != 201 && r.Status != 204) {
    erro = f.recusa + std::to_string(r.Status) + "): " + Cortar(r.Resposta, 160);
    return -1;
  }
  return 1;
}

// Fiado do pedido; com "ok" marca local.fiado_lancado para nunca lançar de novo.
int LancarFiado(const std::string &caminho, const std::string &id, size_t corte, std::string &erro) {
  std::string resposta, e;
  int status = 0;
  const json corpo = {{"p_pedido_id", id}};
  if (!Rest("POST", TCaminho::Rpc("fiado_lancar_pedido").Texto(), corpo.dump(), "", resposta, status, e)) {
    erro = "Fiado NAO lancado no cliente (0): " + e;
    return 0;
  }
  if (status != 200 || SemAspas(resposta) != "ok") {
    erro = "Fiado NAO lancado no cliente (" + std::to_string(status) + "): " + Cortar(resposta, corte);
    return -1;
  }
  GravarLocal(caminho, kLocalFiadoLancado, "1");
  return 1;
}

// Aviso de entrega: no máximo uma vez. "avisado" é gravado antes da chamada, porque uma resposta perdida
// depois de o servidor avisar faria o entregador receber o mesmo pedido de novo.
void AvisarPedido(const std::string &caminho, const TVendaLida &venda, const std::string &id) {
  const std::string &endereco = venda.EntregaEndereco;
  if (endereco.find_first_not_of(" \t\r\n") == std::string::npos || !venda.Avisado.empty())
    return;
  if (IsoParaData(venda.CriadoEm) < AgoraServidor() - 20.0 / 1440.0)
    return;
  if (!GravarLocal(caminho, kLocalAvisado, "1"))
    return;
  std::string resposta, erro;
  int status = 0;
  const json corpo = {{"pedidoId", id}};
  ChamarApiRenovando("POST", TCaminho::Api("pdv/avisar-pedido").Texto(), corpo.dump(), 8000, resposta, status, erro);
}

// A conta do salão da venda: ligada ao pedido; ou, quando a baixa do fim da venda ficou sem resposta, baixada aqui já
// com o pedido. Sem resposta de novo, a venda fica na fila e volta na próxima passada.
int LigarConta(const std::string &caminho, const TVendaLida &venda, const std::string &id, std::string &erro) {
  const std::string &conta = venda.ContaId;
  if (conta.empty() || !venda.ContaLigada.empty())
    return 1;
  std::string e;
  bool semResposta = false;
  bool feito;
  if (!venda.ContaBaixar.empty()) {
    feito = FecharConta(conta, id, e, &semResposta);
    // Achou a conta já fechada: a baixa perdida tinha chegado. Liga o pedido só se ninguém ligou outro.
    if (!feito && e == kContaJaFechada)
      feito = VincularPedido(conta, id, e, true, &semResposta);
  } else {
    feito = VincularPedido(conta, id, e, false, &semResposta);
  }
  if (!feito && semResposta) {
    erro = e;
    return 0;
  }
  GravarLocal(caminho, kLocalContaLigada, "1");
  return 1;
}

// Venda cancelada no caixa que o servidor já tinha (uma cópia de antes do cancelamento, cuja resposta se perdeu,
// ou que subiu pela função de reserva): o id pelo client_ref e, quando lá ainda não está cancelado, o cancelamento
// lá; uma vez só, porque um pedido já cancelado não é cancelado de novo. Sem o pedido lá, a venda fica na fila.
int CancelarCopiaNoServidor(const TVendaLida &venda, std::string &id, std::string &erro) {
  std::string resposta, e, situacao;
  int status = 0;
  const int r = IdPorClientRef(venda.ClientRef, id, status, resposta, e, &situacao);
  if (r == 0) {
    erro = e;
    return 0;
  }
  if (r < 0) {
    erro = "Venda recusada (" + std::to_string(status) + "): " + Cortar(resposta, 160);
    return -1;
  }
  if (id.empty()) {
    erro = "Nao consegui o id do pedido no servidor.";
    return -1;
  }
  if (situacao == "cancelado")
    return 1;
  const json corpo = {{"p_pedido_id", id},
                      {"p_motivo", venda.CancelamentoMotivo + " · liberado por " + venda.CancelamentoQuem}};
  if (!Rest("POST", TCaminho::Rpc("cancelar_venda_pdv").Texto(), corpo.dump(), "", resposta, status, e)) {
    erro = e;
    return 0;
  }
  std::string texto = SemAspas(resposta);
  if (status != 200 || texto != "ok") {
    if (texto.rfind("erro:", 0) == 0)
      texto = SemAspas(texto.substr(5));
    erro = "O servidor não cancelou esta venda: " + Cortar(texto, 160);
    return -1;
  }
  PassoEnvioVenda(kPassoCopiaCancelada);
  return 1;
}

// Lê a venda inteira; -1 com o texto que nomeia o arquivo quando falta ou não tem o tipo certo.
int LerVenda(const std::string &caminho, json &venda, std::string &erro) {
  const int r = LerVendaFila(caminho, venda);
  if (r == 1)
    return 1;
  erro = r == 0 ? "Não consegui ler a venda " + NomeDe(caminho) + " da fila."
                : "Venda " + NomeDe(caminho) + " com formato inválido (pedido, itens ou pagamentos).";
  RegistrarUmaVez("venda:" + caminho, erro);
  return -1;
}

int EnviarFilhosEFiado(const std::string &caminho, const json &venda, const TVendaLida &lida, const std::string &id,
                       TAdiadas &adiadas, std::string &erro) {
  int r = EnviarFilhos(caminho, kItens, id, ItensDaVenda(venda), venda, adiadas, erro);
  if (r != 1)
    return r;
  r = EnviarFilhos(caminho, kPagamentos, id, PagamentosDaVenda(venda), venda, adiadas, erro);
  // Venda cancelada: nada de fiado no cliente.
  if (r != 1 || lida.Cancelada() || !VendaComFiado(venda) || !lida.FiadoLancado.empty())
    return r;
  return LancarFiado(caminho, id, 160, erro);
}

int EnviarVenda(const std::string &caminho, json &venda, std::string &erro) {
  UltimoPedido().clear();
  if (LerVenda(caminho, venda, erro) < 0)
    return -1;
  const TVendaLida lida = LerCamposVenda(venda);
  if (lida.EmpresaId != SessaoEmpresaId())
    return -1;
  const std::string vendedor = SessaoVendedorId();
  const json pedido =
      lida.VendedorId.empty() && !vendedor.empty() ? PedidoComVendedor(venda, vendedor) : PedidoDaVenda(venda);
  const std::string &ref = lida.ClientRef;
  if (ref.empty()) {
    erro = "Venda sem client_ref: nao envio (evita duplicar).";
    return -1;
  }
  // A venda cancelada antes de subir sobe assim mesmo, já com o status "cancelado": o servidor fica com ela uma vez.
  const bool cancelada = lida.Cancelada();

  std::string resposta, e, id;
  int status = 0;
  if (!Rest("POST", TCaminho::Tabela("pedidos").Texto(), pedido.dump(), "return=representation", resposta, status, e)) {
    erro = e;
    return 0;
  }
  if (status == 200 || status == 201) {
    id = IdDaPrimeira(resposta);
  } else if (EhDuplicado(status, resposta)) {
    if (cancelada) {
      // O servidor já tinha uma cópia, talvez de antes do cancelamento: cancela lá antes de completar o resto.
      const int r = CancelarCopiaNoServidor(lida, id, erro);
      if (r != 1)
        return r;
    } else if (IdPorClientRef(ref, id, status, resposta, e) == 0) {
      erro = e;
      return 0;
    }
  } else if (status == 403 || resposta.find("42501") != std::string::npos) {
    const json corpo = {
        {"p_pedido", pedido}, {"p_itens", ItensDaVenda(venda)}, {"p_pagamentos", PagamentosDaVenda(venda)}};
    if (!Rest("POST", TCaminho::Rpc("sincronizar_venda_offline").Texto(), corpo.dump(), "", resposta, status, e)) {
      erro = e;
      return 0;
    }
    if (status == 200 || status == 201 || status == 204)
      return 1;
    erro = "Venda recusada pelo servidor (" + std::to_string(status) + "): " + Cortar(resposta, 160);
    return -1;
  } else {
    erro = "Venda recusada (" + std::to_string(status) + "): " + Cortar(resposta, 160);
    return -1;
  }
  if (id.empty()) {
    erro = "Nao consegui o id do pedido no servidor.";
    return -1;
  }
  PassoEnvioVenda("pedido");
  TAdiadas adiadas;
  const int r = EnviarFilhosEFiado(caminho, venda, lida, id, adiadas, erro);
  // O id do pedido vai na mesma gravação das marcas que esperavam.
  if (r == 1)
    adiadas.push_back({kLocalPedidoId, id});
  if (!adiadas.empty())
    GravarLocal(caminho, adiadas);
  if (r == 1)
    UltimoPedido() = id;
  return r;
}

// A venda e os passos seguintes; quem chama segura a trava da fila.
int EnviarArquivoVenda(const std::string &caminho, std::string &erro) {
  json venda;
  int r = EnviarVenda(caminho, venda, erro);
  if (r != 1)
    return r;
  // Relido: o envio pode ter gravado "fiado_lancado" ou "pedido_id".
  if (LerRegistroFila(caminho, venda) != 1)
    return 1;
  const TVendaLida lida = LerCamposVenda(venda);
  if (!lida.TemPedido)
    return 1;
  std::string &id = UltimoPedido();
  if (lida.Cancelada()) {
    // Cancelada: só o id, também quando subiu pela função; nada de fiado, aviso ou conta.
    if (id.empty()) {
      std::string achado;
      const int rc = CancelarCopiaNoServidor(lida, achado, erro);
      if (rc != 1)
        return rc;
      id = achado;
      GravarLocal(caminho, kLocalPedidoId, achado);
    }
    return 1;
  }

  if (id.empty()) {
    // Subiu pela função: o id vem pelo client_ref, e o fiado só agora.
    std::string resposta, e, achado;
    int status = 0;
    const int rr = IdPorClientRef(lida.ClientRef, achado, status, resposta, e);
    if (rr == 1)
      id = achado;
    const bool fiado = VendaComFiado(venda) && lida.FiadoLancado.empty();
    if (fiado) {
      // Sem o id o fiado se perderia: a venda fica e volta na próxima passada (a função é idempotente).
      if (id.empty()) {
        erro = rr == 0 ? e : "Nao consegui o id do pedido no servidor.";
        return rr == 0 ? 0 : -1;
      }
      if (LancarFiado(caminho, id, 120, erro) != 1)
        return 0;
    }
  }
  if (id.empty())
    return 1;
  const std::string pedidoId = id;
  if (lida.PedidoId != pedidoId)
    GravarLocal(caminho, kLocalPedidoId, pedidoId);
  AvisarPedido(caminho, lida, pedidoId);
  UltimoPedido() = pedidoId;
  return LigarConta(caminho, lida, pedidoId, erro);
}

} // namespace

int EnviarVendaDaFila(const std::string &caminho, std::string &erro) {
  std::lock_guard<std::recursive_mutex> g(TravaFila());
  if (!plat::FileExists(caminho))
    return -1;
  const int r = EnviarArquivoVenda(caminho, erro);
  if (r != 1)
    return r;
  PassoEnvioVenda("id_gravado");
  // A mudança para "enviadas" dentro da trava: ninguém acha a venda na fila depois de ela ter subido.
  std::string destino, e;
  if (!MoverParaEnviadas(caminho, destino, e)) {
    erro = "Não consegui mover " + NomeDe(caminho) + " para enviadas: " + e;
    RegistrarUmaVez("mover:" + caminho, erro);
    return -1;
  }
  return 1;
}

namespace {
std::atomic<int> gEsperaTravaMs{kEsperaEnvioAgoraMs};
}

void DefinirEsperaEnvioAgora(int ms) {
  gEsperaTravaMs = ms > 0 ? ms : kEsperaEnvioAgoraMs;
}

bool EnviarVendaAgora(const std::string &caminho, std::string &caminhoFinal, std::string &pedidoId, std::string &erro) {
  caminhoFinal = caminho;
  pedidoId.clear();
  erro.clear();
  // A tela espera aqui parada: um envio do fio preso na rede não a prende mais que isto. Tentativas em vez de uma
  // espera com prazo na trava: assim a trava segue uma recursive_mutex comum para todos os outros.
  std::unique_lock<std::recursive_mutex> g(TravaFila(), std::defer_lock);
  const auto ate = std::chrono::steady_clock::now() + std::chrono::milliseconds(gEsperaTravaMs);
  while (!g.try_lock()) {
    if (std::chrono::steady_clock::now() >= ate) {
      erro = "Sem internet: a venda não subiu ao servidor.";
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (SessaoToken().empty())
    RenovarSessao();
  std::string usado = caminho;
  const std::string enviada = CaminhoEnviada(caminho);
  bool naFila = plat::FileExists(caminho);
  if (!naFila && plat::FileExists(enviada)) {
    usado = caminhoFinal = enviada;
    // O fio já mandou: o id está gravado, nada de rede (nem de fiado outra vez).
    json venda;
    if (LerRegistroFila(enviada, venda) == 1)
      pedidoId = LerCamposVenda(venda).PedidoId;
    if (!pedidoId.empty())
      return true;
  }
  int r = -1;
  if (plat::FileExists(usado))
    r = EnviarArquivoVenda(usado, erro);
  if (r == 1) {
    pedidoId = UltimoPedido();
    std::string destino, e;
    if (naFila) {
      if (MoverParaEnviadas(usado, destino, e))
        caminhoFinal = destino;
      else
        RegistrarUmaVez("mover:" + usado, "Não consegui mover " + NomeDe(usado) + " para enviadas: " + e);
    }
    if (pedidoId.empty())
      erro = "Não consegui o número do pedido no servidor.";
  } else if (r < 0 && erro.empty()) {
    erro = "O servidor recusou a venda.";
  } else if (r == 0) {
    // A tela mostra uma frase para o caixa; o motivo técnico fica no registro de eventos.
    if (!erro.empty())
      RegistrarEvento("venda não subiu na hora: " + erro);
    erro = "Sem internet: a venda não subiu ao servidor.";
  }
  return !pedidoId.empty();
}

// ---- a passada ----

bool ProcessarFila(const std::string &pasta, const std::string &extensao, TEnvioArquivo enviar, bool modoVenda) {
  for (const std::string &nome : ListarFila(pasta, extensao)) {
    if (PedidoTerminar())
      return true;
    const std::string caminho = pasta + nome;
    if (!modoVenda && JaEnviado(caminho))
      continue;
    int lido;
    {
      // Venda: a separação também é uma mudança de pasta do arquivo, então vai sob a trava.
      std::unique_lock<std::recursive_mutex> g(TravaFila(), std::defer_lock);
      if (modoVenda)
        g.lock();
      json j;
      lido = LerRegistroFila(caminho, j);
      if (lido < 0) {
        const double idade = IdadeEscrita(caminho);
        if (idade >= 0 && idade < 60)
          continue;
        std::string e;
        if (SepararCorrompido(caminho, e))
          RegistrarErroFundo("arquivo estragado na fila separado: " + nome);
        else
          RegistrarUmaVez("separar:" + caminho, "arquivo estragado na fila não separado: " + nome + ": " + e);
        continue;
      }
    }
    std::string erro;
    int r;
    try {
      r = enviar(caminho, erro);
    } catch (const std::exception &ex) {
      r = 0;
      erro = ex.what();
    }
    if (r == 1) {
      if (!modoVenda)
        MarcarEnviado(caminho);
      std::lock_guard<std::mutex> g(Estado().trava);
      Estado().status = Estado().ilegivel;
    } else if (r < 0) {
      if (!erro.empty()) {
        std::lock_guard<std::mutex> g(Estado().trava);
        Estado().status = erro;
        if (lido == 0)
          Estado().ilegivel = erro;
      }
    } else {
      if (!erro.empty())
        DefinirStatusEnvio("Sem conexão: " + erro);
      return false;
    }
  }
  return true;
}

void UmaPassada() {
  if (!Config().EnvioLigado || SessaoEmpresaId().empty())
    return;
  if (SessaoToken().empty() && !RenovarSessao())
    return;
  {
    std::lock_guard<std::mutex> g(Estado().trava);
    Estado().ilegivel.clear();
  }
  const std::string pasta = PastaFilaGravavel();
  if (pasta.empty()) {
    const std::string erro = "Não consegui criar a pasta da fila em " + PastaDados();
    DefinirStatusEnvio(erro);
    RegistrarErroFundo(erro);
  } else {
    try {
      if (ProcessarFila(pasta, ".abre", EnviarAbertura, false) &&
          ProcessarFila(pasta, ".mov", EnviarMovimento, false) &&
          ProcessarFila(pasta, ".json", EnviarVendaDaFila, true))
        ProcessarFila(pasta, ".fecha", EnviarFechamento, false);
    } catch (const std::exception &ex) {
      DefinirStatusEnvio(ex.what());
      RegistrarErroFundo(ex.what());
    }
  }
  try {
    RodadaSuporte();
  } catch (const std::exception &ex) {
    RegistrarErroFundo(std::string("suporte: ") + ex.what());
  }
}

// ---- o fio ----

// Acordado pelo evento ou a cada 20 s; cada volta é uma passada.
class TEnviador {
public:
  void Iniciar() {
    fio_ = std::thread([this] { Executar(); });
  }
  // Fim do processo sem PararEnviador: a thread termina a passada em curso e sai, em vez de abortar o processo.
  ~TEnviador() {
    if (!fio_.joinable())
      return;
    {
      std::lock_guard<std::mutex> g(Estado().trava);
      Estado().terminar = true;
    }
    Estado().sinal.notify_all();
    fio_.join();
  }
  void Esperar() {
    if (fio_.joinable())
      fio_.join();
  }

private:
  void Executar() {
    auto &e = Estado();
    for (;;) {
      {
        std::unique_lock<std::mutex> g(e.trava);
        e.sinal.wait_for(g, std::chrono::milliseconds(20000), [&] { return e.acordar || e.terminar; });
        e.acordar = false;
        if (e.terminar)
          return;
      }
      UmaPassada();
    }
  }
  std::thread fio_;
};

namespace {
// Só o fio principal cria e para o enviador.
std::unique_ptr<TEnviador> &Instancia() {
  Estado(); // o estado nasce antes da instância e morre depois dela, que o usa ao parar
  static std::unique_ptr<TEnviador> i;
  return i;
}
} // namespace

void IniciarEnviador() {
  if (Instancia())
    return;
  {
    std::lock_guard<std::mutex> g(Estado().trava);
    Estado().terminar = false;
    Estado().acordar = true; // a primeira passada já
  }
  Instancia() = std::make_unique<TEnviador>();
  Instancia()->Iniciar();
}

void AcordarEnviador() {
  {
    std::lock_guard<std::mutex> g(Estado().trava);
    Estado().acordar = true;
  }
  Estado().sinal.notify_all();
}

void PararEnviador() {
  if (!Instancia())
    return;
  {
    std::lock_guard<std::mutex> g(Estado().trava);
    Estado().terminar = true;
  }
  Estado().sinal.notify_all();
  Instancia()->Esperar();
  Instancia().reset();
  std::lock_guard<std::mutex> g(Estado().trava);
  Estado().terminar = false;
}
