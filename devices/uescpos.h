// Documentos de papel do caixa: os registros que cada documento imprime, as regras de texto e colunas
// comuns a todos, os comandos ESC/POS e o cupom da venda. Montar nunca falha nem toca na impressora:
// dado um registro, sai sempre uma sequência de bytes (std::string, 8 bits por byte).
#pragma once
#include "core/udanfe.h"
#include "core/utexto.h" // SemAcento
#include "platform/clock.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Comandos ESC/POS comuns aos documentos (com o tamanho explícito: alguns terminam em byte zero).
namespace EscPosCmd {
using namespace std::string_view_literals;
inline constexpr std::string_view kCentro = "\x1B\x61\x01"sv;
inline constexpr std::string_view kEsquerda = "\x1B\x61\x00"sv;
inline constexpr std::string_view kNegrito = "\x1B\x45\x01"sv;
inline constexpr std::string_view kSemNegrito = "\x1B\x45\x00"sv;
inline constexpr std::string_view kGrande = "\x1D\x21\x11"sv;
inline constexpr std::string_view kAltaSo = "\x1D\x21\x01"sv;
inline constexpr std::string_view kCorte = "\x1D\x56\x01"sv;
inline constexpr std::string_view kLF = "\n"sv;
} // namespace EscPosCmd

// ---- registros ----

struct TItemCupom {
  std::string nome;
  std::string unidade;   // "UN" ou "KG"
  double quantidade = 0; // quilos nos itens pesados
  double preco = 0;      // preço unitário
};

struct TPagCupom {
  std::string forma; // como a operadora vê: "Dinheiro", "Pix", ...
  double valor = 0;
  double recebido = 0; // dinheiro entregue; 0 quando não se aplica
  double troco = 0;
};

struct TDadosCupom {
  std::string empresaNome, empresaCnpj, empresaEndereco, empresaTelefone, empresaEmail;
  int32_t numero = 0;
  plat::TDateTime dataHora = 0; // hora local, já corrigida pelo relógio do servidor
  std::string caixa;            // "001"
  std::string operador;
  std::vector<TItemCupom> itens;
  double subtotal = 0;
  double desconto = 0; // nunca negativo
  double total = 0;
  std::vector<TPagCupom> pagamentos;
  bool reimpressao = false;
  std::string cliente;         // partes unidas por " — ", impressas com " - "
  std::string enderecoEntrega; // vazio quando não é entrega
  int32_t divididoPor = 0;     // até 1: conta não dividida
};

// Item de um comprovante de cancelamento: o valor da linha é preco × quantidade.
struct TItemCancelado {
  std::string nome;
  std::string unidade;
  double preco = 0;
  double quantidade = 0;
};

// Um movimento de dinheiro do turno, como o relatório do fechamento o mostra.
struct TMovFechamento {
  std::string tipo, motivo;
  plat::TDateTime criado_em = 0; // hora local
  double valor = 0;
};

struct TDadosFechamento {
  std::string empresaNome, empresaCnpj, empresaEndereco, empresaTelefone, empresaEmail;
  std::string caixa, operador;
  plat::TDateTime abertura = 0, fechamento = 0;
  double trocoInicial = 0;
  double vendasDinheiro = 0;
  double reforcos = 0, sangrias = 0, despesas = 0, estornos = 0;
  int32_t itensCancelados = 0, vendasCanceladas = 0;
  double valorItensCancelados = 0, valorVendasCanceladas = 0;
  // Por forma, na ordem Dinheiro, Debito, Credito, Voucher, Pix.
  std::array<double, 5> informado{}, esperado{};
  double caderneta = 0;
  double vendaTotal = 0;
  int32_t cuponsFiscais = 0, atendimentos = 0;
  double valorCuponsFiscais = 0;
  std::vector<TMovFechamento> movimentos; // os movimentos de dinheiro do turno
};

// ---- texto ----

// Maiúsculas só em ASCII: use depois de SemAcento.
std::string MaiusculasAscii(std::string_view texto);

// "R$ 1.234,56" com espaço simples (no papel); "-R$ 12,50"; centavos pela metade para o par.
std::string FormatarReaisCupom(double x);
// O mesmo sem "R$ ": "1.234,56", "-1.234,56".
std::string FormatarValorCupom(double x);
// "+R$ 1,00" (também para zero) ou "-R$ 1,00".
std::string FormatarSinalCupom(double x);
// Três casas, vírgula, sem milhar e sem sinal: "1,250".
std::string FormatarQtd(double x);

// Corta em w caracteres e completa com espaços até w (à esquerda quando aDireita).
std::string Ajustar(std::string_view texto, int w, bool aDireita);
// Dobrado, cortado em w, com (w − tamanho) div 2 espaços na frente; nada à direita.
std::string Centralizar(std::string_view texto, int w);
// Esquerda e direita dobrados; a esquerda é cortada para caber, com ao menos um espaço entre os dois.
std::string LinhaDuasColunas(std::string_view esquerda, std::string_view direita, int w);
std::string Repetir(char ch, int n);
// Quebra por palavras em linhas de até w caracteres (w abaixo de 1 conta como 1).
void QuebrarTexto(std::vector<std::string> &lista, std::string_view texto, int w);

// ---- comandos ----

// Tamanho do corpo do texto: normal, ou letra alta (altura dupla com entrelinha de 60 pontos).
std::string PrefixoLetra(bool letraAlta);
// Pulso da gaveta nos pinos 0 e 1.
std::string ComandoGaveta();

// ---- documentos ----

// Um documento em montagem: bytes acrescentados numa passada só, para `colunas` colunas.
struct TPapel {
  std::string bytes;
  int colunas = 48;
  bool letraAlta = false;

  TPapel(int colunas, bool letraAlta);
  TPapel &operator<<(std::string_view b) {
    bytes.append(b);
    return *this;
  }
  // Inicializa a impressora, fonte A e o tamanho do corpo.
  void Inicio();
  // Texto quebrado em `colunas`, cada linha com LF.
  void Linha(std::string_view texto);
  // Largura e altura duplas, quebrado em colunas div 2; volta ao tamanho do corpo no fim.
  void LinhaGrande(std::string_view texto);
  // Linha de '-' da largura do papel, com LF.
  void Separador();
};

// Cupom da venda (sem valor fiscal) para `colunas` colunas.
std::string MontarCupomVenda(const TDadosCupom &dados, int colunas, bool letraAlta);
// O papel da NFC-e (DANFE) para `colunas` colunas, com o QR no modo da impressora ("imagem", "nativo" ou
// "bematech"). Um texto de QR maior do que qualquer símbolo comporta fica de fora; o resto sai igual.
std::string MontarDanfe(const TDanfe &danfe, int colunas, bool letraAlta, std::string_view modoQr);
// O maior texto que um QR (versão 40, nível M, modo byte) comporta, em bytes.
inline constexpr size_t kMaiorTextoQr = 2331;
