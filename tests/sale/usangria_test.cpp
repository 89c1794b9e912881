// O painel F3 de movimento de dinheiro: as regras do valor e da descrição, as conferências do Enter, o clique no
// que foi pintado, e a janela gravando o movimento na fila do turno e imprimindo as duas vias.
#include "ambiente_venda.h"

#include "core/uconfig.h"
#include "core/upasta.h"
#include "core/utexto.h"
#include "data/uturno.h"
#include "devices/ufechamento.h"
#include "platform/files.h"
#include "platform/keys.h"
#include "sale/usangria.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <set>
#include <tuple>

namespace {

namespace fs = std::filesystem;
using namespace plat;

// Fixture for the F3 money-movement panel. SetUp points the session at company "loja-a" and seller
// "vend-1", makes the printer-name reader answer "Caixa", then loads the shift. TearDown reverses
// this in order and leaves no open shift behind.
class Sangria : public AmbienteVenda {
protected:
  void SetUp() override {
    AmbienteVenda::SetUp();
    AlterarSessao([](TSessao &s) {
      s.EmpresaId = "loja-a";
      s.VendedorId = "vend-1";
    });
    DefinirLeitorNomeImpressora([] { return std::string("Caixa"); });
    // The shift is loaded only after the session is changed. TearDown deletes "turno-loja-a.json",
    // which carries the same company id set just above.
    CarregarTurno();
  }
  void TearDown() override {
    // Waiting for the printer to go idle comes before PararImpressao, so a job queued by the
    // test's last Enter finishes before printing stops.
    EsperarImpressaoLivre();
    PararImpressao();
    DefinirLeitorNomeImpressora(nullptr);
    // O turno é global: nada deste teste passa para o próximo.
    DeleteFile(PastaDados() + "turno-loja-a.json");
    // Reloading after the delete resets the in-memory shift too. Without it, a test that called
    // AbrirTurno would leave Turno.aberto true, and SemTurnoAbertoFicaNoPainelENadaSai asserts the
    // opposite.
    CarregarTurno();
    AmbienteVenda::TearDown();
  }

  // Os movimentos (".mov") da fila, lidos.
  static std::vector<nlohmann::json> Movimentos() {
    // The error_code overload makes a missing "fila" folder yield an empty list instead of
    // throwing. That is how the no-shift and demo tests see zero movements.
    std::vector<nlohmann::json> r;
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(PastaDados() + "fila", ec)) {
      if (e.path().extension() != ".mov")
        continue;
      std::string texto;
      ReadFile(e.path().string(), texto);
      // Parsing with exceptions off turns unreadable text into a discarded json value rather than
      // aborting the loop.
      r.push_back(nlohmann::json::parse(texto, nullptr, false));
    }
    return r;
  }
  // Counts the spooler calls that start with "start ", one per print job begun. The bool from
  // starts_with adds as 0 or 1.
  int Trabalhos() const {
    int n = 0;
    for (const auto &c : spooler.Calls())
      n += c.starts_with("start ");
    return n;
  }
};

// ---- teclas e caracteres ----

// Um passo: uma tecla (KeyDown), um texto digitado caractere a caractere, ou um texto entregue inteiro de uma
// vez (colagem; com um caractere só é o KeyPress cru).
struct Passo {
  // Nonzero means the step is a KeyDown, and texto and inteiro are ignored.
  int tecla = 0;
  std::string texto;
  // When true, texto reaches KeyPress as one string. When false, the loop in the test splits it
  // with Caracteres.
  bool inteiro = false;
};
Passo K(int tecla) {
  return {tecla, "", false};
}
Passo D(std::string texto) {
  return {0, std::move(texto), false};
}
Passo C(std::string texto) {
  return {0, std::move(texto), true};
}

// Concatenates n copies of s, giving empty for n <= 0. For example, Repete("é", 3) is three é
// characters, six bytes in UTF-8.
std::string Repete(const std::string &s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i)
    r += s;
  return r;
}

