/*
 * Opens and drives serial lines on Linux. OpenSerial resolves a name, checks that it is a tty
 * character device of a known family that appears in ListSerialPorts, then opens it non-blocking
 * and takes an advisory flock plus TIOCEXCL before wrapping the descriptor in PortaPosix.
 * PortaPosix saves the line's earlier termios when built and restores it, releasing both locks,
 * when destroyed. Its terminal calls go through a SerialSys, the default one or one given to
 * SerialPortFromFd. The port list comes from /sys/class/tty and /dev/serial/by-id unless
 * serial_test::SetPortList has set a list.
 */
#include "platform/serial.h"

#include "platform/files.h"
#include "platform/serial_sys.h"
#include "platform/spooler.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <mutex>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

namespace {

struct Velocidade {
  int baud;
  speed_t codigo;
};
// The single table of accepted speeds, read in both directions: baud to termios code when
// configuring, and code back to baud when reporting.
constexpr Velocidade kVelocidades[] = {{1200, B1200},   {2400, B2400},   {4800, B4800},   {9600, B9600},
                                       {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200}};

speed_t CodigoVelocidade(int baud) {
  for (const Velocidade &v : kVelocidades)
    if (v.baud == baud)
      return v.codigo;
  // An unknown rate falls back to 9600, the same rate MakeTermios reports in baud_used.
  return B9600;
}

int BaudDoCodigo(speed_t codigo) {
  for (const Velocidade &v : kVelocidades)
    if (v.codigo == codigo)
      return v.baud;
  // 0 marks a code outside the table, so Applied then shows a speed of 0.
  return 0;
}

// Vive até o fim do processo: um fio que ainda fecha a porta na saída não acha o objeto destruído.
SerialSys &SysPadrao() {
  static SerialSys *s = new SerialSys;
  return *s;
}

// Os prazos de E/S seguem o relógio de verdade, nunca o de teste: uma porta não espera o teste avançar.
using Relogio = std::chrono::steady_clock;
// Milliseconds left before the deadline, or 0 once it has passed. The value truncates, so 0.4 ms
// left already counts as 0, and Write gives up.
int Restante(Relogio::time_point prazo) {
  const auto agora = Relogio::now();
  return agora >= prazo
             ? 0
             : static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(prazo - agora).count());
}

class PortaPosix : public SerialPort {
public:
  // A null sys selects the process-wide default. The descriptor is owned from here on and closed
  // by the destructor.
  PortaPosix(int fd, SerialSys *sys) : fd_(fd), sys_(sys ? sys : &SysPadrao()) {
    // O ajuste de quem usava a linha antes: volta ao fechar (um terminal não fica cru, sem eco nem CR/LF).
    salvo_ok_ = sys_->GetAttr(fd_, salvo_) == 0;
  }
  ~PortaPosix() override {
    if (fd_ >= 0) {
      if (salvo_ok_)
        sys_->SetAttr(fd_, salvo_);
      // A exclusividade fica na tty enquanto alguém a segura do outro lado (uma pty, um adaptador ainda aberto):
      // sem desfazê-la, nem este caixa (sem root) abriria a porta de novo depois de soltá-la.
      ::ioctl(fd_, TIOCNXCL);
      ::flock(fd_, LOCK_UN);
      sys_->Close(fd_);
    }
  }

  bool Configure(const SerialLine &line, std::string &note) override {
    note.clear();
    termios t{};
    if (sys_->GetAttr(fd_, t) != 0) {
      note = "config recusada (erro " + std::to_string(errno) + ")";
      return false;
    }
    int usada = 0;
    const termios novo = MakeTermios(t, line, usada);
    // A non-standard rate is not an error: the line is set to 9600, the note says so, and the
    // result is still true unless tcsetattr fails.
    if (usada != line.baud)
      note = "velocidade " + std::to_string(line.baud) + " fora do padrao, usando 9600";
    if (sys_->SetAttr(fd_, novo) != 0) {
      note = "config recusada (erro " + std::to_string(errno) + ")";
      return false;
    }
    return true;
  }

