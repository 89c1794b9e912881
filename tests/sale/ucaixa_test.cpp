// Abertura e fechamento do caixa: as contas do painel de fechamento sobre filas de amostra, as conferências da
// tela de abertura, o número do caixa em arquivo e em URL, e a janela abrindo e fechando o turno de verdade.
#include "ambiente_venda.h"

#include "core/net/usessao.h"
#include "core/upasta.h"
#include "data/uturno.h"
#include "platform/files.h"
#include "platform/keys.h"
#include "sale/ucaixa.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>

namespace fs = std::filesystem;
using namespace plat;

namespace {

class Caixa : public AmbienteVenda {
protected:
  int consultas = 0;
  std::string ultimoCaminho;

  void SetUp() override {
    AmbienteVenda::SetUp();
    AlterarSessao([](TSessao &s) {
      s.EmpresaId = "loja-a";
      s.VendedorId = "vend-1";
    });
    DefinirLeitorNomeImpressora([] { return std::string("Caixa"); });
    // Sem servidor: a consulta do número livre não responde, como numa rede fora do ar.
    DefinirChamadaCaixaLivre([this](const std::string &caminho, std::string &, int &, std::string &erro) {
      ++consultas;
      ultimoCaminho = caminho;
      erro = "sem rede";
      return false;
    });
    CarregarTurno();
  }
  void TearDown() override {
    EsperarImpressaoLivre();
    DefinirChamadaCaixaLivre(nullptr);
    DefinirLeitorNomeImpressora(nullptr);
    ::DefinirNumeroCaixa("001");
    AmbienteVenda::TearDown();
  }

  // A fila de amostra e um turno aberto às 11:00 de hoje no caixa 001.
  static void TurnoDaAmostra(const std::string &amostra) {
    fs::remove_all(PastaDados() + "fila");
    fs::copy(fs::path(TARVIO_FIXTURES) / "caixa" / amostra / "fila", PastaDados() + "fila",
             fs::copy_options::recursive);
    const nlohmann::json turno = {{"id", "11111111-1111-4111-8111-111111111111"},
                                  {"aberto_em", "2025-03-10T11:00:00Z"},
                                  {"valor_abertura", 100},
                                  {"caixa", "001"},
                                  {"empresa_id", "loja-a"},
                                  {"vendedor_id", "vend-1"},
                                  {"fechado", false}};
    ASSERT_TRUE(WriteFileAtomic(PastaDados() + "turno-loja-a.json", turno.dump()));
    ASSERT_TRUE(CarregarTurno());
  }

  static void DigitarNo(TPainel &p, const std::string &texto) {
    for (const std::string &c : Caracteres(texto))
      p.KeyPress(c);
  }
};

// ---- contas do fechamento ----

TEST_F(Caixa, FechamentoSomaAFilaEPreencheOPix) {
  struct Caso {
    const char *amostra;
    TValoresFormas esperado;
    double fiado, total;
    int vendas;
    const char *pix; // o que o campo do Pix traz ao abrir
  };
  const std::vector<Caso> casos = {
      // Outro caixa (x1) fica de fora; o dinheiro leva o troco inicial; o fiado não entra em mãos.
      {"todas", {150.35, 19.75, 30, 15, 20}, 12, 147.10, 5, "2000"},
      {"so-fiado", {100, 0, 0, 0, 0}, 40, 40, 1, ""},
      {"vazia", {100, 0, 0, 0, 0}, 0, 0, 0, ""},
  };
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.amostra);
    TurnoDaAmostra(c.amostra);
    TPainelFechamento p;
    std::optional<TValoresFormas> recebido;
    p.AoFechar = [&](const TValoresFormas &v) { recebido = v; };
    p.Abrir();
    for (int i = 0; i < kQtdFormas; ++i)
      EXPECT_DOUBLE_EQ(p.Esperado[i], c.esperado[i]) << kFormasFechamento[i];
    EXPECT_DOUBLE_EQ(p.Fiado, c.fiado);
    EXPECT_DOUBLE_EQ(p.VendaTotal, c.total);
    EXPECT_EQ(p.QtdVendas, c.vendas);
    EXPECT_EQ(p.Contado[4], c.pix);
    EXPECT_EQ(p.PixPreenchido, std::string(c.pix) != "");

