// A sessão do processo: quem está logado, em que loja, com que tokens; as permissões da loja, o número do
// caixa, a sessão perdida e a correção do relógio pelo "Date" do servidor. Toda leitura devolve uma cópia.
#pragma once
#include <functional>
#include <string>

#include "core/net/uapi.h"
#include "platform/clock.h"

// Os textos da sessão; o login e a loja offline trocam o conjunto inteiro.
struct TSessao {
  std::string Token; // token de acesso; vazio = sem login online
  std::string Refresh;
  std::string UsuarioId;
  std::string Email;
  std::string EmpresaId;
  std::string EmpresaNome;
  std::string Papel;
  std::string Vendedor;
  std::string VendedorId;
  std::string Nascimento;
  std::string EmpCnpj;
  std::string EmpEndereco;
  std::string EmpTelefone;
  std::string EmpEmail;
};

TSessao Sessao();
void DefinirSessao(const TSessao &s);
// Muda campos sob a trava, sem perder uma troca feita por outro fio no meio. Dentro de alterar, nada de
// chamar outras rotinas da sessão (a trava não é reentrante).
void AlterarSessao(const std::function<void(TSessao &)> &alterar);

std::string SessaoToken();
std::string SessaoRefresh();
std::string SessaoUsuarioId();
std::string SessaoEmail();
std::string SessaoEmpresaId();
std::string SessaoEmpresaNome();
std::string SessaoPapel();
std::string SessaoVendedor();
std::string SessaoVendedorId();
std::string SessaoNascimento();
std::string SessaoEmpCnpj();
std::string SessaoEmpEndereco();
std::string SessaoEmpTelefone();
std::string SessaoEmpEmail();

// Número deste caixa, "001" no começo. É o único lugar que o guarda: a tela, as configurações e o relatório do
// suporte leem daqui; "caixa.txt" só o leva de uma partida à outra, e o turno guarda o número em que foi aberto.
std::string NumeroCaixa();
void DefinirNumeroCaixa(const std::string &n);

// As permissões da loja, lidas no login e guardadas com a operadora, com os padrões de uma sessão nova. Lidas e
// trocadas inteiras: quem lê duas delas nunca vê metade de uma troca.
struct TPermissoesLoja {
  bool ExigeCancel = false; // cancelamentos pedem um gerente
  bool PodeLiberar = false; // este usuário autoriza
  bool PodeEntrega = false; // a loja faz entregas
  bool TemMotoboy = true;   // a loja tem entregadores próprios
  int PluDigitos = 0;       // dígitos do código do produto na etiqueta da balança
};
TPermissoesLoja Permissoes();
void DefinirPermissoes(const TPermissoesLoja &p);

// O backend recusou a sessão; o relógio do caixa abre o novo login, que limpa.
bool SessaoPerdida();
void DefinirSessaoPerdida(bool v);

// Chamado depois de cada renovação bem-sucedida (fora da trava da sessão).
void DefinirAoRenovarSessao(std::function<void()> f);

// Renova os tokens com o refresh; true quando um token novo ficou guardado. Um chamador por vez.
bool RenovarSessao();
// Depois de um 401 recebido com tokenRecusado: se outro fio já trocou o token, só devolve true (repita com o
// atual); senão renova.
bool RenovarSessaoRecusada(const std::string &tokenRecusado);

// Chama; num 401, renova uma vez (ou pega o token que outro fio já renovou) e repete a chamada uma vez.
TResultado ChamarRenovando(TChamada c);
bool ChamarRestRenovando(const std::string &metodo, const std::string &caminho, const std::string &corpo,
                         const std::string &prefer, int tempoMs, std::string &resposta, int &status, std::string &erro);
bool ChamarApiRenovando(const std::string &metodo, const std::string &caminho, const std::string &corpo, int tempoMs,
                        std::string &resposta, int &status, std::string &erro);

// Diferença servidor − local em dias; 0 = nenhuma.
plat::TDateTime DiferencaRelogio();
void DefinirDiferencaRelogio(plat::TDateTime d);
// Lê o cabeçalho "Date" de uma resposta REST e atualiza DiferencaRelogio (regra dos 120 s).
void LerDataServidor(const std::string &data);
// Agora local e agora UTC, corrigidos pela diferença do servidor.
plat::TDateTime AgoraServidor();
plat::TDateTime AgoraServidorUtc();
// O agora UTC do servidor pela última diferença medida, também abaixo dos 120 s: a janela da sincronia decide por
// ele se uma gravação atrasada ainda pode chegar, e um relógio local dois minutos adiantado a faria perder.
plat::TDateTime AgoraServidorUtcMedido();
// Só para os testes de ponta a ponta: o agora do servidor parado num instante local (0 = solto), para que datas
// impressas e gravadas saiam iguais a cada rodada.
void FixarAgoraServidor(plat::TDateTime local);
