// Os testes numa tela X de verdade: um Xvfb próprio, sem gerenciador de janelas, e o teclado pelo XTEST (o xdotool
// sem --window manda as teclas a quem tem o foco, como um teclado).
#pragma once
#include "platform/app.h"
#include "platform/clock.h"
#include "platform/keys.h"
#include "platform/window.h"

#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Um Xvfb próprio, na tela livre que ele mesmo escolhe; sem o Xvfb instalado o teste é pulado.
class TelaX : public ::testing::Test {
protected:
  pid_t xvfb = -1;
  pid_t xdotool = -1;
  Display *x = nullptr; // conexão do teste, para perguntar pelo foco
  std::string displayAntes;
  bool tinhaDisplay = false;

  void SetUp() override {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    xvfb = fork();
    if (xvfb == 0) {
      dup2(fds[1], 3);
      // Sem a saída do teste, e morre com ele: um teste que cai não deixa o ctest esperando nem um Xvfb solto.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      const int nulo = open("/dev/null", O_WRONLY);
      dup2(nulo, 1);
      dup2(nulo, 2);
      // -noreset: sem ele o Xvfb se reinicia quando a última conexão fecha e derruba a que o teste abre logo depois.
      execlp("Xvfb", "Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-noreset", "-screen", "0", "640x480x24", nullptr);
      _exit(127);
    }
    close(fds[1]);
    std::string numero;
    pollfd p{fds[0], POLLIN, 0};
    char c;
    while (poll(&p, 1, 20000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
      numero += c;
    close(fds[0]);
    if (numero.empty())
      GTEST_SKIP() << "sem Xvfb";
    const char *d = std::getenv("DISPLAY");
    tinhaDisplay = d != nullptr;
    displayAntes = d ? d : "";
    setenv("DISPLAY", (":" + numero).c_str(), 1);
    unsetenv("SDL_VIDEODRIVER");
  }
  void TearDown() override {
    if (xdotool > 0) {
      kill(xdotool, SIGTERM);
      waitpid(xdotool, nullptr, 0);
    }
    if (x)
      XCloseDisplay(x);
    plat::app::Shutdown();
    plat::app::InitializeHeadless(); // como o processo começa
    if (tinhaDisplay)
      setenv("DISPLAY", displayAntes.c_str(), 1);
    else
      unsetenv("DISPLAY");
    if (xvfb > 0) {
      kill(xvfb, SIGTERM);
      waitpid(xvfb, nullptr, 0);
    }
  }

  // Roda a linha de sh (as teclas pelo xdotool) num filho, sem esperar (o laço do caixa precisa girar enquanto as
  // teclas chegam).
  void Teclar(const std::string &linha) {
    ASSERT_LT(xdotool, 0) << "um xdotool de cada vez";
    xdotool = fork();
    if (xdotool == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      execl("/bin/sh", "sh", "-c", linha.c_str(), nullptr);
      _exit(127);
    }
  }
  // Espera o xdotool da vez; o código com que saiu.
  int FimDoTeclar() {
    int st = -1;
    if (xdotool > 0 && waitpid(xdotool, &st, 0) == xdotool)
      xdotool = -1;
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }

  static Window JanelaX(plat::Form &f) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    auto *w = static_cast<SDL_Window *>(f.NativeWindow());
    return w && SDL_GetWindowWMInfo(w, &info) && info.subsystem == SDL_SYSWM_X11 ? info.info.x11.window : None;
  }
  // A janela com o foco do teclado no servidor X (None: nenhuma, as teclas se perdem).
  Window Foco() {
    if (!x)
      x = XOpenDisplay(nullptr);
    Window w = None;
    int volta = 0;
    if (x)
      XGetInputFocus(x, &w, &volta);
    return w;
  }

  // A tecla está descendo no servidor X (o teclado de verdade, não o que o caixa acha).
  bool DescendoNoX(KeySym tecla) {
    Foco(); // abre a conexão
    char mapa[32] = {};
    const KeyCode k = x ? XKeysymToKeycode(x, tecla) : 0;
    if (k)
      XQueryKeymap(x, mapa);
    return (mapa[k / 8] & (1 << (k % 8))) != 0;
  }

  // Gira o laço do caixa até a condição, no máximo ms; diz se ela chegou.
  static bool RodarAte(const std::function<bool()> &condicao, int ms) {
    const uint64_t fim = plat::GetTickCount64() + uint64_t(ms);
    plat::app::RunModal([&] { return condicao() || plat::GetTickCount64() >= fim; });
    return condicao();
  }
};

// A tela com o caixa aberto nela e o teclado pelo xdotool; sem ele o teste é pulado.
class TecladoX : public TelaX {
protected:
  void SetUp() override {
    TelaX::SetUp();
    if (IsSkipped() || HasFatalFailure())
      return;
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0)
      GTEST_SKIP() << "sem xdotool";
    std::string erro;
    ASSERT_TRUE(plat::app::Initialize(erro)) << erro;
  }
  // A janela do tamanho da tela, à frente e com o teclado.
  static void NaFrente(plat::Form &f) {
    f.SetBounds(0, 0, 640, 480);
    f.BringToFront();
  }
};

// O que uma janela recebe do teclado. Cada sequência do xdotool termina com F12: quando ele chega, o que veio antes,
// na ordem, também chegou.
struct Recebido {
  std::string texto;                  // os caracteres de OnKeyPress, na ordem (o Enter é "\r")
  std::vector<int> desceram, subiram; // as teclas de OnKeyDown e OnKeyUp
  bool fim = false;
  // aoDescer: o que a janela faz com a tecla, depois de anotada.
  void Ligar(plat::Form &f, std::function<void(int)> aoDescer = nullptr) {
    f.OnKeyDown = [this, aoDescer](int &vk, plat::ShiftState) {
      desceram.push_back(vk);
      fim = fim || vk == plat::VK_F12;
      if (aoDescer)
        aoDescer(vk);
    };
    f.OnKeyUp = [this](int &vk, plat::ShiftState) { subiram.push_back(vk); };
    f.OnKeyPress = [this](const std::string &c) { texto += c; };
  }
  // Quantas vezes a tecla desceu ou subiu.
  int Vezes(int vk) const {
    return int(std::count(desceram.begin(), desceram.end(), vk) + std::count(subiram.begin(), subiram.end(), vk));
  }
};
