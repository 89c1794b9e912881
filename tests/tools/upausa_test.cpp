#include "tools/upausa.h"

#include "../comum/pasta_dados_teste.h"
#include "core/upasta.h"
#include "platform/app.h"
#include "platform/canvas.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/keys.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

TVendaPausada Venda(int64_t id, const std::string &cliente = "", double total = 10) {
  TVendaPausada v;
  v.id = id;
  v.hora = "14:00:0" + std::to_string(id % 10);
  v.n = 1;
  v.total = total;
  v.cliente = cliente;
  v.itens = R"([{"id":"p1","c":"789","d":"Leite","u":"UN","q":1,"p":)" + std::to_string(total) + "}]";
  return v;
}

class PausaTeste : public ::testing::Test {
protected:
  TPastaDadosTeste pasta;
  TPainelPausa painel;
  std::vector<int> retomadas;

  void SetUp() override {
    plat::app::InitializeHeadless();
    plat::test_clock::Freeze(5'000'000, plat::EncodeDateTime(2025, 3, 10, 14, 0, 0));
    painel.GravarArquivo = true;
    painel.AoRetomar = [this](int i) { retomadas.push_back(i); };
    painel.Carregar("v1");
  }
  void TearDown() override { plat::test_clock::Release(); }

  static std::string Ler(const std::string &caminho) {
    std::string s;
    plat::ReadFile(caminho, s);
    return s;
  }
  static void Escrever(const std::string &caminho, const std::string &texto) {
    ASSERT_TRUE(plat::WriteFileAtomic(caminho, texto));
  }
  // Os arquivos que a pasta de dados tem com esse começo de nome.
  static std::vector<std::string> Arquivos(const std::string &comeco) {
    std::vector<std::string> r;
    for (const auto &e : fs::directory_iterator(PastaDados()))
      if (e.path().filename().string().rfind(comeco, 0) == 0)
        r.push_back(e.path().filename().string());
    return r;
  }
  void Pintar() {
    auto c = plat::Canvas::Offscreen(1024, 768);
    painel.Paint(*c, 1024, 768);
  }
  static void Centro(const TRect &r, int &x, int &y) {
    x = (r.Left + r.Right) / 2;
    y = (r.Top + r.Bottom) / 2;
  }
};

TEST_F(PausaTeste, GravaERecarregaNaOrdemComAsChavesDoArquivo) {
  EXPECT_FALSE(plat::FileExists(ArquivoPausa("v1")));
  ASSERT_TRUE(painel.Adicionar(Venda(1)));
  ASSERT_TRUE(painel.Adicionar(Venda(2, "Maria — CPF 529.982.247-25", 12.5)));
  ASSERT_TRUE(painel.Adicionar(Venda(3)));

  // O arquivo: um array, a mais antiga primeiro, as chaves nesta ordem, "itens" como texto.
  const auto j = nlohmann::ordered_json::parse(Ler(ArquivoPausa("v1")));
  ASSERT_TRUE(j.is_array());
  ASSERT_EQ(j.size(), 3u);
  std::vector<std::string> chaves;
  for (auto it = j[1].begin(); it != j[1].end(); ++it)
    chaves.push_back(it.key());
  EXPECT_EQ(chaves, (std::vector<std::string>{"id", "hora", "n", "total", "cliente", "itens"}));
  EXPECT_TRUE(j[1]["itens"].is_string());
  EXPECT_FALSE(plat::FileExists(ArquivoPausa("v1") + ".tmp"));

  TPainelPausa outro;
  outro.Carregar("v1");
  ASSERT_EQ(outro.Quantidade(), 3);
  const TVendaPausada &v = outro.Lista[1];
  EXPECT_EQ(v.id, 2);
  EXPECT_EQ(v.hora, "14:00:02");
  EXPECT_EQ(v.n, 1);
  EXPECT_DOUBLE_EQ(v.total, 12.5);
  EXPECT_EQ(v.cliente, "Maria — CPF 529.982.247-25");
  EXPECT_EQ(v.itens, Venda(2, "", 12.5).itens);
  EXPECT_EQ(outro.Lista[0].id, 1);
  EXPECT_EQ(outro.Lista[2].id, 3);
}

