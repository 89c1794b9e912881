// Servidor HTTPS mínimo no loopback: "openssl s_server -WWW" servindo arquivos de uma pasta temporária, com um
// certificado autoassinado gerado na hora para os nomes pedidos. Serve para conferir a verificação TLS.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

class TServidorTls {
public:
  // nomes: o subjectAltName do certificado, por exemplo "DNS:localhost,IP:127.0.0.1". Com paginaDeEstado, todo GET
  // responde a página de estado do openssl, que diz se a sessão TLS foi retomada ("Reused, ") ou nova ("New, ").
  explicit TServidorTls(const std::string &nomes, bool paginaDeEstado = false) {
    char modelo[] = "/tmp/tarvio-tls-XXXXXX";
    pasta_ = mkdtemp(modelo);
    ok_ = GerarCertificado(pasta_ + "/c.pem", pasta_ + "/k.pem", nomes) &&
          GerarCertificado(pasta_ + "/outro.pem", pasta_ + "/outro.key", nomes);
    porta_ = PortaLivre();
    if (!ok_ || porta_ == 0)
      return;
    pid_ = fork();
    if (pid_ == 0) {
      if (chdir(pasta_.c_str()) != 0)
        _exit(1);
      const std::string aceitar = "127.0.0.1:" + std::to_string(porta_);
      execlp("openssl", "openssl", "s_server", "-accept", aceitar.c_str(), "-cert", "c.pem", "-key", "k.pem",
             paginaDeEstado ? "-www" : "-WWW", "-quiet", static_cast<char *>(nullptr));
      _exit(127);
    }
    ok_ = EsperarPronto();
  }

  ~TServidorTls() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    std::error_code e;
    std::filesystem::remove_all(pasta_, e);
  }

  bool Pronto() const { return ok_; }
  int Porta() const { return porta_; }
  std::string Url() const { return "https://127.0.0.1:" + std::to_string(porta_); }
  std::string ArquivoCa() const { return pasta_ + "/c.pem"; }
  // Um certificado de outra chave com os mesmos nomes: não confere com o do servidor.
  std::string OutroCa() const { return pasta_ + "/outro.pem"; }

  // O arquivo que "GET /<caminho>" devolve.
  void Servir(const std::string &caminho, const std::string &conteudo) const {
    const std::filesystem::path p = pasta_ + caminho;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p) << conteudo;
  }

private:
  static bool GerarCertificado(const std::string &cert, const std::string &chave, const std::string &nomes) {
    const std::string cmd = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
                            "-subj '/CN=tarvio teste' -keyout '" +
                            chave + "' -out '" + cert + "' -addext 'subjectAltName=" + nomes + "' >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
  }

  static int PortaLivre() {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    int porta = 0;
    if (bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr *>(&a), &n) == 0)
      porta = ntohs(a.sin_port);
    close(s);
    return porta;
  }

  // Espera o processo aceitar conexões (no máximo 10 s).
  bool EsperarPronto() {
    for (int i = 0; i < 1000; ++i) {
      int s = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(uint16_t(porta_));
      const bool conectou = connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
      close(s);
      if (conectou)
        return true;
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  std::string pasta_;
  int porta_ = 0;
  pid_t pid_ = -1;
  bool ok_ = false;
};
