// Ajuda de atalhos da tela de venda. Por enquanto só a casca que a janela de venda liga.
#pragma once
#include "panels/upainel.h"

class TPainelAtalhos : public TPainelAusente {};
