// O papel da NFC-e byte a byte contra as referências em fixtures/danfe/ (reescritas só com
// TARVIO_REESCREVER_GOLDENS=1), as regras que valem em toda largura e o QR nos três modos.
#include "devices/uescpos.h"
#include "devices/uqrcode.h"

#include "platform/canvas.h"
#include "platform/files.h"

#include <gtest/gtest.h>

#include "legivel.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace std::literals;

namespace {

const std::string kPasta = std::string(TARVIO_FIXTURES) + "/danfe/";
const std::string kChave = "35250312345678000195650010000001231000012345";
const std::string kQr = "https://www.homologacao.nfce.fazenda.sp.gov.br/qrcode?p=" + kChave +
                        "|2|2|1|3A9F0C1D2E3B4A5C6D7E8F9A0B1C2D3E4F5A6B7C";

// Três itens: um pesado (0,512 × 39,90 = 20,4288 → R$ 20,43), um de duas unidades e um de nome comprido.
TDanfe Base() {
  TDanfe d;
  d.empresaNome = "Mercadinho São José Ltda";
  d.empresaCnpj = "12345678000195";
  d.empresaEndereco = "Av. Brasil, 1500 - Jardim América - Ribeirão Preto/SP";
  d.itens = {{"Queijo minas frescal", 0.512, 39.90},
             {"Refrigerante Guaraná 2 L", 2, 8.99},
             {"Kit Churrasco Completo Picanha Maturada Linguiça Toscana", 1, 89.90}};
  d.total = 128.21;
  d.formaPagamento = "Dinheiro";
  d.consumidorDoc = "52998224725";
  d.operador = "Joana D'Arc Conceição";
  d.caixa = "002";
  d.qrCode = kQr;
  d.urlChave = "https://www.homologacao.nfce.fazenda.sp.gov.br/consulta";
  d.chave = kChave;
  d.nNF = "123";
  d.serie = "1";
  d.nProt = "135250000000123";
  d.dhRecbto = "01/03/2025 14:05";
  d.tpAmb = "1";
  d.tpEmis = "1";
  d.infCpl = "Tributos aproximados R$ 30,12 & Lei 12.741/2012";
  return d;
}

TDanfe Contingencia() {
  TDanfe d = Base();
  d.tpEmis = "9";
  d.nProt.clear();
  d.dhRecbto.clear();
  d.operador.clear(); // só o caixa
  return d;
}

TDanfe Homologacao() {
  TDanfe d = Base();
  d.tpAmb = "2";
  d.operador.clear();
  d.caixa.clear();
  d.consumidorDoc.clear();
  return d;
}

TDanfe SoOperador() {
  TDanfe d = Base();
  d.caixa.clear();
  return d;
}

bool Contem(const std::string &bytes, std::string_view texto) {
  return bytes.find(texto) != std::string::npos;
}

size_t Vezes(const std::string &bytes, std::string_view texto) {
  size_t n = 0;
  for (size_t p = bytes.find(texto); p != std::string::npos; p = bytes.find(texto, p + 1))
    ++n;
  return n;
}

} // namespace

TEST(UDanfe, ByteAByteContraAsReferencias) {
  struct Caso {
    const char *arquivo;
    TDanfe dados;
    int colunas;
    bool letraAlta;
    const char *qr;
  };
  const std::vector<Caso> casos = {
      {"danfe-48.bin", Base(), 48, false, "nativo"},
      {"danfe-42-operador.bin", SoOperador(), 42, false, "nativo"},
      {"danfe-32.bin", Base(), 32, false, "bematech"},
      {"danfe-48-contingencia.bin", Contingencia(), 48, false, "nativo"},
      {"danfe-42-contingencia.bin", Contingencia(), 42, true, "nativo"},
      {"danfe-32-contingencia.bin", Contingencia(), 32, false, "nativo"},
      {"danfe-48-homologacao.bin", Homologacao(), 48, false, "imagem"},
      {"danfe-42-homologacao.bin", Homologacao(), 42, false, "nativo"},
      {"danfe-32-homologacao-alta.bin", Homologacao(), 32, true, "nativo"},
  };
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.arquivo);
    CompararComReferencia(kPasta + c.arquivo, MontarDanfe(c.dados, c.colunas, c.letraAlta, c.qr));
  }
}

