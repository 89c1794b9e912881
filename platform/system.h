// O que o caixa pergunta ao sistema: nome do computador e a lista de processos.
#pragma once
#include <string>
#include <vector>

namespace plat {

// O nome do computador (o COMPUTERNAME do Windows).
std::string ComputerName();
// Nomes dos executáveis em execução, lidos de /proc.
std::vector<std::string> ProcessNames();
// O sistema e a versão dele ("Linux 6.1.0-18-amd64"), para os diagnósticos.
std::string SystemVersion();

} // namespace plat
