// Calculadora ("/" no código vazio). Por enquanto só a casca.
#pragma once
#include "sale/upainel.h"

class TPainelCalc : public TPainelAusente {};
