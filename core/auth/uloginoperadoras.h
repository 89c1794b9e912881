// A ponte do login para as operadoras guardadas neste computador ("operadoras.json" e "equipe.json").
#pragma once
#include <string>

// As cinco permissões da loja de uma sessão.
struct TFlagsLoja {
  bool ExigeCancel = false, PodeLiberar = false, PodeEntrega = false, TemMotoboy = true;
  int PluDigitos = 0;
};
TFlagsLoja FlagsAtuais();
void AplicarFlags(const TFlagsLoja &f);

// O registro deste login guardado aqui, quando é da mesma loja: as permissões dele. Sem registro, os padrões.
TFlagsLoja FlagsGuardadas(const std::string &login, const std::string &empresaId);

bool SuporteLembradoAtual();
void DefinirSuporteLembradoAtual(bool v);
void LembrarOperadoraAtual(const std::string &login, const std::string &senha);
bool ConferirOffline(const std::string &login, const std::string &senha, bool &conhecido);
bool RestaurarOperadoraLembrada();
// O gancho de renovação da sessão: guarda o refresh novo no registro de quem está logado.
void LigarGuardarRefresh();
void AtualizarPermissoesAtuais();
void GravarEquipeRecebida(const std::string &empresaId, const std::string &resposta);
