// A fila de envio: a ordem em que todo leitor a lê e a contagem das vendas que esperam, que lembra a pasta
// enquanto ela não muda.
#include "data/ufila.h"

#include "platform/clock.h"
#include "platform/files.h"
#include "tests/data/criacoes_teste.h"
#include "tests/data/pasta_temporaria.h"

#include <chrono>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

class Fila : public PastaTemporaria {
protected:
  std::string fila;
  void SetUp() override {
    PastaTemporaria::SetUp();
    fila = PastaFila();
  }
  void TearDown() override {
    plat::test_clock::Release();
    PastaTemporaria::TearDown();
  }
  TCriacoesDeTeste criacoes;
  void Gravar(const std::string &nome) {
    ASSERT_TRUE(plat::WriteFileAtomic(fila + nome, "{}"));
    criacoes.Nascer(fila + nome);
  }
  // A pasta sem mudança há uma hora, como entre duas vendas (sem esperar o relógio).
  void Aquietar() { fs::last_write_time(fila, fs::file_time_type::clock::now() - std::chrono::hours(1)); }
  double Nasceu(const std::string &nome) { return criacoes.Nasceu(fila + nome); }
  // O relógio do caixa parado num instante (segundos Unix).
  static void RelogioEm(double segundosUnix) {
    plat::test_clock::Release();
    plat::test_clock::Freeze(plat::GetTickCount64(), 25569.0 + segundosUnix / 86400.0);
  }
};

// A extensão casa sem diferença de maiúsculas, a ordem é a do nome sem diferença de maiúsculas e, no empate, a do
// nome exato: o envio e o resumo do turno leem os mesmos arquivos na mesma ordem.
TEST_F(Fila, OrdemDeLeitura) {
  for (const char *nome : {"b.mov", "a.mov", "A.mov", "c.MOV", "d.mov.tmp", "e.mov.ok", ".mov", "f.json"})
    Gravar(nome);
  fs::create_directory(fila + "pasta.mov");
  EXPECT_EQ(ListarFila(fila, ".mov"), (std::vector<std::string>{"A.mov", "a.mov", "b.mov", "c.MOV"}));
  EXPECT_TRUE(ListarFila(fila + "nao-existe/", ".mov").empty());
}

// Com a pasta quieta a contagem sai da memória; toda mudança na pasta (venda nova, venda que saiu, venda regravada)
// volta a aparecer na contagem seguinte, e a venda que fica mais velha passa a contar sem a pasta mudar.
TEST_F(Fila, ContagemAcompanhaAPasta) {
  Gravar("a.json");
  Gravar("b.json");
  Gravar("m.mov");
  const double nb = Nasceu("b.json");
  RelogioEm(nb);
  Aquietar();
  EXPECT_EQ(ContarPendentes(0), 2);
  EXPECT_EQ(ContarPendentes(60), 0);
  RelogioEm(nb + 61);
  EXPECT_EQ(ContarPendentes(60), 2);

  ASSERT_TRUE(plat::DeleteFile(fila + "a.json"));
  Gravar("c.json");
  const double nc = Nasceu("c.json");
  RelogioEm(nb + 60 + (nc - nb) / 2); // "b" já conta, "c" ainda não
  EXPECT_EQ(ContarPendentes(0), 2);
  EXPECT_EQ(ContarPendentes(60), 1);
  Aquietar();
  EXPECT_EQ(ContarPendentes(60), 1);
  RelogioEm(nc + 61);
  EXPECT_EQ(ContarPendentes(60), 2); // "c" ficou velha com a pasta parada

  // Regravada (a marca antes de cada envio), "c" é um arquivo novo com o mesmo nome: segue contando pela primeira
  // criação vista, senão uma venda que não sobe sumiria da contagem a cada tentativa.
  ASSERT_TRUE(GravarLocal(fila + "c.json", "nfce", "autorizada"));
  const double nc2 = criacoes.Nascer(fila + "c.json");
  RelogioEm(nc + 60 + (nc2 - nc) / 2);
  Aquietar();
  EXPECT_EQ(ContarPendentes(60), 2);
  Gravar("d.json");
  EXPECT_EQ(ContarPendentes(0), 3);
  EXPECT_EQ(ContarPendentes(60), 2);
}

} // namespace

