// Servidor TCP mínimo no loopback (HTTP simples), para as respostas estragadas que um servidor de verdade não dá:
// cabeçalho de 100 KB, conexão muda, corte no meio do corpo. Cada conexão roda o roteiro do teste num fio.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A loopback HTTP test server. The constructor binds a listening socket on IPv4 or IPv6, then
// starts an acceptor thread. For each connection, the acceptor spawns a thread that reads the
// whole request, stores a copy under the mutex for Pedidos, runs the test's script and then closes
// the socket. The destructor raises the stop flag and joins the acceptor before the connection
// threads. A script that waits on the client should use EsperarFechar or check Parando, or the
// destructor's join blocks.
class TServidorCru {
public:
  // Recebe a conexão e o pedido já lido (cabeçalho e corpo); o fechamento é do servidor.
  using Roteiro = std::function<void(int fd, const std::string &pedido)>;

  explicit TServidorCru(Roteiro roteiro, bool ipv6 = false) : roteiro_(std::move(roteiro)), ipv6_(ipv6) {
    escuta_ = socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
    int um = 1;
    setsockopt(escuta_, SOL_SOCKET, SO_REUSEADDR, &um, sizeof um);
    if (ipv6) {
      // Keeps the IPv6 socket from also taking IPv4 connections on the same port.
      setsockopt(escuta_, IPPROTO_IPV6, IPV6_V6ONLY, &um, sizeof um);
      sockaddr_in6 a{};
      a.sin6_family = AF_INET6;
      a.sin6_addr = in6addr_loopback;
      bind(escuta_, reinterpret_cast<sockaddr *>(&a), sizeof a);
      // The address was bound with port zero, so the kernel chose a free port; getsockname reads
      // it back for Porta and Url.
      socklen_t n = sizeof a;
      getsockname(escuta_, reinterpret_cast<sockaddr *>(&a), &n);
      porta_ = ntohs(a.sin6_port);
    } else {
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      bind(escuta_, reinterpret_cast<sockaddr *>(&a), sizeof a);
      socklen_t n = sizeof a;
      getsockname(escuta_, reinterpret_cast<sockaddr *>(&a), &n);
      porta_ = ntohs(a.sin_port);
    }
    listen(escuta_, 16);
    aceitador_ = std::thread([this] { Aceitar(); });
  }

  ~TServidorCru() {
    parar_ = true;
    // The acceptor is the only writer of fios_, so it must be joined before that vector is walked.
    aceitador_.join();
    for (auto &f : fios_)
      f.join();
    close(escuta_);
  }

  int Porta() const { return porta_; }
  std::string Url() const {
    return std::string("http://") + (ipv6_ ? "[::1]" : "127.0.0.1") + ":" + std::to_string(porta_);
  }
  int Conexoes() const { return conexoes_.load(); }
  std::vector<std::string> Pedidos() {
    std::lock_guard<std::mutex> g(trava_);
    return pedidos_;
  }
  bool Parando() const { return parar_.load(); }

  // Espera o cliente fechar (ou o servidor parar), sem mandar nada.
  void EsperarFechar(int fd) const {
    char lixo[256];
    while (!parar_) {
      pollfd p{fd, POLLIN, 0};
      // The 20 ms poll lets the loop recheck the stop flag; a read of zero means the client
      // closed.
      if (poll(&p, 1, 20) > 0 && read(fd, lixo, sizeof lixo) <= 0)
        return;
    }
  }

  static void Escrever(int fd, const std::string &s) {
    size_t feito = 0;
    while (feito < s.size()) {
      // MSG_NOSIGNAL turns a send to a closed client into an error instead of a SIGPIPE. Partial
      // sends continue from the offset, and an error ends the write silently.
      ssize_t n = send(fd, s.data() + feito, s.size() - feito, MSG_NOSIGNAL);
      if (n <= 0)
        return;
      feito += size_t(n);
    }
  }

  // extras must end each header with CRLF. For example, Resposta(200, "ok") yields a status line,
  // "Content-Length: 2", "Connection: close", a blank line, then "ok".
  static std::string Resposta(int status, const std::string &corpo, const std::string &extras = "") {
    return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " + std::to_string(corpo.size()) +
           "\r\nConnection: close\r\n" + extras + "\r\n" + corpo;
  }

private:
  void Aceitar() {
    while (!parar_) {
      pollfd p{escuta_, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0)
        continue;
      int fd = accept(escuta_, nullptr, nullptr);
      if (fd < 0)
        continue;
      ++conexoes_;
      fios_.emplace_back([this, fd] {
        std::string pedido = LerPedido(fd);
        {
          std::lock_guard<std::mutex> g(trava_);
          pedidos_.push_back(pedido);
        }
        // The script must not close fd, because it is closed right after the script returns.
        roteiro_(fd, pedido);
        close(fd);
      });
    }
  }

  // Cabeçalho até a linha vazia, depois o corpo pelo Content-Length.
  std::string LerPedido(int fd) {
    std::string s;
    char buf[4096];
    size_t fimCabecalho = std::string::npos;
    size_t total = 0;
    while (!parar_) {
      // If the header ends at offset 40 with Content-Length 10, total is 40 + 4 + 10 = 54 bytes.
      // Without that header, reading stops at the blank line.
      if (fimCabecalho != std::string::npos && s.size() >= total)
        break;
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0)
        continue;
      ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0)
        break;
      s.append(buf, size_t(n));
      if (fimCabecalho == std::string::npos && (fimCabecalho = s.find("\r\n\r\n")) != std::string::npos) {
        total = fimCabecalho + 4;
        std::string minusculo = s.substr(0, fimCabecalho);
        for (auto &c : minusculo)
          c = char(std::tolower(static_cast<unsigned char>(c)));
        size_t cl = minusculo.find("content-length:");
        if (cl != std::string::npos)
          total += std::stoul(minusculo.substr(cl + 15));
      }
    }
    return s;
  }

  Roteiro roteiro_;
  bool ipv6_;
  int escuta_ = -1;
  int porta_ = 0;
  std::atomic<bool> parar_{false};
  std::atomic<int> conexoes_{0};
  std::thread aceitador_;
  std::vector<std::thread> fios_; // só o aceitador mexe, até o destrutor
  std::mutex trava_;
  std::vector<std::string> pedidos_;
};
