/*
 * Runs the remote-support round on the sender's thread, in this order: retry unconfirmed
 * conclusions, upsert this device's diagnostic row into suporte_diagnostico, check the company's
 * suporte_habilitado flag and, when it is on, poll suporte_comandos. Each pending command is
 * claimed with a conditional PATCH, then executed, and its result is PATCHed back. The two long
 * command types run on one background thread at a time, and the remote-access lookup runs on its
 * own thread at most once an hour. All shared state sits in one TEstadoSuporte behind its mutex,
 * and network calls are made outside that lock. EncerrarSuporte joins both threads, and
 * LimparSuporte also resets the state.
 */
#include "sale/usuporte.h"

#include "core/net/ucaminho.h"
#include "core/net/usessao.h"
#include "core/uacessoremoto.h"
#include "core/uatualiza.h"
#include "core/uconfig.h"
#include "core/upartida.h"
#include "core/utexto.h"
#include "core/uvigia.h"
#include "data/uenviador.h"
#include "data/ufila.h"
#include "data/uturno.h"
#include "devices/ubalanca.h"
#include "devices/uimpressao.h"
#include "devices/uimpressoras.h"
#include "devices/upaginateste.h"
#include "platform/clock.h"
#include "platform/instance.h"
#include "platform/process.h"
#include "platform/spooler.h"
#include "platform/system.h"
#include "sale/urelogio.h"

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// The version reported in the diagnostic row and in command results.
const std::string kVersao = std::string("nativo-") + VersaoCaixa;
// The most commands one poll requests and runs.
constexpr std::size_t kComandosPorBusca = 5;

// Uma conclusão que o servidor ainda não confirmou: sobe de novo nas rodadas seguintes.
struct TConclusao {
  std::string id, status;
  TJsonSuporte resultado;
};

// Estado da rodada (fio do enviador), do fio dos comandos longos e das conclusões pendentes.
struct TEstadoSuporte {
  std::mutex trava;
  std::string empresa;
  // relatorioFeito says a report was attempted for the current company, relatorioOk says whether
  // that attempt got a 2xx, and tRelatorio is its tick.
  bool relatorioFeito = false, relatorioOk = false;
  uint64_t tRelatorio = 0;
  // chaveVista says the suporte_habilitado flag was checked at least once; habilitado is the last
  // value read and gates command polling.
  bool chaveVista = false, habilitado = false;
  uint64_t tChave = 0;
  bool pollFeito = false;
  uint64_t tPoll = 0;
  // A ferramenta de acesso remoto demora até 8 s: uma consulta por hora, no fio dela (nunca no do enviador); o
  // relatório leva a última resposta pronta.
  bool acessoVisto = false;
  uint64_t tAcesso = 0;
  std::string acessoId, acessoEstado;
  // True from the moment the lookup thread is started until it stores its result, so at most one
  // lookup runs at a time.
  bool acessoRodando = false;
  std::thread fioAcesso;
  // Handed to IdAcessoRemoto so EncerrarSuporte can cut a running lookup short.
  std::atomic<bool> pararAcesso{false};
  std::vector<TConclusao> pendentes;
  // O fio dos comandos longos: um de cada vez.
  bool ocupado = false;
  std::thread fio;
  // Override used by IniciarNovaCopia; null means the real restart in NovaCopiaDeVerdade.
  bool (*novaCopia)() = nullptr;
};

// A function-local static, built on first use from whichever thread calls first.
TEstadoSuporte &E() {
  static TEstadoSuporte e;
  return e;
}

// Fim do processo sem EncerrarSuporte: espera o fio em vez de abortar com ele vivo.
struct TGuardaFio {
  ~TGuardaFio() { EncerrarSuporte(); }
};
// E() is called first so the state finishes construction before the guard does. Function-local
// statics are destroyed in reverse order, so the guard's EncerrarSuporte runs while the state
// still exists.
TGuardaFio &GuardaFio() {
  E();
  static TGuardaFio g;
  return g;
}

// Millisecond tick; the intervals below are in ms (3600000 is one hour, 600000 ten minutes).
uint64_t Agora() {
  return plat::GetTickCount64();
}

