// O modo suporte: a conta da equipe de suporte, que não é de loja nenhuma, escolhe uma das lojas com o suporte
// ligado, entra nela pelo backend e opera o caixa como a operadora da loja; no logout a loja é solta.
#pragma once
#include <functional>
#include <string>
#include <vector>

namespace plat {
class Form;
}

// O login atual entrou numa loja como suporte.
bool ModoSuporte();
void DefinirModoSuporte(bool v);

// true quando a pergunta foi respondida; agente diz se este usuário é do suporte.
bool SouAgente(bool &agente, std::string &erro);
// As lojas com o suporte ligado, na ordem do servidor (listas paralelas).
bool ListarLojasSuporte(std::vector<std::string> &ids, std::vector<std::string> &nomes, std::string &erro);
// Entra na loja dada; recusada, erro é a frase para a tela.
bool EntrarLojaSuporte(const std::string &empresaId, std::string &erro);
// No logout, ou num login de suporte que não terminou: solta a loja no backend e desliga o modo. Uma falha não
// aparece para a operadora; fica no registro de eventos.
void SairLojaSuporte();

// O que a escolha usa da janela de login: a linha de mensagens, o estado ocupado (desligado enquanto a escolha
// está à vista) e a janela dona da escolha.
struct TTelaSuporte {
  std::function<void(const std::string &)> Mostrar;
  std::function<void(bool)> Ocupado;
  plat::Form *Dona = nullptr;
};
// A escolha inteira; true quando entrou numa loja (empresaId = a escolhida).
bool EntrarComoSuporte(const TTelaSuporte &tela, std::string &empresaId);
// Mostra a escolha; a posição escolhida nas listas ou -1 (cancelada).
int EscolherLojaSuporte(const std::vector<std::string> &ids, const std::vector<std::string> &nomes,
                        const std::string &preselecionada, plat::Form *dona = nullptr);

// "loja-do-caixa.txt": id e nome da loja do último login com senha que não foi de suporte.
bool GravarLojaDoCaixa(const std::string &empresaId, const std::string &nome);
bool LerLojaDoCaixa(std::string &empresaId, std::string &nome);
