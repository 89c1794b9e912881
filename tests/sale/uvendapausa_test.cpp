#include "ambiente_venda.h"

#include "core/upasta.h"
#include "data/uturno.h"
#include "platform/files.h"

#include <chrono>
#include <filesystem>
#include <set>

namespace {
using namespace plat;
namespace fs = std::filesystem;

// A janela depois do login do vendedor "v1", com o turno de hoje aberto: pausar, retomar e o F12.
class VendaPausaTeste : public AmbienteVendaLogada {
protected:
  void SetUp() override {
    AmbienteVendaLogada::SetUp();
    ASSERT_TRUE(AbrirTurno("001", 100));
  }

  // Uma janela nova, preparada como depois do login.
  TFormVenda &Entrar() {
    venda.reset();
    Abrir();
    venda->PrepararTela();
    return *venda;
  }
  static std::string Arquivo() { return PastaDados() + "pausa-v1.json"; }
  // Tudo o que há na fila de envio, com o conteúdo.
  static std::set<std::string> Fila() {
    std::set<std::string> r;
    for (const auto &e : fs::recursive_directory_iterator(PastaFila())) {
      std::string dados;
      plat::ReadFile(e.path().string(), dados);
      r.insert(e.path().string() + "\n" + dados);
    }
    return r;
  }
  // O carrinho como texto comparável: id|código|nome|unidade|quantidade|preço por linha.
  static std::vector<std::string> Linhas(const TFormVenda &v) {
    std::vector<std::string> r;
    for (const TItemVenda &l : v.Venda.Carrinho)
      r.push_back(l.ProdutoId + "|" + l.Codigo + "|" + l.Nome + "|" + l.Unidade + "|" + std::to_string(l.Quantidade) +
                  "|" + std::to_string(l.Preco));
    return r;
  }
  static TProduto Queijo() {
    TProduto p;
    p.id = "p3";
    p.codigo = "00123";
    p.nome = "Queijo Prato";
    p.preco = 59.90;
    p.vendido_por_peso = true;
    p.unidade = "KG";
    return p;
  }
};

TEST_F(VendaPausaTeste, PausaTresERetomaADoMeioExata) {
  TFormVenda &v = Entrar();
  ASSERT_FALSE(v.Abertura.Visivel);

  Lancar("7891000100103");
  Tecla(VK_F1 + 5);
  EXPECT_EQ(TFormVendaTeste::AvisoTexto(v), "Venda em pausa — F6 retoma");
  EXPECT_TRUE(v.Venda.Carrinho.empty());

  // A do meio: quantidade pelo prefixo, um pesado, um preço digitado e o CPF da venda.
  Lancar("3*7894900011517");
  v.AdicionarItem(Queijo(), 59.90, 0.756);
  Lancar("529.982.247-25");
  const std::vector<std::string> meio = Linhas(v);
  ASSERT_EQ(meio.size(), 2u);
  const double totalMeio = v.Venda.Total();
  Tecla(VK_F1 + 5);
  EXPECT_TRUE(v.Venda.Carrinho.empty());
  EXPECT_TRUE(v.Venda.Identidade.Documento.empty());

  Lancar("67890");
  Lancar("7891000100103");
  Tecla(VK_F1 + 5);
  ASSERT_EQ(v.Pausa.Quantidade(), 3);
  EXPECT_EQ(v.Pausa.Lista[1].n, 2);
  EXPECT_DOUBLE_EQ(v.Pausa.Lista[1].total, totalMeio);
  EXPECT_EQ(v.Pausa.Lista[0].hora, "14:00:00");
  // ms desde 1/1/0001 no momento da pausa.
  using namespace std::chrono;
  const int64_t dias = (sys_days(year(2025) / March / 10) - sys_days(year(1) / January / 1)).count();
  EXPECT_EQ(v.Pausa.Lista[0].id, dias * 86'400'000 + 14 * 3'600'000);

  // F6 com o carrinho vazio abre na mais nova; sobe uma e retoma.
  Tecla(VK_F1 + 5);
  ASSERT_TRUE(v.Pausa.Visivel);
  EXPECT_EQ(v.Pausa.Selecionado, 2);
  Tecla(VK_UP);
  Tecla(VK_RETURN);
  EXPECT_FALSE(v.Pausa.Visivel);
  EXPECT_EQ(Linhas(v), meio);
  EXPECT_DOUBLE_EQ(v.Venda.Total(), totalMeio);
  EXPECT_EQ(v.Venda.Identidade.TipoDocumento, "CPF");
  EXPECT_EQ(v.Venda.Identidade.Documento, "52998224725");
  EXPECT_TRUE(v.Venda.DaPausa); // cancelar item agora pede liberação
  EXPECT_EQ(v.Venda.Selecionado, 1);
  // Ficam duas, que passam a ser Pausa 1 e Pausa 2, com a mais nova selecionada.
  ASSERT_EQ(v.Pausa.Quantidade(), 2);
  EXPECT_EQ(v.Pausa.Lista[0].n, 1);
  EXPECT_EQ(v.Pausa.Lista[1].n, 2);
  EXPECT_EQ(v.Pausa.Selecionado, 1);
  TPainelPausa noDisco;
  noDisco.Carregar("v1");
  EXPECT_EQ(noDisco.Quantidade(), 2);
}

TEST_F(VendaPausaTeste, SobreviveAoNovoLoginEAUltimaRetomadaApagaOArquivo) {
  Entrar();
  Lancar("7891000100103");
  Tecla(VK_F1 + 5);
  Lancar("2*7894900011517");
  Tecla(VK_F1 + 5);
  ASSERT_TRUE(FileExists(Arquivo()));

  // Outro vendedor no mesmo caixa não vê as pausas de v1.
  AlterarSessao([](TSessao &s) { s.VendedorId = "v2"; });
  EXPECT_EQ(Entrar().Pausa.Quantidade(), 0);

  AlterarSessao([](TSessao &s) { s.VendedorId = "v1"; });
  TFormVenda &v = Entrar();
  ASSERT_EQ(v.Pausa.Quantidade(), 2);
  // Retoma com clique duplo na linha da mais antiga.
  Tecla(VK_F1 + 5);
  Pintar();
  const TRect r = v.Pausa.RetLinhas[0];
  v.FormMouseDown(r.Left + 10, r.Top + 10);
  test_clock::Advance(300);
  v.FormMouseDown(r.Left + 10, r.Top + 10);
  ASSERT_EQ(v.Venda.Carrinho.size(), 1u);
  EXPECT_EQ(v.Venda.Carrinho[0].Codigo, "7891000100103");
  EXPECT_TRUE(FileExists(Arquivo()));

  // A venda retomada é descartada e a última pausa volta.
  v.LimparVenda();
  Tecla(VK_F1 + 5);
  Tecla(VK_RETURN);
  ASSERT_EQ(v.Venda.Carrinho.size(), 1u);
  EXPECT_DOUBLE_EQ(v.Venda.Carrinho[0].Quantidade, 2);
  EXPECT_EQ(v.Pausa.Quantidade(), 0);
  EXPECT_FALSE(FileExists(Arquivo()));
  // Lista vazia: o F6 de carrinho vazio não abre nada.
  v.LimparVenda();
  Tecla(VK_F1 + 5);
  EXPECT_FALSE(v.Pausa.Visivel);
}

TEST_F(VendaPausaTeste, F12NaoFechaComVendaEmAndamentoNemEmPausa) {
  TFormVenda &v = Abrir(); // sem a preparação: o enviador não mexe na fila durante o teste
  const auto fila = Fila();

  Lancar("7891000100103");
  Tecla(VK_F12);
  EXPECT_EQ(TFormVendaTeste::AvisoTexto(v), "Termine ou cancele a venda antes de fechar o caixa.");
  EXPECT_FALSE(v.Fechamento.Visivel);

  Tecla(VK_F1 + 5);
  TFormVendaTeste::AvisoTexto(v).clear();
  Tecla(VK_F12);
  EXPECT_EQ(TFormVendaTeste::AvisoTexto(v),
            "Tem venda em pausa. Aperte F6, retome e termine ou cancele a venda antes de fechar o caixa.");
  EXPECT_FALSE(v.Fechamento.Visivel);
  EXPECT_EQ(Fila(), fila);

  // Sem pausa e sem carrinho o F12 abre o fechamento (a conferência acima não passa por acaso).
  Tecla(VK_F1 + 5);
  Tecla(VK_RETURN);
  v.LimparVenda();
  Tecla(VK_F12);
  EXPECT_TRUE(v.Fechamento.Visivel);
}

TEST_F(VendaPausaTeste, ItensIlegiveisNaoDerrubamNemPerdemAVenda) {
  const std::string arquivo =
      R"([{"id":1,"hora":"09:00:00","n":1,"total":5,"cliente":"","itens":"[{\"id\":\"p1\",\"q\":"},)"
      R"({"id":2,"hora":"09:10:00","n":1,"total":0,"cliente":"Fulano de Tal","itens":"[{\"id\":\"p9\",\"c\":\"9\",\"d\":\"Avulso\"}]"}])";
  ASSERT_TRUE(WriteFileAtomic(Arquivo(), arquivo));
  TFormVenda &v = Entrar();
  ASSERT_EQ(v.Pausa.Quantidade(), 2);

