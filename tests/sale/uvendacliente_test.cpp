// Quem a venda identifica: o documento na linha de código (funcionário antes de cliente), o celular, a escolha do
// seletor (índice fora da lista, volta ao fiado quando o pagamento pediu), o cliente salvo e a legenda.
#include "ambiente_venda.h"

#include "core/net/usessao.h"
#include "data/uclientes.h"

namespace {

class VendaCliente : public AmbienteVenda {
protected:
  void SetUp() override {
    AmbienteVenda::SetUp();
    AlterarSessao([](TSessao &s) {
      s.EmpresaId = "loja-v";
      s.VendedorId = "op-1";
    });
    TCliente c;
    c.id = "c1";
    c.nome = "Maria Souza";
    c.nome_fantasia = "Padaria Sol";
    c.cpf_cnpj = "52998224725";
    c.contato = "11987654321";
    c.endereco = "Rua A, 10";
    c.limite_credito = 100;
    c.credito_usado = 30;
    DefinirClientes({c}, {TFuncCarteira{"f1", "Zé Func", "11144477735", 80, 100}}, "loja-v", "");
  }
  void TearDown() override {
    LimparClientes();
    AmbienteVenda::TearDown();
  }
};

TEST_F(VendaCliente, DocumentoFoneEEscolha) {
  TFormVenda &v = Abrir();
  // O documento de um funcionário escolhe a carteira dele (disponível nunca negativo), com o aviso.
  Lancar("111.444.777-35");
  EXPECT_EQ(v.Venda.Identidade.FuncionarioId, "f1");
  EXPECT_TRUE(v.Venda.Identidade.ClienteId.empty());
  EXPECT_DOUBLE_EQ(v.Venda.Identidade.CarteiraDisponivel, 0);
  EXPECT_EQ(v.AvisoTexto, "Funcionário: Zé Func — carteira");
  // O de um cliente escolhe o cliente; um desconhecido só fica como documento.
  Lancar("52998224725");
  EXPECT_EQ(v.Venda.Identidade.ClienteId, "c1");
  EXPECT_DOUBLE_EQ(v.Venda.Identidade.CreditoDisponivel, 70);
  EXPECT_EQ(LegendaCliente(v.Venda.Identidade), "Padaria Sol (Maria Souza) — CPF 529.982.247-25");
  Lancar("11222333000181");
  EXPECT_TRUE(v.Venda.Identidade.ClienteId.empty());
  EXPECT_EQ(v.Venda.Identidade.Documento, "11222333000181");
  // O celular com o 55 do país.
  Lancar("+55 (11) 98765-4321");
  EXPECT_EQ(v.Venda.Identidade.ClienteId, "c1");

  // Índice fora da lista: nada muda.
  v.ClienteEscolhido(false, 7);
  v.ClienteEscolhido(true, -1);
  EXPECT_EQ(v.Venda.Identidade.ClienteId, "c1");
}

TEST_F(VendaCliente, FiadoPeloPagamentoVaiAoSeletorEVolta) {
  TFormVenda &v = Abrir();
  Lancar("7891000100103");
  Tecla(plat::VK_F1 + 1);
  ASSERT_TRUE(v.Pagto.Visivel);
  EXPECT_FALSE(v.Pagto.PessoaEscolhida);
  v.Pagto.EscolherForma(fpFiado); // sem pessoa: o painel pede o seletor
  EXPECT_TRUE(v.ClientePick.Visivel);
  v.ClientePick.Termo = "sol";
  v.ClientePick.Filtrar();
  ASSERT_EQ(v.ClientePick.Linhas.size(), 1u);
  Tecla(plat::VK_RETURN);
  EXPECT_FALSE(v.ClientePick.Visivel);
  EXPECT_EQ(v.Venda.Identidade.ClienteId, "c1");
  EXPECT_TRUE(v.Pagto.PessoaEscolhida);
  EXPECT_DOUBLE_EQ(v.Pagto.LimiteCredito, 70);
  EXPECT_EQ(v.Pagto.PessoaNome, "Padaria Sol");
  EXPECT_EQ(v.Pagto.Forma, fpFiado);
  EXPECT_EQ(v.Pagto.EnderecoEntrega, "Rua A, 10");

  // O cadastro salvo troca o cliente guardado e o põe na venda.
  TCliente novo;
  novo.id = "c2";
  novo.nome = "Novo";
  v.ClienteSalvo(novo);
  EXPECT_EQ(v.Venda.Identidade.ClienteId, "c2");
  EXPECT_EQ(QuantidadeClientes(), 2);
  v.TirarCliente();
  EXPECT_FALSE(v.Pagto.PessoaEscolhida);
}

} // namespace
