/*
 * Finds, opens and probes serial ports on which a scale might answer, and writes the report text
 * for each kind of check. AbrirPortaBalanca is the single place where a port is opened: it refuses
 * printer ports, opens through the platform layer and applies the line built from the combination.
 * SondarPortaBalanca, DiagnosticoPorta and VarreduraPortas each open through it, read what arrives
 * and build their text. Only the probe hands an open, configured port back, and only when
 * PareceBalanca recognises the bytes. Cancellation is polled between reads through the TCancelar
 * pointer, which may be null.
 */
#include "devices/ubalancaporta.h"

#include "devices/uimpressao.h"
#include "devices/upesos.h"

#include <chrono>

namespace {

using Relogio = std::chrono::steady_clock;

// Uses the steady clock, so a change to the wall clock neither stretches nor cuts the timed loops
// below.
long long MsDesde(Relogio::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Relogio::now() - t).count();
}

// Lists the modem lines that are up, each followed by a space (CTS and DSR up gives "CTS DSR ").
// Returns "nenhum" when no line is up, and a fixed text when the port cannot report its lines.
std::string Sinais(plat::SerialPort &p) {
  plat::SerialModem m;
  if (!p.Modem(m))
    return "sem linhas de modem";
  std::string r;
  if (m.cts)
    r += "CTS ";
  if (m.dsr)
    r += "DSR ";
  if (m.dcd)
    r += "DCD ";
  if (m.ri)
    r += "RI ";
  return r.empty() ? "nenhum" : r;
}

// Report label of a combination: {"ttyS0", 9600, "8N1"} gives "ttyS0 9600 8N1".
std::string Nome(const TCombinacao &c) {
  return c.Porta + " " + std::to_string(c.Velocidade) + " " + c.Formato;
}

// Um peso ou uma marca que só balança manda.
bool PareceBalanca(const std::string &dados, bool toledo, bool marcas) {
  // dados is the whole buffer gathered so far, so a weight split across two reads is still found
  // on a later call. The parsed kg is thrown away; only the yes or no matters.
  double kg = 0;
  if (ExtrairPeso(dados, toledo, kg))
    return true;
  return marcas && (dados.find("\x02III") != std::string::npos || dados.find("\x02NNN") != std::string::npos ||
                    dados.find("\x02SSS") != std::string::npos);
}

// Puts ", " between items; an empty vector gives "".
std::string Juntar(const std::vector<std::string> &v) {
  std::string r;
  for (const std::string &s : v)
    r += (r.empty() ? "" : ", ") + s;
  return r;
}

} // namespace

// Passes straight through to the platform list; descricoes may be null.
std::vector<std::string> ListarPortasSeriais(std::vector<std::string> *descricoes) {
  return plat::ListSerialPorts(descricoes);
}

// The serial ports that the platform finds behind the print spooler's printers.
std::vector<std::string> PortasDeImpressoras() {
  return plat::SerialPortsOfPrinters(SpoolerImpressao());
}

// Only "7E1" gets 7 data bits, and only "8E1" and "7E1" get even parity. "8N1" and any unknown
// text fall back to 8 bits with no parity. Stop bits keep the SerialLine default.
plat::SerialLine LinhaDoFormato(int velocidade, const std::string &formato) {
  plat::SerialLine l;
  l.baud = velocidade;
  l.data_bits = formato == "7E1" ? 7 : 8;
  l.even_parity = formato == "8E1" || formato == "7E1";
  return l;
}

// True when the port opens, or when it fails for any reason other than not serial, not found or
// not listed. A busy or permission-denied port therefore still counts as serial.
bool EhPortaSerial(const std::string &porta) {
  plat::SerialError erro = plat::SerialError::None;
  int errnum = 0;
  const std::unique_ptr<plat::SerialPort> p = plat::OpenSerial(porta, erro, errnum);
  return p != nullptr || (erro != plat::SerialError::NotSerial && erro != plat::SerialError::NotFound &&
                          erro != plat::SerialError::NotListed);
}

std::unique_ptr<plat::SerialPort> AbrirPortaBalanca(const TCombinacao &c, bool antigo,
                                                    const std::vector<std::string> &impressoras, std::string &nota) {
  // Cleared first, so a good open with no line adjustment returns an empty note.
  nota.clear();
  // A porta de uma impressora nunca: um ENQ ou um ajuste de linha no meio de um cupom.
  for (const std::string &imp : impressoras)
    if (plat::SameSerialDevice(c.Porta, imp)) {
      nota = "porta de impressora";
      return nullptr;
    }
  plat::SerialError erro;
  int errnum = 0;
  std::unique_ptr<plat::SerialPort> p = plat::OpenSerial(c.Porta, erro, errnum);
  if (!p) {
    nota = plat::SerialErrorText(erro, errnum);
    return nullptr;
  }
  std::string ajuste;
  // On failure the unique_ptr closes the port on return, and the adjustment text becomes the
  // reason.
  if (!p->Configure(LinhaDoFormato(c.Velocidade, c.Formato), ajuste)) {
    nota = (antigo ? "antigo: " : "") + ajuste;
    return nullptr;
  }
  nota = ajuste; // velocidade fora do padrão: segue com 9600 e a nota
  if (!antigo) {
    p->SetDtrRts(true, true); // uma pty não tem as linhas; a balança de verdade quer as duas em cima
    // Discards anything already queued, so old bytes are not taken as an answer.
    p->Purge();
  }
  return p;
}

