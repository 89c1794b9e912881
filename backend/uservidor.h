// O servidor HTTP(S) em loopback IPv4 e IPv6: roteia pelo caminho (REST, RPC, auth, API e os botões de teste
// em /_teste/), registra cada requisição e aplica as falhas armadas.
#pragma once
#include <nlohmann/json.hpp>
#include <string>

namespace backend {

struct TOpcoesServidor {
  int porta = 8443; // 0 = uma livre
  bool tls = true;
  bool teste = false; // liga /_teste/ e a semente de teste
  bool ipv6 = true;
  std::string certificado, chave;
  std::string arquivoLog;
  int vidaTokenSeg = 3600;
  nlohmann::json semente; // além da de teste (null = nenhuma)
};

// Roda até o processo acabar. Escreve "PORTA <n>" na saída quando já aceita conexões. Falha -> 1.
int RodarServidor(const TOpcoesServidor &o);

} // namespace backend
