// Atualização automática: o conferidor que, depois do login, baixa e confere a versão nova do canal, e a troca do
// executável (na partida, num momento parado do caixa ou a pedido da operadora) sem nunca ficar sem um que abra.
#pragma once
#include <cstdint>
#include <string>
#include <thread>

// Estado: 0 nada, 1 baixando, 2 versão nova baixada e conferida.
int EstadoAtualizacao();
// A versão anunciada (cópia).
std::string VersaoBaixada();
// O suporte pediu a atualização ("forcar_atualizacao"): instala com 15 s parado em vez de 5 min.
bool AtualizacaoForcada();
// O canal de teste: pedido pelo suporte, a loja de teste do fabricante ou "canal-teste.txt" ao lado do executável.
bool CanalTeste();
// Voltas completas do conferidor desde a partida (diagnóstico e testes).
int VoltasConferidor();

// Cria e inicia o conferidor uma vez (o login aceito chama); as outras chamadas não fazem nada.
void IniciarConferidor(const std::string &versao);
// Comando do suporte: forçada, teste liga o canal de teste; sem versão pronta, acorda o conferidor.
void PedirVerificacao(bool teste);
// Para o conferidor e espera o fio acabar (fim do programa); um download em curso é abortado.
void PararConferidor();

// 1, 0 ou -1, parte por parte (até cinco) como inteiros; parte que falta ou não é número vale 0.
int CompararVersao(const std::string &a, const std::string &b);
// SHA-1 do arquivo em hex minúsculo; "" quando não dá para ler.
std::string Sha1DoArquivo(const std::string &caminho);
// A pasta de trabalho da atualização: dados + "atualiza/".
std::string PastaAtualiza();
// O endereço do canal (com a barra final): "<base>/baixar/tarvio-lite/[teste/]linux-x86_64/".
std::string UrlAtualizacao();
// "novo.exe" e "novo.json" completos, com o tamanho (quando > 0) e o SHA-1 conferidos; versao a do "novo.json".
bool NovoProntoValido(std::string &versao);
// GET https em fluxo para destino (criado de novo); cortado além de limiteBytes ou quando o conferidor para. Falha
// apaga destino. true só com o status final 200.
bool BaixarArquivo(const std::string &url, const std::string &destino, uint64_t limiteBytes);

// A troca: true quando a cópia nova foi iniciada (este processo então encerra como num fechamento normal).
bool AplicarAtualizacao(const std::string &versaoAtual);
// Os passos de arquivo da troca: novoExe copiado para "<exe>.novo" com o modo de exe, fsync e SHA-1 conferido,
// exe ligado como "<exe>.velho", "<exe>.novo" renomeado por cima de exe, fsync da pasta. Uma falha não deixa
// "<exe>.novo" e não toca exe. DesfazerTroca põe "<exe>.velho" de volta.
bool TrocarExecutavel(const std::string &exe, const std::string &novoExe, const std::string &sha1, std::string &erro);
void DesfazerTroca(const std::string &exe);
// Apaga as sobras de uma troca anterior e tenta a troca.
bool LimparEAplicarAtualizacao(const std::string &versaoAtual);
inline bool InstalarAtualizacao(const std::string &versaoAtual) {
  return LimparEAplicarAtualizacao(versaoAtual);
}
// Na partida, antes da trava de instância única: a cópia iniciada por uma troca espera a anterior acabar (até 60 s).
void EsperarCopiaAnterior();
// O passo da partida (a cópia nova também passa por ele e limpa o "<exe>.velho").
bool AplicarAtualizacaoNaPartida(const std::string &versao);

// O conferidor: espera 20 s, confere e baixa a cada 1800 s (21600 s com versão pronta). As esperas andam em passos
// de 250 ms pelo relógio de ticks (o de teste, nos testes) e acabam na parada ou num pedido de verificação.
class TConferidor {
public:
  explicit TConferidor(std::string versaoAtual);
  ~TConferidor();
  TConferidor(const TConferidor &) = delete;
  TConferidor &operator=(const TConferidor &) = delete;
  void Iniciar();
  void Parar();
  // Uma volta de conferência (o fio chama; os testes também).
  void Rodada();

private:
  void Executar();
  bool EsperarAte(uint64_t prazoTicks);
  std::string versaoAtual_;
  uint64_t inicio_ = 0;
  std::thread fio_;
};

// Testes: o executável que a troca substitui e ao lado do qual ficam "canal-teste.txt" e o "<exe>.velho"
// ("" volta ao de verdade); a base do canal e a loja de teste saem do ambiente (TARVIO_ATUALIZA_URL,
// TARVIO_LOJA_TESTE) e podem ser trocadas aqui. ZerarAtualizacao volta o estado ao da partida.
void DefinirExecutavelAtualizacao(const std::string &caminho);
void DefinirCanalAtualizacao(const std::string &base, const std::string &lojaTeste);
void ZerarAtualizacao();
