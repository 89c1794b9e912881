// O campo de texto pintado à mão: edição por teclas, seleção, UTF-8, máscara e limite.
#include "core/ucampo.h"

#include <gtest/gtest.h>

using plat::ShiftState;

namespace {
struct Tecla {
  int vk;
  bool shift = false, ctrl = false;
};

TCampoTexto Campo(const std::string &texto) {
  TCampoTexto c;
  c.Focado = true;
  c.DefinirTexto(texto);
  return c;
}

void Apertar(TCampoTexto &c, std::initializer_list<Tecla> teclas) {
  for (const Tecla &t : teclas) {
    ShiftState s;
    s.shift = t.shift;
    s.ctrl = t.ctrl;
    c.KeyDown(t.vk, s);
  }
}
} // namespace

TEST(Campo, EdicaoPorTeclas) {
  using namespace plat;
  struct Caso {
    const char *oque, *inicial;
    std::vector<Tecla> teclas;
    const char *digitar, *esperado, *selecao;
  } casos[] = {
      {"backspace no fim", "abc", {{VK_BACK}}, "", "ab", ""},
      {"delete no começo", "abc", {{VK_HOME}, {VK_DELETE}}, "", "bc", ""},
      {"shift+esquerda seleciona e digitar troca", "abcd", {{VK_LEFT, true}, {VK_LEFT, true}}, "X", "abX", ""},
      {"shift+home seleciona tudo antes", "abcd", {{VK_LEFT}, {VK_HOME, true}}, "", "abcd", "abc"},
      {"seleção apagada por backspace", "abcd", {{VK_HOME}, {VK_END, true}, {VK_BACK}}, "", "", ""},
      {"esquerda com seleção recolhe no começo", "abcd", {{VK_LEFT, true}, {VK_LEFT}}, "Z", "abcZd", ""},
      {"acento é um caractere só", "pão", {{VK_LEFT}, {VK_BACK}}, "", "po", ""},
      {"emoji é um caractere só", "a😀b", {{VK_LEFT}, {VK_BACK}}, "", "ab", ""},
      {"backspace no começo não faz nada", "ab", {{VK_HOME}, {VK_BACK}}, "", "ab", ""},
      {"ctrl+a e digitar troca tudo", "senha", {{'A', false, true}}, "x", "x", ""},
  };
  for (const Caso &k : casos) {
    SCOPED_TRACE(k.oque);
    TCampoTexto c = Campo(k.inicial);
    for (const Tecla &t : k.teclas)
      Apertar(c, {t});
    if (*k.digitar)
      c.KeyPress(k.digitar);
    EXPECT_EQ(c.Texto(), k.esperado);
    EXPECT_EQ(c.Selecionado(), k.selecao);
  }
}

TEST(Campo, MascaraLimiteEControles) {
  TCampoTexto c = Campo("");
  c.Mascarado = true;
  c.KeyPress("s");
  c.KeyPress("ç");
  c.KeyPress("😀");
  EXPECT_EQ(c.Texto(), "sç😀");
  EXPECT_EQ(c.TextoVisivel(), "***"); // um "*" por caractere, não por byte
  // Controles não entram pelo KeyPress (Enter, Tab, Backspace chegam como caractere depois da tecla).
  for (const char *ctl : {"\r", "\t", "\b", "\x1b", "\x7f"})
    EXPECT_FALSE(c.KeyPress(ctl));
  EXPECT_EQ(c.Texto(), "sç😀");

  // Texto colado: quebras saem, UTF-8 quebrado sai, e o limite corta sem partir um caractere.
  TCampoTexto d = Campo("");
  d.MaxCaracteres = 5;
  d.Inserir("ab\r\ncã\xff\xfeo😀z");
  EXPECT_EQ(d.Texto(), "abcão");
  d.Inserir("mais");
  EXPECT_EQ(d.Texto(), "abcão");
  // Um login de 10 000 caracteres para no limite.
  TCampoTexto e = Campo("");
  e.Inserir(std::string(10000, '9'));
  EXPECT_EQ(e.Texto().size(), e.MaxCaracteres);
  // Sem foco, nada muda.
  TCampoTexto f = Campo("abc");
  f.Focado = false;
  EXPECT_FALSE(f.KeyDown(plat::VK_BACK, {}));
  EXPECT_FALSE(f.KeyPress("x"));
  EXPECT_EQ(f.Texto(), "abc");
}

TEST(Campo, PintaTextoLongoComCursorAVista) {
  auto tela = TCanvas::Offscreen(200, 40);
  PreencherRetangulo(*tela, {0, 0, 200, 40}, 0xFFFFFF);
  TCampoTexto c = Campo(std::string(300, 'W'));
  c.CorTexto = 0x000000;
  c.Paint(*tela, {10, 5, 190, 35});
  // O fim do texto (onde está o cursor) aparece; nada é pintado fora da caixa.
  int tinta = 0;
  for (int y = 5; y < 35; ++y)
    tinta += (tela->PixelAt(180, y) & 0xFFFFFF) != 0xFFFFFF;
  EXPECT_GT(tinta, 0);
  for (int y = 0; y < 40; ++y) {
    EXPECT_EQ(tela->PixelAt(195, y) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(tela->PixelAt(5, y) & 0xFFFFFF, 0xFFFFFFu);
  }
}
