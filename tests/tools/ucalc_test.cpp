#include "tools/ucalc.h"

#include "platform/app.h"
#include "platform/canvas.h"
#include "platform/keys.h"

#include <gtest/gtest.h>

#include <charconv>
#include <clocale>
#include <random>
#include <string>

namespace {

TEST(AvaliarExpressao, ContasDoCaixa) {
  struct Caso {
    const char *conta, *resultado;
  };
  const Caso casos[] = {
      // precedência, divisão, potência
      {"2+3*4", "14"},
      {"10/4", "2.5"},
      {"7/0", "Erro"},
      {"8//2", "Erro"},
      {"2**10", "1024"},
      {"2**-1", "0.5"},
      {"0**-1", "Erro"},
      {"-8**0.5", "Erro"}, // base negativa com expoente fracionário
      {"2**3**2", "Erro"},
      // sinais
      {"-5+2", "-3"},
      {"3*-2", "-6"},
      {"5+-2", "3"},
      {"-+5", "-5"},
      {"--5", "Erro"},
      {"5++2", "Erro"},
      // números
      {"1.2.3", "Erro"},
      {"05", "Erro"},
      {"00.5", "Erro"},
      {"0.5", "0.5"},
      {".5*2", "1"},
      {"5.+1", "6"},
      {"0.1+0.2", "0.3"},
      // sem resultado ainda
      {"", ""},
      {"5+", ""},
      {"3*", ""},
      {"4.", ""},
      // zero, oito casas e formato
      {"1-1", "0"},
      {"0*-1", "0"},
      {"-0.000000001", "0"},
      {"1/3", "0.33333333"},
      {"2/3", "0.66666667"},
      {"0.0000001", "1e-07"},
      {"0.123456789", "0.12345679"},
      {"100000000000000000000", "1e+20"},
      {"99999999999999999999**99", "Erro"}, // infinito
      // um código de barras passado aqui: acima de 2^63 / 10^8 o valor fica sem arredondar, sem estouro
      {"7891000100103", "7891000100103"},
      {"7891000100103*3", "23673000300309"},
      {"100000000000.5*3", "300000000001.5"},
      // o que não é conta sai antes: letras (inclusive as de "Erro") e espaços
      {"Erro5*2", "10"},
      {"1 + 1", "2"},
  };
  for (const Caso &c : casos)
    EXPECT_EQ(AvaliarExpressao(c.conta), c.resultado) << c.conta;
}

TEST(AvaliarExpressao, PontoEmQualquerLocaleETextoLongoSemEstourarAPilha) {
  const char *antes = std::setlocale(LC_ALL, nullptr);
  const std::string salvo = antes ? antes : "C";
  if (std::setlocale(LC_ALL, "pt_BR.UTF-8") || std::setlocale(LC_ALL, "de_DE.UTF-8")) {
    EXPECT_EQ(AvaliarExpressao("10/4"), "2.5");
  }
  std::setlocale(LC_ALL, salvo.c_str());

  std::string sinais;
  for (int i = 0; i < 500000; ++i)
    sinais += "-+";
  EXPECT_EQ(AvaliarExpressao(sinais + "5"), "5");          // 500 000 menos: positivo
  EXPECT_EQ(AvaliarExpressao("-" + sinais + "5"), "Erro"); // "--" logo no começo
}

// Textos gerados com os caracteres da calculadora (e uns intrusos), curtos e longos: nunca quebra (sob ASan e
// UBSan), e o que aparece é "", "Erro" ou um número que, lido de volta, é escrito igual.
TEST(AvaliarExpressao, TextosGeradosDaoVazioErroOuUmNumeroQueSeLeDeVolta) {
  std::mt19937 gerador(20261213);
  const std::string letras = "0123456789.+-*/0123456789**//..--++ Exe";
  std::uniform_int_distribution<size_t> qual(0, letras.size() - 1), tamanho(0, 130);
  for (int n = 0; n < 20000; ++n) {
    std::string texto(tamanho(gerador), ' ');
    for (char &c : texto)
      c = letras[qual(gerador)];
    const std::string r = AvaliarExpressao(texto);
    if (r.empty() || r == "Erro")
      continue;
    double v = 0;
    const auto lido = std::from_chars(r.data(), r.data() + r.size(), v);
    ASSERT_TRUE(lido.ec == std::errc() && lido.ptr == r.data() + r.size()) << texto << " -> " << r;
    char buf[40];
    const auto escrito = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 15);
    ASSERT_EQ(std::string(buf, escrito.ptr), r) << texto;
    ASSERT_NE(r, "-0") << texto;
  }
}

