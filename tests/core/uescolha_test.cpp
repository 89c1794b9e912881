// A escolha da loja do suporte sem servidor: a busca sem acento, a seleção depois de cada mudança, as teclas,
// os cliques, a roda e a busca sem resultado (que nunca escolhe uma loja escondida).
#include "core/uescolha.h"

#include "platform/canvas.h"
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

// Dez lojas; a deste caixa é a oitava, fora da primeira tela da lista.
const std::vector<std::string> kIds = {"l0", "l1", "l2", "l3", "l4", "l5", "l6", "l7", "l8", "l9"};
// Each name sits at the same index as its id in kIds, so an index from Visiveis, Selecionada or
// Escolhida reads straight back into both lists. Some names carry accents and one query ("café")
// carries an accent the name lacks, so the folding is checked in both directions.
const std::vector<std::string> kNomes = {"Açougue Boi Bom", "Bar do Zé",      "Cafe Bom",         "Doceria Estrela",
                                         "Empório Central", "Farmácia Vida",  "Gelateria Itália", "Padaria São João",
                                         "Quitanda Verde",  "Restaurante Sol"};

// The tick clock is frozen for the whole test, so double-click timing depends only on the Advance
// calls each case makes.
class Escolha : public ::testing::Test {
protected:
  // Ticks start at 1,000,000 and the date is taken once from the real clock. Later Advance calls
  // move both forward together.
  void SetUp() override { plat::test_clock::Freeze(1'000'000, plat::Now()); }
  // Release hands the real clock back, so a frozen clock never leaks into the next test.
  void TearDown() override { plat::test_clock::Release(); }

  // Sends one KeyPress per UTF-8 character, never per byte, the way the keyboard delivers text.
  // This is what lets the search-limit test push a two-byte "ã" in a single call.
  static void Digitar(TFormEscolha &f, const std::string &texto) {
    for (size_t i = 0; i < texto.size();) {
      const unsigned char b = static_cast<unsigned char>(texto[i]);
      // The lead byte gives the character's length: below 0x80 is 1 byte, top bits 110 give 2,
      // 1110 give 3, anything else 4. For example, "ã" starts with 0xC3, and 0xC3 >> 5 = 6, so 2
      // bytes. Continuation bytes are not checked, so the input must be valid UTF-8.
      const size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : 4;
      f.KeyPress(texto.substr(i, n));
      i += n;
    }
  }
  static void Tecla(TFormEscolha &f, int vk) {
    int k = vk;
    f.KeyDown(k, {});
  }
  // Selecionada is a position in Visiveis, not in kNomes, so it goes through Visiveis to reach the
  // original index. An empty string stands for "nothing selected" (-1).
  static std::string NomeSelecionado(const TFormEscolha &f) {
    return f.Selecionada < 0 ? "" : kNomes[size_t(f.Visiveis[size_t(f.Selecionada)])];
  }
  // The centre is found by integer division, so it can be half a pixel off. That does not matter
  // here because it only has to land inside the rectangle.
  static std::pair<int, int> Meio(const TRect &r) { return {(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2}; }
  // O ponto do meio de uma linha à vista.
  static std::pair<int, int> Linha(const TFormEscolha &f, int linha) {
    // The row's top is list top + row × kPassoLoja minus the current Rolagem, plus half of
    // kLinhaLoja. So the point sits in the middle of the painted row even after scrolling, as long
    // as that row is on screen.
    const TRect l = GeometriaEscolha().Lista;
    return {(l.Left + l.Right) / 2, l.Top + linha * kPassoLoja - f.Rolagem + kLinhaLoja / 2};
  }
  static void Clicar(TFormEscolha &f, std::pair<int, int> p) {
    // A left click with no modifier keys.
    f.MouseDown(plat::MouseButton::Left, p.first, p.second, {});
  }
};

// DobrarBusca is applied both to the names and to the query. Case, accents and the spaces around
// the query ("  SÃO  ") all stop mattering. An empty query returns every store, and several
// matches keep the list's original order.
TEST_F(Escolha, BuscaSemAcentoNosDoisSentidos) {
  struct Caso {
    const char *busca;
    std::vector<std::string> achadas;
  } casos[] = {
      {"sao joao", {"Padaria São João"}},
      {"  SÃO  ", {"Padaria São João"}},
      {"acougue", {"Açougue Boi Bom"}},
      {"café", {"Cafe Bom"}},
      {"bom", {"Açougue Boi Bom", "Cafe Bom"}},
      {"ITALIA", {"Gelateria Itália"}},
      {"", kNomes},
      {"zzz", {}},
  };
  // The names are folded once up front; FiltrarLojas receives only folded text on both sides.
  std::vector<std::string> dobrados;
  for (const std::string &n : kNomes)
    dobrados.push_back(DobrarBusca(n));
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.busca);
    std::vector<std::string> achadas;
    // FiltrarLojas returns indices into the list it was given, and those indices line up with
    // kNomes.
    for (int i : FiltrarLojas(dobrados, DobrarBusca(c.busca)))
      achadas.push_back(kNomes[size_t(i)]);
    EXPECT_EQ(achadas, c.achadas);
  }
}