// O que os outros módulos leem do registro é o que o fim da venda grava: cada campo volta pelo nome, a unidade vem
// de "local" e o cartão volta ao tipo certo.
TEST(VendaLida, LeDeVoltaOQueOFimDaVendaGrava) {
  TDadosRegistro d;
  d.ClientRef = "ref-1";
  d.EmpresaId = "emp";
  d.VendedorId = "op";
  d.Caixa = "003";
  d.CriadoEm = "2026-03-02T14:05:09Z";
  d.Itens = {{"p1", "", "CAFE", "KG", 12.5, 0.25}, {"", "", "AVULSO", "UN", 1.25, 2}};
  d.Pagamentos = {{TFormaPagamento::Dinheiro, 2, 5, 3, false}, {TFormaPagamento::Credito, 4.63, 0, 0, true}};
  d.Subtotal = 5.63;
  d.Total = 5.63;
  d.Entrega = true;
  d.EnderecoEntrega = "Rua A, 1";
  d.ClienteDoc = "12345678909";
  d.Legenda = "Maria";
  d.Cupom = 41;
  d.Dividido = 2;
  const TVendaLida v = LerCamposVenda(TRegistroFila::parse(MontarRegistroVenda(d)));
  EXPECT_TRUE(v.TemPedido);
  EXPECT_EQ(v.EmpresaId, "emp");
  EXPECT_EQ(v.VendedorId, "op");
  EXPECT_EQ(v.Caixa, "003");
  EXPECT_EQ(v.CaixaLocal, "003");
  EXPECT_EQ(v.ClientRef, "ref-1");
  EXPECT_EQ(v.CriadoEm, "2026-03-02T14:05:09Z");
  EXPECT_EQ(v.EntregaEndereco, "Rua A, 1");
  EXPECT_EQ(v.Entrega, "Rua A, 1");
  EXPECT_EQ(v.ClienteDoc, "12345678909");
  EXPECT_EQ(v.Cliente, "Maria");
  EXPECT_FALSE(v.Cancelada());
  EXPECT_DOUBLE_EQ(v.Total, 5.63);
  EXPECT_DOUBLE_EQ(v.Cupom, 41);
  EXPECT_DOUBLE_EQ(v.Dividido, 2);
  EXPECT_TRUE(v.FormaPagamento.Cartao);
  EXPECT_EQ(v.FormaPagamento.Tipo, TFormaPagamento::Credito);
  ASSERT_EQ(v.Itens.size(), 2u);
  EXPECT_EQ(v.Itens[0].ProdutoId, "p1");
  EXPECT_EQ(v.Itens[0].Unidade, "KG");
  EXPECT_DOUBLE_EQ(v.Itens[0].Quantidade, 0.25);
  EXPECT_EQ(v.Itens[1].ProdutoId, "");
  EXPECT_DOUBLE_EQ(v.Itens[1].Preco, 1.25);
  ASSERT_EQ(v.Pagamentos.size(), 2u);
  EXPECT_EQ(v.Pagamentos[0].Forma.Tipo, TFormaPagamento::Dinheiro);
  EXPECT_DOUBLE_EQ(v.Pagamentos[0].Recebido, 5);
  EXPECT_DOUBLE_EQ(v.Pagamentos[0].Troco, 3);
  EXPECT_EQ(v.Pagamentos[1].Forma.Tipo, TFormaPagamento::Credito);
}

// Cada forma sai com um nome gravado que volta à mesma forma; um nome que o caixa não grava não vira forma nenhuma.
TEST(VendaLida, FormaGravadaVoltaAoTipo) {
  for (const TFormaPagamento f :
       {TFormaPagamento::Dinheiro, TFormaPagamento::Debito, TFormaPagamento::Credito, TFormaPagamento::Pix,
        TFormaPagamento::Voucher, TFormaPagamento::Caderneta, TFormaPagamento::Carteira}) {
    SCOPED_TRACE(std::string(RotuloForma(f)));
    TDadosRegistro d;
    d.Pagamentos = {{f, 10, 0, 0, false}};
    const TVendaLida v = LerCamposVenda(TRegistroFila::parse(MontarRegistroVenda(d)));
    ASSERT_EQ(v.Pagamentos.size(), 1u);
    EXPECT_EQ(v.Pagamentos[0].Forma.Tipo, f);
    EXPECT_EQ(v.FormaPagamento.Tipo, f);
  }
  const TVendaLida estranho = LerCamposVenda(TRegistroFila::parse(
      R"({"pedido":{"forma_pagamento":"Cartao","tipo_cartao":null},"pagamentos":[{"forma":"Cheque"}]})"));
  EXPECT_TRUE(estranho.FormaPagamento.Cartao);
  EXPECT_FALSE(estranho.FormaPagamento.Tipo.has_value());
  ASSERT_EQ(estranho.Pagamentos.size(), 1u);
  EXPECT_FALSE(estranho.Pagamentos[0].Forma.Tipo.has_value());
  EXPECT_EQ(estranho.Pagamentos[0].Forma.Nome, "Cheque");
}
