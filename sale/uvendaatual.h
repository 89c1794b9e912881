// A venda aberta no caixa, sem janela: as linhas do carrinho, os contadores, a seleção, a linha de código, o
// produto que espera preço ou peso, quem a venda identifica, o cupom de desconto, os totais e as regras do
// carrinho (prefixo de quantidade, etiqueta de balança, excluir item, cupom esvaziado). Não avisa, não pergunta
// nem imprime: devolve o que aconteceu, e a janela de venda (que guarda uma) mostra, pergunta e imprime.
#pragma once
#include "data/ulinhavenda.h"
#include "platform/clock.h"
#include "sale/udocumento.h"

#include <string>
#include <vector>

struct TProduto;

// Uma linha do carrinho: a linha da venda e o que só vale com a venda aberta (nenhum arquivo guarda: a linha que
// volta de um arquivo é nova).
struct TItemVenda : TLinhaVenda {
  int Sequencia = 0;              // o contador de linhas da venda quando entrou (nunca reaproveitado)
  plat::TDateTime Adicionado = 0; // hora local (regra dos 30 s)
};

// O nome da linha que a taxa de entrega põe no carrinho.
inline constexpr const char *kNomeTaxaEntrega = "TAXA DE ENTREGA";

// O que um produto do catálogo pede antes de virar linha.
enum class TPedidoProduto {
  Adicionar,    // entra com o preço do catálogo
  PrecoDoCaixa, // o preço é digitado no caixa a cada venda
  PrecoNovo,    // ainda sem preço: defini-lo agora
  Peso,         // vendido por peso: a balança ou o peso digitado
};

// O que a venda fez com uma linha oferecida.
enum class TEntradaLinha {
  Entrou,
  CupomTravado, // esvaziado há mais de um minuto: nada entra até o cupom ser cancelado (Esvaziado fica ligado)
};

// Uma linha que saiu do carrinho.
struct TLinhaTirada {
  TItemVenda Item;
  double Valor = 0;      // quantidade × preço, em centavos
  bool Contada = false;  // saiu depois de 30 s: entrou na lista dos itens tirados
  bool Esvaziou = false; // era a última e havia tirado o bastante: o cupom só aceita linha nova por um minuto
};

// Uma etiqueta de balança reconhecida: o produto do catálogo e a linha que ela dá.
struct TEtiquetaBalanca {
  int Indice = -1;
  double Preco = 0;
  double Quantidade = 0;
};

class TVendaAtual {
public:
  // ---- estado ----
  std::vector<TItemVenda> Carrinho;
  int ContadorLinhas = 1; // a sequência da próxima linha
  int Numero = 1;         // o número da venda (cupom): 1 na abertura do caixa, +1 a cada venda terminada
  int Selecionado = -1;
  std::string CodigoDigitado;
  bool NaoEncontrado = false; // o último código não foi achado; some ao digitar

  int PendenteIndice = -1; // produto do catálogo que espera preço ou peso
  double PendenteQtd = 0;

  std::vector<std::string> Removidos; // "<qtd>x <nome> · <valor>" das linhas tiradas depois de 30 s
  double ValorRemovido = 0;
  int QtdRemovida = 0;
  plat::TDateTime EsvaziadoEm = 0; // a última linha saiu com o bastante tirado; 0 = não
  bool Esvaziado = false;          // uma linha chegou com o cupom travado: a janela pede o cancelamento
  bool DaPausa = false;            // retomada da pausa: cancelar item pede liberação

  TIdentidadeVenda Identidade;
  std::string CupomCodigo, CupomTipo;
  double CupomValor = 0;
  std::string ContaSalao;       // conta do salão sendo cobrada; vazio = nenhuma
  std::string Autorizador;      // quem liberou cancelamento nesta venda; vazio = ninguém
  int SequenciaTaxaEntrega = 0; // a linha da taxa de entrega que a última taxa pôs (0 = nenhuma)

