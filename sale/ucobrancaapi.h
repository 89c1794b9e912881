// As chamadas da cobrança à API da maquininha do fabricante (Stone e Mercado Pago): a chamada com as regras da
// resposta, a consulta do estado e o cancelamento de uma cobrança em cada provedor, e a leitura das respostas.
#pragma once
#include "core/net/uapi.h"

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

// Provedores.
enum TProvedorCob : int { pcNenhum = 0, pcStone = 1, pcMercadoPago = 2 };

// O Pix gerado pelo Mercado Pago e mostrado na tela (o da Stone aparece na maquininha).
bool PixNaTela(int provedor, const std::string &tipo);

// A chamada à API da maquininha: ok só com status 200 e {"ok": true}. erro: o texto da falha, para a tela.
// semResposta: a chamada saiu e nenhuma resposta voltou (pode ter chegado ao provedor).
bool ChamarMaquininha(const std::string &metodo, const std::string &caminho, const std::string &corpo, int tempoMs,
                      nlohmann::json &resposta, std::string &erro, bool *semResposta = nullptr);

// O estado de uma cobrança no provedor (o Pix na tela em "pix-status").
enum class TConsultaCob { Falhou, Pendente, Aprovada, Finalizada };
TConsultaCob ConsultarNoProvedor(int provedor, const std::string &tipo, const std::string &id, int tempoMs);
// O cancelamento no provedor (o Pix na tela com "pix": true); resposta: para ler "pago" numa recusa.
bool CancelarNoProvedor(int provedor, const std::string &tipo, const std::string &id, int tempoMs,
                        nlohmann::json &resposta, std::string &erro);

// Leitura das respostas: a chave só vale com o tipo certo.
bool RespostaLogico(const nlohmann::json &j, const char *chave);
std::string RespostaTexto(const nlohmann::json &j, const char *chave);

// Os testes trocam o transporte das chamadas (nullptr volta à rede).
using TTransporteMaquininha = std::function<TResultado(const TChamada &)>;
void DefinirTransporteMaquininha(TTransporteMaquininha f);
