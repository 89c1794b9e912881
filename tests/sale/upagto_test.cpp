#include "sale/upagto.h"

#include <gtest/gtest.h>

#include "platform/app.h"
#include "platform/canvas.h"
#include "platform/clock.h"
#include "platform/keys.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {
using namespace plat;

// Um fim recebido pelo painel, como o fim da venda o veria.
struct TFim {
  TPagtos Pagamentos;
  int Ultimo = -2;
  double DescontoValor = 0, DescontoPct = 0, APagar = 0;
};

class Pagamento : public ::testing::Test {
protected:
  TPainelPagto p;
  std::vector<TFim> fins;
  int escolherCliente = 0;

  void SetUp() override {
    app::InitializeHeadless();
    test_clock::Freeze(50'000'000, EncodeDateTime(2025, 3, 10, 14, 0, 0));
    p.AoConcluir = [this](const TPagtos &pg, int ultimo, double dv, double dp, double ap) {
      fins.push_back({pg, ultimo, dv, dp, ap});
    };
    p.AoEscolherCliente = [this] { ++escolherCliente; };
  }
  void TearDown() override { test_clock::Release(); }

  void Digitar(const std::string &texto) {
    for (char ch : texto)
      p.KeyPress(std::string(1, ch));
  }
  void Enter() { p.KeyDown(VK_RETURN); }
  // Escolhe a forma pela tecla, digita o valor (vazio = aceita a sugestão) e lança.
  void Pagar(char forma, const std::string &valor = "") {
    p.KeyPress(std::string(1, forma));
    Digitar(valor);
    Enter();
  }
};

TEST(AjudantesPainel, CentavosLarguraEArredondamento) {
  struct Caso {
    double valor;
    const char *texto;
  };
  for (const Caso &c : std::vector<Caso>{{12, "12"},
                                         {12.5, "12,50"},
                                         {0.07, "0,07"},
                                         {1234.56, "1234,56"},
                                         {0.004, "0"},
                                         {99999999.99, "99999999,99"},
                                         {-3.5, "-3,50"}}) {
    SCOPED_TRACE(c.texto);
    EXPECT_EQ(FormatarCentavos(c.valor), c.texto);
  }
  // 44 % da tela, ao menos 380 px, nunca acima de 46 %.
  EXPECT_EQ(LarguraPainel(1024), 451);
  EXPECT_EQ(LarguraPainel(800), 368);
  EXPECT_EQ(LarguraPainel(1920), 845);
}

TEST_F(Pagamento, ValorDigitado) {
  struct Caso {
    const char *teclas;
    const char *texto;
  };
  const std::vector<Caso> casos = {
      {"12,345", "12,34"},               // duas casas depois da vírgula
      {",5", "0,5"},                     // vírgula primeiro vira "0,"
      {"1.5", "1,5"},                    // ponto vira vírgula
      {"1,2,3", "1,23"},                 // uma vírgula só
      {"1234567890123", "123456789012"}, // 12 caracteres no máximo
      {"4a5-", "45"},                    // só dígitos e separador
  };
  p.Abrir(42.30);
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.teclas);
    p.KeyPress("1");
    EXPECT_EQ(p.ValorTexto, "42,30");
    EXPECT_TRUE(p.ValorSugerido);
    Digitar(c.teclas); // o primeiro caractere troca a sugestão
    EXPECT_EQ(p.ValorTexto, c.texto);
    p.KeyDown(VK_ESCAPE);
    EXPECT_EQ(p.Forma, fpNenhuma);
  }
  // Backspace apaga a sugestão inteira, depois um caractere por vez.
  p.KeyPress("2");
  p.KeyDown(VK_BACK);
  EXPECT_EQ(p.ValorTexto, "");
  Digitar("123");
  p.KeyDown(VK_BACK);
  EXPECT_EQ(p.ValorTexto, "12");
}

