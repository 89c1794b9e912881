// O diálogo central da tela de venda. O tipo decide título, entrada, teclas e o que a confirmação faz; a
// resposta volta à janela por AoConfirmar (tipo, código digitado, valor).
#pragma once
#include "panels/upainel.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Os tipos do diálogo.
enum class TTipoModal {
  Fechado = 0,
  CancelarVenda = 1,  // F8 com itens
  ItemAvulso = 2,     // código 0: valor digitado (Diversos)
  PrecoDigitado = 3,  // preço digitado no caixa, ou produto ainda sem preço
  SemCadastro = 4,    // código não achado; só Enter, depois de meio segundo
  CupomEsvaziado = 6, // cancelar o cupom esvaziado, com os itens tirados; sem Esc
  Peso = 7,           // peso da balança ou digitado
  Liberacao = 8,      // código ou senha do responsável
  Transferir = 9,     // Tab com itens
  CupomDesconto = 10, // Shift sozinho: código do cupom
  F7Trancado = 11,    // código do suporte para abrir as configurações
};

class TModal : public TPainel {
public:
  std::function<void(TTipoModal tipo, const std::string &codigo, double valor)> AoConfirmar;

  TTipoModal Tipo = TTipoModal::Fechado;
  std::string Titulo, Texto;
  std::vector<std::string> Lista; // itens excluídos do tipo 6
  uint64_t AbertoEm = 0;          // tick da abertura
  // Tipos 2 e 3: dígitos lidos como centavos; Prefill = ainda é o preço sugerido.
  std::string ValorDigitos;
  bool Prefill = false;
  std::string Dica;
  double Quantidade = 1; // tipo 2: mostrada na linha de quantidade
  // Tipo 7.
  std::string PesoTexto;
  double PesoVivo = 0, PrecoPeso = 0;
  bool PesoDaBalanca = false, BalancaOnline = false;
  // Tipos 8, 10 e 11.
  std::string Codigo, Erro;
  bool Ocupado = false;

  bool Aberto() const override { return Tipo != TTipoModal::Fechado; }
  void Abrir(TTipoModal tipo, const std::string &titulo, const std::string &texto);
  void Fechar() override { Tipo = TTipoModal::Fechado; }
  bool KeyDown(int tecla) override;
  void KeyPress(const std::string &c) override;
  void MouseDown(int x, int y) override;
  void Paint(TCanvas &c, int w, int h) override;

  // Caixa e botões (a pintura e o clique usam os mesmos).
  TRect Caixa(int w, int h) const;
  TRect BotaoCancelar(int w, int h) const;
  TRect BotaoConfirmar(int w, int h) const;

  // O que o campo de código mostra (no tipo 8, a senha vira pontos) e os textos dos botões.
  std::string TextoDoCodigo() const;
  std::string TextoConfirmar() const;
  std::string TextoCancelar() const;

private:
  bool Maduro() const; // passou meio segundo desde a abertura (o Enter do leitor não fecha)
  void Confirmar();
  void PaintSemCadastro(TCanvas &c, const TRect &cx);
  bool TemValor() const {
    return Tipo == TTipoModal::CancelarVenda || Tipo == TTipoModal::ItemAvulso || Tipo == TTipoModal::PrecoDigitado ||
           Tipo == TTipoModal::Transferir;
  }
  bool TemCodigo() const {
    return Tipo == TTipoModal::Liberacao || Tipo == TTipoModal::CupomDesconto || Tipo == TTipoModal::F7Trancado;
  }
  int w_ = 0, h_ = 0; // tamanho da última pintura, para o clique
};
