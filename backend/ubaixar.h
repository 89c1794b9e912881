// A área de download do fabricante no substituto: "versao.json" e o executável de cada canal ("" ou "teste"),
// publicados e retirados pelos botões de teste; 404 enquanto nada foi publicado.
#pragma once
#include <map>
#include <nlohmann/json.hpp>
#include <string>

namespace backend {

struct TRespostaBaixar {
  int status = 404;
  std::string corpo;
  std::string local;  // Location de um 302
  long cortarEm = -1; // >= 0: a conexão cai depois desses bytes do corpo
};

class TAreaBaixar {
public:
  // {"canal": ""|"teste", "arquivo": caminho, "versao", "tamanho" (padrão o real; 0 vale), "sha1" (padrão o real),
  //  "redirecionar": URL do 302 do executável, "cortarEm": bytes antes da queda}. false com o motivo.
  bool Publicar(const nlohmann::json &corpo, std::string &erro);
  void Retirar(const std::string &canal);
  void Limpar() { canais_.clear(); }
  // GET /baixar/tarvio-lite/[teste/]linux-x86_64/{versao.json,tarvio-nativo}; false fora da área.
  bool Servir(const std::string &caminho, TRespostaBaixar &r) const;

private:
  struct TPublicacao {
    std::string versaoJson, bytes, redirecionar;
    long cortarEm = -1;
  };
  std::map<std::string, TPublicacao> canais_;
};

} // namespace backend