bool Respondido2xx(int status) {
  return status >= 200 && status < 300;
}

// The last line after trailing newlines are dropped. Example: "a\nb\n\n" gives "b", and text with
// no newline comes back whole.
std::string PrimeiraLinhaDoFim(const std::string &texto) {
  std::string t = texto;
  while (!t.empty() && t.back() == '\n')
    t.pop_back();
  const auto p = t.rfind('\n');
  return p == std::string::npos ? t : t.substr(p + 1);
}

// Name of the spooler's default destination; empty if the listing fails or no destination is
// marked default.
std::string ImpressoraDoSistema() {
  std::vector<plat::PrinterDestination> destinos;
  if (SpoolerImpressao().ListDestinations(destinos) != plat::SpoolStatus::Ok)
    return {};
  for (const plat::PrinterDestination &d : destinos)
    if (d.is_default)
      return d.name;
  return {};
}

// Comma-joins the list. Example: {"A", "B"} gives "A, B", and an empty list gives "".
std::string Juntar(const std::vector<std::string> &v) {
  std::string r;
  for (const std::string &s : v)
    r += (r.empty() ? "" : ", ") + s;
  return r;
}

// Declared early because FazerEConcluir calls it.
void Concluir(const std::string &id, const std::string &status, const TJsonSuporte &resultado);

// Cada texto em UTF-8 válido antes de virar corpo (o escritor de JSON recusaria um byte Latin-1 perdido num
// evento ou num nome de arquivo).
TJsonSuporte Saneado(const TJsonSuporte &j) {
  if (j.is_string())
    return SanearUtf8(j.get<std::string>());
  if (j.is_object()) {
    TJsonSuporte r = TJsonSuporte::object();
    for (auto it = j.begin(); it != j.end(); ++it)
      r[SanearUtf8(it.key())] = Saneado(it.value());
    return r;
  }
  if (j.is_array()) {
    TJsonSuporte r = TJsonSuporte::array();
    for (const TJsonSuporte &v : j)
      r.push_back(Saneado(v));
    return r;
  }
  return j;
}

std::string Corpo(const TJsonSuporte &j) {
  return Saneado(j).dump();
}

// Only these two types go to the background thread; every other command runs inline on the
// sender's thread.
bool Longo(const std::string &tipo) {
  return tipo == "diagnostico_balanca" || tipo == "teste_porta";
}

// Faz o comando, trocando uma exceção por {"erro": mensagem} e o status "erro".
void FazerEConcluir(const std::string &id, const std::string &tipo, const TJsonSuporte &params) {
  TJsonSuporte resultado;
  std::string status = "ok";
  try {
    resultado = ExecutarComandoSuporte(tipo, params);
  } catch (const std::exception &ex) {
    // Only std::exception is caught; its message becomes the result.
    resultado = {{"erro", ex.what()}};
    status = "erro";
  }
  Concluir(id, status, resultado);
}

// O fio dos comandos longos: já pego pelo enviador, feito e concluído aqui.
void EntregarAoFio(const std::string &id, const std::string &tipo, const TJsonSuporte &params) {
  GuardaFio();
  // The previous thread is taken out under the lock but joined without it, because its lambda
  // takes the lock at the end; joining while holding it could deadlock.
  std::thread anterior;
  {
    std::lock_guard<std::mutex> g(E().trava);
    anterior.swap(E().fio);
  }
  if (anterior.joinable())
    anterior.join(); // já terminou: ocupado era falso
  std::lock_guard<std::mutex> g(E().trava);
  E().ocupado = true;
  // The lambda captures id, tipo and params by value, so it does not depend on the caller's
  // variables.
  E().fio = std::thread([id, tipo, params] {
    FazerEConcluir(id, tipo, params);
    std::lock_guard<std::mutex> g2(E().trava);
    E().ocupado = false;
  });
}

