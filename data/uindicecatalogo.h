// Índice de uma chave de texto dos produtos (código normalizado, código de balança, id...): cada chave guarda
// todas as suas posições na lista, em ordem crescente, para a busca responder a menor, como a varredura.
// Tabela de espalhamento aberta; a chave não fica guardada: confere-se na própria lista.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "data/ucatalogo.h"

// A chave do produto: uma vista do próprio produto ou do texto montado em memoria.
using TFuncaoChave = std::string_view (*)(const TProduto &p, std::string &memoria);

// As posições de uma chave: a primeira (a menor) e as outras, em ordem; primeira -1 = chave ausente.
struct TAchados {
  int primeira = -1;
  const std::vector<int> *outras = nullptr;
};

class TIndiceChaves {
public:
  // vaziaConta: a chave vazia também é indexada (o id, na mescla); senão produto de chave vazia fica de fora.
  TIndiceChaves(TFuncaoChave chave, bool vaziaConta) : chave_(chave), vaziaConta_(vaziaConta) {}

  void Limpar(size_t previstos);
  void Por(const std::vector<TProduto> &lista, int pos);
  // Tira a posição da chave que o produto da posição tem agora (antes de trocá-lo).
  void Tirar(const std::vector<TProduto> &lista, int pos);
  TAchados Procurar(const std::vector<TProduto> &lista, std::string_view chave) const;

private:
  struct TVaga {
    uint64_t hash = 0;
    int32_t primeira = -1; // -1 livre; -2 apagada (a chave perdeu todas as posições)
    int32_t outras = -1;   // índice em outras_, -1 = nenhuma
  };
  size_t Achar(const std::vector<TProduto> &lista, std::string_view chave, uint64_t h) const;
  void Crescer();

  TFuncaoChave chave_;
  bool vaziaConta_;
  std::vector<TVaga> vagas_;
  std::vector<std::vector<int>> outras_;
  size_t usadas_ = 0; // vivas e apagadas
};