TEST_F(Sangria, TeclasECaracteres) {
  using P = TPainelSangria;
  struct Caso {
    const char *nome;
    std::vector<Passo> passos;
    std::string valor, descricao;
    P::TCampoSangria campo;
    int tipo;
  };
  // Worked cases. "12,345" keeps two decimals, giving "12,34". "1234567890123" has 13 characters
  // and is cut to 12. In "12345678901,5" the comma is the 12th character, so the 5 is lost. Tipo
  // runs 0 to 3, and 3 is the estorno where → stops. Typed description stops at 80 characters,
  // while pastes may go up to 160.
  const std::vector<Caso> casos = {
      {"dígitos, uma vírgula e duas casas", {D("12,345")}, "12,34", "", P::cpValor, 0},
      {"ponto vira vírgula, e só uma", {D("1.5,7.")}, "1,57", "", P::cpValor, 0},
      {"espaço some no valor", {D("1 000")}, "1000", "", P::cpValor, 0},
      {"doze caracteres no máximo", {D("1234567890123")}, "123456789012", "", P::cpValor, 0},
      {"doze contando a vírgula", {D("12345678901,5")}, "12345678901,", "", P::cpValor, 0},
      {"letra no valor começa a descrição", {D("25Cofre")}, "25", "Cofre", P::cpDescricao, 0},
      {"letra acentuada também", {D("ção")}, "", "ção", P::cpDescricao, 0},
      {"sinal de menos não é valor", {D("-5")}, "", "-5", P::cpDescricao, 0},
      {"Tab e setas alternam os campos",
       {D("5"), K(VK_TAB), D("x"), K(VK_UP), D("1"), K(VK_DOWN), D("y")},
       "51",
       "xy",
       P::cpDescricao,
       0},
      {"←→ trocam o tipo parando nas pontas", {K(VK_LEFT), K(VK_RIGHT), K(VK_RIGHT)}, "", "", P::cpValor, 2},
      {"→ não passa do estorno", {K(VK_RIGHT), K(VK_RIGHT), K(VK_RIGHT), K(VK_RIGHT)}, "", "", P::cpValor, 3},
      {"←→ não trocam o tipo na descrição",
       {K(VK_RIGHT), K(VK_TAB), K(VK_RIGHT), K(VK_LEFT)},
       "",
       "",
       P::cpDescricao,
       1},
      {"Backspace tira o caractere inteiro",
       {D("9,5"), K(VK_BACK), K(VK_TAB), D("Café"), K(VK_BACK), K(VK_BACK), K(VK_BACK), K(VK_BACK), K(VK_BACK)},
       "9,",
       "",
       P::cpDescricao,
       0},
      {"Backspace de um emoji", {K(VK_TAB), D("ok👍"), K(VK_BACK)}, "", "ok", P::cpDescricao, 0},
      {"controles que seguem as teclas não entram",
       {D("5"), C("\r"), C("\t"), C("\x08"), C("\x7F")},
       "5",
       "",
       P::cpValor,
       0},
      {"controles na descrição também não", {K(VK_TAB), C("\x1B"), C("\xC2\x85"), D("a")}, "", "a", P::cpDescricao, 0},
      {"meio caractere não entra", {K(VK_TAB), C("\xC3")}, "", "", P::cpDescricao, 0},
      {"descrição para em 80 caracteres, acento conta um",
       {K(VK_TAB), D(Repete("é", 81))},
       "",
       Repete("é", 80),
       P::cpDescricao,
       0},
      {"colagem no valor vai para a descrição", {D("3"), C("Troco do dia")}, "3", "Troco do dia", P::cpDescricao, 0},
      {"colagem passa dos 80",
       {K(VK_TAB), D(std::string(79, 'a')), C("bcdef")},
       "",
       std::string(79, 'a') + "bcdef",
       P::cpDescricao,
       0},
      {"com 160 a colagem não entra",
       {C(std::string(160, 'a')), C("bc")},
       "",
       std::string(160, 'a'),
       P::cpDescricao,
       0},
      {"colagem enorme para em 160", {C(std::string(5000, 'x'))}, "", std::string(160, 'x'), P::cpDescricao, 0},
      {"quebra de linha colada vira espaço", {C("linha 1\r\nlinha 2\t!")}, "", "linha 1  linha 2 !", P::cpDescricao, 0},
  };
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.nome);
    // A fresh panel per case, so no value, field or type carries over between rows.
    TPainelSangria p;
    p.Abrir();
    // Keys go to KeyDown. Whole pastes go in one KeyPress. Typed text goes one KeyPress per piece
    // returned by Caracteres, which is how "é" and the emoji arrive as single presses in the cases
    // above.
    for (const Passo &passo : c.passos) {
      if (passo.tecla != 0)
        p.KeyDown(passo.tecla);
      else if (passo.inteiro)
        p.KeyPress(passo.texto);
      else
        for (const std::string &ch : Caracteres(passo.texto))
          p.KeyPress(ch);
    }
    EXPECT_EQ(p.Valor, c.valor);
    EXPECT_EQ(p.Descricao, c.descricao);
    EXPECT_EQ(p.Campo, c.campo);
    EXPECT_EQ(p.Tipo, c.tipo);
    // No row presses Esc or Enter, so every case must leave the panel open.
    EXPECT_TRUE(p.Visivel);
  }
}

