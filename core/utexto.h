// Textos de dinheiro, peso, valor digitado e hora das telas, a época de Natal e o formato numérico de máquina.
// Nada aqui depende do formato numérico do processo.
#pragma once
#include "platform/clock.h"

#include <cstdint>
#include <string>
#include <string_view>

// Separadores de um formato numérico.
struct TFormatoNumero {
  char SeparadorDecimal;
  char SeparadorMilhar;
};

// Formato de máquina ("." decimal, "," milhar) para números digitados e de dentro de JSON em texto.
extern const TFormatoNumero FormatoPonto;

// Número com casas decimais fixas, sem separador de milhar, no formato dado (1234.5, 2 casas → "1234.50").
std::string NumeroEmTexto(double valor, int casas, const TFormatoNumero &formato);
// Número com até casas decimais, sem os zeros do fim nem o separador sobrando (1.5, 3 casas → "1.5"; 2 → "2").
std::string NumeroAteCasas(double valor, int casas, const TFormatoNumero &formato);
// Lê um número decimal no formato dado (sinal opcional, sem milhar); falso quando o texto não é um número.
bool TextoEmNumero(std::string_view texto, double &valor, const TFormatoNumero &formato);

// "R$" + espaço inseparável (U+00A0) + inteiro com "." de milhar + "," + centavos; "-" na frente se negativo.
std::string FormatarReais(double valor);
// Dinheiro em centavos: × 100, inteiro mais próximo (meio vai para o par), ÷ 100. A única regra dos centavos do
// caixa: antes de mostrar, enviar, gravar ou comparar.
double ArredondarCentavos(double valor);
// Os mesmos centavos, inteiros: 12,345 → 1234; 12,355 → 1236.
int64_t EmCentavos(double reais);
// Peso ou quantidade com três casas: "1,250", "-0,500".
std::string FormatarTresCasas(double valor);
// Dígitos digitados contados como centavos: "1234" → "12,34"; texto que não é número → "0,00".
std::string FormatarDuasCasas(std::string_view digitos);
// "hh:nn:ss".
std::string FormatarHora(plat::TDateTime dataHora);

// Base64 padrão (aceita também o alfabeto de URL); espaços e quebras são pulados; qualquer outro caractere estranho,
// ou mais de maximo bytes decodificados, desfaz tudo.
bool DeBase64(std::string_view texto, std::string &saida, size_t maximo);

// Texto digitado, em UTF-8.
// Sem os espaços e controles (bytes até o espaço) das pontas.
std::string_view Aparado(std::string_view texto);
// O mesmo, numa cópia.
std::string Aparar(std::string_view texto);
// Cada ocorrência de `de` trocada por `para`, da esquerda para a direita, sem reler o que já foi trocado.
std::string TrocarTudo(std::string texto, std::string_view de, std::string_view para);
// Quantos caracteres (pontos de código) o texto tem.
size_t ContarCaracteres(std::string_view texto);
// Tira o último caractere inteiro, nunca meio caractere.
void TirarUltimoCaractere(std::string &texto);
// Um caractere que se pode digitar: não é vazio, controle (C0, DEL, C1) nem byte de continuação solto.
bool CaractereImprimivel(std::string_view caractere);
// O campo do código ou da senha do responsável na tela: um código de 1 a 4 números como foi digitado; qualquer
// outro texto (uma senha) como "•" por caractere.
std::string TextoCodigoOuSenha(std::string_view digitado);

// Minúsculas de ASCII e das letras acentuadas do Latin-1 em UTF-8 (À..Þ, menos ×); o resto passa igual.
std::string Minusculas(std::string_view texto);
// O mesmo no lugar, de "desde" até o fim: as chaves do catálogo, montadas sem alocar.
void BaixarMinusculas(std::string &texto, size_t desde = 0);
// Texto não vazio feito só de 0-9.
bool TudoDigitos(std::string_view texto);
// Só os dígitos 0-9, em ordem.
std::string SoDigitos(std::string_view texto);

// CPF e CNPJ.
// Só dígitos, ignorando espaços, ".", "-" e "/"; 11 = CPF, 14 = CNPJ, pelos dígitos verificadores (módulo 11).
// Todos os dígitos iguais não valem. tipo = "CPF" ou "CNPJ".
bool ValidarDocumento(std::string_view texto, std::string &tipo, std::string &digitos);
// Completa: 11 dígitos viram 000.000.000-00 e 14 viram 00.000.000/0000-00; outro texto volta igual.
// Digitando: a mesma máscara até onde os dígitos chegaram, a do CPF até 11 e a do CNPJ de 12 em diante
// ("529.98", "11.222.333/0001-8"); não confere se são dígitos.
enum class TMascaraDocumento { Completa, Digitando };
std::string MascaraDocumento(std::string_view digitos, TMascaraDocumento modo = TMascaraDocumento::Completa);

// Só ASCII imprimível (32..126): as 40 letras acentuadas da tabela viram a letra simples, o espaço
// inseparável vira espaço, e o resto (emoji, controle, quebras de linha) some. O texto do papel e as buscas
// que não olham acento.
std::string SemAcento(std::string_view texto);

// De 16 de novembro a 6 de janeiro.
bool EhNatal(plat::TDateTime data);
// Pela data do servidor: RelogioServidor, que o módulo de sessão aponta para AgoraServidor ao iniciar.
bool EhNatal();
extern plat::TDateTime (*RelogioServidor)();
