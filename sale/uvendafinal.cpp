// O fim da venda na janela: abrir o pagamento, a sequência fixa depois de pago (fiado, registro, salão,
// gaveta, cupom, limpeza, enviador, troco) e o registro na fila. O registro fica durável no disco antes de
// qualquer papel: cupom impresso sem registro é venda que some.
#include "sale/uvendafinal.h"

#include "core/net/usessao.h"
#include "core/uconfig.h"
#include "core/uganchos.h"
#include "core/utexto.h"
#include "core/uvigia.h"
#include "data/ucontas.h"
#include "data/uenviador.h"
#include "data/ufila.h"
#include "data/uturno.h"
#include "devices/ubalanca.h"
#include "devices/uescpos.h"
#include "sale/ucobranca.h"
#include "sale/uvenda.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

TGanchoFimVenda gGancho = nullptr;

const char *const kAvisoNaoGravou =
    "NÃO CONSEGUI GRAVAR A VENDA nesta máquina. O carrinho ficou na tela: confira e finalize de novo.";

} // namespace

void DefinirGanchoFimVenda(TGanchoFimVenda gancho) {
  gGancho = gancho;
}

void PassoFimVenda(const char *passo) {
  if (gGancho)
    gGancho(passo);
  PararSePedido(passo);
}

void VigiarPrato(int amostras[4], int &quantidade, int &aviso, int gramas) {
  if (std::abs(gramas) < 5 || std::abs(gramas) > 150) {
    quantidade = 0;
    aviso = 0;
    return;
  }
  if (quantidade >= 4) {
    // Fica só com as 3 mais novas antes de acrescentar.
    std::copy(amostras + quantidade - 3, amostras + quantidade, amostras);
    quantidade = 3;
  }
  amostras[quantidade++] = gramas;
  if (quantidade < 3)
    return;
  const int *ultimas = amostras + quantidade - 3;
  const auto [menor, maior] = std::minmax_element(ultimas, ultimas + 3);
  const bool mesmoSinal = std::all_of(ultimas, ultimas + 3, [&](int g) { return g * gramas > 0; });
  if (*maior - *menor <= 3 && mesmoSinal) {
    aviso = (ultimas[0] + ultimas[1] + ultimas[2]) / 3;
    quantidade = 0;
  }
}

// ---- a janela ----

void TFormVenda::IniciarPagamento(bool fiscal) {
  TirarTaxaEntrega();
  if (Venda.Carrinho.empty())
    return;
  if (!Demo && SessaoVendedorId().empty()) {
    Avisar("Esta conta não é de operadora: a venda não subiria. Saia e entre com a conta da operadora.");
    return;
  }
  // O fim de cada pagamento volta para cá (o painel só conhece o seu evento).
  Pagto.AoConcluir = [this](const TPagtos &pagamentos, int /*ultimo*/, double /*descontoValor*/, double descontoPct,
                            double aPagar) { PagamentoConcluido(pagamentos, descontoPct, aPagar); };
  Pagto.Nfce = fiscal;
  Pagto.CupomCodigo = Venda.CupomCodigo;
  Pagto.CupomTipo = Venda.CupomTipo;
  Pagto.CupomValor = Venda.CupomValor;
  AtualizarClientePagamento();
  RefPagamento = NovoClientRef();
  Pagto.Abrir(ArredondarCentavos(Venda.Total()));
  Invalidar();
}

TDadosCupom CupomDaLoja() {
  TDadosCupom d;
  d.empresaNome = SessaoEmpresaNome();
  d.empresaCnpj = SessaoEmpCnpj();
  d.empresaEndereco = SessaoEmpEndereco();
  d.empresaTelefone = SessaoEmpTelefone();
  d.empresaEmail = SessaoEmpEmail();
  return d;
}

void TFormVenda::GuardarUltimaVenda(const std::vector<TPagto> &pagamentos, double total, double subtotal,
                                    double desconto) {
  TDadosCupom d = CupomDaLoja();
  d.numero = Venda.Numero;
  d.dataHora = AgoraServidor();
  d.caixa = NumeroCaixa();
  d.operador = SessaoVendedor();
  for (const TItemVenda &l : Venda.Carrinho)
    d.itens.push_back({l.Nome, l.Unidade, l.Quantidade, l.Preco});
  d.subtotal = subtotal;
  d.desconto = desconto;
  d.total = total;
  for (const TPagto &p : pagamentos)
    d.pagamentos.push_back({std::string(RotuloForma(p.forma)), p.valor, p.recebido, p.troco});
  if (TemIdentidade(Venda.Identidade))
    d.cliente = LegendaCliente(Venda.Identidade);
  if (Pagto.Entrega)
    d.enderecoEntrega = Pagto.EnderecoEntrega;
  d.divididoPor = Pagto.Divisao;
  UltimaVenda = std::move(d);
  TemUltimaVenda = true;
}

