// A NFC-e pedida pela janela: a venda sobe se ainda não subiu, o serviço fiscal emite, o resultado vai para o
// registro da venda e só então o papel sai. A tela fiscal mostra cada estado; a chamada trava a janela.
#include "sale/unfce.h"

#include "core/net/ucaminho.h"
#include "core/net/usessao.h"
#include "core/uconfig.h"
#include "core/uganchos.h"
#include "core/utexto.h"
#include "core/uvigia.h"
#include "data/uenviador.h"
#include "data/ufila.h"
#include "data/ufiscal.h"
#include "devices/uescpos.h"
#include "platform/app.h"
#include "platform/files.h"
#include "sale/udocumento.h"
#include "sale/uvenda.h"

#include <nlohmann/json.hpp>

namespace {

// O registro da venda onde estiver: na fila ou, depois de subir, em "enviadas".
bool LerVenda(const std::string &caminho, TRegistroFila &venda) {
  if (LerRegistroFila(caminho, venda) == 1)
    return true;
  return LerRegistroFila(CaminhoEnviada(caminho), venda) == 1;
}

TVendaLida CamposDaVenda(const std::string &caminho) {
  TRegistroFila venda;
  if (!LerVenda(caminho, venda))
    return {};
  return LerCamposVenda(venda);
}

const char *const kContingencia = "Emitida em contingência: o servidor transmite à SEFAZ sozinho.";

} // namespace

void PassoNfce(const char *passo) {
  PararSePedido(passo);
}

std::string PedidoIdDaVenda(const std::string &caminho) {
  return CamposDaVenda(caminho).PedidoId;
}

std::string NfceDaVenda(const std::string &caminho) {
  return CamposDaVenda(caminho).Nfce;
}

std::string CaixaDaVenda(const std::string &caminho) {
  return CamposDaVenda(caminho).CaixaLocal;
}

bool ConsultarStatusNfce(const std::string &caminho, std::string &pedidoId, std::string &status) {
  pedidoId.clear();
  status.clear();
  TRegistroFila venda;
  if (!LerVenda(caminho, venda))
    return false;
  const std::string ref = LerCamposVenda(venda).ClientRef;
  if (ref.empty())
    return false;
  std::string resposta, erro;
  int codigo = 0;
  const std::string rota = TCaminho::Tabela("pedidos").Eq("client_ref", ref).Select("id,nfce_status").Texto();
  if (!ChamarRestPadrao("GET", rota, "", "", resposta, codigo, erro) || codigo != 200)
    return false;
  const nlohmann::json j = nlohmann::json::parse(resposta, nullptr, false);
  if (!j.is_array() || j.empty() || !j[0].is_object())
    return false;
  const auto texto = [&](const char *k) {
    const auto it = j[0].find(k);
    return it != j[0].end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  pedidoId = texto("id");
  status = texto("nfce_status");
  return !pedidoId.empty();
}

// ---- a janela ----

void TFormVenda::EmitirNfceVenda(const std::string &caminho, bool dinheiro, const std::string &documento) {
  TelaFiscal.Emitindo();
  // "Emitindo…" na tela antes da chamada, que trava a janela.
  Invalidar();
  Janela.Repaint();

  const auto falhou = [this](const std::string &mensagem) {
    plat::app::DiscardInput(); // um Enter impaciente não fecha um resultado que ainda não se viu
    TelaFiscal.Falhou(mensagem);
    Invalidar();
  };

  std::string arquivo = caminho;
  std::string pedidoId = PedidoIdDaVenda(arquivo);
  if (pedidoId.empty()) {
    std::string final, erro;
    if (!EnviarVendaAgora(arquivo, final, pedidoId, erro)) {
      falhou(erro);
      return;
    }
    arquivo = final;
  }
  PassoNfce("nfce_pedido");

  TResultadoFiscal r;
  const bool emitida = EmitirNfce(pedidoId, documento, r);
  PassoNfce("nfce_resposta");

  // Nota que saiu fica no registro, com papel ou sem: senão o F9 ofereceria outra emissão e o cancelamento da
  // venda deixaria a nota para trás. Gravada antes do papel: uma queda no meio não perde a nota.
  const bool saiu = r.status == "autorizada" || r.status == "contingencia";
  const std::string chave = emitida ? r.danfe.chave : r.chaveAcesso;
  if (saiu) {
    const bool gravou = GravarLocal(arquivo, kLocalNfceChave, chave) && GravarLocal(arquivo, kLocalNfce, r.status);
    if (!gravou)
      RegistrarEvento("NFC-e " + r.status + " não gravada na venda " + NomeDe(arquivo), true);
  }
  PassoNfce("nfce_gravada");
  if (!emitida) {
    falhou(r.mensagem);
    return;
  }

  TDanfe danfe = r.danfe;
  danfe.operador = SessaoVendedor();
  danfe.caixa = CaixaDaVenda(arquivo);
  if (danfe.caixa.empty())
    danfe.caixa = NumeroCaixa();
  const TConfig cfg = Config();
  std::string papel = MontarDanfe(danfe, cfg.Colunas, cfg.LetraAlta, cfg.ModoQr);
  if (dinheiro)
    papel += ComandoGaveta();
  Imprimir(papel, false);
  if (dinheiro && !cfg.ImpressoraAtiva)
    Imprimir(ComandoGaveta(), true);
  PassoNfce("nfce_danfe");

  plat::app::DiscardInput();
  TelaFiscal.Autorizada(chave, r.status == "contingencia" ? kContingencia : "");
  Invalidar();
}

bool TFormVenda::NfceDepois(const std::string &caminho, const std::string &documento, std::string &mensagem) {
  mensagem.clear();
  if (Demo)
    return false;
  std::string tipo, digitos;
  if (!Aparar(documento).empty() && !ValidarDocumento(documento, tipo, digitos)) {
    mensagem = "CPF ou CNPJ inválido. Confira os números.";
    return false;
  }
  EmitirNfceVenda(caminho, false, digitos);
  std::string estado = NfceDaVenda(caminho);
  if (!estado.empty())
    return true;
  mensagem = "A nota não foi emitida. Veja o aviso na tela.";
  return false;
}

void TFormVenda::FecharTelaFiscal() {
  TelaFiscal.Fechar();
  // O troco de uma venda fiscal em dinheiro ficou sob a tela: os 20 s dele contam a partir de agora.
  if (Troco.Visivel)
    Troco.AbertoEm = plat::GetTickCount64();
  Invalidar();
}
