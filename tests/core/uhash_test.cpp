/*
 * Checks the hashing helpers against known answers: SHA-1/256/512 digests, HMAC-SHA256 including
 * keys longer than the block, and PBKDF2-SHA512 with its edge cases on round count and length. It
 * also checks hex conversion both ways and the four-digit per-minute codes built from a hex
 * secret, a company id, an optional purpose and the minute number. For the code tests, the clock
 * offset (global state) is zeroed and the test clock is frozen at a known date, so the current
 * minute is fixed. The last test checks the lines printed by the PBKDF2 self test.
 */
#include "core/auth/uhash.h"
#include "core/net/usessao.h"
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <cctype>
#include <regex>

namespace {

std::string Bytes(size_t n, char c) {
  return std::string(n, c);
}

// Each digest is compared as lowercase hex, so BytesParaHex output must stay lowercase.
TEST(Hash, ResumosContraVetoresPublicados) {
  struct Caso {
    const char *nome;
    std::string calculado, esperado;
  };
  const std::vector<Caso> casos = {
      {"sha256 abc", BytesParaHex(Sha256("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"sha256 vazio", BytesParaHex(Sha256("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"sha512 abc", BytesParaHex(Sha512Texto("abc")),
       "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80"
       "e"
       "2a9ac94fa54ca49f"},
      {"sha1 abc", Sha1Hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d"},
      // RFC 4231, casos 1, 2, 3, 6 e 7 (6 e 7: chave de 131 bytes, maior que o bloco).
      {"hmac rfc4231 1", BytesParaHex(HmacSha256(Bytes(20, '\x0b'), "Hi There")),
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"hmac rfc4231 2", BytesParaHex(HmacSha256("Jefe", "what do ya want for nothing?")),
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {"hmac rfc4231 3", BytesParaHex(HmacSha256(Bytes(20, '\xaa'), Bytes(50, '\xdd'))),
       "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
      {"hmac rfc4231 6",
       BytesParaHex(HmacSha256(Bytes(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First")),
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      {"hmac rfc4231 7",
       BytesParaHex(HmacSha256(Bytes(131, '\xaa'), "This is a test using a larger than block-size key and a larger "
                                                   "than block-size data. The key needs to be hashed before being "
                                                   "used by the HMAC algorithm.")),
       "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
      {"hmac raposa", BytesParaHex(HmacSha256("key", "The quick brown fox jumps over the lazy dog")),
       "f7bc83f430538424b13298e6aa6fb143ef4d59a14946175997479dbc2d1a3cd8"},
      // Chave de 65 bytes vale o seu SHA-256; a de 64 entra como está.
      {"hmac chave 65 = sha256 da chave", BytesParaHex(HmacSha256(Bytes(65, 'k'), "mensagem")),
       "269f2507f6db1e8ca0e1b4085dba1f19b82683418f0ccbba3356591ec0700bd1"},
  };
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.nome);
    EXPECT_EQ(c.calculado, c.esperado);
  }
  // A 64-byte key fills the SHA-256 block and is used as is, so it differs from using its digest.
  // A 65-byte key is hashed first, so the two calls must match.
  EXPECT_NE(HmacSha256(Bytes(64, 'k'), "m"), HmacSha256(Sha256(Bytes(64, 'k')), "m"));
  EXPECT_EQ(HmacSha256(Bytes(65, 'k'), "m"), HmacSha256(Sha256(Bytes(65, 'k')), "m"));
}

// Pbkdf2Sha512 returns the derived key as hex. A length of 32 gives the first 64 hex characters of
// the 64-byte result.
TEST(Hash, Pbkdf2ContraVetoresPublicados) {
  struct Caso {
    std::string senha, sal;
    int voltas, tamanho;
    std::string esperado;
  };
  // Edge cases: a round count below 2 behaves as 1 round (0 and -7 give the 1-round prefix). A
  // length over 64 stops after the first block (100 gives the 64-byte value). A length of 0 gives
  // an empty string.
  const std::vector<Caso> casos = {
      {"password", "salt", 1, 64,
       "86687103bfc4117b1b32425783e2da4aaf34c7a669815ae5d513554e1c8cf252c02d470a285a0501bad999bfe943c08f050235d7d68b1da"
       "55e"
       "63f73b60a57fce"},
      {"password", "salt", 2, 64,
       "e1d9c16aa681708a45f5c7c4e215ceb66e011a2e9f0040713f18aefdb866d53cf76cab2868a39b9f7840edce4fef5a82be67335c77a6068"
       "e"
       "04112754f27ccf4e"},
      {"password", "salt", 4096, 64,
       "d196c55827495e90fee92f7741808622173c0e975f463966b22e50c8da716a2e143f30602641b3d55cd335988cb36b84376060ecd532e03"
       "9"
       "b742a239434af2d5"},
      // Os chamadores usam 32 bytes: o começo do mesmo bloco.
      {"password", "salt", 4096, 32, "d196c55827495e90fee92f7741808622173c0e975f463966b22e50c8da716a2e"},
      // Menos de 2 voltas é o U1; mais de 64 bytes para no fim do primeiro bloco.
      {"password", "salt", 0, 16, "86687103bfc4117b1b32425783e2da4a"},
      {"password", "salt", -7, 16, "86687103bfc4117b1b32425783e2da4a"},
      {"password", "salt", 1, 100,
       "86687103bfc4117b1b32425783e2da4aaf34c7a669815ae5d513554e1c8cf252c02d470a285a0501bad999bfe943c08f050235d7d68b1da"
       "55e"
       "63f73b60a57fce"},
      {"password", "salt", 1, 0, ""},
      // Texto em UTF-8 e senha maior que o bloco de 128 bytes (vira o seu SHA-512).
      {"senha\xF0\x9F\x98\x80", "sal", 3, 32, "6ebcb7601239d5805dd1c7475bcf98c9ede1cd7b34df79f3a306ffb03ce78633"},
      {std::string(200, 'p'), "sal", 3, 32, "b2289f1331221175e06be9dc1f71fb143e098f73718b517a433d03bac6a10afe"},
  };
  for (const Caso &c : casos) {
    SCOPED_TRACE(std::to_string(c.voltas) + " voltas, " + std::to_string(c.tamanho) + " bytes");
    EXPECT_EQ(Pbkdf2Sha512(c.senha, c.sal, c.voltas, c.tamanho), c.esperado);
  }
}

// HexParaBytes reads pairs in either case. A pair with a non-hex character becomes byte 0 instead
// of failing, and an odd trailing character is dropped.
TEST(Hash, HexIdaEVolta) {
  struct Caso {
    std::string hex, bytes;
  };
  const std::vector<Caso> casos = {
      {"", ""},
      {"00ff7f", std::string("\x00\xff\x7f", 3)},
      {"AbCd", "\xab\xcd"},
      {"zz41", std::string("\x00"
                           "A",
                           2)}, // par que não é hex vira 0
      {"4g41", std::string("\x00"
                           "A",
                           2)},
      {"414", "A"}, // o caractere sozinho do fim é ignorado
  };
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.hex);
    EXPECT_EQ(HexParaBytes(c.hex), c.bytes);
  }
  EXPECT_EQ(BytesParaHex(std::string("\x01\xab\xff", 3)), "01abff");
  // The second argument limits how many bytes are encoded. A limit larger than the input, such as
  // 10 for "ab", changes nothing.
  EXPECT_EQ(BytesParaHex(std::string("\x01\xab\xff", 3), 2), "01ab");
  EXPECT_EQ(BytesParaHex("ab", 10), "6162");
}

class CodigoMinutoTeste : public ::testing::Test {
protected:
  // Sixty-four hex characters, which is the only secret length the code checks accept.
  const std::string segredo = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
  // 31/01/2026 12:00:00 UTC em ponto = minuto Unix 29497680.
  const int64_t minuto = 29497680;
  void SetUp() override {
    // The offset is cleared before freezing, so MinutoAtual reads only the frozen date.
    DefinirDiferencaRelogio(0);
    plat::test_clock::Freeze(1000, plat::EncodeDateTime(2026, 1, 31, 12, 0, 0));
  }
  void TearDown() override { plat::test_clock::Release(); }
};

TEST_F(CodigoMinutoTeste, MinutoDoRelogioDoServidor) {
  // MinutoAtual counts minutes from the frozen date plus elapsed ticks. Another 59,999 ms keeps
  // the same minute, and 1 ms more moves to the next.
  EXPECT_EQ(MinutoAtual(), minuto);
  plat::test_clock::Advance(59999);
  EXPECT_EQ(MinutoAtual(), minuto);
  plat::test_clock::Advance(1);
  EXPECT_EQ(MinutoAtual(), minuto + 1);
  // A diferença medida do servidor conta: 10 minutos adiantado.
  DefinirDiferencaRelogio(10.0 / 1440.0);
  EXPECT_EQ(MinutoAtual(), minuto + 11);
  DefinirDiferencaRelogio(0);
}

TEST_F(CodigoMinutoTeste, CodigosConhecidos) {
  // Fixed values for a fixed secret, company and minute. The purpose variant gives a different
  // code for the same inputs.
  EXPECT_EQ(CodigoMinuto(segredo, "empresa-1", minuto), "1282");
  EXPECT_EQ(CodigoMinutoFinalidade(segredo, "empresa-1", "f7", minuto), "5927");
  // v = 3542540006: resto 6, quatro dígitos com zeros à esquerda.
  EXPECT_EQ(CodigoMinuto(segredo, "empresa-1", 29497719), "0006");
  // Segredo em maiúsculas decodifica igual.
  std::string maiusculo = segredo;
  // Uppercasing the secret must not change the code, since the hex is read without regard to case.
  for (char &c : maiusculo)
    c = char(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(CodigoMinuto(maiusculo, "empresa-1", minuto), "1282");
}

TEST_F(CodigoMinutoTeste, JanelaDeTresMinutosParaCadaLado) {
  // A code is accepted for three minutes either side of the current minute and refused at four, on
  // both the plain and purpose variants.
  for (int d = -4; d <= 4; ++d) {
    SCOPED_TRACE("minuto " + std::to_string(d));
    const bool dentro = d >= -3 && d <= 3;
    EXPECT_EQ(ConferirCodigo(CodigoMinuto(segredo, "empresa-1", minuto + d), segredo, "empresa-1"), dentro);
    EXPECT_EQ(ConferirCodigoFinalidade(CodigoMinutoFinalidade(segredo, "empresa-1", "f7", minuto + d), segredo,
                                       "empresa-1", "f7"),
              dentro);
  }
  // O código de uma finalidade não vale como o outro, nem para outra loja.
  EXPECT_FALSE(ConferirCodigoFinalidade("1282", segredo, "empresa-1", "f7"));
  EXPECT_FALSE(ConferirCodigo("5927", segredo, "empresa-1"));
  EXPECT_FALSE(ConferirCodigo("1282", segredo, "empresa-2"));
}

TEST_F(CodigoMinutoTeste, TamanhosErradosRecusados) {
  const std::string certo = CodigoMinuto(segredo, "empresa-1", minuto);
  struct Caso {
    const char *nome;
    std::string codigo, segredo;
  };
  // The code must be exactly four characters with no padding, and the secret exactly 64 hex
  // characters. Each wrong size is refused by both checks.
  const std::vector<Caso> casos = {
      {"codigo de 3", certo.substr(1), segredo},   {"codigo de 5", certo + "0", segredo},
      {"codigo com espaco", " " + certo, segredo}, {"segredo de 63", certo, segredo.substr(1)},
      {"segredo de 65", certo, segredo + "0"},     {"segredo vazio", certo, ""},
  };
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.nome);
    EXPECT_FALSE(ConferirCodigo(c.codigo, c.segredo, "empresa-1"));
    EXPECT_FALSE(ConferirCodigoFinalidade(c.codigo, c.segredo, "empresa-1", "f7"));
  }
  EXPECT_TRUE(ConferirCodigo(certo, segredo, "empresa-1"));
}

TEST(Hash, TestePbkdf2DaLinhaDeComando) {
  const std::vector<std::string> linhas = TestePbkdf2();
  // The self test yields six lines: five pass/fail checks and one timing line.
  ASSERT_EQ(linhas.size(), 6u);
  EXPECT_EQ(linhas[0], "c=1: OK");
  EXPECT_EQ(linhas[1], "c=2: OK");
  EXPECT_EQ(linhas[2], "c=4096: OK");
  EXPECT_EQ(linhas[3], "sha256(abc): OK");
  EXPECT_EQ(linhas[4], "hmac-sha256: OK");
  // Segundos com vírgula decimal e o resultado de 32 bytes da senha e do sal fixos.
  EXPECT_TRUE(
      std::regex_match(linhas[5], std::regex("210000 voltas: [0-9]+,[0-9]{2} s  -> "
                                             "23f1a0cc2de13144ed6df277e923a998371711e41ed59bdbb4cb9dc7e704cad8")))
      << linhas[5];
}

} // namespace
