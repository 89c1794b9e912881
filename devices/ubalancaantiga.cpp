// As configurações da balança do programa antigo, lidas dos arquivos dele (só leitura).
#include "devices/ubalanca.h"

#include "platform/files.h"

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

// O valor depois da última ocorrência da chave num texto de leveldb: pula aspas, dois-pontos e bytes de controle e
// pega letras, dígitos e "_".
std::string ValorDepoisDaChave(const std::string &texto, const std::string &chave) {
  const std::size_t k = texto.rfind(chave);
  if (k == std::string::npos)
    return {};
  std::size_t i = k + chave.size();
  const std::size_t limite = std::min(texto.size(), i + 16);
  auto util = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  while (i < limite && !util(texto[i]))
    ++i;
  std::string v;
  while (i < texto.size() && util(texto[i]) && v.size() < 40)
    v += texto[i++];
  return v;
}

} // namespace

bool HerdarBalancaAntiga(TBalancaAntiga &antiga) {
  const std::string base = plat::RoamingAppDataDir() + "/tarvio/";
  std::string json;
  antiga = {};
  if (plat::ReadFile(base + "balanca-porta.json", json)) {
    const nlohmann::json j = nlohmann::json::parse(json, nullptr, false);
    if (j.is_object() && j.contains("portName") && j["portName"].is_string())
      antiga.Porta = j["portName"].get<std::string>();
  }
  // O protocolo e a velocidade: o último valor entre todos os arquivos de leveldb, na ordem dos nomes.
  const std::string pasta = base + "Local Storage/leveldb/";
  std::vector<std::string> nomes;
  plat::ListFiles(pasta, [&](std::string_view nome) {
    if (nome.ends_with(".log") || nome.ends_with(".ldb"))
      nomes.emplace_back(nome);
  });
  std::sort(nomes.begin(), nomes.end());
  for (const std::string &n : nomes) {
    std::string texto;
    if (!plat::ReadFile(pasta + n, texto))
      continue;
    const std::string protocolo = ValorDepoisDaChave(texto, "protocoloId");
    if (!protocolo.empty())
      antiga.Protocolo = protocolo;
    const std::string baud = ValorDepoisDaChave(texto, "baudRate");
    if (!baud.empty() && std::all_of(baud.begin(), baud.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
        baud.size() <= 6)
      antiga.Baud = std::stoi(baud);
  }
  if (antiga.Baud <= 0)
    antiga.Baud = 9600;
  return !antiga.Porta.empty();
}