  bool SetDtrRts(bool dtr, bool rts) override {
    // TIOCMBIS raises the bits in sobe and TIOCMBIC lowers those in desce. With dtr true and rts
    // false, DTR goes up and RTS goes down, and both calls run even if the first fails.
    int sobe = (dtr ? TIOCM_DTR : 0) | (rts ? TIOCM_RTS : 0);
    int desce = (dtr ? 0 : TIOCM_DTR) | (rts ? 0 : TIOCM_RTS);
    bool ok = true;
    if (sobe && sys_->IoctlInt(fd_, TIOCMBIS, &sobe) != 0)
      ok = false;
    if (desce && sys_->IoctlInt(fd_, TIOCMBIC, &desce) != 0)
      ok = false;
    return ok;
  }

  bool Modem(SerialModem &out) override {
    int bits = 0;
    if (sys_->IoctlInt(fd_, TIOCMGET, &bits) != 0)
      return false;
    out.cts = bits & TIOCM_CTS;
    out.dsr = bits & TIOCM_DSR;
    out.dcd = bits & TIOCM_CD;
    out.ri = bits & TIOCM_RI;
    return true;
  }

  int InputQueue() override {
    int n = 0;
    // Bytes waiting in the driver's input queue, or -1 when the ioctl fails.
    return sys_->IoctlInt(fd_, TIOCINQ, &n) == 0 ? n : -1;
  }

  bool Counters(SerialCounters &out) override {
    serial_icounter_struct c{};
    // This ioctl goes straight to the system rather than through sys_, so a substitute SerialSys
    // does not see it.
    if (::ioctl(fd_, TIOCGICOUNT, &c) != 0)
      return false;
    out.frame = c.frame;
    out.overrun = c.overrun;
    out.parity = c.parity;
    out.brk = c.brk;
    out.buf_overrun = c.buf_overrun;
    return true;
  }

  std::string Applied() override {
    termios t{};
    if (sys_->GetAttr(fd_, t) != 0)
      return "sem leitura (erro " + std::to_string(errno) + ")";
    // Character sizes other than 7 and 8 show as 0 bits. The result reads like "9600 8 bits N par
    // 1 stop flags $…", with c_cflag in hex.
    const int bits = (t.c_cflag & CSIZE) == CS7 ? 7 : (t.c_cflag & CSIZE) == CS8 ? 8 : 0;
    const char *par = (t.c_cflag & PARENB) ? ((t.c_cflag & PARODD) ? "O" : "E") : "N";
    char flags[64];
    std::snprintf(flags, sizeof flags, "%lX", static_cast<unsigned long>(t.c_cflag));
    return std::to_string(BaudDoCodigo(cfgetospeed(&t))) + " " + std::to_string(bits) + " bits " + par + " par " +
           ((t.c_cflag & CSTOPB) ? "2" : "1") + " stop flags $" + flags;
  }

  bool Read(std::string &out, bool &quiet, int first_ms, int quiet_ms, std::size_t max) override {
    out.clear();
    quiet = true;
    // O primeiro byte: até first_ms; depois, até quiet_ms de silêncio ou max bytes (o VTIME só conta décimos).
    int espera = first_ms;
    while (out.size() < max) {
      pollfd p{fd_, POLLIN, 0};
      const int r = ::poll(&p, 1, espera);
      if (r < 0) {
        // An interrupted poll starts its full wait again.
        if (errno == EINTR)
          continue;
        return false;
      }
      if (r == 0)
        return true;
      if (p.revents & (POLLERR | POLLNVAL))
        return false;
      char buf[64];
      // Each read is capped at what is still missing, so out never grows past max.
      const ssize_t n = ::read(fd_, buf, std::min(sizeof buf, max - out.size()));
      if (n < 0) {
        if (errno == EAGAIN || errno == EINTR)
          continue;
        return false;
      }
      if (n == 0) {
        // Fim de arquivo: a outra ponta (a pty) fechou ou o aparelho sumiu.
        if (p.revents & POLLHUP)
          return out.empty() ? false : true;
        return true;
      }
      out.append(buf, static_cast<std::size_t>(n));
      espera = quiet_ms;
    }
    // Reaching max, not silence, ended the read.
    quiet = false;
    return true;
  }

