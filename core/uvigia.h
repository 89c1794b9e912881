// O que o caixa lembra da própria saúde para o suporte: os últimos eventos (também em "eventos.log"), o vigia
// que percebe a thread principal parada há mais de 4 s ("travas.log"), a marca de sessão "aberto.flag", os erros
// de fundo e o diagnóstico da janela. Tudo na pasta de dados; as funções servem a qualquer thread.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string>
#include <thread>

// ---- registro de eventos ----

// Guarda o evento (aparado; vazio não conta) na lista dos últimos 40 e acrescenta a "eventos.log".
// Urgente pede ao suporte o relatório já.
void RegistrarEvento(const std::string &texto, bool urgente = false);
// Nome da classe de uma exceção, como aparece nos registros ("std::runtime_error").
std::string NomeClasse(const std::exception &e);
// A lista, uma linha "dd/mm hh:nn:ss <texto>" por evento, cada uma terminada em "\n"; vazia sem eventos.
std::string ListarEventos();
// A última trava, "dd/mm hh:nn:ss <texto>"; vazia quando nunca travou.
std::string UltimaTravaTexto();
// O pedido de relatório já (eventos urgentes e travas); lido e apagado de uma vez.
bool TomarRelatarJa();
// Erros de fundo (os 30 últimos, "aaaa-mm-dd hh:nn:ss <texto>" na hora do servidor), também como evento "fundo: ".
void RegistrarErroFundo(const std::string &texto);
std::string ErrosFundo();
// "aaaa-mm-dd hh:nn:ss <texto>" ao fim do arquivo da pasta de dados; erros de arquivo são ignorados.
void AnexarLinhaLog(const std::string &arquivo, const std::string &texto);

// ---- vigia de travamentos ----

// Batida de vida da thread principal, com o nome do que ela está fazendo; também rearma o vigia.
void SinalDeVida(const std::string &nome);
std::string AtividadeAtual();
// Arma o vigia (a batida é agora) e inicia a thread dele uma vez por processo. A janela de venda chama.
void IniciarVigia();
// Sem a janela de venda ninguém bate: o vigia descansa e uma trava em aberto se fecha sem registro.
void DesarmarVigia();
// Termina a thread do vigia e espera por ela (fim do processo; IniciarVigia pode iniciá-la de novo).
void PararVigia();
// "travas.log" e a última trava do relatório; também pede o relatório já.
void GravarTrava(const std::string &texto);

// O vigia: a cada 500 ms, uma batida mais velha que 4000 ms é trava, registrada uma vez, e a volta também.
// Só relata, nunca interrompe a thread principal.
class TFioVigia {
public:
  static constexpr uint64_t IntervaloMs = 500;
  static constexpr uint64_t LimiteMs = 4000;

  TFioVigia() = default;
  ~TFioVigia();
  TFioVigia(const TFioVigia &) = delete;
  TFioVigia &operator=(const TFioVigia &) = delete;

  void Iniciar();
  void Terminar();
  bool Rodando() const { return fio_.joinable(); }
  // Uma rodada na thread de quem chama; só com a thread parada (o estado da trava é dela).
  void Rodada();
  // Pede à thread uma rodada já e espera ela acabar (testes, sem esperar os 500 ms).
  void RodarAgora();

private:
  void Executar();

  // Da thread do vigia, fora da trava comum.
  bool travado_ = false;
  uint64_t inicioTick_ = 0;
  std::string inicioAtividade_;

  std::mutex m_;
  std::condition_variable cv_;
  bool terminar_ = false;
  uint64_t pedidas_ = 0, feitas_ = 0;
  std::thread fio_;
};

// ---- sessão e janela ----

// Na partida: denuncia a sessão anterior que não fechou e grava "aberto.flag" de novo.
void AbrirSessao(const std::string &versao);
// Na saída normal: "fechou normal" em "eventos.log" e apaga "aberto.flag".
void FecharSessao();
// Linha de diagnóstico da janela, só enquanto "diag-janela.ligar" existe na pasta de dados.
void DiagJanela(const std::string &texto);
