// As criações dos arquivos da fila postas pelo teste no lugar das do disco: o disco carimba com o relógio do núcleo
// (num tmpfs dois arquivos gravados em seguida nascem no mesmo instante), e o teste quer a regra, não o disco.
#pragma once
#include "data/ufila.h"

#include <map>
#include <mutex>
#include <string>

class TCriacoesDeTeste {
public:
  TCriacoesDeTeste() {
    DefinirLeituraCriacao([this](const std::string &caminho, double &segundosUnix) {
      std::lock_guard g(trava);
      const auto it = criacoes.find(caminho);
      if (it == criacoes.end())
        return false;
      segundosUnix = it->second;
      return true;
    });
  }
  ~TCriacoesDeTeste() { DefinirLeituraCriacao(nullptr); }
  TCriacoesDeTeste(const TCriacoesDeTeste &) = delete;
  TCriacoesDeTeste &operator=(const TCriacoesDeTeste &) = delete;

  // O arquivo (gravado ou regravado agora) nasce um segundo depois do último; devolve a criação (segundos Unix).
  double Nascer(const std::string &caminho) {
    std::lock_guard g(trava);
    ultima += 1.0;
    return criacoes[caminho] = ultima;
  }
  double Nasceu(const std::string &caminho) {
    std::lock_guard g(trava);
    return criacoes.at(caminho);
  }

private:
  std::mutex trava;
  std::map<std::string, double> criacoes;
  double ultima = 1.7e9;
};
