#include "core/auth/ulogo.h"

#include "core/net/uapi.h"
#include "core/net/ubaixar.h"
#include "core/net/ucaminho.h"
#include "core/net/usessao.h"
#include "core/upasta.h"
#include "core/utexto.h"
#include "platform/files.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>

namespace {
bool IdServe(const std::string &id) {
  return !id.empty() && id.size() <= 64 &&
         std::all_of(id.begin(), id.end(), [](unsigned char c) { return std::isalnum(c) || c == '-' || c == '_'; });
}

} // namespace

std::string ArquivoLogo(const std::string &empresaId) {
  if (!IdServe(empresaId))
    return "";
  for (const char *ext : {".png", ".jpg"}) {
    const std::string a = PastaDados() + "logo-" + empresaId + ext;
    if (plat::FileExists(a))
      return a;
  }
  return "";
}

void BaixarLogo(const std::string &logo) {
  const std::string empresa = SessaoEmpresaId();
  if (logo.empty() || !IdServe(empresa))
    return;
  std::string bytes;
  if (logo.rfind("data:", 0) == 0) {
    const size_t p = logo.find("base64,");
    if (p == std::string::npos || !DecodificarBase64(logo.substr(p + 7), bytes, kMaxLogo))
      return;
  } else if (logo.rfind("http://", 0) == 0 || logo.rfind("https://", 0) == 0) {
    std::string erro;
    if (!BaixarEndereco(logo, 8000, kMaxLogo, bytes, erro))
      return;
  } else {
    return;
  }
  if (bytes.size() < 100 || bytes.size() > kMaxLogo)
    return;
  std::string ext, outra;
  if (static_cast<unsigned char>(bytes[0]) == 137 && bytes.compare(1, 3, "PNG") == 0) {
    ext = ".png";
    outra = ".jpg";
  } else if (static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xD8) {
    ext = ".jpg";
    outra = ".png";
  } else {
    return;
  }
  // Primeiro o novo inteiro; só então sai o da outra extensão (uma queda no meio nunca deixa a loja sem logo).
  const std::string base = PastaDados() + "logo-" + empresa;
  if (plat::WriteFileAtomic(base + ext, bytes))
    plat::DeleteFile(base + outra);
}

void AtualizarLogo() {
  const std::string empresa = SessaoEmpresaId();
  if (empresa.empty())
    return;
  std::string resp, erro;
  int status = 0;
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
