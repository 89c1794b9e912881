// O mapa de teclas da janela de venda: cada tecla passa pelas camadas na ordem fixa (os cartões do alto da pilha,
// cobrança, teclas do demo, a tela fiscal e os painéis abertos, tela de venda); a primeira que usa a tecla a zera.
#include "core/auth/uautorizacao.h"
#include "core/net/usessao.h"
#include "core/utexto.h"
#include "core/uvigia.h"
#include "data/ufiscal.h"
#include "devices/uescpos.h"
#include "platform/files.h"
#include "restaurant/usalao.h"
#include "sale/udemo.h"
#include "sale/uvenda.h"

using namespace plat;

void TFormVenda::FormKeyDown(int &tecla, ShiftState estado) {
  SinalDeVida("tecla " + std::to_string(tecla));
  UltimaEntrada = GetTickCount64();
  ultimaFoiShift_ = tecla == VK_SHIFT;
  if (tecla == 0)
    return;
  Invalidar();
  // 1-2. Os cartões do alto da pilha (o aviso que espera o Enter, a pergunta do aniversário) comem toda tecla.
  if (TeclaNasCamadas(tecla, true))
    return;
  // 3. A cobrança na maquininha ou PIX, a primeira camada aberta abaixo dos cartões, fica com toda tecla antes das
  // prévias do demo e da tela fiscal.
  if (const TCamada *camada = CamadaDoTeclado(false); camada && camada->Forma == TCamada::Suspensa) {
    if (camada->Painel->KeyDown(tecla))
      tecla = 0;
    return;
  }
  // 4. Prévias do modo demo: o módulo do exemplo diz se a tecla é dele.
  if (Demo && TeclaDeExemplo(*this, tecla, estado)) {
    tecla = 0;
    return;
  }
  // 5-6. A tela fiscal (só fecha depois de autorizada ou recusada) ou o primeiro painel aberto da pilha fica com a
  // tecla; uma que ele não usa só segue se ele a deixar passar.
  if (TeclaNasCamadas(tecla, false))
    return;
  // 7. A tela de venda.
  const bool vazio = Venda.Carrinho.empty();
  switch (tecla) {
  case VK_BACK:
    if (Venda.CodigoDigitado.empty())
      return;
    Venda.ApagarUltimoCaractere();
    break;
  case VK_TAB:
    if (Demo)
      Avisar("Transferir venda não funciona no modo de exemplo.");
    else if (BaixaPendenteNumero > 0)
      ConfirmarBaixaPendente();
    else if (vazio)
      Puxar.Abrir();
    else
      Modal.Abrir(TTipoModal::Transferir, "Transferir venda?",
                  "A venda vai pro servidor com um número e some desta tela. Em outro caixa, aperte Tab e digite o "
                  "número pra puxar.");
    break;
  case VK_RETURN:
    LancarCodigo(Venda.TomarCodigo());
    break;
  case VK_ESCAPE:
    Venda.LimparCodigo();
    break;
  case VK_UP:
    Venda.SubirSelecao();
    MostrarSelecionado();
    break;
  case VK_DOWN:
    Venda.DescerSelecao();
    MostrarSelecionado();
    break;
  case VK_DELETE:
    if (Venda.Selecionado < 0)
      return;
    CancelarItem(Venda.Selecionado);
    break;
  case VK_F1:
    if (vazio)
      return;
    if (Demo)
      Avisar("Nota fiscal não funciona no modo de exemplo.");
    else if (LerFiscalPronto() != 0)
      IniciarPagamento(1);
    else
      Avisar("Nota fiscal não configurada nesta loja — use o F2.");
    break;
  case VK_F1 + 1:
    IniciarPagamento(0);
    break;
  case VK_F1 + 2:
    Sangria.Abrir();
    break;
  case VK_F1 + 3:
    ReimprimirUltima();
    break;
  case VK_F1 + 4:
    Busca.Abrir("");
    break;
  case VK_F1 + 5:
    if (vazio)
      Pausa.Abrir();
    else
      PausarVenda();
    break;
  case VK_F1 + 6:
    if (Demo || F7Liberado(3000)) {
      PainelConfig.Abrir(NumeroCaixa());
    } else {
      Modal.Abrir(TTipoModal::F7Trancado, "F7 trancado pelo suporte",
                  "As configurações do caixa (impressora, balança, integração) estão trancadas. Peça ao suporte pra "
                  "liberar, ou digite o código do suporte.");
    }
    break;
  case VK_F1 + 7:
    if (Venda.CupomEsvaziado()) {
      Modal.Lista = Venda.Removidos;
      Modal.Abrir(TTipoModal::CupomEsvaziado, "Cancelar este cupom?",
                  "Os itens tirados deste cupom ficam registrados no cancelamento.");
    } else if (!vazio) {
      Modal.Abrir(TTipoModal::CancelarVenda, "Cancelar a venda atual?",
                  "Todos os itens desta venda serão removidos. Essa ação não pode ser desfeita.");
    } else {
      return;
    }
    break;
  case VK_F1 + 8: {
    const TPermissoesLoja p = Permissoes();
    const bool trancado = Demo ? FileExists(ExecutableDir() + "demo-f9-trancado.txt")
                               : Venda.ExigeLiberacao(p.ExigeCancel, p.PodeLiberar);
    VDia.Abrir(Demo ? "#demo#" : SessaoVendedorId(), trancado);
    break;
  }
  case VK_F1 + 9:
    Imprimir(ComandoGaveta(), true);
    Avisar("Gaveta aberta");
    break;
  case VK_F12:
    if (!vazio)
      Avisar("Termine ou cancele a venda antes de fechar o caixa.");
    else if (Pausa.Quantidade() > 0)
      Avisar("Tem venda em pausa. Aperte F6, retome e termine ou cancele a venda antes de fechar o caixa.");
    else
      Fechamento.Abrir();
    break;
  default:
    return; // fica para o sistema
  }
  tecla = 0;
}

