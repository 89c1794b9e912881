// Quem a venda identifica: o documento na linha de código (funcionário antes de cliente), o celular, a escolha do
// seletor (índice fora da lista, volta ao fiado quando o pagamento pediu), o cliente salvo e a legenda.
#include "ambiente_venda.h"

#include "backend/teste/uservidorteste.h"
#include "tests/comum/loja_substituto.h"

#include "core/net/usessao.h"
#include "data/uclientes.h"
#include "platform/files.h"
#include "sale/umodal.h"
#include "sale/upagto.h"

#include <nlohmann/json.hpp>

#include <clocale>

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
  EXPECT_EQ(TFormVendaTeste::AvisoTexto(v), "Funcionário: Zé Func — carteira");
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

// O cupom pela janela contra o substituto: Shift abre o pedido do código, o servidor confere e o desconto de 10 %
// sobre 25,90 chega ao registro da fila como 2,59. Numa localidade de vírgula decimal, o corpo do pedido segue com
// ponto e o registro é o mesmo.
class VendaCupom : public AmbienteVenda {
protected:
  standin::TServidorTeste s;
  TEnderecos enderecosAntes;
  std::string localAntes;
  void SetUp() override {
    AmbienteVenda::SetUp();
    const char *l = std::setlocale(LC_ALL, nullptr);
    localAntes = l ? l : "C";
    enderecosAntes = Enderecos();
    EntrarNoSubstituto(s, {"loja-c"});
    AlterarSessao([](TSessao &x) { x.VendedorId = "op-1"; });
    s.Semear({{"tabelas",
               {{"cupons",
                 nlohmann::json::array(
                     {{{"empresa_id", "loja-c"}, {"codigo", "PROMO10"}, {"tipo", "percentual"}, {"valor", 10}}})}}}});
    Produto("p9", "7890000025900", "Torta de Limão", 25.90);
  }
  void TearDown() override {
    std::setlocale(LC_ALL, localAntes.c_str());
    DefinirEnderecos(enderecosAntes);
    AmbienteVenda::TearDown();
  }

  void VenderComCupom() {
    TFormVenda &v = Abrir();
    Lancar("7890000025900");
    Tecla(plat::VK_SHIFT);
    Soltar(plat::VK_SHIFT);
    ASSERT_TRUE(v.Modal.Aberto());
    ASSERT_EQ(v.Modal.Tipo, TTipoModal::CupomDesconto);
    s.LimparLog();
    Digitar("promo10");
    Tecla(plat::VK_RETURN);
    ASSERT_FALSE(v.Modal.Aberto()) << v.Modal.Erro;
    EXPECT_EQ(TFormVendaTeste::AvisoTexto(v), "Cupom PROMO10 aplicado: o desconto entra no pagamento.");
    int pedidos = 0;
    for (const auto &l : s.Log())
      if (l.value("caminho", "") == "/rest/v1/rpc/validar_cupom") {
        ++pedidos;
        EXPECT_EQ(l.value("corpo", ""),
                  R"({"p_empresa_id":"loja-c","p_codigo":"promo10","p_subtotal":25.90,"p_cliente_doc":null})");
      }
    EXPECT_EQ(pedidos, 1);

    Tecla(plat::VK_F1 + 1);
    ASSERT_TRUE(v.Pagto.Visivel);
    v.Pagto.EscolherForma(fpDinheiro);
    v.Pagto.ValorTexto = "50";
    v.Pagto.ValorSugerido = false;
    Tecla(plat::VK_RETURN);
    ASSERT_FALSE(v.Pagto.Visivel) << v.Pagto.Aviso;
    ASSERT_FALSE(TFormVendaTeste::UltimaVendaArquivo(v).empty());
    EXPECT_EQ(std::filesystem::path(TFormVendaTeste::UltimaVendaArquivo(v)).parent_path().filename(), "fila");
    std::string texto;
    ASSERT_TRUE(plat::ReadFile(TFormVendaTeste::UltimaVendaArquivo(v), texto));
    const auto r = nlohmann::json::parse(texto, nullptr, false);
    ASSERT_TRUE(r.is_object()) << texto;
    EXPECT_EQ(r["pedido"]["cupom_codigo"], "PROMO10");
    EXPECT_EQ(r["pedido"]["cupom_desconto"], 2.59);
    EXPECT_EQ(r["pedido"]["subtotal"], 25.90);
    EXPECT_EQ(r["pedido"]["total"], 23.31);
  }
};

TEST_F(VendaCupom, PercentualChegaAoRegistro) {
  VenderComCupom();
}

TEST_F(VendaCupom, PercentualNaLocalidadeDeVirgula) {
  if (!std::setlocale(LC_ALL, "pt_BR.UTF-8") && !std::setlocale(LC_ALL, "pt_BR.utf8"))
    GTEST_SKIP() << "a máquina não tem a localidade pt_BR.UTF-8";
  char numero[16];
  std::snprintf(numero, sizeof numero, "%.2f", 25.9);
  ASSERT_STREQ(numero, "25,90"); // a localidade vale mesmo
  VenderComCupom();
}

} // namespace
