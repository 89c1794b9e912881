#include "data/ufiscal.h"

void AtualizarFiscalPronto() {}
