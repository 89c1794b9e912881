// A janela de venda: a única janela do caixa depois do login. Não tem controles; tudo é pintado à mão e cada
// tecla, caractere, clique, movimento e giro do mouse chega aqui e é entregue ao painel que estiver aberto.
// A venda aberta (o carrinho e as regras dele) é TVendaAtual, em uvendaatual.h, sem janela; a janela guarda uma
// em Venda, a desenha e faz o que ela não faz (avisos, diálogos, papel, movimentos do turno).
// Índice das unidades da janela:
//   uvenda.cpp          construção, painéis, timers, Avisar, a pilha (teclado, mouse e ordem da pintura), fechamento
//   uvendasessao.cpp    depois de cada login: o turno decide entre a venda, a abertura e o fechamento forçado
//   ucarrinho.cpp       a ordem das buscas de um código, os diálogos de preço e de peso, excluir item com papel
//   uvendateclas.cpp    o mapa de teclas e os caracteres digitados
//   uvendadesenho.cpp   as seções da tela e a geometria que a pintura e o mouse dividem
//   uvendamodal.cpp     as respostas do diálogo central
//   upagtovenda.cpp     o painel de pagamento ligado à janela e a taxa de entrega
//   uvendafinal.cpp     abrir o pagamento, a sequência depois de pago e o registro na fila
//   uvendasangria.cpp   o movimento de dinheiro do F3 gravado e impresso
//   uvendacaixa.cpp     a abertura e o fechamento do caixa
//   urelogio.cpp        o relógio do caixa (timer de 500 ms): os passos de uma volta e os estados da tela
//   uvendapausa.cpp     pausar e retomar a venda (F6)
//   uvendaestaciona.cpp transferir a venda para outro caixa e puxar uma transferida (Tab)
//   uvendanfce.cpp      a NFC-e da venda e o que a tela fiscal mostra
//   uvendadia.cpp       reimprimir (F4 e vendas do dia), voltar uma venda pro carrinho, a senha do responsável
//   uvendacancela.cpp   cancelar uma venda finalizada e o pedido ao celular dela
//   uvendacliente.cpp   cliente, fiado e cupom de desconto da venda
//   uvendasalao.cpp     a conta do salão cobrada aqui, a conferência e a tela da cozinha
//   uvendafesta.cpp     a resposta à pergunta do aniversário e os dados de exemplo
// Os painéis da janela que moram em sale/ (cada um na pilha, com o seu estado e a sua geometria):
//   uavisosfixos        os avisos que esperam o Enter
//   uperguntaaniversario a pergunta do aniversário da operadora
//   ucartaofesta        o cartão de festa
//   unovaversao         o aviso de versão nova
//   ucartao.h           o prazo comum desses três cartões
//   utelafiscal         a tela fiscal
//   ucobranca           a cobrança na maquininha ou PIX (painel, fio e provedores; ucobrancadesenho.cpp a pinta,
//                       ucobrancaapi as chamadas ao fabricante, ucobrancasvenda as cobranças da venda no disco)
//   umodal              o diálogo central
//   upagto              o pagamento e o troco (upagtodesenho.cpp os pinta)
//   ucaixa              a abertura e o fechamento do caixa (ucaixadesenho.cpp os pinta)
//   usangria            o movimento de dinheiro do F3 (usangriadesenho.cpp o pinta)
//   uatalhos            a ajuda de atalhos
// O que a janela usa sem ser ela:
//   uvendaatual         a venda aberta, sem janela
//   udocumento          CPF e CNPJ na venda e quem ela identifica
//   uvendafinal.h       os passos com nome do fim da venda e a vigia do prato
//   unfce               o que o registro diz da NFC-e e os passos com nome do pedido dela
//   ucarrinhocancelado  o registro de um carrinho cancelado no F8
//   urelogio.h          os pedidos do suporte ao relógio e o que o relógio publica para ele
//   udemo               as prévias do modo de exemplo no teclado
//   uvendadiag          o diagnóstico das compilações de teste
//   usuporte            o suporte remoto (raio-x e fila de comandos)
#pragma once
#include "core/udesenho.h"
#include "devices/uescpos.h"
#include "platform/app.h"
#include "platform/clock.h"
#include "platform/window.h"
#include "restaurant/ukds.h"
#include "restaurant/upainelsalao.h"
#include "sale/uatalhos.h"
#include "sale/uavisosfixos.h"
#include "sale/ucaixa.h"
#include "sale/ucartaofesta.h"
#include "sale/ucobranca.h"
#include "sale/udocumento.h"
#include "sale/umodal.h"
#include "sale/unovaversao.h"
#include "sale/upagto.h"
#include "sale/uperguntaaniversario.h"
#include "sale/usangria.h"
#include "sale/utelafiscal.h"
#include "sale/uvendaatual.h"
#include "tools/ubusca.h"
#include "tools/ucadcliente.h"
#include "tools/ucalc.h"
#include "tools/uclientepick.h"
#include "tools/uconfigpainel.h"
#include "tools/uestaciona.h"
#include "tools/upausa.h"
#include "tools/uvendasdia.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