  bool Write(std::string_view data, int timeout_ms) override {
    const auto prazo = Relogio::now() + std::chrono::milliseconds(timeout_ms);
    std::size_t feito = 0;
    while (feito < data.size()) {
      // The descriptor is non-blocking, so write may take only part of the data or fail with
      // EAGAIN. The rest waits on POLLOUT within the time left, and each pass shares the single
      // deadline set above.
      const ssize_t n = ::write(fd_, data.data() + feito, data.size() - feito);
      if (n > 0) {
        feito += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno != EAGAIN && errno != EINTR)
        return false;
      const int resta = Restante(prazo);
      if (resta == 0)
        return false;
      pollfd p{fd_, POLLOUT, 0};
      if (::poll(&p, 1, resta) < 0 && errno != EINTR)
        return false;
    }
    return true;
  }

  // TCIOFLUSH drops both unread input and output not yet sent.
  void Purge() override { sys_->Flush(fd_); }

private:
  int fd_;
  SerialSys *sys_;
  termios salvo_{};
  bool salvo_ok_ = false;
};

bool ComecaCom(const std::string &s, const char *p) {
  return s.rfind(p, 0) == 0;
}

// "COM1".."COM256": o nome do outro sistema; aqui não há porta com ele.
bool NomeCom(const std::string &s) {
  // Only "COM" or "com" followed by digits alone counts: "COM" by itself and "Com1" do not.
  if (s.size() < 4 || (s.compare(0, 3, "COM") != 0 && s.compare(0, 3, "com") != 0))
    return false;
  return std::all_of(s.begin() + 3, s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Família tty de portas seriais, pelo nome resolvido; uma pty ainda precisa estar na lista de portas.
bool NomeDeTtySerial(const std::string &real) {
  // A pty has to be /dev/pts/ followed by digits only.
  if (ComecaCom(real, "/dev/pts/"))
    return real.size() > 9 && std::all_of(real.begin() + 9, real.end(), [](char c) { return c >= '0' && c <= '9'; });
  static const char *kPrefixos[] = {"/dev/ttyS",   "/dev/ttyUSB", "/dev/ttyACM",   "/dev/ttyAMA",
                                    "/dev/ttymxc", "/dev/ttySAC", "/dev/ttyXRUSB", "/dev/rfcomm"};
  for (const char *p : kPrefixos)
    if (ComecaCom(real, p) && real.size() > std::strlen(p) && real.find('/', 5) == std::string::npos)
      return true;
  return false;
}

std::mutex gListaTrava;
// When set, this list replaces the system scan in ListSerialPorts; gListaTrava guards it.
std::optional<std::vector<std::string>> gListaTeste;

// O nome resolvido é uma das portas da lista: pelo destino do link para as portas de verdade, só pelo próprio nome
// para uma pty (a lista do sistema nunca tem pty; a dos testes a nomeia).
bool PortaListada(const std::string &real) {
  const bool pty = ComecaCom(real, "/dev/pts/");
  // Each call scans the system again through ListSerialPorts, so a port plugged in after start-up
  // is accepted without a restart.
  for (const std::string &p : ListSerialPorts()) {
    if (p == real)
      return true;
    char destino[PATH_MAX];
    if (!pty && ::realpath(p.c_str(), destino) && real == destino)
      return true;
  }
  return false;
}

#ifdef TARVIO_GANCHOS_TESTE
std::vector<std::string> Separar(const std::string &s, char sep) {
  std::vector<std::string> r;
  // Empty pieces are dropped: "a,,b," gives "a" and "b".
  std::string atual;
  for (char c : s) {
    if (c == sep) {
      if (!atual.empty())
        r.push_back(atual);
      atual.clear();
    } else {
      atual += c;
    }
  }
  if (!atual.empty())
    r.push_back(atual);
  return r;
}
#endif

std::string Aparado(std::string s) {
  // Only trailing newlines, carriage returns and spaces are removed, so a sysfs value "0\n"
  // compares equal to "0".
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' '))
    s.pop_back();
  return s;
}

} // namespace

int SerialSys::GetAttr(int fd, termios &t) {
  return ::tcgetattr(fd, &t);
}
int SerialSys::SetAttr(int fd, const termios &t) {
  // TCSANOW applies the settings at once, without waiting for pending output to drain.
  return ::tcsetattr(fd, TCSANOW, &t);
}
int SerialSys::IoctlInt(int fd, unsigned long request, int *value) {
  // A null value sends the request with no argument, for ioctls that take none.
  return value ? ::ioctl(fd, request, value) : ::ioctl(fd, request);
}
int SerialSys::Flush(int fd) {
  return ::tcflush(fd, TCIOFLUSH);
}
void SerialSys::Close(int fd) {
  ::close(fd);
}

