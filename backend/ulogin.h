// O que o login do caixa chama além das tabelas: o e-mail de um CPF, o segredo dos códigos e os liberadores da
// loja, a equipe para os logins sem internet, e os arquivos públicos (o logo da loja).
#pragma once
#include <string>

namespace backend {

void RegistrarLogin();
// GET /arquivos/<nome>: true com os bytes quando o arquivo existe.
bool ServirArquivo(const std::string &caminho, std::string &bytes);

} // namespace backend
