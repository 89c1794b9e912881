/*
 * Tests the serial port layer: how a requested speed, bit count and parity become a raw termios,
 * how settings and modem lines pass through a replaceable SerialSys object, how Read ends a frame
 * by silence or by size, and what OpenSerial agrees to open. Some tests drive a port built over a
 * pipe with the recording double SysGravador, so no device is needed. Others use a real pty, which
 * OpenSerial only opens while the list set through serial_test::SetPortList names it; passing
 * nullopt restores the system list. The remaining cases check that paths which are not ports are
 * refused with NotSerial or NotFound and are never written.
 */
#include "platform/serial.h"

#include "platform/files.h"
#include "platform/serial_sys.h"
#include "tests/comum/pty_teste.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Each case pairs a requested speed with the B constant and the effective speed expected; 500 and
// 14400 are not accepted speeds, so MakeTermios falls back to B9600 and reports 9600 in usada.
TEST(PortaSerial, TermiosPorFormatoEVelocidade) {
  struct Caso {
    int baud, bits;
    bool par;
    speed_t codigo;
    int usada;
  } casos[] = {{9600, 8, false, B9600, 9600}, {2400, 8, true, B2400, 2400},        {4800, 7, true, B4800, 4800},
               {1200, 8, false, B1200, 1200}, {115200, 8, false, B115200, 115200}, {500, 8, false, B9600, 9600},
               {14400, 7, true, B9600, 9600}}; // fora do padrão: 9600
  for (const Caso &c : casos) {
    SCOPED_TRACE(std::to_string(c.baud) + " " + std::to_string(c.bits) + (c.par ? "E1" : "N1"));
    termios base{};
    // The base starts with flags that must all end up cleared (two stop bits, hardware flow, odd
    // parity, CS5, software flow, CR mapping, stripping, canonical mode, echo), proving
    // MakeTermios resets them rather than only leaving them alone.
    base.c_cflag = CSTOPB | CRTSCTS | PARODD | CS5;
    base.c_iflag = IXON | ICRNL | ISTRIP;
    base.c_lflag = ICANON | ECHO;
    // VMIN 1 and VTIME 5 must come out as 0 and 0, so a read returns at once with whatever bytes
    // are there.
    base.c_cc[VMIN] = 1;
    base.c_cc[VTIME] = 5;
    int usada = 0;
    const termios t = plat::MakeTermios(base, {c.baud, c.bits, c.par}, usada);
    EXPECT_EQ(usada, c.usada);
    EXPECT_EQ(cfgetospeed(&t), c.codigo);
    EXPECT_EQ(cfgetispeed(&t), c.codigo);
    EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t(c.bits == 7 ? CS7 : CS8));
    EXPECT_EQ(bool(t.c_cflag & PARENB), c.par);
    // INPCK follows PARENB: input parity checking is on only when parity is requested.
    EXPECT_EQ(bool(t.c_iflag & INPCK), c.par);
    EXPECT_FALSE(t.c_cflag & (PARODD | CSTOPB | CRTSCTS));
    // CLOCAL and CREAD are expected in every case, whatever the format.
    EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), tcflag_t(CLOCAL | CREAD));
    EXPECT_FALSE(t.c_iflag & (IXON | ICRNL | ISTRIP));
    EXPECT_FALSE(t.c_lflag & (ICANON | ECHO));
    EXPECT_EQ(t.c_cc[VMIN], 0);
    EXPECT_EQ(t.c_cc[VTIME], 0);
  }
}

// Dublê das chamadas: grava o termios e os ioctls; as linhas de modem são as que o teste der.
class SysGravador : public plat::SerialSys {
public:
  // The last termios accepted by SetAttr, and what GetAttr hands back, so a later Configure reads
  // its own earlier setting.
  termios atual{};
  // The bits TIOCMGET reports; a negative value makes TIOCMGET fail with ENOTTY.
  int modem = 0;
  int erroAjuste = 0; // errno do tcsetattr recusado
  // Every IoctlInt call in order, as the request and the value pointed to (0 for a null pointer),
  // so tests compare the exact call sequence.
  std::vector<std::pair<unsigned long, int>> ioctls;
  int GetAttr(int, termios &t) override {
    t = atual;
    return 0;
  }
  int SetAttr(int, const termios &t) override {
    if (erroAjuste) {
      errno = erroAjuste;
      return -1;
    }
    atual = t;
    return 0;
  }
  int IoctlInt(int, unsigned long req, int *v) override {
    // Logged before answering, so a failing TIOCMGET still appears in the list.
    ioctls.emplace_back(req, v ? *v : 0);
    if (req == TIOCMGET) {
      if (modem < 0) {
        errno = ENOTTY;
        return -1;
      }
      *v = modem;
    }
    // TIOCINQ always answers 7, which InputQueue must return unchanged.
    if (req == TIOCINQ)
      *v = 7;
    return 0;
  }
  int Flush(int) override { return 0; }
};