  struct Caso {
    const char *nome;
    std::string itens;
  };
  const std::vector<Caso> casos = {
      {"JSON cortado", R"([{"id":"p1","q":)"},
      {"objeto em vez de array", R"({"id":"p1"})"},
      {"linha que não é objeto", R"([{"id":"p1"},7])"},
      {"quantidade em texto", R"([{"id":"p1","q":"dois"}])"},
      {"texto vazio", ""},
  };
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.nome);
    v.Pausa.Lista[0].itens = c.itens;
    v.RetomarVenda(0);
    EXPECT_EQ(TFormVendaTeste::AvisoTexto(v), "Não consegui ler os itens desta venda em pausa. Ela continua na lista.");
    EXPECT_TRUE(v.Venda.Carrinho.empty());
    EXPECT_EQ(v.Pausa.Quantidade(), 2);
    TFormVendaTeste::AvisoTexto(v).clear();
  }
  std::string noDisco;
  ReadFile(Arquivo(), noDisco);
  EXPECT_EQ(noDisco, arquivo);

  // A outra volta: sem "u" é UN, sem "q" é 1, e o cliente sem documento válido não vira cliente da venda.
  v.RetomarVenda(1);
  ASSERT_EQ(v.Venda.Carrinho.size(), 1u);
  EXPECT_EQ(v.Venda.Carrinho[0].Unidade, "UN");
  EXPECT_DOUBLE_EQ(v.Venda.Carrinho[0].Quantidade, 1);
  EXPECT_DOUBLE_EQ(v.Venda.Carrinho[0].Preco, 0);
  EXPECT_FALSE(TemIdentidade(v.Venda.Identidade));
  EXPECT_EQ(v.Pausa.Quantidade(), 1);
  // Índice fora da lista: nada.
  v.LimparVenda();
  v.RetomarVenda(5);
  v.RetomarVenda(-1);
  EXPECT_TRUE(v.Venda.Carrinho.empty());
  EXPECT_EQ(v.Pausa.Quantidade(), 1);
}

