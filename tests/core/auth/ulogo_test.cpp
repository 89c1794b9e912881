// O logo da loja: data URI e endereço do substituto, tamanhos e formatos recusados, troca de extensão; o fio que
// decodifica e reduz, e o descarte de um logo hostil.
#include "tests/core/auth/ambiente_login.h"

#include "core/auth/ulogo.h"
#include "core/uvigia.h"
#include "platform/canvas.h"
#include "tests/comum/base64.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <vector>

namespace {
class Logo : public AmbienteLogin {
protected:
  void SetUp() override {
    AmbienteLogin::SetUp();
    TSessao ss;
    ss.EmpresaId = "loja-l";
    DefinirSessao(ss);
    plat::ForceDirectories(Pasta());
  }
  std::string Arq(const char *ext) { return Pasta() + "logo-loja-l" + ext; }
};

std::string LerImagem(const std::string &nome) {
  std::string d;
  EXPECT_TRUE(plat::ReadFile(std::string(TARVIO_IMAGENS) + "/" + nome, d)) << nome;
  return d;
}

// Um PNG de verdade, metade vermelho e metade azul.
std::string Png(int w, int h) {
  auto c = plat::Canvas::Offscreen(w, h);
  c->FillRect(0, 0, w / 2, h, 0xFF0000);
  c->FillRect(w / 2, 0, w, h, 0x0000FF);
  const std::string arq = testing::TempDir() + "/logo_" + std::to_string(getpid()) + ".png";
  std::string d;
  EXPECT_TRUE(c->WritePng(arq) && plat::ReadFile(arq, d));
  std::remove(arq.c_str());
  return d;
}

size_t Contar(const std::string &texto, const std::string &trecho) {
  size_t n = 0;
  for (size_t p = texto.find(trecho); p != std::string::npos; p = texto.find(trecho, p + 1))
    ++n;
  return n;
}

} // namespace

TEST_F(Logo, GuardaSoImagemDeVerdadeEUmaExtensaoSo) {
  const std::string jpg = LerImagem("vermelho_azul.jpg");
  ASSERT_TRUE(plat::WriteFileAtomic(Arq(".jpg"), jpg));
  const std::string png = Png(40, 30);
  struct Caso {
    const char *oque;
    std::string logo;
  } casos[] = {
      {"data sem base64", "data:image/png," + png},
      {"99 bytes", "data:image/png;base64," + Base64(png.substr(0, 99))},
      {"nem PNG nem JPEG", "data:image/gif;base64," + Base64("GIF89a" + std::string(120, 'g'))},
      {"outro esquema", "ftp://exemplo/logo.png"},
      {"endereço que não responde", "https://127.0.0.1:1/logo.png"},
  };
  for (const Caso &k : casos) {
    SCOPED_TRACE(k.oque);
    BaixarLogo(k.logo);
    EsperarFioLogo();
    std::string t;
    ASSERT_TRUE(plat::ReadFile(Arq(".jpg"), t));
    EXPECT_EQ(t, jpg); // o anterior fica
    EXPECT_FALSE(plat::FileExists(Arq(".png")));
  }
  // Um PNG novo tira o JPEG antigo.
  BaixarLogo("data:image/png;base64," + Base64(png));
  EsperarFioLogo();
  plat::Picture lido;
  ASSERT_TRUE(lido.LoadFromFile(Arq(".png")));
  EXPECT_EQ(lido.Width(), 40);
  EXPECT_FALSE(plat::FileExists(Arq(".jpg")));
  EXPECT_EQ(ArquivoLogo("loja-l"), Arq(".png"));
}

TEST_F(Logo, BaixaDoEnderecoComLimite) {
  BaixarLogo(s->Url() + "/arquivos/logo.png");
  EsperarFioLogo();
  std::string t;
  ASSERT_TRUE(plat::ReadFile(Arq(".png"), t));
  EXPECT_EQ(t.substr(1, 3), "PNG");
  // Maior que 5 MiB: para no limite e o logo anterior fica.
  standin::Falha grande;
  grande.status = 200;
  grande.corpo = std::string(kMaxLogo + 10, 'x'); // o harness só manda texto; o limite vem antes do formato
  s->FalharProximas("GET", "/arquivos/logo.png", 1, grande);
  BaixarLogo(s->Url() + "/arquivos/logo.png");
  EsperarFioLogo();
  std::string depois;
  ASSERT_TRUE(plat::ReadFile(Arq(".png"), depois));
  EXPECT_EQ(depois, t);
}

