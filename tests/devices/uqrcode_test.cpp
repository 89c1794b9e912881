#include "devices/uqrcode.h"

#include "app/utestes.h"
#include "platform/canvas.h"
#include "platform/files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace std::literals;

namespace {

// Texto imprimível variado (não um caractere repetido), para que cada tamanho exercite máscaras diferentes.
std::string TextoDeTamanho(size_t n) {
  std::string r;
  uint32_t x = uint32_t(n) * 2654435761u + 1;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    r += char(33 + (x >> 16) % 94);
  }
  return r;
}

bool TemZbar() {
  return std::system("command -v zbarimg >/dev/null 2>&1") == 0;
}
constexpr const char *kSemZbar = "zbarimg (pacote zbar-tools) não instalado: rode scripts/deps.sh";

// Lê o PNG com o zbarimg, sem conversão de caracteres: os bytes como estão no símbolo.
bool LerComZbar(const std::string &png, std::string &bytes) {
  bytes.clear();
  const std::string cmd = "zbarimg --raw -q -Sbinary '" + png + "' 2>/dev/null";
  FILE *f = popen(cmd.c_str(), "r");
  if (!f)
    return false;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;)
    bytes.append(buf, n);
  return pclose(f) == 0;
}

// Matriz em PNG, 4 pixels por módulo, com a margem clara de 4 módulos que o leitor precisa.
std::string DecodificarMatriz(const std::vector<std::string> &linhas, const std::string &nome) {
  const int n = int(linhas.size()), px = 4, borda = 4 * px;
  auto tela = plat::Canvas::Offscreen(n * px + 2 * borda, n * px + 2 * borda);
  tela->FillRect(0, 0, tela->Width(), tela->Height(), 0xFFFFFF);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x)
      if (linhas[size_t(y)][size_t(x)] == '1')
        tela->FillRect(borda + x * px, borda + y * px, borda + (x + 1) * px, borda + (y + 1) * px, 0);
  const std::string png = testing::TempDir() + nome + ".png";
  EXPECT_TRUE(tela->WritePng(png));
  std::string lido;
  EXPECT_TRUE(LerComZbar(png, lido)) << png;
  return lido;
}

struct TRaster {
  int bytesPorFileira = 0, fileiras = 0;
  std::string pontos;
  bool Ponto(int x, int y) const {
    return (static_cast<unsigned char>(pontos[size_t(y * bytesPorFileira + x / 8)]) & (0x80 >> (x % 8))) != 0;
  }
};

// Lê o comando GS v 0; falso quando o cabeçalho ou o tamanho não batem.
bool LerRaster(const std::string &cmd, TRaster &r) {
  if (cmd.size() < 8 || cmd.substr(0, 4) != "\x1D\x76\x30\x00"sv)
    return false;
  auto b = [&cmd](size_t i) { return int(static_cast<unsigned char>(cmd[i])); };
  r.bytesPorFileira = b(4) + 256 * b(5);
  r.fileiras = b(6) + 256 * b(7);
  r.pontos = cmd.substr(8);
  return r.pontos.size() == size_t(r.bytesPorFileira) * size_t(r.fileiras);
}

} // namespace

// Cada tamanho vai pelo codificador e volta pelo leitor independente; a versão é a da tabela do nível M.
TEST(UQrCode, LeitorIndependenteDevolveOsMesmosBytes) {
  ASSERT_TRUE(TemZbar()) << kSemZbar;
  struct Caso {
    const char *nome;
    std::string texto;
    int versao;
  };
  const std::string url = "https://www.homologacao.nfce.fazenda.sp.gov.br/NFCeConsultaPublica/Paginas/"
                          "ConsultaQRCode.aspx?p=35260112345678000190650010000001281000001283|2|2|1|"
                          "3F0A9C1B7D2E";
  const std::vector<Caso> casos = {
      {"1 byte", "7", 1},
      {"17 bytes", TextoDeTamanho(17), 2},
      {"100 bytes", TextoDeTamanho(100), 6},
      {"122 bytes (v7, informação de versão)", TextoDeTamanho(122), 7},
      {"200 bytes", TextoDeTamanho(200), 10},
      {"362 bytes", TextoDeTamanho(362), 14},
      {"acentos em UTF-8", "Ação Ótima — pão de queijo, maçã, café, ü, € 10,00", 4},
      {"URL da NFC-e", url, 9},
  };
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.nome);
    std::vector<std::string> linhas;
    ASSERT_TRUE(GerarQRCode(c.texto, linhas, 79));
    const size_t n = size_t(4 * c.versao + 17);
    ASSERT_EQ(linhas.size(), n);
    for (const std::string &l : linhas)
      ASSERT_EQ(l.size(), n);
    EXPECT_EQ(DecodificarMatriz(linhas, std::to_string(c.texto.size()) + "-" + std::to_string(c.versao)), c.texto);
  }
}

