/*
 * Holds the open sale without a window: the typed code line, the cart lines, and the count of what
 * was taken out. Keys reach CodigoDigitado through Digitar, and TomarCodigo hands the text over.
 * ProblemaCodigo screens it, SepararQuantidade splits off a "3*" prefix, and LerEtiqueta decodes
 * scale labels. AdicionarItem and TirarLinha share Removidos, ValorRemovido, QtdRemovida and
 * EsvaziadoEm. Once a cart emptied by enough removals is more than a minute old, new lines get
 * CupomTravado until Limpar resets that state.
 */
#include "sale/uvendaatual.h"

#include "core/utexto.h"
#include "data/ucatalogo.h"

#include <algorithm>
#include <cmath>

namespace {
// Código maior que isso não é de leitor nem digitado de propósito.
constexpr size_t kMaxCodigo = 60;
// Quantidade pelo prefixo ("3*"): acima disso é engano de digitação.
constexpr double kMaxQuantidade = 9999;
// Texto digitado na linha de código: o bastante para qualquer código, sem crescer sem fim.
constexpr size_t kMaxDigitado = 100;
// Etiqueta por unidade acima disso, ou pesada acima de 100 kg, é leitura errada: segue para o catálogo.
constexpr double kMaxValorEtiqueta = 5000.00;
constexpr double kMaxPesoEtiqueta = 100;
// Linha tirada nos primeiros 30 s é engano de leitura e não conta (em dias).
constexpr double kTrintaSegundos = 1.0 / 2880;
// O cupom esvaziado aceita linha nova só dentro de um minuto (em dias).
constexpr double kUmMinuto = 1.0 / 1440;
// Esvaziar o cupom só marca quando já se tirou isso (linhas contadas ou valor).
constexpr int kLinhasEsvaziado = 4;
constexpr double kValorEsvaziado = 30.00;

bool EhDigitoOuSeparador(char c) {
  return (c >= '0' && c <= '9') || c == ',' || c == '.';
}

// Quantidade digitada antes do "*" que não dá para vender: vazia ou negativa, zero, ou grande demais.
std::string ProblemaQuantidade(const std::string &t) {
  // With no '*', or with '*' as the last character, there is no prefix to judge, so "3*" alone
  // goes on as a code.
  const size_t estrela = t.find('*');
  if (estrela == std::string::npos || estrela + 1 >= t.size())
    return {};
  std::string antes = Aparar(t.substr(0, estrela));
  if (antes.empty())
    return {};
  // The sign is stripped only to recognise the prefix. A leading '-' is then rejected below, so
  // "-2*789" gets the invalid-quantity message rather than being treated as a code.
  const bool sinal = antes[0] == '-' || antes[0] == '+';
  std::string numero = sinal ? antes.substr(1) : antes;
  if (numero.empty() || !std::all_of(numero.begin(), numero.end(), EhDigitoOuSeparador))
    return {}; // não é um prefixo de quantidade: segue como código
  std::replace(numero.begin(), numero.end(), ',', '.');
  double q = 0;
  // "0*789" gives q = 0 and is refused. A number TextoEmNumero cannot parse, such as "1.2.3", is
  // refused the same way.
  if (antes[0] == '-' || !TextoEmNumero(numero, q, FormatoPonto) || q <= 0)
    return "Quantidade inválida: digite um número maior que zero antes do * (ex.: 3*código).";
  if (q > kMaxQuantidade)
    return "Quantidade fora do comum (" + QuantidadeCurta(q) + "). Confira e passe de novo.";
  return {};
}
} // namespace

std::string QuantidadeCurta(double quantidade) {
  std::string s = NumeroEmTexto(quantidade, 3, FormatoPonto);
  if (s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0')
      s.pop_back();
    if (!s.empty() && s.back() == '.')
      s.pop_back();
  }
  std::replace(s.begin(), s.end(), '.', ',');
  return s;
}

// ---- linha de código ----

void TVendaAtual::SepararQuantidade(const std::string &texto, double &quantidade, std::string &codigo) {
  quantidade = 1;
  codigo = Aparar(texto);
  size_t i = 0;
  // Takes the leading run of digits and separators. The quantity only applies if spaces and then
  // '*', 'x' or 'X' follow, with at least one character after it. "3 x 789" gives 3 and "789";
  // plain "789" keeps quantity 1 and the whole text.
  while (i < codigo.size() && EhDigitoOuSeparador(codigo[i]))
    ++i;
  if (i == 0)
    return;
  std::string numero = codigo.substr(0, i);
  size_t j = i;
  while (j < codigo.size() && codigo[j] == ' ')
    ++j;
  if (j >= codigo.size() || (codigo[j] != '*' && codigo[j] != 'X' && codigo[j] != 'x') || j + 1 >= codigo.size())
    return;
  std::replace(numero.begin(), numero.end(), ',', '.');
  double q = 0;
  // A prefix that does not parse, or is not above zero, falls back to quantity 1 instead of
  // failing.
  quantidade = TextoEmNumero(numero, q, FormatoPonto) && q > 0 ? q : 1;
  codigo = Aparar(codigo.substr(j + 1));
}

