// O carrinho da janela de venda: a linha de código, a ordem das buscas de um código, as etiquetas de balança,
// os itens pesados e de preço digitado, excluir item e as regras do cupom esvaziado.
#include "core/net/usessao.h"
#include "core/uconfig.h"
#include "core/utexto.h"
#include "core/uvigia.h"
#include "data/ucatalogo.h"
#include "data/ucatalogoservidor.h"
#include "data/uturno.h"
#include "platform/app.h"
#include "sale/uprovisorio.h"
#include "sale/uvenda.h"
#include "sale/uvendadiag.h"

#include <algorithm>
#include <cmath>

namespace {
// Código maior que isso não é de leitor nem digitado de propósito.
constexpr size_t kMaxCodigo = 60;
// Quantidade pelo prefixo ("3*"): acima disso é engano de digitação.
constexpr double kMaxQuantidade = 9999;

// "0.###" com vírgula: 2 → "2", 0,5 → "0,5", 1,25 → "1,25".
std::string QuantidadeCurta(double q) {
  std::string s = NumeroEmTexto(q, 3, FormatoPonto);
  if (s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0')
      s.pop_back();
    if (!s.empty() && s.back() == '.')
      s.pop_back();
  }
  std::replace(s.begin(), s.end(), '.', ',');
  return s;
}

bool EhDigitoOuSeparador(char c) {
  return (c >= '0' && c <= '9') || c == ',' || c == '.';
}

// Quantidade digitada antes do "*" que não dá para vender: vazia ou negativa, zero, ou grande demais.
// Devolve o aviso, ou vazio quando o texto não tem esse problema.
std::string ProblemaQuantidade(const std::string &t) {
  const size_t estrela = t.find('*');
  if (estrela == std::string::npos || estrela + 1 >= t.size())
    return {};
  std::string antes = Aparar(t.substr(0, estrela));
  if (antes.empty())
    return {};
  const bool sinal = antes[0] == '-' || antes[0] == '+';
  std::string numero = sinal ? antes.substr(1) : antes;
  if (numero.empty() || !std::all_of(numero.begin(), numero.end(), EhDigitoOuSeparador))
    return {}; // não é um prefixo de quantidade: segue como código
  std::replace(numero.begin(), numero.end(), ',', '.');
  double q = 0;
  if (antes[0] == '-' || !TextoEmNumero(numero, q, FormatoPonto) || q <= 0)
    return "Quantidade inválida: digite um número maior que zero antes do * (ex.: 3*código).";
  if (q > kMaxQuantidade)
    return "Quantidade fora do comum (" + QuantidadeCurta(q) + "). Confira e passe de novo.";
  return {};
}
} // namespace

void TFormVenda::SepararQuantidade(const std::string &texto, double &quantidade, std::string &codigo) {
  quantidade = 1;
  codigo = Aparar(texto);
  size_t i = 0;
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
  quantidade = TextoEmNumero(numero, q, FormatoPonto) && q > 0 ? q : 1;
  codigo = Aparar(codigo.substr(j + 1));
}

void TFormVenda::LancarCodigo(const std::string &texto) {
  const std::string t = Aparar(texto);
  if (t.empty())
    return;
  NaoEncontrado = false;
  // Entrada ruim para na porta, com um aviso claro e o carrinho como estava.
  if (t.size() > kMaxCodigo) {
    Avisar("Código comprido demais (" + std::to_string(t.size()) + " caracteres). Confira e passe de novo.");
    return;
  }
  if (std::any_of(t.begin(), t.end(), [](char c) { return static_cast<unsigned char>(c) < 32 || c == 0x7F; })) {
    Avisar("Código com caracteres de controle. Passe o produto de novo.");
    return;
  }
  if (const std::string problema = ProblemaQuantidade(t); !problema.empty()) {
    Avisar(problema);
    return;
  }
  double quantidade = 1;
  std::string codigo;
  SepararQuantidade(t, quantidade, codigo);
  const bool comEstrela = t.find('*') != std::string::npos;
  if (codigo == "0") {
    PendenteQtd = quantidade;
    Modal.Abrir(2, "Item avulso (Diversos)", QuantidadeCurta(quantidade) + " × ");
    Modal.Quantidade = quantidade;
    return;
  }
  std::string tipo, digitos;
  if (!comEstrela && ValidarDocumento(codigo, tipo, digitos)) {
    DocumentoNaVenda(tipo, digitos);
    return;
  }
  if (EtiquetaBalanca(codigo))
    return;
  int indice = AcharProduto(codigo);
  if (indice < 0 && !Demo && BuscarCodigosServidor(codigo))
    indice = AcharProduto(codigo);
  if (indice < 0 && !Demo && BuscarGtin(codigo))
    indice = AcharProduto(codigo);
  if (indice < 0 && !comEstrela && ClientePorFone(codigo))
    return;
  if (indice < 0) {
    NaoEncontrado = true;
    plat::Beep();
    Modal.Abrir(4, "", codigo);
    return;
  }
  AdicionarProduto(indice, quantidade);
}

