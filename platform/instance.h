// Uma só cópia do caixa por usuário: uma trava (flock) no lugar do mutex nomeado do Windows, e um socket Unix
// pelo qual uma segunda cópia pede à primeira que restaure e traga a sua janela para a frente.
#pragma once
#include <functional>
#include <string>

namespace plat {

// Pasta da trava e do socket: $XDG_RUNTIME_DIR, senão a pasta dada (a de dados).
// true quando pegou a trava (fica com ela até o fim do processo) e passou a ouvir pedidos de frente;
// aoPedirFrente roda na thread principal, pelo laço de mensagens.
bool AcquireSingleInstance(const std::string &nome, const std::string &pastaReserva,
                           std::function<void()> aoPedirFrente);
// Pede à cópia que tem a trava que traga a janela; true quando ela recebeu o pedido.
bool AskRunningInstanceToRaise(const std::string &nome, const std::string &pastaReserva);
// Solta a trava e para de ouvir (testes).
void ReleaseSingleInstance();

} // namespace plat
