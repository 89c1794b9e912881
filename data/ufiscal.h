// A NFC-e vista do caixa: quem monta e assina a nota é o serviço fiscal, para um pedido que já está no servidor.
// Aqui ficam a marca de loja pronta para emitir (guardada por loja), os pedidos de emissão e de segunda via, e a
// leitura da resposta ("nfcePrint" e o XML que ela traz) para o papel da nota.
#pragma once
#include "core/udanfe.h"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

struct TResultadoFiscal {
  std::string status = "erro"; // o estado da nota no serviço ("autorizada", "contingencia", ...)
  std::string mensagem;        // para o caixa ler
  std::string chaveAcesso;     // como o serviço a informa
  bool ok = false;             // os dados do papel foram lidos da resposta
  TDanfe danfe;
};

// Pergunta ao serviço e guarda a marca da loja (o login chama). Sem resposta boa, a marca fica como estava.
void AtualizarFiscalPronto();
// 1 pronta, 0 não pronta, -1 ainda não se sabe.
int LerFiscalPronto();

// O único formato de pedido fiscal: POST {"pedidoId"[, "cpfCnpj"]} ao caminho, renovando a sessão num 401.
// false só quando a chamada não se completou (erro: a frase para o caixa); senão resposta é o corpo que veio.
bool PostarFiscal(const std::string &caminho, const std::string &pedidoId, const std::string &cpfCnpj,
                  std::string &erro, std::string &resposta);
// Emite a nota de um pedido guardado (com o documento do consumidor quando não vazio). true só com nota
// autorizada ou em contingência e os dados do papel lidos.
bool EmitirNfce(const std::string &pedidoId, const std::string &cpfCnpj, TResultadoFiscal &resultado);
// Os dados do papel de uma nota já emitida, para a segunda via.
bool BuscarCupomFiscal(const std::string &pedidoId, TResultadoFiscal &resultado);
// Preenche resultado.danfe com o "nfcePrint" e põe ok. Sem chave de 44 dígitos (nem no XML nem em
// resultado.chaveAcesso) não há papel: ok fica false.
void LerImpressaoNfce(const nlohmann::json &nfcePrint, TResultadoFiscal &resultado);

// ---- o XML da nota ----
// O texto do primeiro elemento com esse nome (com ou sem atributos), sem as entidades, aparado e sem o envelope
// CDATA; vazio quando não há.
std::string TextoDaTag(std::string_view xml, std::string_view nome);
// Os 44 caracteres depois do primeiro 'Id="NFe'; vazio quando não há ou não há 44.
std::string ChaveDaNfe(std::string_view xml);
// "&amp;" primeiro, depois "&lt;", "&gt;", "&quot;" e "&apos;".
std::string DesfazerEntidadesXml(std::string_view texto);
// "2025-03-01T14:05:09-03:00" → "01/03/2025 14:05" (sem mudar o fuso); outro texto volta igual.
std::string DataIsoParaBr(std::string_view texto);
// 44 dígitos decimais.
bool ChaveValida(std::string_view chave);
