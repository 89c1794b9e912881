// Processos: a linha de comando deste, o pai, e uma cópia nova de um executável iniciada como filha.
#pragma once
#include <string>
#include <utility>
#include <vector>

namespace plat {

// Os argumentos com que este processo foi chamado, sem o argv[0].
std::vector<std::string> CommandLineArgs();
int CurrentProcessId();
int ParentProcessId();
// posix_spawn de caminho com os argumentos dados (sem o argv[0], que é o caminho), com o ambiente deste mais os
// pares dados. Nenhum descritor acima de 2 passa para o filho (trava, porta serial, soquetes). false com o motivo.
bool SpawnProcess(const std::string &caminho, const std::vector<std::string> &args,
                  const std::vector<std::pair<std::string, std::string>> &ambiente, int &pid, std::string &erro);
// Uma cópia nova deste executável (/proc/self/exe), sem argumentos, num grupo de processos próprio, solta deste
// processo; como acima, sem herdar descritores. false com o erro.
bool SpawnSelf(std::string &erro);
// Estado de um filho sem esperar: true e o código quando ele já acabou (e foi recolhido).
bool ChildExited(int pid, int &codigo);

} // namespace plat