// Começa a consulta à ferramenta de acesso remoto quando passou uma hora da última e nenhuma roda; não espera.
void ConsultarAcessoRemoto() {
  GuardaFio();
  // Tudo sob a trava: um EncerrarSuporte no meio nunca deixa um fio novo sem quem o espere.
  std::lock_guard<std::mutex> g(E().trava);
  TEstadoSuporte &e = E();
  // Example: a lookup started at tick T is skipped until T + 3600000, and always skipped while one
  // is still running.
  if (e.acessoRodando || (e.acessoVisto && Agora() - e.tAcesso < 3600000))
    return;
  e.acessoVisto = true;
  e.tAcesso = Agora();
  e.acessoRodando = true;
  if (e.fioAcesso.joinable())
    e.fioAcesso.join(); // o anterior já soltou a trava de vez: acessoRodando era falso
  e.fioAcesso = std::thread([] {
    std::string id, estado;
    // Blocks on this thread only; the diagnostic reads whatever result was stored last.
    IdAcessoRemoto(id, estado, &E().pararAcesso);
    std::lock_guard<std::mutex> g2(E().trava);
    E().acessoId = id;
    E().acessoEstado = estado;
    E().acessoRodando = false;
  });
}

// True while a long command is running on the background thread.
bool FioOcupado() {
  std::lock_guard<std::mutex> g(E().trava);
  return E().ocupado;
}

// Sends status, result and the current UTC time; success needs a reply and a 2xx status.
// return=minimal means no body is expected.
bool TentarConcluir(const TConclusao &c) {
  TJsonSuporte corpo = {{"status", c.status}, {"resultado", c.resultado}, {"concluido_em", AgoraUtcIso()}};
  int status = 0;
  std::string resposta;
  return ChamarSuporte("PATCH", TCaminho::Tabela("suporte_comandos").Eq("id", c.id).Texto(), Corpo(corpo), status,
                       resposta, "return=minimal") &&
         Respondido2xx(status);
}

// One attempt right away; on failure the conclusion joins the pending list and an error is logged
// for the diagnostic.
void Concluir(const std::string &id, const std::string &status, const TJsonSuporte &resultado) {
  const TConclusao c{id, status, resultado};
  if (TentarConcluir(c))
    return;
  // O comando já foi feito: nunca de novo; só a conclusão espera a próxima rodada.
  {
    std::lock_guard<std::mutex> g(E().trava);
    E().pendentes.push_back(c);
  }
  RegistrarErroFundo("comando " + id + " sem conclusao");
}

// The list is taken out under the lock and sent without it, since each call can take up to 30 s.
// Failures go back to the front, so they stay ahead of conclusions added in the meantime.
void RetentarConclusoes() {
  std::vector<TConclusao> lista;
  {
    std::lock_guard<std::mutex> g(E().trava);
    lista.swap(E().pendentes);
  }
  std::vector<TConclusao> restam;
  for (const TConclusao &c : lista)
    if (!TentarConcluir(c))
      restam.push_back(c);
  std::lock_guard<std::mutex> g(E().trava);
  E().pendentes.insert(E().pendentes.begin(), restam.begin(), restam.end());
}

// A chave "suporte_habilitado" da loja; sem resposta fica o valor de antes.
void ConferirChave(const std::string &empresa) {
  int status = 0;
  std::string resposta;
  const bool respondeu = ChamarSuporte(
      "GET", TCaminho::Tabela("empresas").Eq("id", empresa).Select("suporte_habilitado").Texto(), "", status, resposta);
  std::lock_guard<std::mutex> g(E().trava);
  E().tChave = Agora();
  E().chaveVista = true;
  // tChave is updated even on failure, so the next check waits the normal interval, and habilitado
  // keeps its earlier value.
  if (!respondeu || status != 200)
    return;
  const TJsonSuporte j = TJsonSuporte::parse(resposta, nullptr, false);
  // Only a literal JSON true in the first row enables support. A reply that fails to parse is not
  // an array, so it also gives false.
  E().habilitado = j.is_array() && !j.empty() && j[0].is_object() && j[0].contains("suporte_habilitado") &&
                   j[0]["suporte_habilitado"].is_boolean() && j[0]["suporte_habilitado"].get<bool>();
}

// Strings come back as they are and integers as decimal text (an id of 42 gives "42"); anything
// else gives "".
std::string TextoDe(const TJsonSuporte &o, const char *chave) {
  if (!o.is_object() || !o.contains(chave))
    return {};
  const TJsonSuporte &v = o[chave];
  if (v.is_string())
    return v.get<std::string>();
  if (v.is_number_integer())
    return std::to_string(v.get<long long>());
  return {};
}