struct TProduto;

// Os parâmetros da linha de comando em minúsculas, unidos por espaço (a janela procura as chaves neles).
void DefinirLinhaComando(const std::vector<std::string> &parametros);
const std::string &LinhaComando();
bool TemChave(const char *chave);
// "--tela-1024": a janela fica em 1024 × 768 e o vigia da janela não a alarga.
bool TelaPequena();

class TFormVenda {
public:
  TFormVenda();
  ~TFormVenda();
  TFormVenda(const TFormVenda &) = delete;
  TFormVenda &operator=(const TFormVenda &) = delete;

  plat::Form Janela;
  // Sair da tela (logout): ligado pela partida, disparado por SairDaTela.
  std::function<void()> AoSair;

  // ---- a venda ----
  // O carrinho e as regras dele; a janela o desenha, pergunta o que falta e imprime.
  TVendaAtual Venda;

  // ---- painéis ----
  TAvisosFixos AvisosFixos;
  TPerguntaAniversario Aniversario;
  TCartaoFesta Festa;
  TAvisoNovaVersao NovaVersao;
  TTelaFiscal TelaFiscal;
  TPainelPagto Pagto;
  TPainelTroco Troco;
  TTelaAbertura Abertura;
  TPainelFechamento Fechamento;
  TModal Modal;
  TPainelAtalhos Atalhos;
  TPainelSangria Sangria;
  TPainelConfig PainelConfig;
  TPainelBusca Busca;
  TPainelPausa Pausa;
  TPainelVDia VDia;
  TPainelCalc Calc;
  TPainelClientePick ClientePick;
  TPainelCadCliente CadCliente;
  TPainelPuxar Puxar;
  TPainelSalao Salao;
  TPainelKds Kds;
  TPainelCobranca Cobranca;

