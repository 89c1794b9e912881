#include "devices/upreviapapel.h"

#include "app/utestes.h"
#include "devices/uescpos.h"
#include "devices/uqrcode.h"
#include "platform/files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace std::literals;

TEST(UPreviaPapel, EscPosParaTexto) {
  struct Caso {
    const char *nome;
    std::string doc, texto;
  };
  for (const Caso &c : std::vector<Caso>{
           {"ESC @ pula dois", "\x1B\x40OK"s, "OK"},
           {"outro ESC e GS pulam três",
            "\x1B\x45\x01"
            "A\x1D\x21\x11"
            "B\x1B\x61\x00"
            "C"s,
            "ABC"},
           {"LF vira CR LF", "a\nb\n", "a\r\nb\r\n"},
           {"fora de 32..126 some", "a\x01\x7F\xC3\xA9\r\tb"s, "ab"},
           {"ESC p: o resto dos parâmetros não é texto", "\x1B\x70\x00\x19\xFAZ"s, "Z"},
           // GS ( k: o comando e um parâmetro somem, o que sobra de imprimível fica
           {"GS ( k", "\x1D\x28\x6B\x03\x00\x31\x51\x30"s, "1Q0"},
           // GS v 0: cabeçalho e os 2 × 3 bytes da imagem somem, mesmo os que pareceriam texto ou LF
           {"GS v 0 com a imagem",
            "A\x1D\x76\x30\x00\x02\x00\x03\x00"
            "ab\ncd\n"
            "B"s,
            "AB"},
           {"GS v 0 maior que o documento",
            "A\x1D\x76\x30\x00\xFF\xFF\xFF\xFF"
            "abc"s,
            "A"},
           {"GS v 0 cortado no cabeçalho", "A\x1D\x76\x30\x00\x02"s, "A"},
           {"ESC no fim", "A\x1B"s, "A"},
       }) {
    SCOPED_TRACE(c.nome);
    EXPECT_EQ(EscPosParaTexto(c.doc), c.texto);
  }
}

// O QR em imagem (até dezenas de KB de pontos) não vira lixo na prévia: o bloco inteiro dá uma linha vazia.
TEST(UPreviaPapel, QrEmImagemNaoViraLixo) {
  const std::string antes = "\x1B\x40"
                            "Antes\n"s,
                    depois = "Depois\n";
  const std::string bloco = BlocoQRCode(std::string(300, 'Q'), "imagem", 48);
  ASSERT_GT(bloco.size(), 20000u);
  EXPECT_EQ(EscPosParaTexto(antes + bloco + depois), "Antes\r\n\r\nDepois\r\n");
}

TEST(UPreviaPapel, ArquivoDaLinhaDeComando) {
  TChaves chaves;
  chaves.Acao = TAcaoPartida::PreviaPapel;
  ASSERT_EQ(ExecutarAutoTeste(chaves), 0);
  std::string arquivo;
  ASSERT_TRUE(plat::ReadFile(PastaDoExecutavel() + "previa-papel.txt", arquivo));

  std::string esperado;
  for (const std::string &l : PreviaPapel(false))
    esperado += l + "\n";
  EXPECT_EQ(arquivo, esperado);

  // As três larguras em ordem, cada uma com o cupom da venda; só texto, nenhuma linha além do papel.
  size_t pos = 0;
  for (int colunas : {48, 42, 32}) {
    SCOPED_TRACE(colunas);
    const std::string titulo =
        "======== PAPEL DE " + std::to_string(colunas) + " COLUNAS ========\n" + "--- CUPOM DA VENDA ---\n";
    pos = arquivo.find(titulo, pos);
    ASSERT_NE(pos, std::string::npos);
    const size_t fim = arquivo.find("========", pos + titulo.size());
    const std::string secao = arquivo.substr(pos + titulo.size(), fim - pos - titulo.size());
    EXPECT_NE(secao.find(LinhaDuasColunas("Dinheiro", "R$ 46,21", colunas)), std::string::npos);
    EXPECT_NE(secao.find("CPF "), std::string::npos);
    // A nota da mesma venda logo depois do cupom, com a chave, o protocolo e a hora da autorização.
    const std::string danfe = secao.substr(secao.find("--- CUPOM FISCAL NFC-e (DANFE) ---\n"));
    ASSERT_LT(danfe.find("--- FECHAMENTO DE CAIXA ---"), std::string::npos);
    EXPECT_NE(danfe.find("3526 0112 3456 7800 0190 6500"), std::string::npos);
    EXPECT_NE(danfe.find("\nProtocolo: 135260000001283\n"), std::string::npos);
    EXPECT_NE(danfe.find("\nAutorizada: 31/01/2026 14:05\n"), std::string::npos);
    EXPECT_NE(danfe.find("Fonte:"), std::string::npos);
    size_t inicio = 0;
    for (size_t q = secao.find('\n'); q != std::string::npos; inicio = q + 1, q = secao.find('\n', inicio))
      if (secao.compare(inicio, 4, "--- ") != 0) { // os títulos da prévia não são papel
        EXPECT_LE(int(q - inicio), colunas) << secao.substr(inicio, q - inicio);
      }
    pos += titulo.size();
  }
  for (unsigned char ch : arquivo)
    ASSERT_TRUE(ch == '\n' || (ch >= 32 && ch <= 126)) << int(ch);
}