// Nos limites de cada versão: o maior texto que cabe fica na versão, um byte a mais vai para a seguinte.
TEST(UQrCode, VersaoPelaTabelaDoNivelM) {
  const int maiorTexto[] = {14, 26, 42, 62, 84, 106, 122, 152, 180, 213, 251, 287, 331, 362};
  for (int v = 1; v <= 14; ++v) {
    SCOPED_TRACE(testing::Message() << "versão " << v);
    std::vector<std::string> linhas;
    ASSERT_TRUE(GerarQRCode(std::string(size_t(maiorTexto[v - 1]), 'x'), linhas, 79));
    EXPECT_EQ(int(linhas.size()), 4 * v + 17);
    const bool cabe = GerarQRCode(std::string(size_t(maiorTexto[v - 1] + 1), 'x'), linhas, 79);
    EXPECT_EQ(cabe, v < 14);
    if (cabe) {
      EXPECT_EQ(int(linhas.size()), 4 * (v + 1) + 17);
    }
  }
  std::vector<std::string> linhas{"lixo"};
  EXPECT_FALSE(GerarQRCode(std::string(30, 'x'), linhas, 21)) << "versão 3 não cabe em 21 módulos";
  EXPECT_TRUE(linhas.empty());
  EXPECT_TRUE(GerarQRCode("", linhas, 79)); // texto vazio ainda é um símbolo
  EXPECT_EQ(linhas.size(), 21u);
}

TEST(UQrCode, ModoNormalizado) {
  for (auto [ajuste, modo] : std::vector<std::pair<const char *, const char *>>{{"nativo", "nativo"},
                                                                                {"bematech", "bematech"},
                                                                                {"imagem", "imagem"},
                                                                                {"IMAGEM", "imagem"},
                                                                                {"", "imagem"},
                                                                                {"NATIVO", "imagem"},
                                                                                {"qualquer", "imagem"}}) {
    SCOPED_TRACE(ajuste);
    EXPECT_EQ(ModoQRCode(ajuste), modo);
  }
}

// 106 bytes: versão 6 (41 módulos); a 48 colunas o módulo seria 512 div 49 = 10, fica em 6:
// 246 pontos de largura com margem de 133. A imagem impressa também tem de ser lida.
TEST(UQrCode, RasterNoPapelDe48Colunas) {
  ASSERT_TRUE(TemZbar()) << kSemZbar;
  const std::string texto = TextoDeTamanho(106);
  TRaster r;
  ASSERT_TRUE(LerRaster(QRCodeImagem(texto, 48), r));
  EXPECT_EQ(r.bytesPorFileira, 64);
  EXPECT_EQ(r.fileiras, 246);
  // Primeira fileira: o localizador de cima à esquerda ocupa 7 módulos escuros a partir do ponto 133.
  EXPECT_FALSE(r.Ponto(132, 0));
  EXPECT_TRUE(r.Ponto(133, 0));
  EXPECT_TRUE(r.Ponto(133 + 7 * 6 - 1, 0));
  EXPECT_FALSE(r.Ponto(133 + 7 * 6, 0));
  EXPECT_TRUE(r.Ponto(133 + 246 - 1, 0)); // fim do localizador de cima à direita
  EXPECT_FALSE(r.Ponto(133 + 246, 0));

  // A imagem como a impressora a faria, com faixas claras em cima e embaixo, de volta pelo leitor.
  const int borda = 24, w = r.bytesPorFileira * 8;
  auto tela = plat::Canvas::Offscreen(w, r.fileiras + 2 * borda);
  tela->FillRect(0, 0, tela->Width(), tela->Height(), 0xFFFFFF);
  for (int y = 0; y < r.fileiras; ++y)
    for (int x = 0; x < w; ++x)
      if (r.Ponto(x, y))
        tela->FillRect(x, borda + y, x + 1, borda + y + 1, 0);
  const std::string png = testing::TempDir() + "raster-106.png";
  ASSERT_TRUE(tela->WritePng(png));
  std::string lido;
  EXPECT_TRUE(LerComZbar(png, lido));
  EXPECT_EQ(lido, texto);
}

