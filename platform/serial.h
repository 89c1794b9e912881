// Portas seriais (termios): abrir só o que é tty, ajustar a linha, ler por poll com fim por silêncio, escrever
// com prazo, as linhas de modem e a lista das portas da máquina. Quem está acima nunca vê um descritor.
#pragma once
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

// Velocidade, bits de dados (7 ou 8) e paridade par (sempre 1 bit de parada).
struct SerialLine {
  int baud = 9600;
  int data_bits = 8;
  bool even_parity = false;
};

// Velocidades padrão aceitas; qualquer outra vira 9600 com uma nota de quem ajusta.
bool IsStandardBaud(int baud);

enum class SerialError {
  None,
  NotFound,     // o nome não existe
  NotSerial,    // existe, mas não é uma tty (arquivo, pasta, FIFO, /dev/null, link para arquivo)
  NoPermission, // EACCES/EPERM: o usuário fora do grupo dialout
  Busy,         // outro processo segura a porta (flock ou TIOCEXCL)
  NotListed,    // uma tty que a lista de portas da máquina não tem (um terminal, uma pty de outro programa)
  Failed,       // outro erro do sistema (errno no detalhe)
};

struct SerialModem {
  bool cts = false, dsr = false, dcd = false, ri = false;
};

// Contadores de erro do driver (TIOCGICOUNT), quando ele os tem.
struct SerialCounters {
  int frame = 0, overrun = 0, parity = 0, brk = 0, buf_overrun = 0;
};

class SerialPort {
public:
  virtual ~SerialPort() = default;
  // cfmakeraw, velocidade, CS7/CS8, paridade par com INPCK, CLOCAL|CREAD. false com o erro em `note`.
  // Uma velocidade fora do padrão vira 9600 e a nota diz isso (o ajuste segue).
  virtual bool Configure(const SerialLine &line, std::string &note) = 0;
  // Sobe ou desce DTR e RTS (TIOCMBIS/TIOCMBIC); false quando o driver não tem as linhas.
  virtual bool SetDtrRts(bool dtr, bool rts) = 0;
  // TIOCMGET; false quando o driver não tem linhas de modem (uma pty).
  virtual bool Modem(SerialModem &out) = 0;
  // Bytes esperando na entrada (TIOCINQ); -1 sem resposta.
  virtual int InputQueue() = 0;
  virtual bool Counters(SerialCounters &out) = 0;
  // O ajuste em vigor lido de volta: "9600 8 bits N par 1 stop flags $...".
  virtual std::string Applied() = 0;
  // Espera até first_ms pelo primeiro byte; depois lê até quiet_ms de silêncio ou max bytes. `quiet`: parou
  // pelo silêncio (o que chegou terminou ali). false só em erro de leitura (porta sumiu).
  virtual bool Read(std::string &out, bool &quiet, int first_ms = 250, int quiet_ms = 60, std::size_t max = 64) = 0;
  // Tudo ou nada dentro de timeout_ms.
  virtual bool Write(std::string_view data, int timeout_ms = 200) = 0;
  // Descarta entrada e saída pendentes (tcflush).
  virtual void Purge() = 0;
};

// Abre uma porta: o nome resolvido tem de ser um dispositivo de caractere da família tty em /dev antes de qualquer
// open (outros dispositivos agem ao serem abertos), e uma das portas de ListSerialPorts (uma pty só quando a lista
// a nomeia: um terminal de alguém nunca é aberto); isatty depois; nunca cria nem trunca.
// O_RDWR|O_NOCTTY|O_NONBLOCK|O_CLOEXEC, TIOCEXCL e flock exclusivo sem espera. O termios de antes é lido na
// abertura e devolvido ao fechar. nullptr com o motivo.
std::unique_ptr<SerialPort> OpenSerial(const std::string &name, SerialError &error, int &errnum);
// Os dois nomes levam ao mesmo dispositivo (um link de /dev/serial/by-id e a tty dele); nomes iguais também.
bool SameSerialDevice(const std::string &a, const std::string &b);
// O motivo curto para relatórios ("sem permissão (grupo dialout)", "porta em uso", "nao e porta serial", ...).
std::string SerialErrorText(SerialError error, int errnum);

// As portas da máquina: /sys/class/tty/*/device (ttyS* sem UART ficam de fora), como "/dev/ttyUSB0", e os nomes
// de /dev/serial/by-id com o destino ("/dev/serial/by-id/usb-... -> /dev/ttyUSB0" em `descricoes`).
std::vector<std::string> ListSerialPorts(std::vector<std::string> *descriptions = nullptr);
// As portas seriais das impressoras do CUPS (device URI "serial:/dev/..."), do spooler dado.
class Spooler;
std::vector<std::string> SerialPortsOfPrinters(Spooler &spooler);

namespace serial_test {
// Lista de portas dada pelo teste (as ptys não aparecem em /sys); nullopt volta ao sistema. Nas compilações de
// teste, a variável TARVIO_PORTAS_SERIAIS (nomes separados por ",") faz o mesmo num processo inteiro.
void SetPortList(std::optional<std::vector<std::string>> ports);
} // namespace serial_test

} // namespace plat