  // A pilha dos painéis, do de cima para o de baixo, montada uma vez na construção. Teclas, caracteres e cliques
  // vão ao primeiro aberto; o giro desce até quem o usar; a pintura a percorre de baixo para cima. Um painel novo
  // é só a sua classe e uma linha aqui, na altura dele.
  // Os cartões (Solto e Cartao) ficam no alto, acima da cobrança na maquininha (Suspensa): pintados por cima de
  // tudo, só com o clique dentro deles. A cobertura fica logo abaixo da cobrança e acima dos painéis da venda; ela
  // vê o clique antes da cobrança. Nenhuma delas recebe o mouse que anda nem o botão que sobe: esses são do painel
  // da venda aberto embaixo (CamadaAberta).
  struct TCamada {
    TPainel *Painel;
    enum TForma {
      Solto,       // cartão que some sozinho: só o clique dentro dele; o teclado passa para baixo
      Cartao,      // cartão com o teclado inteiro; o clique fora dele passa para baixo
      Suspensa,    // a cobrança: toda tecla, antes das prévias do demo, e todo clique que a cobertura deixar
      Cobertura,   // cobre a venda (a tela fiscal): toda tecla e todo clique
      Lateral,     // colado à borda direita: o clique à esquerda é um clique fora (CliqueFora)
      Central,     // por cima de tudo, fica com todo clique
      TelaInteira, // aberto, só ele é pintado
      TelaDeBaixo, // cobre a venda, com os botões da janela por cima (o salão)
    } Forma;
    // Acima da cobrança na maquininha.
    bool NoAlto() const { return Forma == Solto || Forma == Cartao; }
    // Por cima dos painéis da venda: fora de CamadaAberta e escondido por uma tela inteira.
    bool Sobreposta() const { return NoAlto() || Forma == Suspensa || Forma == Cobertura; }
  };
  const std::vector<TCamada> Pilha{
      {&AvisosFixos, TCamada::Cartao},
      {&Aniversario, TCamada::Cartao},
      {&Festa, TCamada::Solto},
      {&NovaVersao, TCamada::Solto},
      {&Cobranca, TCamada::Suspensa},
      {&TelaFiscal, TCamada::Cobertura},
      // os painéis da venda:
      {&Abertura, TCamada::TelaInteira},
      {&Fechamento, TCamada::Lateral},
      {&Modal, TCamada::Central},
      {&Sangria, TCamada::Lateral},
      {&PainelConfig, TCamada::Lateral},
      {&Busca, TCamada::Lateral},
      {&Pausa, TCamada::Lateral},
      {&VDia, TCamada::Lateral},
      {&Calc, TCamada::Lateral},
      {&CadCliente, TCamada::Lateral},
      {&ClientePick, TCamada::Lateral},
      {&Puxar, TCamada::Lateral},
      {&Atalhos, TCamada::Lateral},
      {&Troco, TCamada::Central},
      {&Pagto, TCamada::Lateral},
      {&Kds, TCamada::Central},
      {&Salao, TCamada::TelaDeBaixo},
  };
  // A primeira camada aberta da pilha fora as sobrepostas (cartões, cobrança e cobertura); nullptr com a tela de
  // venda livre.
  const TCamada *CamadaAberta() const;
  // O teclado vai à primeira camada aberta que o usa, entre os cartões do alto (noAlto) ou embaixo deles (a
  // cobrança, a cobertura e os painéis da venda); os cartões soltos não o usam.
  const TCamada *CamadaDoTeclado(bool noAlto) const;
  // A tecla a essa camada; true quando parou nela (usada, ou não usada e não deixada passar). false segue: dos
  // cartões para a cobrança, de baixo para a tela de venda.
  bool TeclaNasCamadas(int &tecla, bool noAlto);
  // O clique ao primeiro cartão ou cobertura aberto que o contém, depois à cobrança; true quando um deles ficou
  // com ele.
  bool CliqueSobreposto(int x, int y);
  // Os estados da tela que os passos do relógio esperam, num lugar só (urelogio.cpp).
  // Demo desligado, carrinho vazio, sem pagamento e sem diálogo central.
  bool TelaQuieta() const;
  // Nem pagamento, diálogo, fechamento, cobrança ou abertura (o aviso de versão e a festa).
  bool NadaSobreAVenda() const;
  // Isso e nem sangria, configurações, busca, vendas pausadas ou vendas do dia (a pergunta do aniversário).
  bool LivreParaPerguntar() const;
  // Isso e nem calculadora, seletor de cliente, puxar venda, atalhos, troco ou salão (a atualização instalada).
  bool LivreParaInstalar() const;

  // ---- janela ----
  void Avisar(const std::string &texto);
  void AvisarAteEnter(const std::string &texto);
  bool AvisoVisivel() const;
  void Invalidar() { Janela.Invalidate(); }
  void PararTimers();
  // Depois de cada login aceito: o turno decide entre a venda, a abertura e o fechamento forçado.
  void PrepararTela();
  // Turno aberto num dia anterior ao de agora (relógio do servidor): abre o fechamento forçado.
  bool FecharSeTurnoDeOutroDia();
  void SairDaTela();
  void RelogioTimer();
  void VigiaCupomTimer();
  void AnimacaoTimer();
  void FecharPedidoAniversario();
  void Imprimir(const std::string &documento, bool forcado);

  // Eventos da janela.
  void FormPaint(TCanvas &c);
  void FormKeyDown(int &tecla, plat::ShiftState estado);
  void FormKeyUp(int &tecla, plat::ShiftState estado);
  void FormUTF8KeyPress(std::string &caractere);
  void FormMouseDown(int x, int y);
  void FormMouseUp(int x, int y);
  void FormMouseMove(int x, int y);
  void FormMouseWheel(int delta);
  void FormClose();

