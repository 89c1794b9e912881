#include "ambiente_venda.h"

#include "core/uconfig.h"
#include "core/upasta.h"
#include "core/utexto.h"
#include "core/uvigia.h"
#include "platform/files.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>

namespace {
using namespace plat;

class Janela : public AmbienteVenda {
protected:
  // n linhas, cada uma de um produto de R$ 9,50.
  void Encher(TFormVenda &v, int n) {
    for (int i = 0; i < n; ++i)
      v.LancarCodigo("7894900011517");
  }
};

TEST_F(Janela, ConstrucaoEmTamanhoPequenoComOsTimersLigados) {
  TFormVenda &v = Abrir();
  EXPECT_EQ(v.Largura(), 1024);
  EXPECT_EQ(v.Altura(), 768);
  EXPECT_EQ(v.Janela.Caption(), "Tarvio");
  EXPECT_EQ(TFormVendaTeste::NomeOperador(v), "Ana Souza");
  EXPECT_EQ(TFormVendaTeste::NomeLoja(v), "Mercado Boa Vista");
  EXPECT_EQ(NumeroCaixa(), "001");
  EXPECT_TRUE(TFormVendaTeste::TimerRelogio(v).Enabled());
  EXPECT_TRUE(TFormVendaTeste::TimerVigiaCupom(v).Enabled());
  EXPECT_FALSE(TFormVendaTeste::TimerAnimacao(v).Enabled());
  v.PararTimers();
  EXPECT_FALSE(TFormVendaTeste::TimerRelogio(v).Enabled());
  EXPECT_FALSE(TFormVendaTeste::TimerVigiaCupom(v).Enabled());
}

TEST_F(Janela, DemoNaoGravaImpressoraNaConstrucao) {
  PrinterDestination d;
  d.name = "EPSON_TM_T20";
  d.is_default = true;
  spooler.SetDestinations({d});
  Demo = true;
  Abrir();
  EXPECT_FALSE(FileExists(CaminhoConfig()));
  venda.reset();
  Demo = false;
  Abrir();
  EXPECT_EQ(Config().ImpressoraNome, "EPSON_TM_T20");
  EXPECT_TRUE(FileExists(CaminhoConfig()));
}

TEST_F(Janela, FestaDaUltimaChavePresente) {
  DefinirLinhaComando({"--demo-aniversario", "--DEMO-NATAL"});
  EXPECT_EQ(TFormVendaTeste::FestaTema(Abrir()), 3);
  venda.reset();
  DefinirLinhaComando({"--demo-natal", "--demo-anonovo"});
  EXPECT_EQ(TFormVendaTeste::FestaTema(Abrir()), 2);
}

TEST_F(Janela, AvisarDuraQuatroSegundos) {
  TFormVenda &v = Abrir();
  v.Avisar("Gaveta aberta");
  EXPECT_TRUE(v.AvisoVisivel());
  EXPECT_NE(ListarEventos().find("aviso: Gaveta aberta"), std::string::npos);
  Avancar(3900);
  EXPECT_TRUE(v.AvisoVisivel());
  Avancar(200);
  EXPECT_FALSE(v.AvisoVisivel());
}

TEST_F(Janela, SelecaoERolagemPelasTeclasEPeloGiro) {
  TFormVenda &v = Abrir();
  Encher(v, 12);
  const TRect lista = v.AreaLista();
  const int vista = lista.Bottom - lista.Top;
  const int maximo = v.AlturaConteudo() - vista;
  ASSERT_GT(maximo, 0);
  // A última linha entrou selecionada e visível: o topo dela + 84 px cabe na vista.
  const int mostraUltima = 11 * 72 + 84 - vista;
  EXPECT_EQ(v.Venda.Selecionado, 11);
  EXPECT_EQ(TFormVendaTeste::Rolagem(v), mostraUltima);
  for (int i = 0; i < 20; ++i)
    Tecla(VK_UP);
  EXPECT_EQ(v.Venda.Selecionado, 0);
  EXPECT_EQ(TFormVendaTeste::Rolagem(v), 0);
  Tecla(VK_DOWN);
  EXPECT_EQ(v.Venda.Selecionado, 1);
  for (int i = 0; i < 20; ++i)
    Tecla(VK_DOWN);
  EXPECT_EQ(v.Venda.Selecionado, 11);
  const TRect ultima = v.AreaLinha(11);
  EXPECT_LE(ultima.Bottom, lista.Bottom);
  // O giro rola 60 px por passo, sem passar dos limites, e não puxa de volta a linha selecionada.
  v.FormMouseWheel(120);
  EXPECT_EQ(TFormVendaTeste::Rolagem(v), mostraUltima - 60);
  v.FormMouseWheel(120 * 50);
  EXPECT_EQ(TFormVendaTeste::Rolagem(v), 0);
  v.FormMouseWheel(-120 * 50);
  EXPECT_EQ(TFormVendaTeste::Rolagem(v), maximo);
  // Com um painel lateral aberto (a pausa) o giro é dele, não do carrinho.
  v.Pausa.Visivel = true;
  v.FormMouseWheel(120);
  EXPECT_EQ(TFormVendaTeste::Rolagem(v), maximo);
  // O pagamento não rola: o giro desce até o carrinho, que continua à vista ao lado dele.
  v.Pausa.Visivel = false;
  v.Pagto.Visivel = true;
  v.FormMouseWheel(120);
  EXPECT_EQ(TFormVendaTeste::Rolagem(v), maximo - 60);
}

TEST_F(Janela, CliqueSelecionaLinhaEExcluiPeloX) {
  TFormVenda &v = Abrir();
  Encher(v, 3);
  const TRect l0 = v.AreaLinha(0);
  v.FormMouseDown(l0.Left + 30, l0.Top + 30);
  EXPECT_EQ(v.Venda.Selecionado, 0);
  const TRect x1 = v.AreaExcluir(1);
  v.FormMouseDown((x1.Left + x1.Right) / 2, (x1.Top + x1.Bottom) / 2);
  EXPECT_EQ(v.Venda.Carrinho.size(), 2u);
  EXPECT_EQ(TFormVendaTeste::AvisoTexto(v), "Item excluído: Refrigerante Cola 2L");
}

TEST_F(Janela, CliqueAEsquerdaDoPainelFechaENaoSelecionaLinha) {
  TFormVenda &v = Abrir();
  Encher(v, 3);
  v.Venda.Selecionado = 2;
  const TRect l0 = v.AreaLinha(0);
  const int x = l0.Left + 20, y = l0.Top + 30;
  ASSERT_LT(x, v.Largura() - LarguraPainel(v.Largura()));
  for (TPainel *p :
       {static_cast<TPainel *>(&v.Pausa), static_cast<TPainel *>(&v.Pagto), static_cast<TPainel *>(&v.Sangria)}) {
    p->Visivel = true;
    v.FormMouseDown(x, y);
    EXPECT_FALSE(p->Visivel);
    EXPECT_EQ(v.Venda.Selecionado, 2);
  }
  // Fechamento forçado (turno de outro dia) não fecha com clique fora.
  v.Fechamento.Abrir();
  v.Fechamento.Forcado = true;
  v.FormMouseDown(x, y);
  EXPECT_TRUE(v.Fechamento.Visivel);
  EXPECT_EQ(v.Venda.Selecionado, 2);
  v.Fechamento.Forcado = false;
  v.FormMouseDown(x, y);
  EXPECT_FALSE(v.Fechamento.Visivel);
  // Um diálogo aberto come o clique, nem fecha nem deixa selecionar.
  v.Modal.Abrir(TTipoModal::CancelarVenda, "Cancelar a venda atual?", "");
  v.FormMouseDown(x, y);
  EXPECT_TRUE(v.Modal.Aberto());
  EXPECT_EQ(v.Venda.Selecionado, 2);
}

// A janela com o turno de hoje aberto: os cancelamentos vão para a fila do turno de verdade.
class JanelaComTurno : public AmbienteVendaLogada {
protected:
  void SetUp() override {
    AmbienteVendaLogada::SetUp();
    ASSERT_TRUE(AbrirTurno("001", 100));
  }
  void Encher(TFormVenda &v, int n) {
    for (int i = 0; i < n; ++i)
      v.LancarCodigo("7894900011517");
  }
  // Os movimentos gravados na fila, como "tipo|motivo|valor", em ordem alfabética.
  static std::vector<std::string> Movimentos() {
    std::vector<std::string> r;
    for (const auto &e : std::filesystem::directory_iterator(PastaFila())) {
      if (e.path().extension() != ".mov")
        continue;
      std::string texto;
      EXPECT_TRUE(ReadFile(e.path().string(), texto));
      const auto j = nlohmann::json::parse(texto);
      EXPECT_EQ(j.at("caixa_sessao_id"), Turno.id);
      r.push_back(j.at("tipo").get<std::string>() + "|" + j.at("motivo").get<std::string>() + "|" +
                  NumeroEmTexto(j.at("valor").get<double>(), 2, FormatoPonto));
    }
    std::sort(r.begin(), r.end());
    return r;
  }
};

// Linhas com mais de 30 s, para contar na lista de excluídos; cada exclusão é um movimento do turno.
TEST_F(JanelaComTurno, ExcluirItemPelasRegras) {
  TFormVenda &v = Abrir();
  Tecla(VK_DELETE); // nada selecionado
  Encher(v, 1);
  v.Venda.Carrinho[0].Quantidade = 0.5;
  Tecla(VK_DELETE); // dentro de 30 s: sai da lista de excluídos, mas o movimento fica
  EXPECT_TRUE(v.Venda.Carrinho.empty());
  EXPECT_TRUE(v.Venda.Removidos.empty());
  EXPECT_EQ(v.Venda.EsvaziadoEm, 0);
  EXPECT_EQ(Movimentos(), std::vector<std::string>{"cancelamento_item|Refrigerante Cola 2L|4.75"});

  // Três linhas de 9,50 (28,50) velhas: tirar todas limpa a lista (menos de 4 e menos de 30,00).
  Encher(v, 3);
  v.Venda.Carrinho[0].Quantidade = 0.5;
  Avancar(31000);
  v.Venda.Selecionado = 0;
  Tecla(VK_DELETE);
  ASSERT_EQ(v.Venda.Removidos.size(), 1u);
  EXPECT_EQ(v.Venda.Removidos[0], "0,5x Refrigerante Cola 2L · 4,75");
  Tecla(VK_DELETE);
  Tecla(VK_DELETE);
  EXPECT_TRUE(v.Venda.Carrinho.empty());
  EXPECT_EQ(v.Venda.Selecionado, -1);
  EXPECT_TRUE(v.Venda.Removidos.empty());
  EXPECT_EQ(v.Venda.EsvaziadoEm, 0);
  EXPECT_EQ(Movimentos().size(), 4u);

  // Quatro linhas: o cupom fica esvaziado.
  Encher(v, 4);
  Avancar(31000);
  for (int i = 0; i < 4; ++i)
    Tecla(VK_DELETE);
  EXPECT_EQ(v.Venda.Removidos.size(), 4u);
  EXPECT_DOUBLE_EQ(v.Venda.ValorRemovido, 38.00);
  EXPECT_NE(v.Venda.EsvaziadoEm, 0);
  EXPECT_EQ(Movimentos().size(), 8u);
}

// Item excluído e venda cancelada pelo teclado: cada um um ".mov" do turno na fila, contados no fechamento.
TEST_F(JanelaComTurno, CancelamentosChegamAFilaEAoFechamento) {
  TFormVenda &v = Abrir();
  Encher(v, 3);
  v.Venda.Carrinho[1].Quantidade = 2;
  v.Venda.Selecionado = 0;
  Tecla(VK_DELETE);
  ASSERT_EQ(v.Venda.Carrinho.size(), 2u);
  Tecla(VK_F1 + 7); // F8: cancelar a venda atual
  ASSERT_EQ(v.Modal.Tipo, TTipoModal::CancelarVenda);
  Tecla(VK_RETURN);
  EXPECT_TRUE(v.Venda.Carrinho.empty());
  EXPECT_EQ(TFormVendaTeste::AvisoTexto(v), "Venda cancelada.");
  EXPECT_EQ(Movimentos(), (std::vector<std::string>{"cancelamento_item|Refrigerante Cola 2L|9.50",
                                                    "cancelamento_venda|venda inteira|28.50"}));
  TResumoTurno r;
  CalcularResumoTurno(r);
  EXPECT_EQ(r.itens_cancelados, 1);
  EXPECT_DOUBLE_EQ(r.valor_itens_cancelados, 9.50);
  EXPECT_EQ(r.vendas_canceladas, 1);
  EXPECT_DOUBLE_EQ(r.valor_vendas_canceladas, 28.50);
  EXPECT_TRUE(r.movimentos.empty()); // cancelamentos não são movimentos de dinheiro
}

// Excluir uma linha manda o comprovante "ITEM CANCELADO": a linha sem número e sem total.
TEST_F(JanelaComTurno, ExcluirImprimeOComprovanteDoItem) {
  TFormVenda &v = Abrir();
  Encher(v, 2);
  spooler.ClearCalls();
  Tecla(VK_DELETE);
  EsperarImpressaoLivre();
  const std::string papel = spooler.Data();
  EXPECT_NE(papel.find("ITEM CANCELADO"), std::string::npos);
  EXPECT_NE(papel.find("COMPROVANTE DE CANCELAMENTO"), std::string::npos);
  EXPECT_EQ(papel.find("01. "), std::string::npos);
  EXPECT_EQ(papel.find("Total cancelado"), std::string::npos);
  EXPECT_FALSE(TFormVendaTeste::AvisoTexto(v).find("IMPRIMIU") != std::string::npos);
}

// Sem turno aberto o movimento não grava: a linha sai mesmo assim e a falha fica registrada.
TEST_F(Janela, FalhaAoGravarOMovimentoFicaRegistrada) {
  TFormVenda &v = Abrir();
  Encher(v, 2);
  Tecla(VK_DELETE);
  EXPECT_EQ(v.Venda.Carrinho.size(), 1u);
  EXPECT_NE(ErrosFundo().find("cancelamento_item: Refrigerante Cola 2L: Nenhum caixa aberto"), std::string::npos);
  Tecla(VK_F1 + 7);
  Tecla(VK_RETURN);
  EXPECT_TRUE(v.Venda.Carrinho.empty());
  EXPECT_NE(ErrosFundo().find("cancelamento_venda: Nenhum caixa aberto"), std::string::npos);
}

// A loja que exige o responsável: a linha fica e o diálogo da liberação abre (o pedido vai ao celular).
TEST_F(Janela, ExcluirPedeLiberacaoQuandoALojaExige) {
  DefinirPermissoes({.ExigeCancel = true});
  TFormVenda &v = Abrir();
  Encher(v, 1);
  Tecla(VK_DELETE);
  EXPECT_EQ(v.Venda.Carrinho.size(), 1u);
  EXPECT_EQ(v.Modal.Tipo, TTipoModal::Liberacao);
  EXPECT_EQ(v.Modal.Titulo, "Cancelamento de item");
  Tecla(VK_ESCAPE);
  Tecla(VK_F1 + 7); // F8 e Enter: a venda inteira também pede
  Tecla(VK_RETURN);
  EXPECT_EQ(v.Venda.Carrinho.size(), 1u);
  EXPECT_EQ(v.Modal.Tipo, TTipoModal::Liberacao);
  EXPECT_EQ(v.Modal.Texto, "Venda inteira (1 item) O responsável libera pelo celular, pelo código ou pela senha.");
  // O modo demo nunca pede.
  v.Modal.Fechar();
  TFormVendaTeste::Demo(v) = true;
  Tecla(VK_DELETE);
  EXPECT_TRUE(v.Venda.Carrinho.empty());
}

TEST_F(Janela, CupomEsvaziadoTravaDepoisDeUmMinuto) {
  TFormVenda &v = Abrir();
  Encher(v, 4);
  Avancar(31000);
  for (int i = 0; i < 4; ++i)
    Tecla(VK_DELETE);
  // Dentro de um minuto uma linha nova entra e o cupom volta ao normal.
  Avancar(30000);
  Encher(v, 1);
  EXPECT_EQ(v.Venda.Carrinho.size(), 1u);
  EXPECT_EQ(v.Venda.EsvaziadoEm, 0);
  Avancar(31000);
  Tecla(VK_DELETE);
  EXPECT_NE(v.Venda.EsvaziadoEm, 0);
  // Passado o minuto, nada entra e o vigia do cupom pede o cancelamento, mas só sem outro diálogo aberto.
  Avancar(61000);
  v.Modal.Abrir(TTipoModal::Transferir, "Transferir venda?", "");
  Encher(v, 1);
  EXPECT_TRUE(v.Venda.Carrinho.empty());
  EXPECT_TRUE(v.Venda.Esvaziado);
  Avancar(250);
  EXPECT_EQ(v.Modal.Tipo, TTipoModal::Transferir);
  v.Modal.Fechar();
  Avancar(250);
  ASSERT_EQ(v.Modal.Tipo, TTipoModal::CupomEsvaziado);
  EXPECT_EQ(v.Modal.Titulo, "Cancele este cupom");
  EXPECT_EQ(v.Modal.Lista.size(), 5u);
  // Nem Esc nem clique tiram o diálogo; Enter (depois de meio segundo) cancela o cupom.
  Tecla(VK_ESCAPE);
  v.FormMouseDown(10, 10);
  EXPECT_EQ(v.Modal.Tipo, TTipoModal::CupomEsvaziado);
  Avancar(600);
  Tecla(VK_RETURN);
  EXPECT_FALSE(v.Modal.Aberto());
  EXPECT_EQ(TFormVendaTeste::AvisoTexto(v), "Cupom cancelado.");
  EXPECT_EQ(v.Venda.EsvaziadoEm, 0);
  Encher(v, 1);
  EXPECT_EQ(v.Venda.Carrinho.size(), 1u);
}

TEST_F(Janela, DestruirParaOsTimers) {
  Abrir();
  venda.reset();
  // Sem janela, os timers que ela tinha não disparam mais nada.
  Avancar(2000);
  SUCCEED();
}

} // namespace

namespace {
// "--tela-1024": o vigia da janela não alarga a venda de volta para a tela cheia.
TEST_F(Janela, VigiaDaJanelaRespeitaATelaPequena) {
  TAplicacao app;
  app.FormLogin = std::make_unique<TFormLogin>();
  app.AoEntrar();
  TFormVenda *v = app.FormVenda.get();
  EXPECT_EQ(v->Largura(), 1024);
  app.VigiaJanelaTimer();
  EXPECT_EQ(v->Largura(), 1024);
  DefinirLinhaComando({});
  app.VigiaJanelaTimer();
  EXPECT_EQ(v->Largura(), plat::app::ScreenWidth()); // sem a chave, volta à tela cheia
  // A cada login uma janela nova; a de antes é solta na hora.
  app.AoSair();
  app.AoEntrar();
  EXPECT_NE(app.FormVenda.get(), nullptr);
  app.FormVenda.reset();
  app.FormLogin.reset();
  DesarmarVigia();
}
} // namespace
