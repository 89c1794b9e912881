#include "data/ufila.h"

#include "core/upasta.h"
#include "core/uvigia.h"
#include "platform/clock.h"
#include "platform/files.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <utility>

namespace fs = std::filesystem;

namespace {

// Registro da fila: alguns KB. Acima disso não é registro nosso, e ler inteiro a cada passada custaria caro.
constexpr uintmax_t kMaiorArquivo = 8u << 20;

std::string Minusculo(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}

bool TerminaEm(const std::string &nome, std::string_view extensao) {
  if (nome.size() <= extensao.size())
    return false;
  for (size_t i = 0; i < extensao.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(nome[nome.size() - extensao.size() + i])) !=
        std::tolower(static_cast<unsigned char>(extensao[i])))
      return false;
  return true;
}

// Os nomes "*<extensao>" direto na pasta (só arquivos), na ordem em que a pasta os dá.
std::vector<std::string> Nomes(const std::string &pasta, std::string_view extensao) {
  std::vector<std::string> nomes;
  std::error_code ec;
  for (fs::directory_iterator it(pasta, ec), fim; !ec && it != fim; it.increment(ec)) {
    std::string nome = it->path().filename().string();
    std::error_code ec2;
    if (TerminaEm(nome, extensao) && it->is_regular_file(ec2))
      nomes.push_back(std::move(nome));
  }
  return nomes;
}

// Segundos desde 1970 de um TDateTime UTC.
double UnixDe(plat::TDateTime t) {
  return (t - 25569.0) * 86400.0;
}

// A criação mais antiga vista de cada venda da fila (segundos Unix).
struct TNascimentos {
  std::mutex trava;
  std::map<std::string, double> porNome;
};

TNascimentos &Nascimentos() {
  static TNascimentos n;
  return n;
}

// Garante o objeto "local"; quando falta, entra no lugar dele, antes de "status_fila".
void ComLocal(TRegistroFila &venda) {
  auto it = venda.find("local");
  if (it != venda.end()) {
    if (!it->is_object())
      *it = TRegistroFila::object();
    return;
  }
  TRegistroFila r = TRegistroFila::object();
  for (auto &[k, v] : venda.items()) {
    if (k == "status_fila")
      r["local"] = TRegistroFila::object();
    r[k] = std::move(v);
  }
  if (!r.contains("local"))
    r["local"] = TRegistroFila::object();
  venda = std::move(r);
}

} // namespace

// ---- a pasta ----

std::string PastaFila() {
  std::string pasta = PastaDados() + "fila/";
  plat::ForceDirectories(pasta.substr(0, pasta.size() - 1));
  return pasta;
}

std::string PastaFilaGravavel() {
  const std::string pasta = PastaFila();
  return plat::DirectoryWritable(pasta) ? pasta : "";
}

std::vector<std::string> ListarFila(const std::string &pasta, std::string_view extensao) {
  // A chave minúscula de cada nome calculada uma vez, não a cada comparação.
  std::vector<std::pair<std::string, std::string>> chaves;
  for (std::string &nome : Nomes(pasta, extensao)) {
    std::string chave = Minusculo(nome);
    chaves.emplace_back(std::move(chave), std::move(nome));
  }
  std::sort(chaves.begin(), chaves.end());
  std::vector<std::string> nomes;
  nomes.reserve(chaves.size());
  for (auto &c : chaves)
    nomes.push_back(std::move(c.second));
  return nomes;
}

std::string NomeDe(const std::string &caminho) {
  const auto p = caminho.find_last_of('/');
  return p == std::string::npos ? caminho : caminho.substr(p + 1);
}

std::string PastaDe(const std::string &caminho) {
  const auto p = caminho.find_last_of('/');
  return p == std::string::npos ? "" : caminho.substr(0, p + 1);
}

std::string CaminhoEnviada(const std::string &caminho) {
  return PastaDe(caminho) + "enviadas/" + NomeDe(caminho);
}

// ---- os registros ----