// O logo é decodificado e reduzido uma vez, no fio do logo; o arquivo guardado é o pequeno, e a tela o lê.
TEST_F(Logo, DecodificaEReduzUmaVezForaDoFioDaTela) {
  const uint64_t antes = GeracaoLogo();
  // 1 s de espera no servidor: o pedido não prende quem chamou.
  standin::Falha lenta;
  lenta.atrasoMs = 1000;
  s->FalharProximas("GET", "/arquivos/logo.png", 1, lenta);
  BaixarLogo(s->Url() + "/arquivos/logo.png");
  EXPECT_FALSE(plat::FileExists(Arq(".png")));
  EXPECT_EQ(GeracaoLogo(), antes);
  EsperarFioLogo();
  EXPECT_TRUE(plat::FileExists(Arq(".png")));
  EXPECT_NE(GeracaoLogo(), antes);
  // Um logo grande chega reduzido ao tamanho que a tela desenha, na mesma proporção, e só o dono o lê.
  BaixarLogo("data:image/png;base64," + Base64(Png(2000, 500)));
  EsperarFioLogo();
  plat::Picture guardado;
  ASSERT_TRUE(CarregarLogo("loja-l", guardado));
  EXPECT_EQ(guardado.Width(), kLogoLargura);
  EXPECT_EQ(guardado.Height(), kLogoLargura / 4);
  EXPECT_EQ(std::filesystem::status(Arq(".png")).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// Só https e data: http (sem TLS) e um servidor que não responde não chegam a prender ninguém.
TEST_F(Logo, HttpNaoEBuscadoEServidorMudoNaoPrende) {
  const int escuta = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  ASSERT_EQ(bind(escuta, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
  ASSERT_EQ(listen(escuta, 4), 0);
  ASSERT_EQ(getsockname(escuta, reinterpret_cast<sockaddr *>(&a), &n), 0);
  const std::string endereco = "127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/logo.png";
  const auto chegou = [&] {
    const int c = accept(escuta, nullptr, nullptr);
    if (c >= 0)
      close(c);
    return c >= 0;
  };

  BaixarLogo("http://" + endereco);
  EsperarFioLogo();
  EXPECT_FALSE(chegou());

  // Conecta e nunca responde: quem chamou volta já, e o fim do programa não espera o prazo.
  const auto inicio = std::chrono::steady_clock::now();
  BaixarLogo("https://" + endereco);
  const double chamada = std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
  PararFioLogo();
  const double total = std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
  EXPECT_LT(chamada, 2.0);
  EXPECT_LT(total, 6.0); // o prazo da conexão é 8 s
  EXPECT_FALSE(plat::FileExists(Arq(".png")));
  close(escuta);
}

// Um logo que não se lê é descartado: sem arquivo (a partida não tem o que decodificar) e um evento.
TEST_F(Logo, LogoHostilEDescartadoDepressaComUmEvento) {
  std::string pngTexto = LerImagem("texto_gigante.png") + std::string(80, '\0'); // passa dos 100 bytes
  std::string enorme = Png(2, 2) + std::string(100, '\0');                       // o fim: passa dos 100 bytes
  enorme[16] = 0, enorme[17] = 0, enorme[18] = 0x0B, enorme[19] = char(0xB8);    // 3000 × 3000, além de um logo
  enorme[20] = 0, enorme[21] = 0, enorme[22] = 0x0B, enorme[23] = char(0xB8);
  struct Caso {
    const char *oque;
    std::string bytes;
  };
  for (const Caso &k :
       std::vector<Caso>{{"jpeg progressivo de passadas vazias", LerImagem("progressivo_vazio_grande.jpg")},
                         {"png com bloco de texto gigante", pngTexto},
                         {"png maior que um logo", enorme}}) {
    SCOPED_TRACE(k.oque);
    ASSERT_TRUE(plat::WriteFileAtomic(Arq(".png"), Png(40, 30)));
    ASSERT_TRUE(plat::WriteFileAtomic(Arq(".jpg"), LerImagem("vermelho_azul.jpg")));
    const size_t eventos = Contar(ListarEventos(), "logo da loja descartado");
    const auto inicio = std::chrono::steady_clock::now();
    BaixarLogo("data:image/jpeg;base64," + Base64(k.bytes));
    EsperarFioLogo();
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count(), 5.0);
    EXPECT_FALSE(plat::FileExists(Arq(".png")));
    EXPECT_FALSE(plat::FileExists(Arq(".jpg")));
    EXPECT_EQ(Contar(ListarEventos(), "logo da loja descartado"), eventos + 1);
    plat::Picture p;
    EXPECT_FALSE(CarregarLogo("loja-l", p));
  }
}
