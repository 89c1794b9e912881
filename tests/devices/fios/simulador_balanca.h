// Uma balança de mentira na outra ponta de uma pty: responde ao ENQ com o quadro dado, só quando o caixa ajustou a
// velocidade dela (a ponta mestre vê o termios que o caixa pôs); em outra velocidade devolve ruído, como uma linha
// de verdade com a velocidade errada. Sem velocidade própria (0) fica muda.
#pragma once
#include "tests/comum/pty_teste.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>

class TSimuladorBalanca {
public:
  explicit TSimuladorBalanca(speed_t velocidade) : velocidade_(velocidade) {
    mestre_ = AbrirPtyMestre(O_RDWR | O_NOCTTY, nome_);
    // Uma ponta escrava sempre aberta: sem ela a mestre dá EIO entre duas aberturas do caixa.
    escravo_ = open(nome_.c_str(), O_RDWR | O_NOCTTY);
    if (escravo_ < 0)
      Falhou("open " + nome_);
    fio_ = std::thread([this] { Rodar(); });
  }
  ~TSimuladorBalanca() {
    fim_ = true;
    fio_.join();
    close(escravo_);
    close(mestre_);
  }
  const std::string &Nome() const { return nome_; }
  void Quadro(const std::string &q) {
    std::lock_guard<std::mutex> g(m_);
    quadro_ = q;
  }
  int Pedidos() const { return pedidos_; }
  // Bytes que a balança manda sozinha.
  bool Enviar(const std::string &bytes) {
    return write(mestre_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  }

private:
  [[noreturn]] void Falhou(const std::string &passo) {
    const std::string motivo = std::strerror(errno);
    if (mestre_ >= 0)
      close(mestre_);
    throw std::runtime_error("sem pty para a balança de mentira: " + passo + ": " + motivo);
  }
  void Rodar() {
    while (!fim_) {
      pollfd p{mestre_, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0 || !(p.revents & POLLIN))
        continue;
      char buf[64];
      const ssize_t n = read(mestre_, buf, sizeof buf);
      if (n <= 0)
        continue;
      for (ssize_t i = 0; i < n; ++i) {
        if (buf[i] != '\x05')
          continue;
        ++pedidos_;
        termios t{};
        tcgetattr(mestre_, &t);
        std::string resposta;
        if (velocidade_ != 0 && cfgetospeed(&t) == velocidade_) {
          std::lock_guard<std::mutex> g(m_);
          resposta = quadro_;
        } else if (velocidade_ != 0) {
          resposta = "\xfe\x80\xf0";
        }
        if (!resposta.empty() && write(mestre_, resposta.data(), resposta.size()) < 0)
          continue;
      }
    }
  }

  speed_t velocidade_;
  int mestre_ = -1, escravo_ = -1;
  std::string nome_;
  std::mutex m_;
  std::string quadro_ = "\x02  1.250\x03";
  std::atomic<bool> fim_{false};
  std::atomic<int> pedidos_{0};
  std::thread fio_;
};
