// A cola da tela de venda com o salão e a cozinha: a conta cobrada pelo pagamento, a conferência no papel, o
// salão como tela de início do caixa no modo salão e a cozinha para quem entra com essa função.
#include "core/net/usessao.h"
#include "core/uconfig.h"
#include "core/utexto.h"
#include "data/uenviador.h"
#include "devices/uconferencia.h"
#include "restaurant/usalao.h"
#include "sale/uvenda.h"

void TFormVenda::CobrarContaSalao(const TContaSalao &conta, const TItensConta &itens, bool fiscal, double taxa) {
  LimparVenda();
  Venda.ContaSalao = conta.id;
  const plat::TDateTime agora = plat::Now();
  for (const auto &i : itens)
    Venda.Carrinho.push_back({{i.produto_id, "", i.nome, "UN", i.preco, i.quantidade}, Venda.ContadorLinhas++, agora});
  if (taxa > 0)
    Venda.Carrinho.push_back(
        {{"", "", "Taxa de servico " + NumeroAteCasas(ConfigSalao().taxa_servico_pct, 2, FormatoPonto) + "%", "UN",
          taxa, 1},
         Venda.ContadorLinhas++,
         agora});
  Venda.Selecionado = static_cast<int>(Venda.Carrinho.size()) - 1;
  IniciarPagamento(fiscal);
  Invalidar();
}

void TFormVenda::ImprimirConferencia(const TContaSalao &conta, const TItensConta &itens, double taxa) {
  TDadosConferencia d;
  const TSessao s = Sessao();
  d.empresaNome = s.EmpresaNome.empty() ? NomeLoja : s.EmpresaNome;
  d.empresaCnpj = s.EmpCnpj;
  d.empresaEndereco = s.EmpEndereco;
  d.empresaTelefone = s.EmpTelefone;
  d.referencia = (conta.tipo == "comanda" ? "Comanda " : "Mesa ") + conta.referencia;
  for (const auto &i : itens) {
    d.nomes.push_back(i.nome);
    d.precos.push_back(i.preco);
    d.quantidades.push_back(i.quantidade);
  }
  d.subtotal = SubtotalConta(itens);
  d.taxaPct = ConfigSalao().taxa_servico_pct;
  d.taxaValor = taxa;
  d.total = ArredondarCentavos(d.subtotal + taxa);
  const TConfig cfg = Config();
  Imprimir(MontarConferencia(d, cfg.Colunas, cfg.LetraAlta, AgoraServidor()), true);
}

void TFormVenda::AbrirSalaoSeModo() {
  // Sem login no servidor não há salão a perguntar (nem rede a marcar como caída).
  if (Demo || SessaoToken().empty())
    return;
  AtualizarSalaoAtivo();
  if (!CaixaModoSalao(NumeroCaixa()))
    return;
  std::string erro;
  CarregarConfigSalao(erro);
  Salao.Abrir(true, NomeLoja, NumeroCaixa());
  Invalidar();
}

void TFormVenda::SairKds() {
  Kds.Fechar();
  SairDaTela();
}

bool TFormVenda::AbrirCozinhaSeFuncao() {
  if (SessaoToken().empty() || FuncaoVendedor() != "cozinha")
    return false;
  Abertura.Visivel = false;
  Kds.Abrir(NomeLoja);
  // A cozinha não vende, mas o que ficou na fila deste computador ainda sobe.
  IniciarEnviador();
  Invalidar();
  return true;
}
