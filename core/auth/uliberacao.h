// O que o login baixa e publica para as liberações de gerente: as permissões da loja, o cache de senhas de quem
// libera ("liberacao-<empresa_id>.json"), a equipe para os logins sem internet e o acesso desta operadora.
#pragma once
#include <string>

// true quando as permissões foram lidas; sem leitura boa, ficam como estavam.
bool LerFlagsEmpresa();
// Regrava o cache de liberação; o segredo e os liberadores antigos ficam quando a chamada deles falha.
void BaixarLiberacao();
void BaixarEquipeOffline();
// Publica o acesso sem internet desta operadora (sal e marca PBKDF2 da senha digitada).
void EnviarMeuAcesso(const std::string &senha);

// "liberacao-<empresa_id>.json" na pasta de dados; vazio quando o id não serve para nome de arquivo.
std::string ArquivoLiberacao(const std::string &empresaId);
