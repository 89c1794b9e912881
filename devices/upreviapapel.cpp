/*
 * Renders sample documents as plain text to check layout without a printer. A fixed example sale,
 * fiscal note and shift closing go through the same builders used for printing. EscPosParaTexto
 * strips their printer commands and AcrescentarTexto splits the result into lines. PreviaPapel
 * repeats this for three paper widths.
 */
#include "devices/upreviapapel.h"

#include "devices/uescpos.h"
#include "devices/ufechamento.h"

namespace {

// Venda de exemplo: três produtos pagos em dinheiro, com o documento do cliente.
TDadosCupom CupomDeExemplo() {
  TDadosCupom d;
  d.empresaNome = "Padaria Pão Quente";
  d.empresaCnpj = "12.345.678/0001-90";
  d.empresaEndereco = "Rua das Flores, 123 - Centro - São Paulo/SP";
  d.empresaTelefone = "(11) 3456-7890";
  d.empresaEmail = "contato@paoquente.com.br";
  d.numero = 128;
  d.dataHora = plat::EncodeDateTime(2026, 1, 31, 14, 5, 0);
  d.caixa = "001";
  d.operador = "Maria Aparecida";
  d.itens = {
      {"Pão francês", "KG", 0.25, 14.9}, {"Café torrado 500 g", "UN", 2, 18.5}, {"Leite integral 1 L", "UN", 1, 5.49}};
  d.subtotal = 46.21; // 3,72 + 37,00 + 5,49
  d.total = 46.21;
  d.pagamentos = {{"Dinheiro", 46.21, 50, 3.79}};
  d.cliente = "CPF 123.456.789-09";
  return d;
}

// Nota de exemplo da mesma venda, autorizada, com a linha dos tributos.
TDanfe DanfeDeExemplo() {
  TDanfe d;
  d.empresaNome = "Padaria Pão Quente";
  d.empresaCnpj = "12.345.678/0001-90";
  d.empresaEndereco = "Rua das Flores, 123 - Centro - São Paulo/SP";
  d.itens = {{"Pão francês", 0.25, 14.9}, {"Café torrado 500 g", 2, 18.5}, {"Leite integral 1 L", 1, 5.49}};
  d.total = 46.21;
  d.formaPagamento = "Dinheiro";
  d.consumidorDoc = "123.456.789-09";
  d.operador = "Maria Aparecida";
  d.caixa = "001";
  d.chave = "35260112345678000190650010000001281000001283";
  d.qrCode = "https://www.homologacao.nfce.fazenda.sp.gov.br/qrcode?p=" + d.chave + "|2|2|1|3F0A9C1B7D2E";
  d.urlChave = "https://www.nfce.fazenda.sp.gov.br/consulta";
  d.nNF = "128";
  d.serie = "1";
  d.nProt = "135260000001283";
  d.dhRecbto = "31/01/2026 14:05";
  d.tpAmb = "1";
  d.tpEmis = "1";
  d.infCpl = "Valor aproximado dos tributos: R$ 2,10 (13,3%) Fonte: IBPT";
  return d;
}

// Turno de exemplo do mesmo dia: uma sangria, um reforço e uma despesa; falta R$ 2,50 no dinheiro.
TDadosFechamento FechamentoDeExemplo() {
  TDadosFechamento d;
  d.empresaNome = "Padaria Pão Quente";
  d.empresaCnpj = "12.345.678/0001-90";
  d.caixa = "001";
  d.operador = "Maria Aparecida";
  d.abertura = plat::EncodeDateTime(2026, 1, 31, 7, 0, 0);
  d.fechamento = plat::EncodeDateTime(2026, 1, 31, 19, 30, 0);
  d.trocoInicial = 100;
  d.vendasDinheiro = 846.21;
  d.itensCancelados = 1;
  d.valorItensCancelados = 5.49;
  d.atendimentos = 42;
  d.vendaTotal = 1980.4;
  d.cuponsFiscais = 3;
  d.valorCuponsFiscais = 152.3;
  d.movimentos = {{"reforco", "Troco em moedas", plat::EncodeDateTime(2026, 1, 31, 9, 10, 0), 50},
                  {"sangria", "deposito", plat::EncodeDateTime(2026, 1, 31, 14, 0, 0), 500},
                  {"despesa", "Gás de cozinha", plat::EncodeDateTime(2026, 1, 31, 16, 45, 0), 120}};
  d.informado = {373.71, 610.5, 398.19, 0, 125.5};
  // Only the first value differs from informado, by 2.50; the other four match.
  d.esperado = {376.21, 610.5, 398.19, 0, 125.5};
  d.caderneta = 40;
  return d;
}

// Splits on CR LF only. Example: "A\r\n\r\nB" gives "A", "", "B". A trailing CR LF adds no empty
// last line, and empty text adds nothing.
void AcrescentarTexto(std::vector<std::string> &linhas, const std::string &texto) {
  size_t inicio = 0;
  for (size_t p = texto.find("\r\n"); p != std::string::npos; p = texto.find("\r\n", inicio)) {
    linhas.push_back(texto.substr(inicio, p - inicio));
    inicio = p + 2;
  }
  if (inicio < texto.size())
    linhas.push_back(texto.substr(inicio));
}

} // namespace

