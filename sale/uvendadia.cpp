// A janela e as vendas do dia: reimprimir (do F9 e do F4), voltar uma venda pro carrinho e a senha do responsável
// que destranca a lista.
#include "core/auth/uautorizacao.h"
#include "core/net/usessao.h"
#include "core/uconfig.h"
#include "core/utexto.h"
#include "core/uvigia.h"
#include "data/ufila.h"
#include "data/ufiscal.h"
#include "data/uturno.h"
#include "sale/udocumento.h"
#include "sale/unfce.h"
#include "sale/uvenda.h"
#include "sale/uvendafinal.h"

#include <cmath>

namespace {
std::string Texto(const TRegistroFila &o, const char *chave) {
  return CampoTexto(o, chave);
}

// A venda da lista; se o enviador a levou para "enviadas" depois que a lista foi lida, lá.
bool LerVendaDoDia(const std::string &arquivo, TRegistroFila &r) {
  const int lido = LerRegistroFila(arquivo, r);
  if (lido == 0 && PastaDe(arquivo) == PastaFila())
    return LerRegistroFila(CaminhoEnviada(arquivo), r) == 1;
  return lido == 1;
}
} // namespace

bool TFormVenda::ConferirSenhaGerente(const std::string &texto, std::string &erro, std::string &quem) {
  TAutorizacao a;
  const bool ok = Autorizar(texto, "", NumeroCaixa(), a);
  erro = a.Erro;
  quem = a.Quem;
  return ok;
}

void TFormVenda::ReimprimirVenda(const std::string &arquivo) {
  TRegistroFila r;
  if (!LerVendaDoDia(arquivo, r)) {
    Avisar("Falha ao reimprimir.");
    return;
  }
  const TRegistroFila &pedido = CampoObjeto(r, "pedido"), &local = CampoObjeto(r, "local");
  const std::string nfce = Texto(local, "nfce");
  const TConfig cfg = Config();
  if (nfce == "autorizada" || nfce == "contingencia") {
    // A segunda via vem do serviço fiscal, pelo pedido da venda.
    const std::string pedidoId = PedidoIdDaVenda(arquivo);
    TResultadoFiscal fiscal;
    if (pedidoId.empty() || !BuscarCupomFiscal(pedidoId, fiscal)) {
      Avisar("Não consegui buscar o cupom fiscal: " +
             (pedidoId.empty() ? std::string("a venda ainda não subiu ao servidor.") : fiscal.mensagem));
      return;
    }
    TDanfe danfe = fiscal.danfe;
    danfe.operador = SessaoVendedor();
    danfe.caixa = CaixaDaVenda(arquivo);
    Imprimir(MontarDanfe(danfe, cfg.Colunas, cfg.LetraAlta, cfg.ModoQr), true);
    Avisar("Reimpresso!");
    return;
  }
  try {
    TDadosCupom d = CupomDaLoja();
    d.caixa = Texto(local, "caixa");
    d.numero = int32_t(std::llround(CampoNumero(local, "cupom")));
    d.desconto = std::max(0.0, CampoNumero(local, "desconto"));
    d.cliente = Texto(local, "cliente");
    d.enderecoEntrega = Texto(local, "entrega");
    d.divididoPor = int32_t(std::llround(CampoNumero(local, "dividido")));
    d.dataHora = IsoParaData(Texto(pedido, "criado_em"));
    d.operador = SessaoVendedor();
    d.subtotal = CampoNumero(pedido, "subtotal");
    d.total = CampoNumero(pedido, "total");
    const TRegistroFila &unidades = CampoLista(local, "unidades");
    size_t i = 0;
    for (const TRegistroFila &it : CampoLista(r, "itens")) {
      const std::string unidade =
          i < unidades.size() && unidades[i].is_string() ? unidades[i].get<std::string>() : "UN";
      d.itens.push_back({Texto(it, "nome"), unidade, CampoNumero(it, "quantidade"), CampoNumero(it, "preco")});
      ++i;
    }
    for (const TRegistroFila &p : CampoLista(r, "pagamentos")) {
      std::string forma = Texto(p, "forma");
      if (forma == "Cartao")
        forma = Texto(p, "tipo_cartao") == "Debito" ? "Cartão de Débito" : "Cartão de Crédito";
      d.pagamentos.push_back({forma, CampoNumero(p, "valor"), CampoNumero(p, "recebido"), CampoNumero(p, "troco")});
    }
    d.reimpressao = true;
    Imprimir(MontarCupomVenda(d, cfg.Colunas, cfg.LetraAlta), true);
    Avisar("Reimpresso!");
  } catch (const std::exception &) {
    Avisar("Falha ao reimprimir.");
  }
}

void TFormVenda::ReimprimirUltima() {
  if (!Demo) {
    VDia.Vendedor = SessaoVendedorId();
    VDia.Recarregar();
    for (const TVendaDia &l : VDia.Lista) {
      if (l.Cancelada)
        continue;
      Avisar("Reimprimindo a venda das " + l.Hora +
             (l.EstadoNfce == "autorizada" || l.EstadoNfce == "contingencia" ? " (cupom fiscal)" : "") + "…");
      ReimprimirVenda(l.Arquivo);
      return;
    }
  }
  if (TemUltimaVenda) {
    TDadosCupom d = UltimaVenda;
    d.reimpressao = true;
    Avisar("Reimprimindo a última venda…");
    const TConfig cfg = Config();
    Imprimir(MontarCupomVenda(d, cfg.Colunas, cfg.LetraAlta), true);
    return;
  }
  Avisar("Ainda não há venda para reimprimir neste caixa.");
}

void TFormVenda::VoltarProCarrinho(const std::string &arquivo) {
  if (!Venda.Vazia()) {
    Avisar("Termine ou cancele a venda atual antes de voltar uma venda pro carrinho.");
    return;
  }
  TRegistroFila r;
  std::vector<TItemVenda> itens;
  std::string documento;
  bool ok = LerVendaDoDia(arquivo, r);
  if (ok) {
    try {
      const TRegistroFila &unidades = CampoLista(CampoObjeto(r, "local"), "unidades");
      size_t i = 0;
      for (const TRegistroFila &it : CampoLista(r, "itens")) {
        TItemVenda l;
        l.ProdutoId = Texto(it, "produto_id");
        l.Nome = Texto(it, "nome");
        l.Preco = CampoNumero(it, "preco");
        l.Quantidade = CampoNumero(it, "quantidade");
        l.Unidade = i < unidades.size() && unidades[i].is_string() ? unidades[i].get<std::string>() : "UN";
        itens.push_back(std::move(l));
        ++i;
      }
      documento = Texto(CampoObjeto(r, "pedido"), "cliente_cpf_cnpj");
    } catch (const std::exception &) {
      ok = false;
    }
  }
  if (!ok || itens.empty()) {
    LimparVenda();
    Avisar("Não consegui trazer esta venda de volta.");
    return;
  }
  Venda.Retomar(itens, plat::Now());
  std::string tipo, digitos;
  if (!documento.empty() && ValidarDocumento(SoDigitos(documento), tipo, digitos))
    DocumentoNaVenda(tipo, digitos);
  VDia.Fechar();
  MostrarSelecionado();
  Invalidar();
}
