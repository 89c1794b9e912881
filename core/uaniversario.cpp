/*
 * Keeps two small per-computer records in memory: birthdays as id=date pairs, and a set of party
 * keys already shown. Each is read once from its text file in the folder given by
 * PastaDoExecutavel, on first use, and never read in Demo. A save re-reads the file, applies the
 * one change and rewrites the whole text, so lines other runs added are kept. An existing file
 * that cannot be read is never written over. Typed birthday digits are checked here and turned
 * into a real calendar date.
 */
#include "core/uaniversario.h"

#include "core/upartida.h"
#include "core/uvigia.h"
#include "platform/clock.h"
#include "platform/files.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <utility>
#include <vector>

namespace {

// lido is set before the read, so a failed or skipped read is not retried in this run; linhas
// keeps file order so a rewrite preserves it.
struct TAniversarios {
  bool lido = false;
  std::vector<std::pair<std::string, std::string>> linhas; // na ordem do arquivo
};
struct TFestas {
  bool lido = false;
  std::set<std::string> mostradas;
  bool avisouFalha = false; // uma linha no registro por execução, não uma por festa
};
TAniversarios gAniv;
TFestas gFestas;

// Só o que pode ser uma linha do arquivo: sem quebra e sem controle.
bool SemControle(std::string_view s) {
  // Rejects every byte below space, including tab, CR and LF; DEL and bytes from 0x80 up pass
  // because of the unsigned cast.
  return std::none_of(s.begin(), s.end(), [](char ch) { return static_cast<unsigned char>(ch) < ' '; });
}

// Splits on LF, drops one trailing CR per line and skips empty lines, so "a\r\n\nb" gives
// {"a","b"}; a last line without LF is still kept.
std::vector<std::string> Linhas(const std::string &texto) {
  std::vector<std::string> r;
  size_t i = 0;
  while (i < texto.size()) {
    size_t fim = texto.find('\n', i);
    if (fim == std::string::npos)
      fim = texto.size();
    std::string l = texto.substr(i, fim - i);
    if (!l.empty() && l.back() == '\r')
      l.pop_back();
    if (!l.empty())
      r.push_back(std::move(l));
    i = fim + 1;
  }
  return r;
}

// false quando o arquivo existe e não deu para ler (então ninguém grava por cima dele).
bool LerArquivo(const std::string &caminho, std::vector<std::string> &linhas) {
  linhas.clear();
  // A missing file counts as read and empty, so the first save can create it.
  if (!plat::FileExists(caminho))
    return true;
  std::string texto;
  if (!plat::ReadFile(caminho, texto))
    return false;
  linhas = Linhas(texto);
  return true;
}

std::string CaminhoAniversario() {
  return PastaDoExecutavel() + "aniversario.txt";
}
std::string CaminhoFesta() {
  return PastaDoExecutavel() + "festa.txt";
}

// Lines without '=' or starting with '=' are skipped; the value is everything after the first '=',
// so "x=a=b" gives id "x" and value "a=b". Duplicate ids stay in order and LerAniversario returns
// the first.
void LerAniversarios(std::vector<std::pair<std::string, std::string>> &saida, bool &ok) {
  std::vector<std::string> linhas;
  ok = LerArquivo(CaminhoAniversario(), linhas);
  saida.clear();
  for (const std::string &l : linhas) {
    const size_t igual = l.find('=');
    if (igual == std::string::npos || igual == 0)
      continue;
    saida.emplace_back(l.substr(0, igual), l.substr(igual + 1));
  }
}

void CarregarAniversarios() {
  if (gAniv.lido)
    return;
  gAniv.lido = true;
  if (Demo)
    return;
  bool ok = true;
  LerAniversarios(gAniv.linhas, ok);
}

void CarregarFestas() {
  if (gFestas.lido)
    return;
  gFestas.lido = true;
  if (Demo)
    return;
  std::vector<std::string> linhas;
  LerArquivo(CaminhoFesta(), linhas);
  // A failed read leaves the set empty, so every key counts as not shown.
  gFestas.mostradas.insert(linhas.begin(), linhas.end());
}

} // namespace

// Checks the shape before the digits, then the month, then the day against plat::DaysInMonth:
// "2023-13-01" fails on the month, "2023-04-31" on the day.
bool DataNascimentoValida(std::string_view d) {
  if (d.size() != 10 || d[4] != '-' || d[7] != '-')
    return false;
  int v[3] = {0, 0, 0};
  const size_t inicio[3] = {0, 5, 8}, tamanho[3] = {4, 2, 2};
  for (int k = 0; k < 3; ++k)
    for (size_t i = inicio[k]; i < inicio[k] + tamanho[k]; ++i) {
      if (d[i] < '0' || d[i] > '9')
        return false;
      v[k] = v[k] * 10 + (d[i] - '0');
    }
  const int ano = v[0], mes = v[1], dia = v[2];
  if (mes < 1 || mes > 12 || dia < 1)
    return false;
  return dia <= plat::DaysInMonth(ano, mes);
}

