// O logo da loja na pasta de dados: "logo-<empresa_id>.png" ou ".jpg" (só um dos dois), com os bytes da imagem.
#pragma once
#include <functional>
#include <string>

// Máximo que se aceita baixar; além disso o logo anterior fica.
inline constexpr size_t kMaxLogo = 5 * 1024 * 1024;

// Dado o valor "logo" da empresa (data: em Base64 ou endereço http/https): guarda o arquivo da loja da sessão.
// Falhas deixam o logo anterior (ou nenhum) e não são mostradas.
void BaixarLogo(const std::string &logo);
// Lê o "logo" da empresa da sessão no backend e chama BaixarLogo (login automático).
void AtualizarLogo();

// Caminho do logo atual da loja ("" quando não há).
std::string ArquivoLogo(const std::string &empresaId);
