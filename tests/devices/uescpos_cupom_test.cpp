// O cupom da venda byte a byte contra as referências em fixtures/cupom/. As referências só são reescritas com
// TARVIO_REESCREVER_GOLDENS=1; um teste que falha nunca as toca.
#include "devices/uescpos.h"

#include "platform/files.h"

#include <gtest/gtest.h>

#include "legivel.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const std::string kPasta = std::string(TARVIO_FIXTURES) + "/cupom/";

// Três itens: um pesado de meia em meia (0,250 kg × R$ 14,90 = 3,725 → R$ 3,72), um por unidade e um que
// arredonda (0,512 × 39,90 = 20,4288 → R$ 20,43); pago em dinheiro com troco.
TDadosCupom CupomBase() {
  TDadosCupom d;
  d.empresaNome = "Mercadinho São José Ltda";
  d.empresaCnpj = "12.345.678/0001-90";
  d.empresaEndereco = "Av. Brasil, 1500 - Jardim América - Ribeirão Preto/SP";
  d.empresaTelefone = "(16) 3610-2020";
  d.numero = 4521;
  d.dataHora = plat::EncodeDateTime(2026, 3, 7, 9, 8, 41);
  d.caixa = "002";
  d.operador = "Joana D'Arc Conceição";
  d.itens = {{"Pão francês", "KG", 0.25, 14.90},
             {"Refrigerante Guaraná 2 L", "UN", 2, 8.99},
             {"Queijo minas frescal", "KG", 0.512, 39.90}};
  d.subtotal = 42.13;
  d.total = 42.13;
  d.pagamentos = {{"Dinheiro", 42.13, 50, 7.87}};
  return d;
}

// Reimpressão com cliente, desconto e duas formas de pagamento.
TDadosCupom CupomComDesconto() {
  TDadosCupom d = CupomBase();
  d.reimpressao = true;
  d.cliente = "CPF 123.456.789-09 \u2014 Ana Souza";
  d.desconto = 2.13;
  d.total = 40.00;
  d.pagamentos = {{"Pix", 25, 0, 0}, {"Dinheiro", 15, 20, 5}};
  return d;
}

// Entrega com conta dividida, sem número de caixa, nome de produto comprido e uma linha de item que não cabe
// em 32 colunas.
TDadosCupom CupomDeEntrega() {
  TDadosCupom d = CupomBase();
  d.caixa = "";
  d.cliente = "CPF 123.456.789-09 \u2014 Ana Souza";
  d.enderecoEntrega = "Rua Sete de Setembro, 45, apto 12 - Vila Nova (portão azul)";
  d.itens = {{"Kit Churrasco Completo Picanha Maturada Linguiça Toscana e Pão de Alho Tradicional", "UN", 2, 1234.56},
             {"Pão francês", "KG", 0.25, 14.90}};
  d.subtotal = 2472.84;
  d.total = 2472.84;
  d.divididoPor = 3;
  d.pagamentos = {{"Crédito", 2472.84, 0, 0}};
  return d;
}

} // namespace

TEST(UEscPosCupom, ByteAByteContraAsReferencias) {
  struct Caso {
    const char *arquivo;
    TDadosCupom dados;
    int colunas;
    bool letraAlta;
  };
  const std::vector<Caso> casos = {
      {"cupom-48.bin", CupomBase(), 48, false},
      {"cupom-42.bin", CupomBase(), 42, false},
      {"cupom-32.bin", CupomBase(), 32, false},
      {"cupom-48-alta.bin", CupomBase(), 48, true},
      {"cupom-42-desconto.bin", CupomComDesconto(), 42, false},
      {"cupom-32-entrega-alta.bin", CupomDeEntrega(), 32, true},
  };
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.arquivo);
    CompararComReferencia(kPasta + c.arquivo, MontarCupomVenda(c.dados, c.colunas, c.letraAlta));
  }
}
