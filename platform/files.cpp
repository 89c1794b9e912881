#include "platform/files.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace plat {
namespace {

std::string Pasta(const std::string &caminho) {
  auto p = caminho.find_last_of('/');
  if (p == std::string::npos)
    return ".";
  return p == 0 ? "/" : caminho.substr(0, p);
}

bool Falha(std::string *erro, const std::string &oque, const std::string &caminho) {
  if (erro)
    *erro = oque + " " + caminho + ": " + std::strerror(errno);
  return false;
}

void SincronizarPasta(const std::string &pasta) {
  int fd = ::open(pasta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

std::string EnvOu(const char *nome, const std::string &padrao) {
  const char *v = std::getenv(nome);
  return v && *v ? std::string(v) : padrao;
}

std::string Home() {
  return EnvOu("HOME", "/tmp");
}

bool GravarTudo(int fd, const char *dados, size_t n) {
  size_t feito = 0;
  while (feito < n) {
    const ssize_t w = ::write(fd, dados + feito, n - feito);
    if (w < 0 && errno == EINTR)
      continue;
    if (w <= 0)
      return false;
    feito += size_t(w);
  }
  return true;
}

// Uma pasta de dentro de outra pasta de dentro...: além disso é um laço de links de pasta ou lixo.
constexpr int kFundoMaximo = 32;

// fd: a pasta já aberta, que passa a ser desta função. Tira grupo e outros do que é do usuário, sem seguir links.
void RestringirPasta(int fd, uid_t eu, int fundo) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_uid != eu) {
    ::close(fd);
    return;
  }
  if ((st.st_mode & 077) != 0)
    ::fchmod(fd, st.st_mode & 0700);
  const std::unique_ptr<DIR, int (*)(DIR *)> pastaAberta(::fdopendir(fd), ::closedir);
  DIR *d = pastaAberta.get();
  if (!d) {
    ::close(fd);
    return;
  }
  while (const dirent *e = ::readdir(d)) {
    const std::string_view nome = e->d_name;
    if (nome == "." || nome == "..")
      continue;
    struct stat dentro {};
    if (::fstatat(::dirfd(d), e->d_name, &dentro, AT_SYMLINK_NOFOLLOW) != 0 || dentro.st_uid != eu)
      continue;
    if (S_ISDIR(dentro.st_mode)) {
      if (fundo >= kFundoMaximo)
        continue;
      const int sub = ::openat(::dirfd(d), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub >= 0)
        RestringirPasta(sub, eu, fundo + 1);
    } else if (S_ISREG(dentro.st_mode) && (dentro.st_mode & 077) != 0) {
      // Aberto sem seguir link e conferido de novo: o que fstatat viu pode ter sido trocado.
      const int arq = ::openat(::dirfd(d), e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
      if (arq < 0)
        continue;
      struct stat aberto {};
      if (::fstat(arq, &aberto) == 0 && S_ISREG(aberto.st_mode) && aberto.st_uid == eu)
        ::fchmod(arq, aberto.st_mode & 0700);
      ::close(arq);
    }
  }
}

// Os bytes livres dados pelo teste (UINT64_MAX = o disco de verdade); lidos no fio do conferidor.
std::atomic<uint64_t> gLivresTeste{UINT64_MAX};

} // namespace

bool WriteFileAtomic(const std::string &caminho, std::string_view dados, std::string *erro, unsigned modo) {
  const std::string tmp = caminho + ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode_t(modo & 07777));
  if (fd < 0)
    return Falha(erro, "Não consegui criar", tmp);
  // Um ".tmp" que sobrou de uma queda mantém as permissões antigas: tira as que o modo não dá.
  struct stat st {};
  if (::fstat(fd, &st) == 0 && (st.st_mode & 07777 & ~modo) != 0 && ::fchmod(fd, st.st_mode & 07777 & modo) != 0) {
    Falha(erro, "Não consegui proteger", tmp);
    ::close(fd);
    ::unlink(tmp.c_str());
    return false;
  }
  size_t feito = 0;
  while (feito < dados.size()) {
    ssize_t n = ::write(fd, dados.data() + feito, dados.size() - feito);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      Falha(erro, "Não consegui gravar", tmp);
      ::close(fd);
      ::unlink(tmp.c_str());
      return false;
    }
    feito += size_t(n);
  }
  if (::fsync(fd) != 0) {
    Falha(erro, "Não consegui gravar", tmp);
    ::close(fd);
    ::unlink(tmp.c_str());
    return false;
  }
  ::close(fd);
  if (::rename(tmp.c_str(), caminho.c_str()) != 0) {
    Falha(erro, "Não consegui substituir", caminho);
    ::unlink(tmp.c_str());
    return false;
  }
  SincronizarPasta(Pasta(caminho));
  return true;
}

