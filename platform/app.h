// A aplicação: inicia o vídeo, roda o laço de mensagens (eventos, timers e pintura na thread principal),
// o laço modal aninhado e o "processar mensagens pendentes" das esperas.
#pragma once
#include <cstdint>
#include <exception>
#include <functional>
#include <string>

namespace plat {

class Form;

namespace app {
// Inicia o SDL com vídeo. false sem tela (sem DISPLAY) ou quando o SDL falha; erro diz por quê.
bool Initialize(std::string &erro);
// Modo sem tela: janelas sem SDL, pintura só fora da tela. Os testes usam.
void InitializeHeadless();
bool Headless();
void Shutdown();

// Roda o laço de mensagens até Terminate.
void Run();
void Terminate();
bool Terminated();
// Trata o que estiver na fila (eventos, timers vencidos, pintura) e volta sem esperar.
void ProcessMessages();
// Joga fora as teclas, os caracteres e os cliques que esperam na fila (digitados durante uma espera que
// travou o laço), para que nenhum deles responda a uma tela que ainda não apareceu.
void DiscardInput();
// Laço aninhado: trata eventos, timers e pintura até que pronto() seja verdadeiro ou a aplicação termine. Para no
// evento que tornou pronto() verdadeiro: os que vêm depois dele na fila ficam para quem recebe o teclado depois.
void RunModal(const std::function<bool()> &pronto);
// Depois de uma janela modal fechada (escondida e fora de SetModalForm): o teclado volta a dona, se à vista, na
// hora. A tecla que a fechou, se ainda está descendo, não chega a ninguém (nem as repetições nem a subida, por mais
// que fique apertada); as teclas que ficaram na fila da modal vão para a dona, na ordem.
void GiveKeyboardBack(Form &fechada, Form *dona);

int ScreenWidth();
int ScreenHeight();

// Põe uma função para rodar na thread principal (segura a partir de qualquer thread).
void PostToMainThread(std::function<void()> f);

// Registro interno das janelas para o despacho de eventos.
void RegisterForm(Form *f);
void UnregisterForm(Form *f);
// Enquanto houver uma janela modal, teclas, cliques e pedidos de fechar das outras são descartados (timers,
// pintura e postados seguem). Devolve a modal de antes, para quem a abriu restaurar.
Form *SetModalForm(Form *f);
// A janela visível mais recente que não é a dada (a dona natural de uma modal); nullptr sem nenhuma.
Form *FrontForm(const Form *exceto);
// Timers vencidos disparam agora (o laço chama; os testes chamam depois de avançar o relógio de teste).
void FireDueTimers();
} // namespace app

// Timer do laço de mensagens: dispara na thread principal, no seu intervalo, medido por GetTickCount64.
class Timer {
public:
  Timer(uint32_t intervaloMs, std::function<void()> aoDisparar, bool ligado = false);
  ~Timer();
  Timer(const Timer &) = delete;
  Timer &operator=(const Timer &) = delete;
  void SetEnabled(bool ligado);
  bool Enabled() const { return ligado_; }
  void SetInterval(uint32_t ms);
  uint32_t Interval() const { return intervalo_; }
  std::function<void()> OnTimer;

  // Uso interno do laço.
  uint64_t Due() const { return proximo_; }
  void Fire();

private:
  uint32_t intervalo_;
  bool ligado_ = false;
  uint64_t proximo_ = 0;
};

// Exceção que escapa de um tratador de evento, timer ou pintura: vai para este gancho e o laço continua.
// Sem gancho, ela sobe e encerra o laço.
namespace app {
void SetExceptionHandler(std::function<void(const std::exception &)> gancho);
// A caixa de erro padrão (errorbox.h), modal: volta quando fechada. Sem tela, ou com outra caixa de erro já
// aberta (um erro que se repete não empilha caixas), a mensagem vai só para a saída de erro.
void ShowErrorBox(const std::string &titulo, const std::string &texto);
} // namespace app

// Bipe de alerta (código desconhecido). Sem som disponível, não faz nada.
void Beep();
bool SetClipboardText(const std::string &texto);
std::string ClipboardText();

} // namespace plat
