// O que o caixa pergunta ao sistema: nome do computador e a lista de processos.
#pragma once
#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

namespace plat {

// O nome do computador (o COMPUTERNAME do Windows).
std::string ComputerName();
// Nomes dos executáveis em execução, lidos de /proc.
std::vector<std::string> ProcessNames();
// Um processo em execução: o nome do executável (comm) e se é este processo.
struct ProcessInfo {
  std::string name;
  bool self = false;
};
std::vector<ProcessInfo> Processes();
// O sistema e a versão dele ("Linux 6.1.0-18-amd64"), para os diagnósticos.
std::string SystemVersion();
// Só a versão do kernel ("6.1.0-18-amd64").
std::string KernelRelease();

// O caminho de um executável pelo $PATH; vazio quando não há.
std::string FindInPath(const std::string &nome);
// Roda argv[0] com os argumentos (sem shell), num grupo de processos próprio, lendo a saída padrão. O prazo vale
// para a vida inteira do filho, não só para a saída: um filho que fecha a saída e segue rodando, ou ainda vivo em
// timeout_ms, tem o grupo morto e é recolhido (nenhum zumbi); `stop` (quando dado) corta do mesmo jeito, visto a
// cada 60 ms no máximo. false quando não iniciou; `expirou` diz se foi cortado.
bool RunCapture(const std::vector<std::string> &argv, int timeout_ms, std::string &saida, bool &expirou,
                const std::atomic<bool> *stop = nullptr);

// Bytes aleatórios do sistema (getrandom); false quando ele não deu todos.
bool RandomBytes(void *destino, size_t n);

} // namespace plat