    // Contado diferente do esperado: vai como digitado, em centavos exatos.
    DigitarNo(p, "15036");
    for (int i = 1; i < 4; ++i) {
      p.KeyDown(VK_RETURN);
      DigitarNo(p, i == 3 ? "1" : "0");
    }
    p.KeyDown(VK_RETURN);
    if (!p.PixPreenchido)
      DigitarNo(p, "0");
    p.KeyDown(VK_RETURN);
    ASSERT_TRUE(recebido.has_value());
    const TValoresFormas v = *recebido;
    EXPECT_DOUBLE_EQ(v[0], 150.36);
    EXPECT_DOUBLE_EQ(v[3], 0.01);
    EXPECT_DOUBLE_EQ(v[4], c.pix[0] ? 20.0 : 0.0);
    EXPECT_TRUE(p.Ocupado());
  }
}

TEST_F(Caixa, FechamentoCamposEConfirmacao) {
  TurnoDaAmostra("todas");
  TPainelFechamento p;
  int fechou = 0;
  p.AoFechar = [&](const TValoresFormas &) { ++fechou; };
  p.Abrir();

  // 11 dígitos: o 11º não entra; zeros à esquerda saem, mas "0" sozinho preenche.
  DigitarNo(p, "12345678901");
  EXPECT_EQ(p.Contado[0], "1234567890");
  p.KeyDown(VK_TAB);
  DigitarNo(p, "00");
  EXPECT_EQ(p.Contado[1], "0");
  DigitarNo(p, "07x,");
  EXPECT_EQ(p.Contado[1], "7");

  // No Pix somado pelo sistema não se digita; um Backspace tira o valor inteiro.
  p.Campo = 4;
  DigitarNo(p, "9");
  EXPECT_EQ(p.Contado[4], "2000");
  p.KeyDown(VK_BACK);
  EXPECT_EQ(p.Contado[4], "");
  EXPECT_FALSE(p.PixPreenchido);

  // Campo vazio: o confirmar só leva até ele.
  p.Confirmar();
  EXPECT_EQ(fechou, 0);
  EXPECT_EQ(p.Campo, 2);
  EXPECT_TRUE(p.AlgumVazio());

  // Tudo zero depois de vendas: o primeiro confirmar avisa, o segundo fecha; digitar retira o aviso.
  for (auto &t : p.Contado)
    t = "0";
  p.Confirmar();
  EXPECT_TRUE(p.Avisado);
  EXPECT_EQ(fechou, 0);
  p.Campo = 0;
  DigitarNo(p, "0");
  EXPECT_FALSE(p.Avisado);
  p.Confirmar();
  EXPECT_EQ(fechou, 0);
  p.Confirmar();
  EXPECT_EQ(fechou, 1);
  // Ocupado: nem novo confirmar nem Esc.
  p.Confirmar();
  p.KeyDown(VK_ESCAPE);
  EXPECT_EQ(fechou, 1);
  EXPECT_TRUE(p.Visivel);
}

TEST_F(Caixa, FechamentoForcadoNaoSaiComEsc) {
  TurnoDaAmostra("vazia");
  for (const bool forcado : {false, true}) {
    SCOPED_TRACE(forcado ? "forçado" : "comum");
    TPainelFechamento p;
    AbrirFechamento(p, forcado, "09/03/2025");
    auto c = Canvas::Offscreen(1024, 768);
    p.Paint(*c, 1024, 768); // deixa os retângulos
    p.KeyDown(VK_ESCAPE);
    EXPECT_EQ(p.Visivel, forcado);
    p.Visivel = true;
    p.MouseDown(p.RetVoltar.Left + 5, p.RetVoltar.Top + 5);
    EXPECT_EQ(p.Visivel, forcado);
  }
}

// ---- tela de abertura ----

TEST_F(Caixa, AberturaConfereNumeroETroco) {
  struct Caso {
    const char *nome;
    bool pedeNumero;
    std::string numero, troco;
    bool abre;
    std::string numeroDado; // o que AoAbrir recebe
    double trocoDado;
  };
  const std::vector<Caso> casos = {
      {"número vazio", true, "", "1000", false, "", 0},
      {"só espaços", true, "   ", "", false, "", 0},
      {"aparado", true, "  7 ", "1050", true, "7", 10.5},
      {"barra e pontos ficam como digitados", true, "../a/b", "", true, "../a/b", 0},
      {"sem pedir número", false, "", "000123", true, "", 1.23},
      {"troco de 11 dígitos", false, "", "99999999999", true, "", 99999999.99},
      {"20 acentuadas e a 21ª fora", true, "ÇÃÉÍÓÚÂÊÔÀçãéíóúâêôàÕ", "", true, "ÇÃÉÍÓÚÂÊÔÀçãéíóúâêôà", 0},
  };
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.nome);
    TTelaAbertura t;
    std::optional<std::pair<std::string, double>> dado;
    t.AoAbrir = [&](const std::string &n, double v) { dado = {n, v}; };
    t.Abrir("Loja", "Ana", "", c.pedeNumero);
    EXPECT_EQ(t.Campo, c.pedeNumero ? 0 : 1);
    DigitarNo(t, c.numero);
    t.KeyDown(VK_TAB);
    EXPECT_EQ(t.Campo, 1);
    DigitarNo(t, c.troco);
    t.KeyDown(VK_RETURN);
    ASSERT_EQ(dado.has_value(), c.abre);
    if (c.abre) {
      EXPECT_EQ(dado->first, c.numeroDado);
      EXPECT_DOUBLE_EQ(dado->second, c.trocoDado);
      EXPECT_EQ(t.Erro, "");
    } else {
      EXPECT_EQ(t.Erro, "Informe o número deste caixa (ex.: 1, 2, 3).");
      EXPECT_EQ(t.Campo, 0);
    }
  }
}

