#include "core/uacessoremoto.h"

#include "core/utexto.h"
#include "platform/files.h"
#include "platform/system.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace {

std::mutex gTrava;
TDesviosAcessoRemoto gDesvios;

TDesviosAcessoRemoto Desvios() {
  std::lock_guard<std::mutex> g(gTrava);
  return gDesvios;
}

std::string Aparar(const std::string &s) {
  const auto ini = s.find_first_not_of(" \t\r\n");
  if (ini == std::string::npos)
    return {};
  const auto fim = s.find_last_not_of(" \t\r\n");
  return s.substr(ini, fim - ini + 1);
}

// O id de um system.conf; vazio quando não há.
std::string IdDoConf(const std::string &arquivo) {
  std::string texto;
  if (!plat::ReadFile(arquivo, texto))
    return {};
  std::size_t ini = 0;
  while (ini < texto.size()) {
    std::size_t fim = texto.find('\n', ini);
    if (fim == std::string::npos)
      fim = texto.size();
    const std::string linha = texto.substr(ini, fim - ini);
    ini = fim + 1;
    const std::string chave = "ad.anynet.id=";
    if (linha.rfind(chave, 0) != 0)
      continue;
    const std::string id = Aparar(linha.substr(chave.size(), 40));
    return TudoDigitos(id) ? id : std::string();
  }
  return {};
}

// Numa base: a pasta `nome`, depois as outras pastas que começam por `nome`.
std::string IdNaBase(const std::string &base, const std::string &nome) {
  std::string id = IdDoConf(base + "/" + nome + "/system.conf");
  if (!id.empty())
    return id;
  std::vector<std::string> outras;
  plat::ListDirectories(base, [&](std::string_view p) {
    if (p.starts_with(nome) && p != nome)
      outras.emplace_back(p);
  });
  std::sort(outras.begin(), outras.end());
  for (const std::string &p : outras) {
    id = IdDoConf(base + "/" + p + "/system.conf");
    if (!id.empty())
      return id;
  }
  return {};
}

} // namespace

void DesviarAcessoRemoto(const TDesviosAcessoRemoto &d) {
  std::lock_guard<std::mutex> g(gTrava);
  gDesvios = d;
}

std::string IdAnyDesk() {
  const TDesviosAcessoRemoto d = Desvios();
  std::string id = IdNaBase(d.BaseEtc.empty() ? "/etc" : d.BaseEtc, "anydesk");
  if (!id.empty())
    return id;
  if (const char *home = std::getenv("HOME"); home && *home)
    id = IdNaBase(home, ".anydesk");
  return id;
}

bool IdAcessoRemoto(std::string &id, std::string &estado, const std::atomic<bool> *parar) {
  id.clear();
  estado.clear();
  try {
    const TDesviosAcessoRemoto d = Desvios();
    std::string exe;
    for (const char *nome : {"lunivo", "rustdesk"}) {
      if (!d.PastaFerramentas.empty()) {
        const std::string c = d.PastaFerramentas + "/" + nome;
        if (plat::FileExists(c)) {
          exe = c;
          break;
        }
        continue;
      }
      exe = plat::FindInPath(nome);
      if (!exe.empty())
        break;
    }
    if (exe.empty() && d.PastaFerramentas.empty()) {
      for (const char *c : {"/opt/lunivo/lunivo", "/opt/rustdesk/rustdesk"})
        if (plat::FileExists(c)) {
          exe = c;
          break;
        }
    }
    if (exe.empty()) {
      estado = "nao_instalado";
      return false;
    }
    std::string saida;
    bool expirou = false;
    if (!plat::RunCapture({exe, "--get-id"}, d.PrazoMs > 0 ? d.PrazoMs : 8000, saida, expirou, parar)) {
      estado = "erro";
      return false;
    }
    std::string linha = saida.substr(0, saida.find('\n'));
    std::erase_if(linha, [](char c) { return c == ' ' || c == '\t' || c == '\r'; });
    if (linha.size() >= 6 && linha.size() <= 12 && TudoDigitos(linha)) {
      id = linha;
      return true;
    }
    estado = "sem_resposta";
    return false;
  } catch (...) {
    estado = "erro";
    return false;
  }
}

std::string VersaoSistema() {
  return "Linux " + plat::KernelRelease() + " (Tarvio nativo, 64 bits)";
}

bool ProgramaAntigoAberto() {
  const TDesviosAcessoRemoto d = Desvios();
  for (const plat::ProcessInfo &p : d.Processos ? d.Processos() : plat::Processes())
    if (!p.self && (p.name == "Tarvio.exe" || p.name == "tarvio"))
      return true;
  return false;
}

std::string SanearUtf8(const std::string &texto) {
  std::string r;
  r.reserve(texto.size());
  const auto *s = reinterpret_cast<const unsigned char *>(texto.data());
  const std::size_t n = texto.size();
  auto latin1 = [&](unsigned char c) {
    r += static_cast<char>(0xC0 | (c >> 6));
    r += static_cast<char>(0x80 | (c & 0x3F));
  };
  auto cont = [&](std::size_t i) { return i < n && (s[i] & 0xC0) == 0x80; };
  for (std::size_t i = 0; i < n;) {
    const unsigned char c = s[i];
    if (c < 0x80) {
      r += static_cast<char>(c);
      ++i;
      continue;
    }
    std::size_t len = 0;
    if (c >= 0xC2 && c <= 0xDF)
      len = 2;
    else if (c >= 0xE0 && c <= 0xEF)
      len = 3;
    else if (c >= 0xF0 && c <= 0xF4)
      len = 4;
    bool ok = len > 0;
    for (std::size_t k = 1; ok && k < len; ++k)
      ok = cont(i + k);
    if (ok && len >= 3) {
      const unsigned char d = s[i + 1];
      // Formas longas, substitutos e acima de U+10FFFF.
      if ((c == 0xE0 && d < 0xA0) || (c == 0xED && d > 0x9F) || (c == 0xF0 && d < 0x90) || (c == 0xF4 && d > 0x8F))
        ok = false;
    }
    if (!ok) {
      latin1(c);
      ++i;
      continue;
    }
    r.append(texto, i, len);
    i += len;
  }
  return r;
}
