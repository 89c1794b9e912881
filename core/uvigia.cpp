#include "core/uvigia.h"

#include "data/upasta.h"
#include "platform/clock.h"
#include "platform/files.h"

#include <cstdio>
#include <mutex>

namespace {
std::mutex trava;
std::string atividade;

void Acrescentar(const std::string &arquivo, const std::string &linha) {
  std::lock_guard<std::mutex> g(trava);
  if (FILE *f = std::fopen((PastaDados() + arquivo).c_str(), "ab")) {
    std::fputs(linha.c_str(), f);
    std::fputs("\n", f);
    std::fclose(f);
  }
}

std::string Carimbo(const char *formato) {
  auto p = plat::DecodeDateTime(plat::Now());
  char buf[40];
  if (formato[0] == 'd')
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", p.ano, p.mes, p.dia, p.hora, p.min, p.seg);
  else
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%03d", p.hora, p.min, p.seg, p.ms);
  return buf;
}
} // namespace

void RegistrarEvento(const std::string &texto, bool) {
  Acrescentar("eventos.log", Carimbo("data") + " " + texto);
}

void RegistrarErroFundo(const std::string &texto) {
  RegistrarEvento(texto, false);
}

void SinalDeVida(const std::string &nome) {
  std::lock_guard<std::mutex> g(trava);
  atividade = nome;
}

std::string AtividadeAtual() {
  std::lock_guard<std::mutex> g(trava);
  return atividade;
}

void DiagJanela(const std::string &texto) {
  if (plat::FileExists(PastaDados() + "diag-janela.ligar"))
    Acrescentar("diag-janela.txt", Carimbo("hora") + "  " + texto);
}

void AbrirSessao(const std::string &versao) {
  plat::WriteFileAtomic(PastaDados() + "aberto.flag", versao);
  RegistrarEvento("inicio " + versao);
}

void FecharSessao() {
  RegistrarEvento("saida limpa");
  plat::DeleteFile(PastaDados() + "aberto.flag");
}