TEST_F(Pagamento, CampoDeDesconto) {
  struct Caso {
    bool pct;
    const char *teclas;
    const char *texto;
  };
  const std::vector<Caso> casos = {
      {true, "150", "100"},
      {true, "1000", "100"},
      {true, "007", "7"},
      {false, "0", ""},
      {false, "012345678901", "1234567890"},
      {false, "x5", "5"},
  };
  p.Abrir(50);
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.teclas);
    p.DescontoEmPct = c.pct;
    p.DescontoTexto.clear();
    p.DescontoAtivo = true;
    Digitar(c.teclas);
    EXPECT_EQ(p.DescontoTexto, c.texto);
  }
  p.KeyDown(VK_BACK);
  EXPECT_EQ(p.DescontoTexto, "");
  p.KeyDown(VK_RETURN);
  EXPECT_FALSE(p.DescontoAtivo);
}

TEST_F(Pagamento, DescontosECupom) {
  struct Caso {
    const char *nome;
    double total;
    bool pct;
    const char *desconto;
    const char *cupom, *tipo;
    double cupomValor;
    double manual, doCupom, aPagar;
  };
  const std::vector<Caso> casos = {
      {"valor", 100, false, "1050", "", "", 0, 10.50, 0, 89.50},
      {"percentual", 80, true, "15", "", "", 0, 12, 0, 68},
      {"desconto acima do total", 50, false, "999999", "", "", 0, 50, 0, 0},
      {"cupom percentual sobre o que sobra", 100, false, "1000", "BEMVINDO", "percentual", 10, 10, 9, 81},
      {"cupom fixo", 30, false, "", "FIXO5", "valor", 5, 0, 5, 25},
      {"cupom fixo maior que a venda", 3, false, "", "FIXO5", "valor", 5, 0, 3, 0},
      {"cupom acima de 100 %", 40, false, "", "DOBRO", "percentual", 150, 0, 40, 0},
      {"arredonda a centavos", 33.33, true, "33", "", "", 0, 11.00, 0, 22.33},
  };
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.nome);
    p.CupomCodigo = c.cupom;
    p.CupomTipo = c.tipo;
    p.CupomValor = c.cupomValor;
    p.Abrir(c.total);
    p.DescontoEmPct = c.pct;
    p.DescontoTexto = c.desconto;
    EXPECT_DOUBLE_EQ(p.DescontoManual(), c.manual);
    EXPECT_DOUBLE_EQ(p.DescontoCupom(), c.doCupom);
    EXPECT_DOUBLE_EQ(p.APagar(), c.aPagar);
    // O registro confia nisto: subtotal − total é exatamente a soma dos dois descontos.
    EXPECT_NEAR(p.Total - p.APagar(), p.DescontoManual() + p.DescontoCupom(), 1e-9);
  }
}

TEST_F(Pagamento, CadaFormaEntraComOsSeusCampos) {
  struct Caso {
    char tecla;
    const char *digitado;
    const char *forma;
    double valor, recebido, troco;
  };
  const std::vector<Caso> casos = {
      {'1', "50", "Dinheiro", 42.30, 50, 7.70},
      {'1', "", "Dinheiro", 42.30, 42.30, 0},
      {'2', "", "Cartão de Débito", 42.30, 0, 0},
      {'3', "100", "Cartão de Crédito", 42.30, 0, 0}, // cartão nunca passa do que falta
      {'4', "", "Pix", 42.30, 0, 0},
      {'5', "", "Voucher", 42.30, 0, 0},
  };
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.forma);
    fins.clear();
    p.Abrir(42.30);
    Pagar(c.tecla, c.digitado);
    ASSERT_EQ(fins.size(), 1u);
    const TFim &f = fins[0];
    ASSERT_EQ(f.Pagamentos.size(), 1u);
    EXPECT_EQ(f.Ultimo, 0);
    EXPECT_EQ(RotuloForma(f.Pagamentos[0].forma), c.forma);
    EXPECT_DOUBLE_EQ(f.Pagamentos[0].valor, c.valor);
    EXPECT_DOUBLE_EQ(f.Pagamentos[0].recebido, c.recebido);
    EXPECT_DOUBLE_EQ(f.Pagamentos[0].troco, c.troco);
    EXPECT_FALSE(f.Pagamentos[0].fora_do_sistema);
    EXPECT_DOUBLE_EQ(f.APagar, 42.30);
    EXPECT_EQ(p.Forma, fpNenhuma);
  }
}