TEST_F(Caixa, AberturaBackspaceTiraOCaractereInteiro) {
  TTelaAbertura t;
  t.Abrir("Loja", "Ana", "", true);
  DigitarNo(t, "1ç");
  t.KeyDown(VK_BACK);
  EXPECT_EQ(t.Numero, "1");
  DigitarNo(t, "\t\x7F");
  EXPECT_EQ(t.Numero, "1");
}

// ---- o número do caixa fora da tela ----

TEST_F(Caixa, NumeroEmArquivoEEmUrl) {
  const std::vector<std::pair<std::string, std::string>> arquivo = {
      {"001", "001"},     {"../x", "___x"}, {"a/b c", "a_b_c"}, {"Ç-1_2", "_-1_2"}, {"ÇÃ€😀", "____"},
      {"\x80\x80", "__"}, {"", ""}};
  for (const auto &[numero, nome] : arquivo)
    EXPECT_EQ(NomeParaArquivo(numero), nome) << numero;
  EXPECT_EQ(CaminhoCaixaLivre("1/../ 2&x=ç", "ap-1", "PC DA LOJA"),
            "/api/pdv/caixa-livre?numero=1%2F..%2F%202%26x%3D%C3%A7&aparelho=ap-1&computador=PC%20DA%20LOJA");
}

TEST_F(Caixa, RespostaDoNumeroLivre) {
  struct Caso {
    bool respondeu;
    int status;
    const char *corpo;
    bool ocupado;
  };
  const std::vector<Caso> casos = {
      {true, 200, R"({"ok":true,"livre":false,"computador":"CAIXA-2"})", true},
      {true, 200, R"({"ok":true,"livre":true})", false},
      {true, 200, R"({"ok":true})", false},
      {true, 200, R"({"ok":false,"livre":false})", false},
      {true, 500, R"({"ok":true,"livre":false})", false},
      {true, 200, "<html>", false},
      {true, 200, "[1]", false},
      {false, 0, "", false},
  };
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.corpo);
    std::string mensagem;
    EXPECT_EQ(CaixaOcupadoNaResposta(c.respondeu, c.status, c.corpo, "3", mensagem), c.ocupado);
    EXPECT_EQ(mensagem, c.ocupado ? "O caixa 3 já é do computador CAIXA-2. Use outro número." : "");
  }
}

// ---- a janela abrindo e fechando o turno ----

TEST_F(Caixa, PrimeiraAberturaSemRedeAbreEGuardaONumero) {
  TFormVenda &v = Abrir();
  v.MostrarAbertura();
  ASSERT_TRUE(v.Abertura.Visivel);
  EXPECT_TRUE(v.Abertura.PedeNumero);
  Digitar("a/ 1");
  Tecla(VK_TAB);
  Digitar("10000");
  Tecla(VK_RETURN);
  EXPECT_FALSE(v.Abertura.Visivel) << v.Abertura.Erro;
  EXPECT_EQ(consultas, 1);
  EXPECT_EQ(ultimoCaminho.find("numero=a%2F%201&"), ultimoCaminho.find("numero="));
  EXPECT_TRUE(Turno.aberto);
  EXPECT_DOUBLE_EQ(Turno.valor_abertura, 100);
  EXPECT_EQ(Turno.caixa, "a/ 1");
  EXPECT_EQ(LerNumeroCaixa(), "a/ 1");
  EXPECT_EQ(NumeroCaixa(), "a/ 1");

  // Segunda abertura neste computador: número não é pedido nem conferido.
  TValoresFormas zero{};
  ASSERT_TRUE(FecharTurno(zero, zero));
  v.MostrarAbertura();
  EXPECT_FALSE(v.Abertura.PedeNumero);
  Tecla(VK_RETURN);
  EXPECT_FALSE(v.Abertura.Visivel);
  EXPECT_EQ(consultas, 1);
  EXPECT_TRUE(Turno.aberto);
}

