#include "core/uatualiza.h"

#include "core/net/ubaixar.h"
#include "core/net/usessao.h"
#include "core/uganchos.h"
#include "core/ujson.h"
#include "core/upasta.h"
#include "core/uvigia.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/text.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace {

constexpr uint64_t kPrimeiraEsperaMs = 20000;
constexpr uint64_t kEsperaMs = 1800000;
constexpr uint64_t kEsperaProntaMs = 21600000;
constexpr uint64_t kLimiteVersaoJson = 64 * 1024;
constexpr uint64_t kLimiteExecutavel = 512ull * 1024 * 1024;
// O que fica livre no disco depois do download, para as vendas e os registros seguirem gravando.
constexpr uint64_t kMargemDisco = 128ull * 1024 * 1024;
constexpr const char *kBasePadrao = "https://tarvio.com.br";
constexpr const char *kPidAnterior = "TARVIO_PID_ANTERIOR";

// O que o conferidor escreve e a janela lê: estado e bandeiras atômicos, a versão sob a trava (lida por cópia).
struct TCompartilhado {
  std::atomic<int> estado{0};
  std::atomic<bool> forcada{false};
  std::atomic<bool> canalTeste{false};
  std::atomic<bool> acordar{false};
  std::atomic<bool> parar{false};
  std::atomic<int> voltas{0};
  std::atomic<bool> avisouPasta{false};
  std::atomic<bool> avisouDono{false};
  std::atomic<bool> avisouDisco{false};
  std::mutex trava;
  std::string versao;
  std::string executavel; // "" = o de verdade
  std::string base;       // "" = do ambiente
  std::string lojaTeste;
  bool canalDefinido = false;
  std::mutex travaEspera;
  std::condition_variable sinal;
};
TCompartilhado g;

std::mutex gTravaFio;
std::unique_ptr<TConferidor> gConferidor;

void DefinirVersao(const std::string &v) {
  std::lock_guard<std::mutex> t(g.trava);
  g.versao = v;
}

std::string Executavel() {
  {
    std::lock_guard<std::mutex> t(g.trava);
    if (!g.executavel.empty())
      return g.executavel;
  }
  return plat::ExecutablePath();
}

std::string PastaDe(const std::string &caminho) {
  const auto p = caminho.find_last_of('/');
  return p == std::string::npos ? "." : caminho.substr(0, p == 0 ? 1 : p);
}

std::string Ambiente(const char *nome, const std::string &padrao) {
  const char *v = std::getenv(nome);
  return v && *v ? std::string(v) : padrao;
}

std::string LojaTeste() {
  std::lock_guard<std::mutex> t(g.trava);
  return g.canalDefinido ? g.lojaTeste : Ambiente("TARVIO_LOJA_TESTE", "");
}

