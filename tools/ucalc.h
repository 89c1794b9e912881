// Calculadora ("/" no código vazio). Por enquanto só a casca.
#pragma once
#include "panels/upainel.h"

class TPainelCalc : public TPainelAusente {};
