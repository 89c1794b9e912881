#include "data/uenviador.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <thread>

#include "core/net/uapi.h"
#include "core/net/usessao.h"
#include "core/uconfig.h"
#include "core/uganchos.h"
#include "core/upasta.h"
#include "core/uvigia.h"
#include "data/uenviadorint.h"
#include "data/uturno.h"
#include "platform/clock.h"
#include "platform/files.h"

using enviador::json;
namespace fs = std::filesystem;

namespace {

// Registro da fila: alguns KB. Acima disso não é registro nosso, e ler inteiro a cada passada custaria caro.
constexpr uintmax_t kMaiorArquivo = 8u << 20;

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
  // A criação mais antiga vista de cada venda da fila (segundos Unix): regravar a venda (GravarLocal, a marca
  // antes de cada envio) cria um arquivo novo, e a venda que não sobe sumiria da contagem a cada tentativa.
  std::map<std::string, double> nascimentos;
};

TEstadoEnvio &Estado() {
  static TEstadoEnvio e;
  return e;
}

bool PedidoTerminar() {
  std::lock_guard<std::mutex> g(Estado().trava);
  return Estado().terminar;
}

// Segundos desde 1970 de um TDateTime UTC.
double UnixDe(plat::TDateTime t) {
  return (t - 25569.0) * 86400.0;
}

// Idade em segundos pela última escrita; < 0 quando não dá para ler.
double IdadeEscrita(const std::string &caminho) {
  double escrita = 0;
  if (!plat::FileWriteTime(caminho, escrita))
    return -1;
  return UnixDe(plat::NowUtc()) - escrita;
}

std::string Minusculo(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}

// Os nomes "*<extensao>" direto na pasta (só arquivos), em ordem sem caixa.
std::vector<std::string> Listar(const std::string &pasta, const std::string &extensao) {
  std::vector<std::string> nomes;
  std::error_code ec;
  for (fs::directory_iterator it(pasta, ec), fim; !ec && it != fim; it.increment(ec)) {
    const std::string nome = it->path().filename().string();
    if (nome.size() > extensao.size() && Minusculo(nome.substr(nome.size() - extensao.size())) == extensao &&
        it->is_regular_file(ec))
      nomes.push_back(nome);
  }
  std::sort(nomes.begin(), nomes.end(), [](const std::string &a, const std::string &b) {
    const std::string ma = Minusculo(a), mb = Minusculo(b);
    return ma != mb ? ma < mb : a < b;
  });
  return nomes;
}

// Abertura e movimento: mesmo caminho, só a tabela e o texto da recusa mudam.
int EnviarRegistroTurno(const std::string &caminho, const std::string &tabela, bool completarVendedor,
                        const std::string &recusa, std::string &erro) {
  using namespace enviador;
  json o;
  const int lido = LerObjeto(caminho, o);
  if (lido != 1) {
    erro = "Não consegui ler " + NomeDe(caminho) + " da fila.";
    RegistrarUmaVez("turno:" + caminho, erro);
    return -1;
  }
  if (Texto(o, "empresa_id") != SessaoEmpresaId())
    return -1;
  if (completarVendedor) {
    if (Texto(o, "vendedor_id").empty() && !SessaoVendedorId().empty())
      o["vendedor_id"] = SessaoVendedorId();
    if (Texto(o, "vendedor_id").empty()) {
      erro = "Abertura sem vendedor (entre com a conta da operadora).";
      return -1;
    }
  }
  std::string resposta, e;
  int status = 0;
  if (!Rest("POST", "/rest/v1/" + tabela, o.dump(), "return=minimal", resposta, status, e)) {
    erro = e;
    return 0;
  }
  if (status == 200 || status == 201 || status == 204 || EhDuplicado(status, resposta))
    return 1;
  erro = recusa + std::to_string(status) + "): " + Cortar(resposta, 160);
  return -1;
}

// A rodada de suporte roda depois de cada passada; por enquanto não há o que fazer nela.
void RodadaSuporte() {}

} // namespace

// ---- peças internas ----

namespace enviador {

std::recursive_mutex &TravaFila() {
  static std::recursive_mutex t;
  return t;
}

std::string &UltimoPedido() {
  thread_local std::string id;
  return id;
}

std::string PastaDaFila() {
  const std::string pasta = PastaFila();
  return plat::DirectoryWritable(pasta) ? pasta : "";
}

std::string NomeDe(const std::string &caminho) {
  const auto p = caminho.find_last_of('/');
  return p == std::string::npos ? caminho : caminho.substr(p + 1);
}

std::string PastaDe(const std::string &caminho) {
  const auto p = caminho.find_last_of('/');
  return p == std::string::npos ? "" : caminho.substr(0, p + 1);
}

std::string Cortar(const std::string &s, size_t n) {
  if (s.size() <= n)
    return s;
  size_t k = n;
  while (k > 0 && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80)
    --k;
  return s.substr(0, k);
}

std::string Codificar(const std::string &s) {
  static const char *hex = "0123456789ABCDEF";
  std::string r;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      r += char(c);
    } else {
      r += '%';
      r += hex[c >> 4];
      r += hex[c & 15];
    }
  }
  return r;
}

int LerObjeto(const std::string &caminho, json &j) {
  std::error_code ec;
  const auto tam = fs::file_size(caminho, ec);
  if (!ec && tam > kMaiorArquivo)
    return -1;
  std::string dados;
  if (!plat::ReadFile(caminho, dados))
    return 0;
  j = json::parse(dados, nullptr, false);
  return j.is_object() ? 1 : -1;
}

void RegistrarUmaVez(const std::string &chave, const std::string &texto) {
  {
    std::lock_guard<std::mutex> g(Estado().trava);
    if (!Estado().registrados.insert(chave).second)
      return;
  }
  RegistrarErroFundo(texto);
}

