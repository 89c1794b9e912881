// O catálogo vindo do servidor: a carga completa em páginas e as buscas de um código ou GTIN que o caixa não
// conhece. Só o fio principal chama.
#pragma once
#include <functional>
#include <string>
#include <string_view>

// Chamado depois de cada página da carga completa com o número de linhas lidas até ali (a tela de carga).
void DefinirProgressoCatalogo(std::function<void(int)> aoProgresso);

// Carga completa, em páginas de 1000. Com linhas, troca a lista, a loja e a marca juntas; qualquer falha no
// caminho deixa o catálogo como estava, com o motivo em erro. quantidade = produtos na lista ao voltar.
bool BaixarCatalogo(int &quantidade, std::string &erro);
// Códigos de 6 dígitos ou mais que o caixa não achou: pergunta ao servidor (3 s); true quando algum produto
// veio e entrou na lista (pelo id: substitui o mesmo id, senão acrescenta).
bool BuscarCodigosServidor(std::string_view codigo);
// Código de barras de 8, 12, 13 ou 14 dígitos: pergunta ao serviço de GTIN; true quando o produto entrou.
bool BuscarGtin(std::string_view codigo);
