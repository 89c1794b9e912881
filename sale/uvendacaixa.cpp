// A janela de venda e o turno do caixa: a tela de abertura vira o arquivo do turno, o painel de fechamento
// vira o fechamento na fila e o relatório no papel. O relatório só sai depois que o fechamento gravou: um
// fechamento que falha não imprime nada e a nova tentativa não imprime em dobro.
#include "core/net/uapi.h"
#include "core/net/ucaminho.h"
#include "core/net/usessao.h"
#include "core/uconfig.h"
#include "core/upartida.h"
#include "core/uvigia.h"
#include "data/uenviador.h"
#include "data/uturno.h"
#include "devices/uescpos.h"
#include "devices/ufechamento.h"
#include "platform/system.h"
#include "sale/ucaixa.h"
#include "sale/ucobranca.h"
#include "sale/upagto.h"
#include "sale/uvenda.h"

#include <nlohmann/json.hpp>

namespace {
// Timeout of 6000 ms for the free-register check, used only when no substitute call has been set.
constexpr int kTempoCaixaLivreMs = 6000;

// When set through DefinirChamadaCaixaLivre, this replaces the HTTP GET of the free-register
// check; while it is empty, the real API is called.
TChamadaCaixaLivre gChamadaCaixaLivre;

// Returns whether the call answered; the status and body come back through the out-parameters for
// CaixaOcupadoNaResposta to read.
bool ChamarCaixaLivre(const std::string &caminho, std::string &resposta, int &status, std::string &erro) {
  if (gChamadaCaixaLivre)
    return gChamadaCaixaLivre(caminho, resposta, status, erro);
  return ChamarApi("GET", caminho, "", kTempoCaixaLivreMs, resposta, status, erro);
}
} // namespace

void DefinirChamadaCaixaLivre(TChamadaCaixaLivre f) {
  gChamadaCaixaLivre = std::move(f);
}

// The path carries the register number, this device's id and the computer name, so the server can
// name the computer that holds the number.
std::string CaminhoCaixaLivre(const std::string &numero, const std::string &aparelho, const std::string &computador) {
  return TCaminho::Api("pdv/caixa-livre")
      .Param("numero", numero)
      .Param("aparelho", aparelho)
      .Param("computador", computador)
      .Texto();
}

// Reports the register as taken only when every test passes: the call answered, the status is 200,
// the body is a JSON object, "ok" is the boolean true and "livre" is the boolean false. Anything
// else, such as no network, a parse failure or missing or string fields, counts as free, so the
// opening goes on. Example: {"ok":true,"livre":false,"computador":"X"} with number "3" gives true
// and a message naming X; {"ok":true} gives false.
bool CaixaOcupadoNaResposta(bool respondeu, int status, const std::string &resposta, const std::string &numero,
                            std::string &mensagem) {
  mensagem.clear();
  if (!respondeu || status != 200)
    return false;
  // With exceptions turned off, bad text gives a discarded value, which is not an object, so the
  // function returns false instead of throwing.
  const nlohmann::json o = nlohmann::json::parse(resposta, nullptr, false);
  if (!o.is_object())
    return false;
  const auto ok = o.find("ok");
  if (ok == o.end() || !ok->is_boolean() || !ok->get<bool>())
    return false;
  const auto livre = o.find("livre");
  if (livre == o.end() || !livre->is_boolean() || livre->get<bool>())
    return false;
  // A missing or non-string "computador" leaves the name empty in the message, and the result is
  // still true.
  std::string computador;
  const auto c = o.find("computador");
  if (c != o.end() && c->is_string())
    computador = c->get<std::string>();
  mensagem = "O caixa " + numero + " já é do computador " + computador + ". Use outro número.";
  return true;
}

// true means another computer holds the number; mensagem then holds the text for the opening
// screen.
bool TFormVenda::CaixaLivre(const std::string &numero, std::string &mensagem) {
  std::string resposta, erro;
  int status = 0;
  const bool respondeu =
      ChamarCaixaLivre(CaminhoCaixaLivre(numero, Config().AparelhoId, plat::ComputerName()), resposta, status, erro);
  return CaixaOcupadoNaResposta(respondeu, status, resposta, numero, mensagem);
}

void TFormVenda::MostrarAbertura() {
  // In demo the stored number is never read, so the opening screen always starts without one.
  const std::string numero = Demo ? std::string() : LerNumeroCaixa();
  if (!numero.empty())
    DefinirNumeroCaixa(numero);
  Abertura.Abrir(NomeLoja, NomeOperador, numero, numero.empty());
}