bool TFormVenda::GravarVendaNaFila(const std::vector<TPagto> &pagamentos, double descontoPct, double total,
                                   double subtotal, std::string &erro) {
  erro.clear();
  if (Demo)
    return true;
  TDadosRegistro d;
  d.ClientRef = RefPagamento.empty() ? NovoClientRef() : RefPagamento;
  d.EmpresaId = SessaoEmpresaId();
  d.VendedorId = SessaoVendedorId();
  d.Caixa = NumeroCaixa();
  d.CriadoEm = AgoraUtcIso();
  d.Itens = Venda.Linhas();
  d.Pagamentos = pagamentos;
  d.Subtotal = subtotal;
  d.Total = total;
  d.DescontoPct = descontoPct;
  d.CupomCodigo = Venda.CupomCodigo;
  d.CupomDesconto = Pagto.DescontoCupom();
  d.Entrega = Pagto.Entrega;
  d.EnderecoEntrega = Pagto.EnderecoEntrega;
  d.TemMotoboy = Permissoes().TemMotoboy;
  d.ClienteId = Venda.Identidade.ClienteId;
  d.ClienteNome = Venda.Identidade.Nome;
  d.ClienteDoc = Venda.Identidade.Documento;
  d.FuncionarioId = Venda.Identidade.FuncionarioId;
  if (TemIdentidade(Venda.Identidade))
    d.Legenda = LegendaCliente(Venda.Identidade);
  d.Cupom = Venda.Numero;
  d.Dividido = Pagto.Divisao;
  std::string caminho;
  if (!GravarRegistroVenda(PastaFila(), d.ClientRef, MontarRegistroVenda(d), caminho, erro))
    return false;
  UltimaVendaArquivo = caminho;
  return true;
}

void TFormVenda::PagamentoConcluido(const std::vector<TPagto> &pagamentos, double descontoPct, double aPagar) {
  const double subtotal = ArredondarCentavos(Venda.Total());

  CreditoPendente = {}; // o de uma tentativa anterior que não gravou não vale para esta
  double fiado = 0;
  for (const TPagto &p : pagamentos)
    if (FormaFiado(p.forma))
      fiado += p.valor;
  if (fiado > 0.004 && !Demo) {
    std::string texto;
    if (!VerificarCredito(ArredondarCentavos(fiado), texto)) {
      Pagto.RecusarFiado(texto);
      Invalidar();
      return;
    }
  }
  PassoFimVenda("credito");

  if (!Demo && Config().BalancaAtiva && EstadoBalanca() == TEstadoBalanca::RecebendoPeso)
    VigiarPrato(AmostrasPrato, QtdAmostrasPrato, AvisoPrato, static_cast<int>(std::nearbyint(PesoMinimo() * 1000)));

  const TDinheiroVenda contado = DinheiroDaVenda(pagamentos);
  const double troco = contado.Troco, recebido = contado.Recebido;
  const bool dinheiro = contado.TemDinheiro;

  std::string erro;
  if (!GravarVendaNaFila(pagamentos, descontoPct, aPagar, subtotal, erro)) {
    // O painel fica aberto com os pagamentos (um cartão já cobrado não é cobrado de novo) e o próximo Enter
    // conclui outra vez na hora.
    RegistrarEvento("venda não gravada: " + erro, true);
    Pagto.EsquecerUltimoFim();
    Avisar(kAvisoNaoGravou);
    return;
  }
  PassoFimVenda("gravado");
  // O fiado conferido só gasta o crédito guardado agora, com a venda no disco.
  if (!Demo)
    GuardarCreditoUsado();
  // A venda está durável: as cobranças dela não precisam mais do rastro para a próxima partida.
  if (!Demo)
    CobrancasGravadas(RefPagamento);
  RefPagamento.clear();

  if (!Venda.ContaSalao.empty()) {
    if (!Demo) {
      std::string motivo;
      bool semResposta = false;
      if (FecharConta(Venda.ContaSalao, "", motivo, &semResposta)) {
        GravarLocal(UltimaVendaArquivo, kLocalContaId, Venda.ContaSalao);
      } else if (semResposta) {
        // A baixa pode ter chegado ou não: o enviador a repete com o id do pedido. Baixar no salão cobraria de novo.
        GravarLocal(UltimaVendaArquivo, {{kLocalContaId, Venda.ContaSalao}, {kLocalContaBaixar, "1"}});
        Avisar("A venda foi cobrada; a conta baixa sozinha quando a conexão voltar.");
      } else {
        Avisar("A venda foi cobrada, mas a conta não baixou (" + motivo + "). Baixe ela no salão.");
      }
    }
    Venda.ContaSalao.clear();
    Salao.ResultadoPagamento(true);
  }
  PassoFimVenda("conta");

  const bool fiscal = Pagto.Nfce && !Demo;
  if (dinheiro && !Demo && (fiscal || !Config().ImpressoraAtiva))
    Imprimir(ComandoGaveta(), true);
  PassoFimVenda("gaveta");

  // O documento do consumidor vai para a nota; LimparVenda o apaga antes do pedido.
  const std::string documento = Venda.Identidade.Documento;
  const double desconto = std::max(0.0, ArredondarCentavos(subtotal - aPagar));
  GuardarUltimaVenda(pagamentos, aPagar, subtotal, desconto);
  if (!fiscal) {
    const TConfig cfg = Config();
    std::string documento = MontarCupomVenda(UltimaVenda, cfg.Colunas, cfg.LetraAlta);
    if (dinheiro && !Demo)
      documento += ComandoGaveta();
    Imprimir(documento, false);
  }
  PassoFimVenda("cupom");

  LimparVenda();
  ++Venda.Numero;
  PassoFimVenda("limpo");

  if (!fiscal && !Demo)
    AcordarEnviador();
  PassoFimVenda("acordado");
  VendasNaFila = ContarPendentes(60);

  Pagto.Fechar();
  if (dinheiro && troco > 0.004)
    Troco.Abrir(troco, recebido);
  if (Demo) {
    Avisar("Venda de EXEMPLO: não foi gravada nem enviada.");
  } else if (fiscal) {
    Invalidar();
    EmitirNfceVenda(UltimaVendaArquivo, dinheiro, documento);
  }
  Invalidar();
  PassoFimVenda("fim");
}