TEST_F(Pagamento, VariosPagamentosEDesfazer) {
  p.Abrir(100);
  Pagar('2', "30");
  Pagar('4', "20,5");
  EXPECT_TRUE(fins.empty());
  EXPECT_DOUBLE_EQ(p.Falta(), 49.50);
  // Zero ou texto sem número não lança nada.
  Pagar('1', "0");
  EXPECT_EQ(p.Pagamentos.size(), 2u);
  p.KeyDown(VK_ESCAPE);
  p.DesfazerPagamento(0);
  EXPECT_DOUBLE_EQ(p.Falta(), 79.50);
  Pagar('1', "100");
  ASSERT_EQ(fins.size(), 1u);
  EXPECT_EQ(fins[0].Ultimo, 1);
  EXPECT_DOUBLE_EQ(fins[0].Pagamentos[1].troco, 20.50);
}

TEST_F(Pagamento, ValoresGrandesEmCentavosExatos) {
  // Em precisão simples o que falta de uma venda de milhões sairia com centavos errados.
  p.Abrir(99999999.99);
  Pagar('3', "12345678,91");
  EXPECT_DOUBLE_EQ(p.Falta(), 87654321.08);
  p.KeyPress("1");
  EXPECT_EQ(p.ValorTexto, "87654321,08");
  Digitar("99999999999"); // 11 dígitos: troco exato, nada de número torto
  Enter();
  ASSERT_EQ(fins.size(), 1u);
  EXPECT_DOUBLE_EQ(fins[0].Pagamentos[1].valor, 87654321.08);
  EXPECT_DOUBLE_EQ(fins[0].Pagamentos[1].troco, 99999999999.0 - 87654321.08);
}

TEST_F(Pagamento, DivisaoDaConta) {
  p.Abrir(100);
  p.KeyDown(VK_F1); // aberto pelo F2: o F1 não divide
  EXPECT_EQ(p.DivisaoEscolhendo, 0);
  p.KeyDown(VK_F1 + 1);
  EXPECT_EQ(p.DivisaoEscolhendo, 2);
  p.KeyDown(VK_F1 + 1); // segurada: conta uma vez
  EXPECT_EQ(p.DivisaoEscolhendo, 2);
  p.TeclaSolta(VK_F1 + 1);
  p.KeyDown(VK_F1 + 1);
  EXPECT_EQ(p.DivisaoEscolhendo, 3);
  p.KeyPress("-");
  p.KeyPress("+");
  Enter();
  EXPECT_EQ(p.Divisao, 3);
  // 100 em 3: 33,33 + 33,33 + 33,34, cada um em dinheiro com a parte sugerida.
  std::vector<double> partes;
  for (int i = 0; i < 3; ++i) {
    p.KeyPress("1");
    partes.push_back(p.Sugerido());
    Enter();
  }
  EXPECT_EQ(partes, (std::vector<double>{33.33, 33.33, 33.34}));
  ASSERT_EQ(fins.size(), 1u);
  EXPECT_EQ(fins[0].Pagamentos.size(), 3u);

  // Limites: nunca acima de 20; com partes pagas, nunca abaixo delas + 1; em 2 sem nada pago, cancela.
  p.Abrir(100);
  p.DividirConta();
  for (int i = 0; i < 30; ++i)
    p.KeyPress("=");
  EXPECT_EQ(p.DivisaoEscolhendo, 20);
  for (int i = 0; i < 30 && p.DivisaoEscolhendo > 2; ++i)
    p.KeyPress("-");
  Enter();
  EXPECT_EQ(p.Divisao, 2);
  Pagar('3');
  EXPECT_DOUBLE_EQ(p.Pagamentos.back().valor, 50); // cartão leva a parte sugerida
  p.DividirConta();
  EXPECT_EQ(p.DivisaoEscolhendo, 2);
  p.KeyPress("_");
  EXPECT_EQ(p.DivisaoEscolhendo, 2); // uma parte paga: não desce de 2
  p.KeyPress("+");
  Enter();
  EXPECT_EQ(p.Divisao, 3);
  p.KeyPress("1");
  EXPECT_DOUBLE_EQ(p.Sugerido(), 25); // 50 que faltam, 2 partes
  p.KeyDown(VK_ESCAPE);
  p.KeyDown(VK_ESCAPE); // sem forma aberta: desfaz a divisão
  EXPECT_EQ(p.Divisao, 0);
  p.Abrir(100);
  p.DividirConta();
  p.KeyPress("-");
  EXPECT_EQ(p.DivisaoEscolhendo, 0); // em 2, nada pago: cancela a escolha

  // Um pagamento de antes da divisão desfeito não conta como parte paga.
  p.Abrir(100);
  Pagar('2', "10");
  p.DividirConta();
  Enter();
  Pagar('1');
  EXPECT_EQ(p.PartesPagas(), 1);
  p.DesfazerPagamento(0);
  EXPECT_EQ(p.PartesPagas(), 1);
  p.KeyPress("4");
  EXPECT_EQ(p.ValorTexto, "55"); // 100 − 45 da primeira parte
}