TEST_F(PausaTeste, RemoverTiraUmaSelecionaAUltimaEApagaOArquivoNoFim) {
  for (int i = 1; i <= 3; ++i)
    painel.Adicionar(Venda(i));
  painel.Selecionado = 0;
  ASSERT_TRUE(painel.Remover(1));
  ASSERT_EQ(painel.Quantidade(), 2);
  EXPECT_EQ(painel.Lista[0].id, 1);
  EXPECT_EQ(painel.Lista[1].id, 3);
  EXPECT_EQ(painel.Selecionado, 1);

  // Índice fora da lista não mexe em nada.
  painel.Remover(2);
  painel.Remover(-1);
  EXPECT_EQ(painel.Quantidade(), 2);

  TPainelPausa outro;
  outro.Carregar("v1");
  ASSERT_EQ(outro.Quantidade(), 2);
  EXPECT_EQ(outro.Lista[1].id, 3);

  painel.Remover(0);
  painel.Remover(0);
  EXPECT_EQ(painel.Quantidade(), 0);
  EXPECT_FALSE(plat::FileExists(ArquivoPausa("v1")));
}

TEST_F(PausaTeste, SemGravarArquivoNadaVaiParaODisco) {
  painel.GravarArquivo = false;
  painel.Adicionar(Venda(1));
  EXPECT_EQ(painel.Quantidade(), 1);
  EXPECT_TRUE(Arquivos("pausa-").empty());
}

TEST_F(PausaTeste, UmArquivoPorVendedorComONomeSeguro) {
  struct Caso {
    std::string chave, arquivo;
  };
  const std::vector<Caso> casos = {
      {"v1", "pausa-v1.json"},
      {"", "pausa-anon.json"},
      {"0b5e-AZ_z9", "pausa-0b5e-AZ_z9.json"},
      {"../../etc/x", "pausa-______etc_x.json"},
      {"a b/c.d", "pausa-a_b_c_d.json"},
      {"ção", "pausa-__o.json"},
  };
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.chave);
    EXPECT_EQ(ArquivoPausa(c.chave), PastaDados() + c.arquivo);
  }

  // Cada vendedor só vê as suas; o arquivo de quem saiu fica no disco até voltar.
  painel.Adicionar(Venda(1));
  TPainelPausa anonimo;
  anonimo.GravarArquivo = true;
  anonimo.Carregar("");
  EXPECT_EQ(anonimo.Quantidade(), 0);
  anonimo.Adicionar(Venda(7));
  anonimo.Adicionar(Venda(8));
  EXPECT_TRUE(plat::FileExists(PastaDados() + "pausa-anon.json"));
  painel.Carregar("v1");
  ASSERT_EQ(painel.Quantidade(), 1);
  EXPECT_EQ(painel.Lista[0].id, 1);
  painel.Carregar("");
  EXPECT_EQ(painel.Quantidade(), 2);
  // Uma chave que tentasse sair da pasta de dados fica nela.
  TPainelPausa esperto;
  esperto.GravarArquivo = true;
  esperto.Carregar("../fora");
  esperto.Adicionar(Venda(9));
  EXPECT_TRUE(plat::FileExists(PastaDados() + "pausa-___fora.json"));
}

