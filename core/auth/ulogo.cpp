/*
 * Keeps the store logo as a small PNG in the data folder, prepared on one background thread.
 * BaixarLogo stores the newest request under the lock and starts the thread when none is running.
 * RodarFio takes pending requests one at a time, and Preparar decodes the Base64 or downloads it,
 * checks the first bytes, decodes with size limits, shrinks the image and writes the PNG
 * atomically, bumping Geracao. CarregarLogo reads only that reduced file under tighter limits, and
 * EsperarFioLogo and PararFioLogo wait for or stop the thread.
 */
#include "core/auth/ulogo.h"

#include "core/net/uapi.h"
#include "core/net/ubaixar.h"
#include "core/net/ucaminho.h"
#include "core/net/usessao.h"
#include "core/upasta.h"
#include "core/utexto.h"
#include "core/uvigia.h"
#include "platform/files.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {
// The id becomes part of a file name, so only 1 to 64 letters, digits, hyphens and underscores
// pass; an id containing "/" or "." is refused.
bool IdServe(const std::string &id) {
  return !id.empty() && id.size() <= 64 &&
         std::all_of(id.begin(), id.end(), [](unsigned char c) { return std::isalnum(c) || c == '-' || c == '_'; });
}

} // namespace

std::string ArquivoLogo(const std::string &empresaId) {
  if (!IdServe(empresaId))
    return "";
  // ".png" is checked before ".jpg", and the first file found wins.
  for (const char *ext : {".png", ".jpg"}) {
    const std::string a = PastaDados() + "logo-" + empresaId + ext;
    if (plat::FileExists(a))
      return a;
  }
  return "";
}

namespace {
// O fio do logo: um pedido por vez; um pedido novo enquanto um roda toma o lugar do que ainda esperava.
struct TEstadoLogo {
  std::mutex Trava;
  std::condition_variable Mudou;
  std::thread Fio;
  // Set when a thread starts and cleared only after RodarFio leaves its loop.
  bool Rodando = false;
  // Empresa and Valor hold only the newest pending request; a later BaixarLogo overwrites an
  // unstarted one.
  bool TemPedido = false;
  std::string Empresa, Valor;
  // Checked by the loop and handed to the download so PararFioLogo can cut it short.
  std::atomic<bool> Parar{false};
  std::atomic<uint64_t> Geracao{0};
  // At static destruction, stops the loop after its current request and joins the thread.
  ~TEstadoLogo() {
    Parar = true;
    if (Fio.joinable())
      Fio.join();
  }
};

TEstadoLogo &Estado() {
  static TEstadoLogo e;
  return e;
}

plat::PictureLimits LimitesOriginal() {
  plat::PictureLimits l;
  l.MaxPixels = kPixelsLogoOriginal;
  l.MaxSide = 8192;
  return l;
}

plat::PictureLimits LimitesPreparado() {
  plat::PictureLimits l;
  l.MaxPixels = long(kLogoLargura) * kLogoAltura;
  l.MaxSide = std::max(kLogoLargura, kLogoAltura);
  return l;
}

// Sem arquivo nenhum: a partida seguinte não tem o que decodificar.
void Descartar(const std::string &base, const std::string &motivo) {
  plat::DeleteFile(base + ".png");
  plat::DeleteFile(base + ".jpg");
  ++Estado().Geracao;
  RegistrarEvento("logo da loja descartado: " + motivo);
}

void Preparar(const std::string &empresa, const std::string &logo) {
  std::string bytes;
  if (logo.rfind("data:", 0) == 0) {
    const size_t p = logo.find("base64,");
    // The 7 skipped characters are "base64,", and decoding is limited to kMaxLogo bytes.
    if (p == std::string::npos || !DeBase64(std::string_view(logo).substr(p + 7), bytes, kMaxLogo))
      return;
  } else {
    std::string erro;
    if (!BaixarEndereco(logo, 8000, kMaxLogo, &Estado().Parar, bytes, erro))
      return;
  }
  // Every rejection up to here keeps the previous file. Only a decode or shrink failure below
  // deletes it.
  if (bytes.size() < 100 || bytes.size() > kMaxLogo)
    return;
  const unsigned char b0 = static_cast<unsigned char>(bytes[0]), b1 = static_cast<unsigned char>(bytes[1]);
  // Accepts only bytes that start like PNG or JPEG.
  if (!(b0 == 137 && bytes.compare(1, 3, "PNG") == 0) && !(b0 == 0xFF && b1 == 0xD8))
    return;
  const std::string base = PastaDados() + "logo-" + empresa;
  plat::Picture original;
  std::string erro;
  if (!original.LoadFromMemory(bytes, &erro, LimitesOriginal())) {
    Descartar(base, erro);
    return;
  }
  std::string png;
  if (!original.ScaledToFit(kLogoLargura, kLogoAltura).EncodePng(png)) {
    Descartar(base, "sem memória para reduzir");
    return;
  }
  // Primeiro o novo inteiro; só então sai o de outra extensão (uma queda no meio nunca deixa a loja sem logo).
  if (plat::WriteFileAtomic(base + ".png", png, nullptr, 0600))
    plat::DeleteFile(base + ".jpg");
  ++Estado().Geracao;
}

void RodarFio() {
  TEstadoLogo &e = Estado();
  std::unique_lock<std::mutex> g(e.Trava);
  while (e.TemPedido && !e.Parar) {
    // The request is moved out under the lock, and the lock is released during the slow work so
    // new requests can queue. After relocking, the loop checks TemPedido again, so a request that
    // arrived meanwhile runs next.
    const std::string empresa = std::move(e.Empresa), valor = std::move(e.Valor);
    e.TemPedido = false;
    g.unlock();
    try {
      Preparar(empresa, valor);
    } catch (const std::exception &x) {
      RegistrarEvento("logo da loja: " + NomeClasse(x) + ": " + x.what());
    }
    g.lock();
  }
  // Clearing Rodando under the lock lets BaixarLogo start a fresh thread and wakes EsperarFioLogo.
  e.Rodando = false;
  e.Mudou.notify_all();
}
} // namespace

