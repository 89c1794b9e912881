#include "core/upasta.h"

#include "core/uvigia.h"
#include "platform/clock.h"
#include "platform/files.h"

#include <cstdio>

std::string PastaDados() {
  std::string pasta = plat::LocalAppDataDir() + "/" + plat::ExecutableName() + "/";
  plat::ForceDirectories(pasta.substr(0, pasta.size() - 1));
  return pasta;
}

bool PrepararPastaDados(std::string &erro) {
  std::string pasta = plat::LocalAppDataDir() + "/" + plat::ExecutableName();
  std::string motivo;
  if (!plat::ForceDirectories(pasta, &motivo)) {
    erro = "Não consegui criar a pasta de dados do caixa (" + pasta + "): " + motivo;
    return false;
  }
  if (!plat::DirectoryWritable(pasta)) {
    erro = "A pasta de dados do caixa (" + pasta + ") não aceita gravação; sem ela o caixa não guarda as vendas.";
    return false;
  }
  // Uma versão antiga criava a pasta e os arquivos abertos a todas as contas do computador: clientes, vendas e
  // configurações ficam só do dono. A pasta de cima é a primeira a fechar, então, fechada, a volta já foi feita (e
  // com ela fechada ninguém alcança o que está dentro): a partida não percorre a fila inteira toda vez.
  unsigned dono = 0, modo = 0;
  if (!plat::PathOwnerAndMode(pasta, dono, modo) || (modo & 077) != 0)
    plat::RestrictTreeToOwner(pasta);
  return true;
}

bool PorDeLado(const std::string &caminho) {
  const auto p = plat::DecodeDateTime(plat::Now());
  char hora[32];
  std::snprintf(hora, sizeof hora, "%04d%02d%02d-%02d%02d%02d", p.ano, p.mes, p.dia, p.hora, p.min, p.seg);
  for (int i = 1; i <= 20; ++i) {
    std::string destino = caminho + ".corrompido-" + hora + (i > 1 ? "-" + std::to_string(i) : "");
    if (plat::FileExists(destino))
      continue;
    if (plat::MoveNoReplace(caminho, destino)) {
      RegistrarEvento("arquivo ilegível guardado como " + destino.substr(destino.find_last_of('/') + 1));
      return true;
    }
  }
  return false;
}

std::string NomeParaArquivo(const std::string &texto) {
  std::string nome;
  bool dentroDeLetra = false; // no meio de um caractere UTF-8 de vários bytes: o "_" já saiu no primeiro
  for (const char c : texto) {
    const auto b = static_cast<unsigned char>(c);
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (ok) {
      nome += c;
      dentroDeLetra = false;
    } else if ((b & 0xC0) != 0x80 || !dentroDeLetra) {
      nome += '_';
      dentroDeLetra = b >= 0xC0;
    }
  }
  return nome;
}
