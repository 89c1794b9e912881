// O seletor de cliente: o filtro (nomes, documento, celular só com quatro dígitos, letras que desligam os dígitos),
// os limites de linhas e do termo, as teclas e a lista que muda por baixo (a sincronia).
#include "tools/uclientepick.h"

#include "data/uclientes.h"
#include "platform/app.h"
#include "platform/canvas.h"
#include "platform/keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TCliente Cli(const std::string &id, const std::string &nome, const std::string &fantasia, const std::string &doc,
             const std::string &fone, double limite = 0) {
  TCliente c;
  c.id = id;
  c.nome = nome;
  c.nome_fantasia = fantasia;
  c.cpf_cnpj = doc;
  c.contato = fone;
  c.limite_credito = limite;
  return c;
}

class Seletor : public ::testing::Test {
protected:
  TPainelClientePick p;
  std::vector<std::pair<bool, int>> escolhas;
  int novos = 0, consumidor = 0;

  void SetUp() override {
    plat::app::InitializeHeadless();
    DefinirClientes(
        {Cli("c0", "Maria Souza", "", "52998224725", "11900001111", 100),
         Cli("c1", "João Pereira", "Padaria Sol", "11222333000181", "11912341234"),
         Cli("c2", "Solange Lima", "", "", "21955556666"), Cli("c3", "Ana Três", "Padaria 3 Irmãos", "", "")},
        {TFuncCarteira{"f0", "Solano Func", "11234567890", 300, 0}, TFuncCarteira{"f1", "Sem Limite", "", 0, 0}},
        "loja", "");
    p.OnEscolher = [this](bool f, int i) { escolhas.emplace_back(f, i); };
    p.OnNovoCliente = [this] { ++novos; };
    p.OnConsumidor = [this] { ++consumidor; };
    p.Abrir();
  }
  void TearDown() override { LimparClientes(); }
  void Digitar(const std::string &t) {
    p.Termo.clear();
    // Um caractere UTF-8 inteiro por vez, como a janela entrega.
    for (size_t i = 0; i < t.size();) {
      size_t n = 1;
      while (i + n < t.size() && (static_cast<unsigned char>(t[i + n]) & 0xC0) == 0x80)
        ++n;
      p.KeyPress(t.substr(i, n));
      i += n;
    }
  }
  std::vector<std::string> Linhas() const {
    std::vector<std::string> r;
    for (const auto &l : p.Linhas)
      r.push_back(l.Funcionario ? Funcionarios()[l.Indice].id : Clientes()[l.Indice].id);
    return r;
  }
};

TEST_F(Seletor, Filtro) {
  using V = std::vector<std::string>;
  struct Caso {
    const char *termo;
    V esperado;
  } casos[] = {
      {"", V{"f0", "c0", "c1", "c2", "c3"}}, // vazio: só carteiras com limite; todos os clientes
      {"sol", V{"f0", "c1", "c2"}},          // nome ou nome fantasia, sem acento
      {"SOL  padaria", V{"c1"}},             // duas palavras em qualquer ordem
      {"joao", V{"c1"}},
      {"1234", V{"f0", "c1"}},       // documento do funcionário e celular do cliente
      {"123", V{"f0"}},              // com três dígitos o celular não conta
      {"2998", V{"c0"}},             // documento do cliente
      {"Padaria 3 Irmãos", V{"c3"}}, // com letra, os dígitos não listam documentos com 3
      {"xyz", V{}},
  };
  for (const auto &c : casos) {
    SCOPED_TRACE(c.termo);
    Digitar(c.termo);
    EXPECT_EQ(Linhas(), c.esperado);
  }
}

TEST_F(Seletor, LimitesDeLinhasEDoTermo) {
  std::vector<TCliente> cs;
  for (int i = 0; i < 80; ++i)
    cs.push_back(Cli("c" + std::to_string(i), "Cliente " + std::to_string(i), "", "", ""));
  std::vector<TFuncCarteira> fs;
  for (int i = 0; i < 40; ++i)
    fs.push_back(TFuncCarteira{"f" + std::to_string(i), "Func", "", 10, 0});
  DefinirClientes(cs, fs, "loja", "");
  p.Filtrar();
  EXPECT_EQ(p.Linhas.size(), 80u); // 30 + 50
  // O termo: só caracteres de se digitar, até 60 bytes, nunca meio caractere.
  p.Termo.clear();
  p.KeyPress("\x01");
  p.KeyPress("\x7f");
  p.KeyPress("\x80");
  EXPECT_EQ(p.Termo, "");
  for (int i = 0; i < 59; ++i)
    p.KeyPress("a");
  p.KeyPress("ã"); // 2 bytes: passaria de 60
  EXPECT_EQ(p.Termo.size(), 59u);
  p.KeyPress("b");
  EXPECT_EQ(p.Termo.size(), 60u);
  p.KeyDown(plat::VK_BACK);
  p.KeyPress("é");
  EXPECT_EQ(p.Termo.size(), 59u); // "é" não cabe: 59 + 2 > 60
  p.Termo = "sã";
  p.KeyDown(plat::VK_BACK);
  EXPECT_EQ(p.Termo, "s");
}

TEST_F(Seletor, TeclasEListaQueMudaPorBaixo) {
  Digitar("sol");
  p.KeyDown(plat::VK_DOWN);
  p.KeyDown(plat::VK_DOWN);
  p.KeyDown(plat::VK_DOWN); // não passa da última
  EXPECT_EQ(p.Selecionado, 2);
  p.KeyDown(plat::VK_RETURN);
  ASSERT_EQ(escolhas.size(), 1u);
  EXPECT_EQ(escolhas[0], std::make_pair(false, 2));
  EXPECT_FALSE(p.Visivel);

  // Sem linha, Enter pede o cadastro.
  p.Abrir();
  Digitar("ninguém");
  p.KeyDown(plat::VK_RETURN);
  EXPECT_EQ(novos, 1);

  // A sincronia trocou as listas com o painel aberto: as posições velhas não valem; ele filtra de novo.
  p.Abrir();
  Digitar("sol");
  DefinirClientes({Cli("z", "Outro", "", "", "")}, {}, "loja", "");
  p.KeyDown(plat::VK_RETURN);
  EXPECT_EQ(escolhas.size(), 1u); // nada escolhido com índice velho
  EXPECT_EQ(novos, 2);            // e sem linha, Enter vai ao cadastro

  // A pintura deixa os retângulos que o clique usa.
  p.Abrir();
  auto c = plat::Canvas::Offscreen(1366, 768);
  p.Paint(*c, 1366, 768);
  ASSERT_FALSE(p.RetLinhas.empty());
  p.MouseDown(p.RetConsumidor.Left + 5, p.RetConsumidor.Top + 5);
  EXPECT_EQ(consumidor, 1);
  EXPECT_EQ(FormatarDocumento(""), "sem documento");
  EXPECT_EQ(FormatarDocumento("11222333000181"), "11.222.333/0001-81");
  EXPECT_EQ(FormatarDocumento("123"), "123");
}

} // namespace
