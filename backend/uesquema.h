// As tabelas que o servidor substituto expõe em /rest/v1, declaradas uma vez (utabelas.cpp).
// Cada tabela nova é uma declaração: colunas com tipo, chave, únicas e ligações para os embutidos.
#pragma once
#include <string>
#include <vector>

namespace backend {

enum class TTipo { Texto, Numero, Inteiro, Logico, Json, DataHora };

struct TColuna {
  std::string nome;
  TTipo tipo = TTipo::Texto;
  bool obrigatoria = false;    // NOT NULL
  std::string padrao;          // "" sem padrão; "uuid", "agora" ou um literal JSON ("false", "0", "\"ativo\"")
  bool agoraAoAlterar = false; // como um gatilho que carimba atualizado_em a cada PATCH
};

// coluna desta tabela -> tabela alvo (coluna alvo); dá o embutido para-um aqui e para-muitos lá.
struct TEstrangeira {
  std::string coluna, alvo, colunaAlvo = "id";
  bool cascata = false; // ON DELETE CASCADE
};

struct TUnica {
  std::string nome; // nome da restrição nas mensagens ("pedidos_client_ref_key")
  std::vector<std::string> colunas;
  std::string onde; // índice parcial: condição SQL ("status = 'aberta'")
};

struct TTabela {
  std::string nome;
  std::vector<TColuna> colunas;
  std::vector<std::string> chave; // chave primária
  std::vector<TUnica> unicas;
  std::vector<TEstrangeira> estrangeiras;

  const TColuna *Coluna(const std::string &n) const;
  std::string NomeChave() const { return nome + "_pkey"; }
};

// Montagem curta de uma declaração: Tabela("x").Id().Texto("nome").Logico("ativo", "true")...
class TDecl {
public:
  explicit TDecl(std::string nome);
  TDecl &Id(TTipo tipo = TTipo::Texto, std::string padrao = "uuid"); // coluna "id" como chave
  TDecl &Col(std::string nome, TTipo tipo, std::string padrao = "", bool obrigatoria = false);
  TDecl &Texto(std::string nome, std::string padrao = "") { return Col(std::move(nome), TTipo::Texto, padrao); }
  TDecl &Numero(std::string nome, std::string padrao = "") { return Col(std::move(nome), TTipo::Numero, padrao); }
  TDecl &Inteiro(std::string nome, std::string padrao = "") { return Col(std::move(nome), TTipo::Inteiro, padrao); }
  TDecl &Logico(std::string nome, std::string padrao = "") { return Col(std::move(nome), TTipo::Logico, padrao); }
  TDecl &Json(std::string nome, std::string padrao = "") { return Col(std::move(nome), TTipo::Json, padrao); }
  TDecl &DataHora(std::string nome, std::string padrao = "") { return Col(std::move(nome), TTipo::DataHora, padrao); }
  TDecl &Obrigatoria(); // a última coluna declarada
  TDecl &Carimbo();     // a última coluna recebe "agora" em cada alteração
  TDecl &Chave(std::vector<std::string> colunas);
  TDecl &Unica(std::vector<std::string> colunas, std::string onde = "", std::string nome = "");
  TDecl &Liga(std::string coluna, std::string alvo, bool cascata = false);
  operator TTabela() const { return t_; }

private:
  TTabela t_;
};

// Todas as tabelas, na ordem de criação (alvos de ligações antes de quem liga).
const std::vector<TTabela> &Tabelas();
const TTabela *ProcurarTabela(const std::string &nome);

} // namespace backend