TEST_F(Sangria, EscFechaEAbrirComecaDoZero) {
  TPainelSangria p;
  p.Abrir();
  // → moves the type to 1 first, so the later check of Tipo == 0 proves Abrir resets the type and
  // doesn't merely keep it.
  p.KeyDown(VK_RIGHT);
  p.KeyPress("7");
  p.KeyDown(VK_TAB);
  p.KeyPress("x");
  // Erro is set directly, so the check after reopening shows Abrir clears it.
  p.Erro = "Informe o valor.";
  // KeyDown returns true when the panel consumes the key. VK_F1 + 4 (F5) below returns false and
  // is left to the window.
  EXPECT_TRUE(p.KeyDown(VK_ESCAPE));
  EXPECT_FALSE(p.Visivel);
  p.Abrir();
  EXPECT_EQ(p.Tipo, 0);
  EXPECT_EQ(p.Valor, "");
  EXPECT_EQ(p.Descricao, "");
  EXPECT_EQ(p.Campo, TPainelSangria::cpValor);
  EXPECT_EQ(p.Erro, "");
  // Tecla que o painel não usa fica para a janela.
  EXPECT_FALSE(p.KeyDown(VK_F1 + 4));
}

// ---- o Enter ----

TEST_F(Sangria, EnterConfereAntesDeEntregar) {
  using Entregue = std::tuple<std::string, std::string, double>;
  struct Caso {
    const char *nome;
    int tipo;
    std::string valor, descricao;
    std::string erro;
    std::optional<Entregue> entregue;
    TPainelSangria::TCampoSangria campo; // depois do Enter
  };
  const std::string semDescricao = "Informe a descrição da despesa (ex.: gelo, entregador).";
  const std::string estorno = "Estorno com devolução de produto ainda não está nesta versão.";
  // Value checks come before the description check. A despesa with "" asks for the value, while
  // "12" with "   " trims to empty and moves to the description field. ",00" and "," count as
  // zero, ",5" becomes 0.5, and "2500" is 2500 reais, not cents. Estorno is refused even with a
  // valid value and description.
  const std::vector<Caso> casos = {
      {"zero", 0, "0,00", "Cofre", "Informe o valor.", std::nullopt, TPainelSangria::cpValor},
      {"vazio", 1, "", "", "Informe o valor.", std::nullopt, TPainelSangria::cpValor},
      {"só a vírgula", 0, ",", "", "Informe o valor.", std::nullopt, TPainelSangria::cpValor},
      {"zero com vírgula na frente", 0, ",00", "", "Informe o valor.", std::nullopt, TPainelSangria::cpValor},
      {"despesa sem descrição vai para a descrição", 2, "12", "   ", semDescricao, std::nullopt,
       TPainelSangria::cpDescricao},
      {"despesa sem valor pede o valor primeiro", 2, "", "", "Informe o valor.", std::nullopt, TPainelSangria::cpValor},
      {"estorno sempre recusado", 3, "10", "Produto devolvido", estorno, std::nullopt, TPainelSangria::cpValor},
      {"sangria com a descrição aparada", 0, "10,5", "  Cofre  ", "", Entregue{"sangria", "Cofre", 10.5},
       TPainelSangria::cpValor},
      {"reforço sem motivo", 1, "0,01", "", "", Entregue{"reforco", "", 0.01}, TPainelSangria::cpValor},
      {"despesa com descrição", 2, "3,9", "Gelo", "", Entregue{"despesa", "Gelo", 3.9}, TPainelSangria::cpValor},
      {"vírgula no começo", 0, ",5", "", "", Entregue{"sangria", "", 0.5}, TPainelSangria::cpValor},
      {"número inteiro é em reais", 0, "2500", "Cofre", "", Entregue{"sangria", "Cofre", 2500},
       TPainelSangria::cpValor},
  };
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.nome);
    TPainelSangria p;
    std::optional<Entregue> entregue;
    int vezes = 0;
    // vezes counts deliveries, so a second call from a single Enter fails the check against 1.
    p.AoRegistrar = [&](const std::string &tipo, const std::string &descricao, double valor) {
      entregue = Entregue{tipo, descricao, valor};
      ++vezes;
    };
    p.Abrir();
    // Fields are assigned directly, bypassing the key filters, to test only what Enter checks.
    p.Tipo = c.tipo;
    p.Valor = c.valor;
    p.Descricao = c.descricao;
    // A stale error is preset. Successful rows expect "", proving Enter clears it before
    // delivering.
    p.Erro = "erro anterior";
    EXPECT_TRUE(p.KeyDown(VK_RETURN));
    EXPECT_EQ(p.Erro, c.erro);
    EXPECT_EQ(p.Campo, c.campo);
    EXPECT_EQ(vezes, c.entregue ? 1 : 0);
    // Both optionals are checked, so a missing delivery is reported by the vezes check rather than
    // by dereferencing an empty optional.
    if (c.entregue && entregue) {
      EXPECT_EQ(std::get<0>(*entregue), std::get<0>(*c.entregue));
      EXPECT_EQ(std::get<1>(*entregue), std::get<1>(*c.entregue));
      EXPECT_DOUBLE_EQ(std::get<2>(*entregue), std::get<2>(*c.entregue));
    }
  }
}

