#include "platform/app.h"

#include "platform/clock.h"
#include "platform/errorbox.h"
#include "platform/keys.h"
#include "platform/window.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xproto.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace plat {
namespace {

bool semTela = true;
bool sdlIniciado = false;
std::atomic<bool> terminado{false};
std::vector<Form *> janelas;
Form *janelaModal = nullptr;
bool caixaDeErroAberta = false;
std::vector<Timer *> timers;
uint32_t eventoPostado = 0;
XErrorHandler erroXAnterior = nullptr;

// O SDL acorda a espera do laço mandando um evento à janela por uma segunda conexão. Se a janela acabou de ser
// destruída pela primeira, o servidor responde BadWindow, e o tratador de sempre do Xlib encerraria o caixa com 1.
int TratarErroX(Display *d, XErrorEvent *e) {
  if (e->error_code == BadWindow && e->request_code == X_SendEvent)
    return 0;
  return erroXAnterior ? erroXAnterior(d, e) : 0;
}
std::function<void(const std::exception &)> ganchoExcecao;

std::mutex travaPostados;
std::deque<std::function<void()>> postados;

ShiftState EstadoDe(uint16_t mod) {
  ShiftState s;
  s.shift = (mod & KMOD_SHIFT) != 0;
  s.ctrl = (mod & KMOD_CTRL) != 0;
  s.alt = (mod & KMOD_ALT) != 0;
  return s;
}

Form *JanelaDoEvento(uint32_t id) {
  for (Form *f : janelas)
    if (f->NativeId() == id)
      return f;
  return nullptr;
}

// A janela que recebe entrada do usuário: com uma modal aberta, só ela.
Form *SoAModal(Form *f) {
  return janelaModal && f != janelaModal ? nullptr : f;
}
Form *JanelaDaEntrada(uint32_t id) {
  return SoAModal(JanelaDoEvento(id));
}

// O teclado em volta de uma modal que fecha. A tecla que a fechou ainda está descendo quando a dona recebe o
// teclado: o SDL zera o teclado quando a modal perde o foco e toma a repetição seguinte por tecla nova na dona (um
// Esc no login encerraria o caixa). Ela fica presa até subir de verdade, o que só o X diz, porque a subida do SDL
// pode ser a do zerar: o evento cru do X (SDL_SYSWMEVENT) chega logo antes dos que o SDL faz dele.
struct Teclado {
  SDL_Scancode descendo = SDL_SCANCODE_UNKNOWN; // a última que desceu e ainda não subiu
  unsigned descendoX = 0;                       // o código do X dela; 0 quando o X não o disse
  SDL_Scancode presa = SDL_SCANCODE_UNKNOWN;    // a que fechou uma modal
  unsigned presaX = 0;
  bool soltou = false;                       // o X disse que a presa subiu: só a subida do SDL logo a seguir é dela
  unsigned codigoX = 0;                      // do KeyPress cru que acabou de chegar
  SDL_Scancode texto = SDL_SCANCODE_UNKNOWN; // de que tecla é o SDL_TEXTINPUT seguinte
  // As teclas que ficaram na fila da modal fechada (digitadas antes de o X trocar o foco) vão para a dona.
  uint32_t desvioDe = 0;
  Form *desvioPara = nullptr;
};
Teclado teclado;

// Anota o evento no teclado; true quando ele é da tecla presa e não vai a ninguém.
bool DaTeclaPresa(const SDL_Event &ev) {
  Teclado &t = teclado;
  const bool daTecla = ev.type == SDL_KEYDOWN || ev.type == SDL_KEYUP;
  if (t.soltou && (daTecla || ev.type == SDL_SYSWMEVENT)) {
    t.soltou = false;
    const bool subida = ev.type == SDL_KEYUP && ev.key.keysym.scancode == t.presa;
    t.presa = SDL_SCANCODE_UNKNOWN;
    if (subida)
      return true;
  }
  switch (ev.type) {
  case SDL_SYSWMEVENT: {
    if (!ev.syswm.msg || ev.syswm.msg->subsystem != SDL_SYSWM_X11)
      return false;
    const XEvent &x = ev.syswm.msg->msg.x11.event;
    t.codigoX = x.type == KeyPress ? x.xkey.keycode : 0;
    t.texto = SDL_SCANCODE_UNKNOWN;
    if (t.presa == SDL_SCANCODE_UNKNOWN || t.presaX == 0)
      return false;
    // A subida de verdade; ou o teclado de uma janela que recebe o foco com a tecla já em cima (ela subiu com o
    // foco fora do caixa). O mapa vem no evento, como estava naquela hora: perguntado ao X agora, com o caixa
    // atrasado na fila, mostraria a tecla descendo de novo e prenderia a seguinte.
    if ((x.type == KeyRelease && x.xkey.keycode == t.presaX) ||
        (x.type == KeymapNotify && t.presaX < 256 && !(x.xkeymap.key_vector[t.presaX / 8] & (1 << (t.presaX % 8)))))
      t.soltou = true;
    return false;
  }
  case SDL_KEYDOWN:
    t.texto = ev.key.keysym.scancode;
    if (t.texto == t.presa)
      return true;
    t.descendo = ev.key.keysym.scancode;
    t.descendoX = t.codigoX;
    return false;
  case SDL_KEYUP:
    t.texto = SDL_SCANCODE_UNKNOWN;
    if (ev.key.keysym.scancode == t.descendo)
      t.descendo = SDL_SCANCODE_UNKNOWN;
    if (ev.key.keysym.scancode != t.presa)
      return false;
    if (t.presaX == 0) // sem o X, vale a subida do SDL
      t.presa = SDL_SCANCODE_UNKNOWN;
    return true;
  case SDL_TEXTINPUT:
    return t.texto != SDL_SCANCODE_UNKNOWN && t.texto == t.presa;
  default:
    return false;
  }
}

// A janela de uma tecla ou de um texto: a da entrada, ou a dona para o que ficou na fila da modal fechada.
Form *JanelaDaTecla(uint32_t id) {
  Form *f = JanelaDoEvento(id);
  if (id != 0 && id == teclado.desvioDe && (!f || !f->Visible()))
    f = teclado.desvioPara;
  return SoAModal(f);
}

bool Registrada(Form *f) {
  return std::find(janelas.begin(), janelas.end(), f) != janelas.end();
}

// Quebra o texto digitado em caracteres UTF-8, um evento por caractere.
void EntregarTexto(Form *f, const char *texto) {
  const unsigned char *p = reinterpret_cast<const unsigned char *>(texto);
  while (*p && Registrada(f)) {
    int n = *p < 0x80 ? 1 : (*p >> 5) == 6 ? 2 : (*p >> 4) == 14 ? 3 : (*p >> 3) == 30 ? 4 : 1;
    int i = 1;
    while (i < n && p[i])
      ++i;
    std::string c(reinterpret_cast<const char *>(p), size_t(i));
    p += i;
    if (f->OnKeyPress)
      f->OnKeyPress(c);
  }
}

void RodarPostados() {
  for (;;) {
    std::function<void()> f;
    {
      std::lock_guard<std::mutex> g(travaPostados);
      if (postados.empty())
        return;
      f = std::move(postados.front());
      postados.pop_front();
    }
    f();
  }
}

// Roda um tratador; o que ele deixar escapar vai para o gancho da aplicação, e o laço segue.
template <class F> void Protegido(F &&f) {
  if (!ganchoExcecao) {
    f();
    return;
  }
  try {
    f();
  } catch (const std::exception &e) {
    ganchoExcecao(e);
  } catch (...) {
    ganchoExcecao(std::runtime_error("exceção desconhecida"));
  }
}

void DespacharSemProtecao(const SDL_Event &ev);
void Despachar(const SDL_Event &ev) {
  Protegido([&] { DespacharSemProtecao(ev); });
}

void DespacharSemProtecao(const SDL_Event &ev) {
  if (ev.type == eventoPostado) {
    RodarPostados();
    return;
  }
  if (DaTeclaPresa(ev))
    return;
  switch (ev.type) {
  case SDL_QUIT: // sinal de término (SIGTERM/SIGINT); o fechar da janela vem como SDL_WINDOWEVENT_CLOSE
    app::Terminate();
    return;
  case SDL_KEYDOWN:
  case SDL_KEYUP: {
    Form *f = JanelaDaTecla(ev.key.windowID);
    if (!f)
      return;
    int vk = VirtualKeyFromSdl(ev.key.keysym.sym, ev.key.keysym.mod);
    if (vk == 0)
      return;
    ShiftState s = EstadoDe(ev.key.keysym.mod);
    if (ev.type == SDL_KEYUP) {
      if (f->OnKeyUp)
        f->OnKeyUp(vk, s);
      return;
    }
    const int original = vk;
    if (f->OnKeyDown)
      f->OnKeyDown(vk, s);
    // Como no Windows, o caractere de controle chega depois da tecla, mesmo que ela tenha sido usada.
    const char *c = ControlCharForKey(original, s);
    if (*c && Registrada(f) && f->OnKeyPress)
      f->OnKeyPress(c);
    return;
  }
  case SDL_TEXTINPUT:
    if (Form *f = JanelaDaTecla(ev.text.windowID))
      EntregarTexto(f, ev.text.text);
    return;
  case SDL_MOUSEBUTTONDOWN:
  case SDL_MOUSEBUTTONUP:
    if (Form *f = JanelaDaEntrada(ev.button.windowID)) {
      const MouseButton b = ev.button.button == SDL_BUTTON_RIGHT    ? MouseButton::Right
                            : ev.button.button == SDL_BUTTON_MIDDLE ? MouseButton::Middle
                                                                    : MouseButton::Left;
      auto &tratador = ev.type == SDL_MOUSEBUTTONDOWN ? f->OnMouseDown : f->OnMouseUp;
      if (tratador)
        tratador(b, ev.button.x, ev.button.y, EstadoDe(uint16_t(SDL_GetModState())));
    }
    return;
  case SDL_MOUSEMOTION:
    if (Form *f = JanelaDaEntrada(ev.motion.windowID); f && f->OnMouseMove)
      f->OnMouseMove(ev.motion.x, ev.motion.y);
    return;
  case SDL_MOUSEWHEEL:
    if (Form *f = JanelaDaEntrada(ev.wheel.windowID); f && f->OnMouseWheel && ev.wheel.y != 0) {
      int x = 0, y = 0;
      SDL_GetMouseState(&x, &y);
      f->OnMouseWheel(ev.wheel.y * 120, x, y);
    }
    return;
  case SDL_WINDOWEVENT: {
    Form *f = JanelaDoEvento(ev.window.windowID);
    if (!f)
      return;
    switch (ev.window.event) {
    case SDL_WINDOWEVENT_CLOSE:
      if (JanelaDaEntrada(ev.window.windowID))
        f->Close();
      break;
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_SIZE_CHANGED:
    case SDL_WINDOWEVENT_MOVED:
    case SDL_WINDOWEVENT_MINIMIZED:
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_MAXIMIZED:
      f->SyncFromNative();
      f->Invalidate();
      break;
    default:
      break;
    }
    return;
  }
  default:
    return;
  }
}

void PintarPendentes() {
  std::vector<Form *> copia = janelas;
  for (Form *f : copia)
    if (Registrada(f) && f->NeedsPaint())
      Protegido([f] { f->Repaint(); });
}

// Um giro do laço: espera no máximo esperaMs por um evento, trata o que houver (até parar(), quando dado), timers
// e pintura.
void Giro(int esperaMs, const std::function<bool()> *parar = nullptr) {
  if (sdlIniciado) {
    SDL_Event ev;
    if (esperaMs > 0 ? SDL_WaitEventTimeout(&ev, esperaMs) : SDL_PollEvent(&ev)) {
      Despachar(ev);
      while (!terminado && !(parar && (*parar)()) && SDL_PollEvent(&ev))
        Despachar(ev);
    }
  } else {
    if (esperaMs > 0) {
      bool vazio;
      {
        std::lock_guard<std::mutex> g(travaPostados);
        vazio = postados.empty();
      }
      if (vazio)
        std::this_thread::sleep_for(std::chrono::milliseconds(esperaMs));
    }
    Protegido(RodarPostados);
  }
  app::FireDueTimers();
  PintarPendentes();
}

int EsperaAteTimer() {
  uint64_t agora = GetTickCount64();
  uint64_t prox = agora + 50;
  for (Timer *t : timers)
    if (t->Enabled())
      prox = std::min(prox, t->Due());
  return prox <= agora ? 1 : int(prox - agora);
}

} // namespace

