// Hashes do caixa: SHA-1 em hex, SHA-256, SHA-512, HMAC-SHA256, PBKDF2-HMAC-SHA512 e os códigos de 4 dígitos
// que mudam a cada minuto. Tudo sobre a libcrypto; bytes são std::string (um char por byte), texto entra em UTF-8.
// Nenhuma rotina falha.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// SHA-1 em hex minúsculo (40 caracteres): o hash das operadoras guardadas.
std::string Sha1Hex(const std::string &dados);
// 64 bytes.
std::string Sha512Texto(const std::string &dados);
// 32 bytes.
std::string Sha256(const std::string &dados);
// 32 bytes; chave maior que 64 bytes vale o seu SHA-256 (RFC 2104).
std::string HmacSha256(const std::string &chave, const std::string &mensagem);
// Só o primeiro bloco do PBKDF2-HMAC-SHA512: hex minúsculo de `tamanho` bytes (0 a 64; fora disso, o limite).
// O sal são bytes crus; voltas abaixo de 2 dão o U1.
std::string Pbkdf2Sha512(const std::string &senha, const std::string &sal, int voltas, int tamanho);
// Quantas vezes o PBKDF2 rodou nesta partida: cada uma custa décimos de segundo no fio da tela.
uint64_t Pbkdf2Rodados();

// Hex minúsculo dos primeiros n bytes.
std::string BytesParaHex(const std::string &bytes, size_t n);
inline std::string BytesParaHex(const std::string &bytes) {
  return BytesParaHex(bytes, bytes.size());
}
// De dois em dois caracteres; par que não é hex vira o byte 0; um último caractere sozinho é ignorado.
std::string HexParaBytes(const std::string &texto);

// O minuto Unix do relógio do servidor em UTC (segundos desde 1970 ÷ 60, para baixo).
int64_t MinutoAtual();
// Código de 4 dígitos: HMAC-SHA256(segredo em hex, texto + ":" + minuto), 4 primeiros bytes mod 10000.
std::string CodigoMinuto(const std::string &segredo, const std::string &texto, int64_t minuto);
// O mesmo com a finalidade no meio: texto + ":" + finalidade + ":" + minuto.
std::string CodigoMinutoFinalidade(const std::string &segredo, const std::string &texto, const std::string &finalidade,
                                   int64_t minuto);
// Aceita o código de até 3 minutos antes ou depois do minuto atual. Segredo que não tem 64 caracteres ou código
// que não tem 4 é recusado sem calcular nada.
bool ConferirCodigo(const std::string &codigo, const std::string &segredo, const std::string &texto);
bool ConferirCodigoFinalidade(const std::string &codigo, const std::string &segredo, const std::string &texto,
                              const std::string &finalidade);

// "--teste-pbkdf2": vetores publicados e o tempo de uma conferência com 210000 voltas, uma linha cada.
std::vector<std::string> TestePbkdf2();