TEST_F(Escolha, AbreNaLojaDoCaixaEAcompanhaABusca) {
  TFormEscolha f(kIds, kNomes, "l7");
  // Ten stores and no search yet, so the count is the full list with the plural label.
  EXPECT_EQ(f.TextoContagem(), "10 LOJAS");
  EXPECT_EQ(NomeSelecionado(f), "Padaria São João");
  // A linha selecionada cabe inteira na área da lista.
  const TRect l = GeometriaEscolha().Lista;
  // The scroll must keep row 7 completely inside the list area: its top is not above Rolagem, and
  // its bottom (7 × kPassoLoja + kLinhaLoja) is not below Rolagem plus the area's height.
  EXPECT_LE(f.Rolagem, 7 * kPassoLoja);
  EXPECT_GE(f.Rolagem + (l.Bottom - l.Top), 7 * kPassoLoja + kLinhaLoja);

  // Once a search is typed, selection moves to the first match and the scroll returns to the top.
  Digitar(f, "bom");
  EXPECT_EQ(f.TextoContagem(), "2 LOJAS");
  EXPECT_EQ(NomeSelecionado(f), "Açougue Boi Bom"); // com busca: a primeira
  EXPECT_EQ(f.Rolagem, 0);
  // Each backspace removes one character, so three of them clear the ASCII "bom".
  for (int i = 0; i < 3; ++i)
    Tecla(f, plat::VK_BACK);
  Digitar(f, "boi");
  // A single match uses the singular label.
  EXPECT_EQ(f.TextoContagem(), "1 LOJA");
  // Apagando tudo volta à loja do caixa.
  for (int i = 0; i < 3; ++i)
    Tecla(f, plat::VK_BACK);
  EXPECT_EQ(f.Busca, "");
  // An empty search selects the register's own store again, not the first row.
  EXPECT_EQ(NomeSelecionado(f), "Padaria São João");

  // A loja do caixa fora da lista: a busca vazia fica na primeira linha.
  TFormEscolha outra(kIds, kNomes, "loja-que-saiu");
  // An id that is not in the list, or an empty id, falls back to row 0.
  EXPECT_EQ(outra.Selecionada, 0);
  TFormEscolha sem(kIds, kNomes, "");
  EXPECT_EQ(sem.Selecionada, 0);
}

