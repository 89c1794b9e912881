// A tela fiscal: cobre a venda enquanto a NFC-e é emitida e mostra o resultado (a chave ou o motivo da recusa). Fica
// com toda tecla e todo clique; só fecha depois do resultado, pelo Enter, pelo Esc ou pelo "Continuar".
#pragma once
#include "panels/upainel.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

enum class TEstadoFiscal { Nada, Emitindo, Autorizada, Falhou };

// Onde cada parte da tela fica numa tela w × h (a pintura e o clique usam a mesma).
struct TGeometriaFiscal {
  TRect Caixa{};
  TRect Continuar{};              // vazio enquanto emite
  std::vector<std::string> Chave; // a chave em linhas de grupos de quatro (só autorizada)
  int AlturaChave = 0;            // a caixa cinza da chave
};

class TTelaFiscal : public TPainel {
public:
  TTelaFiscal();
  ~TTelaFiscal() override;

  // O resultado foi visto (Enter, Esc ou "Continuar"); a janela fecha a tela e solta o que esperava por ela.
  std::function<void()> AoContinuar;

  TEstadoFiscal Estado = TEstadoFiscal::Nada;
  std::string Chave, Mensagem;

  bool Aberto() const override { return Estado != TEstadoFiscal::Nada; }
  void Fechar() override { Estado = TEstadoFiscal::Nada; }
  void Emitindo();
  void Autorizada(const std::string &chave, const std::string &mensagem);
  void Falhou(const std::string &mensagem);
  // A prévia do modo demo: o estado seguinte, com uma chave e uma recusa de exemplo.
  void Exemplo();

  bool KeyDown(int tecla) override;
  void MouseDown(int x, int y) override;
  void Paint(TCanvas &c, int w, int h) override;
  TGeometriaFiscal Geometria(int w, int h) const;

private:
  bool TemResultado() const { return Estado == TEstadoFiscal::Autorizada || Estado == TEstadoFiscal::Falhou; }
  std::unique_ptr<TCanvas> medidor_; // mede a chave fora da pintura
  int w_ = 0, h_ = 0;                // tamanho da tela na última pintura
};
