// Bytes de um documento ESC/POS legíveis numa mensagem de teste que falhou.
#pragma once
#include <gtest/gtest.h>

#include "platform/files.h"

#include <cstdio>
#include <cstdlib>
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

// O documento montado contra a referência em arquivo, com o primeiro byte diferente e os dois legíveis. Com
// TARVIO_REESCREVER_GOLDENS=1 a referência é reescrita (nunca por um teste que falha).
inline void CompararComReferencia(const std::string &arquivo, const std::string &montado) {
  const char *reescrever = std::getenv("TARVIO_REESCREVER_GOLDENS");
  if (reescrever && std::string(reescrever) == "1") {
    ASSERT_TRUE(plat::WriteFileAtomic(arquivo, montado));
    return;
  }
  std::string referencia;
  ASSERT_TRUE(plat::ReadFile(arquivo, referencia)) << arquivo;
  if (montado != referencia) {
    size_t i = 0;
    while (i < montado.size() && i < referencia.size() && montado[i] == referencia[i])
      ++i;
    ADD_FAILURE() << "difere no byte " << i << "\n--- montado ---\n"
                  << Legivel(montado) << "\n--- referência ---\n"
                  << Legivel(referencia);
  }
}
