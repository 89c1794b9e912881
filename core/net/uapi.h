// O único cliente HTTP do caixa: o backend REST (tabelas, funções, auth) e a API própria, por HTTPS.
// Chamadas do fio principal rodam num TFioChamada com prazo; depois de uma falha o fio principal fica 60 s sem rede.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// A chave pública do backend (vai em "apikey" e como Bearer enquanto não há token).
extern const char *const kChavePublica;

// Uma chamada completa: entradas e, com Token, o token exato a mandar.
struct TChamada {
  bool ApiPropria = false; // API própria ("/api/..."); senão o backend REST
  std::string Metodo = "GET";
  std::string Caminho;
  std::string Corpo;  // vazio = sem corpo
  std::string Prefer; // vazio = sem "Prefer" (só REST)
  int TempoMs = 30000;
  // Sem valor: o token atual da sessão. Vazio: a chave pública (REST) ou "Bearer " sozinho (API).
  std::optional<std::string> Token;
  // Vai mesmo dentro dos 60 s sem rede: a única leitura que confere um envio cuja resposta se perdeu.
  bool MesmoSemRede = false;
};

struct TResultado {
  bool Ok = false; // troca HTTP completa com status aceito
  std::string Resposta;
  int Status = 0;
  std::string Erro;
};

// Fio principal: roda num TFioChamada com prazo. Outros fios: direto, com conexão limitada a 20 s.
TResultado Chamar(const TChamada &c);

// Para as rotinas no formato Booleano + saídas: monta a chamada e entrega o resultado nas saídas.
TChamada MontarChamada(bool apiPropria, const std::string &metodo, const std::string &caminho, const std::string &corpo,
                       const std::string &prefer, int tempoMs);
bool EntregarResultado(TResultado r, std::string &resposta, int &status, std::string &erro);

bool ChamarRest(const std::string &metodo, const std::string &caminho, const std::string &corpo,
                const std::string &prefer, int tempoMs, std::string &resposta, int &status, std::string &erro);
bool ChamarApi(const std::string &metodo, const std::string &caminho, const std::string &corpo, int tempoMs,
               std::string &resposta, int &status, std::string &erro);
// 30000 ms.
bool ChamarRestPadrao(const std::string &metodo, const std::string &caminho, const std::string &corpo,
                      const std::string &prefer, std::string &resposta, int &status, std::string &erro);
// 45000 ms.
bool ChamarApiPadrao(const std::string &metodo, const std::string &caminho, const std::string &corpo,
                     std::string &resposta, int &status, std::string &erro);
// ChamarRestPadrao sem prefer; o erro fica em UltimoErro (vazio depois de um sucesso).
bool ChamarRestGuardando(const std::string &metodo, const std::string &caminho, const std::string &corpo,
                         std::string &resposta, int &status);
std::string UltimoErro();
// Uma chamada montada (com o token que ela mesma traz), deixando o erro em UltimoErro como a de cima.
TResultado ChamarGuardando(const TChamada &c);

// Registra o fio atual como o fio principal (da tela). main() e os testes chamam no começo.
void DefinirFioPrincipal();
bool NoFioPrincipal();

// O que as chamadas aprendem da rede e mudam sozinhas, de qualquer fio; lido e trocado inteiro (a partida, o
// autoteste de IPv6 e os testes).
struct TEstadoRede {
  uint32_t MarcaSemRede = 0; // tick (GetTickCount) da última falha; 0 = nenhuma
  uint64_t ReservaAte = 0;   // até este tick (GetTickCount64) os dois serviços vão pelo endereço IP fixo
  bool UsarIPv6 = false;     // tenta IPv6 primeiro na próxima conexão
};
TEstadoRede EstadoRede();
void DefinirEstadoRede(const TEstadoRede &e);
// Uma resposta (ok) limpa a marca de falha; uma falha a põe no tick de agora.
void MarcarRede(bool ok);

// Como o fio principal espera as suas chamadas; quem muda troca os dois juntos (o login automático, durante a
// entrada, e de volta ao padrão depois).
struct TEsperaPrincipal {
  int LimiteEspera = 0;            // prazo (ms) quando > 0 e menor que o da chamada; 0 = o da chamada
  std::function<void()> AoEsperar; // a cada volta da espera (o login automático repinta a tela de carga)
};
TEsperaPrincipal EsperaPrincipal();
void DefinirEsperaPrincipal(TEsperaPrincipal e);

// Erro de resolução de nome: o que leva os dois serviços ao endereço fixo.
bool ErroDeDns(const std::string &erro);

// Endereços base (https://host[:porta]) e o arquivo de CAs; vazio em Ca = os CAs do sistema.
// Lidos uma vez de TARVIO_REST_URL, TARVIO_API_URL, TARVIO_IP_RESERVA e TARVIO_CA; DefinirEnderecos troca (testes).
struct TEnderecos {
  std::string Rest;
  std::string Api;
  std::string Reserva; // vazio = sem reserva: uma falha de nome fica sendo a resposta
  std::string Ca;
};
TEnderecos Enderecos();
void DefinirEnderecos(const TEnderecos &e);

// Espera os fios abandonados terminarem (fim do programa e testes). Cada um termina no seu próprio tempo.
void EsperarFiosAbandonados();