  // ---- carrinho ----
  void LancarCodigo(const std::string &texto);
  bool EtiquetaBalanca(const std::string &codigo);
  void AdicionarProduto(int indice, double quantidade);
  void AdicionarItem(const TProduto &produto, double preco, double quantidade);
  void CancelarItem(int linha);
  void LimparVenda();
  void MostrarSelecionado();
  void BuscaEscolheu(int indice);
  void DocumentoNaVenda(const std::string &tipo, const std::string &digitos);
  bool ClientePorFone(const std::string &texto);
  void TirarCliente();
  bool PrecisaLiberacao() const;
  void PedirLiberacao(int acao, int argumento, const std::string &titulo, const std::string &texto);
  void ModalConfirmado(TTipoModal tipo, const std::string &codigo, double valor);

  // ---- pagamento e o resto da venda (chegam na sua vez) ----
  // upagtovenda.cpp: os eventos do painel de pagamento e a taxa de entrega.
  void LigarPagamento();
  void CalcularTaxaEntrega();
  void TirarTaxaEntrega();
  // ---- vendas do dia (uvendadia.cpp) ----
  // F4: a venda mais nova da lista do dia que não foi cancelada; sem lista, a última guardada.
  void ReimprimirUltima();
  // O registro de uma venda do dia de novo no papel (a NFC-e pela nota fiscal).
  void ReimprimirVenda(const std::string &arquivo);
  // Os itens de uma venda do dia no carrinho vazio.
  void VoltarProCarrinho(const std::string &arquivo);
  // A senha ou o código do responsável (sem pedido ao celular); false com a frase.
  bool ConferirSenhaGerente(const std::string &texto, std::string &erro, std::string &quem);
  // A liberação digitada (código do pedido ao celular, código do minuto do responsável ou senha), a mesma na linha, na
  // venda inteira e no F9: quem liberou, com " (cód NNNN)" quando foi um código; false com a frase.
  struct TLiberacaoDigitada {
    std::string Quem, Erro;
    std::string Codigo; // o código que liberou; vazio com senha
  };
  bool ConferirLiberacaoDigitada(const std::string &texto, TLiberacaoDigitada &l);
  // Fecha o pedido ao celular em aberto depois da liberação digitada: liberado pelo código quando foi um código
  // (o do pedido ou o do minuto), desistido quando foi a senha.
  static void EncerrarPedidoLiberado(const TLiberacaoDigitada &l);
  // A ação que esperava o responsável (AcaoPendente), agora com quem liberou.
  void ExecutarLiberado();
  // O carrinho aberto cancelado vai para "carrinhos-cancelados"; false (e o erro registrado) quando não gravou.
  bool GravarCarrinhoCancelado(double total);

  // ---- venda transferida entre caixas (uvendaestaciona.cpp) ----
  // A resposta do "Transferir venda?": o carrinho sobe com um número e só sai desta tela quando o servidor o tem.
  void TransferirVenda();
  // A venda do painel de puxar no carrinho vazio, apagada no servidor; false com a frase para o painel.
  bool PuxarVendaTransferida(const TVendaEst &venda, std::string &mensagem);
  TVendaEst MontarVendaEst() const;
  void TransferenciaConcluida(int numero);
  void ConfirmarBaixaPendente();

  // ---- cancelamento de uma venda finalizada e o pedido ao celular dela (uvendacancela.cpp) ----
  // Do formulário das Vendas do Dia: liberada pelo celular (estado 4) ou pelo código ou senha digitados. true
  // assim que o registro foi gravado cancelado; o que falhar depois (papel, pedido) fica registrado e avisado.
  bool CancelarVendaFeita(const std::string &arquivo, const std::string &motivo, const std::string &codigo,
                          std::string &mensagem);
  // O pedido ao celular de uma venda da lista do dia (tipo "venda_concluida"); nada no modo de exemplo.
  void PedirLiberacaoVenda(int indice, const std::string &motivo);