// If spawning fails, the error is logged and the scale is restarted from the config, so the
// running copy keeps working.
bool NovaCopiaDeVerdade() {
  // A cópia nova precisa da porta da balança e da trava de cópia única: as duas ficam livres antes.
  EncerrarBalanca();
  plat::ReleaseSingleInstance();
  std::string erro;
  if (plat::SpawnSelf(erro))
    return true;
  RegistrarErroFundo("reiniciar: " + erro);
  const TConfig cfg = Config();
  if (cfg.BalancaAtiva)
    IniciarBalanca(cfg.Porta, cfg.Baud);
  return false;
}

} // namespace

// Registers RodadaSuporte as the round the sender runs.
void LigarSuporte() {
  DefinirRodadaSuporte(RodadaSuporte);
}

// status is zeroed first, so a call that never got a reply reports 0. The timeout is 30000 ms, the
// body is sanitized again and the error text is dropped.
bool ChamarSuporte(const std::string &metodo, const std::string &caminho, const std::string &corpo, int &status,
                   std::string &resposta, const std::string &prefer) {
  std::string erro;
  status = 0;
  return ChamarRestRenovando(metodo, caminho, SanearUtf8(corpo), prefer, 30000, resposta, status, erro);
}

bool SuporteHabilitado() {
  std::lock_guard<std::mutex> g(E().trava);
  return E().habilitado;
}

// Does nothing without sending enabled, a company and a session token.
void RodadaSuporte() {
  const std::string empresa = SessaoEmpresaId();
  if (!Config().EnvioLigado || empresa.empty() || SessaoToken().empty())
    return;
  RetentarConclusoes();
  bool relatar, conferir, buscar;
  {
    std::lock_guard<std::mutex> g(E().trava);
    TEstadoSuporte &e = E();
    // A change of company, or a TomarRelatarJa request, forces a new report; a change of company
    // also forgets the flag and the poll time.
    if (empresa != e.empresa || TomarRelatarJa())
      e.relatorioFeito = false;
    if (empresa != e.empresa)
      e.chaveVista = e.habilitado = e.pollFeito = false;
    e.empresa = empresa;
    const uint64_t agora = Agora();
    // Reports every 10 minutes after a success and every minute after a failure.
    relatar = !e.relatorioFeito || (e.relatorioOk && agora - e.tRelatorio >= 600000) ||
              (!e.relatorioOk && agora - e.tRelatorio >= 60000);
    // The flag is rechecked every 10 minutes, or every minute while support is disabled, so
    // turning it on shows up quickly.
    conferir = !e.chaveVista || agora - e.tChave >= 600000 || (!e.habilitado && agora - e.tChave >= 60000);
  }
  if (relatar) {
    const bool ok = EnviarRaioX();
    std::lock_guard<std::mutex> g(E().trava);
    E().relatorioFeito = true;
    E().relatorioOk = ok;
    E().tRelatorio = Agora();
  }
  if (conferir)
    ConferirChave(empresa);
  {
    std::lock_guard<std::mutex> g(E().trava);
    const uint64_t agora = Agora();
    // Polls every 30 s, only while enabled. The time is set before the fetch, so a failed fetch
    // also waits 30 s.
    buscar = E().habilitado && (!E().pollFeito || agora - E().tPoll >= 30000);
    if (buscar) {
      E().pollFeito = true;
      E().tPoll = agora;
    }
  }
  if (buscar)
    BuscarComandosSuporte();
}