// O documento volta da legenda do cliente: só os dígitos depois do último " — ", para os do nome não entrarem.
TEST_F(VendaPausaTeste, ClienteComDigitosNoNomeVoltaComODocumento) {
  TFormVenda &v = Entrar();
  // Pela tecla: um cliente com nome e CNPJ na venda, F6 e de volta.
  Lancar("7891000100103");
  v.Venda.Identidade.Nome = "Padaria 24h";
  v.Venda.Identidade.TipoDocumento = "CNPJ";
  v.Venda.Identidade.Documento = "11222333000181";
  Tecla(VK_F1 + 5);
  ASSERT_EQ(v.Pausa.Quantidade(), 1);
  EXPECT_EQ(v.Pausa.Lista[0].cliente, "Padaria 24h — CNPJ 11.222.333/0001-81");
  Tecla(VK_F1 + 5);
  Tecla(VK_RETURN);
  EXPECT_EQ(v.Venda.Identidade.TipoDocumento, "CNPJ");
  EXPECT_EQ(v.Venda.Identidade.Documento, "11222333000181");

  struct Caso {
    const char *legenda, *tipo, *documento;
  };
  const std::vector<Caso> casos = {
      {"Mercadinho 2 Irmãos — CPF 529.982.247-25", "CPF", "52998224725"},
      {"Bar — do — Zé 10 — CNPJ 11.222.333/0001-81", "CNPJ", "11222333000181"},
      {"CNPJ 11.222.333/0001-81", "CNPJ", "11222333000181"}, // sem nome: a legenda inteira
      {"Loja 52998224725", "CPF", "52998224725"},            // sem separador: a legenda inteira
      {"Padaria 24h — CPF 111.111.111-11", "", ""},          // documento que não vale: sem cliente
      {"Padaria 24h", "", ""},
  };
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.legenda);
    v.LimparVenda();
    TVendaPausada p;
    p.n = 1;
    p.cliente = c.legenda;
    p.itens = R"([{"id":"p1","c":"7891000100103","d":"Leite Integral 1L","u":"UN","q":1,"p":4.99}])";
    ASSERT_TRUE(v.Pausa.Adicionar(p));
    v.RetomarVenda(v.Pausa.Quantidade() - 1);
    EXPECT_EQ(v.Venda.Identidade.TipoDocumento, c.tipo);
    EXPECT_EQ(v.Venda.Identidade.Documento, c.documento);
  }
}