  // ---- cliente, carteira e cupom da venda (uvendacliente.cpp) ----
  bool TemCliente() const;
  // O cliente da posição (fora da lista, nada) ou o funcionário, com o disponível de agora.
  void EscolherCliente(int indice);
  void EscolherFuncionario(int indice);
  // A escolha do seletor; depois o pagamento aberto fica sabendo (e vai ao fiado quando foi ele que pediu).
  void ClienteEscolhido(bool funcionario, int indice);
  void AtualizarClientePagamento();
  void EscolherClientePagamento();
  void NovoCliente();
  void EditarClienteDaVenda();
  void ClienteSalvo(const TCliente &c);
  // O fiado da venda conferido antes de gravar; o usado novo fica em CreditoPendente até o registro gravado.
  bool VerificarCredito(double valor, std::string &texto);
  void GuardarCreditoUsado();
  // O cupom conferido no servidor vai para a venda; false com a frase para o diálogo.
  bool AplicarCupom(const std::string &codigo, std::string &mensagem);

  // ---- salão e cozinha (uvendasalao.cpp) ----
  // A conta vira o carrinho (com a linha da taxa de serviço) e vai ao pagamento.
  void CobrarContaSalao(const TContaSalao &conta, const TItensConta &itens, bool fiscal, double taxa);
  void ImprimirConferencia(const TContaSalao &conta, const TItensConta &itens, double taxa);
  // Depois do login e da abertura do caixa: o caixa no modo salão abre no salão.
  void AbrirSalaoSeModo();
  void SairKds();
  // Quem entra com a função "cozinha" fica na tela da cozinha; true quando ela abriu.
  bool AbrirCozinhaSeFuncao();

  // ---- vendas em pausa (uvendapausa.cpp) ----
  // F6 com itens: o carrinho vai para a lista do vendedor e a tela fica livre.
  void PausarVenda();
  // A venda pausada desse índice volta ao carrinho e sai da lista; itens ilegíveis a deixam lá, com aviso.
  void RetomarVenda(int indice);

  // ---- configurações (F7) ----
  // O painel fechou: a tela volta a mostrar a venda com o que mudou (impressora, balança).
  void ConfigFechado() { Invalidar(); }

  // ---- movimento de dinheiro (uvendasangria.cpp) ----
  // Conferido pelo painel: grava na fila, imprime as duas vias, fecha o painel e avisa; falha ao gravar fica no
  // painel e nada sai. No modo demo só o aviso.
  void SangriaRegistrada(const std::string &tipo, const std::string &descricao, double valor);

  // ---- abertura e fechamento do caixa (uvendacaixa.cpp) ----
  // A tela de abertura com o número guardado neste computador (pedido quando não há).
  void MostrarAbertura();
  // true quando o número já é de outro computador, com a mensagem para a tela; sem resposta conta como livre.
  bool CaixaLivre(const std::string &numero, std::string &mensagem);
  void AbrirCaixa(const std::string &numero, double troco);
  // Resume, fecha o turno e só então imprime o relatório e abre a gaveta.
  void FecharCaixa(const TValoresFormas &contado);
  TDadosFechamento ResumirTurno(const TValoresFormas &contado);

  // ---- fim da venda (uvendafinal.cpp) ----
  // F1 (NFC-e) ou F2: abre o pagamento com o total do carrinho (e escolhe o client_ref da venda).
  void IniciarPagamento(bool fiscal);
  // Cobrança na maquininha pelo painel de pagamento, com o nome da venda como nome do cliente (upagtovenda.cpp).
  void IniciarCobrancaPagamento(int provedor, const std::string &tipo, int64_t centavos);
  // O relógio viu a cobrança aprovada (ou cobrada por fora): o painel toma o pagamento.
  void PagarCobranca(bool porFora);
  // O painel não vê mais nada a pagar: grava, imprime, limpa e mostra o troco, nessa ordem.
  void PagamentoConcluido(const std::vector<TPagto> &pagamentos, double descontoPct, double aPagar);
  // Grava o registro na fila (nada em demonstração); false com o motivo, sem deixar arquivo.
  bool GravarVendaNaFila(const std::vector<TPagto> &pagamentos, double descontoPct, double total, double subtotal,
                         std::string &erro);
  void GuardarUltimaVenda(const std::vector<TPagto> &pagamentos, double total, double subtotal, double desconto);

