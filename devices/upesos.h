// Os três jeitos de achar um peso no que a balança mandou. Cada um olha o último quadro do texto e devolve o
// peso em kg; false quando não acha.
#pragma once
#include <string>
#include <string_view>

// A última sequência de dígitos, "," e "." com ponto (não no começo), até 3 casas, em [0, 1000).
bool ExtrairPesoDecimal(std::string_view dados, double &kg);
// Entre o último ETX (03) e o último STX (02) antes dele: gramas (os últimos 6 dígitos quando há mais).
bool ExtrairPesoStxEtx(std::string_view dados, double &kg);
// A última sequência de pelo menos 5 dígitos: os últimos 5 são gramas.
bool ExtrairPesoCincoDigitos(std::string_view dados, double &kg);
// Os três na ordem do protocolo: "toledo" STX/ETX, decimal, cinco dígitos; os outros decimal, STX/ETX, cinco.
bool ExtrairPeso(std::string_view dados, bool toledo, double &kg);

// Bytes fora de 32..126 como "<hh>" (hexa minúsculo de dois dígitos).
std::string BytesLegiveis(std::string_view dados);
// Os bytes em hexa separados por espaço ("05 02 30").
std::string BytesHexa(std::string_view dados);
