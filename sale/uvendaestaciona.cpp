// A venda transferida entre caixas, do lado da janela: o carrinho sobe (Tab com itens) e uma venda puxada entra no
// carrinho vazio. O carrinho só esvazia quando se sabe que o servidor tem a venda ou que outro caixa a tem.
#include "core/net/usessao.h"
#include "core/utexto.h"
#include "core/uvigia.h"
#include "data/ucatalogo.h"
#include "sale/udocumento.h"
#include "sale/uvenda.h"

#include <algorithm>

namespace {
// Mesmas linhas e mesmo total: o carrinho de agora é o que subiu sem resposta.
bool MesmaVendaEst(const TVendaEst &a, const TVendaEst &b) {
  return EmCentavos(a.total) == EmCentavos(b.total) && MesmosItensEst(a.itens, b.itens);
}

const TProduto *ProdutoPorId(const std::string &id) {
  const auto &itens = Catalogo.Itens();
  const auto it = std::find_if(itens.begin(), itens.end(), [&](const TProduto &p) { return p.id == id; });
  return it == itens.end() ? nullptr : &*it;
}
} // namespace

TVendaEst TFormVenda::MontarVendaEst() const {
  TVendaEst v;
  for (const TLinhaVenda &l : Venda.Linhas()) {
    TLinhaEst i{l, PesoPelaUnidade(l.Unidade)};
    if (!l.ProdutoId.empty() && l.Codigo != "0")
      if (const TProduto *p = ProdutoPorId(l.ProdutoId))
        i.PorPeso = p->vendido_por_peso;
    v.itens.push_back(std::move(i));
  }
  v.total = ArredondarCentavos(Venda.Total());
  v.clienteTipo = Venda.Identidade.TipoDocumento;
  v.clienteNumero = Venda.Identidade.Documento;
  v.clienteId = Venda.Identidade.ClienteId;
  v.clienteNome = Venda.Identidade.Nome;
  return v;
}

void TFormVenda::TransferenciaConcluida(int numero) {
  TransferenciaIncertaNumero = 0;
  TransferenciaIncerta = {};
  LimparVenda();
  // O diário do carrinho: o que saiu desta tela e para onde.
  RegistrarEvento("carrinho esvaziado: venda transferida com o número " + std::to_string(numero), true);
  const std::string n = std::to_string(numero);
  Avisar("Venda transferida: número " + n + ". Em outro caixa, aperte Tab e digite " + n + ".");
  Invalidar();
}

void TFormVenda::TransferirVenda() {
  if (Venda.Carrinho.empty())
    return;
  const TVendaEst venda = MontarVendaEst();
  const std::string caixa = NumeroCaixa();
  if (TransferenciaIncertaNumero > 0) {
    // A última subida ficou sem resposta: antes de subir de novo, o número dela é conferido.
    const int n = TransferenciaIncertaNumero;
    const std::string ns = std::to_string(n);
    switch (ConferirVendaEst(n, TransferenciaIncerta, caixa)) {
    case TConferenciaEst::SemResposta:
      Avisar("Ainda sem resposta do servidor: a venda pode estar lá com o número " + ns +
             ". Tente de novo daqui a pouco.");
      return;
    case TConferenciaEst::Esta: {
      if (MesmaVendaEst(venda, TransferenciaIncerta)) {
        TransferenciaConcluida(n);
        return;
      }
      // O carrinho mudou depois: a versão antiga sai do servidor antes de a nova subir.
      TVendaEst antiga;
      std::string mensagem;
      if (!BuscarVendaEst(n, antiga, mensagem)) {
        Avisar(mensagem);
        return;
      }
      switch (ApagarVendaEst(n, antiga.id)) {
      case TApagarEst::Apagada:
        break;
      case TApagarEst::NaoApagada:
        TransferenciaIncertaNumero = 0;
        RegistrarEvento("transferência " + ns + ": versão antiga já puxada por outro caixa", true);
        Avisar("A venda " + ns + " já foi puxada por outro caixa. Confira com ele antes de finalizar aqui.");
        return;
      case TApagarEst::SemResposta:
        Avisar("Ainda sem resposta do servidor: a venda pode estar lá com o número " + ns +
               ". Tente de novo daqui a pouco.");
        return;
      }
      break;
    }
    case TConferenciaEst::NaoEsta:
      break;
    }
    TransferenciaIncertaNumero = 0;
    TransferenciaIncerta = {};
  }
  std::string mensagem;
  int numero = 0;
  bool incerta = false;
  if (CriarVendaEst(venda, caixa, SessaoVendedorId(), mensagem, numero, &incerta)) {
    TransferenciaConcluida(numero);
    return;
  }
  if (incerta) {
    TransferenciaIncertaNumero = numero;
    TransferenciaIncerta = venda;
  }
  Avisar(mensagem);
}