TEST_F(PausaTeste, ArquivoIlegivelDaListaVaziaEVaiParaOLado) {
  struct Caso {
    const char *nome;
    std::string texto;
  };
  const std::vector<Caso> casos = {
      {"objeto em vez de array", R"({"id":1})"},
      {"json quebrado", R"([{"id":1,"hora":"10:00)"},
      {"vazio", ""},
      {"elemento que não é objeto", R"([{"id":1},2])"},
      {"id de outro tipo", R"([{"id":"um","itens":"[]"}])"},
      {"itens que não é texto", R"([{"id":1,"itens":[]}])"},
      {"bytes que não são UTF-8", "[{\"id\":1,\"cliente\":\"Jo\xE3o\"}]"},
      // Números que não cabem no inteiro do campo: nunca um valor inventado.
      {"id 1e19", R"([{"id":1e19,"itens":"[]"}])"},
      {"n 3e9", R"([{"n":3e9,"itens":"[]"}])"},
      {"n inteiro grande demais", R"([{"n":3000000000,"itens":"[]"}])"},
      {"id de 38 algarismos", R"([{"id":12345678901234567890123456789012345678,"itens":"[]"}])"},
      {"id com fração", R"([{"id":1.5,"itens":"[]"}])"},
  };
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.nome);
    fs::remove_all(PastaDados());
    const std::string caminho = ArquivoPausa("v1");
    Escrever(caminho, c.texto);
    painel.Lista.push_back(Venda(99)); // o que havia na memória some com a carga
    painel.Carregar("v1");
    EXPECT_EQ(painel.Quantidade(), 0);
    // O arquivo ruim não é sobrescrito pela próxima pausa: fica ao lado, do jeito que estava.
    EXPECT_FALSE(plat::FileExists(caminho));
    const auto lado = Arquivos("pausa-v1.json.corrompido-");
    ASSERT_EQ(lado.size(), 1u);
    EXPECT_EQ(Ler(PastaDados() + lado[0]), c.texto);
    ASSERT_TRUE(painel.Adicionar(Venda(1)));
    EXPECT_EQ(Ler(PastaDados() + lado[0]), c.texto);
  }
}

TEST_F(PausaTeste, CamposQueFaltamValemOPadrao) {
  Escrever(ArquivoPausa("v1"), R"([{}, {"id": 5, "total": 3, "cliente": null}])");
  painel.Carregar("v1");
  ASSERT_EQ(painel.Quantidade(), 2);
  EXPECT_EQ(painel.Lista[0].id, 0);
  EXPECT_EQ(painel.Lista[0].hora, "");
  EXPECT_EQ(painel.Lista[0].n, 0);
  EXPECT_EQ(painel.Lista[0].total, 0);
  EXPECT_EQ(painel.Lista[0].itens, "[]");
  EXPECT_EQ(painel.Lista[1].id, 5);
  EXPECT_DOUBLE_EQ(painel.Lista[1].total, 3);
  EXPECT_EQ(painel.Lista[1].cliente, "");
}

TEST_F(PausaTeste, FalhaAoGravarMantemOArquivoAnteriorEAVendaNaLista) {
  painel.Adicionar(Venda(1));
  const std::string antes = Ler(ArquivoPausa("v1"));
  // Uma pasta no lugar do temporário: a gravação falha sem tocar no arquivo.
  ASSERT_TRUE(plat::ForceDirectories(ArquivoPausa("v1") + ".tmp"));
  EXPECT_FALSE(painel.Adicionar(Venda(2)));
  EXPECT_EQ(painel.Quantidade(), 2);
  EXPECT_EQ(Ler(ArquivoPausa("v1")), antes);
  EXPECT_FALSE(painel.Remover(0));
  EXPECT_EQ(Ler(ArquivoPausa("v1")), antes);
}

TEST_F(PausaTeste, AbrirSoComVendasNaMaisNova) {
  painel.Abrir();
  EXPECT_FALSE(painel.Visivel);
  for (int i = 1; i <= 3; ++i)
    painel.Adicionar(Venda(i));
  painel.Rolagem = 200;
  painel.Abrir();
  EXPECT_TRUE(painel.Visivel);
  EXPECT_EQ(painel.Selecionado, 2);
  EXPECT_EQ(painel.Rolagem, 0);
}

