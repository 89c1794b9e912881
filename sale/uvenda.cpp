#include "sale/uvenda.h"

#include "core/auth/ulogo.h"
#include "core/net/usessao.h"
#include "core/uaniversario.h"
#include "core/uatualiza.h"
#include "core/uconfig.h"
#include "core/upartida.h"
#include "core/upasta.h"
#include "core/utexto.h"
#include "core/uvigia.h"
#include "devices/ubalanca.h"
#include "devices/uimpressao.h"
#include "devices/uimpressoras.h"
#include "platform/app.h"
#include "platform/files.h"
#include "platform/text.h"
#include "sale/ucobranca.h"
#include "sale/uvendadiag.h"

#include <algorithm>
#include <cctype>

namespace {
std::string gLinhaComando;

} // namespace

void DefinirLinhaComando(const std::vector<std::string> &parametros) {
  std::string s;
  for (const std::string &p : parametros) {
    if (!s.empty())
      s += ' ';
    s += p;
  }
  gLinhaComando = plat::AsciiLower(s);
}

const std::string &LinhaComando() {
  return gLinhaComando;
}

bool TemChave(const char *chave) {
  return gLinhaComando.find(chave) != std::string::npos;
}

bool TelaPequena() {
  return TemChave("--tela-1024");
}

TFormVenda::TFormVenda() {
  // 1-2. Tela cheia (ou 1024 × 768 para conferir o layout pequeno), fundo e título.
  if (TelaPequena())
    Janela.SetBounds(0, 0, 1024, 768);
  else
    Janela.SetBounds(0, 0, plat::app::ScreenWidth(), plat::app::ScreenHeight());
  Janela.SetBackColor(CorRgb(0xF0F8FD));
  Janela.SetCaption("Tarvio");
  // 3. Estado inicial.
  NomeLoja = SessaoEmpresaNome();
  NomeOperador = SessaoVendedor();
  // A bandeira do processo: o modo demo já vale durante a construção (a impressora não é gravada).
  Demo = ::Demo;
  // 4. Eventos da janela e o vigia de travamentos.
  Janela.OnPaint = [this](plat::Canvas &c) { FormPaint(c); };
  Janela.OnKeyDown = [this](int &k, plat::ShiftState s) { FormKeyDown(k, s); };
  Janela.OnKeyUp = [this](int &k, plat::ShiftState s) { FormKeyUp(k, s); };
  Janela.OnKeyPress = [this](const std::string &ch) {
    std::string c = ch;
    FormUTF8KeyPress(c);
  };
  Janela.OnMouseDown = [this](plat::MouseButton, int x, int y, plat::ShiftState) { FormMouseDown(x, y); };
  Janela.OnMouseUp = [this](plat::MouseButton, int x, int y, plat::ShiftState) { FormMouseUp(x, y); };
  Janela.OnMouseMove = [this](int x, int y) { FormMouseMove(x, y); };
  Janela.OnMouseWheel = [this](int d, int, int) { FormMouseWheel(d); };
  Janela.OnClose = [this] { FormClose(); };
  IniciarVigia();
  medidor_ = TCanvas::Offscreen(4, 4);
  // 5. Figuras: falha deixa a figura vazia, sem aviso.
  Icone.LoadFromFile(plat::ExecutableDir() + "icone.png");
  if (EhNatal())
    CarregarLogoRecurso(LogoEpoca, "NATAL_VENDA");
  CarregarLogoLoja();
  // 6.
  UltimaEntrada = plat::GetTickCount64();
  // 7. Chaves de demonstração; a última festa presente vence.
  DemoAtualiza = TemChave("--demo-atualiza");
  if (TemChave("--demo-natal"))
    FestaTema = 1;
  if (TemChave("--demo-anonovo"))
    FestaTema = 2;
  if (TemChave("--demo-aniversario"))
    FestaTema = 3;
  Aniversario.PedidoDemo = TemChave("--demo-pedido-aniv");
  Aniversario.Proxima = UltimaEntrada + (Aniversario.PedidoDemo ? 1000 : 600000);
  if (!SessaoNascimento().empty())
    SalvarAniversario(SessaoVendedorId(), SessaoNascimento());
  // 8. Timers.
  TimerAnimacao = std::make_unique<plat::Timer>(
      70, [this] { AnimacaoTimer(); }, false);
  TimerRelogio = std::make_unique<plat::Timer>(
      500, [this] { RelogioTimer(); }, true);
  TimerVigiaCupom = std::make_unique<plat::Timer>(
      250, [this] { VigiaCupomTimer(); }, true);
  // 9. Painéis.
  LigarPaineis();
}

