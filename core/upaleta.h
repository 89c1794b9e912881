// As cores que os painéis do caixa repetem (0xRRGGBB), definidas uma vez; as de um painel só ficam nele.
#pragma once
#include "core/udesenho.h"

constexpr TCor kAzul = 0x2E9CDB; // faixa do cabeçalho, botão principal, seleção
constexpr TCor kBranco = 0xFFFFFF;
constexpr TCor kSombra = 0xDCE6EE;           // sombra dos cartões
constexpr TCor kFundoLinha = 0xF0F8FD;       // linha de lista e campo
constexpr TCor kFundoSelecionada = 0xDCEFFB; // linha escolhida