TEST_F(Pagamento, FimUmaVezSoEPeloRelogioMonotonico) {
  p.Abrir(10);
  Pagar('4');
  ASSERT_EQ(fins.size(), 1u);
  // O fim não gravou (o painel ficou aberto): Enter dentro dos 4 s não conclui de novo.
  Enter();
  EXPECT_EQ(fins.size(), 1u);
  // Depois dos 4 s, mesmo com o relógio de parede voltando um dia, conclui de novo.
  test_clock::Freeze(50'004'000, EncodeDateTime(2025, 3, 9, 14, 0, 0));
  Enter();
  EXPECT_EQ(fins.size(), 2u);
  // O fim avisou que falhou: o próximo Enter conclui na hora.
  p.EsquecerUltimoFim();
  Enter();
  EXPECT_EQ(fins.size(), 3u);
  // Venda seguinte dentro dos 4 s: Abrir zera a trava.
  p.Abrir(5);
  Pagar('1');
  EXPECT_EQ(fins.size(), 4u);
}

TEST_F(Pagamento, DescontoTotalConcluiSemPagamento) {
  struct Caso {
    const char *nome;
    bool pct;
    const char *desconto;
    const char *cupomTipo;
    double cupomValor;
    double pctEsperado;
  };
  const std::vector<Caso> casos = {
      {"100 % de desconto", true, "150", "", 0, 100},
      {"desconto em dinheiro do total", false, "2000", "", 0, 100},
      // O cupom cobre tudo: o desconto manual segue 0, não 100 (senão contaria o desconto duas vezes).
      {"cupom cobre tudo", false, "", "percentual", 100, 0},
      {"metade manual, resto cupom", true, "50", "valor", 50, 50},
  };
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.nome);
    fins.clear();
    p.CupomCodigo = c.cupomTipo[0] ? "C" : "";
    p.CupomTipo = c.cupomTipo;
    p.CupomValor = c.cupomValor;
    p.Abrir(20);
    p.DescontoEmPct = c.pct;
    p.DescontoTexto = c.desconto;
    Enter();
    ASSERT_EQ(fins.size(), 1u);
    EXPECT_TRUE(fins[0].Pagamentos.empty());
    EXPECT_EQ(fins[0].Ultimo, -1);
    EXPECT_DOUBLE_EQ(fins[0].DescontoPct, c.pctEsperado);
    EXPECT_DOUBLE_EQ(fins[0].APagar, 0);
  }
  // Com algo a pagar, Enter sem forma não conclui.
  fins.clear();
  p.CupomCodigo.clear();
  p.Abrir(20);
  Enter();
  EXPECT_TRUE(fins.empty());
}