  // ---- linha de código ----
  // "3*789" → 3 e "789"; "0,5 x 12" → 0,5 e "12"; sem prefixo (ou sem nada depois dele), 1 e o texto aparado.
  static void SepararQuantidade(const std::string &texto, double &quantidade, std::string &codigo);
  // O aviso de um código que não pode ser lançado (comprido demais, caracteres de controle, quantidade antes do
  // "*" zero, negativa ou absurda); vazio quando pode. O texto já vem aparado.
  static std::string ProblemaCodigo(const std::string &texto);
  // Um caractere digitado (o texto não cresce sem fim); qualquer digitação apaga a marca de não encontrado.
  void Digitar(const std::string &caractere);
  void ApagarUltimoCaractere();
  void LimparCodigo();
  // O Enter: devolve o texto digitado e esvazia a linha.
  std::string TomarCodigo();

  // ---- linhas ----
  // Etiqueta de preço da balança: 13 dígitos começando com "2", PLU de 5, 6 ou 4 dígitos (só pluDigitos quando é
  // 4, 5 ou 6) e o valor em centavos; false quando não é uma (o código segue para o catálogo).
  static bool LerEtiqueta(const std::string &codigo, int pluDigitos, TEtiquetaBalanca &etiqueta);
  static TPedidoProduto Pedido(const TProduto &produto);
  // Guarda o produto que espera preço ou peso.
  void EsperarProduto(int indice, double quantidade);
  // A linha entra no fim e fica selecionada, a não ser que o cupom esvaziado a trave (guarda desligada no demo).
  TEntradaLinha AdicionarItem(const TProduto &produto, double preco, double quantidade, plat::TDateTime agora,
                              bool demo);
  // As linhas de uma venda retomada, depois de Limpar: novas sequências, a última selecionada.
  void Retomar(const std::vector<TLinhaVenda> &linhas, plat::TDateTime agora);
  // Tira a linha (false fora do carrinho), conta a que passou de 30 s e, quando o carrinho esvazia, esquece o
  // que foi tirado (menos de 4 linhas e menos de 30,00) ou marca o cupom esvaziado.
  bool TirarLinha(int linha, plat::TDateTime agora, TLinhaTirada &tirada);
  // A linha da última taxa de entrega sai sem comprovante, como entrou.
  void TirarTaxaEntrega();
  void SubirSelecao();
  void DescerSelecao();
  // O fim da venda: tudo do cupom volta ao começo, também quem liberou cancelamento nela (a liberação é de uma
  // venda só); os contadores e a conta do salão ficam (a conta é lembrada depois de limpar, ao cobrá-la).
  void Limpar();

  // ---- totais e regras ----
  static double ValorLinha(const TItemVenda &linha); // quantidade × preço, em centavos
  double Total() const;                              // a soma das linhas, cada uma já em centavos
  double TotalQuantidade() const;
  bool Vazia() const { return Carrinho.empty(); }
  // As linhas como os arquivos as guardam (sem sequência nem hora de entrada).
  std::vector<TLinhaVenda> Linhas() const { return std::vector<TLinhaVenda>(Carrinho.begin(), Carrinho.end()); }
  bool TemLinha(int linha) const { return linha >= 0 && linha < static_cast<int>(Carrinho.size()); }
  // Carrinho vazio depois do esvaziamento: o F8 cancela o cupom.
  bool CupomEsvaziado() const { return Carrinho.empty() && EsvaziadoEm != 0; }
  // A loja exige liberação para cancelar (ou a venda voltou da pausa) e quem opera não libera.
  bool ExigeLiberacao(bool exigeCancel, bool podeLiberar) const { return (exigeCancel || DaPausa) && !podeLiberar; }
  // E ninguém liberou ainda nesta venda.
  bool PrecisaLiberacao(bool exigeCancel, bool podeLiberar) const {
    return ExigeLiberacao(exigeCancel, podeLiberar) && Autorizador.empty();
  }
};

// "0.###" com vírgula: 2 → "2", 0,5 → "0,5", 1,25 → "1,25".
std::string QuantidadeCurta(double quantidade);