// ---- pintura e clique ----

TEST_F(Sangria, CliquePelaJanelaCaiNoQueFoiPintado) {
  TFormVenda &v = Abrir();
  TFormVendaTeste::Demo(v) = true; // o confirmar só avisa
  // VK_F1 + 2 is F3, which opens the panel.
  Tecla(VK_F1 + 2);
  ASSERT_TRUE(v.Sangria.Visivel);
  // RetAbas, RetValor, RetConfirmar and the other rectangles are read after Pintar. The test
  // repaints before relying on them again after a tab change and after reopening.
  auto c = Pintar();
  const TPainelSangria &p = v.Sangria;
  const auto centro = [](const TRect &r) { return std::pair{(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2}; };
  // Samples 4 px inside the rectangle's left edge at its vertical middle. The mask keeps only the
  // 24 RGB bits.
  const auto cor = [&](const TRect &r) { return c->PixelAt(r.Left + 4, (r.Top + r.Bottom) / 2) & 0xFFFFFF; };
  // Row 5 lies in the header band, whose color matches the selected tab's.
  EXPECT_EQ(c->PixelAt(p.RetAbas[0].Left, 5) & 0xFFFFFF, 0x2E9CDBu); // faixa do cabeçalho
  EXPECT_EQ(cor(p.RetAbas[0]), 0x2E9CDBu);                           // a aba escolhida
  EXPECT_EQ(cor(p.RetAbas[2]), 0xD5EBF8u);
  EXPECT_EQ(cor(p.RetConfirmar), 0x27AE60u);

  // Aba: troca o tipo e limpa o erro.
  v.Sangria.Erro = "Informe o valor.";
  auto [x, y] = centro(p.RetAbas[2]);
  v.FormMouseDown(x, y);
  EXPECT_EQ(p.Tipo, 2);
  EXPECT_EQ(p.Erro, "");
  c = Pintar();
  EXPECT_EQ(cor(p.RetAbas[2]), 0x2E9CDBu);
  // Campos.
  std::tie(x, y) = centro(p.RetDescricao);
  v.FormMouseDown(x, y);
  EXPECT_EQ(p.Campo, TPainelSangria::cpDescricao);
  std::tie(x, y) = centro(p.RetValor);
  v.FormMouseDown(x, y);
  EXPECT_EQ(p.Campo, TPainelSangria::cpValor);
  // O botão do tipo é o Enter: despesa sem descrição fica.
  Digitar("7");
  std::tie(x, y) = centro(p.RetConfirmar);
  v.FormMouseDown(x, y);
  EXPECT_EQ(p.Erro, "Informe a descrição da despesa (ex.: gelo, entregador).");
  EXPECT_TRUE(p.Visivel);
  // The failed confirm moved Campo to the description field, as in the Enter table, so "Gelo"
  // lands there without a click.
  Digitar("Gelo");
  v.FormMouseDown(x, y);
  EXPECT_FALSE(p.Visivel);
  EXPECT_EQ(TFormVendaTeste::AvisoTexto(v), "Registrado: despesa de " + FormatarReais(7) + ".");
  // Voltar fecha sem nada.
  Tecla(VK_F1 + 2);
  Digitar("1");
  Pintar();
  std::tie(x, y) = centro(p.RetVoltar);
  v.FormMouseDown(x, y);
  EXPECT_FALSE(p.Visivel);
}

// Com erro e a explicação mais longa, no painel mais estreito e no mais baixo: nada se sobrepõe e os botões
// ficam na janela.
TEST_F(Sangria, PinturaCabeNaJanela) {
  // Three window sizes; 800x600 is the narrowest and lowest.
  for (auto [w, h] : {std::pair{1024, 768}, std::pair{800, 600}, std::pair{1920, 1080}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    TPainelSangria p;
    p.Abrir();
    p.Tipo = 2;
    // The maximum 12-character value, 80 wide 'W' glyphs and the longest error text form the worst
    // case for layout.
    p.Valor = "123456789012";
    p.Descricao = std::string(80, 'W');
    p.Campo = TPainelSangria::cpDescricao;
    p.Erro = "Não consegui registrar: Nenhum caixa aberto: o movimento não foi registrado.";
    // The canvas is prefilled white, so any non-white pixel 20 px left of the panel means painting
    // spilled outside it.
    auto c = Canvas::Offscreen(w, h);
    c->FillRect(0, 0, w, h, 0xFFFFFF);
    p.Paint(*c, w, h);
    const TGeometriaSangria g = p.Geometria(w, h);
    EXPECT_EQ(g.Esquerda, w - LarguraPainel(w));
    EXPECT_EQ(c->PixelAt(g.Esquerda - 20, h / 2) & 0xFFFFFF, 0xFFFFFFu); // à esquerda do painel nada muda
    // Adjacent tabs must not overlap; each starts at or after the previous one's right edge.
    for (int i = 1; i < kQtdTiposMovimento; ++i)
      EXPECT_GE(g.Abas[i].Left, g.Abas[i - 1].Right);
    EXPECT_GE(g.Explicacao.Top, g.Abas[0].Bottom);
    EXPECT_GE(g.Valor.Top, g.Explicacao.Bottom);
    EXPECT_GE(g.Descricao.Top, g.Valor.Bottom);
    EXPECT_GE(g.Erro.Top, g.Descricao.Bottom);
    EXPECT_GE(g.Confirmar.Top, g.Erro.Bottom);
    EXPECT_LE(g.Confirmar.Bottom, h);
    EXPECT_LE(g.Confirmar.Right, w);
    // Paint stores the same geometry that Geometria computes, so clicks hit what was drawn.
    EXPECT_EQ(p.RetConfirmar.Top, g.Confirmar.Top);
  }
}

// ---- a janela grava e imprime ----

TEST_F(Sangria, ConfirmadaGravaUmMovimentoEImprimeAsDuasVias) {
  ASSERT_TRUE(AbrirTurno("001", 100));
  struct Caso {
    const char *nome;
    // Number of → presses from sangria: 0 sangria, 1 reforco, 2 despesa.
    int direitas; // → a partir da sangria
    const char *valor, *descricao;
    const char *tipo;
    double esperado;
  };
  const std::vector<Caso> casos = {
      {"sangria", 0, "25", "Cofre", "sangria", 25},
      {"reforço sem motivo", 1, "10,5", "", "reforco", 10.5},
      {"despesa", 2, "3,99", "Gelo e água", "despesa", 3.99},
      {"inteiro em reais", 0, "2500", "Cofre", "sangria", 2500},
  };
  TFormVenda &v = Abrir();
  DefinirNumeroCaixa("001");
  TFormVendaTeste::NomeLoja(v) = "Mercado Boa Vista";
  TFormVendaTeste::NomeOperador(v) = "Ana Souza";
  // Files pile up across cases in one test. insert().second is true only for an unseen id, so
  // exactly one movement must be new in each case.
  std::set<std::string> vistos; // ids dos movimentos já conferidos
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.nome);
    // Cleared per case, so Trabalhos and spooler.Data cover only this case's printing.
    spooler.ClearCalls();
    // Como o laço entrega: F3, os caracteres, Tab, os caracteres, Enter.
    Tecla(VK_F1 + 2);
    ASSERT_TRUE(v.Sangria.Visivel);
    for (int i = 0; i < c.direitas; ++i)
      Tecla(VK_RIGHT);
    Digitar(c.valor);
    Tecla(VK_TAB);
    Digitar(c.descricao);
    Tecla(VK_RETURN);
    // Waits for printing to finish before reading the spooler or the queue.
    EsperarImpressaoLivre();

    EXPECT_FALSE(v.Sangria.Visivel);
    EXPECT_EQ(TFormVendaTeste::AvisoTexto(v),
              std::string("Registrado: ") + c.tipo + " de " + FormatarReais(c.esperado) + ".");
    // Um movimento novo na fila, do turno aberto.
    std::vector<nlohmann::json> novos;
    for (const nlohmann::json &m : Movimentos())
      if (vistos.insert(m.value("id", "")).second)
        novos.push_back(m);
    ASSERT_EQ(novos.size(), 1u);
    EXPECT_EQ(novos[0].value("tipo", ""), c.tipo);
    // The "?" default makes a missing "motivo" fail even when the expected description is empty.
    EXPECT_EQ(novos[0].value("motivo", "?"), c.descricao);
    EXPECT_DOUBLE_EQ(novos[0].value("valor", 0.0), c.esperado);
    EXPECT_EQ(novos[0].value("caixa_sessao_id", ""), Turno.id);
    EXPECT_EQ(novos[0].value("empresa_id", ""), "loja-a");
    // Um trabalho só: a via 1 e depois a via 2.
    EXPECT_EQ(Trabalhos(), 1);
    const TConfig cfg = Config();
    // Builds copy n from the server clock with the same shop, register, operator and printer
    // config as the window used.
    const auto via = [&](int n) {
      return MontarMovimento(AgoraServidor(), c.tipo, c.descricao, "Mercado Boa Vista", n, "001", "Ana Souza",
                             c.esperado, cfg.Colunas, cfg.LetraAlta);
    };
    // Both copies arrive in one job, copy 1 then copy 2.
    EXPECT_EQ(spooler.Data(), via(1) + via(2));
  }
}