bool MoveNoReplace(const std::string &de, const std::string &para, std::string *erro) {
  if (::syscall(SYS_renameat2, AT_FDCWD, de.c_str(), AT_FDCWD, para.c_str(), RENAME_NOREPLACE) != 0) {
    // Sistemas de arquivos sem renameat2: link() também recusa um destino existente.
    if (errno != EINVAL && errno != ENOSYS)
      return Falha(erro, "Não consegui mover para", para);
    if (::link(de.c_str(), para.c_str()) != 0)
      return Falha(erro, "Não consegui mover para", para);
    ::unlink(de.c_str());
  }
  SincronizarPasta(Pasta(para));
  if (Pasta(para) != Pasta(de))
    SincronizarPasta(Pasta(de));
  return true;
}

bool ReadFile(const std::string &caminho, std::string &dados) {
  dados.clear();
  FILE *f = std::fopen(caminho.c_str(), "rb");
  if (!f)
    return false;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
    dados.append(buf, n);
  bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

bool FileExists(const std::string &caminho) {
  struct stat st {};
  return ::stat(caminho.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool FileWriteTime(const std::string &caminho, double &segundosUnix) {
  struct stat st {};
  if (::stat(caminho.c_str(), &st) != 0)
    return false;
  segundosUnix = double(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9;
  return true;
}

bool FileBirthTime(const std::string &caminho, double &segundosUnix) {
  struct statx sx {};
  if (::statx(AT_FDCWD, caminho.c_str(), 0, STATX_BTIME | STATX_MTIME, &sx) != 0)
    return false;
  const auto &t = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime : sx.stx_mtime;
  segundosUnix = double(t.tv_sec) + t.tv_nsec / 1e9;
  return true;
}

bool DeleteFile(const std::string &caminho) {
  return ::unlink(caminho.c_str()) == 0;
}

bool DeleteFileSynced(const std::string &caminho, std::string *erro) {
  if (::unlink(caminho.c_str()) != 0 && errno != ENOENT)
    return Falha(erro, "Não consegui apagar", caminho);
  SincronizarPasta(Pasta(caminho));
  return true;
}

bool ForceDirectories(const std::string &pasta, std::string *erro, unsigned modo) {
  if (pasta.empty())
    return false;
  std::string atual;
  size_t i = 0;
  while (i <= pasta.size()) {
    size_t j = pasta.find('/', i);
    if (j == std::string::npos)
      j = pasta.size();
    atual = pasta.substr(0, j);
    if (!atual.empty() && ::mkdir(atual.c_str(), mode_t(modo & 07777)) != 0 && errno != EEXIST)
      return Falha(erro, "Não consegui criar a pasta", atual);
    i = j + 1;
  }
  struct stat st {};
  if (::stat(pasta.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return Falha(erro, "Não consegui criar a pasta", pasta);
  return true;
}

bool RestrictTreeToOwner(const std::string &pasta) {
  const int fd = ::open(pasta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return false;
  RestringirPasta(fd, ::geteuid(), 0);
  return true;
}

bool AppendFile(const std::string &caminho, std::string_view dados, unsigned modo) {
  const int fd = ::open(caminho.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, mode_t(modo & 07777));
  if (fd < 0)
    return false;
  const bool ok = GravarTudo(fd, dados.data(), dados.size());
  return ::close(fd) == 0 && ok;
}

FileWriter::~FileWriter() {
  if (fd_ >= 0)
    ::close(fd_);
}

bool FileWriter::Open(const std::string &caminho, std::string *erro) {
  if (fd_ >= 0)
    ::close(fd_);
  fd_ = ::open(caminho.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  return fd_ >= 0 || Falha(erro, "Não consegui criar", caminho);
}

bool FileWriter::Write(const char *dados, size_t n) {
  return fd_ >= 0 && GravarTudo(fd_, dados, n);
}

bool FileWriter::Close() {
  if (fd_ < 0)
    return false;
  const int fd = std::exchange(fd_, -1);
  return ::close(fd) == 0;
}

std::string ExecutablePath() {
  // Lido uma vez: depois que a atualização troca o arquivo, /proc/self/exe deste processo vira "<caminho> (deleted)",
  // e a pasta de dados (que leva o nome do executável) mudaria no meio do fechamento.
  static const std::string caminho = [] {
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n <= 0 ? std::string() : std::string(buf, size_t(n));
  }();
  return caminho;
}

std::string ExecutableDir() {
  return Pasta(ExecutablePath());
}

std::string ExecutableName() {
  std::string p = ExecutablePath();
  std::string nome = p.substr(p.find_last_of('/') + 1);
  auto ponto = nome.find('.');
  return ponto == std::string::npos ? nome : nome.substr(0, ponto);
}

std::string LocalAppDataDir() {
  return EnvOu("XDG_DATA_HOME", Home() + "/.local/share");
}
std::string RoamingAppDataDir() {
  return EnvOu("XDG_CONFIG_HOME", Home() + "/.config");
}
std::string RuntimeDir() {
  return EnvOu("XDG_RUNTIME_DIR", "");
}

bool ListFiles(const std::string &pasta, const std::function<void(std::string_view nome)> &cada) {
  return ListFilesWithInode(pasta, [&cada](std::string_view nome, unsigned long long) { cada(nome); });
}

bool ListFilesWithInode(const std::string &pasta,
                        const std::function<void(std::string_view nome, unsigned long long inode)> &cada) {
  const std::unique_ptr<DIR, int (*)(DIR *)> pastaAberta(::opendir(pasta.c_str()), ::closedir);
  DIR *d = pastaAberta.get();
  if (!d)
    return false;
  while (const dirent *e = ::readdir(d)) {
    bool comum = e->d_type == DT_REG;
    if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
      struct stat st {};
      comum = ::fstatat(::dirfd(d), e->d_name, &st, 0) == 0 && S_ISREG(st.st_mode);
    }
    if (comum)
      cada(e->d_name, static_cast<unsigned long long>(e->d_ino));
  }
  return true;
}

bool ListDirectories(const std::string &pasta, const std::function<void(std::string_view nome)> &cada) {
  const std::unique_ptr<DIR, int (*)(DIR *)> pastaAberta(::opendir(pasta.c_str()), ::closedir);
  DIR *d = pastaAberta.get();
  if (!d)
    return false;
  while (const dirent *e = ::readdir(d)) {
    const std::string_view nome = e->d_name;
    if (nome == "." || nome == "..")
      continue;
    struct stat st {};
    if (::fstatat(::dirfd(d), e->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode))
      cada(nome);
  }
  return true;
}

bool FileWriteTimeAndSize(const std::string &caminho, double &segundosUnix, unsigned long long &bytes) {
  struct stat st {};
  if (::stat(caminho.c_str(), &st) != 0)
    return false;
  segundosUnix = double(st.st_mtim.tv_sec) + double(st.st_mtim.tv_nsec) / 1e9;
  bytes = static_cast<unsigned long long>(st.st_size);
  return true;
}

bool DirectoryWritable(const std::string &pasta) {
  return ::access(pasta.c_str(), W_OK | X_OK) == 0;
}

bool PathOwnerAndMode(const std::string &caminho, unsigned &dono, unsigned &modo) {
  struct stat st {};
  if (::lstat(caminho.c_str(), &st) != 0)
    return false;
  dono = unsigned(st.st_uid);
  modo = unsigned(st.st_mode) & 07777;
  return true;
}

unsigned CurrentUserId() {
  return unsigned(::geteuid());
}

bool FreeDiskBytes(const std::string &caminho, uint64_t &livres) {
  if (const uint64_t teste = gLivresTeste.load(); teste != UINT64_MAX) {
    livres = teste;
    return true;
  }
  struct statvfs sv {};
  if (::statvfs(caminho.c_str(), &sv) != 0)
    return false;
  livres = uint64_t(sv.f_bavail) * uint64_t(sv.f_frsize);
  return true;
}

namespace files_test {
void SetFreeDiskBytes(std::optional<uint64_t> livres) {
  gLivresTeste = livres.value_or(UINT64_MAX);
}
} // namespace files_test

bool CopyFileSynced(const std::string &de, const std::string &para, unsigned modo, std::string *erro) {
  const int ent = ::open(de.c_str(), O_RDONLY | O_CLOEXEC);
  if (ent < 0)
    return Falha(erro, "Não consegui abrir", de);
  // Nasce aqui: um arquivo ou link que alguém pôs no caminho faz a cópia falhar, nunca é seguido nem truncado.
  const int sai = ::open(para.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (sai < 0) {
    const bool r = Falha(erro, "Não consegui criar", para);
    ::close(ent);
    return r;
  }
  bool ok = true;
  std::vector<char> bloco(1 << 20);
  for (;;) {
    const ssize_t n = ::read(ent, bloco.data(), bloco.size());
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0) {
      ok = Falha(erro, "Não consegui ler", de);
      break;
    }
    if (n == 0)
      break;
    for (ssize_t feito = 0; feito < n;) {
      const ssize_t w = ::write(sai, bloco.data() + feito, size_t(n - feito));
      if (w < 0 && errno == EINTR)
        continue;
      if (w <= 0) {
        ok = Falha(erro, "Não consegui gravar", para);
        break;
      }
      feito += w;
    }
    if (!ok)
      break;
  }
  // O modo vem de fchmod, não do open: a umask não tira o bit de execução.
  if (ok && ::fchmod(sai, modo & 07777) != 0)
    ok = Falha(erro, "Não consegui dar as permissões a", para);
  if (ok && ::fsync(sai) != 0)
    ok = Falha(erro, "Não consegui sincronizar", para);
  if (::close(sai) != 0 && ok)
    ok = Falha(erro, "Não consegui fechar", para);
  ::close(ent);
  return ok;
}

bool FileMode(const std::string &caminho, unsigned &modo) {
  struct stat st {};
  if (::stat(caminho.c_str(), &st) != 0)
    return false;
  modo = unsigned(st.st_mode) & 07777;
  return true;
}

bool FileSize(const std::string &caminho, uint64_t &tamanho) {
  struct stat st {};
  if (::stat(caminho.c_str(), &st) != 0)
    return false;
  tamanho = uint64_t(st.st_size);
  return true;
}

bool HardLink(const std::string &de, const std::string &para, std::string *erro) {
  if (::link(de.c_str(), para.c_str()) != 0)
    return Falha(erro, "Não consegui ligar " + de + " como", para);
  return true;
}

bool RenameReplace(const std::string &de, const std::string &para, std::string *erro) {
  if (::rename(de.c_str(), para.c_str()) != 0)
    return Falha(erro, "Não consegui renomear " + de + " para", para);
  return true;
}

bool SyncDirectory(const std::string &pasta) {
  const int fd = ::open(pasta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

} // namespace plat
