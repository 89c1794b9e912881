// As portas seriais vistas pela balança: a lista da máquina sem as das impressoras, abrir com o formato de uma
// combinação, a sonda da procura, as seções do diagnóstico e a varredura. Não sabe nada do leitor.
#pragma once
#include "platform/serial.h"

#include <memory>
#include <string>
#include <vector>

// Porta, velocidade e formato ("8N1", "8E1", "7E1").
struct TCombinacao {
  std::string Porta;
  int Velocidade = 9600;
  std::string Formato = "8N1";
};

// Os 11 pares (velocidade, formato) da procura, na ordem.
inline const TCombinacao kPares[] = {{"", 9600, "8N1"}, {"", 2400, "8N1"},  {"", 4800, "8N1"}, {"", 9600, "8E1"},
                                     {"", 2400, "8E1"}, {"", 9600, "7E1"},  {"", 4800, "8E1"}, {"", 2400, "7E1"},
                                     {"", 4800, "7E1"}, {"", 19200, "8N1"}, {"", 1200, "8N1"}};

// As portas seriais da máquina e as das impressoras do CUPS (estas ficam fora da procura e da varredura).
// descricoes: o que mostrar de cada uma (um nome de /dev/serial/by-id vem com o destino).
std::vector<std::string> ListarPortasSeriais(std::vector<std::string> *descricoes = nullptr);
std::vector<std::string> PortasDeImpressoras();

// O caminho é de uma porta serial da lista da máquina, mesmo ocupada ou sem permissão: um arquivo, uma pasta, um
// nome que não existe ou um terminal fora da lista não é. Quem recebe um caminho de fora confere antes de entregá-lo à
// balança.
bool EhPortaSerial(const std::string &porta);

// A linha de uma combinação: velocidade, 7 ou 8 bits, paridade par em 8E1 e 7E1.
plat::SerialLine LinhaDoFormato(int velocidade, const std::string &formato);

// Abre e ajusta: linha, DTR e RTS em cima, filas limpas. Só uma porta da lista da máquina (a plataforma recusa as
// outras) que não é de uma das `impressoras`. nullptr com o motivo em `nota`. O modo antigo não mexe nas linhas
// nem limpa as filas.
std::unique_ptr<plat::SerialPort> AbrirPortaBalanca(const TCombinacao &c, bool antigo,
                                                    const std::vector<std::string> &impressoras, std::string &nota);

// Quem pode cortar uma sonda ou um diagnóstico entre duas leituras (nullptr: ninguém).
using TCancelar = bool (*)();

// A sonda de uma combinação: até 3 voltas de (ENQ quando pergunta, 250 ms, leitura), ou 3000 ms pedindo a cada
// 600 ms no modo antigo. true quando um peso ou uma marca de balança (STX + "III", "NNN" ou "SSS") chegou; a porta
// fica aberta em `porta`. `linha`: o que o relatório da procura mostra.
bool SondarPortaBalanca(const TCombinacao &c, bool antigo, bool perguntar, const std::vector<std::string> &impressoras,
                        TCancelar cancelar, std::string &linha, std::unique_ptr<plat::SerialPort> &porta);

// As 7 seções do diagnóstico numa porta (escuta, pede, linhas baixas, só DTR, só RTS, modo antigo).
std::string DiagnosticoPorta(const std::string &porta, int velocidade, const std::vector<std::string> &impressoras,
                             TCancelar cancelar);
// O que cada porta manda sozinha e a resposta a cada pedido em cada velocidade, 8N1 e 7E1.
std::string VarreduraPortas(const std::vector<std::string> &portas, const std::vector<std::string> &impressoras,
                            TCancelar cancelar);