namespace app {

bool Initialize(std::string &erro) {
  const char *d = std::getenv("DISPLAY");
  const char *w = std::getenv("WAYLAND_DISPLAY");
  if ((!d || !*d) && (!w || !*w)) {
    erro = "Sem tela (DISPLAY vazio): o caixa precisa de uma sessão gráfica; sem ela, rode sob o Xvfb: "
           "xvfb-run -a bash scripts/run.sh";
    return false;
  }
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
  // Pintamos à mão num buffer de memória: o framebuffer nativo do X11 basta, e a aceleração faria o SDL
  // recriar a janela (outro id) na primeira pintura.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  // Sem um driver pedido, uma recusa passageira do servidor X fazia o SDL cair no driver "offscreen": o caixa
  // rodava sem janela nenhuma e sem aviso. Pedimos o da sessão e insistimos alguns segundos antes de desistir.
  if (!std::getenv("SDL_VIDEODRIVER"))
    SDL_SetHint(SDL_HINT_VIDEODRIVER, d && *d ? "x11" : "wayland");
  // Antes do SDL: ele encadeia o seu tratador no que acha instalado e o devolve no SDL_Quit, que ainda fecha a
  // segunda conexão (e recebe o erro que estiver pendente nela).
  if (!erroXAnterior)
    erroXAnterior = XSetErrorHandler(TratarErroX);
  for (int tentativa = 1; SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0; ++tentativa) {
    if (tentativa == 20) {
      erro = std::string("Não consegui abrir a tela: ") + SDL_GetError();
      return false;
    }
    SDL_Delay(250);
  }
  eventoPostado = SDL_RegisterEvents(1);
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE); // as teclas cruas do X, para a tecla presa (Teclado)
  SDL_StartTextInput();
  sdlIniciado = true;
  semTela = false;
  return true;
}