void TFormVenda::AbrirCaixa(const std::string &numero, double troco) {
  // Ocupado is set and the window repainted before the network calls, so the busy state shows
  // while they run. Every early return below clears it again.
  Abertura.Ocupado = true;
  Abertura.Erro.clear();
  Janela.Repaint();
  if (!numero.empty())
    DefinirNumeroCaixa(numero);
  const std::string caixa = NumeroCaixa();
  if (!Demo) {
    // Only a number not yet stored on this machine is checked with the server and then written; a
    // stored number skips both steps.
    const bool semNumero = LerNumeroCaixa().empty();
    std::string mensagem;
    if (semNumero && CaixaLivre(caixa, mensagem)) {
      Abertura.Erro = mensagem;
      Abertura.Ocupado = false;
      Invalidar();
      return;
    }
    if (SessaoVendedorId().empty()) {
      Abertura.Erro = "Esta conta não é de operadora. Saia e entre com a conta da operadora para abrir o caixa.";
      Abertura.Ocupado = false;
      Invalidar();
      return;
    }
    std::string erro;
    // A failed write of the number only goes to the background error log; the opening continues.
    if (semNumero && !GravarNumeroCaixa(caixa, &erro))
      RegistrarErroFundo("caixa.txt: " + erro);
    CarregarConfigMaquininha();
    erro.clear();
    // A false return stops the opening and shows the error. A true return with a non-empty erro
    // means the shift opened, and the problem is only logged.
    if (!AbrirTurno(caixa, troco, &erro)) {
      Abertura.Erro = "Não consegui abrir o caixa: " + erro;
      Abertura.Ocupado = false;
      Invalidar();
      return;
    }
    if (!erro.empty())
      RegistrarErroFundo("abertura do turno: " + erro); // turno aberto; a abertura volta à fila depois
  }
  Abertura.Fechar();
  Abertura.Ocupado = false;
  // Each new shift starts the sale numbering at 1.
  Venda.Numero = 1;
  AcordarEnviador();
  AbrirSalaoSeModo();
  Invalidar();
}

// The summary is computed from the shift while it is still open. Counted values come from the
// caller, and expected values, fiado and the sale total come from the closing panel, one pair per
// payment form.
TDadosFechamento TFormVenda::ResumirTurno(const TValoresFormas &contado) {
  TResumoTurno resumo;
  CalcularResumoTurno(resumo);
  TDadosFechamento d;
  const TSessao s = Sessao();
  d.empresaNome = s.EmpresaNome;
  d.empresaCnpj = s.EmpCnpj;
  d.empresaEndereco = s.EmpEndereco;
  d.empresaTelefone = s.EmpTelefone;
  d.empresaEmail = s.EmpEmail;
  d.caixa = NumeroCaixa();
  d.operador = NomeOperador;
  // The opening time is converted from ISO text; the closing time is taken from the server clock.
  d.abertura = IsoParaData(Turno.aberto_em);
  d.fechamento = AgoraServidor();
  d.trocoInicial = Turno.valor_abertura;
  d.vendasDinheiro = resumo.vendas_dinheiro;
  d.reforcos = resumo.reforcos;
  d.sangrias = resumo.sangrias;
  d.despesas = resumo.despesas;
  d.estornos = resumo.estornos;
  d.itensCancelados = resumo.itens_cancelados;
  d.vendasCanceladas = resumo.vendas_canceladas;
  d.valorItensCancelados = resumo.valor_itens_cancelados;
  d.valorVendasCanceladas = resumo.valor_vendas_canceladas;
  d.cuponsFiscais = resumo.notas_emitidas;
  d.valorCuponsFiscais = resumo.total_notas;
  d.atendimentos = resumo.vendas;
  for (int i = 0; i < kQtdFormas; ++i) {
    d.informado[i] = contado[i];
    d.esperado[i] = Fechamento.Esperado[i];
  }
  d.caderneta = Fechamento.Fiado;
  d.vendaTotal = Fechamento.VendaTotal;
  for (const TMovTurno &m : resumo.movimentos)
    d.movimentos.push_back({m.tipo, m.motivo, m.criado_em, m.valor});
  return d;
}

// Demo skips the summary, the shift closing and the printing, but clears the screens as a real
// close does.
void TFormVenda::FecharCaixa(const TValoresFormas &contado) {
  Janela.Repaint();
  if (!Demo) {
    // Resumo antes de fechar: depois do fechamento o turno não está mais aberto para ser somado.
    const TConfig cfg = Config();
    // The report is built before FecharTurno. On failure it is discarded and a retry builds it
    // again, so nothing prints until a closing has been recorded.
    const std::string relatorio = MontarFechamento(ResumirTurno(contado), cfg.Colunas, cfg.LetraAlta);
    std::string erro;
    if (!FecharTurno(contado, Fechamento.Esperado, &erro)) {
      Fechamento.DefinirOcupado(false);
      Fechamento.Erro = "Não consegui fechar o caixa agora. Tente de novo. (" + erro + ")";
      Invalidar();
      return;
    }
    // The report prints first, then the drawer command.
    Imprimir(relatorio, true);
    Imprimir(ComandoGaveta(), true);
  }
  Fechamento.Fechar();
  Fechamento.DefinirOcupado(false);
  AcordarEnviador();
  // The sale and selection are cleared and the opening screen is shown for the next shift; outside
  // demo the screen is left afterwards.
  LimparVenda();
  Venda.Selecionado = -1;
  MostrarAbertura();
  Invalidar();
  if (!Demo)
    SairDaTela();
}