TEST_F(Escolha, BuscaSemResultadoNaoEscolheLojaEscondida) {
  TFormEscolha f(kIds, kNomes, "l7");
  Digitar(f, "zzz");
  EXPECT_TRUE(f.Visiveis.empty());
  // With no visible rows, Selecionada is -1, which is why NomeSelecionado must handle the negative
  // value.
  EXPECT_EQ(f.Selecionada, -1);
  EXPECT_EQ(f.TextoContagem(), "0 LOJAS");
  // All attempts run in order on the same form. After each one it must still be open with nothing
  // chosen, so the checks add up across attempts.
  const std::vector<std::pair<const char *, std::function<void()>>> tentativas = {
      {"Enter", [&] { Tecla(f, plat::VK_RETURN); }},
      {"Entrar na loja", [&] { Clicar(f, Meio(GeometriaEscolha().Entrar)); }},
      {"setas",
       [&] {
         Tecla(f, plat::VK_DOWN);
         Tecla(f, plat::VK_NEXT);
         Tecla(f, plat::VK_RETURN);
       }},
      {"clique onde havia linha", [&] { Clicar(f, Linha(f, 0)); }},
  };
  for (const auto &[nome, fazer] : tentativas) {
    SCOPED_TRACE(nome);
    fazer();
    EXPECT_FALSE(f.Fechada);
    EXPECT_EQ(f.Escolhida, -1);
  }
  std::vector<std::string> textos;
  // The drawn-text collector is set only for this render. It is cleared right after, so later
  // drawing never writes into this local vector once it is gone.
  DefinirTextosDesenhados(&textos);
  f.Modal.Window().RenderOffscreen();
  DefinirTextosDesenhados(nullptr);
  // The empty-result message repeats the query inside curly quotes.
  EXPECT_NE(std::find(textos.begin(), textos.end(), "Nenhuma loja com “zzz”."), textos.end());
}

TEST_F(Escolha, Teclas) {
  // Every case starts from a fresh form opened on "l7", so the selection starts at index 7.
  struct Caso {
    const char *nome;
    std::function<void(TFormEscolha &)> teclas;
    std::string selecionada; // depois das teclas
    int escolhida;           // -1 = nenhuma
    bool fechada;
  };
  // Expected moves: Down goes to 8, Up to 6, Page Up jumps six rows (7 to 1), and Page Down and
  // Page Up stop at 9 and 0. In "busca, seta e Enter" the matches are [0, 2]. The second Down
  // stays on the last match, and Escolhida reports original index 2, not visible position 1.
  const std::vector<Caso> casos = {
      {"Enter escolhe a do caixa", [](TFormEscolha &f) { Tecla(f, plat::VK_RETURN); }, "Padaria São João", 7, true},
      {"Esc cancela", [](TFormEscolha &f) { Tecla(f, plat::VK_ESCAPE); }, "Padaria São João", -1, true},
      {"seta para baixo", [](TFormEscolha &f) { Tecla(f, plat::VK_DOWN); }, "Quitanda Verde", -1, false},
      {"seta para cima", [](TFormEscolha &f) { Tecla(f, plat::VK_UP); }, "Gelateria Itália", -1, false},
      {"Page Down para na última",
       [](TFormEscolha &f) {
         Tecla(f, plat::VK_NEXT);
         Tecla(f, plat::VK_NEXT);
       },
       "Restaurante Sol", -1, false},
      {"Page Up seis acima", [](TFormEscolha &f) { Tecla(f, plat::VK_PRIOR); }, "Bar do Zé", -1, false},
      {"Page Up duas vezes para na primeira",
       [](TFormEscolha &f) {
         Tecla(f, plat::VK_PRIOR);
         Tecla(f, plat::VK_PRIOR);
       },
       "Açougue Boi Bom", -1, false},
      {"busca e Enter",
       [](TFormEscolha &f) {
         Digitar(f, "farmacia");
         Tecla(f, plat::VK_RETURN);
       },
       "Farmácia Vida", 5, true},
      {"busca, seta e Enter",
       [](TFormEscolha &f) {
         Digitar(f, "bom");
         Tecla(f, plat::VK_DOWN);
         Tecla(f, plat::VK_DOWN);
         Tecla(f, plat::VK_RETURN);
       },
       "Cafe Bom", 2, true},
      {"controles não entram na busca",
       [](TFormEscolha &f) {
         // Control characters that arrive as text (Enter, Esc, backspace) neither edit the search
         // nor act as keys.
         f.KeyPress("\r");
         f.KeyPress("\x1b");
         f.KeyPress("\b");
       },
       "Padaria São João", -1, false},
  };
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.nome);
    TFormEscolha f(kIds, kNomes, "l7");
    c.teclas(f);
    EXPECT_EQ(NomeSelecionado(f), c.selecionada);
    EXPECT_EQ(f.Escolhida, c.escolhida);
    EXPECT_EQ(f.Fechada, c.fechada);
    // A linha selecionada sempre à vista.
    const TRect l = GeometriaEscolha().Lista;
    // Whatever the keys did, the selected row stays fully in view. This is the same bound as at
    // opening, applied after every case.
    EXPECT_LE(f.Rolagem, f.Selecionada * kPassoLoja);
    EXPECT_GE(f.Rolagem + (l.Bottom - l.Top), f.Selecionada * kPassoLoja + kLinhaLoja);
  }
}