bool IsStandardBaud(int baud) {
  for (const Velocidade &v : kVelocidades)
    if (v.baud == baud)
      return true;
  return false;
}

termios MakeTermios(const termios &base, const SerialLine &line, int &baud_used) {
  termios t = base;
  ::cfmakeraw(&t);
  baud_used = IsStandardBaud(line.baud) ? line.baud : 9600;
  ::cfsetispeed(&t, CodigoVelocidade(baud_used));
  ::cfsetospeed(&t, CodigoVelocidade(baud_used));
  // Hardware flow control and old size, parity and stop settings are cleared, so the line always
  // ends with one stop bit and no RTS/CTS.
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
  // Any data_bits other than 7 gives 8 bits. CLOCAL ignores the modem control lines and CREAD
  // enables the receiver.
  t.c_cflag |= (line.data_bits == 7 ? CS7 : CS8) | CLOCAL | CREAD;
  t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | INPCK | ISTRIP | PARMRK | IGNPAR);
  if (line.even_parity) {
    // PARENB without PARODD means even parity, and INPCK turns on checking of received parity.
    t.c_cflag |= PARENB;
    t.c_iflag |= INPCK;
  }
  // Sem leitura bloqueante: quem lê espera por poll.
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  return t;
}

std::unique_ptr<SerialPort> SerialPortFromFd(int fd, SerialSys *sys) {
  // The port takes ownership of fd and closes it when destroyed; a null sys uses the default.
  return std::make_unique<PortaPosix>(fd, sys);
}

std::unique_ptr<SerialPort> OpenSerial(const std::string &name, SerialError &error, int &errnum) {
  error = SerialError::None;
  errnum = 0;
  // An empty name or a "COMn" name is reported as not found before any file-system access.
  if (name.empty() || NomeCom(name)) {
    error = SerialError::NotFound;
    return nullptr;
  }
  // O nome resolvido (links de /dev/serial/by-id) tem de ser um dispositivo tty em /dev antes de qualquer open.
  char real[PATH_MAX];
  if (!::realpath(name.c_str(), real)) {
    errnum = errno;
    error = errno == ENOENT || errno == ENOTDIR ? SerialError::NotFound : SerialError::NotSerial;
    return nullptr;
  }
  struct stat st {};
  if (::stat(real, &st) != 0 || !S_ISCHR(st.st_mode) || !NomeDeTtySerial(real)) {
    error = SerialError::NotSerial;
    return nullptr;
  }
  if (!PortaListada(real)) {
    error = SerialError::NotListed;
    return nullptr;
  }
  // O_NOCTTY keeps the line from becoming this process's controlling terminal. O_NONBLOCK keeps
  // open from waiting for carrier and is what Read and Write rely on with poll. O_CLOEXEC keeps
  // the port out of programs this process execs.
  const int fd = ::open(real, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    errnum = errno;
    error = errno == EACCES || errno == EPERM   ? SerialError::NoPermission
            : errno == EBUSY                    ? SerialError::Busy
            : errno == ENOENT || errno == ENXIO ? SerialError::NotFound
                                                : SerialError::Failed;
    return nullptr;
  }
  if (!::isatty(fd)) {
    ::close(fd);
    error = SerialError::NotSerial;
    return nullptr;
  }
  // Uma tty do Linux não é exclusiva: a trava consultiva vale contra outro programa (e contra root, que passa
  // por cima do TIOCEXCL).
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    errnum = errno;
    ::close(fd);
    error = SerialError::Busy;
    return nullptr;
  }
  ::ioctl(fd, TIOCEXCL);
  return std::make_unique<PortaPosix>(fd, nullptr);
}

std::string SerialErrorText(SerialError error, int errnum) {
  switch (error) {
  case SerialError::None:
    return "ok";
  case SerialError::NotFound:
    return "porta nao encontrada";
  case SerialError::NotSerial:
    return "nao e porta serial";
  case SerialError::NoPermission:
    return "sem permissão (grupo dialout)";
  case SerialError::Busy:
    return "porta em uso";
  case SerialError::NotListed:
    return "fora da lista de portas seriais do caixa";
  case SerialError::Failed:
    break;
  }
  // Failed, or a value outside the enum, shows the raw number followed by strerror, e.g. "erro 5 "
  // and the system's text for 5.
  return "erro " + std::to_string(errnum) + " " + std::strerror(errnum);
}

