// Um GET simples de um endereço completo (http ou https), seguindo redirecionamentos, com limite de bytes: o
// logo da loja, que pode estar em qualquer servidor.
#pragma once
#include <cstddef>
#include <string>

// Conexão e leitura com o prazo dado. false (com o motivo) sem resposta, com status fora de 2xx ou além do limite.
bool BaixarEndereco(const std::string &url, int prazoMs, size_t limiteBytes, std::string &bytes, std::string &erro);
