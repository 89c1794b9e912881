// As permissões da loja no login: as da sessão, e as que este computador guardou para um login.
#pragma once
#include <string>

// As cinco permissões da loja de uma sessão (padrões de uma sessão nova).
struct TFlagsLoja {
  bool ExigeCancel = false, PodeLiberar = false, PodeEntrega = false, TemMotoboy = true;
  int PluDigitos = 0;
};
void AplicarFlags(const TFlagsLoja &f);

// As permissões do registro deste login em "operadoras.json", quando ele é da mesma loja; senão os padrões.
// Só lê: o arquivo é sempre trocado inteiro, nunca fica pela metade.
TFlagsLoja FlagsGuardadas(const std::string &login, const std::string &empresaId);