bool SameSerialDevice(const std::string &a, const std::string &b) {
  if (a == b)
    return true;
  struct stat sa {
  }, sb{};
  // Two different paths match when both are character devices with the same device number, so a
  // /dev/serial/by-id link and the /dev/ttyUSB0 it points to compare equal.
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && S_ISCHR(sa.st_mode) && S_ISCHR(sb.st_mode) &&
         sa.st_rdev == sb.st_rdev;
}

std::vector<std::string> ListSerialPorts(std::vector<std::string> *descriptions) {
  {
    // The lock covers only the read of the test list; the system scan below runs unlocked.
    std::lock_guard<std::mutex> g(gListaTrava);
    if (gListaTeste) {
      if (descriptions)
        *descriptions = *gListaTeste;
      return *gListaTeste;
    }
  }
#ifdef TARVIO_GANCHOS_TESTE
  if (const char *v = std::getenv("TARVIO_PORTAS_SERIAIS")) {
    std::vector<std::string> r = Separar(v, ',');
    if (descriptions)
      *descriptions = r;
    return r;
  }
#endif
  std::vector<std::string> r, d;
  if (DIR *dir = ::opendir("/sys/class/tty")) {
    while (dirent *e = ::readdir(dir)) {
      const std::string nome = e->d_name;
      if (nome[0] == '.')
        continue;
      const std::string base = "/sys/class/tty/" + nome;
      // Entries without a device link are virtual terminals and consoles, not hardware ports.
      if (::access((base + "/device").c_str(), F_OK) != 0)
        continue;
      // As ttyS* que o kernel cria sem UART atrás (tipo 0) não são portas.
      if (ComecaCom(nome, "ttyS")) {
        std::string tipo;
        if (ReadFile(base + "/type", tipo) && Aparado(tipo) == "0")
          continue;
      }
      r.push_back("/dev/" + nome);
    }
    ::closedir(dir);
  }
  std::sort(r.begin(), r.end());
  // d runs parallel to r: the same names for ttys, and "link -> target" (or "?" when it does not
  // resolve) for each by-id link.
  d = r;
  std::vector<std::string> porId;
  if (DIR *dir = ::opendir("/dev/serial/by-id")) {
    while (dirent *e = ::readdir(dir)) {
      if (e->d_name[0] == '.')
        continue;
      porId.push_back(std::string("/dev/serial/by-id/") + e->d_name);
    }
    ::closedir(dir);
  }
  std::sort(porId.begin(), porId.end());
  for (const std::string &p : porId) {
    char real[PATH_MAX];
    // A USB adapter therefore appears twice, as /dev/ttyUSBn and as its by-id link; both are
    // accepted by PortaListada.
    r.push_back(p);
    d.push_back(p + " -> " + (::realpath(p.c_str(), real) ? std::string(real) : std::string("?")));
  }
  if (descriptions)
    *descriptions = d;
  return r;
}

std::vector<std::string> SerialPortsOfPrinters(Spooler &spooler) {
  std::vector<PrinterDestination> destinos;
  std::vector<std::string> r;
  if (spooler.ListDestinations(destinos) != SpoolStatus::Ok)
    return r;
  for (const PrinterDestination &d : destinos) {
    if (d.device_uri.rfind("serial:", 0) != 0)
      continue;
    // "serial:/dev/ttyUSB0?baud=9600" gives "/dev/ttyUSB0". Order of first appearance is kept, and
    // repeats and empty paths are skipped.
    std::string p = d.device_uri.substr(7);
    const auto q = p.find('?');
    if (q != std::string::npos)
      p.resize(q);
    if (!p.empty() && std::find(r.begin(), r.end(), p) == r.end())
      r.push_back(p);
  }
  return r;
}

namespace serial_test {
void SetPortList(std::optional<std::vector<std::string>> ports) {
  std::lock_guard<std::mutex> g(gListaTrava);
  // Passing std::nullopt brings back the scan of the real system.
  gListaTeste = std::move(ports);
}
} // namespace serial_test

} // namespace plat
