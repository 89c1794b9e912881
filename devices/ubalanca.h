// Balança serial do caixa: um fio (TFioBalanca) abre a porta, pede o peso quando o protocolo pede, lê, reconhece o
// peso e guarda o último, quantas leituras o repetiram e o estado; quando a porta fica muda, procura a balança nas
// portas e velocidades da máquina. A tela de venda só consulta as funções abaixo, nunca a porta.
#pragma once
#include "core/uconfig.h"
#include "devices/ubalancaporta.h"

#include <string>
#include <vector>

// O estado do leitor da balança, que a tela de venda consulta e mostra.
enum class TEstadoBalanca {
  Desligada = 0,     // desligada nas configurações
  SemPorta = 1,      // porta não encontrada
  NadaChega = 2,     // porta aberta e nada chega
  NaoEPeso = 3,      // chegam dados que não são peso
  RecebendoPeso = 4, // só aqui o peso vale
};

// Vazio vira "toledo". "8E1" e "7E1" ficam; o resto vira "8N1".
void DefinirProtocoloBalanca(const std::string &protocolo);
void DefinirFormatoBalanca(const std::string &formato);

// Pede ao leitor que (re)comece nessa porta e velocidade; cria o fio na primeira vez.
void IniciarBalanca(const std::string &porta, int velocidade);
// O leitor larga a porta e descansa (estado Desligada).
void PararBalanca();
// Fim do processo: para o fio e espera por ele (a porta fica livre para a próxima cópia).
void EncerrarBalanca();

TEstadoBalanca EstadoBalanca();
std::string TextoEstadoBalanca();
// O último peso; `estavel` só com estado RecebendoPeso, peso repetido (ou "toledo"), leitura de menos de 1500 ms e
// nenhum "III"/"NNN" depois dela.
double PesoAtual(bool &estavel);
// Um peso estável em até prazoMs (a tela usa 2500); false sem balança, sem peso novo ou no prazo.
bool LerPeso(int prazoMs, double &kg);
void ReiniciarPesoMinimo();
double PesoMinimo();
// "NNN" chegou há menos de 2000 ms e a sequência deles começou há pelo menos 2000 ms.
bool BalancaAbaixoDoZero();
// Uma vez depois de uma procura que achou a balança: quem chama grava os três nas configurações.
bool BalancaEncontrada(std::string &porta, int &velocidade, std::string &formato);
std::string RelatorioProcuraBalanca();
// Os últimos bytes lidos, os de fora de 32..126 como "<hh>".
std::string AmostraBalanca();

// Configurações do programa antigo: $XDG_CONFIG_HOME/tarvio/balanca-porta.json ("portName") e o
// "protocoloId"/"baudRate" de "Local Storage/leveldb". true quando achou uma porta.
bool HerdarBalancaAntiga(TBalancaAntiga &antiga);

// Sondagem de uma porta e velocidade ("teste_porta" do suporte): o leitor larga a porta, a sonda roda e o leitor
// volta como estava. A linha da sonda.
std::string TestarPortaBalanca(const std::string &porta, int velocidade);
// Relatórios para o suporte e o autoteste; demoram (dezenas de segundos, minutos a varredura). O leitor volta
// como estava ao fim.
std::string DiagnosticarBalanca(const std::string &porta = "", int velocidade = 0);
std::string VarrerPortas();

// ---- para os testes ----
// O passo 3 da leitura sobre bytes que chegaram (`quieto`: a leitura acabou por silêncio), no estado da unidade,
// como se a porta estivesse aberta.
void ProcessarBytesBalanca(const std::string &bytes, bool quieto);
// Volta o estado ao começo (o fio precisa estar parado ou nunca ter começado).
void LimparEstadoBalanca();
