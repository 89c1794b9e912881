/*
 * Checks, case by case, the virtual-key code that VirtualKeyFromSdl gives for an SDL key and
 * modifier set. It also checks the control character ControlCharForKey returns for a key and shift
 * state, which is an empty string when none applies.
 */
#include "platform/keys.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

using namespace plat;

TEST(Teclas, SdlParaTeclaVirtual) {
  struct Caso {
    const char *nome;
    int32_t sdl;
    uint16_t mod;
    int vk;
  };
  // Keypad keys depend on KMOD_NUM. With it they give VK_NUMPAD0 plus the digit, or VK_DECIMAL for
  // the period. Without it they give the key at that position: 7 Home, 2 Down, 5 Clear, 0 Insert,
  // period Delete. A key with no equivalent gives 0.
  const std::vector<Caso> casos = {
      {"letra", SDLK_q, 0, 'Q'},
      {"digito", SDLK_7, 0, '7'},
      {"F1", SDLK_F1, 0, VK_F1},
      {"F12", SDLK_F12, 0, VK_F12},
      {"Enter", SDLK_RETURN, 0, VK_RETURN},
      {"Enter do teclado numerico", SDLK_KP_ENTER, 0, VK_RETURN},
      {"Esc", SDLK_ESCAPE, 0, VK_ESCAPE},
      {"PageDown", SDLK_PAGEDOWN, 0, VK_NEXT},
      {"teclado numerico com NumLock", SDLK_KP_7, KMOD_NUM, VK_NUMPAD0 + 7},
      {"zero numerico com NumLock", SDLK_KP_0, KMOD_NUM, VK_NUMPAD0},
      {"sete numerico sem NumLock e Home", SDLK_KP_7, 0, VK_HOME},
      {"dois numerico sem NumLock e seta", SDLK_KP_2, 0, VK_DOWN},
      {"cinco numerico sem NumLock", SDLK_KP_5, 0, VK_CLEAR},
      {"zero numerico sem NumLock e Insert", SDLK_KP_0, 0, VK_INSERT},
      {"ponto numerico com NumLock", SDLK_KP_PERIOD, KMOD_NUM, VK_DECIMAL},
      {"ponto numerico sem NumLock e Delete", SDLK_KP_PERIOD, 0, VK_DELETE},
      {"asterisco numerico", SDLK_KP_MULTIPLY, 0, VK_MULTIPLY},
      {"Shift", SDLK_RSHIFT, 0, VK_SHIFT},
      {"sem equivalente", SDLK_APPLICATION, 0, 0},
  };
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.nome);
    EXPECT_EQ(VirtualKeyFromSdl(c.sdl, c.mod), c.vk);
  }
}

TEST(Teclas, CaractereDeControleDepoisDaTecla) {
  EXPECT_STREQ(ControlCharForKey(VK_RETURN, {}), "\r");
  EXPECT_STREQ(ControlCharForKey(VK_BACK, {}), "\b");
  EXPECT_STREQ(ControlCharForKey(VK_ESCAPE, {}), "\x1b");
  ShiftState ctrl;
  ctrl.ctrl = true;
  // With ctrl held, 'C' gives 0x03, the third control code; without ctrl, it gives an empty
  // string.
  EXPECT_STREQ(ControlCharForKey('C', ctrl), "\x03");
  EXPECT_STREQ(ControlCharForKey('C', {}), "");
  EXPECT_STREQ(ControlCharForKey(VK_F1 + 1, {}), "");
}