TEST_F(Escolha, BuscaDeNoMaximo40BytesEBackspaceTiraUmCaractereInteiro) {
  TFormEscolha f(kIds, kNomes, "");
  // "são" is 4 bytes. The first backspace removes "o", and the second removes both bytes of "ã".
  Digitar(f, "são");
  EXPECT_EQ(f.Busca, "são");
  Tecla(f, plat::VK_BACK);
  EXPECT_EQ(f.Busca, "sã");
  Tecla(f, plat::VK_BACK);
  EXPECT_EQ(f.Busca, "s");
  Digitar(f, std::string(45, 'a'));
  // Typing past the limit stops at kBuscaMaxBytes. The extra letters are dropped, not the earlier
  // text.
  EXPECT_EQ(f.Busca.size(), kBuscaMaxBytes);
  // Com 39 bytes ainda entra um caractere de dois bytes (41 no fim); com 40, mais nada.
  f.Busca = std::string(39, 'a');
  // The limit is checked before a character is added, so at 39 bytes a two-byte character still
  // fits and the search reaches 41 bytes. At that size nothing more is accepted.
  Digitar(f, "ã");
  EXPECT_EQ(f.Busca.size(), 41u);
  Digitar(f, "b");
  EXPECT_EQ(f.Busca.size(), 41u);
}