std::string TVendaAtual::ProblemaCodigo(const std::string &t) {
  if (t.size() > kMaxCodigo)
    return "Código comprido demais (" + std::to_string(t.size()) + " caracteres). Confira e passe de novo.";
  // Bytes below 32 and DEL count as control characters. Bytes of UTF-8 text are not caught because
  // they are 128 or above.
  if (std::any_of(t.begin(), t.end(), [](char c) { return static_cast<unsigned char>(c) < 32 || c == 0x7F; }))
    return "Código com caracteres de controle. Passe o produto de novo.";
  return ProblemaQuantidade(t);
}

void TVendaAtual::Digitar(const std::string &caractere) {
  // A character that would pass 100 bytes is dropped silently. NaoEncontrado is still cleared so
  // the not-found state goes away on the next key.
  if (CodigoDigitado.size() + caractere.size() <= kMaxDigitado)
    CodigoDigitado += caractere;
  NaoEncontrado = false;
}

void TVendaAtual::ApagarUltimoCaractere() {
  TirarUltimoCaractere(CodigoDigitado);
  NaoEncontrado = false;
}

void TVendaAtual::LimparCodigo() {
  CodigoDigitado.clear();
  NaoEncontrado = false;
}

std::string TVendaAtual::TomarCodigo() {
  std::string codigo;
  // The swap leaves CodigoDigitado empty. NaoEncontrado is left as it is.
  codigo.swap(CodigoDigitado);
  return codigo;
}

// ---- linhas ----

bool TVendaAtual::LerEtiqueta(const std::string &codigo, int pluDigitos, TEtiquetaBalanca &etiqueta) {
  if (codigo.size() != 13 || !TudoDigitos(codigo) || codigo[0] != '2')
    return false;
  // PLU widths are tried in the order 5, 6, 4, unless the configured width is 4 to 6, in which
  // case only that width is used.
  std::vector<int> tamanhos = {5, 6, 4};
  if (pluDigitos >= 4 && pluDigitos <= 6)
    tamanhos = {pluDigitos};
  for (int n : tamanhos) {
    const int indice = AcharProdutoPorPlu(codigo.substr(1, n));
    if (indice < 0)
      continue;
    // The value is the 11 − n digits after the PLU, in cents, and the last of the 13 digits is not
    // read. Example with n = 5: "2001230012345" gives PLU "00123" and value 12.34.
    const double valor = std::stoll(codigo.substr(1 + n, 11 - n)) / 100.0;
    if (valor <= 0)
      continue;
    const TProduto &p = Catalogo[indice];
    if (p.vendido_por_peso) {
      if (p.preco <= 0)
        continue;
      // The weight is value divided by price per unit, rounded to three decimals. For example,
      // 12.34 at 24.68 gives 0.5.
      const double qtd = std::nearbyint(valor / p.preco * 1000) / 1000;
      if (qtd > 0 && qtd <= kMaxPesoEtiqueta) {
        etiqueta = {indice, p.preco, qtd};
        return true;
      }
    } else if (valor <= kMaxValorEtiqueta) {
      etiqueta = {indice, valor, 1};
      return true;
    }
  }
  return false;
}

TPedidoProduto TVendaAtual::Pedido(const TProduto &produto) {
  // The order decides the case: price entered at the register wins over a missing price, and both
  // win over weight.
  if (produto.preco_no_caixa)
    return TPedidoProduto::PrecoDoCaixa;
  if (produto.preco <= 0)
    return TPedidoProduto::PrecoNovo;
  if (produto.vendido_por_peso)
    return TPedidoProduto::Peso;
  return TPedidoProduto::Adicionar;
}

void TVendaAtual::EsperarProduto(int indice, double quantidade) {
  PendenteIndice = indice;
  PendenteQtd = quantidade;
}

