// O serviço fiscal do substituto: a loja pronta para NFC-e, a emissão (com ou sem o documento do consumidor), a
// segunda via e um emissor de notas que faz a chave de 44 dígitos e o XML. Uma nota por pedido: a emissão
// repetida devolve a mesma. "/_teste/fiscal" escolhe o que a SEFAZ responde nas próximas emissões.
#pragma once
#include <nlohmann/json.hpp>
#include <string>

namespace backend {

void RegistrarFiscal();
// Arma as próximas respostas: {"vezes":N, "modo":"autorizada"|"contingencia"|"rejeitada"|"semImpressao",
// "mensagem", "campos":{tag: texto ou elemento inteiro}, "xml"}; sem corpo, limpa. false com o motivo.
bool ArmarFiscal(const nlohmann::json &corpo, std::string &erro);
void LimparFiscal();
// Dígito verificador (módulo 11) das 43 primeiras posições da chave.
int DigitoChave(const std::string &chave43);

} // namespace backend
