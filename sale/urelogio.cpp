// O relógio do caixa: a cada 500 ms, na thread principal, lê o que os fios deixaram (sincronia, suporte, balança,
// cobrança, liberação, fila, turno, atualização, sessão) e age, sempre na mesma ordem. Quase tudo espera a tela
// quieta, para nada mudar debaixo de uma venda em curso.
#include "sale/urelogio.h"

#include "core/auth/ucelular.h"
#include "core/auth/ulogo.h"
#include "core/auth/usenhanova.h"
#include "core/net/usessao.h"
#include "core/uaniversario.h"
#include "core/uatualiza.h"
#include "core/uconfig.h"
#include "core/umodosuporte.h"
#include "core/upartida.h"
#include "core/utexto.h"
#include "core/uvigia.h"
#include "data/ucatalogo.h"
#include "data/ucatalogocache.h"
#include "data/uclientes.h"
#include "data/uenviador.h"
#include "data/ufila.h"
#include "data/usincronia.h"
#include "data/uturno.h"
#include "devices/ubalanca.h"
#include "platform/app.h"
#include "platform/clock.h"
#include "sale/ucobranca.h"
#include "sale/usuporte.h"
#include "sale/uvenda.h"
#include "tools/ubuscaindice.h"
#include "tools/ufesta.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>

namespace {

// Os pedidos do suporte chegam do fio do enviador: bandeiras atômicas e o resto sob uma trava pequena.
std::atomic<bool> gReinicio{false};
std::mutex gTrava;
std::string gCaixaPedido;
TPublicadoRelogio gPublicado;

// Só da thread principal.
uint64_t gUltimaSincronia = 0;

constexpr uint64_t kIntervaloSincronia = 20000;
constexpr uint64_t kNovaVersaoMs = 30000;
constexpr uint64_t kFestaMs = 60000;
constexpr uint64_t kPedidoAnivMs = 60000;
constexpr uint64_t kProximoPedidoAnivMs = 7200000;
constexpr uint64_t kOciosoAnivMs = 60000;
constexpr uint64_t kOciosoAtualizarMs = 300000;
constexpr uint64_t kOciosoAtualizarForcadoMs = 15000;
constexpr uint64_t kNovoLoginMs = 600000;

std::string DataBr(plat::TDateTime t) {
  const plat::DateTimeParts p = plat::DecodeDateTime(t);
  char s[16];
  std::snprintf(s, sizeof s, "%02d/%02d/%04d", p.dia, p.mes, p.ano);
  return s;
}

std::string DataChave(plat::TDateTime t) {
  const plat::DateTimeParts p = plat::DecodeDateTime(t);
  char s[16];
  std::snprintf(s, sizeof s, "%04d%02d%02d", p.ano, p.mes, p.dia);
  return s;
}

// Volta a ligar o relógio ao sair do novo login, também quando o diálogo termina por exceção.
struct TReligar {
  plat::Timer *timer;
  ~TReligar() {
    if (timer)
      timer->SetEnabled(true);
  }
};

} // namespace

void PedirReinicio() {
  gReinicio.store(true);
}
bool TomarPedidoReinicio() {
  return gReinicio.exchange(false);
}

void PedirNumeroCaixa(const std::string &numero) {
  std::lock_guard<std::mutex> g(gTrava);
  gCaixaPedido = numero;
}
bool TomarPedidoNumeroCaixa(std::string &numero) {
  std::lock_guard<std::mutex> g(gTrava);
  numero.swap(gCaixaPedido);
  gCaixaPedido.clear();
  return !numero.empty();
}

TPublicadoRelogio PublicadoRelogio() {
  std::lock_guard<std::mutex> g(gTrava);
  return gPublicado;
}
void PublicarRelogio(int produtos) {
  std::lock_guard<std::mutex> g(gTrava);
  gPublicado.Produtos = produtos;
}

uint64_t UltimaSincronia() {
  return gUltimaSincronia;
}
void DefinirUltimaSincronia(uint64_t tick) {
  gUltimaSincronia = tick;
}

void LimparPedidosRelogio() {
  TomarPedidoCatalogoInteiro();
  gReinicio.store(false);
  {
    std::lock_guard<std::mutex> g(gTrava);
    gCaixaPedido.clear();
    gPublicado = {};
  }
  gUltimaSincronia = 0;
}

bool TFormVenda::FecharSeTurnoDeOutroDia() {
  if (!Turno.aberto || Turno.aberto_em.empty())
    return false;
  const plat::TDateTime abertura = IsoParaData(Turno.aberto_em);
  if (std::floor(abertura) >= std::floor(AgoraServidor()))
    return false;
  AbrirFechamento(Fechamento, true, DataBr(abertura));
  Invalidar();
  return true;
}

