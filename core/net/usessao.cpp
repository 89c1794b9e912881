#include "core/net/usessao.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>
#include <vector>

#include "core/net/uapi.h"
#include "core/net/ucaminho.h"

namespace {

// Textos da sessão atrás de uma trava; nunca destruído (um fio atrasado pode ler no fim do processo).
struct TEstadoSessao {
  std::mutex trava;
  TSessao sessao;
  std::string numeroCaixa = "001";
  TPermissoesLoja permissoes;
  std::function<void()> aoRenovar;
};

TEstadoSessao &Estado() {
  static TEstadoSessao *e = new TEstadoSessao;
  return *e;
}

std::atomic<bool> gSessaoPerdida{false};
std::atomic<double> gDiferencaRelogio{0};
std::atomic<double> gDiferencaMedida{0}; // a última medida, sem a regra dos 120 s
std::atomic<double> gAgoraFixo{0};

// Uma renovação por vez; quem chega depois vê o token novo e não gasta o refresh (que o servidor gira).
std::mutex gRenovando;
constexpr int kTempoRenovar = 30000;
constexpr int kFolgaTrava = 3000;

std::string Campo(std::string TSessao::*campo) {
  std::lock_guard<std::mutex> g(Estado().trava);
  return Estado().sessao.*campo;
}

// Marca a sessão perdida só se ninguém entrou de novo enquanto a chamada andava: um novo login manda mais que a
// recusa de um token que ele já trocou (senão a operadora teria de digitar a senha outra vez sem motivo).
void MarcarPerdida(const std::string &token, const std::string &refresh) {
  std::lock_guard<std::mutex> g(Estado().trava);
  if (Estado().sessao.Token == token && Estado().sessao.Refresh == refresh)
    gSessaoPerdida = true;
}

bool Renovar(const std::optional<std::string> &tokenRecusado) {
  // Espera a vez no máximo o que uma renovação leva; try_lock em voltas (o TSan não entende timed_mutex).
  std::unique_lock<std::mutex> vez(gRenovando, std::defer_lock);
  const auto limite = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTempoRenovar + kFolgaTrava);
  while (!vez.try_lock()) {
    if (std::chrono::steady_clock::now() >= limite)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
  }
  if (tokenRecusado && SessaoToken() != *tokenRecusado)
    return true; // outro fio renovou enquanto este esperava: basta repetir com o token atual

  const std::string token = SessaoToken(), refresh = SessaoRefresh();
  if (refresh.empty()) {
    // Login offline sem tokens: se o backend responde, a operadora precisa entrar online.
    if (!SessaoUsuarioId().empty()) {
      std::string resposta, erro;
      int status = 0;
      if (ChamarRestPadrao("GET", TCaminho::Auth("health").Texto(), "", "", resposta, status, erro) && status >= 1)
        MarcarPerdida(token, refresh);
    }
    return false;
  }

  // A chave pública vai só neste pedido; o token da sessão continua valendo para os outros fios.
  TChamada c;
  c.Metodo = "POST";
  c.Caminho = TCaminho::Auth("token").Param("grant_type", "refresh_token").Texto();
  c.Corpo = "{\"refresh_token\":" + nlohmann::json(refresh).dump() + "}";
  c.TempoMs = kTempoRenovar;
  c.Token = std::string();
  TResultado r = Chamar(c);
  if (!r.Ok)
    return false;
  if (r.Status == 400 || r.Status == 401 || r.Status == 403) {
    MarcarPerdida(token, refresh);
    return false;
  }
  if (r.Status != 200)
    return false;
  gSessaoPerdida = false;

  std::string acesso, novoRefresh;
  try {
    auto j = nlohmann::json::parse(r.Resposta);
    if (!j.is_object())
      return false;
    auto a = j.find("access_token");
    if (a == j.end() || !a->is_string())
      return false;
    acesso = a->get<std::string>();
    auto n = j.find("refresh_token");
    if (n != j.end() && n->is_string())
      novoRefresh = n->get<std::string>();
  } catch (const std::exception &) {
    return false;
  }
  // Um 200 sem token não apaga o token atual.
  if (acesso.empty())
    return false;
  bool guardado = false;
  AlterarSessao([&](TSessao &s) {
    // Um novo login no meio da renovação manda mais que ela.
    if (s.Refresh != refresh)
      return;
    s.Token = acesso;
    if (!novoRefresh.empty())
      s.Refresh = novoRefresh;
    guardado = true;
  });
  if (!guardado)
    return false;