// A data do comprovante é a do relógio do servidor, não a do computador.
TEST_F(Sangria, ComprovanteNaHoraDoServidor) {
  ASSERT_TRUE(AbrirTurno("003", 100));
  Abrir();
  DefinirNumeroCaixa("003");
  // TDateTime counts days, so 1.0 / 24 is one hour.
  DefinirDiferencaRelogio(1.0 / 24); // servidor uma hora à frente
  const TConfig cfg = Config();
  const auto vias = [&](plat::TDateTime quando) {
    std::string r;
    for (int n = 1; n <= 2; ++n)
      r += MontarMovimento(quando, "sangria", "", "Mercado Boa Vista", n, "003", "Ana Souza", 5, cfg.Colunas,
                           cfg.LetraAlta);
    return r;
  };
  const std::string doServidor = vias(AgoraServidor()), doComputador = vias(plat::Now());
  // Guards the test: if the two clocks gave the same receipt, the final comparison could not tell
  // them apart.
  ASSERT_NE(doServidor, doComputador);
  Tecla(VK_F1 + 2);
  Digitar("5");
  Tecla(VK_RETURN);
  EsperarImpressaoLivre();
  // Restores a zero offset before the final check.
  DefinirDiferencaRelogio(0);
  EXPECT_EQ(spooler.Data(), doServidor);
}

