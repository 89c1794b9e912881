// A janela e as vendas do dia: F4 e o Enter do F9 reimprimem do registro gravado, a venda volta pro carrinho, o
// carrinho cancelado no F8 aparece na lista sem número, e a lista trancada pede o responsável.
#include "ambiente_venda.h"

#include "core/auth/uautorizacao.h"
#include "core/uconfig.h"
#include "data/ufila.h"
#include "devices/uescpos.h"
#include "platform/keys.h"

#include <nlohmann/json.hpp>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

class VendasDoDiaNaJanela : public AmbienteVendaLogada {
protected:
  void SetUp() override {
    AmbienteVendaLogada::SetUp();
    DefinirLeitorNomeImpressora([] { return std::string("Caixa"); });
  }
  void TearDown() override {
    EsperarImpressaoLivre();
    PararImpressao();
    DefinirLeitorNomeImpressora(nullptr);
    MarcarRede(true);
    LimparFalhas();
    AmbienteVendaLogada::TearDown();
  }
  // Uma venda de 14,49 paga com 20 em dinheiro.
  void Vender(TFormVenda &v) {
    Lancar("7891000100103"); // 4,99
    Lancar("7894900011517"); // 9,50
    Tecla(plat::VK_F1 + 1);
    v.Pagto.EscolherForma(fpDinheiro);
    v.Pagto.ValorTexto = "20";
    v.Pagto.ValorSugerido = false;
    Tecla(plat::VK_RETURN);
    EsperarImpressaoLivre();
    if (v.Troco.Visivel)
      Tecla(plat::VK_ESCAPE);
  }
  std::string Papel() {
    EsperarImpressaoLivre();
    return spooler.Data();
  }
};

} // namespace

// Clicar com o F9 aberto (na lista, nos botões, fora do painel) não escreve nada no registro de erros nem nos
// eventos: um clique não é erro.
TEST_F(VendasDoDiaNaJanela, CliquesComOF9AbertoNaoVaoAoRegistro) {
  TFormVenda &v = Abrir();
  Vender(v);
  Tecla(plat::VK_F1 + 8);
  ASSERT_TRUE(v.VDia.Visivel);
  const std::string antes = ErrosFundo();
  const int w = v.Largura(), h = v.Altura();
  for (auto [x, y] : {std::pair{w - 100, 160}, {w - 60, h - 60}, {w / 2, h / 2}, {w - 100, 300}}) {
    SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
    v.FormMouseDown(x, y);
    EXPECT_EQ(ErrosFundo(), antes);
  }
}

TEST_F(VendasDoDiaNaJanela, F4EEnterDoF9ReimprimemDoRegistro) {
  TFormVenda &v = Abrir();
  Vender(v);
  ASSERT_TRUE(v.Venda.Carrinho.empty());
  spooler.ClearCalls();
  Tecla(plat::VK_F1 + 3);
  EXPECT_EQ(TFormVendaTeste::AvisoTexto(v), "Reimpresso!");
  const std::string f4 = Papel();
  EXPECT_NE(f4.find("*** REIMPRESSAO ***"), std::string::npos);
  EXPECT_NE(f4.find("Leite Integral 1L"), std::string::npos);
  EXPECT_NE(f4.find("14,49"), std::string::npos);
  EXPECT_NE(f4.find("5,51"), std::string::npos); // troco
  // O Enter do F9 imprime os mesmos bytes.
  Tecla(plat::VK_F1 + 8);
  ASSERT_TRUE(v.VDia.Visivel);
  ASSERT_EQ(v.VDia.Lista.size(), 1u);
  EXPECT_EQ(v.VDia.Lista[0].Numero, 1);
  spooler.ClearCalls();
  Tecla(plat::VK_RETURN);
  EXPECT_EQ(Papel(), f4);
  // O enviador leva a venda para "enviadas" com a lista já lida: o Enter a acha lá.
  std::string destino, erro;
  ASSERT_TRUE(MoverParaEnviadas(v.VDia.Lista[0].Arquivo, destino, erro)) << erro;
  spooler.ClearCalls();
  TFormVendaTeste::AvisoTexto(v).clear();
  Tecla(plat::VK_RETURN);
  EXPECT_EQ(TFormVendaTeste::AvisoTexto(v), "Reimpresso!");
  EXPECT_EQ(Papel(), f4);
}