int LerRegistroFila(const std::string &caminho, TRegistroFila &registro) {
  std::error_code ec;
  const auto tam = fs::file_size(caminho, ec);
  if (!ec && tam > kMaiorArquivo)
    return -1;
  std::string dados;
  if (!plat::ReadFile(caminho, dados))
    return 0;
  registro = TRegistroFila::parse(dados, nullptr, false);
  return registro.is_object() ? 1 : -1;
}

std::string TextoRegistroFila(const TRegistroFila &registro) {
  return registro.dump(-1, ' ', false, TRegistroFila::error_handler_t::replace) + "\n";
}

std::string CampoTexto(const TRegistroFila &o, const char *chave) {
  if (!o.is_object())
    return "";
  const auto it = o.find(chave);
  return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

double CampoNumero(const TRegistroFila &o, const char *chave) {
  if (!o.is_object())
    return 0;
  const auto it = o.find(chave);
  return it != o.end() && it->is_number() ? it->get<double>() : 0.0;
}

const TRegistroFila &CampoObjeto(const TRegistroFila &o, const char *chave) {
  static const TRegistroFila vazio = TRegistroFila::object();
  if (!o.is_object())
    return vazio;
  const auto it = o.find(chave);
  return it != o.end() && it->is_object() ? *it : vazio;
}

const TRegistroFila &CampoLista(const TRegistroFila &o, const char *chave) {
  static const TRegistroFila vazia = TRegistroFila::array();
  if (!o.is_object())
    return vazia;
  const auto it = o.find(chave);
  return it != o.end() && it->is_array() ? *it : vazia;
}

// ---- mudanças ----

std::recursive_mutex &TravaFila() {
  static std::recursive_mutex t;
  return t;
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

bool SepararCorrompido(const std::string &caminho, std::string &erro) {
  const std::string pasta = PastaDe(caminho) + "corrompidas/";
  return plat::ForceDirectories(pasta, &erro) &&
         plat::MoveNoReplace(caminho, pasta + NomeDe(caminho) + "." + std::to_string(plat::GetTickCount64()), &erro);
}

bool MarcarEnviado(const std::string &caminho) {
  return plat::WriteFileAtomic(caminho + ".ok", "enviado");
}

bool JaEnviado(const std::string &caminho) {
  return plat::FileExists(caminho + ".ok");
}

bool GravarLocal(const std::string &caminho, const std::string &chave, const std::string &valor) {
  std::lock_guard<std::recursive_mutex> g(TravaFila());
  // A venda pode ter ido para "enviadas" no meio: grava lá, nunca recria a da fila.
  std::string alvo = caminho;
  if (!plat::FileExists(alvo)) {
    alvo = CaminhoEnviada(caminho);
    if (!plat::FileExists(alvo)) {
      RegistrarErroFundo("GravarLocal: venda " + NomeDe(caminho) + " não está na fila nem em enviadas (" + chave + ")");
      return false;
    }
  }
  TRegistroFila venda;
  if (LerRegistroFila(alvo, venda) != 1) {
    RegistrarErroFundo("GravarLocal: venda " + NomeDe(alvo) + " ilegível (" + chave + ")");
    return false;
  }
  ComLocal(venda);
  venda["local"].erase(chave);
  venda["local"][chave] = valor;
  std::string erro;
  if (!plat::WriteFileAtomic(alvo, TextoRegistroFila(venda), &erro)) {
    RegistrarErroFundo("GravarLocal: não gravei " + chave + " em " + NomeDe(alvo) + ": " + erro);
    return false;
  }
  return true;
}

// ---- contagem ----

int ContarPendentes(int idadeMinima) {
  const std::string pasta = PastaFilaGravavel();
  if (pasta.empty())
    return 0;
  const double agora = UnixDe(plat::NowUtc());
  const std::vector<std::string> nomes = Nomes(pasta, ".json");
  if (idadeMinima <= 0)
    return int(nomes.size());
  std::map<std::string, double> antes, vistos;
  {
    std::lock_guard<std::mutex> g(Nascimentos().trava);
    antes.swap(Nascimentos().porNome);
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
  std::lock_guard<std::mutex> g(Nascimentos().trava);
  Nascimentos().porNome.swap(vistos);
  return n;
}