TEST_F(PausaTeste, Teclas) {
  for (int i = 1; i <= 3; ++i)
    painel.Adicionar(Venda(i));
  struct Caso {
    const char *nome;
    std::vector<int> teclas;
    int selecionado;
    bool visivel;
    std::vector<int> retomadas;
  };
  using namespace plat;
  const std::vector<Caso> casos = {
      {"Enter retoma a selecionada", {VK_RETURN}, 2, true, {2}},
      {"Esc fecha", {VK_ESCAPE}, 2, false, {}},
      {"para cima até a primeira", {VK_UP, VK_UP, VK_UP, VK_UP}, 0, true, {}},
      {"para baixo não passa da última", {VK_DOWN}, 2, true, {}},
      {"sobe, desce e retoma", {VK_UP, VK_UP, VK_DOWN, VK_RETURN}, 1, true, {1}},
  };
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.nome);
    retomadas.clear();
    painel.Abrir();
    for (int t : c.teclas)
      EXPECT_TRUE(painel.KeyDown(t));
    EXPECT_EQ(painel.Selecionado, c.selecionado);
    EXPECT_EQ(painel.Visivel, c.visivel);
    EXPECT_EQ(retomadas, c.retomadas);
  }
  EXPECT_FALSE(painel.KeyDown(VK_F1 + 5));
  EXPECT_FALSE(painel.KeyDown('A'));
  // Enter sem seleção válida não chama ninguém.
  retomadas.clear();
  painel.Selecionado = 7;
  EXPECT_TRUE(painel.KeyDown(VK_RETURN));
  EXPECT_TRUE(retomadas.empty());
}

TEST_F(PausaTeste, CliqueDuploNoRelogioDeTeste) {
  for (int i = 1; i <= 3; ++i)
    painel.Adicionar(Venda(i));
  painel.Abrir();
  Pintar();
  ASSERT_EQ(painel.RetLinhas.size(), 3u);
  int x0, y0, x1, y1;
  Centro(painel.RetLinhas[0], x0, y0);
  Centro(painel.RetLinhas[1], x1, y1);

  struct Caso {
    const char *nome;
    int segundaLinha;
    uint64_t intervalo;
    std::vector<int> retomadas;
  };
  const std::vector<Caso> casos = {
      {"300 ms na mesma linha retoma", 0, 300, {0}},
      {"600 ms na mesma linha só seleciona", 0, 600, {}},
      {"450 ms já não é duplo", 0, 450, {}},
      {"outra linha logo depois só seleciona", 1, 100, {}},
  };
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.nome);
    retomadas.clear();
    painel.IndiceClique = -1;
    painel.MouseDown(x0, y0);
    EXPECT_EQ(painel.Selecionado, 0);
    plat::test_clock::Advance(c.intervalo);
    if (c.segundaLinha == 0)
      painel.MouseDown(x0, y0);
    else
      painel.MouseDown(x1, y1);
    EXPECT_EQ(retomadas, c.retomadas);
    if (c.retomadas.empty()) {
      EXPECT_EQ(painel.Selecionado, c.segundaLinha);
    }
    plat::test_clock::Advance(1000);
  }

  // O "×" fecha; um clique fora das linhas não faz nada.
  painel.MouseDown(painel.RetFechar.Left + 2, painel.RetFechar.Top + 2);
  EXPECT_FALSE(painel.Visivel);
}

