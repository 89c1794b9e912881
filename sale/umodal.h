// O diálogo central da tela de venda. O tipo decide título, entrada, teclas e o que a confirmação faz; a
// resposta volta à janela por AoConfirmar (tipo, código digitado, valor). Tipos: 1 cancelar venda, 2 item
// avulso, 3 preço digitado, 4 produto sem cadastro, 6 cupom esvaziado, 7 peso, 8 liberação, 9 transferir,
// 10 cupom de desconto, 11 F7 trancado.
#pragma once
#include "panels/upainel.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TModal : public TPainel {
public:
  std::function<void(int tipo, const std::string &codigo, double valor)> AoConfirmar;

  int Tipo = 0; // 0 = fechado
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

  bool Aberto() const override { return Tipo != 0; }
  void Abrir(int tipo, const std::string &titulo, const std::string &texto);
  void Fechar() override { Tipo = 0; }
  bool KeyDown(int tecla) override;
  void KeyPress(const std::string &c) override;
  void MouseDown(int x, int y) override;
  void Paint(TCanvas &c, int w, int h) override;

  // Caixa e botões (a pintura e o clique usam os mesmos).
  TRect Caixa(int w, int h) const;
  TRect BotaoCancelar(int w, int h) const;
  TRect BotaoConfirmar(int w, int h) const;

private:
  bool Maduro() const; // passou meio segundo desde a abertura (o Enter do leitor não fecha)
  void Confirmar();
  bool TemValor() const { return Tipo == 1 || Tipo == 2 || Tipo == 3 || Tipo == 9; }
  bool TemCodigo() const { return Tipo == 8 || Tipo == 10 || Tipo == 11; }
  int w_ = 0, h_ = 0; // tamanho da última pintura, para o clique
};