  std::function<void()> aoRenovar;
  {
    std::lock_guard<std::mutex> g(Estado().trava);
    aoRenovar = Estado().aoRenovar;
  }
  if (aoRenovar) {
    try {
      aoRenovar();
    } catch (...) {
      // Quem reage à renovação não derruba quem renovou.
    }
  }
  return true;
}

// Número do texto inteiro (sinal opcional); -1 quando não é número.
int Numero(const std::string &s) {
  if (s.empty() || s.size() > 9)
    return -1;
  size_t i = (s[0] == '+' || s[0] == '-') ? 1 : 0;
  if (i == s.size())
    return -1;
  for (size_t k = i; k < s.size(); ++k)
    if (s[k] < '0' || s[k] > '9')
      return -1;
  return std::atoi(s.c_str());
}

std::string Trecho(const std::string &s, size_t inicio, size_t n) {
  return inicio < s.size() ? s.substr(inicio, n) : "";
}

std::string Aparado(const std::string &s) {
  const char *brancos = " \t\r\n";
  const size_t a = s.find_first_not_of(brancos);
  if (a == std::string::npos)
    return "";
  return s.substr(a, s.find_last_not_of(brancos) - a + 1);
}

} // namespace

TSessao Sessao() {
  std::lock_guard<std::mutex> g(Estado().trava);
  return Estado().sessao;
}

void DefinirSessao(const TSessao &s) {
  std::lock_guard<std::mutex> g(Estado().trava);
  Estado().sessao = s;
}

void AlterarSessao(const std::function<void(TSessao &)> &alterar) {
  std::lock_guard<std::mutex> g(Estado().trava);
  alterar(Estado().sessao);
}

std::string SessaoToken() {
  return Campo(&TSessao::Token);
}
std::string SessaoRefresh() {
  return Campo(&TSessao::Refresh);
}
std::string SessaoUsuarioId() {
  return Campo(&TSessao::UsuarioId);
}
std::string SessaoEmail() {
  return Campo(&TSessao::Email);
}
std::string SessaoEmpresaId() {
  return Campo(&TSessao::EmpresaId);
}
std::string SessaoEmpresaNome() {
  return Campo(&TSessao::EmpresaNome);
}
std::string SessaoPapel() {
  return Campo(&TSessao::Papel);
}
std::string SessaoVendedor() {
  return Campo(&TSessao::Vendedor);
}
std::string SessaoVendedorId() {
  return Campo(&TSessao::VendedorId);
}
std::string SessaoNascimento() {
  return Campo(&TSessao::Nascimento);
}
std::string SessaoEmpCnpj() {
  return Campo(&TSessao::EmpCnpj);
}
std::string SessaoEmpEndereco() {
  return Campo(&TSessao::EmpEndereco);
}
std::string SessaoEmpTelefone() {
  return Campo(&TSessao::EmpTelefone);
}
std::string SessaoEmpEmail() {
  return Campo(&TSessao::EmpEmail);
}

std::string NumeroCaixa() {
  std::lock_guard<std::mutex> g(Estado().trava);
  return Estado().numeroCaixa;
}

void DefinirNumeroCaixa(const std::string &n) {
  std::lock_guard<std::mutex> g(Estado().trava);
  Estado().numeroCaixa = n;
}

TPermissoesLoja Permissoes() {
  std::lock_guard<std::mutex> g(Estado().trava);
  return Estado().permissoes;
}

void DefinirPermissoes(const TPermissoesLoja &p) {
  std::lock_guard<std::mutex> g(Estado().trava);
  Estado().permissoes = p;
}

bool SessaoPerdida() {
  return gSessaoPerdida.load();
}
void DefinirSessaoPerdida(bool v) {
  gSessaoPerdida = v;
}

void DefinirAoRenovarSessao(std::function<void()> f) {
  std::lock_guard<std::mutex> g(Estado().trava);
  Estado().aoRenovar = std::move(f);
}