// Um clique rápido depois de retomar, ou logo depois de reabrir a lista, não retoma outra venda: o último clique
// é esquecido ao retomar e ao abrir.
TEST_F(PausaTeste, CliqueDepoisDeRetomarOuReabrirNaoRetomaOutra) {
  for (int i = 1; i <= 3; ++i)
    painel.Adicionar(Venda(i));
  // A janela tira a retomada da lista, como faz de verdade: a linha 1 passa a ser outra venda.
  painel.AoRetomar = [this](int i) {
    retomadas.push_back(i);
    painel.Remover(i);
  };
  painel.Abrir();
  Pintar();
  int x, y;
  Centro(painel.RetLinhas[1], x, y);
  painel.MouseDown(x, y);
  plat::test_clock::Advance(100);
  painel.MouseDown(x, y);
  EXPECT_EQ(retomadas, std::vector<int>{1});
  plat::test_clock::Advance(100);
  painel.MouseDown(x, y); // agora é a venda 3 nessa linha
  EXPECT_EQ(retomadas, std::vector<int>{1});
  EXPECT_EQ(painel.Quantidade(), 2);

  // Fecha e reabre: o clique de antes do Esc não vale para o primeiro depois.
  painel.Fechar();
  painel.Abrir();
  plat::test_clock::Advance(100);
  painel.MouseDown(x, y);
  EXPECT_EQ(retomadas, std::vector<int>{1});
  EXPECT_EQ(painel.Selecionado, 1);
}

// O id é um inteiro de 64 bits no arquivo: comparado como texto, um valor acima de 2^53 volta exato.
TEST_F(PausaTeste, IdDe64BitsVoltaExato) {
  const std::vector<std::string> ids = {"9007199254740993", "63879624000123", "9223372036854775807"};
  for (const std::string &id : ids)
    painel.Adicionar(Venda(std::stoll(id)));
  const std::string texto = Ler(ArquivoPausa("v1"));
  for (const std::string &id : ids)
    EXPECT_NE(texto.find("\"id\":" + id + ","), std::string::npos) << id;
  TPainelPausa outro;
  outro.Carregar("v1");
  ASSERT_EQ(outro.Quantidade(), 3);
  for (size_t i = 0; i < ids.size(); ++i)
    EXPECT_EQ(std::to_string(outro.Lista[i].id), ids[i]);
}

TEST_F(PausaTeste, SelecionadaSempreInteiraERodaNaoPassaDoTopo) {
  for (int i = 1; i <= 20; ++i)
    painel.Adicionar(Venda(i));
  painel.Abrir(); // seleciona a 20ª, bem abaixo da faixa
  Pintar();
  ASSERT_EQ(painel.RetLinhas.size(), 20u);
  const TRect ultima = painel.RetLinhas[19];
  EXPECT_EQ(ultima.Bottom - ultima.Top, 68); // inteira
  EXPECT_LE(ultima.Bottom, 768 - 60);        // acima das dicas
  EXPECT_EQ(painel.RetLinhas[0].Bottom, 0);  // rolou para fora: o mouse não acerta
  auto c = plat::Canvas::Offscreen(1024, 768);
  painel.Paint(*c, 1024, 768);
  EXPECT_EQ(c->PixelAt(ultima.Left + 20, ultima.Top + 4) & 0xFFFFFF, 0xDCEFFBu);
  EXPECT_EQ(c->PixelAt(painel.RetLinhas[18].Left + 20, painel.RetLinhas[18].Top + 4) & 0xFFFFFF, 0xF0F8FDu);

  const int rolagem = painel.Rolagem;
  painel.MouseWheel(240);
  EXPECT_EQ(painel.Rolagem, rolagem - 148);
  painel.MouseWheel(100); // menos de 120 unidades não anda
  EXPECT_EQ(painel.Rolagem, rolagem - 148);
  painel.MouseWheel(120 * 100);
  EXPECT_EQ(painel.Rolagem, 0);
}

TEST_F(PausaTeste, ListaVaziaPintaSemLinhas) {
  painel.Visivel = true;
  Pintar();
  EXPECT_TRUE(painel.RetLinhas.empty());
  painel.MouseDown(900, 200); // nada para acertar
  EXPECT_TRUE(retomadas.empty());
}