void TFormVenda::FormKeyUp(int &tecla, ShiftState) {
  if (tecla == VK_F1 || tecla == VK_F1 + 1)
    Pagto.TeclaSolta(tecla);
  if (tecla != VK_SHIFT || !ultimaFoiShift_)
    return;
  ultimaFoiShift_ = false;
  if (Demo || Abertura.Visivel || Fechamento.Visivel || Modal.Aberto() || Sangria.Visivel || PainelConfig.Visivel ||
      Busca.Visivel || Pausa.Visivel || VDia.Visivel || Calc.Visivel || ClientePick.Visivel || Puxar.Visivel ||
      Atalhos.Visivel || Troco.Visivel || Pagto.Visivel)
    return;
  if (Venda.Carrinho.empty())
    Avisar("Passe os itens antes de aplicar o cupom.");
  else
    Modal.Abrir(TTipoModal::CupomDesconto, "Cupom de desconto",
                "Digite o código do cupom. Ele é conferido no servidor (validade, valor mínimo, limite de uso).");
  Invalidar();
}

void TFormVenda::FormUTF8KeyPress(std::string &c) {
  UltimaEntrada = GetTickCount64();
  if (c.empty())
    return;
  if (const TCamada *cartao = CamadaDoTeclado(true)) {
    cartao->Painel->KeyPress(c);
    c.clear();
    return;
  }
  const unsigned char b = static_cast<unsigned char>(c[0]);
  if (b < 32)
    return;
  if (b == 0x7F) {
    c.clear(); // Delete como caractere (alguns teclados mandam): não é texto
    return;
  }
  Invalidar();
  // A cobrança, a tela fiscal ou o primeiro painel aberto da pilha fica com o caractere (quem não escreve nada só o
  // come).
  if (const TCamada *camada = CamadaDoTeclado(false)) {
    camada->Painel->KeyPress(c);
    c.clear();
    return;
  }
  // A tela de venda.
  if (c == "*" && Venda.CodigoDigitado.empty() && !Demo && Venda.Carrinho.empty() && LerSalaoAtivo()) {
    Salao.Abrir(false, NomeLoja, NumeroCaixa());
  } else if (c == "/" && Venda.CodigoDigitado.empty()) {
    Calc.Abrir();
  } else if (((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b >= 0xC3) &&
             Venda.CodigoDigitado.find('*') == std::string::npos) {
    // A letra abre a busca com o que já estava no código.
    Busca.Abrir(Venda.CodigoDigitado + c);
    Venda.CodigoDigitado.clear();
  } else {
    Venda.Digitar(c);
  }
  c.clear();
}