TEntradaLinha TVendaAtual::AdicionarItem(const TProduto &produto, double preco, double quantidade,
                                         plat::TDateTime agora, bool demo) {
  // Cupom esvaziado: só aceita linha nova dentro de um minuto; depois, só o cancelamento libera.
  if (Carrinho.empty() && EsvaziadoEm != 0 && !demo) {
    if (agora - EsvaziadoEm <= kUmMinuto) {
      EsvaziadoEm = 0;
    } else {
      Esvaziado = true;
      return TEntradaLinha::CupomTravado;
    }
  }
  // ContadorLinhas only grows, so each line gets its own Sequencia. The agora stored here is what
  // TirarLinha measures its 30 seconds from.
  Carrinho.push_back(
      {{produto.id, produto.codigo, produto.nome, produto.unidade, preco, quantidade}, ContadorLinhas++, agora});
  Selecionado = static_cast<int>(Carrinho.size()) - 1;
  return TEntradaLinha::Entrou;
}

void TVendaAtual::Retomar(const std::vector<TLinhaVenda> &linhas, plat::TDateTime agora) {
  // Resumed lines are stamped with the current time, so their 30-second grace starts again.
  for (const TLinhaVenda &l : linhas)
    Carrinho.push_back({l, ContadorLinhas++, agora});
  DaPausa = !Carrinho.empty();
  Selecionado = static_cast<int>(Carrinho.size()) - 1;
}

bool TVendaAtual::TirarLinha(int linha, plat::TDateTime agora, TLinhaTirada &tirada) {
  if (!TemLinha(linha))
    return false;
  tirada = {};
  tirada.Item = Carrinho[static_cast<size_t>(linha)];
  tirada.Valor = ValorLinha(tirada.Item);
  // Only lines older than 30 seconds are recorded and added to the removal totals.
  if (agora - tirada.Item.Adicionado > kTrintaSegundos) {
    Removidos.push_back(QuantidadeCurta(tirada.Item.Quantidade) + "x " + tirada.Item.Nome + " · " +
                        NumeroEmTexto(tirada.Valor, 2, {',', '.'}));
    ValorRemovido += tirada.Valor;
    ++QtdRemovida;
    tirada.Contada = true;
  }
  Carrinho.erase(Carrinho.begin() + linha);
  // Keeps the selection inside the cart; an empty cart gives -1.
  if (Selecionado >= static_cast<int>(Carrinho.size()))
    Selecionado = static_cast<int>(Carrinho.size()) - 1;
  if (Carrinho.empty()) {
    // Fewer than 4 counted lines and less than 30.00 removed means the record is forgotten. Four
    // lines, or a single line of 35.00, marks the cart as emptied instead.
    if (QtdRemovida < kLinhasEsvaziado && ValorRemovido < kValorEsvaziado) {
      Removidos.clear();
      ValorRemovido = 0;
      QtdRemovida = 0;
    } else {
      EsvaziadoEm = agora;
      tirada.Esvaziou = true;
    }
  }
  return true;
}

void TVendaAtual::TirarTaxaEntrega() {
  if (SequenciaTaxaEntrega == 0)
    return;
  // Both the sequence and the fee's name must match. The sequence is reset even when no line was
  // found.
  const auto taxa = std::find_if(Carrinho.begin(), Carrinho.end(), [this](const TItemVenda &l) {
    return l.Sequencia == SequenciaTaxaEntrega && l.Nome == kNomeTaxaEntrega;
  });
  if (taxa != Carrinho.end())
    Carrinho.erase(taxa);
  SequenciaTaxaEntrega = 0;
  if (Selecionado >= static_cast<int>(Carrinho.size()))
    Selecionado = static_cast<int>(Carrinho.size()) - 1;
}

void TVendaAtual::SubirSelecao() {
  if (Selecionado > 0)
    --Selecionado;
}

void TVendaAtual::DescerSelecao() {
  if (Selecionado < static_cast<int>(Carrinho.size()) - 1)
    ++Selecionado;
}

// Also clears the emptied-cart lock, so this is what lets new lines in again after CupomTravado.
void TVendaAtual::Limpar() {
  Carrinho.clear();
  Selecionado = -1;
  LimparCodigo();
  Removidos.clear();
  ValorRemovido = 0;
  QtdRemovida = 0;
  EsvaziadoEm = 0;
  Esvaziado = false;
  DaPausa = false;
  Identidade = TIdentidadeVenda();
  CupomCodigo.clear();
  CupomTipo.clear();
  CupomValor = 0;
  Autorizador.clear();
}

// ---- totais ----

double TVendaAtual::ValorLinha(const TItemVenda &linha) {
  // Each line is rounded to cents, and Total adds up these already-rounded values.
  return ArredondarCentavos(linha.Quantidade * linha.Preco);
}

double TVendaAtual::Total() const {
  double t = 0;
  for (const TItemVenda &l : Carrinho)
    t += ValorLinha(l);
  return t;
}

// Adds raw quantities, so weighed kilograms and counted units are summed together.
double TVendaAtual::TotalQuantidade() const {
  double t = 0;
  for (const TItemVenda &l : Carrinho)
    t += l.Quantidade;
  return t;
}