TEST(PortaSerial, LinhasDeModemEAjustePeloDubleDoSistema) {
  int canos[2];
  ASSERT_EQ(pipe(canos), 0);
  SysGravador sys;
  // The pipe's read end stands in for the device; termios and ioctls only reach the double.
  auto porta = plat::SerialPortFromFd(canos[0], &sys);
  std::string nota;
  ASSERT_TRUE(porta->Configure({9600, 7, true}, nota));
  EXPECT_EQ(nota, "");
  EXPECT_EQ(sys.atual.c_cflag & (CSIZE | PARENB), tcflag_t(CS7 | PARENB));
  EXPECT_NE(porta->Applied().find("9600 7 bits E par 1 stop"), std::string::npos) << porta->Applied();
  // 31250 is not an accepted speed: Configure still succeeds but puts the fallback to 9600 in
  // nota.
  ASSERT_TRUE(porta->Configure({31250, 8, false}, nota));
  EXPECT_EQ(nota, "velocidade 31250 fora do padrao, usando 9600");

  // Lines to raise go together in one TIOCMBIS and lines to drop in one TIOCMBIC; when both occur,
  // the set comes before the clear.
  struct Caso {
    bool dtr, rts;
    std::vector<std::pair<unsigned long, int>> chamadas;
  } casos[] = {{true, true, {{TIOCMBIS, TIOCM_DTR | TIOCM_RTS}}},
               {false, false, {{TIOCMBIC, TIOCM_DTR | TIOCM_RTS}}},
               {true, false, {{TIOCMBIS, TIOCM_DTR}, {TIOCMBIC, TIOCM_RTS}}},
               {false, true, {{TIOCMBIS, TIOCM_RTS}, {TIOCMBIC, TIOCM_DTR}}}};
  for (const Caso &c : casos) {
    SCOPED_TRACE(std::to_string(c.dtr) + std::to_string(c.rts));
    // Cleared each round so only this call's ioctls are compared.
    sys.ioctls.clear();
    EXPECT_TRUE(porta->SetDtrRts(c.dtr, c.rts));
    EXPECT_EQ(sys.ioctls, c.chamadas);
  }
  // CTS and CD set, DSR and RI clear; the CD bit must show up as dcd.
  sys.modem = TIOCM_CTS | TIOCM_CD;
  plat::SerialModem m;
  ASSERT_TRUE(porta->Modem(m));
  EXPECT_TRUE(m.cts && m.dcd);
  EXPECT_FALSE(m.dsr || m.ri);
  sys.modem = -1; // uma pty: TIOCMGET dá ENOTTY
  EXPECT_FALSE(porta->Modem(m));
  EXPECT_EQ(porta->InputQueue(), 7);

  // With SetAttr failing with EINVAL (22), Configure returns false and nota carries that errno
  // number.
  sys.erroAjuste = EINVAL;
  EXPECT_FALSE(porta->Configure({9600, 8, false}, nota));
  EXPECT_EQ(nota, "config recusada (erro 22)");
  close(canos[1]);
}

TEST(PortaSerial, LeituraTerminaPorSilencioOuPorTamanho) {
  int canos[2];
  ASSERT_EQ(pipe(canos), 0);
  // Nonblocking, so a read on the empty pipe returns at once and Read must do its own waiting.
  fcntl(canos[0], F_SETFL, O_NONBLOCK);
  SysGravador sys;
  auto porta = plat::SerialPortFromFd(canos[0], &sys);
  std::string lido;
  bool quieto = false;
  // Nada: volta vazia depois da espera do primeiro byte.
  const auto t0 = std::chrono::steady_clock::now();
  // The third argument bounds the wait for the first byte: nothing arrives, so Read succeeds with
  // an empty string after about 100 ms; 90 leaves room for timer slack.
  ASSERT_TRUE(porta->Read(lido, quieto, 100, 60, 64));
  EXPECT_EQ(lido, "");
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(90));
  // Um quadro em dois pedaços com 20 ms entre eles é um só; o que vem 200 ms depois fica para a próxima.
  std::thread escritor([&] {
    ASSERT_EQ(write(canos[1], "1.2", 3), 3);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(write(canos[1], "50\r\n", 4), 4);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_EQ(write(canos[1], "x", 1), 1);
  });
  // The 20 ms pause is shorter than the 60 ms silence limit, so both pieces join; the 200 ms pause
  // exceeds it, so Read stops with quieto set.
  ASSERT_TRUE(porta->Read(lido, quieto, 250, 60, 64));
  EXPECT_EQ(lido, "1.250\r\n");
  EXPECT_TRUE(quieto);
  escritor.join();
  ASSERT_TRUE(porta->Read(lido, quieto, 250, 60, 64));
  EXPECT_EQ(lido, "x");
  // 100 bytes de uma vez: 64 e "não quieto" (o resto ainda vem).
  ASSERT_EQ(write(canos[1], std::string(100, 'a').data(), 100), 100);
  // The fifth argument caps the size: 100 bytes are ready, Read stops at 64 and quieto stays false
  // because it ended by size.
  ASSERT_TRUE(porta->Read(lido, quieto, 250, 60, 64));
  EXPECT_EQ(lido.size(), 64u);
  EXPECT_FALSE(quieto);
  close(canos[1]);
}

