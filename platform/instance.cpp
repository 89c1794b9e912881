/*
 * Keeps one running copy per name and lets a later copy ask it to come to the front.
 * AcquireSingleInstance takes an exclusive, non-blocking flock on "<base>.lock", then binds
 * "<base>.sock" and starts a listener thread. A second copy calls AskRunningInstanceToRaise, which
 * sends "frente" and waits for a two-byte reply. The lock, socket, stop pipe and thread are
 * file-level state shared by all three functions. ReleaseSingleInstance wakes the listener through
 * the pipe, joins it and closes everything; it is registered with atexit after a successful
 * listen.
 */
#include "platform/instance.h"

#include "platform/app.h"
#include "platform/files.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace plat {
namespace {

// The flock lasts while this descriptor stays open, so closing it is what frees the instance; -1
// when not held.
int fdTrava = -1;
int fdOuvinte = -1;
// A pipe whose write end makes the listener's poll return; index 0 is polled, index 1 is written.
int fdParar[2] = {-1, -1};
std::thread ouvinte;

std::string Base(const std::string &nome, const std::string &pastaReserva) {
  std::string pasta = RuntimeDir();
  if (pasta.empty())
    pasta = pastaReserva;
  return pasta + "/" + nome;
}

// The zeroed struct supplies the terminating NUL, so a path as long as sun_path or longer is
// refused.
bool EnderecoDe(const std::string &caminho, sockaddr_un &end) {
  std::memset(&end, 0, sizeof end);
  end.sun_family = AF_UNIX;
  if (caminho.size() >= sizeof end.sun_path)
    return false;
  std::memcpy(end.sun_path, caminho.c_str(), caminho.size());
  return true;
}

void Ouvir(int fd, int parar, std::function<void()> aoPedirFrente) {
  for (;;) {
    pollfd p[2] = {{fd, POLLIN, 0}, {parar, POLLIN, 0}};
    // Poll errors such as EINTR are retried. The stop pipe is checked before accept, so a stop
    // request wins even with a connection pending.
    if (::poll(p, 2, -1) < 0)
      continue;
    if (p[1].revents)
      return;
    int c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0)
      continue;
    char buf[16] = {};
    // Only the first six bytes are compared. A short read like "fre" fails, because the zeroed
    // buffer ends it early.
    ssize_t n = ::recv(c, buf, sizeof buf - 1, 0);
    if (n > 0 && std::strncmp(buf, "frente", 6) == 0) {
      app::PostToMainThread(aoPedirFrente);
      (void)!::send(c, "ok", 2, MSG_NOSIGNAL);
    }
    ::close(c);
  }
}

} // namespace

bool AcquireSingleInstance(const std::string &nome, const std::string &pastaReserva,
                           std::function<void()> aoPedirFrente) {
  const std::string base = Base(nome, pastaReserva);
  int fd = ::open((base + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0)
    return false;
  // With LOCK_NB a second copy gets false at once instead of blocking until the first exits.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  fdTrava = fd;
  // Quem tem a trava é dono do socket: um resto de uma queda antiga pode ser apagado.
  const std::string sock = base + ".sock";
  ::unlink(sock.c_str());
  sockaddr_un end;
  int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // If any step here fails, the lock is still kept and true is still returned.
  if (s >= 0 && EnderecoDe(sock, end) && ::bind(s, reinterpret_cast<sockaddr *>(&end), sizeof end) == 0 &&
      ::listen(s, 4) == 0 && ::pipe2(fdParar, O_CLOEXEC) == 0) {
    fdOuvinte = s;
    ouvinte = std::thread(Ouvir, s, fdParar[0], std::move(aoPedirFrente));
    // Uma saída por exit() (queda do servidor X, por exemplo) também para a thread, em vez de abortar.
    static bool registrado = false;
    // Static, so acquiring again after a release does not register the atexit handler twice.
    if (!registrado)
      registrado = std::atexit(ReleaseSingleInstance) == 0;
  } else if (s >= 0) {
    ::close(s); // sem socket a trava ainda vale; só o "trazer para a frente" fica sem efeito
  }
  return true;
}

bool AskRunningInstanceToRaise(const std::string &nome, const std::string &pastaReserva) {
  sockaddr_un end;
  if (!EnderecoDe(Base(nome, pastaReserva) + ".sock", end))
    return false;
  int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0)
    return false;
  bool ok = false;
  if (::connect(s, reinterpret_cast<sockaddr *>(&end), sizeof end) == 0 && ::send(s, "frente", 6, MSG_NOSIGNAL) == 6) {
    pollfd p{s, POLLIN, 0};
    char buf[4] = {};
    // Waits at most 2000 ms; any two received bytes count as success, and their content is not
    // checked.
    ok = ::poll(&p, 1, 2000) > 0 && ::recv(s, buf, 2, 0) == 2;
  }
  ::close(s);
  return ok;
}

void ReleaseSingleInstance() {
  // Joinable only when the listener was started.
  if (ouvinte.joinable()) {
    (void)!::write(fdParar[1], "x", 1);
    ouvinte.join();
    ::close(fdParar[0]);
    ::close(fdParar[1]);
    fdParar[0] = fdParar[1] = -1;
  }
  // The socket file is not unlinked here; the next owner removes it before binding.
  if (fdOuvinte >= 0)
    ::close(fdOuvinte);
  fdOuvinte = -1;
  if (fdTrava >= 0)
    ::close(fdTrava);
  fdTrava = -1;
}

} // namespace plat
