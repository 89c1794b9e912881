// Suporte remoto: o raio-x do caixa sobe a cada 10 minutos para "suporte_diagnostico" e, com o suporte ligado na
// loja, os comandos de "suporte_comandos" deste aparelho são pegos, feitos e concluídos. Roda no fio do enviador,
// sem nunca segurar a subida das vendas: o que demora (diagnóstico e teste de porta da balança) vai para um fio
// próprio, um de cada vez. O que mexe na tela só deixa pedidos para o relógio do caixa.
#pragma once
#include <nlohmann/json.hpp>

#include <string>

using TJsonSuporte = nlohmann::ordered_json;

// Liga a rodada ao enviador (partida do programa).
void LigarSuporte();
// Uma rodada: raio-x, a chave do suporte da loja e os comandos, cada um na sua cadência.
void RodadaSuporte();
// Monta e sobe o raio-x; true quando o servidor aceitou.
bool EnviarRaioX();
TJsonSuporte MontarRaioX();
// Lê até 5 comandos pendentes deste aparelho (ou sem aparelho), mais velhos primeiro; pega, faz e conclui cada um.
void BuscarComandosSuporte();
// Faz um comando; o resultado que sobe.
TJsonSuporte ExecutarComandoSuporte(const std::string &tipo, const TJsonSuporte &params);
// ChamarRest com o corpo em UTF-8 válido e uma renovação da sessão num 401. true quando o servidor respondeu.
bool ChamarSuporte(const std::string &metodo, const std::string &caminho, const std::string &corpo, int &status,
                   std::string &resposta, const std::string &prefer = "");
bool SuporteHabilitado();

// Reinício pedido pelo suporte: larga a balança e a trava de cópia única e inicia uma cópia nova deste
// executável. false quando ela não iniciou (a balança volta).
bool IniciarNovaCopia();

// Fim do programa: espera o fio dos comandos longos (a balança já parada corta o diagnóstico).
void EncerrarSuporte();

// ---- testes ----
// Volta a rodada ao começo (espera o fio dos comandos longos).
void LimparSuporte();
// Quem inicia a nova cópia (nullptr: a de verdade).
void DefinirNovaCopia(bool (*novaCopia)());
// Conclusões que ainda esperam o servidor.
int ConclusoesPendentes();