// Builds one row with fixed columns plus an "extra" object; the texto lambda leaves out empty
// strings.
TJsonSuporte MontarRaioX() {
  const TConfig cfg = Config();
  std::vector<std::string> impressoras;
  LerListaImpressoras(impressoras);
  const std::string erros = ErrosFundo();
  const bool antigo = ProgramaAntigoAberto();
  // Logs the event again each time a report is built while the old program is open.
  if (antigo)
    RegistrarEvento("o Tarvio ANTIGO tambem esta aberto neste computador (os dois disputam balanca e impressora)");

  // A ferramenta de acesso remoto: uma vez por hora, no fio dela; vai a resposta que já estiver pronta.
  ConsultarAcessoRemoto();
  std::string acessoId, acessoEstado;
  {
    std::lock_guard<std::mutex> g(E().trava);
    acessoId = E().acessoId;
    acessoEstado = E().acessoEstado;
  }

  TJsonSuporte extra = TJsonSuporte::object();
  auto texto = [&](const char *chave, const std::string &v) {
    if (!v.empty())
      extra[chave] = v;
  };
  if (!impressoras.empty())
    extra["impressoras"] = impressoras;
  texto("impressoras_portas", Juntar(PortasDeImpressoras()));
  extra["impressora_f7"] = cfg.ImpressoraNome.empty() ? "padrao do Windows" : cfg.ImpressoraNome;
  texto("caixa", NumeroCaixa());
  // The lookup's id when there is one, otherwise its state text.
  if (!acessoId.empty())
    extra["lunivo_id"] = acessoId;
  else
    texto("lunivo", acessoEstado);
  texto("anydesk_id", IdAnyDesk());
  texto("computador", plat::ComputerName());
  extra["catalogo_local"] = PublicadoRelogio().Produtos;
  texto("travou", UltimaTravaTexto());
  if (antigo)
    extra["antigo_aberto"] = true;
  texto("eventos", ListarEventos());
  texto("erros_fundo", erros);
  texto("envio_erro", LerStatusEnvio());
  extra["pendentes"] = ContarPendentes(0);
  texto("fila_limpa", EstadoLimpezaFila());
  extra["colunas_papel"] = cfg.Colunas;
  extra["saude"] = {{"impressora", cfg.ImpressoraAtiva ? "ok" : "impressao desativada nas configs"},
                    {"balanca", cfg.BalancaAtiva ? TextoEstadoBalanca() : "desligada nas configs"}};

  TJsonSuporte linha = TJsonSuporte::object();
  linha["empresa_id"] = SessaoEmpresaId();
  linha["aparelho_id"] = cfg.AparelhoId;
  linha["app"] = "tarvio";
  linha["versao"] = kVersao;
  linha["so"] = VersaoSistema();
  // JSON null when no printers were listed, otherwise the default destination (possibly "").
  linha["impressora"] = impressoras.empty() ? TJsonSuporte() : TJsonSuporte(ImpressoraDoSistema());
  linha["balanca_pasta"] = nullptr;
  // ultimo_erro is the last line of the background error log, or null when the log is empty.
  const std::string ultimo = PrimeiraLinhaDoFim(erros);
  linha["ultimo_erro"] = ultimo.empty() ? TJsonSuporte() : TJsonSuporte(ultimo);
  linha["online_em"] = AgoraUtcIso();
  linha["extra"] = extra;
  return linha;
}

// Upsert on empresa_id and aparelho_id with merge-duplicates, so each device keeps one row. HTTP 0
// in the log means there was no reply.
bool EnviarRaioX() {
  const TJsonSuporte linha = MontarRaioX();
  int status = 0;
  std::string resposta;
  const bool respondeu =
      ChamarSuporte("POST", TCaminho::Tabela("suporte_diagnostico").OnConflict("empresa_id,aparelho_id").Texto(),
                    Corpo(linha), status, resposta, "resolution=merge-duplicates,return=minimal");
  if (respondeu && Respondido2xx(status))
    return true;
  RegistrarErroFundo("raio-x nao subiu: HTTP " + std::to_string(status));
  return false;
}