TEST_F(Pagamento, Fiado) {
  p.Abrir(50);
  p.KeyPress("6");
  EXPECT_EQ(p.Aviso, "Digite o CPF do cliente ou do funcionário pra vender fiado.");
  EXPECT_EQ(escolherCliente, 1);
  EXPECT_EQ(p.Forma, fpNenhuma);

  p.PessoaEscolhida = true;
  p.LimiteCredito = 0;
  p.KeyPress("6");
  EXPECT_EQ(p.Aviso, "Sem limite disponível na caderneta.");
  p.PessoaFuncionario = true;
  p.KeyPress("6");
  EXPECT_EQ(p.Aviso, "Sem limite disponível na carteira.");

  p.LimiteCredito = 30;
  p.KeyPress("6");
  EXPECT_EQ(p.ValorTexto, "30");
  Digitar("45"); // acima do disponível: lança só o disponível
  Enter();
  ASSERT_EQ(p.Pagamentos.size(), 1u);
  EXPECT_EQ(p.Pagamentos[0].forma, TFormaPagamento::Carteira);
  EXPECT_DOUBLE_EQ(p.Pagamentos[0].valor, 30);
  EXPECT_DOUBLE_EQ(p.Disponivel(), 0);
  Pagar('1', "20");
  ASSERT_EQ(fins.size(), 1u);
  // O fim recusou o crédito: sai o fiado, fica o dinheiro, e o próximo fim vale na hora.
  p.RecusarFiado("Limite da carteira mudou.");
  EXPECT_EQ(p.Aviso, "Limite da carteira mudou.");
  ASSERT_EQ(p.Pagamentos.size(), 1u);
  EXPECT_EQ(p.Pagamentos[0].forma, TFormaPagamento::Dinheiro);
  Pagar('2');
  EXPECT_EQ(fins.size(), 2u);
}

TEST_F(Pagamento, Entrega) {
  int taxas = 0;
  p.AoCalcularEntrega = [&] { ++taxas; };
  p.Abrir(40);
  p.KeyPress("7"); // entrega não permitida: nada
  EXPECT_FALSE(p.Entrega);
  p.EntregaPermitida = true;
  p.KeyPress("7");
  EXPECT_EQ(p.Aviso, "Escolha o cliente (CPF ou telefone) pra poder entregar.");
  p.TemCliente = true;
  p.KeyPress("7");
  EXPECT_EQ(p.Aviso, "Esse cliente não tem endereço cadastrado (use o lápis pra editar a ficha).");
  EXPECT_EQ(taxas, 0);
  p.EnderecoEntrega = "Rua A, 10";
  p.KeyPress("7");
  EXPECT_TRUE(p.Entrega);
  EXPECT_EQ(taxas, 1);
  Pagar('2', "10");
  p.KeyPress("7");
  EXPECT_EQ(p.Aviso, "Tire os pagamentos lançados antes de mudar a entrega.");
  EXPECT_TRUE(p.Entrega);
  p.DesfazerPagamento(0);
  p.KeyPress("7");
  EXPECT_FALSE(p.Entrega);
  EXPECT_EQ(taxas, 2);
}