void InitializeHeadless() {
  semTela = true;
}
bool Headless() {
  return semTela;
}

void Shutdown() {
  if (sdlIniciado)
    SDL_Quit();
  sdlIniciado = false;
  teclado = {};
}

void Run() {
  while (!terminado)
    Giro(EsperaAteTimer());
}

void Terminate() {
  terminado = true;
  if (sdlIniciado) {
    SDL_Event ev{};
    ev.type = eventoPostado; // acorda o laço
    SDL_PushEvent(&ev);
  }
}

bool Terminated() {
  return terminado;
}

void ProcessMessages() {
  Giro(0);
}

void DiscardInput() {
  if (!sdlIniciado)
    return;
  SDL_PumpEvents();
  SDL_FlushEvents(SDL_KEYDOWN, SDL_MOUSEWHEEL); // teclado, texto digitado e mouse
  teclado.descendo = SDL_SCANCODE_UNKNOWN;      // a subida dela pode ter ido junto
}

void RunModal(const std::function<bool()> &pronto) {
  while (!terminado && !pronto())
    Giro(std::min(EsperaAteTimer(), 15), &pronto);
}

void GiveKeyboardBack(Form &fechada, Form *dona) {
  if (dona && !dona->Visible())
    dona = nullptr;
  if (dona)
    dona->BringToFront();
  Teclado &t = teclado;
  t.desvioDe = fechada.NativeId();
  t.desvioPara = dona;
  if (t.descendo != SDL_SCANCODE_UNKNOWN) {
    t.presa = t.descendo;
    t.presaX = t.descendoX;
    t.soltou = false;
    t.descendo = SDL_SCANCODE_UNKNOWN;
  }
}

