// A partida do caixa: as chaves da linha de comando, a cópia única, e o objeto da aplicação que passa do
// login para a venda e volta, com o vigia da janela e o timer ocioso.
#pragma once
#include "core/auth/ulogin.h"
#include "core/upartida.h"
#include "platform/app.h"
#include "sale/uvenda.h"

#include <exception>
#include <memory>
#include <string>
#include <vector>

// Autotestes e demonstrações das passagens 1 a 4 (cada um encerra o programa).
enum class TAcaoPartida {
  Nenhuma,
  TesteIpv6,
  TesteBalanca,
  TesteAnydesk,
  DemoSenha,
  DemoSuporte,
  PreviaPapel,
  TestePbkdf2,
  TesteQr,
  TesteSessao
};

struct TChaves {
  TAcaoPartida Acao = TAcaoPartida::Nenhuma;
  std::string Argumento; // a porta de "--teste-balanca", o texto de "--teste-qr"
  bool Demo = false, DemoCarga = false, DemoLogin = false, DemoAbertura = false;
};

// As cinco passagens sobre os parâmetros (sem o nome do programa), em qualquer caixa de letra.
TChaves LerChaves(const std::vector<std::string> &parametros);

bool GarantirInstanciaUnica();
void TrazerOutraInstancia();
// Suavização de fontes e efeitos visuais do Windows: no Linux quem cuida é o ambiente gráfico.
void AtivaClearType();
void AjustaEfeitosVisuais();
void GarantirBotaoTarefas(plat::Form *form);
void TrazerParaFrente(plat::Form *form);
std::string EstadoJanela(const std::string &nome, const plat::Form *form);

class TAplicacao {
public:
  std::unique_ptr<TFormLogin> FormLogin;
  std::unique_ptr<TFormVenda> FormVenda;
  std::unique_ptr<plat::Timer> VigiaJanela;
  int Contagem = 0;
  std::unique_ptr<plat::Timer> Ocioso;
  // Os passos do catálogo com o login esperando (a entrega e a cópia do cache aos pedaços), ligado pelo ocioso até
  // não restar trabalho: o cache chega ao disco bem antes do ocioso seguinte, e o campo da senha não espera.
  std::unique_ptr<plat::Timer> PassoOcioso;

  void TratarExcecao(const std::exception &e);
  // A janela de login da partida; com uma operadora lembrada (e fora das demonstrações), a entrada automática
  // fica armada.
  void CriarFormLogin();
  void AoEntrar();
  // Logout: esquece a operadora lembrada, solta a loja do suporte, esconde a venda e volta ao login.
  void AoSair();
  void ArmarVigiaJanela();
  void VigiaJanelaTimer();
  void OciosoTimer();
  void PassoOciosoTimer();
  // Pedido de outra cópia: a primeira janela visível de título "Tarvio" vem para a frente.
  void TrazerJanelaTarvio();
  TFormVenda *CriarFormVenda();

private:
  bool LoginEsperando() const;
  std::unique_ptr<TFormVenda> vendaAnterior_;
};