TEST_F(Caixa, AberturaRecusadaNaoGravaNada) {
  struct Caso {
    const char *nome;
    bool ocupado;
    std::string vendedorId;
    std::string erro;
  };
  const std::vector<Caso> casos = {
      {"número de outro computador", true, "vend-1", "O caixa 2 já é do computador CAIXA-9. Use outro número."},
      {"conta sem operadora", false, "",
       "Esta conta não é de operadora. Saia e entre com a conta da operadora para abrir o caixa."},
  };
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.nome);
    AlterarSessao([&](TSessao &s) { s.VendedorId = c.vendedorId; });
    DefinirChamadaCaixaLivre([&](const std::string &, std::string &resposta, int &status, std::string &) {
      status = 200;
      resposta = c.ocupado ? R"({"ok":true,"livre":false,"computador":"CAIXA-9"})" : R"({"ok":true})";
      return true;
    });
    TFormVenda &v = Abrir();
    v.MostrarAbertura();
    Digitar("2");
    Tecla(VK_TAB);
    Digitar("500");
    Tecla(VK_RETURN);
    EXPECT_TRUE(v.Abertura.Visivel);
    EXPECT_FALSE(v.Abertura.Ocupado);
    EXPECT_EQ(v.Abertura.Erro, c.erro);
    EXPECT_EQ(v.Abertura.Troco, "500"); // o digitado fica
    EXPECT_FALSE(Turno.aberto);
    EXPECT_EQ(LerNumeroCaixa(), "");
    EXPECT_FALSE(FileExists(PastaDados() + "turno-loja-a.json"));
    venda.reset();
  }
}

TEST_F(Caixa, FechamentoQueFalhaNaoImprimeEOQueFechaImprimeDepois) {
  TurnoDaAmostra("todas");
  TFormVenda &v = Abrir();
  spooler.ClearCalls();
  v.Fechamento.Abrir();
  for (auto &t : v.Fechamento.Contado)
    t = "100";

  // A fila virou arquivo: o fechamento não grava, nada sai no papel e o turno continua aberto.
  const std::string fila = PastaDados() + "fila";
  fs::rename(fila, fila + ".guardada");
  ASSERT_TRUE(WriteFileAtomic(fila, "x"));
  v.Fechamento.Confirmar();
  EsperarImpressaoLivre();
  EXPECT_TRUE(spooler.Calls().empty());
  EXPECT_TRUE(Turno.aberto);
  EXPECT_TRUE(v.Fechamento.Visivel);
  EXPECT_FALSE(v.Fechamento.Ocupado());
  EXPECT_TRUE(v.Fechamento.Erro.starts_with("Não consegui fechar o caixa agora. Tente de novo. ("))
      << v.Fechamento.Erro;

  // De volta a fila: a nova tentativa fecha, imprime o relatório uma vez e volta à abertura.
  fs::remove(fila);
  fs::rename(fila + ".guardada", fila);
  bool saiu = false;
  v.AoSair = [&] { saiu = true; };
  v.Fechamento.Confirmar();
  EsperarImpressaoLivre();
  EXPECT_FALSE(Turno.aberto);
  EXPECT_FALSE(v.Fechamento.Visivel);
  EXPECT_TRUE(v.Abertura.Visivel);
  // Dois trabalhos: o relatório e, por último, o pulso da gaveta.
  int trabalhos = 0;
  for (const auto &c : spooler.Calls())
    trabalhos += c.starts_with("start ");
  EXPECT_EQ(trabalhos, 2);
  EXPECT_EQ(spooler.Data(), ComandoGaveta());
  EXPECT_TRUE(saiu);
}

TEST_F(Caixa, F12ComVendaAbertaNaoAbreOFechamento) {
  TurnoDaAmostra("vazia");
  TFormVenda &v = Abrir();
  v.AdicionarProduto(0, 1);
  Tecla(VK_F1 + 11);
  EXPECT_FALSE(v.Fechamento.Visivel);
  EXPECT_EQ(TFormVendaTeste::AvisoTexto(v), "Termine ou cancele a venda antes de fechar o caixa.");
  v.LimparVenda();
  Tecla(VK_F1 + 11);
  EXPECT_TRUE(v.Fechamento.Visivel);
  EXPECT_TRUE(Turno.aberto);
}

} // namespace