TFormVenda::~TFormVenda() {
  // Timers parados antes de qualquer membro sumir: nenhum disparo chega a uma janela pela metade.
  PararTimers();
  if (TimerAnimacao)
    TimerAnimacao->SetEnabled(false);
}

void TFormVenda::LigarPaineis() {
  AvisosFixos.AoMudar = [this](const std::string &texto) {
    AvisoTexto = texto;
    AvisoAte = texto.empty() ? 0 : plat::Now() + 36500.0; // até o Enter
  };
  Aniversario.AoSalvar = [this] { GravarAniversario(); };
  Aniversario.NomeOperadora = [this] { return NomeOperador; };
  Festa.AoFechar = [this] { TimerAnimacao->SetEnabled(false); };
  Festa.NomeOperadora = [this] { return NomeOperador; };
  NovaVersao.EmDemo = [this] { return Demo; };
  NovaVersao.AoInstalar = [this] {
    if (!Venda.Carrinho.empty())
      Avisar("Termine ou cancele a venda antes de atualizar.");
    else if (InstalarAtualizacao(VersaoCaixa))
      plat::app::Terminate();
    else
      Avisar("Não consegui trocar agora. Feche e abra o Tarvio de novo.");
  };
  TelaFiscal.AoContinuar = [this] { FecharTelaFiscal(); };
  LigarPagamento();
  Abertura.AoAbrir = [this](const std::string &numero, double troco) { AbrirCaixa(numero, troco); };
  Abertura.AoSair = [this] { SairDaTela(); };
  Fechamento.AoFechar = [this](const TValoresFormas &contado) { FecharCaixa(contado); };
  CarregarConfig();
  if (!::Demo && Config().ImpressoraNome.empty()) {
    const std::string nome = EscolherImpressora();
    if (!nome.empty()) {
      TConfig c = Config();
      c.ImpressoraNome = nome;
      DefinirConfig(c);
      SalvarConfig();
    }
  }
  Modal.AoConfirmar = [this](TTipoModal tipo, const std::string &codigo, double valor) {
    ModalConfirmado(tipo, codigo, valor);
  };
  Sangria.AoRegistrar = [this](const std::string &tipo, const std::string &descricao, double valor) {
    SangriaRegistrada(tipo, descricao, valor);
  };
  Venda.PendenteIndice = -1;
  PainelConfig.AoFechar = [this] { ConfigFechado(); };
  PainelConfig.AoAlterar = [this] { Invalidar(); };
  PainelConfig.Demo = Demo;
  Busca.AoEscolher = [this](int i) { BuscaEscolheu(i); };
  Busca.AoBuscar = DiagBusca;
  Busca.BalancaConectada = [] { return Config().BalancaAtiva && EstadoBalanca() == TEstadoBalanca::RecebendoPeso; };
  Busca.PesoBalanca = [] {
    bool estavel = false;
    return PesoAtual(estavel);
  };
  Pausa.AoRetomar = [this](int i) { RetomarVenda(i); };
  Pausa.GravarArquivo = !Demo; // o modo de exemplo não grava arquivo
  VDia.OnReimprimir = [this](const std::string &arquivo) { ReimprimirVenda(arquivo); };
  VDia.OnVoltarProCarrinho = [this](const std::string &arquivo) { VoltarProCarrinho(arquivo); };
  VDia.OnConferirSenha = [this](const std::string &texto, std::string &mensagem) {
    std::string quem;
    return ConferirSenhaGerente(texto, mensagem, quem);
  };
  VDia.OnEmitirNfce = [this](const std::string &arquivo, const std::string &digitos, std::string &mensagem) {
    return NfceDepois(arquivo, digitos, mensagem);
  };
  VDia.OnCancelarVenda = [this](const std::string &arquivo, const std::string &motivo, std::string &mensagem,
                                const std::string &codigo) {
    return CancelarVendaFeita(arquivo, motivo, codigo, mensagem);
  };
  VDia.OnPedirLiberacao = [this](int indice, const std::string &motivo) { PedirLiberacaoVenda(indice, motivo); };
  ClientePick.OnEscolher = [this](bool funcionario, int indice) { ClienteEscolhido(funcionario, indice); };
  ClientePick.OnConsumidor = [this] { TirarCliente(); };
  ClientePick.OnNovoCliente = [this] { NovoCliente(); };
  CadCliente.OnSalvo = [this](const TCliente &c) { ClienteSalvo(c); };
  Puxar.AoPuxar = [this](const TVendaEst &v, std::string &mensagem) { return PuxarVendaTransferida(v, mensagem); };
  Salao.AoFecharConta = [this](const TContaSalao &c, const TItensConta &i, bool nfce, double taxa) {
    CobrarContaSalao(c, i, nfce, taxa);
  };
  Salao.AoImprimirConferencia = [this](const TContaSalao &c, const TItensConta &i, double taxa) {
    ImprimirConferencia(c, i, taxa);
  };
  Salao.AoSair = [this] { Invalidar(); };
  Kds.AoSair = [this] { SairKds(); };
}