class Calculadora : public ::testing::Test {
protected:
  TPainelCalc p;
  void SetUp() override {
    plat::app::InitializeHeadless();
    p.Abrir();
  }
  void Digitar(const std::string &s) {
    for (char c : s)
      p.KeyPress(std::string(1, c));
  }
  // A geometria da última pintura: a mesma que a pintura desenhou e o mouse procura.
  TPainelCalc::TGeometria Geo() const { return TPainelCalc::Geometria(p.TelaLargura, p.TelaAltura); }
  void Clicar(int celula) {
    const TRect r = Geo().Celulas[celula];
    p.MouseDown((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
  }
  void Pintar(int w = 1024, int h = 768) {
    auto c = plat::Canvas::Offscreen(w, h);
    p.Paint(*c, w, h);
  }
};

TEST_F(Calculadora, TeclasECaracteres) {
  p.Expressao = "9";
  p.Abrir();
  EXPECT_TRUE(p.Visivel);
  EXPECT_EQ(p.Expressao, "");

  Digitar("2+3x*4"); // a letra é comida e não entra
  EXPECT_EQ(p.Expressao, "2+3*4");
  EXPECT_TRUE(p.KeyDown(plat::VK_RETURN));
  EXPECT_EQ(p.Expressao, "14");
  Digitar("/0=");
  EXPECT_EQ(p.Expressao, "Erro");
  Digitar("7"); // o "Erro" fica, e a letra sai na conta seguinte
  EXPECT_EQ(AvaliarExpressao(p.Expressao), "7");
  Digitar("c");
  EXPECT_EQ(p.Expressao, "");

  Digitar("5+");
  p.AplicarTecla("="); // sem resultado: a conta fica
  EXPECT_EQ(p.Expressao, "5+");
  EXPECT_TRUE(p.KeyDown(plat::VK_BACK));
  EXPECT_EQ(p.Expressao, "5");
  p.AplicarTecla("×");
  p.AplicarTecla("6");
  p.AplicarTecla("÷");
  EXPECT_EQ(p.Expressao, "5*6/");
  EXPECT_TRUE(p.KeyDown(plat::VK_DELETE));
  EXPECT_EQ(p.Expressao, "");
  EXPECT_TRUE(p.KeyDown(plat::VK_BACK)); // apagar o vazio não quebra nada
  EXPECT_FALSE(p.KeyDown(plat::VK_F1 + 1));
  EXPECT_FALSE(p.KeyDown(plat::VK_UP));
  EXPECT_TRUE(p.Visivel);
  EXPECT_TRUE(p.KeyDown(plat::VK_ESCAPE));
  EXPECT_FALSE(p.Visivel);
}

// O resultado vira a conta seguinte: apertar "=" de novo sobre ele (também escrito com expoente) dá o mesmo valor, e
// a conta continua a partir dele.
TEST_F(Calculadora, IgualDeNovoNaoMudaOResultado) {
  struct Caso {
    const char *conta, *resultado, *depois, *continua;
  };
  const Caso casos[] = {
      {"123456789012345678", "1.23456789012346e+17", "-23456789012346000", "1e+17"},
      {"1/100000", "1e-05", "*100000", "1"},
      {"-1/100000", "-1e-05", "+0.00002", "1e-05"},
      {"0.0000001*3", "3e-07", "/3", "1e-07"},
      {"2**100", "1.26765060022823e+30", "*0", "0"},
      {"100000000000000000000", "1e+20", "+1e+20", "2e+20"},
      {"1/3", "0.33333333", "*3", "0.99999999"},
  };
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.conta);
    p.Abrir();
    Digitar(c.conta);
    p.KeyDown(plat::VK_RETURN);
    EXPECT_EQ(p.Expressao, c.resultado);
    for (int vez = 0; vez < 3; ++vez) {
      p.KeyDown(plat::VK_RETURN);
      Digitar("=");
      EXPECT_EQ(p.Expressao, c.resultado);
    }
    p.Expressao += c.depois; // o "e" não se digita: entra pela conta, como viria de um resultado
    p.KeyDown(plat::VK_RETURN);
    EXPECT_EQ(p.Expressao, c.continua);
  }
  // o expoente pela metade, apagado com ⌫, espera como "5+", sem virar "Erro"
  for (const char *meio : {"1e", "1e-", "1e+"}) {
    SCOPED_TRACE(meio);
    EXPECT_EQ(AvaliarExpressao(meio), "");
  }
  EXPECT_EQ(AvaliarExpressao("1e-0"), "1");
  EXPECT_EQ(AvaliarExpressao("1e+400"), "Erro");
  EXPECT_EQ(AvaliarExpressao("1ee5"), "Erro");
  EXPECT_EQ(AvaliarExpressao("1e5.5"), "Erro");
}