// Uma pty: o lado do caixa abre pelo nome; o outro lado é do teste.
struct Pty {
  // nome must be declared before mestre: members are initialized in declaration order and
  // AbrirPtyMestre fills nome.
  std::string nome;
  int mestre = AbrirPtyMestre(O_RDWR | O_NOCTTY, nome);
  ~Pty() { close(mestre); }
};

// A lista de portas do teste enquanto o objeto vive.
struct ListaDoTeste {
  // The destructor restores the system list even when an ASSERT leaves the test early.
  explicit ListaDoTeste(std::vector<std::string> portas) { plat::serial_test::SetPortList(std::move(portas)); }
  ~ListaDoTeste() { plat::serial_test::SetPortList(std::nullopt); }
};

// O ajuste inteiro de uma tty, campo a campo (o que `stty -a` mostra).
std::string Ajuste(int fd) {
  // Every termios field joined into one string, so two snapshots compare in a single check.
  termios t{};
  if (tcgetattr(fd, &t) != 0)
    return "sem ajuste";
  std::string r = std::to_string(t.c_iflag) + " " + std::to_string(t.c_oflag) + " " + std::to_string(t.c_cflag) + " " +
                  std::to_string(t.c_lflag) + " " + std::to_string(cfgetispeed(&t)) + " " +
                  std::to_string(cfgetospeed(&t)) + " cc";
  for (cc_t c : t.c_cc)
    r += " " + std::to_string(c);
  return r;
}

TEST(PortaSerial, PtyAbreAjustaEAOutraPontaVeAVelocidade) {
  Pty pty;
  ListaDoTeste lista({pty.nome});
  plat::SerialError erro;
  int errnum = 0;
  auto porta = plat::OpenSerial(pty.nome, erro, errnum);
  ASSERT_TRUE(porta) << plat::SerialErrorText(erro, errnum);
  std::string nota;
  ASSERT_TRUE(porta->Configure({2400, 8, false}, nota));
  termios t{};
  // The master side sees the speed set on the slave, so B2400 here shows Configure reached the
  // device.
  ASSERT_EQ(tcgetattr(pty.mestre, &t), 0);
  EXPECT_EQ(cfgetospeed(&t), speed_t(B2400));
  plat::SerialModem m;
  EXPECT_FALSE(porta->Modem(m)); // pty sem linhas de modem
  ASSERT_TRUE(porta->Write("\x05"));
  char c = 0;
  ASSERT_EQ(read(pty.mestre, &c, 1), 1);
  EXPECT_EQ(c, '\x05');

  // Segurada: uma segunda abertura (outro programa) dá "porta em uso".
  auto outra = plat::OpenSerial(pty.nome, erro, errnum);
  // While porta is open, a second open of the same listed name is refused with Busy.
  EXPECT_FALSE(outra);
  EXPECT_EQ(erro, plat::SerialError::Busy);
  EXPECT_EQ(plat::SerialErrorText(erro, errnum), "porta em uso");
  EXPECT_EQ(plat::SerialErrorText(plat::SerialError::NoPermission, EACCES), "sem permissão (grupo dialout)");
}