// Só o arquivo já preparado pelo fio do logo (pequeno): nada grande é decodificado no fio da tela.
void TFormVenda::CarregarLogoLoja() {
  LogoGeracao = GeracaoLogo();
  CarregarLogo(SessaoEmpresaId(), LogoLoja);
}

void TFormVenda::AvisarAteEnter(const std::string &texto) {
  AvisosFixos.Acrescentar(texto);
  RegistrarEvento("aviso: " + texto, true);
  Invalidar();
}

void TFormVenda::Avisar(const std::string &texto) {
  // Um aviso que espera o Enter não some debaixo de outro.
  if (AvisosFixos.Aberto()) {
    RegistrarEvento("aviso: " + texto);
    return;
  }
  AvisoTexto = texto;
  AvisoAte = plat::Now() + 4.0 / 86400;
  RegistrarEvento("aviso: " + texto);
  Invalidar();
}

bool TFormVenda::AvisoVisivel() const {
  return !AvisoTexto.empty() && plat::Now() < AvisoAte;
}

void TFormVenda::PararTimers() {
  if (TimerRelogio)
    TimerRelogio->SetEnabled(false);
  if (TimerVigiaCupom)
    TimerVigiaCupom->SetEnabled(false);
}

void TFormVenda::SairDaTela() {
  if (AoSair)
    AoSair();
}

void TFormVenda::FormClose() {
  plat::app::Terminate();
}

void TFormVenda::Imprimir(const std::string &documento, bool forcado) {
  if (Demo || (!forcado && !Config().ImpressoraAtiva))
    return;
  Janela.SetCursor(plat::Cursor::Wait);
  std::string mensagem;
  if (!::Imprimir(documento, mensagem))
    Avisar(AvisoNaoImprimiu(mensagem));
  Janela.SetCursor(plat::Cursor::Arrow);
}

void TFormVenda::FecharPedidoAniversario() {
  Aniversario.Fechar();
  Invalidar();
}

// ---- timers ----

void TFormVenda::VigiaCupomTimer() {
  // Cupom esvaziado há mais de um minuto: só o cancelamento libera, e só quando nenhum outro diálogo está aberto
  // (tenta de novo a cada volta).
  if (Venda.Esvaziado && !Modal.Aberto()) {
    Venda.Esvaziado = false;
    Modal.Lista = Venda.Removidos;
    Modal.Abrir(TTipoModal::CupomEsvaziado, "Cancele este cupom",
                "Todos os itens foram excluídos deste cupom há mais de 1 minuto. Não dá para lançar venda nova nele: "
                "ele precisa ser cancelado. O cancelamento fica registrado com os itens excluídos.");
  }
  if (!TelaFiscal.Aberto()) // sob a tela fiscal o troco espera: o prazo dele começa quando ela fecha
    Troco.VerificarPrazo();
  SinalDeVida("parado");
  Invalidar();
}

