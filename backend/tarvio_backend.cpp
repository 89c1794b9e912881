// tarvio-backend: o substituto local do backend REST, do serviço de autenticação e da API do fabricante.
//   tarvio-backend --porta 8443 --semente amostra/loja.json [--http]
//   tarvio-backend --teste --porta 0 ...   (liga os botões em /_teste/ e o usuário de teste)
#include "backend/uservidor.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#ifndef TARVIO_CA_DIR
#define TARVIO_CA_DIR "ca"
#endif

namespace {
void Uso() {
  std::fprintf(stderr, "uso: tarvio-backend [--porta N] [--semente arquivo.json] [--semente-json TEXTO] [--http]\n"
                       "                    [--teste] [--log arquivo.jsonl] [--vida-token SEG] [--sem-ipv6]\n"
                       "                    [--cert servidor.pem] [--chave servidor.key]\n");
}
} // namespace

int main(int argc, char **argv) {
  backend::TOpcoesServidor o;
  o.certificado = std::string(TARVIO_CA_DIR) + "/servidor.pem";
  o.chave = std::string(TARVIO_CA_DIR) + "/servidor.key";
  std::string sementeTexto, sementeArquivo;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool temValor = i + 1 < argc;
    if (a == "--porta" && temValor)
      o.porta = std::atoi(argv[++i]);
    else if (a == "--semente" && temValor)
      sementeArquivo = argv[++i];
    else if (a == "--semente-json" && temValor)
      sementeTexto = argv[++i];
    else if (a == "--http")
      o.tls = false;
    else if (a == "--teste")
      o.teste = true;
    else if (a == "--sem-ipv6")
      o.ipv6 = false;
    else if (a == "--log" && temValor)
      o.arquivoLog = argv[++i];
    else if (a == "--vida-token" && temValor)
      o.vidaTokenSeg = std::atoi(argv[++i]);
    else if (a == "--cert" && temValor)
      o.certificado = argv[++i];
    else if (a == "--chave" && temValor)
      o.chave = argv[++i];
    else {
      Uso();
      return 2;
    }
  }
  if (!sementeArquivo.empty()) {
    std::ifstream arq(sementeArquivo);
    if (!arq) {
      std::fprintf(stderr, "tarvio-backend: não abri a semente %s\n", sementeArquivo.c_str());
      return 1;
    }
    std::stringstream ss;
    ss << arq.rdbuf();
    sementeTexto = ss.str();
  }
  if (!sementeTexto.empty()) {
    o.semente = nlohmann::json::parse(sementeTexto, nullptr, false);
    if (!o.semente.is_object()) {
      std::fprintf(stderr, "tarvio-backend: a semente não é um objeto JSON válido\n");
      return 1;
    }
  }
  return backend::RodarServidor(o);
}