bool SondarPortaBalanca(const TCombinacao &c, bool antigo, bool perguntar, const std::vector<std::string> &impressoras,
                        TCancelar cancelar, std::string &linha, std::unique_ptr<plat::SerialPort> &porta) {
  // Reset first, so on every false return the caller holds no port, not even one left from an
  // earlier probe.
  porta.reset();
  const std::string prefixo = antigo ? "[antigo] " : "";
  std::string nota;
  std::unique_ptr<plat::SerialPort> p = AbrirPortaBalanca(c, antigo, impressoras, nota);
  if (!p) {
    linha = prefixo + c.Porta + " nao abriu (" + nota + ")";
    return false;
  }
  const auto inicio = Relogio::now();
  std::string dados;
  bool achou = false;
  // The weight parser runs in its toledo mode exactly when the probe sends ENQ.
  const bool toledo = perguntar;
  // A null cancelar never cancels.
  auto cancelado = [&] { return cancelar && cancelar(); };
  if (!antigo) {
    // Up to three write-and-read rounds, with bytes gathered across rounds. The loop stops early
    // on a match, on cancel, or when Read fails.
    for (int volta = 0; volta < 3 && !achou && !cancelado(); ++volta) {
      if (perguntar)
        p->Write(std::string_view("\x05", 1));
      std::string bytes;
      bool quieto = true;
      // A failed Read only ends the loop; the report is still built from what arrived before it.
      if (!p->Read(bytes, quieto))
        break;
      dados += bytes;
      achou = PareceBalanca(dados, toledo, true);
    }
  } else {
    // Modo antigo: 3000 ms, pedindo a cada 600 ms.
    while (MsDesde(inicio) < 3000 && !achou && !cancelado()) {
      if (perguntar)
        p->Write(std::string_view("\x05", 1));
      std::string bytes;
      bool quieto = true;
      if (!p->Read(bytes, quieto, 600, 60, 64))
        break;
      dados += bytes;
      achou = PareceBalanca(dados, toledo, false);
    }
  }
  // For example "ttyS0 9600 8N1: 0 bytes em 750 ms, sinais nenhum"; the hex sample shows at most
  // the first 48 bytes.
  linha = prefixo + Nome(c) + ": " + std::to_string(dados.size()) + " bytes";
  if (!dados.empty())
    linha += " " + BytesHexa(dados.substr(0, 48));
  linha += " em " + std::to_string(MsDesde(inicio)) + " ms, sinais " + Sinais(*p);
  if (!nota.empty())
    linha += " (" + nota + ")";
  if (achou) {
    linha += " ACHOU";
    // Ownership moves to the caller only on a match; otherwise p closes when the function returns.
    porta = std::move(p);
  }
  return achou;
}

std::string DiagnosticoPorta(const std::string &porta, int velocidade, const std::vector<std::string> &impressoras,
                             TCancelar cancelar) {
  // One row per section: label, listening time in ms, whether to send ENQ, the DTR and RTS levels,
  // and antigo mode.
  struct TSecao {
    const char *rotulo;
    int ms;
    bool pede, dtr, rts, antigo;
  };
  static const TSecao kSecoes[] = {{"1 escuta DTR+RTS", 5000, false, true, true, false},
                                   {"2 pede peso DTR+RTS", 5000, true, true, true, false},
                                   {"3 escuta sem DTR/RTS", 4000, false, false, false, false},
                                   {"4 escuta so DTR", 4000, false, true, false, false},
                                   {"5 escuta so RTS", 4000, false, false, true, false},
                                   {"6 chrome escuta", 5000, false, true, true, true},
                                   {"7 chrome pede peso", 5000, true, true, true, true}};
  std::string r;
  for (const TSecao &s : kSecoes) {
    if (cancelar && cancelar())
      return r + "cancelado\n";
    std::string nota;
    // Each section reopens the port at 8N1 and the given speed, because the previous p is
    // destroyed at the end of each pass. Settings from one section therefore do not carry over to
    // the next.
    std::unique_ptr<plat::SerialPort> p = AbrirPortaBalanca({porta, velocidade, "8N1"}, s.antigo, impressoras, nota);
    if (!p) {
      r += std::string(s.rotulo) + ": nao abriu (" + nota + ")\n";
      continue;
    }
    // AbrirPortaBalanca raised both lines; this sets the section's own levels. In antigo sections
    // the lines stay as opened, so their dtr and rts fields have no effect.
    if (!s.antigo)
      p->SetDtrRts(s.dtr, s.rts);
    const auto inicio = Relogio::now();
    // Backdating by 1000 ms makes the first ENQ go out on the first pass rather than 600 ms later.
    auto ultimoPedido = inicio - std::chrono::milliseconds(1000);
    std::string dados;
    int filaMax = 0;
    while (MsDesde(inicio) < s.ms && !(cancelar && cancelar())) {
      // At most one ENQ per 600 ms, counted from the last write, so the real spacing also depends
      // on how long each Read blocks.
      if (s.pede && Relogio::now() - ultimoPedido >= std::chrono::milliseconds(600)) {
        p->Write(std::string_view("\x05", 1));
        ultimoPedido = Relogio::now();
      }
      // Samples the input queue before each read; the report shows the largest value seen.
      filaMax = std::max(filaMax, p->InputQueue());
      std::string bytes;
      bool quieto = true;
      if (!p->Read(bytes, quieto))
        break;
      dados += bytes;
    }
    plat::SerialCounters cont;
    // The "estouro" count adds both overrun counters.
    const std::string erros =
        p->Counters(cont)
            ? "quadro " + std::to_string(cont.frame) + " paridade " + std::to_string(cont.parity) + " estouro " +
                  std::to_string(cont.overrun + cont.buf_overrun) + " break " + std::to_string(cont.brk)
            : "sem contadores";
    char seg[32];
    // Elapsed time in seconds with one decimal: 5012 ms prints as "5.0".
    std::snprintf(seg, sizeof seg, "%.1f", static_cast<double>(MsDesde(inicio)) / 1000.0);
    r += std::string(s.rotulo) + ": (valendo " + p->Applied() + ") " + std::to_string(dados.size()) + " bytes em " +
         seg + " s, fila max " + std::to_string(filaMax) + ", erros " + erros + ", sinais " + Sinais(*p);
    if (!dados.empty())
      r += ", amostra " + BytesLegiveis(dados.substr(0, 64));
    r += "\n";
  }
  return r;
}