int ScreenWidth() {
  SDL_DisplayMode m;
  if (sdlIniciado && SDL_GetDesktopDisplayMode(0, &m) == 0)
    return m.w;
  return 1366;
}

int ScreenHeight() {
  SDL_DisplayMode m;
  if (sdlIniciado && SDL_GetDesktopDisplayMode(0, &m) == 0)
    return m.h;
  return 768;
}

void PostToMainThread(std::function<void()> f) {
  {
    std::lock_guard<std::mutex> g(travaPostados);
    postados.push_back(std::move(f));
  }
  if (sdlIniciado) {
    SDL_Event ev{};
    ev.type = eventoPostado;
    SDL_PushEvent(&ev);
  }
}

void RegisterForm(Form *f) {
  janelas.push_back(f);
}
void UnregisterForm(Form *f) {
  janelas.erase(std::remove(janelas.begin(), janelas.end(), f), janelas.end());
  if (janelaModal == f)
    janelaModal = nullptr;
  if (teclado.desvioPara == f)
    teclado.desvioPara = nullptr;
}

Form *SetModalForm(Form *f) {
  Form *anterior = janelaModal;
  janelaModal = f;
  return anterior;
}

Form *FrontForm(const Form *exceto) {
  for (auto it = janelas.rbegin(); it != janelas.rend(); ++it)
    if (*it != exceto && (*it)->Visible() && !(*it)->Minimized())
      return *it;
  return nullptr;
}