// Uma pty é o terminal de alguém: só abre quando a lista de portas a nomeia (a do sistema nunca nomeia). Aberta,
// fica crua enquanto é do caixa e volta ao ajuste de antes quando ele a solta.
TEST(PortaSerial, PtySoPelaListaEOAjusteDeAntesVoltaAoFechar) {
  Pty pty;
  // A second descriptor on the slave, like a terminal's shell; it sees settings changed through
  // any other descriptor.
  const int dono = open(pty.nome.c_str(), O_RDWR | O_NOCTTY); // o shell do terminal
  ASSERT_GE(dono, 0);
  const std::string antes = Ajuste(dono);
  plat::SerialError erro;
  int errnum = 0;
  struct Caso {
    const char *nome;
    std::optional<std::vector<std::string>> lista;
  } recusas[] = {{"lista do sistema", std::nullopt},
                 {"lista vazia", std::vector<std::string>{}},
                 {"lista com outra porta", std::vector<std::string>{"/dev/ttyS0"}}};
  for (const Caso &c : recusas) {
    SCOPED_TRACE(c.nome);
    plat::serial_test::SetPortList(c.lista);
    EXPECT_FALSE(plat::OpenSerial(pty.nome, erro, errnum));
    EXPECT_EQ(erro, plat::SerialError::NotListed);
    EXPECT_EQ(plat::SerialErrorText(erro, errnum), "fora da lista de portas seriais do caixa");
    // A refused open must leave the tty settings exactly as they were.
    EXPECT_EQ(Ajuste(dono), antes);
  }
  {
    // Scoped so the port is released at the closing brace, after which the earlier settings must
    // be back.
    ListaDoTeste lista({pty.nome});
    auto porta = plat::OpenSerial(pty.nome, erro, errnum);
    ASSERT_TRUE(porta) << plat::SerialErrorText(erro, errnum);
    std::string nota;
    ASSERT_TRUE(porta->Configure({2400, 7, true}, nota));
    EXPECT_NE(Ajuste(dono), antes);
  }
  EXPECT_EQ(Ajuste(dono), antes);
  close(dono);
}

TEST(PortaSerial, NomesQueNaoSaoPortaNaoSaoAbertos) {
  namespace fs = std::filesystem;
  // Per-process directory, so runs in parallel do not share files.
  const fs::path pasta = fs::temp_directory_path() / ("tarvio-serial-" + std::to_string(getpid()));
  fs::create_directories(pasta / "pasta");
  const std::string venda = (pasta / "0b6e-venda.json").string();
  const std::string conteudo = "{\"pedido\":{\"total\":12.5}}";
  ASSERT_TRUE(plat::WriteFileAtomic(venda, conteudo));
  const std::string fifo = (pasta / "fifo").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string link = (pasta / "link").string();
  fs::create_symlink(venda, link);
  // Taken before the attempts to compare modification time and size afterwards.
  struct stat antes {};
  ASSERT_EQ(stat(venda.c_str(), &antes), 0);

  // Existing paths that are not ports (file, directory, FIFO, /dev/null, a symlink to the file)
  // give NotSerial; names that do not exist, including "COM3" and the empty string, give NotFound.
  struct Caso {
    std::string nome;
    plat::SerialError erro;
  } casos[] = {{venda, plat::SerialError::NotSerial},
               {(pasta / "pasta").string(), plat::SerialError::NotSerial},
               {fifo, plat::SerialError::NotSerial},
               {"/dev/null", plat::SerialError::NotSerial},
               {link, plat::SerialError::NotSerial},
               {"COM3", plat::SerialError::NotFound},
               {"/dev/ttyUSB-nao-existe", plat::SerialError::NotFound},
               {"", plat::SerialError::NotFound}};
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.nome);
    plat::SerialError erro;
    int errnum = 0;
    EXPECT_FALSE(plat::OpenSerial(c.nome, erro, errnum));
    EXPECT_EQ(erro, c.erro);
  }
  // Nada foi aberto para escrita: a venda segue igual, byte a byte e na hora de escrita.
  std::string depois;
  ASSERT_TRUE(plat::ReadFile(venda, depois));
  EXPECT_EQ(depois, conteudo);
  struct stat st {};
  ASSERT_EQ(stat(venda.c_str(), &st), 0);
  // Any write or truncating open would change the nanosecond modification time or the size.
  EXPECT_EQ(st.st_mtim.tv_nsec, antes.st_mtim.tv_nsec);
  EXPECT_EQ(st.st_size, antes.st_size);
  EXPECT_FALSE(fs::exists(pasta / "COM3"));
  // Um FIFO aberto por alguém teria um leitor: nenhum escritor apareceu nele.
  const int leitor = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  char b;
  // On a nonblocking FIFO, read returns 0 only when no writer holds it open; a writer left behind
  // would make it fail with EAGAIN.
  EXPECT_EQ(read(leitor, &b, 1), 0);
  close(leitor);
  fs::remove_all(pasta);
}

TEST(PortaSerial, ListaDeTesteEPortasDasImpressoras) {
  plat::serial_test::SetPortList(std::vector<std::string>{"/dev/pts/7", "/dev/pts/9"});
  // With a test list set, ListSerialPorts returns exactly that list, in order.
  EXPECT_EQ(plat::ListSerialPorts(), (std::vector<std::string>{"/dev/pts/7", "/dev/pts/9"}));
  plat::serial_test::SetPortList(std::nullopt);
  for (const std::string &p : plat::ListSerialPorts())
    EXPECT_EQ(p.rfind("/dev/", 0), 0u) << p;
}

} // namespace
