// O salão do restaurante na tela do caixa: as mesas e as comandas abertas, a conta de uma delas no painel lateral
// (lançar, cancelar, transferir, juntar, rachar, conferência e fechar pela tela de venda) e o diálogo do rodízio.
// Lê as contas só da foto do fio do salão e escreve só pelas chamadas de usalao.
#pragma once
#include "panels/upainel.h"
#include "restaurant/usalao.h"

#include <functional>
#include <string>
#include <vector>

class TPainelSalao : public TPainel {
public:
  // ---- estado ----
  int aba = 0;     // 0 "Mesas", 1 "Comandas"
  int rolagem = 0; // px
  int altura_conteudo = 0;
  std::string numero_comanda;
  int campo_ativo = 0; // 0 nenhum, 1 item, 2 comanda, 3 destino, 4 pessoas
  std::string mensagem;
  std::string loja, caixa;
  bool conta_aberta = false;
  TContaSalao conta;
  TItensConta itens;
  int item_sel = 0;
  std::string texto_item;
  std::vector<int> sugestoes; // posições do catálogo
  int sugestao_sel = 0;
  int submodo = 0; // 0 nenhum, 1 transferir, 2 juntar, 3 rachar
  std::string destino_tipo = "mesa", destino_numero;
  int juntar_sel = -1; // posição em outras_contas
  std::string pessoas_texto;
  std::string mensagem_conta;
  bool escolha_fechar = false;
  int rolagem_conta = 0;
  bool rodizio_aberto = false;
  std::string rodizio_ref, rodizio_tipo = "mesa";
  int adultos = 2, criancas = 0;
  TProdRodizio prod_adulto, prod_infantil;
  bool precos_ok = false;
  bool lista_juntar_aberta = false;
  bool salao_inicial = false;
  bool aguardando_pagamento = false;
  std::vector<TContaSalao> outras_contas; // a lista do juntar, tirada da foto ao abrir o juntar

  // ---- eventos ----
  // A conta confirmada aberta e os itens relidos do servidor, que a venda cobra; nfce: "Com NFC-e (F1)".
  std::function<void(const TContaSalao &, const TItensConta &, bool nfce, double taxa)> AoFecharConta;
  std::function<void(const TContaSalao &, const TItensConta &, double taxa)> AoImprimirConferencia;
  std::function<void()> AoSair;

  void Abrir(bool salaoInicial, const std::string &nomeLoja, const std::string &numeroCaixa);
  void DesligarSalao();
  void AbrirContaExemplo(int qual);
  void ResultadoPagamento(bool pago);
  // O salão é a tela de baixo: F3 … F12 que ele não usa seguem para a tela de venda.
  bool DeixaPassar(int tecla) const override { return tecla >= 114 && tecla <= 123; }
  void Fechar() override { DesligarSalao(); }
  void CliqueFora() override {}

  void Paint(TCanvas &c, int w, int h) override;
  bool KeyDown(int tecla) override;
  void KeyPress(const std::string &caractere) override;
  void MouseDown(int x, int y) override;
  bool MouseWheel(int delta) override;

  // ---- operações (também dos testes) ----
  void AbrirMesa(const std::string &n);
  void AbrirComanda();
  void AbrirContaDoSalao(const std::string &tipo, const std::string &numero, int pessoas, int adultosRod,
                         int criancasRod);
  void MostrarConta(const TContaSalao &c);
  void SairDaConta();
  void LancarDoTexto();
  void CancelarSelecionado();
  void Transferir();
  void Juntar();
  void DefinirPessoasDoTexto();
  void FecharContaPedido(bool nfce);
  void Conferencia();
  void AtualizarSugestoes();
  double Subtotal() const { return SubtotalConta(itens); }
  double Taxa() const { return TaxaServico(Subtotal(), ConfigSalao()); }

  // ---- retângulos da última pintura (o mouse usa os mesmos) ----
  struct TAlvo {
    TAlvo(TRect ret, int a, std::string v = {}, int i = -1) : r(ret), acao(a), valor(std::move(v)), indice(i) {}
    TRect r;
    int acao;
    std::string valor;
    int indice;
  };
  std::vector<TAlvo> Alvos;

private:
  void AbrirSubmodo(int s);
  void PintarSalao(TCanvas &c, int w, int h);
  void PintarConta(TCanvas &c, int w, int h);
  void PintarRodizio(TCanvas &c, int w, int h);
  void FecharRodizio(bool abrir, bool rodizio);
  bool Acao(const TAlvo &a);
};

// "<m>min" abaixo de uma hora, senão "<h>h" e os minutos com dois dígitos ("1h05"); negativo vale 0.
std::string TempoDesde(plat::TDateTime desde, plat::TDateTime agora);
// "N*resto" com N de 1 a 999: a quantidade e o termo; false quando o texto não tem essa forma.
bool LerQuantidadeItem(const std::string &texto, int &quantidade, std::string &termo);
