// Downloads de endereços completos fora do cliente REST, só por https: o logo da loja (qualquer servidor, em
// memória) e os arquivos da atualização (em fluxo), e o resumo de um arquivo baixado.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// Só https, com par e nome do servidor verificados; conexão e leitura parada com o prazo dado, a transferência
// inteira em kPrazoTotalEnderecoMs; com *parar marcado, abortada. false (com o motivo) sem resposta, com status
// fora de 2xx ou além do limite.
inline constexpr int kPrazoTotalEnderecoMs = 60000;
bool BaixarEndereco(const std::string &url, int prazoMs, size_t limiteBytes, const std::atomic<bool> *parar,
                    std::string &bytes, std::string &erro);

// GET só por https (os redirecionamentos também: um que leve a outro esquema é uma falha), com par e nome do
// servidor verificados, num cliente próprio (conexão em 20 s; leitura parada por 60 s encerra). Cada pedaço do
// corpo vai para receber (false corta); além de limiteBytes, ou com *parar marcado, a transferência é abortada.
// true só quando tudo foi recebido e o status final é 200.
bool BaixarHttps(const std::string &url, uint64_t limiteBytes, const std::function<bool(const char *, size_t)> &receber,
                 const std::atomic<bool> *parar, std::string &erro);

// SHA-1 em hex minúsculo de um arquivo, lido em blocos; "" quando não abre ou a leitura falha.
std::string Sha1HexArquivo(const std::string &caminho);
