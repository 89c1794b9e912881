// O catálogo vindo do servidor: a carga completa em páginas e as buscas de um código ou GTIN que o caixa não
// conhece. Só o fio principal chama, menos BaixarCargaCatalogo.
#pragma once
#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "data/ucatalogo.h"
#include "data/ujanela.h"

// Chamado depois de cada página da carga completa com o número de linhas lidas até ali (a tela de carga).
void DefinirProgressoCatalogo(std::function<void(int)> aoProgresso);

// Uma carga completa baixada, ainda fora da lista.
struct TCargaCatalogo {
  std::string empresa;
  std::vector<TProduto> produtos;
  std::string cursor;            // o carimbo mais novo
  int64_t comeco = kSemInstante; // o relógio do servidor quando a descida começou (TComecoNoServidor)
  TCarimbosDaLista carimbos;     // o de cada linha: a sincronia não entrega de novo o que veio aqui
};
// A descida em páginas de 1000 em ordem de id, cada uma depois do último id da anterior (um produto apagado no meio
// não tira outro do lugar), de qualquer fio; parar pede que não busque outra página. false com o motivo.
bool BaixarCargaCatalogo(const std::string &empresa, TCargaCatalogo &carga, std::string &erro,
                         const std::atomic<bool> *parar = nullptr);
// Carga completa, em páginas de 1000. Com linhas, troca a lista, a loja e a marca juntas; qualquer falha no
// caminho deixa o catálogo como estava, com o motivo em erro. quantidade = produtos na lista ao voltar.
bool BaixarCatalogo(int &quantidade, std::string &erro);
// Códigos de 6 dígitos ou mais que o caixa não achou: pergunta ao servidor (3 s); true quando algum produto
// veio e entrou na lista (pelo id: substitui o mesmo id, senão acrescenta).
bool BuscarCodigosServidor(std::string_view codigo);
// Código de barras de 8, 12, 13 ou 14 dígitos: pergunta ao serviço de GTIN; true quando o produto entrou.
bool BuscarGtin(std::string_view codigo);