// Commands are skipped by fixed lengths, so any parameter bytes beyond those are read as text when
// printable.
std::string EscPosParaTexto(std::string_view documento) {
  std::string r;
  const size_t n = documento.size();
  auto byte = [&documento](size_t i) { return static_cast<unsigned char>(documento[i]); };
  for (size_t i = 0; i < n;) {
    const unsigned char b = byte(i);
    if (b == 0x1B) {
      // If ESC is the last byte, the index jumps past the end and the loop stops.
      i += i + 1 < n && byte(i + 1) == 0x40 ? 2 : 3;
    } else if (b == 0x1D) {
      // The bound check makes sure the 8-byte header is present before its sizes are read.
      if (i + 7 < n && byte(i + 1) == 0x76 && byte(i + 2) == 0x30) {
        // Raster: os bytes da imagem (bytes por fileira × fileiras) não são texto.
        const size_t largura = byte(i + 4) + 256u * byte(i + 5);
        const size_t altura = byte(i + 6) + 256u * byte(i + 7);
        i += 8 + largura * altura;
      } else {
        i += 3;
      }
    } else {
      // Any byte outside 32..126 other than LF, such as 0xE3, is dropped.
      if (b == 0x0A)
        r += "\r\n";
      else if (b >= 32 && b <= 126)
        r += char(b);
      ++i;
    }
  }
  return r;
}

std::vector<std::string> PreviaPapel(bool letraAlta) {
  std::vector<std::string> linhas;
  // Widths go from widest to narrowest. Each gets a banner line and the four documents in the same
  // order.
  for (int colunas : {48, 42, 32}) {
    linhas.push_back("======== PAPEL DE " + std::to_string(colunas) + " COLUNAS ========");
    linhas.push_back("--- CUPOM DA VENDA ---");
    AcrescentarTexto(linhas, EscPosParaTexto(MontarCupomVenda(CupomDeExemplo(), colunas, letraAlta)));
    linhas.push_back("--- CUPOM FISCAL NFC-e (DANFE) ---");
    // O QR em imagem: a prévia pula a imagem inteira (o texto do GS ( k apareceria como lixo).
    AcrescentarTexto(linhas, EscPosParaTexto(MontarDanfe(DanfeDeExemplo(), colunas, letraAlta, "imagem")));
    linhas.push_back("--- FECHAMENTO DE CAIXA ---");
    AcrescentarTexto(linhas, EscPosParaTexto(MontarFechamento(FechamentoDeExemplo(), colunas, letraAlta)));
    linhas.push_back("--- SANGRIA (via 1) ---");
    AcrescentarTexto(linhas, EscPosParaTexto(MontarMovimento(plat::EncodeDateTime(2026, 1, 31, 14, 0, 0), "sangria",
                                                             "deposito", "Padaria Pão Quente", 1,
                                                             "001", "Maria Aparecida", 500, colunas, letraAlta)));
  }
  return linhas;
}