TEST_F(VendaPausaTeste, DiscoQueRecusaAvisaQueAPausaSoEstaNaMemoria) {
  TFormVenda &v = Entrar();
  ASSERT_TRUE(ForceDirectories(Arquivo() + ".tmp")); // o temporário não abre
  Lancar("7891000100103");
  Tecla(VK_F1 + 5);
  EXPECT_EQ(TFormVendaTeste::AvisoTexto(v),
            "Venda em pausa — F6 retoma. Não consegui gravar no disco: retome antes de fechar o programa.");
  EXPECT_EQ(v.Pausa.Quantidade(), 1);
  EXPECT_TRUE(v.Venda.Carrinho.empty());
  Tecla(VK_F1 + 5);
  Tecla(VK_RETURN);
  EXPECT_EQ(v.Venda.Carrinho.size(), 1u);
}

// A retomada que o disco não consegue tirar do arquivo não acontece: depois de um reinício a venda voltaria à
// lista e poderia ser vendida de novo.
TEST_F(VendaPausaTeste, RetomadaQueODiscoNaoGuardaNaoAcontece) {
  TFormVenda &v = Entrar();
  Lancar("7891000100103");
  Tecla(VK_F1 + 5);
  Lancar("7891000100103");
  Tecla(VK_F1 + 5);
  ASSERT_EQ(v.Pausa.Quantidade(), 2);
  std::string antes;
  ASSERT_TRUE(ReadFile(Arquivo(), antes));
  ASSERT_TRUE(ForceDirectories(Arquivo() + ".tmp")); // o temporário não abre

  v.RetomarVenda(0);
  EXPECT_EQ(TFormVendaTeste::AvisoTexto(v),
            "Não consegui retomar: o disco recusou a gravação. A venda continua em pausa.");
  EXPECT_TRUE(v.Venda.Carrinho.empty());
  ASSERT_EQ(v.Pausa.Quantidade(), 2);
  std::string depois;
  ASSERT_TRUE(ReadFile(Arquivo(), depois));
  EXPECT_EQ(depois, antes);

  // O disco voltou: a mesma venda retoma e sai do arquivo.
  fs::remove(Arquivo() + ".tmp");
  v.RetomarVenda(0);
  EXPECT_EQ(v.Venda.Carrinho.size(), 1u);
  EXPECT_EQ(v.Pausa.Quantidade(), 1);
}

TEST_F(VendaPausaTeste, ModoDeExemploNaoGravaArquivo) {
  Demo = true;
  TFormVenda &v = Abrir();
  Demo = false;
  Lancar("7891000100103");
  Tecla(VK_F1 + 5);
  EXPECT_EQ(v.Pausa.Quantidade(), 1);
  EXPECT_FALSE(FileExists(PastaDados() + "pausa-anon.json"));
  EXPECT_FALSE(FileExists(Arquivo()));
}

} // namespace