bool Sha1Valido(const std::string &s) {
  return s.size() == 40 &&
         std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::string NovoExe() {
  return PastaAtualiza() + "novo.exe";
}
std::string NovoJson() {
  return PastaAtualiza() + "novo.json";
}
std::string NovoParte() {
  return PastaAtualiza() + "novo.exe.parte";
}

void ApagarBaixados() {
  plat::DeleteFile(NovoExe());
  plat::DeleteFile(NovoJson());
  plat::DeleteFile(NovoParte());
}

struct TAnuncio {
  std::string versao;
  int64_t tamanho = 0;
  std::string sha1;
};

// "versao.json" e "novo.json" têm a mesma forma; tamanho ausente vale 0, negativo ou não inteiro recusa.
bool LerAnuncio(const std::string &texto, TAnuncio &a) {
  const auto j = nlohmann::json::parse(texto, nullptr, false);
  if (!j.is_object())
    return false;
  a.versao = j.contains("versao") && j["versao"].is_string() ? j["versao"].get<std::string>() : "";
  a.sha1 = j.contains("sha1") && j["sha1"].is_string() ? plat::AsciiLower(j["sha1"].get<std::string>()) : "";
  a.tamanho = 0;
  if (j.contains("tamanho") && !j["tamanho"].is_null() && (!InteiroDoJson(j["tamanho"], a.tamanho) || a.tamanho < 0))
    return false;
  return !a.versao.empty() && Sha1Valido(a.sha1);
}

// Só do usuário do caixa e fechado para grupo e outros: senão outra conta poria o seu programa no lugar do
// executável (um "<exe>.novo" dela, ou o próprio executável mudado) e o caixa o rodaria.
bool SoDoDono(const std::string &caminho) {
  unsigned dono = 0, modo = 0;
  return plat::PathOwnerAndMode(caminho, dono, modo) && dono == plat::CurrentUserId() && (modo & 022) == 0;
}

// A pasta do executável precisa aceitar o "<exe>.novo" e o "<exe>.velho", e ela e o executável têm de ser só do
// usuário do caixa: sem isso nada é baixado nem trocado (um aviso por execução).
bool PastaDoExecutavelGravavel() {
  const std::string exe = Executavel();
  if (!SoDoDono(exe) || !SoDoDono(PastaDe(exe))) {
    if (!g.avisouDono.exchange(true))
      RegistrarEvento("atualizacao: executavel ou a pasta dele de outro usuario ou com escrita para grupo ou outros; "
                      "nada a trocar");
    return false;
  }
  if (plat::DirectoryWritable(PastaDe(exe)))
    return true;
  if (!g.avisouPasta.exchange(true))
    RegistrarEvento("atualizacao: pasta do executavel sem escrita; nada a baixar");
  return false;
}

// O download só começa quando o disco das vendas fica com a margem depois dele (um aviso por execução).
bool CabeNoDisco(const std::string &versao, uint64_t bytes) {
  uint64_t livres = 0;
  const bool sabe = plat::FreeDiskBytes(PastaAtualiza(), livres);
  if (sabe && livres >= bytes + kMargemDisco)
    return true;
  if (!g.avisouDisco.exchange(true))
    RegistrarEvento("atualizacao: " + versao + " nao baixada: o disco tem " +
                    (sabe ? std::to_string(livres / (1024 * 1024)) + " MiB livres" : "espaco livre desconhecido") +
                    ", precisa de " + std::to_string((bytes + kMargemDisco) / (1024 * 1024)) + " MiB");
  return false;
}

} // namespace

int EstadoAtualizacao() {
  return g.estado.load();
}
std::string VersaoBaixada() {
  std::lock_guard<std::mutex> t(g.trava);
  return g.versao;
}
bool AtualizacaoForcada() {
  return g.forcada.load();
}
int VoltasConferidor() {
  return g.voltas.load();
}

bool CanalTeste() {
  if (g.canalTeste.load())
    return true;
  const std::string loja = LojaTeste();
  if (!loja.empty() && SessaoEmpresaId() == loja)
    return true;
  return plat::FileExists(PastaDe(Executavel()) + "/canal-teste.txt");
}

std::string UrlAtualizacao() {
  std::string base;
  {
    std::lock_guard<std::mutex> t(g.trava);
    base = g.canalDefinido ? g.base : Ambiente("TARVIO_ATUALIZA_URL", kBasePadrao);
  }
  while (!base.empty() && base.back() == '/')
    base.pop_back();
  return base + "/baixar/tarvio-lite/" + (CanalTeste() ? "teste/" : "") + "linux-x86_64/";
}

std::string PastaAtualiza() {
  return PastaDados() + "atualiza/";
}