void TFormVenda::AnimacaoTimer() {
  const bool festa = Festa.Aberto(), aniv = Aniversario.Aberto();
  if (festa || aniv)
    Invalidar();
  else
    TimerAnimacao->SetEnabled(false);
}

// ---- mouse ----

const TFormVenda::TCamada *TFormVenda::CamadaAberta() const {
  for (const TCamada &c : Pilha)
    if (!c.Sobreposta() && c.Painel->Aberto())
      return &c;
  return nullptr;
}

const TFormVenda::TCamada *TFormVenda::CamadaDoTeclado(bool noAlto) const {
  for (const TCamada &c : Pilha)
    if (c.NoAlto() == noAlto && c.Forma != TCamada::Solto && c.Painel->Aberto())
      return &c;
  return nullptr;
}

bool TFormVenda::TeclaNasCamadas(int &tecla, bool noAlto) {
  const TCamada *c = CamadaDoTeclado(noAlto);
  if (!c)
    return false;
  if (c->Painel->KeyDown(tecla)) {
    tecla = 0;
    return true;
  }
  return !c->Painel->DeixaPassar(tecla);
}

bool TFormVenda::CliqueSobreposto(int x, int y) {
  // A tela fiscal vê o clique antes da cobrança, que está acima dela para as teclas e a pintura.
  for (const bool suspensa : {false, true})
    for (const TCamada &c : Pilha) {
      if (!c.Sobreposta())
        break;
      if ((c.Forma == TCamada::Suspensa) == suspensa && c.Painel->Aberto() && c.Painel->Contem(x, y)) {
        c.Painel->MouseDown(x, y);
        return true;
      }
    }
  return false;
}

void TFormVenda::FormMouseDown(int x, int y) {
  UltimaEntrada = plat::GetTickCount64();
  Invalidar();
  const auto minimizar = [this] {
    UsuarioMinimizou = true;
    Janela.Minimize();
  };
  // Os cartões e a tela fiscal por cima de tudo; depois a cobrança.
  if (CliqueSobreposto(x, y))
    return;
  // 7-10. A primeira camada aberta fica com o clique.
  if (const TCamada *camada = CamadaAberta()) {
    TPainel &p = *camada->Painel;
    if (camada->Forma == TCamada::TelaDeBaixo && Dentro(AreaMinimizar(), x, y))
      minimizar();
    else if (camada->Forma == TCamada::TelaDeBaixo && Dentro(AreaFechar(), x, y))
      FormClose();
    else if (camada->Forma != TCamada::Lateral || x >= Largura() - LarguraPainel(Largura()))
      p.MouseDown(x, y);
    else
      p.CliqueFora(); // à esquerda do painel: nunca chega ao carrinho
    DiagVendasDia(VDia);
    return;
  }
  // A tela de venda sem nada por cima.
  if (!Venda.Identidade.ClienteId.empty() && Dentro(AreaLapis(), x, y)) {
    EditarClienteDaVenda();
  } else if (TemIdentidade(Venda.Identidade) && Dentro(AreaTirar(), x, y)) {
    TirarCliente();
  } else if (Dentro(AreaLegenda(), x, y)) {
    ClientePick.Abrir();
  } else if (Dentro(AreaFechar(), x, y)) {
    FormClose();
  } else if (Dentro(AreaMinimizar(), x, y)) {
    minimizar();
  } else if (Dentro(AreaPagar(), x, y)) {
    if (!Venda.Carrinho.empty())
      IniciarPagamento(0);
  } else if (Dentro(AreaEnvio(), x, y)) {
    Avisar(Config().EnvioLigado ? "Ainda sem erro registrado. O caixa tenta enviar de 20 em 20 segundos."
                                : "O envio ao servidor está desligado neste caixa (F7).");
  } else if (Dentro(AreaAtalhos(), x, y)) {
    Atalhos.Abrir();
  } else {
    const int i = LinhaEm(x, y);
    if (i >= 0) {
      if (Dentro(AreaExcluir(i), x, y))
        CancelarItem(i);
      else
        Venda.Selecionado = i;
    }
  }
}

