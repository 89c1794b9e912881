// Substitutos das unidades que a tela de venda chama e que ainda não existem no caixa (balança, fiscal,
// turno, clientes, cobrança, salão, liberação do F7, cartão de aniversário). Cada um responde "nada aqui"
// com o nome que a unidade de verdade vai ter; quando ela chegar, sai daqui e entra o cabeçalho dela.
#pragma once
#include "core/udesenho.h"

#include <functional>
#include <string>
#include <string_view>

// ---- balança ----
// Peso estável em até tempoMs; false sem balança.
bool LerPeso(int tempoMs, double &peso);
// 4 = recebendo peso.
int EstadoBalanca();
double PesoAtual(bool &estavel);
void ReiniciarPesoMinimo();

// ---- fiscal ----
// 1 pronto, 0 não pronto, -1 ainda não se sabe.
int LerFiscalPronto();

// ---- liberações da loja ----
bool F7Liberado(int esperaMs);

// ---- turno ----
// Movimento de caixa do turno; false com o motivo em erro.
bool RegistrarMovimento(const std::string &tipo, const std::string &motivo, double valor, std::string &erro);
// Os testes trocam quem grava o movimento (nullptr volta ao substituto que aceita tudo).
void DefinirRegistroMovimento(
    std::function<bool(const std::string &tipo, const std::string &motivo, double valor, std::string &erro)> f);
void DefinirAparelhoTurno(const std::string &aparelhoId);

// ---- clientes ----
std::string SoDigitos(std::string_view texto);
// Posição do cliente com esse telefone, ou -1.
int AcharClientePorFone(const std::string &digitos);

// ---- salão ----
bool LerSalaoAtivo();
void ContasExemplo();

// ---- cobrança na maquininha e PIX ----
bool CobrancaAberta();
void DesenharCobranca(TCanvas &c, int w, int h);
void CliqueCobranca(int x, int y);
void PedirCancelamentoCobranca();
bool BotaoPorForaVisivel();
void PedirCobrancaPorFora();
void SimularCobranca(int modo);

// ---- atualização ----
bool InstalarAtualizacao(const std::string &versao);

// ---- cartão de aniversário ----
struct TRetangulosAniversario {
  TRect Caixa{}, Fechar{}, Salvar{}, Depois{};
};
TRetangulosAniversario DesenharPerguntaAniversario(TCanvas &c, int w, int h, double fracaoRestante, int segundos,
                                                   uint64_t msDesdeInicio, const std::string &mensagem,
                                                   const std::string &digitos, const std::string &operador);

// ---- papel ----
// Comprovante de item cancelado; vazio enquanto o papel de cancelamento não existe.
std::string MontarItemCancelado(const std::string &loja, const std::string &operador, const std::string &nome,
                                const std::string &unidade, double preco, double quantidade,
                                const std::string &liberadoPor, const std::string &caixa);