  // ---- NFC-e (uvendanfce.cpp) ----
  // A nota da venda gravada em caminho: sobe a venda se preciso, pede a nota, grava o resultado no registro e
  // imprime o papel; o resultado fica na tela fiscal. Trava a janela durante a chamada.
  void EmitirNfceVenda(const std::string &caminho, bool dinheiro, const std::string &documento);
  // A nota de uma venda do dia (documento digitado, pode ser vazio); false com a frase para o painel.
  bool NfceDepois(const std::string &caminho, const std::string &documento, std::string &mensagem);
  // Enter, Esc ou "Continuar" com o resultado na tela fiscal.
  void FecharTelaFiscal();

  // ---- geometria (a pintura e o mouse usam as mesmas) ----
  int Largura() const { return Janela.Width(); }
  int Altura() const { return Janela.Height(); }
  int AlturaFaixaBalanca() const;
  int LarguraColunaEsquerda() const;
  TRect AreaCarrinho() const;
  TRect AreaLista() const;
  TRect AreaLinha(int indice) const;
  TRect AreaExcluir(int indice) const;
  int AlturaConteudo() const { return static_cast<int>(Venda.Carrinho.size()) * 72 + 16; }
  int LinhaEm(int x, int y) const;
  // O cabeçalho e o rodapé: a legenda do cliente (e o lápis e o ×, só com cliente), o botão de pagar, o de
  // atalhos e o aviso da fila (vazio sem vendas presas). Medidos com as fontes da pintura.
  TRect AreaLegenda() const;
  TRect AreaLapis() const;
  TRect AreaTirar() const;
  TRect AreaPagar() const;
  TRect AreaAtalhos() const;
  TRect AreaEnvio() const;
  TRect AreaMinimizar() const { return {Largura() - 72, 2, Largura() - 40, 30}; }
  TRect AreaFechar() const { return {Largura() - 36, 2, Largura() - 4, 30}; }
  // Rolagem dentro de 0 … conteúdo − altura da lista.
  void LimitarRolagem();

  // ---- desenho ----
  void DesenharCorpo(TCanvas &c);
  void DesenharLogo(TCanvas &c, const TRect &r);
  void DesenharCaixaLivre(TCanvas &c, const TRect &r);
  void DesenharCarrinho(TCanvas &c);
  void DesenharCabecalho(TCanvas &c);
  void DesenharCodigo(TCanvas &c);
  void DesenharFaixaBalanca(TCanvas &c);
  void DesenharRodape(TCanvas &c);
  void DesenharBotoesJanela(TCanvas &c);
  void DesenharAviso(TCanvas &c);

  // ---- festas, exemplo e versão nova (uvendafesta.cpp) ----
  // Enter na pergunta do aniversário: confere os dígitos e manda ao servidor; a resposta vira a data da sessão.
  void GravarAniversario();
  // O modo demo: catálogo de exemplo, loja e operadora de exemplo; a tela de abertura ou um carrinho de exemplo.
  void CarregarExemplo(bool abertura);

private:
  // O estado da janela: só as unidades do índice acima o leem e escrevem. Os testes o alcançam por
  // TFormVendaTeste (tests/sale/uvendateste.h), a única porta de fora.
  friend struct TFormVendaTeste;

  // ---- a venda na tela ----
  int Rolagem = 0; // pixels, nunca abaixo de 0

  std::string AvisoTexto;
  plat::TDateTime AvisoAte = 0;

  plat::Picture Icone, LogoEpoca, LogoLoja;
  uint64_t LogoGeracao = 0; // a GeracaoLogo do arquivo lido em LogoLoja
  bool Piscar = true;
  int LinhaSobMouse = -1;
  bool SobrePagar = false, SobreMinimizar = false, SobreFechar = false;

  // O número do caixa não fica aqui: é o da sessão (NumeroCaixa), que a janela lê e muda.
  std::string NomeLoja, NomeOperador;
  bool Demo = false;

  // Chaves de demonstração da linha de comando: o aviso de versão nova e a festa (0 nenhuma) a mostrar.
  bool DemoAtualiza = false;
  int FestaTema = 0;

