// A janela de login, a janela principal do caixa: login (CPF ou e-mail) e senha, a entrada contra o backend,
// a entrada automática da operadora lembrada, a entrada sem internet e a tela de carga enquanto a sessão se prepara.
#pragma once
#include "core/ucampo.h"
#include "platform/app.h"
#include "platform/picture.h"
#include "platform/window.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Onde fica cada parte da janela (coordenadas da janela). Pintura e mouse usam a mesma conta.
struct TGeometriaLogin {
  bool CartaoVisivel = true;
  TRect Cartao, Status, Fechar, Minimizar;
  TRect CampoLogin, EditLogin, CampoSenha, EditSenha, Olho, Entrar;
};
TGeometriaLogin GeometriaLogin(int largura, int altura, bool entradaAutomatica);

// Fração da barra de progresso (0 a 100) de uma etapa, dados os ticks desde que ela começou.
int ProgressoCarga(int etapa, uint64_t ticksNaEtapa);

class TFormLogin {
public:
  static constexpr int MaxLinhasStatus = 6;

  TFormLogin(); // MontarFormLogin
  ~TFormLogin();
  TFormLogin(const TFormLogin &) = delete;
  TFormLogin &operator=(const TFormLogin &) = delete;

  plat::Form Janela;
  std::function<void()> AoEntrar; // login aceito, sessão pronta
  // Dados da loja que o login carrega para a tela de venda (a configuração da maquininha); ligado pela partida.
  std::function<void()> AoCarregarLoja;
  // A espera antes de AoEntrar; os testes trocam por uma que avança o relógio de teste.
  std::function<void(int ms)> Esperar;

  bool Ocupado() const { return Entrando; }
  // Preenche a sessão com a operadora lembrada; true quando há uma (então a partida arma a entrada automática).
  bool RestaurarLembrado();
  void ArmarLoginAutomatico() { AgendarEntradaAutomatica(); }
  void DemoCarga();

  void EntrarComSenha();
  void AgendarEntradaAutomatica();
  void EntrarComContaDoComputador();
  void EntrarSemInternet(const std::string &login);
  void MostrarMensagem(const std::string &texto);
  void MostrarEtapa(int etapa, const std::string &texto);
  void MarcarEntrando(bool ligado);
  void LimparMensagens();

  // ---- estado da tela ----
  TCampoTexto CampoLogin, CampoSenha;
  TBotao BotaoEntrar;
  bool SenhaVisivel = false;
  int Foco = 0; // 0 = login, 1 = senha
  bool Entrando = false;
  bool EntradaAutomatica = false;
  bool FimPedido = false; // Esc durante uma entrada: termina entre uma etapa e outra
  bool SobFechar = false, SobMinimizar = false;
  std::vector<std::string> Mensagens;
  std::string TextoStatus() const;

  // Tela de carga: etapa -1 = escondida, 0 a 4.
  int Etapa = -1;
  uint64_t Contador = 0, ContadorEtapa = 0;
  std::array<std::string, 5> TextosEtapa;
  plat::Timer TimerAnimacao;
  plat::Timer TimerAutomatico;
  plat::Picture Logo; // "icone.png" ao lado do executável, ou a figura de Natal na época

  // ---- desenho (ulogindesenho.cpp) ----
  void Paint(TCanvas &c);
  void PintarCarga(TCanvas &c);
  void Layout();

private:
  void KeyDown(int &vk, plat::ShiftState s);
  void KeyPress(const std::string &ch);
  void MouseDown(plat::MouseButton b, int x, int y, plat::ShiftState s);
  void MouseMove(int x, int y);
  void Focar(int campo);
  void Repintar();
  void PedirFim();
  bool Interrompido(); // Esc pedido: encerra o programa e avisa a sequência para parar
  void CarregarLogo();
  void AnimacaoTick();
  void EsperarReal(int ms);

  // Passos da sequência (ulogin.cpp).
  bool EntrarComSenhaPassos();
  bool EntrarAutomaticoPassos();
  bool CarregarProdutos(bool automatico);
  void CarregarClientesEtapa();
  void BaixarLiberacoes();
  void Concluir();

  bool aceito_ = false; // AoEntrar foi chamado nesta entrada
  bool natal_ = false;
  std::unique_ptr<TCanvas> medidor_; // mede texto fora da pintura (clique no campo)
};