// Só a camada aberta ouve a subida: um painel que não viu a descida não tem o que fazer com ela.
void TFormVenda::FormMouseUp(int x, int y) {
  if (const TCamada *camada = CamadaAberta()) {
    camada->Painel->MouseUp(x, y);
    Invalidar();
  }
}

void TFormVenda::FormMouseMove(int x, int y) {
  const bool min = Dentro(AreaMinimizar(), x, y), fec = Dentro(AreaFechar(), x, y);
  if (min != SobreMinimizar || fec != SobreFechar) {
    SobreMinimizar = min;
    SobreFechar = fec;
    Invalidar();
  }
  if (const TCamada *camada = CamadaAberta()) {
    camada->Painel->MouseMove(x, y);
    Janela.SetCursor(camada->Painel->SobreBotao() ? plat::Cursor::Hand : plat::Cursor::Arrow);
    Invalidar();
    return;
  }
  const int linha = LinhaEm(x, y);
  const bool pagar = Dentro(AreaPagar(), x, y);
  if (linha != LinhaSobMouse || pagar != SobrePagar) {
    LinhaSobMouse = linha;
    SobrePagar = pagar;
    Invalidar();
  }
}

void TFormVenda::FormMouseWheel(int delta) {
  Invalidar();
  // Desce pela pilha até um painel aberto que role; sem nenhum, rola o carrinho.
  for (const TCamada &c : Pilha)
    if (c.Painel->Aberto() && c.Painel->MouseWheel(delta))
      return;
  // Só o limite da rolagem: puxar a linha selecionada de volta desfaria o giro.
  Rolagem = std::max(0, Rolagem - (delta / 120) * 60);
  LimitarRolagem();
}

// ---- pintura ----

void TFormVenda::FormPaint(TCanvas &c) {
  SinalDeVida("desenhando a tela");
  if (Demo && Largura() != 1024 && TelaPequena()) {
    Janela.SetBounds(0, 0, 1024, 768);
    return;
  }
  const int w = Largura(), h = Altura();
  // De baixo para cima; uma camada de tela inteira aberta esconde tudo o que está embaixo dela, e os cartões e a
  // cobertura não aparecem sobre ela.
  auto primeira = Pilha.rend();
  for (auto it = Pilha.rbegin(); it != Pilha.rend(); ++it)
    if (it->Forma == TCamada::TelaInteira && it->Painel->Aberto())
      primeira = it;
  if (primeira != Pilha.rend()) {
    for (auto it = primeira; it != Pilha.rend(); ++it)
      if (!it->Sobreposta() && it->Painel->Aberto())
        it->Painel->Paint(c, w, h);
    return;
  }
  PreencherRetangulo(c, {0, 0, w, h}, CorRgb(0xF0F8FD));
  DesenharCorpo(c);
  DesenharCabecalho(c);
  DesenharCodigo(c);
  DesenharFaixaBalanca(c);
  DesenharRodape(c);
  for (auto it = Pilha.rbegin(); it != Pilha.rend(); ++it) {
    if (it->Sobreposta() || !it->Painel->Aberto())
      continue;
    it->Painel->Paint(c, w, h);
    if (it->Forma == TCamada::TelaDeBaixo)
      DesenharBotoesJanela(c);
  }
  DiagConfig(PainelConfig);
  DiagClientes(ClientePick, CadCliente, Pagto.Aviso);
  // A cobertura, a cobrança e os cartões, de baixo para cima, por cima da venda; o aviso por cima de tudo.
  for (auto it = Pilha.rbegin(); it != Pilha.rend(); ++it)
    if (it->Sobreposta() && it->Painel->Aberto())
      it->Painel->Paint(c, w, h);
  DesenharAviso(c);
}