TEST_F(Pagamento, CobrancaNaMaquininha) {
  std::vector<int64_t> cobrancas;
  p.AoRota = [](const std::string &forma, int &provedor, std::string &tipo) {
    if (forma != "Cartão de Crédito" && forma != "Pix")
      return false;
    provedor = 2;
    tipo = forma == "Pix" ? "pix" : "credito";
    return true;
  };
  p.AoCobrar = [&](int provedor, const std::string &, int64_t centavos) {
    EXPECT_EQ(provedor, 2);
    cobrancas.push_back(centavos);
  };
  p.Abrir(80.10);
  Pagar('2', "10"); // débito sem rota: entra na hora
  EXPECT_EQ(p.Pagamentos.size(), 1u);
  Pagar('3');
  EXPECT_EQ(cobrancas, std::vector<int64_t>{7010});
  EXPECT_TRUE(p.AguardandoMaquininha);
  EXPECT_EQ(p.Pagamentos.size(), 1u);
  Enter(); // outro Enter não cobra de novo
  EXPECT_EQ(cobrancas.size(), 1u);
  p.CobrancaDesfeita();
  EXPECT_FALSE(p.AguardandoMaquininha);
  p.ResultadoCobranca(false); // sem pendente: nada
  EXPECT_EQ(p.Pagamentos.size(), 1u);
  p.KeyDown(VK_ESCAPE);
  Pagar('4');
  p.ResultadoCobranca(true);
  ASSERT_EQ(fins.size(), 1u);
  ASSERT_EQ(fins[0].Pagamentos.size(), 2u);
  EXPECT_EQ(fins[0].Pagamentos[1].forma, TFormaPagamento::Pix);
  EXPECT_TRUE(fins[0].Pagamentos[1].fora_do_sistema);
}

TEST_F(Pagamento, TeclasDeEscEPainelFechado) {
  p.Abrir(10);
  p.DescontoAtivo = true;
  p.KeyPress("1");
  EXPECT_EQ(p.Forma, fpNenhuma); // no campo de desconto o dígito é desconto
  p.KeyDown(VK_ESCAPE);
  EXPECT_FALSE(p.DescontoAtivo);
  p.KeyPress("1");
  p.KeyDown(VK_ESCAPE);
  EXPECT_TRUE(p.Visivel);
  p.KeyDown(VK_ESCAPE);
  EXPECT_FALSE(p.Visivel);
}

