// O caminho de uma chamada ao servidor: a tabela, a função, a rota do auth ou da API, e a query com cada valor
// codificado uma só vez, no único codificador do caixa. Os parâmetros saem na ordem em que foram postos.
#pragma once
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

// Percentual de URL: letras ASCII, dígitos, "-", "." e "_" ficam; todo outro byte do texto (UTF-8) vira "%" e
// dois hexadecimais maiúsculos. Todo valor que entra numa query passa por aqui.
std::string CodificarUrl(std::string_view texto);
// O mesmo, com ":" também livre: um carimbo comum ("2025-02-28T23:57:00+00:00") vai igual, só o "+" codificado.
std::string CodificarCarimbo(std::string_view texto);

class TCaminho {
public:
  static TCaminho Tabela(std::string_view tabela); // "/rest/v1/<tabela>"
  static TCaminho Rpc(std::string_view funcao);    // "/rest/v1/rpc/<funcao>"
  static TCaminho Auth(std::string_view rota);     // "/auth/v1/<rota>"
  static TCaminho Api(std::string_view rota);      // "/api/<rota>"

  // Colunas (com os embutidos), ordem e conflito são texto do programa, não valores: vão como estão escritos.
  TCaminho &Select(std::string_view colunas);
  TCaminho &Order(std::string_view ordem); // "id", "atualizado_em.asc,id.asc"
  TCaminho &OnConflict(std::string_view colunas);
  TCaminho &Limit(long long n);
  TCaminho &Offset(long long n);

  // Filtros: <coluna>=<operador>.<valor>, com o valor codificado.
  TCaminho &Filtro(std::string_view coluna, std::string_view operador, std::string_view valor);
  TCaminho &Eq(std::string_view coluna, std::string_view valor) { return Filtro(coluna, "eq", valor); }
  // Filtro de carimbo, codificado por CodificarCarimbo.
  TCaminho &FiltroCarimbo(std::string_view coluna, std::string_view operador, std::string_view carimbo);
  TCaminho &EhNulo(std::string_view coluna) { return Filtro(coluna, "is", "null"); }
  // <coluna>=in.(a,b); um valor com vírgula, parêntese, aspas ou barra invertida vai entre aspas, para não partir a
  // lista.
  TCaminho &In(std::string_view coluna, std::initializer_list<std::string_view> valores);
  TCaminho &In(std::string_view coluna, const std::vector<std::string> &valores);

  // or=(<coluna>.is.null,<coluna>.eq.<valor>): a linha sem dono ou a deste valor; o valor citado como no In.
  TCaminho &NuloOuIgual(std::string_view coluna, std::string_view valor);

  // A página seguinte de uma ordem por (a, b), depois da linha (va, vb): or=(a.gt."va",and(a.eq."va",b.gt."vb")). Os
  // valores vão entre aspas, como o PostgREST pede num grupo ("." e ":" de um carimbo são reservados ali).
  TCaminho &DepoisDe(std::string_view a, std::string_view va, std::string_view b, std::string_view vb);

  // Um parâmetro simples (auth e API): <nome>=<valor codificado>.
  TCaminho &Param(std::string_view nome, std::string_view valor);

  const std::string &Texto() const { return texto_; }

private:
  explicit TCaminho(std::string base) : texto_(std::move(base)) {}
  TCaminho &Acrescentar(std::string_view nome, std::string_view valorPronto);
  std::string texto_;
  bool temQuery_ = false;
};
