// A leitura da query string no jeito do PostgREST: select= (com embutidos), filtros, or=(...), order=,
// limit, offset e on_conflict. Só lê; quem confere colunas e monta o SQL é urest.
#pragma once
#include "backend/uerro.h"

#include <string>
#include <utility>
#include <vector>

namespace backend {

using TParams = std::vector<std::pair<std::string, std::string>>;

struct TSelecao {
  std::string nome;  // coluna, "*" ou tabela embutida
  std::string alias; // nome na resposta ("" = nome)
  bool embutido = false;
  std::vector<TSelecao> filhos;
};

struct TFiltro {
  bool grupo = false; // and/or com filhos
  bool ou = false;
  bool negado = false;
  std::string coluna, op, valor;
  std::vector<std::string> lista; // in.(...)
  std::vector<TFiltro> filhos;
};

struct TOrdem {
  std::string coluna;
  bool desc = false;
  int nulos = 0; // 0 = padrão do PostgreSQL, 1 = nullsfirst, 2 = nullslast
};

struct TConsulta {
  std::vector<TSelecao> selecao; // vazio = "*"
  std::vector<TFiltro> filtros;  // juntos em AND
  std::vector<TOrdem> ordem;
  long long limite = -1;
  long long deslocamento = 0;
  std::vector<std::string> conflito;
};

bool LerConsulta(const TParams &params, TConsulta &c, TErroPg &erro);
bool LerSelecao(const std::string &texto, std::vector<TSelecao> &sel, TErroPg &erro);

// Decodifica %XX e "+" (espaço), como um servidor HTTP faz com a query string.
std::string DecodificarUrl(const std::string &s, bool maisEhEspaco);
// Parte em cada sep (partes vazias ficam).
std::vector<std::string> Separar(const std::string &texto, char sep);
// Separa "a=1&b=2" em pares já decodificados, na ordem.
TParams SepararQuery(const std::string &query);

} // namespace backend