TEST(UQrCode, RasterLarguraEModulo) {
  struct Caso {
    size_t tamanho;
    int colunas, bytesPorFileira, fileiras;
  };
  for (const Caso &c : std::vector<Caso>{
           {107, 48, 64, 45 * 6}, // versão 7: 512 div 53 = 9, fica em 6
           {362, 48, 64, 73 * 6}, // versão 14: 512 div 81 = 6
           {362, 42, 63, 73 * 6}, // 504 pontos
           {362, 32, 48, 73 * 4}, // 384 div 81 = 4
           {1, 5, 8, 21 * 2},     // 60 pontos: 60 div 29 = 2
       }) {
    SCOPED_TRACE(testing::Message() << c.tamanho << " bytes a " << c.colunas << " colunas");
    TRaster r;
    ASSERT_TRUE(LerRaster(QRCodeImagem(TextoDeTamanho(c.tamanho), c.colunas), r));
    EXPECT_EQ(r.bytesPorFileira, c.bytesPorFileira);
    EXPECT_EQ(r.fileiras, c.fileiras);
  }
  // Módulo mínimo (2) mais largo que o papel: nada de pontos além da fileira, a imagem é recusada.
  EXPECT_EQ(QRCodeImagem("x", 3), ""); // 36 pontos < 21 × 2
  EXPECT_EQ(QRCodeImagem("x", 0), "");
  EXPECT_EQ(QRCodeImagem("x", -5), "");
  EXPECT_EQ(QRCodeImagem(std::string(363, 'x'), 48), "");
}

TEST(UQrCode, BlocoNosTresModos) {
  const std::string nativo = "\x1B\x61\x01"
                             "\x1D\x28\x6B\x04\x00\x31\x41\x32\x00"
                             "\x1D\x28\x6B\x03\x00\x31\x43\x06"
                             "\x1D\x28\x6B\x03\x00\x31\x45\x31"
                             "\x1D\x28\x6B\x06\x00\x31\x50\x30"
                             "ABC"
                             "\x1D\x28\x6B\x03\x00\x31\x51\x30"
                             "\n"s;
  const std::string bematech = "\x1D\xF9\x20\x00"
                               "\x1B\x61\x01"
                               "\x1D\x6B\x51\x01\x08\x00\x01"
                               "\x03\x00"
                               "ABC"
                               "\x1D\xF9\x20\x01"
                               "\x1B\x61\x01\n"s;
  EXPECT_EQ(BlocoQRCode("ABC", "nativo", 48), nativo);
  EXPECT_EQ(BlocoQRCode("ABC", "bematech", 48), bematech);
  EXPECT_EQ(BlocoQRCode("ABC", "imagem", 48), "\x1B\x61\x00"s + QRCodeImagem("ABC", 48) + "\x1B\x61\x01\n");
  EXPECT_EQ(BlocoQRCode("ABC", "outro", 48), BlocoQRCode("ABC", "imagem", 48));
  // A imagem que não sai (papel estreito demais) volta para o GS ( k.
  EXPECT_EQ(BlocoQRCode("ABC", "imagem", 3), nativo);

  // Texto grande demais para o QR da imagem: o comando nativo leva o tamanho + 3 em dois bytes.
  const std::string longo(363, 'q');
  const std::string bloco = BlocoQRCode(longo, "imagem", 48);
  const size_t p = bloco.find("\x1D\x28\x6B\x6E\x01\x31\x50\x30"sv); // 366 = 0x16E
  ASSERT_NE(p, std::string::npos);
  EXPECT_EQ(bloco.substr(p + 8, 363), longo);
}

// "--teste-qr": uma linha por fileira, ou "NAO CABE" a partir de 363 bytes.
TEST(UQrCode, AutoTesteDaLinhaDeComando) {
  struct Caso {
    std::string texto;
    std::vector<std::string> esperado;
  };
  std::vector<std::string> v14;
  ASSERT_TRUE(GerarQRCode(std::string(362, 'a'), v14, 79));
  for (const Caso &c : std::vector<Caso>{{std::string(362, 'a'), v14}, {std::string(363, 'a'), {"NAO CABE"}}}) {
    SCOPED_TRACE(c.texto.size());
    TChaves chaves;
    chaves.Acao = TAcaoPartida::TesteQr;
    chaves.Argumento = c.texto;
    ASSERT_EQ(ExecutarAutoTeste(chaves), 0);
    std::string arquivo, esperado;
    ASSERT_TRUE(plat::ReadFile(PastaDoExecutavel() + "teste-qr.txt", arquivo));
    for (const std::string &l : c.esperado)
      esperado += l + "\n";
    EXPECT_EQ(arquivo, esperado);
  }
}