// Requests pending commands for the company that are aimed at this device or at no device, oldest
// first, at most kComandosPorBusca.
void BuscarComandosSuporte() {
  const std::string empresa = SessaoEmpresaId();
  const std::string aparelho = Config().AparelhoId;
  int status = 0;
  std::string resposta;
  const std::string caminho = TCaminho::Tabela("suporte_comandos")
                                  .Eq("empresa_id", empresa)
                                  .Eq("status", "pendente")
                                  .NuloOuIgual("aparelho_id", aparelho)
                                  .Order("criado_em")
                                  .Limit(kComandosPorBusca)
                                  .Select("id,tipo,aparelho_id,params")
                                  .Texto();
  if (!ChamarSuporte("GET", caminho, "", status, resposta) || status != 200)
    return;
  const TJsonSuporte linhas = TJsonSuporte::parse(resposta, nullptr, false);
  if (!linhas.is_array())
    return;
  // O pedido é de 5: uma resposta com mais linhas não faz rodar mais (o resto fica para as buscas seguintes).
  std::size_t vistas = 0;
  for (const TJsonSuporte &l : linhas) {
    // Example: with 7 rows returned, rows 0 to 4 are handled, and vistas == 5 stops the loop at
    // the sixth row.
    if (vistas++ == kComandosPorBusca)
      break;
    const std::string id = TextoDe(l, "id");
    if (id.empty())
      continue;
    const std::string tipo = TextoDe(l, "tipo");
    // Um comando longo espera o anterior acabar: fica pendente para uma busca seguinte.
    if (Longo(tipo) && FioOcupado())
      continue;
    const TJsonSuporte pega = {{"status", "entregue"}, {"entregue_em", AgoraUtcIso()}};
    int st = 0;
    std::string r;
    // Sem resposta a pega pode ter valido: o comando fica "entregue" e nunca roda duas vezes.
    if (!ChamarSuporte("PATCH", TCaminho::Tabela("suporte_comandos").Eq("id", id).Eq("status", "pendente").Texto(),
                       Corpo(pega), st, r, "return=representation"))
      return;
    if (st != 200 || Aparar(r) == "[]")
      continue; // outro caixa pegou antes
    // params falls back to an empty object when it is missing or is not an object.
    const TJsonSuporte params = l.contains("params") && l["params"].is_object() ? l["params"] : TJsonSuporte::object();
    if (Longo(tipo))
      EntregarAoFio(id, tipo, params);
    else
      FazerEConcluir(id, tipo, params);
  }
}

// Dispatches on tipo; every result is JSON, and an unknown tipo gives ok false.
TJsonSuporte ExecutarComandoSuporte(const std::string &tipo, const TJsonSuporte &params) {
  const TConfig cfg = Config();
  if (tipo == "estado")
    return {{"versao", kVersao}, {"impressora", ImpressoraDoSistema()}, {"caixa", NumeroCaixa()}};
  if (tipo == "testar_impressora") {
    std::string msg;
    if (Imprimir(MontarTeste(cfg.Colunas, cfg.LetraAlta, cfg.ModoQr), msg))
      return {{"ok", true}};
    return {{"ok", false}, {"motivo", msg}};
  }
  if (tipo == "imprimir_raw") {
    const std::string b64 = TextoDe(params, "base64");
    // Text over 200000 characters is refused before decoding, and the decode is also capped at
    // 200000.
    if (b64.empty() || b64.size() > 200000)
      return {{"ok", false}, {"msg", "params.base64 vazio ou grande demais"}};
    std::string bytes;
    if (!DeBase64(b64, bytes, 200000))
      return {{"ok", false}, {"motivo", "base64 invalido"}};
    std::string msg;
    if (Imprimir(bytes, msg))
      return {{"ok", true}};
    return {{"ok", false}, {"motivo", msg}};
  }
  if (tipo == "re_sincronizar") {
    // Only posts the full-load request and returns at once.
    PedirCatalogoInteiro();
    return {{"ok", true}, {"msg", "pedido de nova sincronizacao aceito"}};
  }
  if (tipo == "coletar_logs")
    return {{"erros", ErrosFundo()}};
  if (tipo == "diagnostico_balanca") {
    TJsonSuporte r = {{"estado", TextoEstadoBalanca()},
                      {"amostra", AmostraBalanca()},
                      {"porta", cfg.Porta},
                      {"baud", cfg.Baud},
                      {"formato", cfg.Formato}};
    r["varredura"] = VarrerPortas();
    return r;
  }
  if (tipo == "reanimar_balanca")
    return {{"ok", false}, {"msg", "reanimar desligado: so diagnostico_balanca e teste_porta (velocidade conhecida)"}};
  if (tipo == "teste_porta") {
    const std::string porta = TextoDe(params, "porta");
    const std::string baudTexto = TextoDe(params, "baud");
    int baud = 9600;
    // Only an all-digit baud of up to 7 characters is parsed, which fits in int, so stoi cannot
    // throw here; otherwise 9600 is used.
    if (!baudTexto.empty() && baudTexto.size() <= 7 && baudTexto.find_first_not_of("0123456789") == std::string::npos)
      baud = std::stoi(baudTexto);
    return {{"relatorio", TestarPortaBalanca(porta, baud)}};
  }
  if (tipo == "definir_numero_caixa") {
    // As regras do campo da tela de abertura: o número vai a registros, cupons e nomes de arquivo.
    const std::string numero = Aparar(TextoDe(params, "numero"));
    switch (ConferirNumeroCaixa(numero)) {
    case TRecusaNumeroCaixa::Vazio:
      return {{"ok", false}, {"msg", "params.numero vazio"}};
    case TRecusaNumeroCaixa::Longo:
      return {{"ok", false},
              {"msg", "params.numero com mais de " + std::to_string(kMaxCaracteresNumeroCaixa) + " caracteres"}};
    case TRecusaNumeroCaixa::NaoImprimivel:
      return {{"ok", false}, {"msg", "params.numero com caractere que nao se imprime"}};
    case TRecusaNumeroCaixa::Nenhuma:
      break;
    }
    // Applied later by the clock through TomarPedidoNumeroCaixa, not here.
    PedirNumeroCaixa(numero);
    return {{"ok", true}, {"agora", numero}};
  }
  if (tipo == "recarregar" || tipo == "reiniciar_app") {
    // Only requested; the clock takes it through TomarPedidoReinicio.
    PedirReinicio();
    return {{"ok", true}, {"msg", "reiniciando"}};
  }
  if (tipo == "forcar_atualizacao") {
    // Only "teste", after trimming, picks the test channel; anything else is the stable channel.
    const bool teste = Aparar(TextoDe(params, "canal")) == "teste";
    PedirVerificacao(teste);
    return {{"ok", true},
            {"versao_atual", kVersao},
            {"msg", std::string("baixando ") + (teste ? "do canal de teste" : "do estavel") +
                        "; troca quando o caixa estiver parado"}};
  }
  return {{"ok", false}, {"msg", "comando desconhecido"}};
}