bool TFormVenda::PuxarVendaTransferida(const TVendaEst &venda, std::string &mensagem) {
  if (!Venda.Carrinho.empty()) {
    mensagem = "Termine ou cancele a venda atual antes de puxar outra.";
    return false;
  }
  if (venda.itens.empty()) {
    mensagem = "Esta venda transferida veio sem itens.";
    return false;
  }
  LimparVenda();
  std::vector<TLinhaVenda> linhas;
  for (const TLinhaEst &i : venda.itens)
    linhas.push_back(i.Linha);
  Venda.Retomar(linhas, plat::Now());
  Venda.DaPausa = false; // veio de outro caixa, não da pausa
  std::string tipo, digitos;
  if (ValidarDocumento(venda.clienteNumero, tipo, digitos)) {
    DocumentoNaVenda(tipo, digitos);
  } else if (!venda.clienteId.empty()) {
    // O cliente guardado com esse id completa o resto quando o cadastro de clientes chegar ao caixa.
    Venda.Identidade.ClienteId = venda.clienteId;
    Venda.Identidade.Nome = venda.clienteNome;
  }
  const std::string n = std::to_string(venda.numero);
  switch (ApagarVendaEst(venda.numero, venda.id)) {
  case TApagarEst::Apagada:
    break;
  case TApagarEst::NaoApagada:
    LimparVenda();
    mensagem = "Esta venda já foi puxada por outro caixa (ou não deu pra apagar no servidor).";
    return false;
  case TApagarEst::SemResposta:
    switch (VendaEstExiste(venda.id)) {
    case TExisteEst::Existe:
      // Continua lá: outro caixa ainda pode puxá-la, então não fica aqui.
      LimparVenda();
      mensagem = "Sem internet para puxar a venda.";
      return false;
    case TExisteEst::NaoExiste:
      break;
    case TExisteEst::SemResposta:
      // A venda fica aqui, e a baixa é pedida de novo no próximo Tab, antes de qualquer outra coisa.
      BaixaPendenteNumero = venda.numero;
      BaixaPendenteId = venda.id;
      RegistrarEvento("venda transferida " + n + " puxada sem confirmação da baixa no servidor", true);
      Avisar("O servidor não confirmou a baixa da venda " + n + ". Aperte Tab para confirmar antes de finalizar.");
      break;
    }
    break;
  }
  RegistrarEvento("venda transferida " + n + " puxada para o carrinho");
  Venda.Selecionado = static_cast<int>(Venda.Carrinho.size()) - 1;
  MostrarSelecionado();
  Invalidar();
  return true;
}

void TFormVenda::ConfirmarBaixaPendente() {
  const std::string n = std::to_string(BaixaPendenteNumero);
  switch (ApagarVendaEst(BaixaPendenteNumero, BaixaPendenteId)) {
  case TApagarEst::Apagada:
    Avisar("Baixa da venda " + n + " confirmada no servidor.");
    break;
  case TApagarEst::NaoApagada:
    // Já tinha saído: a baixa de antes chegou (ou outro caixa a puxou, o que o registro deixa para conferir).
    RegistrarEvento("venda transferida " + n + ": a baixa pendente já não achou a linha", true);
    Avisar("A venda " + n + " já tinha saído do servidor.");
    break;
  case TApagarEst::SemResposta:
    Avisar("Ainda sem resposta do servidor para a baixa da venda " + n + ". Tente o Tab de novo daqui a pouco.");
    return;
  }
  BaixaPendenteNumero = 0;
  BaixaPendenteId.clear();
  Invalidar();
}
