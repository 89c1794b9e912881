// O seletor "Pesquisando cliente e funcionários": a lista das carteiras de funcionários e dos clientes guardados,
// filtrada a cada tecla por nome, celular ou CPF/CNPJ, para a venda escolher quem compra (ou ninguém, ou cadastrar).
#pragma once
#include "panels/upainel.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Uma linha: um funcionário (posição na lista das carteiras) ou um cliente (posição na lista dos clientes).
struct TPickItem {
  bool Funcionario = false;
  int Indice = 0;
};

// 00.000.000/0000-00, 000.000.000-00, outro texto igual, "sem documento" quando vazio.
std::string FormatarDocumento(const std::string &digitos);

class TPainelClientePick : public TPainel {
public:
  // ---- como ficou na última pintura (o mouse usa os mesmos) ----
  std::vector<TRect> RetLinhas;
  TRect RetFechar{}, RetConsumidor{}, RetCadastrar{};
  // ---- estado ----
  int Rolagem = 0;   // pixels, nunca abaixo de 0
  std::string Termo; // UTF-8, no máximo 60 bytes
  int Selecionado = 0;
  std::vector<TPickItem> Linhas;

  std::function<void(bool funcionario, int indice)> OnEscolher;
  std::function<void()> OnConsumidor;
  std::function<void()> OnNovoCliente;

  void Abrir() override;
  // Refaz as linhas com o termo de agora; seleção e rolagem voltam ao topo.
  void Filtrar();
  void Paint(TCanvas &c, int w, int h) override;
  bool KeyDown(int tecla) override;
  void KeyPress(const std::string &caractere) override;
  void MouseDown(int x, int y) override;
  bool MouseMove(int x, int y) override;
  bool MouseWheel(int delta) override;
  bool SobreBotao() const override { return sobreBotao_; }

  struct TGeometria {
    TRect Painel{}, Caixa{}, Lista{}, Fechar{}, Consumidor{}, Cadastrar{};
    std::vector<int> Topos;  // topo de cada linha no conteúdo (sem a rolagem)
    std::vector<int> Secoes; // topo de cada título de seção no conteúdo; -1 sem a seção
    int AlturaConteudo = 0;
  };
  TGeometria Geometria(int w, int h) const;

private:
  uint64_t geracao_ = ~uint64_t(0); // das listas quando as linhas foram feitas
  bool sobreBotao_ = false;
  int w_ = 0, h_ = 0; // da última pintura
  // As listas mudaram debaixo do painel (a sincronia): as posições das linhas não valem mais.
  void Conferir();
  void Escolher(int linha);
};

// Os textos normalizados dos nomes, feitos uma vez por mudança das listas (carga e mescla), não a cada tecla.
const std::vector<std::string> &NomesNormalizadosClientes();
const std::vector<std::string> &NomesNormalizadosFuncionarios();