TEST_F(Escolha, CliquesERoda) {
  // Copied once so the lambdas below can capture the button rectangles by reference.
  const TGeometriaEscolha g = GeometriaEscolha();
  struct Caso {
    const char *nome;
    std::function<void(TFormEscolha &)> fazer;
    int selecionada, escolhida;
    bool fechada;
  };
  // Every case starts on a form opened with no register store, so the selection starts at row 0.
  const std::vector<Caso> casos = {
      {"clique numa linha seleciona", [](TFormEscolha &f) { Clicar(f, Linha(f, 1)); }, 1, -1, false},
      {"clique duplo escolhe",
       [](TFormEscolha &f) {
         Clicar(f, Linha(f, 1));
         // A second click on the same row 200 ms later counts as a double click and chooses the
         // row. The 900 ms case below is too slow and only selects.
         plat::test_clock::Advance(200);
         Clicar(f, Linha(f, 1));
       },
       1, 1, true},
      {"dois cliques demorados só selecionam",
       [](TFormEscolha &f) {
         Clicar(f, Linha(f, 1));
         plat::test_clock::Advance(900);
         Clicar(f, Linha(f, 1));
       },
       1, -1, false},
      {"cliques rápidos em linhas diferentes não escolhem",
       [](TFormEscolha &f) {
         // Two quick clicks on different rows are not a double click; the second click just moves
         // the selection.
         Clicar(f, Linha(f, 1));
         Clicar(f, Linha(f, 2));
       },
       2, -1, false},
      {"a folga entre linhas não é linha",
       [](TFormEscolha &f) {
         const TRect l = GeometriaEscolha().Lista;
         // A point two pixels below row 0's painted height falls in the gap before row 1, so the
         // selection stays at 0.
         Clicar(f, {l.Left + 40, l.Top + kLinhaLoja + 2});
       },
       0, -1, false},
      {"Entrar na loja escolhe a selecionada",
       [&](TFormEscolha &f) {
         Clicar(f, Linha(f, 3));
         // The full second keeps the "Entrar" click from pairing with the row click.
         plat::test_clock::Advance(1000);
         Clicar(f, Meio(g.Entrar));
       },
       3, 3, true},
      {"Cancelar", [&](TFormEscolha &f) { Clicar(f, Meio(g.Cancelar)); }, 0, -1, true},
      {"fechar", [&](TFormEscolha &f) { Clicar(f, Meio(g.Fechar)); }, 0, -1, true},
      {"fechar pelo sistema", [](TFormEscolha &f) { f.Modal.Window().Close(); }, 0, -1, true},
      {"botão direito numa linha nada faz",
       [](TFormEscolha &f) {
         auto [x, y] = Linha(f, 2);
         // A right click on a row changes neither the selection nor the choice.
         f.MouseDown(plat::MouseButton::Right, x, y, {});
       },
       0, -1, false},
  };
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.nome);
    TFormEscolha f(kIds, kNomes, "");
    c.fazer(f);
    EXPECT_EQ(f.Selecionada, c.selecionada);
    EXPECT_EQ(f.Escolhida, c.escolhida);
    EXPECT_EQ(f.Fechada, c.fechada);
    // The frozen clock keeps running across cases, so a 2 s gap keeps one case's last click from
    // pairing with the next case's first.
    plat::test_clock::Advance(2000);
  }

  // A roda: 62 pixels por entalhe, entre 0 e a altura da lista menos a área.
  TFormEscolha f(kIds, kNomes, "");
  // The maximum scroll is the height of all ten rows minus the visible list height.
  const int maxima = 10 * kPassoLoja - (g.Lista.Bottom - g.Lista.Top);
  struct Giro {
    int delta, rolagem;
  } giros[] = {{120, 0}, {-120, 62}, {-240, 186}, {-600, maxima}, {120, maxima - 62}, {1200, 0}};
  for (const Giro &r : giros) {
    f.MouseWheel(r.delta, 100, 300);
    EXPECT_EQ(f.Rolagem, r.rolagem) << r.delta;
  }
  // Rolada, a linha sob o ponteiro é a que aparece ali.
  f.MouseWheel(-120, 100, 300);
  EXPECT_EQ(f.LinhaEm(Linha(f, 4).first, Linha(f, 4).second), 4);
  Clicar(f, Linha(f, 4));
  EXPECT_EQ(f.Selecionada, 4);

  // A mão sobre as linhas e os botões.
  const std::vector<std::pair<std::pair<int, int>, bool>> pontos = {
      {Linha(f, 4), true},    {Meio(g.Entrar), true}, {Meio(g.Cancelar), true},
      {Meio(g.Fechar), true}, {Meio(g.Busca), false}, {Meio(g.Pergunta), false}};
  // The hand cursor appears over rows and the three buttons, but not over the search field or the
  // question text.
  for (const auto &[p, mao] : pontos) {
    f.MouseMove(p.first, p.second);
    EXPECT_EQ(f.Modal.Window().CurrentCursor() == plat::Cursor::Hand, mao) << p.first << "," << p.second;
  }
}

TEST_F(Escolha, DesenhoDaJanela) {
  TFormEscolha f(kIds, kNomes, "l7");
  std::vector<std::string> textos;
  DefinirTextosDesenhados(&textos);
  auto tela = f.Modal.Window().RenderOffscreen();
  DefinirTextosDesenhados(nullptr);
  // Rendered off-screen at the window's fixed size, with no display needed.
  EXPECT_EQ(tela->Width(), 480);
  EXPECT_EQ(tela->Height(), 600);
  EXPECT_EQ(f.Modal.Window().Caption(), "Tarvio");
  for (const char *t :
       {"MODO SUPORTE", "Em qual loja você vai entrar?", "Você entra como suporte. Ao sair, a loja é solta.",
        "Buscar loja…", "10 LOJAS", "ESTE CAIXA", "Cancelar", "Entrar na loja", "Padaria São João"})
    EXPECT_NE(std::find(textos.begin(), textos.end(), t), textos.end()) << t;
  // Só as linhas à vista são pintadas.
  EXPECT_EQ(std::find(textos.begin(), textos.end(), "Açougue Boi Bom"), textos.end());
  // The top-left corner pixel is not white, while the pixel at the top centre is.
  EXPECT_NE(tela->PixelAt(2, 2) & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_EQ(tela->PixelAt(240, 2) & 0xFFFFFF, 0xFFFFFFu);
}

} // namespace
