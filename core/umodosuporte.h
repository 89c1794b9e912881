// O modo suporte: a conta da equipe de suporte que entra numa loja escolhida. Por enquanto sem a escolha de
// loja: ninguém é agente, nenhuma loja é listada, e a loja do caixa fica guardada para quando a escolha existir.
#pragma once
#include <functional>
#include <string>

// O login atual entrou numa loja como suporte.
bool ModoSuporte();
void DefinirModoSuporte(bool v);

// true quando a pergunta foi respondida; agente diz se este usuário é do suporte.
bool SouAgente(bool &agente, std::string &erro);
// A escolha inteira: mostra os motivos por mostrar; true quando entrou numa loja (empresaId = a escolhida).
bool EntrarComoSuporte(const std::function<void(const std::string &)> &mostrar, std::string &empresaId);
bool EntrarLojaSuporte(const std::string &empresaId, std::string &erro);
// No logout, ou num login de suporte que não terminou: solta a loja no backend e desliga o modo.
void SairLojaSuporte();
// "loja-do-caixa.txt": id e nome da loja do último login com senha.
bool GravarLojaDoCaixa(const std::string &empresaId, const std::string &nome);
bool LerLojaDoCaixa(std::string &empresaId, std::string &nome);