TEST_F(Calculadora, ContaNaoPassaDeCemCaracteres) {
  Digitar(std::string(150, '9'));
  EXPECT_EQ(p.Expressao, std::string(100, '9'));
  p.AplicarTecla("×"); // o que passaria do limite cai
  EXPECT_EQ(p.Expressao.size(), 100u);
  EXPECT_EQ(AvaliarExpressao(p.Expressao), "1e+100");
  p.KeyDown(plat::VK_RETURN);
  EXPECT_EQ(p.Expressao, "1e+100");
}

TEST_F(Calculadora, MouseNasCelulasDaPintura) {
  Pintar();
  // "0" ocupa duas colunas e "=" duas linhas: as células cobertas não têm retângulo nem rótulo.
  EXPECT_EQ(Geo().Celulas[16].Right, Geo().Celulas[13].Right);
  EXPECT_EQ(Geo().Celulas[15].Bottom, Geo().Celulas[18].Bottom);
  EXPECT_TRUE(Geo().Celulas[17].Right == 0 && Geo().Celulas[19].Right == 0);
  EXPECT_TRUE(p.Rotulos[17].empty() && p.Rotulos[19].empty());

  Clicar(4);  // 7
  Clicar(3);  // ×
  Clicar(10); // 6
  const TRect igual = Geo().Celulas[15];
  p.MouseDown(igual.Left + 4, igual.Bottom - 4); // a metade de baixo do "=" alto
  EXPECT_EQ(p.Expressao, "42");
  const TRect zero = Geo().Celulas[16];
  p.MouseDown(zero.Right - 4, zero.Top + 4); // a metade direita do "0" largo
  EXPECT_EQ(p.Expressao, "420");
  Clicar(1); // ⌫
  Clicar(0); // C
  EXPECT_EQ(p.Expressao, "");

  EXPECT_TRUE(p.MouseMove((igual.Left + igual.Right) / 2, igual.Top + 2));
  EXPECT_EQ(p.Sobre, 15);
  EXPECT_FALSE(p.MouseMove((igual.Left + igual.Right) / 2, igual.Top + 3));
  EXPECT_TRUE(p.MouseMove(Geo().Celulas[0].Left - 5, Geo().Celulas[0].Top - 5));
  EXPECT_EQ(p.Sobre, -1);
  Pintar(); // com uma tecla sob o mouse

  p.MouseDown((Geo().Fechar.Left + Geo().Fechar.Right) / 2, Geo().Fechar.Top + 4);
  EXPECT_FALSE(p.Visivel);
}

// Pintada em outro tamanho de tela, o clique procura nas células desse tamanho: o que está desenhado é o que
// responde, e o lugar da célula no tamanho anterior não responde mais.
TEST_F(Calculadora, CliqueSegueOTamanhoDaUltimaPintura) {
  struct Caso {
    int w, h;
  };
  const Caso casos[] = {{1366, 768}, {1920, 1080}, {800, 600}};
  for (const Caso &t : casos) {
    SCOPED_TRACE(std::to_string(t.w) + "x" + std::to_string(t.h));
    p.Abrir();
    Pintar(1024, 768);
    const TRect antigo = Geo().Celulas[4]; // o "7" em 1024 × 768
    Pintar(t.w, t.h);
    const TRect sete = Geo().Celulas[4];
    ASSERT_FALSE(Dentro(sete, (antigo.Left + antigo.Right) / 2, (antigo.Top + antigo.Bottom) / 2));
    p.MouseDown((antigo.Left + antigo.Right) / 2, (antigo.Top + antigo.Bottom) / 2);
    EXPECT_EQ(p.Expressao.find('7'), std::string::npos) << p.Expressao;
    EXPECT_TRUE(p.MouseMove((sete.Left + sete.Right) / 2, (sete.Top + sete.Bottom) / 2));
    EXPECT_EQ(p.Sobre, 4);
    p.MouseDown((sete.Left + sete.Right) / 2, (sete.Top + sete.Bottom) / 2);
    EXPECT_EQ(p.Expressao.back(), '7');
  }
}

} // namespace
