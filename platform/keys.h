// Teclas como os números de tecla virtual do Windows (VK_*), que o mapa de teclas do caixa usa.
#pragma once
#include <cstdint>

namespace plat {

enum VirtualKey : int {
  VK_BACK = 0x08,
  VK_TAB = 0x09,
  VK_CLEAR = 0x0C,
  VK_RETURN = 0x0D,
  VK_SHIFT = 0x10,
  VK_CONTROL = 0x11,
  VK_MENU = 0x12,
  VK_PAUSE = 0x13,
  VK_CAPITAL = 0x14,
  VK_ESCAPE = 0x1B,
  VK_SPACE = 0x20,
  VK_PRIOR = 0x21,
  VK_NEXT = 0x22,
  VK_END = 0x23,
  VK_HOME = 0x24,
  VK_LEFT = 0x25,
  VK_UP = 0x26,
  VK_RIGHT = 0x27,
  VK_DOWN = 0x28,
  VK_INSERT = 0x2D,
  VK_DELETE = 0x2E,
  VK_NUMPAD0 = 0x60,
  VK_NUMPAD9 = 0x69,
  VK_MULTIPLY = 0x6A,
  VK_ADD = 0x6B,
  VK_SEPARATOR = 0x6C,
  VK_SUBTRACT = 0x6D,
  VK_DECIMAL = 0x6E,
  VK_DIVIDE = 0x6F,
  VK_F1 = 0x70,
  VK_F12 = 0x7B,
  VK_NUMLOCK = 0x90,
  VK_OEM_1 = 0xBA,
  VK_OEM_PLUS = 0xBB,
  VK_OEM_COMMA = 0xBC,
  VK_OEM_MINUS = 0xBD,
  VK_OEM_PERIOD = 0xBE,
  VK_OEM_2 = 0xBF,
  VK_OEM_3 = 0xC0,
  VK_ABNT_C1 = 0xC1,
  VK_ABNT_C2 = 0xC2,
  VK_OEM_4 = 0xDB,
  VK_OEM_5 = 0xDC,
  VK_OEM_6 = 0xDD,
  VK_OEM_7 = 0xDE,
};

struct ShiftState {
  bool shift = false, ctrl = false, alt = false;
};

// Traduz uma tecla do SDL (keycode e modificadores) para o número virtual; 0 quando não há equivalente.
// O teclado numérico segue o NumLock: ligado dá VK_NUMPAD0..9 e VK_DECIMAL; desligado, as setas e afins.
int VirtualKeyFromSdl(int32_t sdlKeycode, uint16_t sdlMod);

// O caractere de controle que o Windows entrega depois da tecla (Enter, Backspace, Tab, Esc, Ctrl+letra);
// vazio quando a tecla não gera um (os imprimíveis chegam pelo texto digitado).
const char *ControlCharForKey(int vk, ShiftState estado);

} // namespace plat
