// O cancelamento de uma venda já finalizada (das Vendas do Dia) e o pedido ao celular dela.
//
// A ordem protege o dinheiro: a nota na SEFAZ primeiro (gravada sozinha logo depois, e lembrada na sessão se não
// gravou: nunca é cancelada duas vezes); a decisão "já subiu?" e a regravação do registro sob a trava da fila, para
// não cruzar com o enviador; o servidor, quando a venda já subiu, sem a trava e antes de regravar; o movimento
// "cancelamento_venda" com um id tirado do client_ref, gravado antes do registro (repetir regrava o mesmo, nunca
// soma outro). Com o registro gravado cancelado, o resultado é true: o papel ou o pedido ao celular que falharem
// depois só ficam registrados e avisados.
#include "core/auth/ucelular.h"
#include "core/net/uapi.h"
#include "core/net/ucaminho.h"
#include "core/net/usessao.h"
#include "core/uconfig.h"
#include "core/uganchos.h"
#include "core/uguid.h"
#include "core/utexto.h"
#include "core/uvigia.h"
#include "data/uenviador.h"
#include "data/ufila.h"
#include "data/uturno.h"
#include "devices/ucancelamento.h"
#include "sale/uvenda.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>

namespace {

constexpr size_t kMotivoFiscal = 15; // caracteres, exigência da SEFAZ

// A venda da lista, na fila ou já em "enviadas".
bool LerVenda(const std::string &arquivo, TRegistroFila &r) {
  const std::string naFila = CaminhoNaFila(arquivo);
  if (LerRegistroFila(naFila, r) == 1)
    return true;
  return LerRegistroFila(CaminhoEnviada(naFila), r) == 1;
}

std::string HoraMinuto(const std::string &iso) {
  const auto p = plat::DecodeDateTime(IsoParaData(iso));
  char s[8];
  std::snprintf(s, sizeof s, "%02d:%02d", p.hora, p.min);
  return s;
}

std::string SemAspasAparado(std::string t) {
  std::string r;
  for (char c : t)
    if (c != '"')
      r += c;
  return Aparar(r);
}

// Os passos do cancelamento onde um teste pode parar o processo (TARVIO_PARAR_EM): a nota cancelada na SEFAZ,
// o servidor cancelou, o movimento gravado e o registro gravado.
void PassoCancelamento(const char *passo) {
  PararSePedido(passo);
}

} // namespace