std::string Texto(const json &o, const char *chave) {
  if (!o.is_object())
    return "";
  const auto it = o.find(chave);
  return it != o.end() && it->is_string() ? it->get<std::string>() : "";
}

bool Rest(const std::string &metodo, const std::string &caminho, const std::string &corpo, const std::string &prefer,
          std::string &resposta, int &status, std::string &erro) {
  return ChamarRestRenovando(metodo, caminho, corpo, prefer, 30000, resposta, status, erro);
}

bool EhDuplicado(int status, const std::string &resposta) {
  if (resposta.find("23505") != std::string::npos)
    return status == 409 || status == 400;
  if (status != 409)
    return false;
  const json j = json::parse(resposta, nullptr, false);
  return !(j.is_object() && j.contains("code") && !j["code"].is_null());
}

bool MoverParaEnviadas(const std::string &caminho, std::string &destino, std::string &erro) {
  const std::string pasta = PastaDe(caminho) + "enviadas/";
  if (!plat::ForceDirectories(pasta, &erro))
    return false;
  destino = pasta + NomeDe(caminho);
  if (plat::MoveNoReplace(caminho, destino, &erro))
    return true;
  if (!plat::FileExists(caminho))
    return false;
  destino = pasta + NomeDe(caminho) + "." + std::to_string(plat::GetTickCount64());
  return plat::MoveNoReplace(caminho, destino, &erro);
}

} // namespace enviador

using namespace enviador;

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
  if (LerObjeto(caminho, o) != 1) {
    erro = "Não consegui ler " + NomeDe(caminho) + " da fila.";
    RegistrarUmaVez("turno:" + caminho, erro);
    return -1;
  }
  const std::string sessao = Texto(o, "caixa_sessao_id");
  // O PATCH que não acha linha responde 200: sem a abertura lá (recusada, na fila, de outra loja) o
  // fechamento se perderia. Só segue quando a abertura deste turno já subiu e é desta loja.
  // Dois ids podem dar o mesmo nome de arquivo: a abertura achada tem de ser a deste turno.
  const std::string abre = PastaDe(caminho) + NomeAbertura(sessao);
  json abertura;
  if (sessao.empty() || LerObjeto(abre, abertura) != 1 || Texto(abertura, "id") != sessao ||
      Texto(abertura, "empresa_id") != SessaoEmpresaId() || !plat::FileExists(abre + ".ok"))
    return -1;
  auto numero = [&](const char *k) { return o.contains(k) && o[k].is_number() ? o[k].get<double>() : 0.0; };
  json corpo = json::object();
  corpo["fechado_em"] = Texto(o, "fechado_em");
  corpo["valor_fechamento_esperado"] = numero("valor_fechamento_esperado");
  corpo["valor_fechamento_informado"] = numero("valor_fechamento_informado");
  corpo["observacao_fechamento"] = Texto(o, "observacao_fechamento");
  std::string resposta, e;
  int status = 0;
  if (!Rest("PATCH", "/rest/v1/caixa_sessoes?id=eq." + Codificar(sessao) + "&fechado_em=is.null", corpo.dump(),
            "return=representation", resposta, status, e)) {
    erro = e;
    return 0;
  }
  if (status == 200 || status == 204)
    return 1;
  erro = "Fechamento recusado (" + std::to_string(status) + "): " + Cortar(resposta, 160);
  return -1;
}

// ---- a fila ----

bool ProcessarFila(const std::string &pasta, const std::string &extensao, TEnvioArquivo enviar, bool modoVenda) {
  for (const std::string &nome : Listar(pasta, extensao)) {
    if (PedidoTerminar())
      return true;
    const std::string caminho = pasta + nome;
    if (!modoVenda && plat::FileExists(caminho + ".ok"))
      continue;
    int lido;
    {
      // Venda: a separação também é uma movimentação do arquivo, então vai sob a trava.
      std::unique_lock<std::recursive_mutex> g(TravaFila(), std::defer_lock);
      if (modoVenda)
        g.lock();
      json j;
      lido = LerObjeto(caminho, j);
      if (lido < 0) {
        const double idade = IdadeEscrita(caminho);
        if (idade >= 0 && idade < 60)
          continue;
        const std::string dest = pasta + "corrompidas/";
        std::string e;
        if (plat::ForceDirectories(dest, &e) &&
            plat::MoveNoReplace(caminho, dest + nome + "." + std::to_string(plat::GetTickCount64()), &e))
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
        plat::WriteFileAtomic(caminho + ".ok", "enviado");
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
  const std::string pasta = PastaDaFila();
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

// ---- contagem ----

int ContarPendentes(int idadeMinima) {
  const std::string pasta = PastaDaFila();
  if (pasta.empty())
    return 0;
  const double agora = UnixDe(plat::NowUtc());
  const std::vector<std::string> nomes = Listar(pasta, ".json");
  if (idadeMinima <= 0)
    return int(nomes.size());
  std::map<std::string, double> antes, vistos;
  {
    std::lock_guard<std::mutex> g(Estado().trava);
    antes.swap(Estado().nascimentos);
  }
  int n = 0;
  for (const std::string &nome : nomes) {
    double nasceu = 0;
    if (!plat::FileBirthTime(pasta + nome, nasceu))
      continue;
    if (const auto it = antes.find(nome); it != antes.end())
      nasceu = std::min(nasceu, it->second);
    vistos[nome] = nasceu;
    if (agora - nasceu >= idadeMinima)
      ++n;
  }
  std::lock_guard<std::mutex> g(Estado().trava);
  Estado().nascimentos.swap(vistos);
  return n;
}
