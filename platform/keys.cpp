/*
 * Maps SDL keycodes to Windows virtual-key numbers and chooses the control character a key
 * produces. Letters, digits and F1–F12 are contiguous in both numberings, so they map by offset.
 * Keypad digits depend on the NumLock bit in the modifiers. Everything else goes through an
 * explicit switch, which returns 0 when there is no equivalent.
 */
#include "platform/keys.h"

#include <SDL2/SDL.h>

namespace plat {

int VirtualKeyFromSdl(int32_t k, uint16_t mod) {
  if (k >= SDLK_a && k <= SDLK_z)
    return 'A' + (k - SDLK_a);
  if (k >= SDLK_0 && k <= SDLK_9)
    return '0' + (k - SDLK_0);
  if (k >= SDLK_F1 && k <= SDLK_F12)
    return VK_F1 + (k - SDLK_F1);
  const bool numLock = (mod & KMOD_NUM) != 0;
  // Relies on KP_1..KP_9 being consecutive. For KP_7, NumLock on gives VK_NUMPAD0+1+6 = 0x67;
  // NumLock off gives nav[6] = VK_HOME.
  if (k >= SDLK_KP_1 && k <= SDLK_KP_9) {
    if (numLock)
      return VK_NUMPAD0 + 1 + (k - SDLK_KP_1);
    static const int nav[] = {VK_END, VK_DOWN, VK_NEXT, VK_LEFT, VK_CLEAR, VK_RIGHT, VK_HOME, VK_UP, VK_PRIOR};
    return nav[k - SDLK_KP_1];
  }
  switch (k) {
  case SDLK_KP_0:
    return numLock ? VK_NUMPAD0 : VK_INSERT;
  case SDLK_KP_PERIOD:
    return numLock ? VK_DECIMAL : VK_DELETE;
  case SDLK_KP_COMMA:
    return VK_SEPARATOR;
  case SDLK_KP_ENTER:
    return VK_RETURN;
  case SDLK_KP_MULTIPLY:
    return VK_MULTIPLY;
  case SDLK_KP_PLUS:
    return VK_ADD;
  case SDLK_KP_MINUS:
    return VK_SUBTRACT;
  case SDLK_KP_DIVIDE:
    return VK_DIVIDE;
  case SDLK_RETURN:
    return VK_RETURN;
  case SDLK_ESCAPE:
    return VK_ESCAPE;
  case SDLK_TAB:
    return VK_TAB;
  case SDLK_BACKSPACE:
    return VK_BACK;
  case SDLK_SPACE:
    return VK_SPACE;
  case SDLK_DELETE:
    return VK_DELETE;
  case SDLK_INSERT:
    return VK_INSERT;
  case SDLK_HOME:
    return VK_HOME;
  case SDLK_END:
    return VK_END;
  case SDLK_PAGEUP:
    return VK_PRIOR;
  case SDLK_PAGEDOWN:
    return VK_NEXT;
  case SDLK_LEFT:
    return VK_LEFT;
  case SDLK_RIGHT:
    return VK_RIGHT;
  case SDLK_UP:
    return VK_UP;
  case SDLK_DOWN:
    return VK_DOWN;
  case SDLK_LSHIFT:
  case SDLK_RSHIFT:
    return VK_SHIFT;
  case SDLK_LCTRL:
  case SDLK_RCTRL:
    return VK_CONTROL;
  case SDLK_LALT:
  case SDLK_RALT:
    return VK_MENU;
  case SDLK_PAUSE:
    return VK_PAUSE;
  case SDLK_CAPSLOCK:
    return VK_CAPITAL;
  case SDLK_NUMLOCKCLEAR:
    return VK_NUMLOCK;
  case SDLK_CLEAR:
    return VK_CLEAR;
  case SDLK_SEMICOLON:
    return VK_OEM_1;
  case SDLK_EQUALS:
    return VK_OEM_PLUS;
  case SDLK_COMMA:
    return VK_OEM_COMMA;
  case SDLK_MINUS:
    return VK_OEM_MINUS;
  case SDLK_PERIOD:
    return VK_OEM_PERIOD;
  case SDLK_SLASH:
    return VK_OEM_2;
  case SDLK_BACKQUOTE:
    return VK_OEM_3;
  case SDLK_LEFTBRACKET:
    return VK_OEM_4;
  case SDLK_BACKSLASH:
    return VK_OEM_5;
  case SDLK_RIGHTBRACKET:
    return VK_OEM_6;
  case SDLK_QUOTE:
    return VK_OEM_7;
  default:
    return 0;
  }
}

// Each entry is a one-character string, so Ctrl+A returns "\x01" and Ctrl+Z returns "\x1a". Enter,
// Backspace, Tab and Esc are checked first, so they win even with Ctrl held.
const char *ControlCharForKey(int vk, ShiftState estado) {
  // Os caracteres de controle, como o Windows os manda depois da tecla.
  static const char ctrlLetras[26][2] = {{1},  {2},  {3},  {4},  {5},  {6},  {7},  {8},  {9},  {10}, {11}, {12}, {13},
                                         {14}, {15}, {16}, {17}, {18}, {19}, {20}, {21}, {22}, {23}, {24}, {25}, {26}};
  switch (vk) {
  case VK_RETURN:
    return "\r";
  case VK_BACK:
    return "\b";
  case VK_TAB:
    return "\t";
  case VK_ESCAPE:
    return "\x1b";
  default:
    break;
  }
  // Ctrl together with Alt yields no character, and Shift is ignored.
  if (estado.ctrl && !estado.alt && vk >= 'A' && vk <= 'Z')
    return ctrlLetras[vk - 'A'];
  return "";
}

} // namespace plat
