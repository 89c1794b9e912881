// Telas de abertura e de fechamento do caixa. A tela de abertura ocupa a janela inteira (número do caixa na
// primeira vez e troco inicial); o painel de fechamento fica ao lado e confere o contado com o esperado.
// Valores são digitados só em dígitos e lidos como centavos.
#pragma once
#include "data/uturno.h"
#include "panels/upainel.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>

// Até 10 dígitos sem zeros à esquerda ("0" sozinho vale: é o "não teve" do fechamento).
void DigitarCentavos(std::string &texto, const std::string &caractere);
// Os dígitos como centavos; vazio = 0.
double CentavosParaValor(const std::string &texto);

// A consulta do número livre (GET na API própria com o caminho dado); os testes trocam, nullptr volta à rede.
using TChamadaCaixaLivre =
    std::function<bool(const std::string &caminho, std::string &resposta, int &status, std::string &erro)>;
void DefinirChamadaCaixaLivre(TChamadaCaixaLivre f);
// "/api/pdv/caixa-livre?..." com cada valor em percentual de URL.
std::string CaminhoCaixaLivre(const std::string &numero, const std::string &aparelho, const std::string &computador);
// true só com resposta 200, objeto JSON, "ok" true e "livre" false; então a mensagem para a tela. Sem resposta
// ou resposta que não se lê conta como livre (o caixa abre sem rede).
bool CaixaOcupadoNaResposta(bool respondeu, int status, const std::string &resposta, const std::string &numero,
                            std::string &mensagem);

class TTelaAbertura : public TPainel {
public:
  std::function<void(const std::string &numero, double troco)> AoAbrir;
  std::function<void()> AoSair; // sair para o login

  bool SobreAbrir = false;
  TRect RetAbrir{}, RetOutraConta{}, RetNumero{}, RetTroco{};
  std::string Loja, Operador;
  bool PedeNumero = false;
  std::string Numero, Troco;
  int Campo = 1; // 0 número do caixa, 1 troco
  std::string Erro;
  bool Ocupado = false;

  void Abrir(const std::string &loja, const std::string &operador, const std::string &numero, bool pedeNumero);
  void Abrir() override { Abrir(Loja, Operador, Numero, PedeNumero); }
  bool KeyDown(int tecla) override;
  void KeyPress(const std::string &caractere) override;
  void MouseDown(int x, int y) override;
  bool MouseMove(int x, int y) override;
  void Paint(TCanvas &c, int w, int h) override;
  void Validar();
  // Altura da caixa central.
  int AlturaCaixa() const { return (PedeNumero ? 312 : 200) + (Erro.empty() ? 96 : 124) + 174; }
};

class TPainelFechamento : public TPainel {
public:
  std::function<void(const TValoresFormas &contado)> AoFechar;
  // Forçado: turno de outro dia, não dá para sair sem fechar. Quem abre marca antes de abrir.
  bool Forcado = false;
  std::string DataTurno; // "dd/mm/aaaa" da abertura do turno forçado

  TRect RetCampos[kQtdFormas]{};
  TRect RetVoltar{}, RetConfirmar{};
  std::array<std::string, kQtdFormas> Contado;
  bool PixPreenchido = false;
  int Campo = 0;
  bool Avisado = false; // aviso de tudo zero já dado
  std::string Erro;
  TValoresFormas Esperado{};
  double Fiado = 0, VendaTotal = 0;
  int QtdVendas = 0;

  bool Ocupado() const { return ocupado_; }
  // Ocupado ou forçado (turno de outro dia), o clique fora não fecha.
  void CliqueFora() override {
    if (!ocupado_ && !Forcado)
      Fechar();
  }
  void DefinirOcupado(bool ocupado) { ocupado_ = ocupado; }

  void Abrir() override;
  bool KeyDown(int tecla) override;
  void KeyPress(const std::string &caractere) override;
  void MouseDown(int x, int y) override;
  void Paint(TCanvas &c, int w, int h) override;
  void Confirmar();
  bool AlgumVazio() const;
  TValoresFormas ValoresContados() const;
  double TotalContado() const;

private:
  bool ocupado_ = false;
  void Voltar();
};

// Abre o fechamento, forçado ou não, com a data do turno (forçado: turno de um dia anterior).
void AbrirFechamento(TPainelFechamento &painel, bool forcado, const std::string &dataTurno);
