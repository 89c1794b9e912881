// O fiado de uma venda conferido antes de gravar: a caderneta do cliente ou a carteira do funcionário, no servidor
// e, sem resposta dele, no cache; e o cupom de desconto conferido no servidor.
#pragma once
#include <string>

// true quando o valor cabe no disponível (limite − usado, com folga de 0,004); usadoDepois = usado + valor, que
// quem chama guarda (AtualizarCreditoUsado) só depois que a venda ficou gravada. false com a frase da recusa.
// Uma chamada que falha, um 401 que a renovação não cura, outro status ou uma resposta de outro formato: decide
// VerificarCreditoLocal.
bool VerificarCredito(const std::string &id, bool ehFuncionario, double valor, std::string &mensagem,
                      double &usadoDepois);
// O mesmo com o cliente ou funcionário guardado neste caixa.
bool VerificarCreditoLocal(const std::string &id, bool ehFuncionario, double valor, std::string &mensagem,
                           double &usadoDepois);

struct TCupomAceito {
  std::string codigo;
  std::string tipo; // "percentual" ou "valor"
  double valor = 0; // nunca negativo; um percentual nunca passa de 100
};
// {"p_empresa_id":"…","p_codigo":"…","p_subtotal":25.90,"p_cliente_doc":null}: o subtotal com ponto e duas casas em
// qualquer localidade.
std::string CorpoCupom(const std::string &empresaId, const std::string &codigo, double subtotal,
                       const std::string &documento);
// Confere o código no servidor; false com a frase para o diálogo.
bool ValidarCupom(const std::string &codigo, double subtotal, const std::string &documento, TCupomAceito &cupom,
                  std::string &mensagem);