namespace {

TEST_F(Caixa, ResumoDoFechamentoLevaContadoEsperadoETurno) {
  TurnoDaAmostra("todas");
  TFormVenda &v = Abrir();
  DefinirNumeroCaixa("001");
  TFormVendaTeste::NomeOperador(v) = "Ana Souza";
  v.Fechamento.Abrir();
  const TValoresFormas contado{150.36, 19.75, 30, 15, 0.01};
  const TDadosFechamento d = v.ResumirTurno(contado);
  EXPECT_EQ(d.empresaNome, "Mercado Boa Vista");
  EXPECT_EQ(d.caixa, "001");
  EXPECT_EQ(d.operador, "Ana Souza");
  EXPECT_DOUBLE_EQ(d.abertura, EncodeDateTime(2025, 3, 10, 11, 0, 0));
  EXPECT_DOUBLE_EQ(d.trocoInicial, 100);
  EXPECT_DOUBLE_EQ(d.vendasDinheiro, 50.35);
  EXPECT_EQ(d.atendimentos, 5);
  for (int i = 0; i < kQtdFormas; ++i) {
    EXPECT_DOUBLE_EQ(d.informado[i], contado[i]) << kFormasFechamento[i];
    EXPECT_DOUBLE_EQ(d.esperado[i], v.Fechamento.Esperado[i]) << kFormasFechamento[i];
  }
  EXPECT_DOUBLE_EQ(d.caderneta, 12);
  EXPECT_DOUBLE_EQ(d.vendaTotal, 147.10);
}

TEST_F(Caixa, DemonstracaoAbreEFechaSemArquivosNemPapel) {
  ASSERT_TRUE(GravarNumeroCaixa("7"));
  TFormVenda &v = Abrir();
  TFormVendaTeste::Demo(v) = true;
  spooler.ClearCalls();
  v.MostrarAbertura();
  EXPECT_TRUE(v.Abertura.PedeNumero); // o número guardado não vale na demonstração
  Digitar("9");
  Tecla(VK_RETURN);
  EXPECT_FALSE(v.Abertura.Visivel);
  EXPECT_EQ(consultas, 0);
  EXPECT_FALSE(Turno.aberto);
  EXPECT_EQ(LerNumeroCaixa(), "7");

  bool saiu = false;
  v.AoSair = [&] { saiu = true; };
  v.Fechamento.Abrir();
  for (auto &t : v.Fechamento.Contado)
    t = "0";
  v.Fechamento.Confirmar();
  EsperarImpressaoLivre();
  EXPECT_FALSE(v.Fechamento.Visivel);
  EXPECT_TRUE(v.Abertura.Visivel);
  EXPECT_FALSE(saiu);
  EXPECT_TRUE(spooler.Calls().empty());
  EXPECT_FALSE(FileExists(PastaDados() + "turno-loja-a.json"));
}

} // namespace

namespace {

// Com tudo o que a tela pode mostrar ao mesmo tempo, os botões ainda ficam dentro da janela e abaixo do resto.
TEST_F(Caixa, PinturaComTudoAbertoCabeNaJanela) {
  TurnoDaAmostra("todas");
  TFormVenda &v = Abrir();
  AbrirFechamento(v.Fechamento, true, "09/03/2025");
  v.Fechamento.Avisado = true;
  v.Fechamento.Erro = "Não consegui fechar o caixa agora. Tente de novo. (disco cheio)";
  auto c = Pintar();
  const TPainelFechamento &f = v.Fechamento;
  EXPECT_LE(f.RetConfirmar.Bottom, v.Altura());
  EXPECT_GE(f.RetConfirmar.Top, f.RetCampos[kQtdFormas - 1].Bottom);
  for (int i = 1; i < kQtdFormas; ++i)
    EXPECT_GE(f.RetCampos[i].Top, f.RetCampos[i - 1].Bottom);

  v.Fechamento.Fechar();
  v.MostrarAbertura();
  v.Abertura.Erro = "O caixa 2 já é do computador CAIXA-9. Use outro número.";
  c = Pintar();
  const TTelaAbertura &a = v.Abertura;
  EXPECT_LE(a.RetOutraConta.Bottom, v.Altura());
  EXPECT_GE(a.RetAbrir.Top, a.RetTroco.Bottom);
  EXPECT_GE(a.RetTroco.Top, a.RetNumero.Bottom);
  // Um clique no que foi pintado faz o que diz.
  v.FormMouseDown(a.RetNumero.Left + 4, a.RetNumero.Top + 4);
  EXPECT_EQ(a.Campo, 0);
  v.FormMouseDown(a.RetTroco.Left + 4, a.RetTroco.Top + 4);
  EXPECT_EQ(a.Campo, 1);
}

} // namespace
