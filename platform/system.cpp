/*
 * Answers system questions through POSIX and Linux calls: the host name, the running processes
 * from /proc, the kernel version, an executable's path from PATH, a child run that captures its
 * standard output, and random bytes. The functions hold no shared state, and ProcessNames only
 * projects the result of Processes. RunCapture holds resources across its steps: a pipe, a spawned
 * process group, and a loop that must both drain the output and reap the child before it returns.
 */
#include "platform/system.h"

#include "platform/files.h"

#include <algorithm>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/random.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace plat {

std::string ComputerName() {
  // The buffer starts zeroed and gethostname gets one byte less than its size, so the last byte
  // stays a terminator even when a long name is cut short.
  char nome[256] = {};
  if (::gethostname(nome, sizeof nome - 1) != 0)
    return {};
  return nome;
}

std::vector<std::string> ProcessNames() {
  std::vector<std::string> r;
  for (const ProcessInfo &p : Processes())
    r.push_back(p.name);
  return r;
}

std::vector<ProcessInfo> Processes() {
  std::vector<ProcessInfo> r;
  // The own pid as text, so each /proc entry name can be compared with it directly to set self.
  const std::string eu = std::to_string(::getpid());
  DIR *d = ::opendir("/proc");
  if (!d)
    return r;
  while (dirent *e = ::readdir(d)) {
    // Only entries whose names start with a digit are process directories; every other name is
    // skipped.
    if (e->d_name[0] < '0' || e->d_name[0] > '9')
      continue;
    std::string comm;
    // When ReadFile returns false, for example for a process that ended after readdir, the entry
    // is left out.
    if (ReadFile(std::string("/proc/") + e->d_name + "/comm", comm)) {
      // The comm text ends in a line break; trailing breaks are stripped, and an empty name is not
      // listed.
      while (!comm.empty() && (comm.back() == '\n' || comm.back() == '\r'))
        comm.pop_back();
      if (!comm.empty())
        r.push_back({comm, eu == e->d_name});
    }
  }
  ::closedir(d);
  return r;
}

std::string SystemVersion() {
  utsname u{};
  if (::uname(&u) != 0)
    return {};
  return std::string(u.sysname) + " " + u.release;
}

std::string KernelRelease() {
  utsname u{};
  if (::uname(&u) != 0)
    return {};
  return u.release;
}

std::string FindInPath(const std::string &nome) {
  const char *path = std::getenv("PATH");
  // An unset PATH, an empty name or a name with a slash gives an empty result without any search.
  if (!path || nome.empty() || nome.find('/') != std::string::npos)
    return {};
  std::string resto = path;
  std::size_t ini = 0;
  // The test is <= so a trailing colon still yields one last empty field: "/bin:" gives "/bin",
  // then "" at ini 5. Empty fields are skipped rather than read as the current directory.
  while (ini <= resto.size()) {
    std::size_t fim = resto.find(':', ini);
    if (fim == std::string::npos)
      fim = resto.size();
    const std::string pasta = resto.substr(ini, fim - ini);
    if (!pasta.empty()) {
      const std::string c = pasta + "/" + nome;
      if (::access(c.c_str(), X_OK) == 0)
        return c;
    }
    ini = fim + 1;
  }
  return {};
}

bool RunCapture(const std::vector<std::string> &argv, int timeout_ms, std::string &saida, bool &expirou,
                const std::atomic<bool> *stop) {
  saida.clear();
  expirou = false;
  if (argv.empty())
    return false;
  int cano[2];
  // O_CLOEXEC keeps both ends out of the child, except the write end that the file action
  // duplicates onto fd 1.
  if (::pipe2(cano, O_CLOEXEC) != 0)
    return false;
  posix_spawn_file_actions_t acoes;
  posix_spawn_file_actions_init(&acoes);
  posix_spawn_file_actions_adddup2(&acoes, cano[1], 1);
  // Standard input is /dev/null, so a child that reads input gets end of file at once.
  posix_spawn_file_actions_addopen(&acoes, 0, "/dev/null", O_RDONLY, 0);
  std::vector<char *> args;
  for (const std::string &a : argv)
    args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  // Um grupo próprio: o corte mata também os filhos que ele criou (um script que dorme).
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  pid_t pid = 0;
  // posix_spawn does not search PATH, so argv[0] must already be a path, such as one from
  // FindInPath.
  const int r = ::posix_spawn(&pid, argv[0].c_str(), &acoes, &attr, args.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&acoes);
  ::close(cano[1]);
  if (r != 0) {
    ::close(cano[0]);
    return false;
  }
  using Relogio = std::chrono::steady_clock;
  const auto prazo = Relogio::now() + std::chrono::milliseconds(timeout_ms);
  int saidaFd = cano[0];
  bool recolhido = false;
  int st = 0;
  // Lê enquanto a saída está aberta e espera o fim do filho sem nunca bloquear: o fim da saída não é o fim dele.
  for (;;) {
    if (!recolhido) {
      const pid_t w = ::waitpid(pid, &st, WNOHANG);
      // ECHILD also counts as reaped, so a child that is already collected does not hold the loop
      // until the deadline.
      recolhido = w == pid || (w < 0 && errno == ECHILD);
    }
    if (recolhido && saidaFd < 0)
      break;
    const auto agora = Relogio::now();
    if (agora >= prazo || (stop && stop->load())) {
      expirou = true;
      break;
    }
    const int resta =
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(prazo - agora).count()) + 1;
    if (saidaFd < 0) {
      // Só falta o fim do filho: passos curtos até o prazo.
      pollfd nada{-1, 0, 0};
      ::poll(&nada, 1, std::min(resta, 20));
      continue;
    }
    pollfd p{saidaFd, POLLIN, 0};
    const int n = ::poll(&p, 1, std::min(resta, 60));
    if (n < 0 && errno != EINTR) {
      ::close(saidaFd);
      saidaFd = -1;
      continue;
    }
    if (n <= 0)
      continue;
    char buf[512];
    const ssize_t lidos = ::read(saidaFd, buf, sizeof buf);
    if (lidos < 0 && errno == EINTR)
      continue;
    if (lidos <= 0) {
      ::close(saidaFd); // fim da saída; o filho pode seguir vivo
      saidaFd = -1;
      continue;
    }
    // Output past 64 KiB is still read but dropped, so the pipe keeps draining; the last append
    // can overshoot by up to 511 bytes.
    if (saida.size() < 65536)
      saida.append(buf, static_cast<std::size_t>(lidos));
  }
  if (saidaFd >= 0)
    ::close(saidaFd);
  if (expirou) {
    ::kill(-pid, SIGKILL);
    // Morto com SIGKILL, o fim vem logo: só agora a espera bloqueia.
    while (!recolhido && ::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
  }
  return true;
}

bool RandomBytes(void *destino, size_t n) {
  auto *p = static_cast<unsigned char *>(destino);
  while (n > 0) {
    // getrandom may fill fewer bytes than asked, so the pointer advances and the call repeats
    // until all n are written.
    const ssize_t r = ::getrandom(p, n, 0);
    if (r < 0) {
      if (errno == EINTR)
        continue;
      return false;
    }
    p += r;
    n -= size_t(r);
  }
  return true;
}

} // namespace plat