// O texto "itens" é o que volta ao carrinho depois de um reinício: as chaves, a ordem e os números exatos, e de volta
// a mesma linha. Um nome com bytes que não são UTF-8 grava com U+FFFD em vez de perder a venda.
TEST(ItensPausa, TextoExatoEDeVolta) {
  struct Caso {
    const char *nome;
    std::vector<TLinhaVenda> linhas;
    std::string texto;
    std::vector<TLinhaVenda> lidas; // vazio: as mesmas linhas
  };
  const std::vector<Caso> casos = {
      {"sem linhas", {}, "[]", {}},
      {"com produto, em unidades",
       {{"p1", "7891000100103", "Leite Integral 1L", "UN", 4.99, 2}},
       R"([{"id":"p1","c":"7891000100103","d":"Leite Integral 1L","u":"UN","q":2.0,"p":4.99}])",
       {}},
      {"avulso por peso e aspas no nome, duas linhas",
       {{"", "0", "Queijo \"Prato\"", "KG", 59.9, 0.756}, {"p2", "", "Pão", "UN", 0.5, 10}},
       R"([{"id":"","c":"0","d":"Queijo \"Prato\"","u":"KG","q":0.756,"p":59.9},)"
       R"({"id":"p2","c":"","d":"Pão","u":"UN","q":10.0,"p":0.5}])",
       {}},
      {"nome que não é UTF-8",
       {{"p3", "12", "P\xC3\x28o", "UN", 1, 1}},
       R"([{"id":"p3","c":"12","d":"P)"
       "\xEF\xBF\xBD"
       R"((o","u":"UN","q":1.0,"p":1.0}])",
       {{"p3", "12", "P\xEF\xBF\xBD(o", "UN", 1, 1}}},
  };
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.nome);
    EXPECT_EQ(ItensPausa(c.linhas), c.texto);
    std::vector<TLinhaVenda> lidas;
    ASSERT_TRUE(LerItensPausa(c.texto, lidas));
    const std::vector<TLinhaVenda> &esperadas = c.lidas.empty() ? c.linhas : c.lidas;
    ASSERT_EQ(lidas.size(), esperadas.size());
    for (size_t i = 0; i < lidas.size(); ++i) {
      EXPECT_EQ(lidas[i].ProdutoId, esperadas[i].ProdutoId);
      EXPECT_EQ(lidas[i].Codigo, esperadas[i].Codigo);
      EXPECT_EQ(lidas[i].Nome, esperadas[i].Nome);
      EXPECT_EQ(lidas[i].Unidade, esperadas[i].Unidade);
      EXPECT_EQ(lidas[i].Quantidade, esperadas[i].Quantidade);
      EXPECT_EQ(lidas[i].Preco, esperadas[i].Preco);
    }
  }
}

// Chave que falta ou é null vale o padrão de cada campo (a unidade "UN" e a quantidade 1, não "" e 0); um texto ruim
// não mexe nas linhas de quem leu.
TEST(ItensPausa, PadroesELeituraRuim) {
  std::vector<TLinhaVenda> lidas;
  ASSERT_TRUE(LerItensPausa(R"([{}, {"id":null,"c":null,"d":null,"u":null,"q":null,"p":null}, {"p":2.5}])", lidas));
  ASSERT_EQ(lidas.size(), 3u);
  for (const TLinhaVenda &l : lidas) {
    EXPECT_EQ(l.ProdutoId + l.Codigo + l.Nome, "");
    EXPECT_EQ(l.Unidade, "UN");
    EXPECT_EQ(l.Quantidade, 1);
  }
  EXPECT_EQ(lidas[1].Preco, 0);
  EXPECT_EQ(lidas[2].Preco, 2.5);

  for (const char *ruim : {R"([{"q":"dois"}])", R"([{"u":7}])", "[1]", "{}", ""}) {
    SCOPED_TRACE(ruim);
    std::vector<TLinhaVenda> linhas = {{"p1", "789", "Leite", "UN", 4.99, 1}};
    EXPECT_FALSE(LerItensPausa(ruim, linhas));
    ASSERT_EQ(linhas.size(), 1u);
    EXPECT_EQ(linhas[0].Nome, "Leite");
  }
}

} // namespace
