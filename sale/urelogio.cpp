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

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <initializer_list>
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

// ---- os estados da tela que os passos pedem ----
// Cada passo que espera a tela pergunta a um destes; a lista de painéis de cada um está só aqui.

namespace {
bool NenhumAberto(std::initializer_list<const TPainel *> paineis) {
  return std::none_of(paineis.begin(), paineis.end(), [](const TPainel *p) { return p->Aberto(); });
}
} // namespace

bool TFormVenda::TelaQuieta() const {
  return !Demo && Venda.Carrinho.empty() && NenhumAberto({&Pagto, &Modal});
}

bool TFormVenda::NadaSobreAVenda() const {
  return NenhumAberto({&Abertura, &Fechamento, &Modal, &Pagto, &Cobranca});
}

bool TFormVenda::LivreParaPerguntar() const {
  return NadaSobreAVenda() && NenhumAberto({&Sangria, &PainelConfig, &Busca, &Pausa, &VDia});
}

bool TFormVenda::LivreParaInstalar() const {
  return LivreParaPerguntar() && NenhumAberto({&Calc, &ClientePick, &Puxar, &Atalhos, &Troco, &Salao});
}

// ---- a volta ----
// A ordem é a regra: cada passo vê o que os de antes deixaram. Um passo que devolve true acaba a volta.

void TFormVenda::RelogioTimer() {
  const uint64_t agora = plat::GetTickCount64();
  BaterRelogio();
  PartirSincronia(agora);
  GravarClientesDoFio();
  MesclarProdutosDoFio();
  TrocarLogoPreparado();
  if (PedidosNaTelaQuieta())
    return;
  PesoVivoNoModal();
  AcompanharCobranca();
  AcompanharLiberacaoCelular();
  ContarFila();
  FecharTurnoVirado();
  SinalDeVida("relogio do caixa (fim)");
  DevolverContaLargada();
  ++ContadorTique;
  AvisarNovaVersao(agora);
  ComecarFesta(agora);
  AcabarFesta(agora);
  PerguntarAniversario(agora);
  AcabarPerguntaAniversario(agora);
  if (InstalarComCaixaParado(agora))
    return;
  if (NovoLoginSeSessaoPerdida(agora))
    return;
  GuardarBalancaAchada();
  AvisosDaBalanca();
  Piscar = !Piscar;
  Invalidar();
}

// ---- os passos, na ordem da volta ----

void TFormVenda::BaterRelogio() {
  SinalDeVida("relogio do caixa");
  PublicarRelogio(Catalogo.Count());
}

// A cada 20 s (na primeira volta, já). Sem marca de sincronia só a carga completa serve, e ela espera a tela quieta.
void TFormVenda::PartirSincronia(uint64_t agora) {
  if (Demo || (gUltimaSincronia != 0 && agora - gUltimaSincronia <= kIntervaloSincronia))
    return;
  gUltimaSincronia = agora;
  if (!CursorCatalogo().empty())
    IniciarSincronia();
  else if (TelaQuieta())
    PedirCatalogoInteiro();
  IniciarFioClientes();
}

// A entrega dos clientes entra aos pedaços e o cache vai ao disco ao fundo: nem 60 000 clientes param a tela.
void TFormVenda::GravarClientesDoFio() {
  SinalDeVida("gravando clientes alterados");
  if (!Demo)
    PassoClientes();
}

// A mescla troca no lugar ou acrescenta no fim: as posições que a busca guarda continuam valendo. Uma entrega
// grande entra aos pedaços, uma parte por volta, e a busca refaz só o que mudou: nem uma troca de preço da loja
// inteira para a tela. O cache vai ao disco ao fundo, copiado aos pedaços a cada volta.
void TFormVenda::MesclarProdutosDoFio() {
  SinalDeVida("aplicando produtos alterados");
  if (Demo)
    return;
  PassoCatalogo();
  PrepararBusca(); // nada a refazer quando a lista não mudou
}