bool TFormVenda::EtiquetaBalanca(const std::string &codigo) {
  if (codigo.size() != 13 || !TudoDigitos(codigo) || codigo[0] != '2')
    return false;
  std::vector<int> tamanhos = {5, 6, 4};
  const int fixo = Permissoes().PluDigitos;
  if (fixo >= 4 && fixo <= 6)
    tamanhos = {fixo};
  for (int n : tamanhos) {
    const int indice = AcharProdutoPorPlu(codigo.substr(1, n));
    if (indice < 0)
      continue;
    const double valor = std::stoll(codigo.substr(1 + n, 11 - n)) / 100.0;
    if (valor <= 0)
      continue;
    const TProduto &p = Catalogo[indice];
    if (p.vendido_por_peso) {
      if (p.preco <= 0)
        continue;
      const double qtd = std::nearbyint(valor / p.preco * 1000) / 1000;
      if (qtd > 0 && qtd <= 100) {
        AdicionarItem(p, p.preco, qtd);
        return true;
      }
    } else if (valor <= 5000.00) {
      AdicionarItem(p, valor, 1);
      return true;
    }
  }
  return false;
}

void TFormVenda::AdicionarProduto(int indice, double quantidade) {
  if (indice < 0 || indice >= Catalogo.Count())
    return;
  const TProduto &p = Catalogo[indice];
  if (p.preco_no_caixa) {
    PendenteIndice = indice;
    PendenteQtd = quantidade;
    Modal.Abrir(3, "Digite o preço desta venda", p.nome);
    if (p.preco > 0) {
      Modal.ValorDigitos = std::to_string(std::llround(p.preco * 100));
      Modal.Prefill = true;
      Modal.Dica = "Enter mantém o último preço; ou digite o valor novo (fica salvo pra próxima).";
    } else {
      Modal.Dica = "Este produto é vendido com o preço digitado no caixa. Digite o valor combinado (fica salvo pra "
                   "próxima).";
    }
    return;
  }
  if (p.preco <= 0) {
    PendenteIndice = indice;
    PendenteQtd = quantidade;
    Modal.Abrir(3, "Produto novo — defina o preço", p.nome);
    return;
  }
  if (p.vendido_por_peso) {
    const TConfig cfg = Config();
    double peso = 0;
    if (!Demo && cfg.BalancaAtiva && LerPeso(2500, peso) && peso > 0.005) {
      AdicionarItem(p, p.preco, peso);
      ReiniciarPesoMinimo();
      return;
    }
    PendenteIndice = indice;
    PendenteQtd = quantidade;
    Modal.Abrir(7, p.nome, "");
    Modal.PrecoPeso = p.preco;
    Modal.BalancaOnline = cfg.BalancaAtiva && EstadoBalanca() == 4;
    Modal.PesoDaBalanca = Modal.BalancaOnline;
    bool estavel = false;
    const double atual = Modal.BalancaOnline ? PesoAtual(estavel) : 0;
    if (Modal.BalancaOnline && estavel && atual > 0) {
      AdicionarItem(p, p.preco, atual);
      ReiniciarPesoMinimo();
      Modal.Fechar();
      PendenteIndice = -1;
    }
    return;
  }
  AdicionarItem(p, p.preco, quantidade);
}

void TFormVenda::AdicionarItem(const TProduto &produto, double preco, double quantidade) {
  // Cupom esvaziado: só aceita linha nova dentro de um minuto; depois, só o cancelamento libera.
  if (Carrinho.empty() && EsvaziadoEm != 0 && !Demo) {
    if (plat::Now() - EsvaziadoEm <= 1.0 / 1440) {
      EsvaziadoEm = 0;
    } else {
      Esvaziado = true;
      return;
    }
  }
  TItemVenda l;
  l.Sequencia = ContadorLinhas++;
  l.Adicionado = plat::Now();
  l.ProdutoId = produto.id;
  l.Codigo = produto.codigo;
  l.Nome = produto.nome;
  l.Unidade = produto.unidade;
  l.Preco = preco;
  l.Quantidade = quantidade;
  Carrinho.push_back(l);
  DiagCarrinho(l, Carrinho.size());
  Selecionado = static_cast<int>(Carrinho.size()) - 1;
  MostrarSelecionado();
  Invalidar();
}

bool TFormVenda::PrecisaLiberacao() const {
  const TPermissoesLoja p = Permissoes();
  return !Demo && (p.ExigeCancel || DaPausa) && !p.PodeLiberar && Autorizador.empty();
}

void TFormVenda::PedirLiberacao(int acao, int argumento, const std::string &titulo, const std::string &texto) {
  if (!LiberacaoDisponivel()) {
    Modal.Fechar();
    Avisar(kAindaNaoDisponivel);
    return;
  }
  AcaoPendente = acao;
  AcaoArgumento = argumento;
  Modal.Abrir(8, titulo, texto + " O responsável libera pelo celular, pelo código ou pela senha.");
}

