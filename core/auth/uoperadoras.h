// As operadoras que já entraram neste computador ("operadoras.json") e a equipe da loja ("equipe.json"), na pasta
// de dados e com permissão 0600 (guardam tokens e hashes de senha): o login sem internet, a operadora lembrada
// para a entrada automática e o refresh renovado. Cada ler-mudar-gravar passa pela trava do módulo, porque o
// refresh também é guardado pelos fios que renovam a sessão.
#pragma once
#include "core/net/usessao.h"

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <vector>

// Chave de uma operadora: login com "@" aparado e em minúsculas; outro login só com os seus dígitos.
// Vazia = nenhuma operadora.
std::string ChaveLogin(const std::string &login);
// x = sal + senha; 3000 vezes x = SHA-1 em hex minúsculo de (x + sal). 40 caracteres.
std::string HashSenhaLocal(const std::string &senha, const std::string &sal);

// As permissões do registro deste login quando ele é da loja dada; senão os padrões. Para o login começar sem
// as permissões da operadora anterior.
TPermissoesLoja PermissoesGuardadas(const std::string &login, const std::string &empresaId);

// O modo suporte do login que gravou a operadora lembrada.
bool SuporteLembrado();
void DefinirSuporteLembrado(bool v);

// Depois de um login online: grava a operadora com os dados da sessão e a torna a última e a lembrada.
// false quando não gravou (login sem chave, pasta sem gravação); o login segue assim mesmo.
bool LembrarOperadora(const std::string &login, const std::string &senha);
// Login sem internet; preenche a sessão quando aceita. conhecido = o login existe aqui mas a senha não confere.
bool ConferirLoginOffline(const std::string &login, const std::string &senha, bool &conhecido);
// Na partida: a sessão da operadora lembrada. true quando ela tem loja e nome.
bool RestaurarLembrada();
// true: a última operadora passa a ser a lembrada; false: ninguém é lembrado (logout).
bool LembrarOperadoraFixa(bool fixa);
// As permissões atuais da loja no registro da última operadora, só quando ele é do usuário da sessão.
bool AtualizarPermissoes();
// O refresh novo da sessão no registro da última operadora, só quando ele é do usuário da sessão. Serve de
// aviso de sessão renovada: roda em qualquer fio.
bool GuardarRefresh();
// A chave da última operadora, ou o e-mail da sessão quando não há nenhuma.
std::string UltimaOperadora();
// Guarda a resposta da lista da equipe (um objeto com "equipe") para a loja dada; qualquer outra coisa deixa o
// arquivo como estava.
bool GravarEquipe(const std::string &empresaId, const std::string &resposta);

// As voltas do PBKDF2 de uma entrada da equipe: ausente vale 210000; um número inteiro de 1 a 2 000 000 vale;
// o resto é false (a entrada nunca confere e nada é calculado).
bool VoltasDaEntrada(const nlohmann::ordered_json &entrada, int &voltas);

// "--teste-sessao": grava, confere e recusa uma operadora de exemplo numa pasta de dados temporária; a pasta
// de dados da loja não é tocada. As linhas do relatório.
std::vector<std::string> TesteSessao();