TEST_F(Sangria, SemTurnoAbertoFicaNoPainelENadaSai) {
  // Holds because TearDown deleted and reloaded the shift after any earlier test that opened one.
  ASSERT_FALSE(Turno.aberto);
  TFormVenda &v = Abrir();
  spooler.ClearCalls();
  Tecla(VK_F1 + 2);
  Digitar("10");
  Tecla(VK_RETURN);
  EsperarImpressaoLivre();
  EXPECT_TRUE(v.Sangria.Visivel);
  EXPECT_EQ(v.Sangria.Erro, "Não consegui registrar: Nenhum caixa aberto: o movimento não foi registrado.");
  EXPECT_TRUE(Movimentos().empty());
  EXPECT_TRUE(spooler.Calls().empty());
  EXPECT_FALSE(TFormVendaTeste::AvisoTexto(v).starts_with("Registrado"));
  // O erro fica até o próximo Enter.
  Digitar("5");
  EXPECT_FALSE(v.Sangria.Erro.empty());
}

TEST_F(Sangria, ImpressoraQueFalhaNaoDesfazOMovimento) {
  ASSERT_TRUE(AbrirTurno("001", 100));
  TFormVenda &v = Abrir();
  // The spooler refuses to start jobs, yet the movement must still be saved and the panel closed.
  spooler.SetStartStatus(SpoolStatus::Refused);
  spooler.ClearCalls();
  Tecla(VK_F1 + 2);
  Digitar("10");
  Tecla(VK_RETURN);
  EsperarImpressaoLivre();
  EXPECT_EQ(Movimentos().size(), 1u);
  EXPECT_FALSE(v.Sangria.Visivel);
  EXPECT_EQ(Trabalhos(), 1);
  // O aviso diz que gravou e que o papel não saiu: ninguém registra de novo só pelo comprovante.
  const std::string registrado = "Registrado: sangria de " + FormatarReais(10) + ". NÃO IMPRIMIU: ";
  EXPECT_TRUE(TFormVendaTeste::AvisoTexto(v).starts_with(registrado)) << TFormVendaTeste::AvisoTexto(v);
  // The notice must carry some reason after "NÃO IMPRIMIU: ".
  EXPECT_GT(TFormVendaTeste::AvisoTexto(v).size(), registrado.size());
  // Puts the spooler back to accepting jobs.
  spooler.SetStartStatus(SpoolStatus::Ok);
}

TEST_F(Sangria, DemonstracaoSoAvisa) {
  ASSERT_TRUE(AbrirTurno("001", 100));
  TFormVenda &v = Abrir();
  TFormVendaTeste::Demo(v) = true;
  spooler.ClearCalls();
  Tecla(VK_F1 + 2);
  // One → selects reforco, which the notice below names.
  Tecla(VK_RIGHT);
  Digitar("50");
  Tecla(VK_RETURN);
  EsperarImpressaoLivre();
  EXPECT_FALSE(v.Sangria.Visivel);
  EXPECT_EQ(TFormVendaTeste::AvisoTexto(v), "Registrado: reforco de " + FormatarReais(50) + ".");
  // In demo mode the notice matches a real save, but nothing reaches the queue or the spooler.
  EXPECT_TRUE(Movimentos().empty());
  EXPECT_TRUE(spooler.Calls().empty());
}

} // namespace