// O que vale em toda largura: contingência, homologação, a chave, os cortes, a operadora e o caixa.
TEST(UDanfe, RegrasEmTodaLargura) {
  for (int c : {48, 42, 32}) {
    SCOPED_TRACE(c);
    const std::string normal = MontarDanfe(Base(), c, false, "nativo");
    EXPECT_TRUE(Contem(normal, "Protocolo: 135250000000123\n"));
    EXPECT_TRUE(Contem(normal, "\nAutorizada: 01/03/2025 14:05\n"));
    EXPECT_FALSE(Contem(normal, "CONTINGENCIA"));
    EXPECT_FALSE(Contem(normal, "HOMOLOGACAO"));
    EXPECT_TRUE(normal.ends_with("\n\n\n\n\n\n\x1D\x56\x01"sv));
    // 44 dígitos: duas linhas centradas de 29 e 24 caracteres.
    const std::string l1 = "3525 0312 3456 7800 0195 6500", l2 = "1000 0001 2310 0001 2345";
    EXPECT_TRUE(Contem(normal, "\n" + std::string(size_t((c - 29) / 2), ' ') + l1 + "\n"));
    EXPECT_TRUE(Contem(normal, "\n" + std::string(size_t((c - 24) / 2), ' ') + l2 + "\n"));
    // O nome comprido é cortado em c, não quebrado; o total da linha é a conta do papel.
    EXPECT_TRUE(Contem(
        normal, "\n" + std::string("03 Kit Churrasco Completo Picanha Maturada Linguica Toscana").substr(0, size_t(c)) +
                    "\n  1 x R$ 89,90"));
    EXPECT_TRUE(Contem(normal, "  0,512 x R$ 39,90"));
    EXPECT_TRUE(Contem(normal, "R$ 20,43\n"));
    EXPECT_TRUE(Contem(normal, "\nTributos aproximados R$ 30,12 &"));

    const std::string cont = MontarDanfe(Contingencia(), c, false, "nativo");
    EXPECT_EQ(Vezes(cont, "EMITIDA EM CONTINGENCIA"), 2u);
    EXPECT_TRUE(Contem(cont, "Pendente de autorizacao"));
    EXPECT_FALSE(Contem(cont, "Protocolo:"));
    EXPECT_FALSE(Contem(cont, "Autorizada:"));
    EXPECT_TRUE(Contem(cont, "\nCaixa: 002\n"));

    const std::string homol = MontarDanfe(Homologacao(), c, false, "nativo");
    const std::string fim = "\x1B\x45\x01" + Centralizar("EMITIDA EM HOMOLOGACAO", c) + "\n" +
                            Centralizar("SEM VALOR FISCAL", c) + "\n\x1B\x45\x00\n\n\n\n\n\n\x1D\x56\x01"s;
    EXPECT_TRUE(homol.ends_with(fim));
    // Sem operadora e sem caixa nada fica entre o consumidor e o separador.
    EXPECT_TRUE(Contem(homol, Centralizar("CONSUMIDOR NAO IDENTIFICADO", c) + "\n" + std::string(size_t(c), '-')));

    // O caixa vem do ajuste do suporte: dobrado e cortado, sozinho ou ao lado da operadora.
    TDanfe longo = Base();
    longo.caixa = "Caixa\tda frente número 0001 do térreo, ao lado da padaria";
    for (bool comOperador : {true, false}) {
      if (!comOperador)
        longo.operador.clear();
      const std::string b = MontarDanfe(longo, c, false, "nativo");
      const size_t p = b.find("Caixa: Caixada");
      ASSERT_NE(p, std::string::npos);
      const size_t inicio = b.rfind('\n', p) + 1;
      EXPECT_LE(b.find('\n', p) - inicio, size_t(c));
    }
  }
}

TEST(UDanfe, QrNosTresModos) {
  // Nativo e bematech levam o texto exato, com o tamanho certo.
  const std::string nativo = MontarDanfe(Base(), 48, false, "nativo");
  const size_t p = kQr.size() + 3;
  EXPECT_TRUE(Contem(nativo, "\x1D\x28\x6B"s + char(p & 0xFF) + char(p >> 8) + "\x31\x50\x30" + kQr +
                                 "\x1D\x28\x6B\x03\x00\x31\x51\x30\n"s));
  const std::string bema = MontarDanfe(Base(), 48, false, "bematech");
  EXPECT_TRUE(Contem(bema, "\x1D\x6B\x51\x01\x08\x00\x01"s + char(kQr.size() & 0xFF) + char(kQr.size() >> 8) + kQr));

  // Um texto que nenhum símbolo comporta: sem bloco de QR, o resto igual.
  TDanfe grande = Base();
  grande.qrCode = std::string(3000, 'A');
  TDanfe semQr = Base();
  semQr.qrCode.clear();
  for (const char *modo : {"imagem", "nativo", "bematech"}) {
    SCOPED_TRACE(modo);
    EXPECT_EQ(MontarDanfe(grande, 48, false, modo), MontarDanfe(semQr, 48, false, modo));
  }
  TDanfe limite = Base();
  limite.qrCode = std::string(kMaiorTextoQr, 'A');
  EXPECT_TRUE(Contem(MontarDanfe(limite, 48, false, "nativo"), limite.qrCode));

  // Imagem: o raster volta pelo leitor independente ao mesmo texto.
  if (std::system("command -v zbarimg >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "zbarimg (pacote zbar-tools) não instalado: rode scripts/deps.sh";
  const std::string imagem = MontarDanfe(Base(), 48, false, "imagem");
  const size_t r = imagem.find("\x1D\x76\x30\x00"sv);
  ASSERT_NE(r, std::string::npos);
  auto b = [&](size_t i) { return int(static_cast<unsigned char>(imagem[r + i])); };
  const int porFileira = b(4) + 256 * b(5), fileiras = b(6) + 256 * b(7);
  const int borda = 32, w = porFileira * 8;
  auto tela = plat::Canvas::Offscreen(w + 2 * borda, fileiras + 2 * borda);
  tela->FillRect(0, 0, tela->Width(), tela->Height(), 0xFFFFFF);
  for (int y = 0; y < fileiras; ++y)
    for (int x = 0; x < w; ++x)
      if (static_cast<unsigned char>(imagem[r + 8 + size_t(y * porFileira + x / 8)]) & (0x80 >> (x % 8)))
        tela->FillRect(borda + x, borda + y, borda + x + 1, borda + y + 1, 0);
  const std::string png = testing::TempDir() + "danfe-qr.png";
  ASSERT_TRUE(tela->WritePng(png));
  FILE *f = popen(("zbarimg --raw -q -Sbinary '" + png + "' 2>/dev/null").c_str(), "r");
  ASSERT_NE(f, nullptr);
  std::string lido;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;)
    lido.append(buf, n);
  pclose(f);
  EXPECT_EQ(lido, kQr);
}
