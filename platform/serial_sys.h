// As chamadas do sistema que a porta serial faz, atrás de uma costura: os testes trocam por um dublê que grava
// o termios e os ioctls de linha e de modem, os caminhos que uma pty não mostra (paridade, 7E1, DTR/RTS).
#pragma once
#include "platform/serial.h"

#include <termios.h>

namespace plat {

class SerialSys {
public:
  virtual ~SerialSys() = default;
  virtual int GetAttr(int fd, termios &t);
  virtual int SetAttr(int fd, const termios &t);
  // ioctl com um inteiro (TIOCMBIS, TIOCMBIC, TIOCMGET, TIOCINQ) ou sem argumento (TIOCEXCL).
  virtual int IoctlInt(int fd, unsigned long request, int *value);
  virtual int Flush(int fd);
  virtual void Close(int fd);
};

// O termios de uma linha, sobre o que a porta tinha: cfmakeraw, velocidade, bits, paridade, CLOCAL|CREAD.
// `baud_used` diz a velocidade que ficou (9600 quando a pedida não é padrão).
termios MakeTermios(const termios &base, const SerialLine &line, int &baud_used);

// Uma porta sobre um descritor já aberto, com as chamadas dadas (nullptr = as do sistema); fecha o fd ao fim.
std::unique_ptr<SerialPort> SerialPortFromFd(int fd, SerialSys *sys);

} // namespace plat