TEST_F(Pagamento, CliqueCaiNoQueFoiPintado) {
  auto c = Canvas::Offscreen(1024, 768);
  p.Abrir(60);
  p.Paint(*c, 1024, 768);
  auto centro = [](const TRect &r) { return std::pair{(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2}; };
  TGeometriaPagto g = p.Geometria(1024, 768);
  auto [x, y] = centro(g.Formas[3]);
  EXPECT_TRUE(p.MouseMove(x, y));
  EXPECT_EQ(p.FormaSob, 3);
  p.MouseDown(x, y);
  EXPECT_EQ(p.Forma, fpPix);
  p.Paint(*c, 1024, 768);
  g = p.Geometria(1024, 768);
  std::tie(x, y) = centro(g.Confirmar);
  p.MouseDown(x, y);
  ASSERT_EQ(fins.size(), 1u);

  p.Abrir(60);
  p.Paint(*c, 1024, 768);
  g = p.Geometria(1024, 768);
  std::tie(x, y) = centro(g.DescontoPct);
  p.MouseDown(x, y);
  EXPECT_TRUE(p.DescontoEmPct);
  EXPECT_TRUE(p.DescontoAtivo);
  Digitar("10");
  p.Paint(*c, 1024, 768); // a linha do desconto empurra o resto para baixo
  g = p.Geometria(1024, 768);
  std::tie(x, y) = centro(g.Formas[0]);
  p.MouseDown(x, y); // outro clique sai do campo
  EXPECT_FALSE(p.DescontoAtivo);
  EXPECT_EQ(p.Forma, fpDinheiro);
  EXPECT_EQ(p.ValorTexto, "54");
  Digitar("20");
  Enter();
  g = p.Geometria(1024, 768);
  ASSERT_EQ(g.Desfazer.size(), 1u);
  std::tie(x, y) = centro(g.Desfazer[0]);
  p.MouseDown(x, y);
  EXPECT_TRUE(p.Pagamentos.empty());
  std::tie(x, y) = centro(g.Fechar);
  p.MouseDown(x, y);
  EXPECT_FALSE(p.Visivel);
}

TEST_F(Pagamento, PinturaEmPng) {
  const std::filesystem::path pasta = std::filesystem::path(TARVIO_BIN).parent_path() / "artefatos" / "venda";
  std::filesystem::create_directories(pasta);
  auto c = Canvas::Offscreen(1024, 768);
  c->FillRect(0, 0, 1024, 768, 0xFFFFFF);
  p.CupomCodigo = "BEMVINDO";
  p.CupomTipo = "percentual";
  p.CupomValor = 5;
  p.EntregaPermitida = true;
  p.Abrir(187.45);
  p.DescontoTexto = "1000";
  Pagar('3', "50");
  p.DividirConta();
  p.KeyPress("+");
  p.Paint(*c, 1024, 768);
  EXPECT_TRUE(c->WritePng((pasta / "pagamento_divisao.png").string()));
  const TGeometriaPagto g = p.Geometria(1024, 768);
  EXPECT_EQ(c->PixelAt(g.Painel.Left + 5, 5) & 0xFFFFFF, 0x2E9CDBu); // faixa do cabeçalho
  EXPECT_EQ(c->PixelAt(100, 100) & 0xFFFFFF, 0xFFFFFFu);             // à esquerda do painel nada muda
  // O confirmar da divisão pintado onde o clique o procura.
  EXPECT_EQ(c->PixelAt(g.DivConfirmar.Left + 4, (g.DivConfirmar.Top + g.DivConfirmar.Bottom) / 2) & 0xFFFFFF,
            0x27AE60u);

  p.KeyDown(VK_ESCAPE);
  p.KeyPress("1");
  Digitar("200");
  p.Paint(*c, 1024, 768);
  EXPECT_TRUE(c->WritePng((pasta / "pagamento_dinheiro.png").string()));
  const TGeometriaPagto d = p.Geometria(1024, 768);
  EXPECT_EQ(c->PixelAt(d.Confirmar.Left + 4, (d.Confirmar.Top + d.Confirmar.Bottom) / 2) & 0xFFFFFF, 0x27AE60u);

  // Sem forma escolhida, com entrega: os seis botões, a entrega e a divisão cabem na tela de 768.
  p.KeyDown(VK_ESCAPE);
  p.Pagamentos.clear();
  p.EnderecoEntrega = "Rua das Flores, 123 - Centro";
  p.Entrega = true;
  p.Paint(*c, 1024, 768);
  EXPECT_TRUE(c->WritePng((pasta / "pagamento_formas.png").string()));
  const TGeometriaPagto f = p.Geometria(1024, 768);
  EXPECT_LT(f.Dividir.Bottom + 22, f.LinhaAviso);
  for (const TRect &r : f.Formas)
    EXPECT_EQ(c->PixelAt(r.Left + 4, (r.Top + r.Bottom) / 2) & 0xFFFFFF, 0x2E9CDBu);
}

TEST_F(Pagamento, MuitosPagamentosCabemNaTela) {
  // Conta dividida por 20, 12 pessoas já pagaram: em cada modo, as linhas mais recentes e as ações cabem acima do
  // aviso, sem se sobrepor.
  struct Caso {
    const char *nome;
    std::function<void()> preparar;
  };
  const std::vector<Caso> casos = {
      {"sem forma, com entrega", [&] { p.Entrega = true; }},
      {"dinheiro", [&] { p.KeyPress("1"); }},
      {"fiado", [&] { p.KeyPress("6"); }},
      {"escolhendo a divisão", [&] { p.DividirConta(); }},
  };
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.nome);
    p.EntregaPermitida = true;
    p.TemCliente = true;
    p.EnderecoEntrega = "Rua A, 10";
    p.PessoaEscolhida = true;
    p.LimiteCredito = 1000;
    p.Abrir(200);
    p.DividirConta();
    for (int i = 2; i < 20; ++i)
      p.KeyPress("+");
    Enter();
    for (int i = 0; i < 12; ++i)
      Pagar('2');
    ASSERT_EQ(p.Pagamentos.size(), 12u);
    c.preparar();
    const TGeometriaPagto g = p.Geometria(1024, 768);
    ASSERT_EQ(g.Desfazer.size(), 12u);
    EXPECT_GT(g.Desfazer[11].Bottom, 0); // a mais recente sempre à vista
    EXPECT_LE(g.Desfazer[11].Bottom, g.TopoAcoes);
    int baixo = 0;
    for (const TRect &r : {g.Formas[5], g.Entrega, g.Dividir, g.CancelarDivisao, g.DivConfirmar, g.Voltar})
      baixo = std::max(baixo, r.Bottom);
    EXPECT_GT(baixo, g.TopoAcoes);
    EXPECT_LE(baixo, g.LinhaAviso);
  }
}

