// A tela da cozinha: por conta aberta, os itens que faltam preparar de um setor, o mais antigo primeiro; o toque
// passa o item de "novo" a "preparando" a "pronto", e "Tudo pronto" fecha o ticket. Lê só a foto do fio do salão
// e escreve só pelas marcações de usalao.
#pragma once
#include "panels/upainel.h"
#include "restaurant/usalao.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class TPainelKds : public TPainel {
public:
  std::string setor = "Cozinha";
  std::vector<std::string> setores; // os outros setores
  std::string loja;
  // O que o cozinheiro acabou de tocar (id do item, ou "conta:" + id da conta) → estado e o tique do toque. Vale
  // até chegar uma foto cuja carga começou depois do toque.
  struct TToque {
    std::string estado;
    uint64_t tique = 0;
  };
  std::map<std::string, TToque> sobreposicao;
  int rolagem = 0; // px: um ticket mais alto que a tela rola para cada item poder ser tocado
  int altura_conteudo = 0;
  std::function<void()> AoSair;

  // ---- retângulos da última pintura ----
  struct TAlvo {
    TAlvo(TRect ret, int a, std::string i = {}, std::string e = {}, std::vector<std::string> d = {})
        : r(ret), acao(a), id(std::move(i)), estado(std::move(e)), ids(std::move(d)) {}
    TRect r;
    int acao; // 1 sair, 2 aba do setor, 3 item, 4 tudo pronto
    std::string id, estado;
    std::vector<std::string> ids; // os itens que o ticket mostrou
  };
  std::vector<TAlvo> Alvos;

  // O botão que desceu sobre um ticket: subindo parado é o toque no alvo de quando desceu; passando do limiar
  // arrasta a rolagem e não toca nada.
  struct TPressao {
    bool ativa = false, rolando = false;
    int x = 0, y = 0, rolagem = 0;
    std::optional<TAlvo> alvo; // nenhum: desceu fora de item e de botão
  };
  TPressao pressao;
  static constexpr int kLimiarArrasto = 12; // px: o tremor de um dedo na tela de toque não vira arrasto

  void Abrir(const std::string &nomeLoja);
  void Fechar() override;
  void CliqueFora() override {}
  void Paint(TCanvas &c, int w, int h) override;
  bool KeyDown(int tecla) override;
  void KeyPress(const std::string &) override {}
  void MouseDown(int x, int y) override;
  bool MouseMove(int x, int y) override;
  void MouseUp(int x, int y) override;
  bool MouseWheel(int delta) override;

  // Os tickets como a tela os mostra: a sobreposição aplicada, os prontos fora, os vazios fora.
  TKdsTickets TicketsMostrados(const TKdsTickets &foto, uint64_t inicioCarga);

private:
  void Acionar(const TAlvo &a);
};

// A cor da cabeça do ticket pelos minutos de espera: verde abaixo de 10, âmbar de 10 a 19, vermelho de 20.
uint32_t CorEspera(int minutos);