bool RenovarSessao() {
  return Renovar(std::nullopt);
}
bool RenovarSessaoRecusada(const std::string &tokenRecusado) {
  return Renovar(tokenRecusado);
}

TResultado ChamarRenovando(TChamada c) {
  // O token vai explícito: assim se sabe com qual token veio o 401.
  const std::string token = SessaoToken();
  c.Token = token;
  TResultado r = Chamar(c);
  if (r.Ok && r.Status == 401 && RenovarSessaoRecusada(token)) {
    c.Token = SessaoToken();
    r = Chamar(c);
  }
  return r;
}

bool ChamarRestRenovando(const std::string &metodo, const std::string &caminho, const std::string &corpo,
                         const std::string &prefer, int tempoMs, std::string &resposta, int &status,
                         std::string &erro) {
  return EntregarResultado(ChamarRenovando(MontarChamada(false, metodo, caminho, corpo, prefer, tempoMs)), resposta,
                           status, erro);
}

bool ChamarApiRenovando(const std::string &metodo, const std::string &caminho, const std::string &corpo, int tempoMs,
                        std::string &resposta, int &status, std::string &erro) {
  return EntregarResultado(ChamarRenovando(MontarChamada(true, metodo, caminho, corpo, "", tempoMs)), resposta, status,
                           erro);
}

plat::TDateTime DiferencaRelogio() {
  return gDiferencaRelogio.load();
}
void DefinirDiferencaRelogio(plat::TDateTime d) {
  gDiferencaRelogio = d;
  gDiferencaMedida = d;
}

void LerDataServidor(const std::string &data) {
  const std::string d = Aparado(data);
  if (d.empty())
    return;
  std::vector<std::string> partes;
  size_t inicio = 0;
  for (;;) {
    const size_t espaco = d.find(' ', inicio);
    partes.push_back(d.substr(inicio, espaco - inicio));
    if (espaco == std::string::npos)
      break;
    inicio = espaco + 1;
  }
  if (partes.size() <= 4)
    return;
  static const std::string kMeses = "JanFebMarAprMayJunJulAugSepOctNovDec";
  const int dia = Numero(partes[1]);
  const size_t pos = partes[2].empty() ? std::string::npos : kMeses.find(partes[2]);
  const int mes = pos == std::string::npos ? 0 : (int(pos) + 1 + 2) / 3;
  const int ano = Numero(partes[3]);
  const int hora = Numero(Trecho(partes[4], 0, 2));
  const int minuto = Numero(Trecho(partes[4], 3, 2));
  const int segundo = Numero(Trecho(partes[4], 6, 2));
  if (dia <= 0 || mes <= 0 || ano <= 2023 || hora < 0 || minuto < 0 || segundo < 0)
    return;
  // Uma data impossível (dia 31 de fevereiro, 25 h) também não muda nada.
  if (mes > 12 || ano > 9999 || dia > plat::DaysInMonth(ano, mes) || hora > 23 || minuto > 59 || segundo > 59)
    return;
  const plat::TDateTime servidor = plat::EncodeDateTime(ano, mes, dia, hora, minuto, segundo);
  const plat::TDateTime diferenca = servidor - plat::NowUtc();
  gDiferencaRelogio = std::fabs(diferenca) * 86400.0 > 120.0 ? diferenca : 0.0;
  gDiferencaMedida = diferenca;
}

void FixarAgoraServidor(plat::TDateTime local) {
  gAgoraFixo = local;
}
plat::TDateTime AgoraServidor() {
  if (const plat::TDateTime fixo = gAgoraFixo.load(); fixo != 0)
    return fixo;
  return plat::Now() + gDiferencaRelogio.load();
}
plat::TDateTime AgoraServidorUtc() {
  if (const plat::TDateTime fixo = gAgoraFixo.load(); fixo != 0)
    return fixo - plat::LocalUtcOffset();
  return plat::NowUtc() + gDiferencaRelogio.load();
}
plat::TDateTime AgoraServidorUtcMedido() {
  if (const plat::TDateTime fixo = gAgoraFixo.load(); fixo != 0)
    return fixo - plat::LocalUtcOffset();
  return plat::NowUtc() + gDiferencaMedida.load();
}