class Troco : public ::testing::Test {
protected:
  TPainelTroco t;
  void SetUp() override { test_clock::Freeze(7'000'000, EncodeDateTime(2025, 3, 10, 14, 0, 0)); }
  void TearDown() override { test_clock::Release(); }
};

TEST_F(Troco, EnterEsperaMeioSegundoEPrazoDeVinteSegundos) {
  t.Abrir(7.70, 50);
  EXPECT_DOUBLE_EQ(t.Troco, 7.70);
  EXPECT_DOUBLE_EQ(t.Recebido, 50);
  EXPECT_TRUE(t.KeyDown('A')); // come toda tecla
  EXPECT_TRUE(t.KeyDown(VK_RETURN));
  EXPECT_TRUE(t.Visivel); // o Enter que finalizou não fecha
  test_clock::Advance(501);
  t.KeyDown(VK_RETURN);
  EXPECT_FALSE(t.Visivel);

  t.Abrir(1, 2);
  t.KeyDown(VK_ESCAPE);
  EXPECT_FALSE(t.Visivel);

  t.Abrir(1, 2);
  test_clock::Advance(19'900);
  t.VerificarPrazo();
  EXPECT_TRUE(t.Visivel);
  EXPECT_NEAR(t.Restante(), 0.1, 1e-9);
  // O relógio de parede voltando não estica nem encurta o prazo.
  test_clock::Freeze(7'000'000 + 501 + 20'000, EncodeDateTime(2025, 3, 1, 0, 0, 0));
  t.VerificarPrazo();
  EXPECT_FALSE(t.Visivel);
}

TEST_F(Troco, CliqueNoBotaoEPintura) {
  auto c = Canvas::Offscreen(1024, 768);
  t.Abrir(12.5, 100);
  t.Paint(*c, 1024, 768);
  const std::filesystem::path pasta = std::filesystem::path(TARVIO_BIN).parent_path() / "artefatos" / "venda";
  std::filesystem::create_directories(pasta);
  EXPECT_TRUE(c->WritePng((pasta / "troco.png").string()));
  const TRect b = t.AreaBotao(1024, 768);
  t.MouseDown(b.Left - 5, b.Top + 5);
  EXPECT_TRUE(t.Visivel);
  t.MouseDown(b.Left + 5, b.Top + 5);
  EXPECT_FALSE(t.Visivel);
}

} // namespace

namespace {
// Cartão cobrado e painel fechado sem querer: reabrir vazio faria cobrar de novo. Enquanto houver pagamento
// lançado e a venda não tiver fim, nem Esc, nem o botão de fechar, nem o fechar de fora tiram o painel.
TEST_F(Pagamento, ComPagamentoLancadoNaoFechaSemDesfazer) {
  p.Abrir(100);
  Pagar('2', "30"); // 30,00 no cartão, faltam 70,00
  ASSERT_EQ(p.Pagamentos.size(), 1u);
  p.KeyDown(VK_ESCAPE);
  EXPECT_TRUE(p.Visivel);
  p.Fechar();
  EXPECT_TRUE(p.Visivel);
  EXPECT_EQ(p.Aviso, "Desfaça os pagamentos lançados antes de fechar.");
  ASSERT_EQ(p.Pagamentos.size(), 1u);

  p.DesfazerPagamento(0);
  p.KeyDown(VK_ESCAPE);
  EXPECT_FALSE(p.Visivel);
}
} // namespace
