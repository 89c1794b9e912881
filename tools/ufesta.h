// Os cartões de festa da tela de venda (Natal, Ano Novo, aniversário da operadora) e o cartão que pergunta o
// aniversário. Só decide a época de uma data e como cada quadro fica num tempo dado: a animação sai do tempo e de um
// ruído fixo, sem partícula guardada, e o mesmo tempo desenha sempre o mesmo quadro. Quando mostrar, a contagem, as
// teclas e o que já foi mostrado são da janela.
#pragma once
#include "core/udesenho.h"
#include "platform/clock.h"

#include <cstdint>
#include <string>
#include <string_view>

// 1 em 24 e 25 de dezembro (Natal), 2 em 31 de dezembro e 1º de janeiro (Ano Novo), 0 nos outros dias.
int DataFestiva(plat::TDateTime data);
// A data guardada ("aaaa-mm-dd", ao menos 10 caracteres) cai no mês e no dia da data; o ano não conta.
bool EhAniversario(std::string_view nascimento, plat::TDateTime data);
// A primeira palavra do nome aparado, com a inicial maiúscula e o resto minúsculo (só letras ASCII).
std::string PrimeiroNome(std::string_view nome);
// Ruído fixo em [0, 1), com 4 casas, de um inteiro (aritmética de 32 bits sem sinal).
double RuidoHash(uint32_t n);
// Entre a e b na fração t (presa a [0, 1]), cada canal arredondado.
TCor MisturarCor(TCor a, TCor b, double t);

// ---- animações: cada uma só pinta dentro do retângulo ----
// Disco cheio sem contorno na caixa (x − r, y − r) … (x + r + 1, y + r + 1).
void DesenharDisco(TCanvas &c, int x, int y, TCor cor, int r);
void DesenharNeve(TCanvas &c, const TRect &r, TCor cor, uint64_t ms);
void DesenharFogos(TCanvas &c, const TRect &r, TCor fundo, uint64_t ms);
void DesenharConfete(TCanvas &c, const TRect &r, uint64_t ms);
void DesenharBaloes(TCanvas &c, const TRect &r, uint64_t ms);
// O bolo com o centro da base do prato em (x, y); ocupa 120 × 110 pixels acima dela.
void DesenharBolo(TCanvas &c, int x, int y, uint64_t ms);

// ---- os cartões ----
// Tipos do cartão de festa.
inline constexpr int kFestaNatal = 1, kFestaAnoNovo = 2, kFestaAniversario = 3;

// Onde o cartão de festa fica numa tela w × h (a janela o repinta e recebe o clique nele).
TRect RetanguloCartaoFesta(int w, int h);
// O botão "Obrigado!" do cartão numa tela w × h.
TRect BotaoCartaoFesta(int w, int h);
// O cartão de festa do tipo, saudando pelo primeiro nome; ano é o que chega (Ano Novo). Devolve em botao o
// retângulo do "Obrigado!".
void DesenharCartaoFesta(TCanvas &c, int w, int h, int tipo, const std::string &nome, int ano, int segundos,
                         double fracao, uint64_t ms, TRect &botao);

// Os retângulos do cartão da pergunta: o cartão inteiro, o campo da data e os botões.
struct TRetangulosAniversario {
  TRect Caixa{}, Campo{}, Fechar{}, Salvar{}, Depois{};
};
TRect RetanguloPerguntaAniversario(int w, int h);
// Os retângulos da pergunta numa tela w × h: a pintura e o clique usam os mesmos.
TRetangulosAniversario GeometriaPerguntaAniversario(int w, int h);
// Os dígitos digitados aparecem com "/" depois do dia e do mês ("15031990" → "15/03/1990").
std::string DataDigitada(std::string_view digitos);
TRetangulosAniversario DesenharPerguntaAniversario(TCanvas &c, int w, int h, const std::string &nome,
                                                   const std::string &digitos, const std::string &mensagem,
                                                   int segundos, double fracao, uint64_t ms);
