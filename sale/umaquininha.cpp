/*
 * No configuration exists yet, so loading the card terminal and PIX setup does nothing and returns
 * at once.
 */
#include "sale/umaquininha.h"

void CarregarConfigMaquininha() {}