void FireDueTimers() {
  const uint64_t agora = GetTickCount64();
  std::vector<Timer *> copia = timers;
  for (Timer *t : copia) {
    // Um timer pode ser destruído pelo tratador de outro.
    if (std::find(timers.begin(), timers.end(), t) == timers.end())
      continue;
    if (t->Enabled() && t->Due() <= agora)
      Protegido([t] { t->Fire(); });
  }
}

} // namespace app

Timer::Timer(uint32_t intervaloMs, std::function<void()> aoDisparar, bool ligado)
    : OnTimer(std::move(aoDisparar)), intervalo_(intervaloMs) {
  timers.push_back(this);
  SetEnabled(ligado);
}

Timer::~Timer() {
  timers.erase(std::remove(timers.begin(), timers.end(), this), timers.end());
}

void Timer::SetEnabled(bool ligado) {
  if (ligado && !ligado_)
    proximo_ = GetTickCount64() + intervalo_;
  ligado_ = ligado;
}

void Timer::SetInterval(uint32_t ms) {
  intervalo_ = ms;
  proximo_ = GetTickCount64() + intervalo_;
}

void Timer::Fire() {
  proximo_ = GetTickCount64() + intervalo_;
  if (OnTimer)
    OnTimer();
}

void app::SetExceptionHandler(std::function<void(const std::exception &)> gancho) {
  ganchoExcecao = std::move(gancho);
}

void app::ShowErrorBox(const std::string &titulo, const std::string &texto) {
  // A caixa do próprio caixa, não a do SDL: aquela precisa de zenity ou das fontes do X, que uma máquina
  // mínima não tem, e então o erro sumiria da tela.
  if (semTela || caixaDeErroAberta) {
    std::fprintf(stderr, "%s: %s\n", titulo.c_str(), texto.c_str());
    return;
  }
  struct Aberta {
    Aberta() { caixaDeErroAberta = true; }
    ~Aberta() { caixaDeErroAberta = false; }
  } aberta;
  ErrorBox caixa(titulo, texto);
  if (caixa.Window().NativeWindow())
    caixa.ShowModal();
  else
    std::fprintf(stderr, "%s: %s\n", titulo.c_str(), texto.c_str());
}

void Beep() {
  // O sino do X11 (o caixa não depende de um dispositivo de som).
  for (Form *f : janelas) {
    if (!f->NativeWindow())
      continue;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(static_cast<SDL_Window *>(f->NativeWindow()), &info) && info.subsystem == SDL_SYSWM_X11) {
      XBell(info.info.x11.display, 0);
      XFlush(info.info.x11.display);
    }
    return;
  }
}

bool SetClipboardText(const std::string &texto) {
  return sdlIniciado && SDL_SetClipboardText(texto.c_str()) == 0;
}

std::string ClipboardText() {
  if (!sdlIniciado || !SDL_HasClipboardText())
    return {};
  char *t = SDL_GetClipboardText();
  std::string r = t ? t : "";
  SDL_free(t);
  return r;
}

} // namespace plat