bool TFormVenda::CancelarVendaFeita(const std::string &arquivo, const std::string &motivoDigitado,
                                    const std::string &codigo, std::string &mensagem) {
  mensagem.clear();
  if (Demo) {
    mensagem = "No modo de exemplo não há o que cancelar.";
    Avisar(mensagem);
    return false;
  }
  SinalDeVida("cancelando venda");
  const std::string motivo = Aparar(motivoDigitado);
  // Liberada pelo celular, o pedido já está decidido lá; digitada, o pedido é fechado como a linha fecha.
  TLiberacaoDigitada liberacao;
  if (EstadoLiberacao() == elLiberado) {
    liberacao.Quem = NomeDecisor() + " (pelo celular)";
  } else if (!ConferirLiberacaoDigitada(codigo, liberacao)) {
    mensagem = liberacao.Erro;
    return false;
  }
  const std::string &quem = liberacao.Quem, &codigoUsado = liberacao.Codigo;

  std::string clientRef, forma, hora, nfce, pedidoId;
  double total = 0;
  int numero = 0;
  try {
    TRegistroFila r;
    if (!LerVenda(arquivo, r)) {
      mensagem = "Não achei esta venda no caixa.";
      return false;
    }
    const TVendaLida v = LerCamposVenda(r);
    if (v.Cancelada()) {
      mensagem = "Esta venda já está cancelada.";
      return false;
    }
    clientRef = v.ClientRef;
    total = v.Total;
    forma = v.FormaPagamento.Nome;
    hora = HoraMinuto(v.CriadoEm);
    numero = int(std::llround(v.Cupom));
    nfce = v.Nfce;
    pedidoId = v.PedidoId;
  } catch (const std::exception &e) {
    mensagem = std::string("Não consegui cancelar agora. (") + e.what() + ")";
    return false;
  }
  if (clientRef.empty()) {
    mensagem = "Esta venda não tem referência: não dá para cancelar com segurança.";
    return false;
  }
  if (nfce == "contingencia") {
    mensagem = "A nota dessa venda está em contingência. Espere ela ser transmitida (até 10 minutos) para cancelar.";
    return false;
  }

  // A nota na SEFAZ: uma vez só, mesmo que o registro não tenha conseguido guardar que foi cancelada.
  bool nfceCancelada = nfce == "cancelada" || NfceCanceladaNaSessao.count(clientRef) > 0;
  if (nfce == "autorizada" && !nfceCancelada) {
    if (ContarCaracteres(motivo) < kMotivoFiscal) {
      mensagem = "Como essa venda tem nota fiscal, o motivo precisa ter 15 letras (exigência da SEFAZ).";
      return false;
    }
    if (pedidoId.empty()) {
      mensagem = "Não achei o número do pedido desta nota. Tente de novo com internet.";
      return false;
    }
    std::string resposta, erro;
    int status = 0;
    ChamarApiPadrao("POST", TCaminho::Api("fiscal/cancelar").Texto(),
                    nlohmann::json{{"pedidoId", pedidoId}, {"justificativa", motivo}}.dump(), resposta, status, erro);
    if (status == 0) {
      mensagem = "Sem conexão com o servidor fiscal. Confira a internet.";
      return false;
    }
    const nlohmann::json j = nlohmann::json::parse(resposta, nullptr, false);
    if (!j.is_object() || j.value("ok", nlohmann::json()) != nlohmann::json(true)) {
      const nlohmann::json e = j.is_object() ? j.value("erro", nlohmann::json()) : nlohmann::json();
      mensagem = "Não deu pra cancelar — a venda ficou como estava. " + (e.is_string() ? e.get<std::string>() : "");
      return false;
    }
    nfceCancelada = true;
    PassoCancelamento("cancelamento_fiscal");
    if (!GravarLocal(CaminhoNaFila(arquivo), kLocalNfce, kNfceCancelada))
      NfceCanceladaNaSessao.insert(clientRef);
  }

  const TCancelamentoVenda cancelamento{motivo, quem, codigoUsado, AgoraUtcIso()};
  const std::string textoMovimento = "Venda " + std::to_string(numero) + " (F9): " + motivo + " · liberado por " + quem;
  const std::string idMovimento = GuidDoNome("cancelamento_venda:" + clientRef);
  auto movimento = [&] {
    std::string e;
    if (!RegistrarMovimentoComId(idMovimento, "cancelamento_venda", textoMovimento, total, &e))
      RegistrarErroFundo("cancelamento_venda: " + clientRef + ": " + e);
    PassoCancelamento("cancelamento_movimento");
  };

  std::string erro;
  TCancelamentoRegistro res =
      GravarCancelamentoVenda(arquivo, cancelamento, nfceCancelada, false, kEsperaEnvioAgoraMs, movimento, erro);
  if (res == TCancelamentoRegistro::EmEnviadas) {
    // Já subiu: o servidor cancela primeiro, sem a trava da fila; depois o registro.
    std::string resposta, e;
    int status = 0;
    const std::string busca = TCaminho::Tabela("pedidos").Eq("client_ref", clientRef).Select("id").Texto();
    if (!ChamarRestPadrao("GET", busca, "", "", resposta, status, e) || status != 200) {
      mensagem = "Sem internet: esta venda já subiu ao servidor e o cancelamento precisa dele. Tente quando a "
                 "internet voltar.";
      return false;
    }
    const nlohmann::json lista = nlohmann::json::parse(resposta, nullptr, false);
    const std::string id = lista.is_array() && !lista.empty() ? CampoTexto(lista[0], "id") : "";
    if (id.empty()) {
      mensagem = "Não achei esta venda no servidor.";
      return false;
    }
    const nlohmann::json corpo = {{"p_pedido_id", id}, {"p_motivo", motivo + " · liberado por " + quem}};
    ChamarRestPadrao("POST", TCaminho::Rpc("cancelar_venda_pdv").Texto(), corpo.dump(), "", resposta, status, e);
    if (status == 0) {
      mensagem = "Sem internet: não consegui cancelar no servidor agora.";
      return false;
    }
    std::string texto = SemAspasAparado(resposta);
    if (status != 200 || texto != "ok") {
      if (texto.rfind("erro:", 0) == 0)
        texto = Aparar(texto.substr(5));
      mensagem = "O servidor não cancelou esta venda. " + texto;
      return false;
    }
    PassoCancelamento("cancelamento_servidor");
    res = GravarCancelamentoVenda(arquivo, cancelamento, nfceCancelada, true, kEsperaEnvioAgoraMs, movimento, erro);
    if (res == TCancelamentoRegistro::EmEnviadas)
      res = TCancelamentoRegistro::NaFila; // gravada em "enviadas"
  }
  switch (res) {
  case TCancelamentoRegistro::NaFila:
    break;
  case TCancelamentoRegistro::JaCancelada:
    mensagem = "Esta venda já está cancelada.";
    return false;
  default:
    mensagem = "Não consegui cancelar agora. (" + erro + ")";
    return false;
  }
  PassoCancelamento("cancelamento_gravado");
  AcordarEnviador(); // na fila, o enviador a sobe cancelada (ou cancela lá a cópia que tiver subido)

  // Daqui em diante a venda está cancelada: o que falhar só fica registrado e avisado.
  try {
    EncerrarPedidoLiberado(liberacao);
    const TConfig cfg = Config();
    Imprimir(MontarCancelamentoVenda(NomeLoja, NomeOperador, NumeroCaixa(), nfceCancelada, total, numero, hora, forma,
                                     motivo, quem, cfg.Colunas, cfg.LetraAlta),
             true);
  } catch (const std::exception &e) {
    RegistrarErroFundo(std::string("cancelamento_venda: depois de gravar: ") + e.what());
    Avisar("A venda foi cancelada, mas o comprovante não saiu.");
  }
  return true;
}

void TFormVenda::PedirLiberacaoVenda(int indice, const std::string &motivo) {
  if (Demo || indice < 0 || indice >= int(VDia.Lista.size()))
    return;
  const TVendaDia &l = VDia.Lista[size_t(indice)];
  TPedidoCelular p;
  p.Tipo = "venda_concluida";
  p.Produto = "Venda " + std::to_string(l.Numero) + " · " + l.Hora;
  p.Detalhe = motivo;
  p.Valor = ArredondarCentavos(l.Total);
  p.Caixa = NumeroCaixa();
  p.Operador = NomeOperador;
  PedirLiberacaoCelular(p);
}