std::string VarreduraPortas(const std::vector<std::string> &portas, const std::vector<std::string> &impressoras,
                            TCancelar cancelar) {
  // The requests tried on every port, each with its label for the report. ENQ and STX are sent as
  // single bytes.
  static const std::pair<const char *, std::string_view> kPedidos[] = {{"ENQ", std::string_view("\x05", 1)},
                                                                       {"P", "P"},
                                                                       {"W", "W"},
                                                                       {"W CR", "W\r"},
                                                                       {"$", "$"},
                                                                       {"S CR LF", "S\r\n"},
                                                                       {"SI CR LF", "SI\r\n"},
                                                                       {"STX", std::string_view("\x02", 1)},
                                                                       {"R", "R"},
                                                                       {"?", "?"}};
  // Each speed is tried with 8N1 and 7E1. When every Configure succeeds, that makes 5 × 2 × 10 =
  // 100 requests per port.
  static const int kVelocidades[] = {9600, 2400, 4800, 19200, 1200};
  std::string r = "portas " + Juntar(portas) + "\n";
  for (const std::string &porta : portas) {
    if (cancelar && cancelar())
      return r + "cancelado\n";
    std::string nota;
    // Opened at 9600 8N1 outside antigo mode, so the lines are up and the queues are purged before
    // listening starts.
    std::unique_ptr<plat::SerialPort> p = AbrirPortaBalanca({porta, 9600, "8N1"}, false, impressoras, nota);
    if (!p) {
      r += porta + " nao abriu (" + nota + "); \n";
      continue;
    }
    r += porta;
    // O que a porta manda sozinha, antes de qualquer pedido.
    std::string sozinha;
    const auto inicio = Relogio::now();
    // Listens for 1500 ms without sending anything; a failed Read stops early.
    while (MsDesde(inicio) < 1500) {
      std::string bytes;
      bool quieto = true;
      if (!p->Read(bytes, quieto))
        break;
      sozinha += bytes;
    }
    r += " SOZINHA: " + std::to_string(sozinha.size()) + " bytes";
    if (!sozinha.empty())
      r += " " + BytesHexa(sozinha.substr(0, 48));
    // One counter per request, summed over every speed and format.
    int tentativas[std::size(kPedidos)] = {}, respostas[std::size(kPedidos)] = {};
    for (int vel : kVelocidades) {
      for (const char *formato : {"8N1", "7E1"}) {
        std::string ajuste;
        // A speed or format the port refuses is skipped, so tentativas counts only the configured
        // combinations.
        if (!p->Configure(LinhaDoFormato(vel, formato), ajuste))
          continue;
        for (std::size_t i = 0; i < std::size(kPedidos); ++i) {
          if (cancelar && cancelar())
            return r + " cancelado\n";
          // Purged before each request, so a late answer to the previous request is not counted
          // for this one.
          p->Purge();
          ++tentativas[i];
          std::string bytes;
          bool quieto = true;
          // Any byte counts as a reply once both the write and the read succeed; what the bytes
          // say is not checked.
          if (p->Write(kPedidos[i].second) && p->Read(bytes, quieto) && !bytes.empty())
            ++respostas[i];
        }
      }
    }
    for (std::size_t i = 0; i < std::size(kPedidos); ++i)
      r += std::string(" pedido ") + kPedidos[i].first + ": " + std::to_string(tentativas[i]) + " tentativas, " +
           std::to_string(respostas[i]) + " com resposta;";
    r += "\n";
  }
  return r;
}
