// Os botões de teste do servidor: registro das requisições, falhas armadas por rota para as próximas N
// chamadas, pedidos em curso, contadores por função e o "Date" bruto. Sem trava própria: quem usa guarda com a do
// servidor.
#pragma once
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace backend {

struct TFalhaArmada {
  std::string metodo;  // "" ou "*" = qualquer
  std::string caminho; // exato; "*" no fim = prefixo; com "?" compara também a query decodificada
  int vezes = 1;
  int status = 0;
  std::string corpo;
  int atrasoMs = 0;
  bool recusar = false;       // fecha a conexão sem responder e sem fazer nada
  bool resetar = false;       // derruba a conexão com RST, sem fazer nada
  bool gravarECortar = false; // faz a escrita e derruba a conexão antes de responder
  std::string contem;         // "" ou um pedaço que a query decodificada tem de conter ("offset=2000")
};

class TControles {
public:
  void Armar(const TFalhaArmada &f) { falhas_.push_back(f); }
  // Consome uma chamada da primeira falha que casa com o pedido.
  bool Tomar(const std::string &metodo, const std::string &caminho, const std::string &consulta, TFalhaArmada &f);
  void Registrar(const nlohmann::json &entrada);
  nlohmann::json Log() const { return log_; }
  void Contar(const std::string &funcao) { ++chamadas_[funcao]; }
  nlohmann::json Chamadas() const;
  // Pedidos que chegaram e ainda não terminaram (um atraso armado os segura): o teste sabe quando um POST
  // está preso no servidor e quando ele acabou.
  void Entrou() { ++emCurso_; }
  void Saiu() { --emCurso_; }
  int EmCurso() const { return emCurso_; }
  void DataBruta(const std::string &v) { dataBruta_ = v; }
  const std::string &DataBruta() const { return dataBruta_; }
  // Além do log em memória, cada entrada vira uma linha deste arquivo ("" = nenhum).
  void ArquivoLog(const std::string &caminho) { arquivoLog_ = caminho; }
  void LimparLog() { log_ = nlohmann::json::array(); }
  void LimparFalhas() { falhas_.clear(); }
  void Limpar();

private:
  std::vector<TFalhaArmada> falhas_;
  nlohmann::json log_ = nlohmann::json::array();
  std::map<std::string, int> chamadas_;
  std::string dataBruta_;
  std::string arquivoLog_;
  int emCurso_ = 0;
};

TFalhaArmada FalhaDeJson(const nlohmann::json &j);

} // namespace backend