void TFormVenda::RelogioTimer() {
  const uint64_t agora = plat::GetTickCount64();
  // Tela quieta: sem demo, carrinho vazio, sem pagamento e sem diálogo central.
  const bool quieta = !Demo && Venda.Carrinho.empty() && !Pagto.Visivel && !Modal.Aberto();
  // Nada por cima da venda que a novidade (versão, festa) atrapalharia.
  const auto semJanelas = [this] {
    return !Pagto.Visivel && !Modal.Aberto() && !Fechamento.Visivel && !CobrancaAberta() && !Abertura.Visivel;
  };

  // 1. Batida e o que o relatório do suporte mostra.
  SinalDeVida("relogio do caixa");
  PublicarRelogio(Catalogo.Count());

  // 2. Sincronia a cada 20 s (na primeira volta, já).
  if (!Demo && (gUltimaSincronia == 0 || agora - gUltimaSincronia > kIntervaloSincronia)) {
    gUltimaSincronia = agora;
    if (!CursorCatalogo().empty())
      IniciarSincronia();
    else if (Venda.Carrinho.empty() && !Pagto.Visivel && !Modal.Aberto())
      PedirCatalogoInteiro();
    IniciarFioClientes();
  }

  // 3.
  SinalDeVida("gravando clientes alterados");
  if (!Demo && AplicarClientesDoFio())
    SalvarClientes();

  // 4. A mescla troca no lugar ou acrescenta no fim: as posições que a busca guarda continuam valendo.
  SinalDeVida("aplicando produtos alterados");
  if (!Demo) {
    std::vector<TProduto> linhas;
    if (AplicarCatalogoDoFio(linhas) && !linhas.empty()) {
      MesclarProdutos(linhas, SessaoEmpresaId());
      SalvarCatalogo();
      PrepararBusca();
    }
  }

  // 4.1 Um logo que o fio do logo acabou de preparar.
  if (GeracaoLogo() != LogoGeracao) {
    CarregarLogoLoja();
    Invalidar();
  }

  // 5. Só com a tela quieta.
  if (quieta) {
    // 5.1 A carga completa reordena a lista: nunca com a busca aberta, cujos resultados são posições nela.
    // Sem loja na sessão não há catálogo para baixar; o pedido espera. A descida corre num fio; aqui, só a troca.
    if (!Busca.Visivel && !SessaoEmpresaId().empty()) {
      if (TomarPedidoCatalogoInteiro())
        IniciarCargaCompleta();
      SinalDeVida("trocando o catalogo inteiro");
      bool trocou = false;
      std::string erro;
      if (AplicarCargaCompleta(trocou, erro)) {
        if (trocou)
          SalvarCatalogo();
        else
          RegistrarErroFundo("re_sincronizar: " + erro);
      }
    }
    // 5.2 O número entregue pelo suporte só vale na tela de abertura; fora dela continua esperando.
    std::string numero;
    if (Abertura.Visivel && TomarPedidoNumeroCaixa(numero)) {
      std::string erro;
      if (!GravarNumeroCaixa(numero, &erro))
        RegistrarErroFundo("caixa.txt: " + erro);
      DefinirNumeroCaixa(numero);
      CarregarConfigMaquininha();
      MostrarAbertura();
      Invalidar();
    }
    // 5.3 Reinício: sem a cópia nova o caixa não se fecha (ficaria sem caixa nenhum).
    if (TomarPedidoReinicio()) {
      if (IniciarNovaCopia())
        plat::app::Terminate();
      else
        RegistrarErroFundo("reiniciar: a nova cópia do caixa não iniciou");
      return;
    }
  }

  // 6. Peso ao vivo no diálogo central.
  const TConfig config = Config();
  if (!Demo && (config.BalancaAtiva || PainelConfig.Visivel)) {
    if (Modal.Tipo == TTipoModal::ItemAvulso || Modal.Tipo == TTipoModal::Peso) {
      bool estavel = false;
      const double peso = PesoAtual(estavel);
      Modal.BalancaOnline = EstadoBalanca() == TEstadoBalanca::RecebendoPeso;
      Modal.PesoVivo = peso;
      if (Modal.Tipo == TTipoModal::ItemAvulso)
        Modal.PesoDaBalanca = config.UsaPeso && config.BalancaAtiva;
      else if (Modal.BalancaOnline && estavel && peso > 0 && Venda.PendenteIndice >= 0)
        ModalConfirmado(TTipoModal::Peso, "", peso);
    }
  }

  // 7. Cobrança na maquininha ou PIX. Antes, os avisos de cobranças de uma venda que não foi gravada.
  for (const std::string &t : TomarAvisosCobranca())
    AvisarAteEnter(t);
  if (!Demo && CobrancaAberta()) {
    switch (EstadoCobranca()) {
    case TEstadoCob::Aprovada:
      PagarCobranca(false);
      break;
    case TEstadoCob::PorFora:
      PagarCobranca(true);
      break;
    case TEstadoCob::Cancelada:
      EncerrarCobranca();
      Pagto.CobrancaDesfeita();
      break;
    default:
      break;
    }
  }

  // 8. Liberação pelo celular.
  if (!Demo && LiberacaoAtiva()) {
    if (Modal.Tipo == TTipoModal::Liberacao) {
      switch (EstadoLiberacao()) {
      case 1:
        Modal.Dica = "Enviando o pedido ao celular do responsável…";
        break;
      case 2:
        Modal.Dica = "Pedido enviado ao celular do responsável. Aguardando… (ou digite o código / a senha)";
        break;
      case 3:
        Modal.Dica = "Sem internet: digite o código do celular ou a senha do responsável.";
        break;
      case 4:
        Venda.Autorizador = NomeDecisor() + " (pelo celular)";
        EncerrarLiberacao(false);
        Modal.Fechar();
        ExecutarLiberado();
        break;
      case 5:
        Modal.Erro = NomeDecisor() + " recusou o cancelamento.";
        EncerrarLiberacao(false);
        break;
      default:
        break;
      }
    } else if (!VDia.Visivel || !VDia.AguardaLiberacao()) {
      EncerrarLiberacao(false); // pedido órfão
    }
  }
  if (VDia.Visivel && VDia.AguardaLiberacao() && LiberacaoAtiva())
    VDia.AcompanharLiberacao();

  // 9. A fila toca o disco só a cada 3 s.
  if (ContadorTique % 6 == 0) {
    SinalDeVida("contando vendas na fila");
    VendasNaFila = ContarPendentes(60);
  }

  // 10. Virada do dia: turno aberto num dia anterior ao de agora (pelo relógio do servidor) obriga o fechamento.
  // Só turno ainda aberto: o fechado guarda a hora da abertura, e o fechamento forçado voltaria sem fim.
  if (!Demo && !Abertura.Visivel && !Fechamento.Visivel && Venda.Carrinho.empty() && !Pagto.Visivel &&
      !Modal.Aberto() && !Kds.Visivel)
    FecharSeTurnoDeOutroDia();

  // 11.
  SinalDeVida("relogio do caixa (fim)");

  // 12. Conta do salão largada no meio da cobrança: o salão fica sabendo que não foi paga.
  if (!Venda.ContaSalao.empty() && !Pagto.Visivel && !CobrancaAberta() && !TelaFiscal.Aberto()) {
    LimparVenda();
    Venda.ContaSalao.clear();
    Salao.ResultadoPagamento(false);
  }

  // 13.
  ++ContadorTique;

  // 14. Aviso de versão nova, uma vez por versão.
  if ((!Demo && EstadoAtualizacao() == 2) || (Demo && DemoAtualiza)) {
    const std::string versao = Demo ? "demo" : VersaoBaixada();
    if (versao != NovaVersao.Versao && semJanelas()) {
      NovaVersao.Mostrar(versao, agora, kNovaVersaoMs);
      Invalidar();
    }
  }
  if (NovaVersao.Estado(agora) != TEstadoCartao::Fechado) {
    if (NovaVersao.Estado(agora) == TEstadoCartao::Vencido)
      NovaVersao.Fechar();
    Invalidar(); // a contagem regressiva
  }

  // 15. Festa: uma vez por dia, tipo e operadora.
  const std::string operadora = Minusculas(Aparar(NomeOperador));
  if (!Festa.Aberto() && NovaVersao.Estado(agora) == TEstadoCartao::Fechado && semJanelas() && !operadora.empty()) {
    int tipo = 0;
    std::string dia;
    if (Demo) {
      tipo = FestaTema;
      dia = "demo";
    } else {
      const plat::TDateTime hoje = AgoraServidor();
      dia = DataChave(hoje);
      const std::string nascimento = LerAniversario(SessaoVendedorId());
      if (EhAniversario(nascimento, hoje) && !FestaJaMostrada(dia + "|3|" + operadora))
        tipo = 3;
      else
        tipo = DataFestiva(hoje);
    }
    if (tipo != 0) {
      const std::string chave = dia + "|" + std::to_string(tipo) + "|" + operadora;
      if (MarcarFesta(chave) || Demo) {
        Festa.Mostrar(tipo, agora, kFestaMs);
        TimerAnimacao->SetEnabled(true);
        Invalidar();
      }
    }
  }

  // 16.
  if (Festa.Estado(agora) == TEstadoCartao::Vencido) {
    Festa.Fechar();
    TimerAnimacao->SetEnabled(false);
    Invalidar();
  }

  // 17. Pergunta do aniversário da operadora.
  const bool painelAberto =
      !semJanelas() || Sangria.Visivel || PainelConfig.Visivel || Busca.Visivel || Pausa.Visivel || VDia.Visivel;
  if (!Aniversario.Aberto() && !Festa.Aberto() && NovaVersao.Estado(agora) == TEstadoCartao::Fechado &&
      agora >= Aniversario.Proxima && !painelAberto) {
    const bool pedir = Demo ? Aniversario.PedidoDemo
                            : Venda.Carrinho.empty() && !ModoSuporte() && !SessaoVendedorId().empty() &&
                                  LerAniversario(SessaoVendedorId()).empty() && agora - UltimaEntrada > kOciosoAnivMs;
    if (pedir) {
      Aniversario.Mostrar(agora, kPedidoAnivMs);
      Aniversario.Proxima = Demo ? std::numeric_limits<uint64_t>::max() : agora + kProximoPedidoAnivMs;
      TimerAnimacao->SetEnabled(true);
      Invalidar();
    }
  }

  // 18.
  if (Aniversario.Estado(agora) == TEstadoCartao::Vencido)
    FecharPedidoAniversario();

  // 19. Atualização instalada com o caixa parado (5 min; 15 s quando o suporte forçou).
  if (!Demo && EstadoAtualizacao() == 2 && Venda.Carrinho.empty() && !painelAberto && !Calc.Visivel &&
      !ClientePick.Visivel && !Puxar.Visivel && !Atalhos.Visivel && !Troco.Visivel && !Salao.Visivel) {
    const uint64_t parado = agora - UltimaEntrada;
    if (parado > kOciosoAtualizarMs || (AtualizacaoForcada() && parado > kOciosoAtualizarForcadoMs)) {
      UltimaEntrada = agora;
      if (InstalarAtualizacao(VersaoCaixa)) {
        plat::app::Terminate();
        return;
      }
    }
  }

  // 20. Sessão perdida: novo login com o relógio parado, para o diálogo não se abrir de novo por dentro.
  if (SessaoPerdida() && !Demo && !ModoSuporte() && Venda.Carrinho.empty() && !Pagto.Visivel && !Modal.Aberto() &&
      !Fechamento.Visivel && !Sangria.Visivel && !CobrancaAberta() && agora >= ProximoNovoLogin) {
    TimerRelogio->SetEnabled(false);
    TReligar religar{TimerRelogio.get()};
    if (PedirSenhaNova(NomeOperador, &Janela)) {
      AcordarEnviador(); // "agora": sem esperar a próxima volta de 20 s do enviador
      Avisar("Pronto: login renovado. As vendas paradas vão subir agora.");
    } else
      ProximoNovoLogin = plat::GetTickCount64() + kNovoLoginMs;
    return;
  }

  // 21. Balança achada pela busca nas portas.
  {
    std::string porta, formato;
    int baud = 0;
    if (BalancaEncontrada(porta, baud, formato)) {
      TConfig c = Config();
      c.Porta = porta;
      c.Baud = baud;
      c.Formato = formato;
      DefinirConfig(c);
      SalvarConfig();
    }
  }

  // 22. Avisos da faixa da balança.
  // Estado 0 é balança desligada: sem leitor rodando não há peso que devia estar chegando.
  if (Demo || !config.BalancaAtiva || EstadoBalanca() == TEstadoBalanca::Desligada) {
    ProblemasBalanca = 0;
    AvisoPrato = 0;
    AbaixoDoZero = false;
    ProblemaBalanca.clear();
  } else if (EstadoBalanca() == TEstadoBalanca::RecebendoPeso) {
    ProblemasBalanca = 0;
    ProblemaBalanca.clear();
    if (AvisoPrato != 0 && ContadorTique % 6 == 0 && std::fabs(PesoMinimo()) < 0.005)
      AvisoPrato = 0; // o prato foi esvaziado
    AbaixoDoZero =
        Venda.Carrinho.empty() && !Pagto.Visivel && !Modal.Aberto() && !Busca.Visivel && BalancaAbaixoDoZero();
  } else {
    AbaixoDoZero = false;
    // 10 voltas = 5 s sem peso.
    if (++ProblemasBalanca >= 10)
      ProblemaBalanca = TextoEstadoBalanca();
  }

  // 23.
  Piscar = !Piscar;
  Invalidar();
}
