// Peças internas do enviador, divididas entre uenviador.cpp (laço, fila, turno) e uenviadorvenda.cpp (vendas).
#pragma once
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

namespace enviador {

// Os registros da fila são lidos e regravados na ordem das próprias chaves (pedido, itens, pagamentos, local,
// status_fila), e os corpos tirados deles sobem na mesma ordem.
using json = nlohmann::ordered_json;

// A trava da fila: segura toda leitura-alteração-escrita e toda movimentação de um arquivo de venda.
// Recursiva porque o envio da venda chama GravarLocal por dentro.
std::recursive_mutex &TravaFila();
// O id do pedido achado pelo último envio de venda deste fio.
std::string &UltimoPedido();

// "<dados>/fila/", criada; vazio quando não dá para criar.
std::string PastaDaFila();
std::string NomeDe(const std::string &caminho);
std::string PastaDe(const std::string &caminho);
// Corta em no máximo n bytes sem partir um caractere UTF-8.
std::string Cortar(const std::string &s, size_t n);
// Percent-encoding de um valor de query.
std::string Codificar(const std::string &s);
// 1 = objeto lido; 0 = não abriu; -1 = não é um objeto JSON (ou grande demais para ser registro da fila).
int LerObjeto(const std::string &caminho, json &j);
// Registra o erro de fundo só na primeira vez que a chave aparece (um arquivo ruim não enche o log a cada passada).
void RegistrarUmaVez(const std::string &chave, const std::string &texto);
// Texto de um campo (vazio quando ausente, nulo ou não texto).
std::string Texto(const json &o, const char *chave);
// ChamarRestPadrao com uma renovação no 401.
bool Rest(const std::string &metodo, const std::string &caminho, const std::string &corpo, const std::string &prefer,
          std::string &resposta, int &status, std::string &erro);
// 409 ou 400 de chave repetida (23505); um 409 de outro código (23503: a sessão do caixa ainda não está lá) não é.
bool EhDuplicado(int status, const std::string &resposta);
// Move para "enviadas" sem substituir: o próprio nome, senão "<nome>.<tick>".
bool MoverParaEnviadas(const std::string &caminho, std::string &destino, std::string &erro);
// A venda e os passos seguintes; quem chama segura a trava da fila.
int EnviarArquivoVenda(const std::string &caminho, std::string &erro);

} // namespace enviador