void TFormVenda::CancelarItem(int linha) {
  if (linha < 0 || linha >= static_cast<int>(Carrinho.size()))
    return;
  const TItemVenda item = Carrinho[static_cast<size_t>(linha)];
  const double valor = ArredondarCentavos(item.Quantidade * item.Preco);
  if (PrecisaLiberacao()) {
    PedirLiberacao(1, linha, "Cancelamento de item", item.Nome + " — " + FormatarReais(valor));
    return;
  }
  // Linha tirada nos primeiros 30 s (engano de leitura) não conta.
  if (plat::Now() - item.Adicionado > 1.0 / 2880) {
    Removidos.push_back(QuantidadeCurta(item.Quantidade) + "x " + item.Nome + " · " +
                        NumeroEmTexto(valor, 2, {',', '.'}));
    ValorRemovido += valor;
    ++QtdRemovida;
  }
  Carrinho.erase(Carrinho.begin() + linha);
  if (Selecionado >= static_cast<int>(Carrinho.size()))
    Selecionado = static_cast<int>(Carrinho.size()) - 1;
  MostrarSelecionado();
  Avisar("Item excluído: " + item.Nome);
  Janela.Repaint();
  if (!Demo) {
    Imprimir(MontarItemCancelado(NomeLoja, NomeOperador, item.Nome, item.Unidade, item.Preco, item.Quantidade,
                                 Autorizador, NumeroCaixa),
             true);
    std::string motivo = item.Nome;
    if (!Autorizador.empty())
      motivo += " · liberado por " + Autorizador;
    std::string erro;
    // A linha já saiu e o papel já foi: uma falha aqui só fica registrada, nunca some calada.
    if (!RegistrarMovimento("cancelamento_item", motivo, valor, &erro))
      RegistrarErroFundo("cancelamento_item: " + item.Nome + ": " + erro);
  }
  if (Carrinho.empty()) {
    if (QtdRemovida < 4 && ValorRemovido < 30.00) {
      Removidos.clear();
      ValorRemovido = 0;
      QtdRemovida = 0;
    } else {
      EsvaziadoEm = plat::Now();
    }
  }
}

void TFormVenda::LimparVenda() {
  Carrinho.clear();
  Selecionado = -1;
  Rolagem = 0;
  CodigoDigitado.clear();
  NaoEncontrado = false;
  Removidos.clear();
  ValorRemovido = 0;
  QtdRemovida = 0;
  EsvaziadoEm = 0;
  Esvaziado = false;
  DaPausa = false;
  TirarCliente();
  CupomCodigo.clear();
  CupomTipo.clear();
  CupomValor = 0;
  Invalidar();
}

void TFormVenda::LimitarRolagem() {
  const TRect a = AreaLista();
  const int vista = a.Bottom - a.Top;
  const int maximo = std::max(0, AlturaConteudo() - vista);
  Rolagem = std::clamp(Rolagem, 0, maximo);
}

void TFormVenda::MostrarSelecionado() {
  const TRect a = AreaLista();
  const int vista = a.Bottom - a.Top;
  if (vista >= AlturaConteudo()) {
    Rolagem = 0;
    return;
  }
  if (Selecionado >= 0) {
    const int topo = Selecionado * 72;
    if (topo < Rolagem)
      Rolagem = topo;
    if (topo + 84 > Rolagem + vista)
      Rolagem = topo + 84 - vista;
  }
  LimitarRolagem();
}

void TFormVenda::BuscaEscolheu(int indice) {
  AdicionarProduto(indice, 1);
}

double TFormVenda::TotalCarrinho() const {
  double t = 0;
  for (const TItemVenda &l : Carrinho)
    t += ArredondarCentavos(l.Quantidade * l.Preco);
  return t;
}

double TFormVenda::TotalQuantidade() const {
  double t = 0;
  for (const TItemVenda &l : Carrinho)
    t += l.Quantidade;
  return t;
}

void TFormVenda::TirarCliente() {
  Identidade = TIdentidadeVenda();
  Invalidar();
}

void TFormVenda::DocumentoNaVenda(const std::string &tipo, const std::string &digitos) {
  // Sem o cadastro de clientes e de funcionários no caixa ainda, o documento entra sozinho.
  TirarCliente();
  Identidade.TipoDocumento = tipo;
  Identidade.Documento = digitos;
}

bool TFormVenda::ClientePorFone(const std::string &texto) {
  if (texto.empty() || texto.find_first_not_of("0123456789 ()+-") != std::string::npos)
    return false;
  const std::string d = SoDigitos(texto);
  if (d.size() < 10 || d.size() > 13)
    return false;
  return AcharClientePorFone(d) >= 0;
}
