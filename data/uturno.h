// O turno do caixa (do troco inicial à contagem do fechamento), guardado só em arquivos locais para abrir,
// movimentar e fechar sem rede: o arquivo do turno, o número do caixa, os registros do turno que vão para a fila
// (data/ufila.h; o enviador os sobe) e as duas contas do fechamento, feitas a partir da fila. Só o fio principal
// chama.
#pragma once
#include "platform/clock.h"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

struct TTurno {
  bool aberto = false;       // há turno aberto (id não vazio depois de carregar)
  std::string id;            // GUID minúsculo sem chaves
  std::string aberto_em;     // "aaaa-mm-ddThh:nn:ssZ", UTC
  double valor_abertura = 0; // troco inicial
  std::string caixa;         // número do caixa em que o turno abriu
};

// O turno deste caixa; só as rotinas abaixo o mudam.
extern const TTurno &Turno;

// Um movimento de dinheiro do turno, para o resumo do fechamento.
struct TMovTurno {
  std::string tipo;
  std::string motivo;
  plat::TDateTime criado_em = 0; // hora local
  double valor = 0;
};
using TMovsTurno = std::vector<TMovTurno>;

struct TResumoTurno {
  double vendas_dinheiro = 0; // pagamentos em dinheiro, também das vendas canceladas
  double reforcos = 0;
  double sangrias = 0;
  double despesas = 0;
  double estornos = 0;
  int itens_cancelados = 0;
  int vendas_canceladas = 0;
  double valor_itens_cancelados = 0;
  double valor_vendas_canceladas = 0;
  int notas_emitidas = 0; // NFC-e "autorizada" ou "contingencia"
  double total_notas = 0;
  int vendas = 0;        // vendas do turno não canceladas
  TMovsTurno movimentos; // reforços, sangrias, despesas e estornos, na ordem dos arquivos
};

// As formas do fechamento, nesta ordem em todo vetor de cinco valores (esperado, informado):
// "Dinheiro", "Cartão Débito", "Cartão Crédito", "Voucher", "Pix".
constexpr int kQtdFormas = 5;
using TValoresFormas = std::array<double, kQtdFormas>;
extern const std::array<const char *, kQtdFormas> kFormasFechamento;

// Agora UTC corrigido pelo relógio do servidor, "aaaa-mm-ddThh:nn:ssZ".
std::string AgoraUtcIso();
// Um instante UTC como "aaaa-mm-ddThh:nn:ssZ".
std::string UtcParaIso(plat::TDateTime utc);
// Os 19 primeiros caracteres de um texto ISO como instante UTC; false quando não são data e hora válidas.
bool IsoParaUtc(std::string_view texto, plat::TDateTime &utc);
// Os 19 primeiros caracteres de um texto ISO tomados como UTC, em hora local; frações e fuso são ignorados.
// Texto curto (18 ou menos) ou data inválida dá o agora local corrigido pelo servidor.
plat::TDateTime IsoParaData(std::string_view texto);

// Os nomes na fila da abertura e do fechamento de um turno. O id vem do arquivo do turno ou de um registro
// da fila: passa por NomeParaArquivo, para nunca apontar fora da pasta.
std::string NomeAbertura(const std::string &turnoId);
std::string NomeFechamento(const std::string &turnoId);

// "caixa.txt": o número do caixa deste computador. Vazio quando não há.
std::string LerNumeroCaixa();
// A regra do campo da tela de abertura, para todo número que chega ao "caixa.txt" (ele vai a registros, cupons e
// nomes de arquivo): já aparado, não vazio, até 20 caracteres, todos imprimíveis (UTF-8 válido).
constexpr std::size_t kMaxCaracteresNumeroCaixa = 20;
enum class TRecusaNumeroCaixa { Nenhuma, Vazio, Longo, NaoImprimivel };
TRecusaNumeroCaixa ConferirNumeroCaixa(const std::string &numero);
bool GravarNumeroCaixa(const std::string &numero, std::string *erro = nullptr);

// Lê "turno-<empresa_id>.json" da loja da sessão; true com turno aberto. Um turno aberto cuja abertura não
// está na fila (queda entre gravar o turno e a abertura) tem a abertura regravada a partir do arquivo do turno;
// um turno cujo fechamento já está na fila conta como fechado.
bool CarregarTurno();
// Grava o arquivo do turno a partir de Turno e da sessão.
bool GravarTurno(bool fechado, std::string *erro = nullptr);
// Abre um turno novo: primeiro o arquivo do turno, depois a abertura na fila. False (nada aberto) quando o
// arquivo do turno não grava; quando só a abertura falha, o turno fica aberto, dá true e erro diz o que houve
// (ela é regravada no próximo CarregarTurno ou no fechamento).
bool AbrirTurno(const std::string &caixa, double valorAbertura, std::string *erro = nullptr);
// Movimento do turno aberto na fila ("reforco", "sangria", "despesa", "estorno", "cancelamento_item",
// "cancelamento_venda"). Sem turno aberto não grava: o servidor nunca aceitaria um movimento sem turno.
bool RegistrarMovimento(const std::string &tipo, const std::string &motivo, double valor, std::string *erro = nullptr);
// O mesmo com o id dado: gravar de novo com o mesmo id regrava o mesmo movimento, nunca soma um segundo.
bool RegistrarMovimentoComId(const std::string &id, const std::string &tipo, const std::string &motivo, double valor,
                             std::string *erro = nullptr);
// Registro de venda abortada: fica na fila para sempre, ninguém o sobe nem apaga.
bool RegistrarAborto(const std::string &resumo, double valor, std::string *erro = nullptr);

// O que o sistema espera por forma (dinheiro já com troco inicial e movimentos), o fiado, o total das vendas e
// quantas vendas; tudo 0 sem turno aberto. Só conta vendas da loja da sessão, do caixa e do horário do turno.
void CalcularEsperadoFechamento(TValoresFormas &esperado, double &fiado, double &total, int &quantidade);
// O resumo do turno aberto para o relatório de fechamento; vazio sem turno aberto.
void CalcularResumoTurno(TResumoTurno &resumo);
// Fecha o turno: registro de fechamento na fila, arquivo do turno como fechado, Turno.aberto desligado.
// False (turno continua aberto) quando não há turno ou o fechamento não grava.
bool FecharTurno(const TValoresFormas &informado, const TValoresFormas &esperado, std::string *erro = nullptr);