// "1503" gives dia 15, mes 3, ano 0; "15031990" with anoAtual 2024 gives ano 1990; "15031899" gets
// the format sentence. The format is checked before the month and the month before the day.
bool ConferirAniversarioDigitado(std::string_view digitos, int anoAtual, int &dia, int &mes, int &ano,
                                 std::string &erro) {
  dia = mes = ano = 0;
  const bool soDigitos = std::all_of(digitos.begin(), digitos.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
  const auto numero = [&](size_t i, size_t n) {
    int v = 0;
    for (size_t k = i; k < i + n; ++k)
      v = v * 10 + (digitos[k] - '0');
    return v;
  };
  // Digits are parsed only when the shape is right, so numero never reads a non-digit or past the
  // end.
  if (soDigitos && (digitos.size() == 4 || digitos.size() == 8)) {
    dia = numero(0, 2);
    mes = numero(2, 2);
    ano = digitos.size() == 8 ? numero(4, 4) : 0;
  }
  // Um ano fora de 1900 … agora é engano de digitação, e o ano 0 nunca vai ao servidor.
  if (!soDigitos || (digitos.size() != 4 && digitos.size() != 8) ||
      (digitos.size() == 8 && (ano < 1900 || ano > anoAtual))) {
    erro = "Digite o dia e o mês (ex.: 1503) ou com o ano (15031990).";
    return false;
  }
  if (mes < 1 || mes > 12) {
    erro = "Mês inválido.";
    return false;
  }
  char data[32]; // o -O2 não prova que o ano cabe em 4 dígitos
  // A missing year is checked as 2000, a leap year, so "2902" passes.
  std::snprintf(data, sizeof data, "%04d-%02d-%02d", ano == 0 ? 2000 : ano, mes, dia);
  if (!DataNascimentoValida(data)) {
    erro = "Dia inválido.";
    return false;
  }
  erro.clear();
  return true;
}

std::string LerAniversario(const std::string &operadoraId) {
  CarregarAniversarios();
  for (const auto &[id, data] : gAniv.linhas)
    if (id == operadoraId)
      return data;
  return {};
}

// Memory is updated first, so the date holds for this run even when the file cannot be read or
// written; true is still returned then.
bool SalvarAniversario(const std::string &operadoraId, const std::string &data) {
  if (operadoraId.empty() || operadoraId.find('=') != std::string::npos || !SemControle(operadoraId) ||
      !DataNascimentoValida(data)) {
    RegistrarEvento("aniversario nao guardado: vendedor \"" + operadoraId + "\", data \"" + data + "\"");
    return false;
  }
  CarregarAniversarios();
  // Returns false when the id already has this date, which lets the caller skip a rewrite.
  const auto definir = [&](std::vector<std::pair<std::string, std::string>> &linhas) {
    for (auto &[id, valor] : linhas)
      if (id == operadoraId) {
        if (valor == data)
          return false;
        valor = data;
        return true;
      }
    linhas.emplace_back(operadoraId, data);
    return true;
  };
  definir(gAniv.linhas);
  if (Demo)
    return true;
  // Relê antes de gravar: o arquivo pode ter linhas que esta execução ainda não viu.
  std::vector<std::pair<std::string, std::string>> doArquivo;
  bool ok = true;
  LerAniversarios(doArquivo, ok);
  if (!ok) {
    RegistrarEvento("aniversario.txt ilegivel; o aniversario fica so na memoria");
    return true;
  }
  if (!definir(doArquivo))
    return true;
  std::string texto;
  // The file is rebuilt from doArquivo, not from memory, so ids known only to the file survive.
  for (const auto &[id, valor] : doArquivo)
    texto += id + "=" + valor + "\n";
  std::string erro;
  if (!plat::WriteFileAtomic(CaminhoAniversario(), texto, &erro))
    RegistrarEvento("Não consegui gravar aniversario.txt: " + erro);
  return true;
}

bool FestaJaMostrada(const std::string &chave) {
  CarregarFestas();
  return gFestas.mostradas.count(chave) != 0;
}

bool MarcarFesta(const std::string &chave) {
  CarregarFestas();
  // A key already in memory returns false without touching the file.
  if (!gFestas.mostradas.insert(chave).second)
    return false;
  // Chave com quebra de linha estragaria o arquivo: fica só na memória.
  if (Demo || chave.rfind("demo|", 0) == 0 || !SemControle(chave))
    return true;
  std::vector<std::string> linhas;
  const std::string caminho = CaminhoFesta();
  if (!LerArquivo(caminho, linhas)) {
    // avisouFalha is shared with the write failure below, so at most one of the two lines is
    // logged per run.
    if (!std::exchange(gFestas.avisouFalha, true))
      RegistrarEvento("festa.txt ilegivel; as festas mostradas ficam so na memoria");
    return true;
  }
  // Another run already wrote this key: the file stays as it is and false is returned.
  if (std::find(linhas.begin(), linhas.end(), chave) != linhas.end())
    return false;
  std::string texto;
  for (const std::string &l : linhas)
    texto += l + "\n";
  texto += chave + "\n";
  std::string erro;
  if (!plat::WriteFileAtomic(caminho, texto, &erro) && !std::exchange(gFestas.avisouFalha, true))
    RegistrarEvento("Não consegui gravar festa.txt: " + erro);
  return true;
}

void EsquecerAniversariosEFestas() {
  // Assigning empty structs clears both lido flags, so the next query reads the files again.
  gAniv = {};
  gFestas = {};
}
