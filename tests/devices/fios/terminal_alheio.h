// O terminal de outra pessoa: uma pty com a ponta escrava aberta como a de um shell (eco, linha a linha), onde uma
// senha já foi digitada. Os testes conferem que o caixa não leu nem escreveu nada nele e não mexeu no ajuste (o que
// `stty -a` mostra).
#pragma once
#include "tests/comum/pty_teste.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <termios.h>
#include <unistd.h>

class TTerminalAlheio {
public:
  static constexpr const char *kDigitado = "senha123\n";

  TTerminalAlheio() {
    mestre_ = AbrirPtyMestre(O_RDWR | O_NOCTTY | O_NONBLOCK, nome_);
    dono_ = open(nome_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (dono_ < 0)
      Falhou("open " + nome_);
    antes_ = Ajuste();
    if (write(mestre_, kDigitado, std::strlen(kDigitado)) != static_cast<ssize_t>(std::strlen(kDigitado)))
      Falhou("write");
  }
  ~TTerminalAlheio() {
    close(dono_);
    close(mestre_);
  }
  TTerminalAlheio(const TTerminalAlheio &) = delete;
  TTerminalAlheio &operator=(const TTerminalAlheio &) = delete;

  const std::string &Nome() const { return nome_; }
  const std::string &AjusteAntes() const { return antes_; }
  // O ajuste em vigor, campo a campo, para comparar e mostrar.
  std::string Ajuste() const {
    termios t{};
    if (tcgetattr(dono_, &t) != 0)
      return std::string("tcgetattr: ") + std::strerror(errno);
    char b[128];
    std::snprintf(b, sizeof b, "i=%x o=%x c=%x l=%x vel=%u/%u cc=", unsigned(t.c_iflag), unsigned(t.c_oflag),
                  unsigned(t.c_cflag), unsigned(t.c_lflag), unsigned(cfgetispeed(&t)), unsigned(cfgetospeed(&t)));
    std::string r = b;
    for (cc_t c : t.c_cc)
      r += std::to_string(c) + ",";
    return r;
  }
  // Tudo que saiu para a tela do terminal: o eco da senha e qualquer byte que o caixa tivesse escrito.
  std::string Tela() const { return LerTudo(mestre_); }
  // O que o dono do terminal lê: a linha digitada, inteira quando ninguém a leu antes dele.
  std::string LidoPeloDono() const { return LerTudo(dono_); }

private:
  static std::string LerTudo(int fd) {
    std::string r;
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0)
        return r;
      char buf[256];
      const ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0)
        return r;
      r.append(buf, static_cast<std::size_t>(n));
    }
  }
  [[noreturn]] void Falhou(const std::string &passo) {
    const std::string motivo = std::strerror(errno);
    if (dono_ >= 0)
      close(dono_);
    if (mestre_ >= 0)
      close(mestre_);
    throw std::runtime_error("sem pty para o terminal: " + passo + ": " + motivo);
  }

  int mestre_ = -1, dono_ = -1;
  std::string nome_, antes_;
};