int CompararVersao(const std::string &a, const std::string &b) {
  auto parte = [](const std::string &v, int i) -> long long {
    size_t ini = 0;
    for (int k = 0; k < i; ++k) {
      ini = v.find('.', ini);
      if (ini == std::string::npos)
        return 0;
      ++ini;
    }
    const std::string p = v.substr(ini, v.find('.', ini) - ini);
    if (p.empty() || p.size() > 18 || !std::all_of(p.begin(), p.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return 0;
    return std::stoll(p);
  };
  for (int i = 0; i < 5; ++i) {
    const long long x = parte(a, i), y = parte(b, i);
    if (x != y)
      return x > y ? 1 : -1;
  }
  return 0;
}

std::string Sha1DoArquivo(const std::string &caminho) {
  return Sha1HexArquivo(caminho);
}

bool NovoProntoValido(std::string &versao) {
  versao.clear();
  std::string texto;
  TAnuncio a;
  if (!plat::FileExists(NovoExe()) || !plat::ReadFile(NovoJson(), texto) || !LerAnuncio(texto, a))
    return false;
  uint64_t tam = 0;
  if (a.tamanho > 0 && (!plat::FileSize(NovoExe(), tam) || tam != uint64_t(a.tamanho)))
    return false;
  if (Sha1DoArquivo(NovoExe()) != a.sha1)
    return false;
  versao = a.versao;
  return true;
}

bool BaixarArquivo(const std::string &url, const std::string &destino, uint64_t limiteBytes) {
  plat::FileWriter f;
  if (!f.Open(destino))
    return false;
  std::string erro;
  bool ok = BaixarHttps(
      url, limiteBytes, [&f](const char *p, size_t n) { return f.Write(p, n); }, &g.parar, erro);
  ok = f.Close() && ok;
  if (!ok)
    plat::DeleteFile(destino);
  return ok;
}

// ---- o conferidor ----

TConferidor::TConferidor(std::string versaoAtual) : versaoAtual_(std::move(versaoAtual)) {}

TConferidor::~TConferidor() {
  Parar();
}

void TConferidor::Iniciar() {
  if (fio_.joinable())
    return;
  g.parar = false;
  inicio_ = plat::GetTickCount64(); // lido aqui, não no fio: os 20 s contam da chamada
  fio_ = std::thread([this] { Executar(); });
}

void TConferidor::Parar() {
  if (!fio_.joinable())
    return; // nunca iniciado (ou já parado): nada a marcar
  {
    std::lock_guard<std::mutex> t(g.travaEspera);
    g.parar = true;
  }
  g.sinal.notify_all();
  if (fio_.joinable())
    fio_.join();
}

bool TConferidor::EsperarAte(uint64_t prazo) {
  std::unique_lock<std::mutex> t(g.travaEspera);
  for (;;) {
    if (g.parar)
      return false;
    if (g.acordar.exchange(false) || plat::GetTickCount64() >= prazo)
      return true;
    g.sinal.wait_for(t, std::chrono::milliseconds(250));
  }
}

void TConferidor::Executar() {
  if (!EsperarAte(inicio_ + kPrimeiraEsperaMs))
    return;
  while (!g.parar) {
    // Os prazos contam do começo da volta: um relógio que anda durante ela não empurra a próxima.
    const uint64_t inicioVolta = plat::GetTickCount64();
    try {
      Rodada();
    } catch (const std::exception &e) {
      int baixando = 1;
      g.estado.compare_exchange_strong(baixando, 0);
      RegistrarEvento(std::string("atualizacao: ") + e.what());
    }
    ++g.voltas;
    if (!EsperarAte(inicioVolta + (g.estado == 2 ? kEsperaProntaMs : kEsperaMs)))
      return;
  }
}

void TConferidor::Rodada() {
  if (g.estado == 2 || !PastaDoExecutavelGravavel())
    return;
  const std::string url = UrlAtualizacao();
  std::string texto, erro;
  const bool veio = BaixarHttps(
      url + "versao.json", kLimiteVersaoJson,
      [&texto](const char *p, size_t n) {
        texto.append(p, n);
        return true;
      },
      &g.parar, erro);
  TAnuncio a;
  if (!veio || !LerAnuncio(texto, a) || CompararVersao(a.versao, versaoAtual_) <= 0)
    return;
  if (!plat::ForceDirectories(PastaAtualiza()))
    return;
  std::string pronta;
  if (NovoProntoValido(pronta) && pronta == a.versao) {
    DefinirVersao(a.versao);
    g.estado = 2;
    return;
  }
  g.estado = 1;
  DefinirVersao(a.versao);
  ApagarBaixados();
  // Além do tamanho anunciado (ou de 512 MiB) é lixo ou ataque: o download é cortado ali.
  const uint64_t limite =
      a.tamanho > 0 ? std::min<uint64_t>(uint64_t(a.tamanho), kLimiteExecutavel) : kLimiteExecutavel;
  if (!CabeNoDisco(a.versao, limite)) {
    g.estado = 0;
    return;
  }
  if (!BaixarArquivo(url + "tarvio-nativo", NovoParte(), limite)) {
    g.estado = 0;
    return;
  }
  if (Sha1DoArquivo(NovoParte()) != a.sha1) {
    plat::DeleteFile(NovoParte());
    RegistrarEvento("atualizacao: " + a.versao + " com SHA-1 diferente; apagada");
    g.estado = 0;
    return;
  }
  nlohmann::ordered_json j;
  j["versao"] = a.versao;
  j["tamanho"] = a.tamanho;
  j["sha1"] = a.sha1;
  if (!plat::RenameReplace(NovoParte(), NovoExe()) || !plat::WriteFileAtomic(NovoJson(), j.dump())) {
    ApagarBaixados();
    g.estado = 0;
    return;
  }
  g.estado = NovoProntoValido(pronta) ? 2 : 0;
  if (g.estado == 2)
    RegistrarEvento("atualizacao: " + a.versao + " baixada e conferida");
}

void IniciarConferidor(const std::string &versao) {
  std::lock_guard<std::mutex> t(gTravaFio);
  if (gConferidor)
    return;
  gConferidor = std::make_unique<TConferidor>(versao);
  gConferidor->Iniciar();
}

void PedirVerificacao(bool teste) {
  g.forcada = true;
  if (teste)
    g.canalTeste = true;
  if (g.estado == 2)
    return;
  {
    std::lock_guard<std::mutex> t(g.travaEspera);
    g.acordar = true;
  }
  g.sinal.notify_all();
}

void PararConferidor() {
  std::lock_guard<std::mutex> t(gTravaFio);
  if (gConferidor)
    gConferidor->Parar();
}

// ---- a troca ----

bool TrocarExecutavel(const std::string &exe, const std::string &novoExe, const std::string &sha1, std::string &erro) {
  const std::string novo = exe + ".novo", velho = exe + ".velho";
  unsigned modo = 0755;
  if (!plat::FileMode(exe, modo)) {
    erro = "sem o executável " + exe;
    return false;
  }
  // 1. A cópia ao lado, com o modo do executável de agora, no disco e conferida antes de tocar nele. Quem chama
  // já apagou a sobra da troca anterior: um "<exe>.novo" aqui é de outro, e a troca para sem tocar nele.
  unsigned donoNovo = 0, modoNovo = 0;
  if (plat::PathOwnerAndMode(novo, donoNovo, modoNovo)) {
    erro = "já existe " + novo + "; troca cancelada";
    return false;
  }
  if (!plat::CopyFileSynced(novoExe, novo, modo, &erro) || Sha1DoArquivo(novo) != sha1) {
    plat::DeleteFile(novo);
    if (erro.empty())
      erro = "a cópia não confere";
    return false;
  }
  PararSePedido("troca-copiada");
  // 2. O executável de agora ganha o nome "<exe>.velho" sem sair do lugar.
  plat::DeleteFile(velho);
  if (!plat::HardLink(exe, velho, &erro)) {
    plat::DeleteFile(novo);
    return false;
  }
  PararSePedido("troca-velho");
  // 3. Um rename só: "<exe>" é sempre um executável inteiro, o antigo ou o novo.
  if (!plat::RenameReplace(novo, exe, &erro)) {
    plat::DeleteFile(novo);
    plat::DeleteFile(velho);
    return false;
  }
  plat::SyncDirectory(PastaDe(exe));
  PararSePedido("troca-trocada");
  return true;
}

void DesfazerTroca(const std::string &exe) {
  plat::RenameReplace(exe + ".velho", exe);
  plat::SyncDirectory(PastaDe(exe));
}

bool AplicarAtualizacao(const std::string &versaoAtual) {
  std::string versao;
  if (!NovoProntoValido(versao))
    return false;
  if (CompararVersao(versao, versaoAtual) <= 0) {
    ApagarBaixados();
    return false;
  }
  if (!PastaDoExecutavelGravavel())
    return false;
  std::string texto;
  TAnuncio a;
  if (!plat::ReadFile(NovoJson(), texto) || !LerAnuncio(texto, a))
    return false;
  const std::string exe = Executavel();
  std::string erro;
  if (!TrocarExecutavel(exe, NovoExe(), a.sha1, erro)) {
    RegistrarEvento("atualizacao: " + erro);
    return false;
  }
  auto voltar = [&](const std::string &motivo) {
    DesfazerTroca(exe);
    RegistrarEvento("atualizacao: " + motivo + "; versao anterior de volta");
    return false;
  };
  // 4. A cópia nova, filha desta, com os mesmos parâmetros; ela espera esta acabar antes da trava.
  int pid = 0;
  if (!plat::SpawnProcess(exe, plat::CommandLineArgs(), {{kPidAnterior, std::to_string(plat::CurrentProcessId())}}, pid,
                          erro))
    return voltar(erro);
  // Uma cópia que não abre (biblioteca faltando, arquivo que não é programa) acaba logo: a antiga segue.
  for (int i = 0; i < 30; ++i) {
    int codigo = 0;
    if (plat::ChildExited(pid, codigo))
      return voltar("copia nova saiu com " + std::to_string(codigo));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  PararSePedido("troca-iniciada");
  ApagarBaixados();
  RegistrarEvento("atualizacao: " + versao + " iniciada");
  return true;
}

bool LimparEAplicarAtualizacao(const std::string &versaoAtual) {
  const std::string exe = Executavel();
  plat::DeleteFile(exe + ".velho");
  plat::DeleteFile(exe + ".novo");
  // Nada baixa enquanto a troca corre; sem troca, o conferidor volta às suas rodadas.
  std::lock_guard<std::mutex> t(gTravaFio);
  if (gConferidor)
    gConferidor->Parar();
  const bool trocou = AplicarAtualizacao(versaoAtual);
  if (!trocou && gConferidor)
    gConferidor->Iniciar();
  return trocou;
}

void EsperarCopiaAnterior() {
  const char *v = std::getenv(kPidAnterior);
  if (!v)
    return;
  const int pid = std::atoi(v);
  unsetenv(kPidAnterior);
  // Filha da cópia anterior: quando ela acaba, o pai passa a ser outro.
  for (int i = 0; i < 1200 && pid > 0 && plat::ParentProcessId() == pid; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

bool AplicarAtualizacaoNaPartida(const std::string &versao) {
  return LimparEAplicarAtualizacao(versao);
}

// ---- testes ----

void DefinirExecutavelAtualizacao(const std::string &caminho) {
  std::lock_guard<std::mutex> t(g.trava);
  g.executavel = caminho;
}

void DefinirCanalAtualizacao(const std::string &base, const std::string &lojaTeste) {
  std::lock_guard<std::mutex> t(g.trava);
  g.base = base;
  g.lojaTeste = lojaTeste;
  g.canalDefinido = true;
}

void ZerarAtualizacao() {
  {
    std::lock_guard<std::mutex> t(gTravaFio);
    if (gConferidor)
      gConferidor->Parar();
    gConferidor.reset();
  }
  g.estado = 0;
  g.forcada = false;
  g.canalTeste = false;
  g.acordar = false;
  g.parar = false;
  g.voltas = 0;
  g.avisouPasta = false;
  g.avisouDono = false;
  g.avisouDisco = false;
  std::lock_guard<std::mutex> t(g.trava);
  g.versao.clear();
  g.executavel.clear();
  g.base.clear();
  g.lojaTeste.clear();
  g.canalDefinido = false;
}