// Um logo que o fio do logo acabou de preparar.
void TFormVenda::TrocarLogoPreparado() {
  if (GeracaoLogo() == LogoGeracao)
    return;
  CarregarLogoLoja();
  Invalidar();
}

// Os pedidos que só valem com a tela quieta, nesta ordem; true quando o reinício acabou a volta.
bool TFormVenda::PedidosNaTelaQuieta() {
  if (!TelaQuieta())
    return false;
  TrocarCatalogoInteiro();
  AplicarNumeroDoSuporte();
  return ReiniciarSePedido();
}

// A carga completa reordena a lista: nunca com a busca aberta, cujos resultados são posições nela. Sem loja na
// sessão não há catálogo para baixar; o pedido espera. A descida corre num fio; aqui, só a troca.
void TFormVenda::TrocarCatalogoInteiro() {
  if (Busca.Aberto() || SessaoEmpresaId().empty())
    return;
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

// O número entregue pelo suporte só vale na tela de abertura; fora dela continua esperando.
void TFormVenda::AplicarNumeroDoSuporte() {
  std::string numero;
  if (!Abertura.Aberto() || !TomarPedidoNumeroCaixa(numero))
    return;
  std::string erro;
  if (!GravarNumeroCaixa(numero, &erro))
    RegistrarErroFundo("caixa.txt: " + erro);
  DefinirNumeroCaixa(numero);
  CarregarConfigMaquininha();
  MostrarAbertura();
  Invalidar();
}

// Sem a cópia nova o caixa não se fecha (ficaria sem caixa nenhum); o pedido acaba a volta de todo jeito.
bool TFormVenda::ReiniciarSePedido() {
  if (!TomarPedidoReinicio())
    return false;
  if (IniciarNovaCopia())
    plat::app::Terminate();
  else
    RegistrarErroFundo("reiniciar: a nova cópia do caixa não iniciou");
  return true;
}

// Peso ao vivo no diálogo central; o do peso se responde sozinho com o peso estável.
void TFormVenda::PesoVivoNoModal() {
  const TConfig config = Config();
  if (Demo || !(config.BalancaAtiva || PainelConfig.Aberto()))
    return;
  if (Modal.Tipo != TTipoModal::ItemAvulso && Modal.Tipo != TTipoModal::Peso)
    return;
  bool estavel = false;
  const double peso = PesoAtual(estavel);
  Modal.BalancaOnline = EstadoBalanca() == TEstadoBalanca::RecebendoPeso;
  Modal.PesoVivo = peso;
  if (Modal.Tipo == TTipoModal::ItemAvulso)
    Modal.PesoDaBalanca = config.UsaPeso && config.BalancaAtiva;
  else if (Modal.BalancaOnline && estavel && peso > 0 && Venda.PendenteIndice >= 0)
    ModalConfirmado(TTipoModal::Peso, "", peso);
}

// Cobrança na maquininha ou PIX. Antes, os avisos de cobranças de uma venda que não foi gravada.
void TFormVenda::AcompanharCobranca() {
  for (const std::string &t : TomarAvisosCobranca())
    AvisarAteEnter(t);
  if (Demo || !Cobranca.Aberto())
    return;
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

// O pedido ao celular no diálogo de liberação; sem ele, um pedido que as vendas do dia não esperam é órfão. As
// vendas do dia acompanham o delas também no modo demo.
void TFormVenda::AcompanharLiberacaoCelular() {
  if (!Demo && LiberacaoAtiva()) {
    if (Modal.Tipo == TTipoModal::Liberacao) {
      switch (EstadoLiberacao()) {
      case elEnviando:
        Modal.Dica = "Enviando o pedido ao celular do responsável…";
        break;
      case elAguardando:
        Modal.Dica = "Pedido enviado ao celular do responsável. Aguardando… (ou digite o código / a senha)";
        break;
      case elSemInternet:
        Modal.Dica = "Sem internet: digite o código do celular ou a senha do responsável.";
        break;
      case elLiberado:
        Venda.Autorizador = NomeDecisor() + " (pelo celular)";
        EncerrarLiberacao(false);
        Modal.Fechar();
        ExecutarLiberado();
        break;
      case elRecusado:
        Modal.Erro = NomeDecisor() + " recusou o cancelamento.";
        EncerrarLiberacao(false);
        break;
      case elNada:
        break;
      }
    } else if (!VDia.Aberto() || !VDia.AguardaLiberacao()) {
      EncerrarLiberacao(false);
    }
  }
  if (VDia.Aberto() && VDia.AguardaLiberacao() && LiberacaoAtiva())
    VDia.AcompanharLiberacao();
}

// A fila toca o disco só a cada 3 s.
void TFormVenda::ContarFila() {
  if (ContadorTique % 6 != 0)
    return;
  SinalDeVida("contando vendas na fila");
  VendasNaFila = ContarPendentes(60);
}

// Virada do dia: turno aberto num dia anterior ao de agora (pelo relógio do servidor) obriga o fechamento.
// Só turno ainda aberto: o fechado guarda a hora da abertura, e o fechamento forçado voltaria sem fim.
void TFormVenda::FecharTurnoVirado() {
  if (TelaQuieta() && NenhumAberto({&Abertura, &Fechamento, &Kds}))
    FecharSeTurnoDeOutroDia();
}

// Conta do salão largada no meio da cobrança: o salão fica sabendo que não foi paga.
void TFormVenda::DevolverContaLargada() {
  if (Venda.ContaSalao.empty() || Pagto.Aberto() || Cobranca.Aberto() || TelaFiscal.Aberto())
    return;
  LimparVenda();
  Venda.ContaSalao.clear();
  Salao.ResultadoPagamento(false);
}

// Aviso de versão nova, uma vez por versão; enquanto está na tela, a contagem regressiva repinta a cada volta.
void TFormVenda::AvisarNovaVersao(uint64_t agora) {
  if ((!Demo && EstadoAtualizacao() == 2) || (Demo && DemoAtualiza)) {
    const std::string versao = Demo ? "demo" : VersaoBaixada();
    if (versao != NovaVersao.Versao && NadaSobreAVenda()) {
      NovaVersao.Mostrar(versao, agora, kNovaVersaoMs);
      Invalidar();
    }
  }
  if (NovaVersao.Estado(agora) != TEstadoCartao::Fechado) {
    if (NovaVersao.Estado(agora) == TEstadoCartao::Vencido)
      NovaVersao.Fechar();
    Invalidar();
  }
}

// Festa: uma vez por dia, tipo e operadora.
void TFormVenda::ComecarFesta(uint64_t agora) {
  const std::string operadora = Minusculas(Aparar(NomeOperador));
  if (Festa.Aberto() || NovaVersao.Estado(agora) != TEstadoCartao::Fechado || !NadaSobreAVenda() || operadora.empty())
    return;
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
  if (tipo == 0)
    return;
  // A chave marcada não mostra de novo, também a do demo, que fica só na memória: uma vez por partida.
  const std::string chave = dia + "|" + std::to_string(tipo) + "|" + operadora;
  if (MarcarFesta(chave)) {
    Festa.Mostrar(tipo, agora, kFestaMs);
    TimerAnimacao->SetEnabled(true);
    Invalidar();
  }
}

void TFormVenda::AcabarFesta(uint64_t agora) {
  if (Festa.Estado(agora) != TEstadoCartao::Vencido)
    return;
  Festa.Fechar();
  TimerAnimacao->SetEnabled(false);
  Invalidar();
}

// A pergunta do aniversário da operadora, a quem o caixa ainda não o sabe, parada há um minuto.
void TFormVenda::PerguntarAniversario(uint64_t agora) {
  if (Aniversario.Aberto() || Festa.Aberto() || NovaVersao.Estado(agora) != TEstadoCartao::Fechado ||
      agora < Aniversario.Proxima || !LivreParaPerguntar())
    return;
  const bool pedir = Demo ? Aniversario.PedidoDemo
                          : Venda.Carrinho.empty() && !ModoSuporte() && !SessaoVendedorId().empty() &&
                                LerAniversario(SessaoVendedorId()).empty() && agora - UltimaEntrada > kOciosoAnivMs;
  if (!pedir)
    return;
  Aniversario.Mostrar(agora, kPedidoAnivMs);
  Aniversario.Proxima = Demo ? std::numeric_limits<uint64_t>::max() : agora + kProximoPedidoAnivMs;
  TimerAnimacao->SetEnabled(true);
  Invalidar();
}

void TFormVenda::AcabarPerguntaAniversario(uint64_t agora) {
  if (Aniversario.Estado(agora) == TEstadoCartao::Vencido)
    FecharPedidoAniversario();
}

// Atualização instalada com o caixa parado (5 min; 15 s quando o suporte forçou); true quando a cópia nova
// partiu e este caixa se fecha.
bool TFormVenda::InstalarComCaixaParado(uint64_t agora) {
  if (Demo || EstadoAtualizacao() != 2 || !Venda.Carrinho.empty() || !LivreParaInstalar())
    return false;
  const uint64_t parado = agora - UltimaEntrada;
  if (parado <= kOciosoAtualizarMs && !(AtualizacaoForcada() && parado > kOciosoAtualizarForcadoMs))
    return false;
  UltimaEntrada = agora;
  if (!InstalarAtualizacao(VersaoCaixa))
    return false;
  plat::app::Terminate();
  return true;
}

// Sessão perdida: novo login com o relógio parado, para o diálogo não se abrir de novo por dentro. A volta acaba
// aqui, deu certo ou não.
bool TFormVenda::NovoLoginSeSessaoPerdida(uint64_t agora) {
  if (!SessaoPerdida() || ModoSuporte() || !TelaQuieta() || !NenhumAberto({&Fechamento, &Sangria, &Cobranca}) ||
      agora < ProximoNovoLogin)
    return false;
  TimerRelogio->SetEnabled(false);
  TReligar religar{TimerRelogio.get()};
  if (PedirSenhaNova(NomeOperador, &Janela)) {
    AcordarEnviador(); // "agora": sem esperar a próxima volta de 20 s do enviador
    Avisar("Pronto: login renovado. As vendas paradas vão subir agora.");
  } else
    ProximoNovoLogin = plat::GetTickCount64() + kNovoLoginMs;
  return true;
}

// Balança achada pela busca nas portas: vai para as configurações.
void TFormVenda::GuardarBalancaAchada() {
  std::string porta, formato;
  int baud = 0;
  if (!BalancaEncontrada(porta, baud, formato))
    return;
  TConfig c = Config();
  c.Porta = porta;
  c.Baud = baud;
  c.Formato = formato;
  DefinirConfig(c);
  SalvarConfig();
}

// Avisos da faixa da balança. Balança desligada não tem leitor rodando: não há peso que devia estar chegando.
void TFormVenda::AvisosDaBalanca() {
  if (Demo || !Config().BalancaAtiva || EstadoBalanca() == TEstadoBalanca::Desligada) {
    ProblemasBalanca = 0;
    AvisoPrato = 0;
    AbaixoDoZero = false;
    ProblemaBalanca.clear();
  } else if (EstadoBalanca() == TEstadoBalanca::RecebendoPeso) {
    ProblemasBalanca = 0;
    ProblemaBalanca.clear();
    if (AvisoPrato != 0 && ContadorTique % 6 == 0 && std::fabs(PesoMinimo()) < 0.005)
      AvisoPrato = 0; // o prato foi esvaziado
    AbaixoDoZero = TelaQuieta() && !Busca.Aberto() && BalancaAbaixoDoZero();
  } else {
    AbaixoDoZero = false;
    // 10 voltas = 5 s sem peso.
    if (++ProblemasBalanca >= 10)
      ProblemaBalanca = TextoEstadoBalanca();
  }
}