void BaixarLogo(const std::string &logo) {
  const std::string empresa = SessaoEmpresaId();
  if (!IdServe(empresa) || (logo.rfind("data:", 0) != 0 && logo.rfind("https://", 0) != 0))
    return;
  TEstadoLogo &e = Estado();
  std::lock_guard<std::mutex> g(e.Trava);
  e.Empresa = empresa;
  e.Valor = logo;
  e.TemPedido = true;
  // A running loop will pick up the request it just stored.
  if (e.Rodando)
    return;
  // Assigning over a still-joinable std::thread would terminate the program, so a finished thread
  // is joined first.
  if (e.Fio.joinable())
    e.Fio.join(); // já saiu do laço: só falta o fim
  e.Parar = false;
  e.Rodando = true;
  e.Fio = std::thread(RodarFio);
}

void EsperarFioLogo() {
  TEstadoLogo &e = Estado();
  std::unique_lock<std::mutex> g(e.Trava);
  e.Mudou.wait(g, [&] { return !e.Rodando; });
  if (e.Fio.joinable())
    e.Fio.join();
}

void PararFioLogo() {
  // Setting Parar before waiting makes the loop stop after its current request and aborts a
  // download in progress.
  Estado().Parar = true;
  EsperarFioLogo();
}

uint64_t GeracaoLogo() {
  return Estado().Geracao.load();
}

bool CarregarLogo(const std::string &empresaId, plat::Picture &logo) {
  logo.Clear();
  if (!IdServe(empresaId))
    return false;
  const std::string arquivo = PastaDados() + "logo-" + empresaId + ".png";
  if (!plat::FileExists(arquivo))
    return false;
  std::string erro;
  if (logo.LoadFromFile(arquivo, &erro, LimitesPreparado()))
    return true;
  // Deleting a file that fails the reduced-size limits keeps later calls from retrying it.
  plat::DeleteFile(arquivo);
  RegistrarEvento("logo da loja descartado: " + erro);
  return false;
}

void AtualizarLogo() {
  const std::string empresa = SessaoEmpresaId();
  if (empresa.empty())
    return;
  std::string resp, erro;
  int status = 0;
  // Reads only the company's "logo" column. A failed call, a status other than 200 or an
  // unexpected body leaves the current logo as it is.
  if (!ChamarRestPadrao("GET", TCaminho::Tabela("empresas").Select("logo").Eq("id", empresa).Texto(), "", "", resp,
                        status, erro) ||
      status != 200)
    return;
  const auto j = nlohmann::json::parse(resp, nullptr, false);
  if (!j.is_array() || j.empty() || !j[0].is_object())
    return;
  const auto &l = j[0];
  if (l.contains("logo") && l["logo"].is_string())
    BaixarLogo(l["logo"].get<std::string>());
}