  // A ação que espera o responsável: 0 nenhuma, kAcaoLinha (AcaoArgumento = a linha) ou kAcaoVendaInteira.
  static constexpr int kAcaoLinha = 1, kAcaoVendaInteira = 2;
  int AcaoPendente = 0, AcaoArgumento = -1;

  uint64_t UltimaEntrada = 0;
  int VendasNaFila = 0;
  int ContadorTique = 0;
  int AvisoPrato = 0; // gramas no prato; 0 = nenhum
  bool AbaixoDoZero = false;
  std::string ProblemaBalanca;
  int ProblemasBalanca = 0;      // voltas do relógio sem peso chegando
  uint64_t ProximoNovoLogin = 0; // tick; depois de um novo login que falhou, só 10 min depois

  // ---- timers ----
  std::unique_ptr<plat::Timer> TimerRelogio, TimerVigiaCupom, TimerAnimacao;

  // ---- venda transferida entre caixas (uvendaestaciona.cpp) ----
  // A última subida sem resposta: o número que pode estar no servidor (0 = nenhum) e o que subiu. A próxima
  // tentativa confere esse número antes, para a venda não ir duas vezes.
  int TransferenciaIncertaNumero = 0;
  TVendaEst TransferenciaIncerta;
  // Uma venda puxada cuja baixa no servidor ficou sem resposta (0 = nenhuma): o próximo Tab a pede de novo.
  int BaixaPendenteNumero = 0;
  std::string BaixaPendenteId;

  // ---- cancelamento de uma venda finalizada (uvendacancela.cpp) ----
  // client_ref das vendas cuja NFC-e já foi cancelada na SEFAZ sem que o registro tenha gravado isso: uma nova
  // tentativa nesta sessão nunca cancela a nota duas vezes.
  std::set<std::string> NfceCanceladaNaSessao;

  // ---- cliente, carteira e cupom da venda (uvendacliente.cpp) ----
  bool PickDoPagamento = false; // o seletor foi aberto pelo pagamento (volta ao fiado)
  struct TCreditoPendente {
    std::string Id;
    bool Funcionario = false;
    double Usado = 0;
    bool Valido = false;
  } CreditoPendente;

  // ---- fim da venda e NFC-e (uvendafinal.cpp, uvendanfce.cpp) ----
  // O client_ref da venda no pagamento: as cobranças da maquininha o anotam e o registro o usa.
  std::string RefPagamento;
  std::string UltimaVendaArquivo; // o registro da última venda gravada
  TDadosCupom UltimaVenda;        // o cupom da última venda, para a reimpressão
  bool TemUltimaVenda = false;
  int AmostrasPrato[4]{}; // gramas no prato ao fim das últimas vendas
  int QtdAmostrasPrato = 0;

  std::unique_ptr<TCanvas> medidor_; // mede os textos do cabeçalho e do rodapé fora da pintura
  // ---- os passos de uma volta do relógio, na ordem em que RelogioTimer os chama (urelogio.cpp) ----
  // Cada um confere a sua condição; os que devolvem bool acabam a volta com true.
  void BaterRelogio();
  void PartirSincronia(uint64_t agora);
  void GravarClientesDoFio();
  void MesclarProdutosDoFio();
  void TrocarLogoPreparado();
  bool PedidosNaTelaQuieta();
  void TrocarCatalogoInteiro();
  void AplicarNumeroDoSuporte();
  bool ReiniciarSePedido();
  void PesoVivoNoModal();
  void AcompanharCobranca();
  void AcompanharLiberacaoCelular();
  void ContarFila();
  void FecharTurnoVirado();
  void DevolverContaLargada();
  void AvisarNovaVersao(uint64_t agora);
  void ComecarFesta(uint64_t agora);
  void AcabarFesta(uint64_t agora);
  void PerguntarAniversario(uint64_t agora);
  void AcabarPerguntaAniversario(uint64_t agora);
  bool InstalarComCaixaParado(uint64_t agora);
  bool NovoLoginSeSessaoPerdida(uint64_t agora);
  void GuardarBalancaAchada();
  void AvisosDaBalanca();

  void DepoisDeEscolher();
  bool ultimaFoiShift_ = false;
  void CarregarLogoLoja();
  void LigarPaineis();
};
