/*
 * Reads this process's own arguments and ids from the system, and starts children with
 * posix_spawn. SpawnProcess and SpawnSelf both go through Iniciar, which builds the child's
 * environment and argv, closes every descriptor from 3 up in the child and resets signal masks and
 * handlers, optionally in a new process group. ChildExited checks a child without blocking and
 * reaps it once it has ended, so the same pid reports its end at most once.
 */
#include "platform/process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace plat {

std::vector<std::string> CommandLineArgs() {
  // The kernel stores the arguments NUL-separated, usually with a trailing NUL. For example,
  // "prog\0-x\0" splits into "prog" and "-x", and dropping argv[0] leaves just "-x"; an empty or
  // unreadable file gives an empty vector.
  std::ifstream f("/proc/self/cmdline", std::ios::binary);
  const std::string tudo((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  size_t ini = 0;
  while (ini < tudo.size()) {
    const size_t fim = tudo.find('\0', ini);
    args.push_back(tudo.substr(ini, fim == std::string::npos ? std::string::npos : fim - ini));
    if (fim == std::string::npos)
      break;
    ini = fim + 1;
  }
  if (!args.empty())
    args.erase(args.begin());
  return args;
}

int CurrentProcessId() {
  return int(::getpid());
}

int ParentProcessId() {
  return int(::getppid());
}

namespace {

bool Iniciar(const std::string &caminho, const std::vector<std::string> &args,
             const std::vector<std::pair<std::string, std::string>> &ambiente, bool grupoProprio, int &pid,
             std::string &erro) {
  std::vector<std::string> amb;
  // Each inherited entry whose key matches a given pair is dropped, so the given value wins: with
  // LANG=C inherited and the pair LANG=pt, the child sees only LANG=pt.
  for (char **e = environ; e && *e; ++e) {
    const std::string par = *e;
    bool trocado = false;
    for (const auto &[k, v] : ambiente)
      trocado = trocado || par.rfind(k + "=", 0) == 0;
    if (!trocado)
      amb.push_back(par);
  }
  for (const auto &[k, v] : ambiente)
    amb.push_back(k + "=" + v);
  std::vector<char *> ambC;
  for (auto &s : amb)
    ambC.push_back(s.data());
  ambC.push_back(nullptr);
  std::vector<std::string> todos{caminho};
  todos.insert(todos.end(), args.begin(), args.end());
  std::vector<char *> argv;
  for (auto &s : todos)
    argv.push_back(s.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t acoes;
  posix_spawn_file_actions_init(&acoes);
  // Nada além de stdin, stdout e stderr: a cópia nova não herda a trava de instância única nem as portas.
  posix_spawn_file_actions_addclosefrom_np(&acoes, 3);
  // Sinais como num programa aberto do zero: nada bloqueado nem ignorado por herança (o SIGPIPE, por exemplo).
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t vazio, sinais;
  sigemptyset(&vazio);
  sigfillset(&sinais);
  posix_spawnattr_setsigmask(&attr, &vazio);
  posix_spawnattr_setsigdefault(&attr, &sinais);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (grupoProprio) {
    flags |= POSIX_SPAWN_SETPGROUP;
    // Process group 0 makes the child the leader of a new group whose id is its own pid.
    posix_spawnattr_setpgroup(&attr, 0);
  }
  posix_spawnattr_setflags(&attr, flags);
  pid_t p = 0;
  const int r = ::posix_spawn(&p, caminho.c_str(), &acoes, &attr, argv.data(), ambC.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&acoes);
  if (r != 0) {
    // posix_spawn returns the error number itself instead of setting errno, so r is what goes to
    // strerror.
    erro = std::string("posix_spawn: ") + std::strerror(r);
    return false;
  }
  pid = int(p);
  return true;
}

} // namespace

bool SpawnProcess(const std::string &caminho, const std::vector<std::string> &args,
                  const std::vector<std::pair<std::string, std::string>> &ambiente, int &pid, std::string &erro) {
  return Iniciar(caminho, args, ambiente, false, pid, erro);
}

bool SpawnSelf(std::string &erro) {
  char caminho[4096];
  // readlink does not add a terminator, so one byte is kept free for the NUL written below.
  const ssize_t n = ::readlink("/proc/self/exe", caminho, sizeof caminho - 1);
  if (n <= 0) {
    erro = std::strerror(errno);
    return false;
  }
  caminho[n] = '\0';
  // Um grupo de processos próprio: a cópia nova não morre com a velha.
  int pid = 0;
  return Iniciar(caminho, {}, {}, true, pid, erro);
}

bool ChildExited(int pid, int &codigo) {
  int st = 0;
  // With WNOHANG, 0 means the child is still running and -1 means an error or a pid that is not an
  // unreaped child; both give false.
  const pid_t r = ::waitpid(pid_t(pid), &st, WNOHANG);
  if (r != pid_t(pid))
    return false;
  // A child killed by a signal reports 128 plus the signal number, so SIGKILL (9) gives 137.
  codigo = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + (WIFSIGNALED(st) ? WTERMSIG(st) : 0);
  return true;
}

} // namespace plat
