// O servidor substituto visto dos testes: sobe bin/tarvio-backend --teste numa porta livre (fork/exec), espera
// ele responder, aperta os botões de /_teste/ e o mata no destrutor. Só entra em programas de teste.
#pragma once
#include <nlohmann/json.hpp>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace standin {

struct Falha {
  int status = 0;
  std::string corpo;
  int atrasoMs = 0;
  bool recusar = false;       // fecha a conexão sem responder (e sem fazer nada)
  bool resetar = false;       // derruba a conexão com RST (sem fazer nada)
  bool gravarECortar = false; // faz a escrita e derruba a conexão antes de responder
};

class TServidorTeste {
public:
  // semente: caminho de um arquivo JSON ou o próprio JSON (começando com "{"); o usuário de teste
  // "caixa@tarvio.test" / "caixa123" sempre existe.
  struct Opcoes {
    bool tls = true;
    std::string semente;
    int vidaTokenSeg = 3600;
  };
  TServidorTeste();
  explicit TServidorTeste(Opcoes o);
  ~TServidorTeste();
  TServidorTeste(const TServidorTeste &) = delete;
  TServidorTeste &operator=(const TServidorTeste &) = delete;

  int Porta() const { return porta_; }
  std::string Url(const std::string &host = "localhost") const; // "https://<host>:<porta>"
  static std::string ArquivoCa();
  static const char *ChavePublica();

  // caminho: exato; "*" no fim casa o prefixo; com "?" casa também a query decodificada. metodo "" = qualquer.
  void FalharProximas(const std::string &metodo, const std::string &caminho, int vezes, Falha f);
  // O mesmo, só para pedidos cuja query decodificada contém o trecho ("offset=2000").
  void FalharProximasContendo(const std::string &metodo, const std::string &caminho, const std::string &trecho,
                              int vezes, Falha f);
  void LimparFalhas();
  void DeslocarData(int segundos);          // desloca o relógio do servidor: "Date", carimbos e validade dos tokens
  void DataBruta(const std::string &valor); // "" = normal
  nlohmann::json Log();                     // lista das requisições registradas
  void LimparLog();
  int Chamadas(const std::string &funcao); // RPC pelo nome, API pelo caminho, "token:password"...
  int EmCurso(); // pedidos que chegaram e ainda não acabaram (presos num atraso armado, por exemplo)
  nlohmann::json Tabela(const std::string &nome); // "auth.usuarios" = os usuários
  // Uma chamada REST de outro aparelho da loja, como o usuário semeado: {status, corpo}.
  nlohmann::json Como(const std::string &usuario, const std::string &metodo, const std::string &caminho,
                      const nlohmann::json &corpo = nullptr, const std::string &prefer = "");
  void Semear(const nlohmann::json &semente);
  // Os produtos inicio..inicio+quantidade-1 do mercado sintético (backend/umercado.h) na loja; carimbo "" = agora.
  void SemearMercado(const std::string &empresaId, int quantidade, int inicio = 0, const std::string &carimbo = "");
  // O serviço de CEP de mentira: "normal", "lento", "pingando", "naojson" ou "enorme".
  void ModoCep(const std::string &modo);
  // Clientes sintéticos (backend/uclientes.h) na loja.
  void SemearClientes(const std::string &empresaId, int quantidade, int inicio = 0);
  void Resetar(); // volta ao estado do início
  // O cliente na maquininha e o banco, numa cobrança (id vazio = a mais nova): "aprovar", "recusar", "pagarPix",
  // "recusarCancelamento", "jaPago"; "lento" segura por ms as respostas das rotas de cobrança. Devolve
  // {ok, id, estado}.
  nlohmann::json Cobranca(const std::string &acao, const std::string &id = "", int ms = 0);

  struct Tokens {
    std::string acesso, refresh, usuarioId;
  };
  Tokens Entrar(const std::string &email, const std::string &senha); // password grant
  void VidaToken(int segundos);
  void RecusarRenovacao(bool sim);
  void DetectarReuso(bool sim);        // refresh reusado derruba a família toda
  void SemRefreshNaResposta(bool sim); // renovação responde sem "refresh_token"
  void RevogarTudo();                  // todo token de acesso e de renovação emitido deixa de valer

  // Uma requisição qualquer (caminho com a query, como vai na linha do pedido). ok = veio resposta.
  struct Resposta {
    bool ok = false;
    int status = 0;
    std::string corpo;
    std::string erro; // do cliente HTTP, quando !ok
    std::vector<std::pair<std::string, std::string>> headers;
    std::string Header(const std::string &nome) const;
    nlohmann::json Json() const;
  };
  using Headers = std::vector<std::pair<std::string, std::string>>;
  Resposta Chamar(const std::string &metodo, const std::string &caminho, const std::string &corpo = "",
                  const Headers &headers = {}, const std::string &host = "localhost");
  // REST/auth com "apikey" e "Authorization: Bearer <token ou chave publicável>", como o caixa manda.
  Resposta Rest(const std::string &metodo, const std::string &caminho, const std::string &corpo = "",
                const std::string &token = "", const std::string &prefer = "");

  std::string UltimoErro() const { return ultimoErro_; } // do último botão que falhou

private:
  nlohmann::json Botao(const std::string &metodo, const std::string &rota, const nlohmann::json &corpo = nullptr);

  Opcoes opcoes_;
  pid_t pid_ = -1;
  int porta_ = 0;
  std::string ultimoErro_;
};

} // namespace standin
