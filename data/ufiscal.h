// A prontidão fiscal da loja (NFC-e). Por enquanto o caixa não pergunta: fica indeterminada.
#pragma once

// Pergunta ao serviço e guarda a marca (chamado no login).
void AtualizarFiscalPronto();