// The override is read under the lock but called outside it.
bool IniciarNovaCopia() {
  bool (*f)();
  {
    std::lock_guard<std::mutex> g(E().trava);
    f = E().novaCopia;
  }
  return f ? f() : NovaCopiaDeVerdade();
}

// Both threads are swapped out under the lock and joined outside it, because each one takes the
// lock when it finishes.
void EncerrarSuporte() {
  std::thread fio, acesso;
  {
    std::lock_guard<std::mutex> g(E().trava);
    fio.swap(E().fio);
    acesso.swap(E().fioAcesso);
  }
  // A ferramenta presa é cortada já: o fim do caixa não espera os 8 s dela.
  E().pararAcesso = true;
  if (acesso.joinable())
    acesso.join();
  E().pararAcesso = false;
  if (fio.joinable())
    fio.join();
}

// Joins first, so no thread writes into the state after it is reset. The novaCopia override is
// kept.
void LimparSuporte() {
  EncerrarSuporte();
  std::lock_guard<std::mutex> g(E().trava);
  TEstadoSuporte &e = E();
  e.empresa.clear();
  e.relatorioFeito = e.relatorioOk = e.chaveVista = e.habilitado = e.pollFeito = e.acessoVisto = false;
  e.tRelatorio = e.tChave = e.tPoll = e.tAcesso = 0;
  e.acessoId.clear();
  e.acessoEstado.clear();
  e.acessoRodando = false;
  e.pendentes.clear();
  e.ocupado = false;
}

// Passing null brings back the real restart.
void DefinirNovaCopia(bool (*novaCopia)()) {
  std::lock_guard<std::mutex> g(E().trava);
  E().novaCopia = novaCopia;
}

// Conclusions still waiting for the server to confirm them.
int ConclusoesPendentes() {
  std::lock_guard<std::mutex> g(E().trava);
  return static_cast<int>(E().pendentes.size());
}
