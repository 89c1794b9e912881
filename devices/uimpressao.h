// Impressão: um documento ESC/POS pronto vai inteiro, como um trabalho cru, para a fila escolhida, por um fio
// único (TFioImpressao). Quem chama espera no máximo 3 s: impressora morta nunca congela o caixa.
#pragma once
#include <functional>
#include <string>

namespace plat {
class Spooler;
}

// Texto de impressora ocupada, travada ou que não respondeu a tempo.
extern const char *const kImpressoraNaoResponde;

// Entrega o documento ao fio de impressão e espera até 3 s. true quando a fila aceitou todos os bytes e o
// trabalho terminou bem; senão false e `mensagem` (frase para o operador). Documento vazio: true, nada enviado.
// Nunca lança.
bool Imprimir(const std::string &documento, std::string &mensagem);
// Um trabalho cru "Tarvio" na impressora de ImpressoraPadrao (é o que o fio roda; pode ser chamado direto).
bool EnviarCru(const std::string &documento, std::string &mensagem);
// A impressora configurada ([impressora] nome) ou, sem ela, a padrão do sistema; "" quando não há nenhuma.
std::string ImpressoraPadrao();
// O aviso que a tela de venda mostra quando Imprimir falha.
std::string AvisoNaoImprimiu(const std::string &mensagem);
// Há um documento na caixa de correio ou sendo enviado.
bool ImpressaoOcupada();

// Espera, sem prazo, o fio terminar o trabalho em curso (testes: nunca se dorme esperando um fio).
void EsperarImpressaoLivre();

// Ligações para os testes: quem lê o nome configurado (nullptr = [impressora] nome de Config()) e qual
// spooler usar (nullptr = o CUPS do sistema).
void DefinirLeitorNomeImpressora(std::function<std::string()> leitor);
std::string NomeImpressoraConfigurada();
void DefinirSpoolerImpressao(plat::Spooler *spooler);
plat::Spooler &SpoolerImpressao();

// Encerra o fio de impressão (espera ele sair do spooler) e esvazia a caixa de correio. Fim do programa e
// testes; o próximo Imprimir cria outro fio.
void PararImpressao();
