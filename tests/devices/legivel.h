// Bytes de um documento ESC/POS legíveis numa mensagem de teste que falhou.
#pragma once
#include <cstdio>
#include <string>

// Bytes fora do ASCII imprimível em \xNN, uma linha do papel por linha da mensagem.
inline std::string Legivel(const std::string &b) {
  std::string r;
  for (unsigned char ch : b) {
    if (ch == '\n') {
      r += "\\n\n";
    } else if (ch < 32 || ch > 126) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", ch);
      r += buf;
    } else {
      r += char(ch);
    }
  }
  return r;
}
