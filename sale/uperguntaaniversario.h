// A pergunta do aniversário da operadora: um cartão com o campo da data, que some sozinho. Fica com o teclado
// inteiro (dígitos, Backspace, Enter salva, Esc fecha); o clique fora dele passa para baixo.
#pragma once
#include "sale/ucartao.h"

#include <functional>
#include <string>

class TPerguntaAniversario : public TCartaoTemporizado {
public:
  // Enter ou "Salvar": a janela confere os dígitos e grava no servidor.
  std::function<void()> AoSalvar;
  // Quem é perguntada (a operadora da sessão).
  std::function<std::string()> NomeOperadora;

  std::string Digitos, Mensagem; // até 8 dígitos (ddmmaaaa); a frase vermelha embaixo do campo
  uint64_t Proxima = 0;          // tick a partir do qual o relógio pode perguntar
  bool PedidoDemo = false;       // modo de exemplo: pergunta uma vez, logo depois de abrir

  void Mostrar(uint64_t agora, uint64_t duracaoMs) {
    Digitos.clear();
    Mensagem.clear();
    Comecar(agora, duracaoMs);
  }
  bool Contem(int x, int y) const override;
  bool KeyDown(int tecla) override;
  void MouseDown(int x, int y) override;
  void Paint(TCanvas &c, int w, int h) override;
};