TEST_F(VendasDoDiaNaJanela, ReimpressaoDeNotaPedeOCupomFiscal) {
  TFormVenda &v = Abrir();
  const std::string arquivo = PastaFila() + "nota.json";
  ASSERT_TRUE(plat::WriteFileAtomic(
      arquivo, R"({"pedido":{"criado_em":"2025-03-10T14:00:00Z","total":5},"local":{"nfce":"autorizada"}})"));
  spooler.ClearCalls();
  v.ReimprimirVenda(arquivo);
  // Uma nota sem o pedido do servidor no registro não tem como pedir a segunda via; nada vai ao papel.
  EXPECT_EQ(TFormVendaTeste::AvisoTexto(v), "Não consegui buscar o cupom fiscal: a venda ainda não subiu ao servidor.");
  EsperarImpressaoLivre();
  EXPECT_TRUE(spooler.Calls().empty());
}

TEST_F(VendasDoDiaNaJanela, VoltarProCarrinhoSoComACaixaVazia) {
  TFormVenda &v = Abrir();
  Vender(v);
  const std::string arquivo = TFormVendaTeste::UltimaVendaArquivo(v);
  Lancar("7891000100103");
  v.VoltarProCarrinho(arquivo);
  EXPECT_EQ(TFormVendaTeste::AvisoTexto(v), "Termine ou cancele a venda atual antes de voltar uma venda pro carrinho.");
  ASSERT_EQ(v.Venda.Carrinho.size(), 1u);
  v.LimparVenda();
  v.VoltarProCarrinho(arquivo);
  ASSERT_EQ(v.Venda.Carrinho.size(), 2u);
  EXPECT_EQ(v.Venda.Carrinho[1].Nome, "Refrigerante Cola 2L");
  EXPECT_EQ(v.Venda.Carrinho[1].Unidade, "UN");
  EXPECT_EQ(v.Venda.Carrinho[0].ProdutoId, "p1");
  v.LimparVenda();
  v.VoltarProCarrinho(arquivo + ".nao-existe");
  EXPECT_EQ(TFormVendaTeste::AvisoTexto(v), "Não consegui trazer esta venda de volta.");
  EXPECT_TRUE(v.Venda.Carrinho.empty());
}

TEST_F(VendasDoDiaNaJanela, CarrinhoCanceladoEntraNaListaEOF9TrancadoPedeOResponsavel) {
  TFormVenda &v = Abrir();
  Vender(v);
  ASSERT_TRUE(AbrirTurno("001", 0));
  plat::test_clock::Advance(1000); // cada registro no seu segundo
  Lancar("7891000100103");
  Tecla(plat::VK_F1 + 7);
  Tecla(plat::VK_RETURN);
  ASSERT_TRUE(v.Venda.Carrinho.empty());
  plat::test_clock::Advance(2000);
  Vender(v);
  Tecla(plat::VK_F1 + 8);
  ASSERT_EQ(v.VDia.Lista.size(), 3u);
  EXPECT_EQ(v.VDia.Lista[0].Numero, 2);
  EXPECT_TRUE(v.VDia.Lista[1].CarrinhoCancelado);
  EXPECT_EQ(v.VDia.Lista[2].Numero, 1);
  Tecla(plat::VK_ESCAPE);
  // A loja exige o responsável: a lista abre trancada e a senha passa pelo Autorizar (sem servidor e sem cache,
  // a recusa dele chega ao painel).
  DefinirPermissoes({.ExigeCancel = true});
  Tecla(plat::VK_F1 + 8);
  ASSERT_TRUE(v.VDia.Trancado);
  Tecla(plat::VK_RETURN);
  Digitar("senha");
  Tecla(plat::VK_RETURN);
  EXPECT_TRUE(v.VDia.Trancado);
  EXPECT_EQ(v.VDia.MensagemTrava,
            "Sem internet e este computador ainda não guardou as senhas de quem libera. Tente com a internet.");
}
