// A venda transferida pela janela de venda, contra o servidor substituto: Tab com itens e o "Transferir venda?",
// Tab com o carrinho vazio e o painel de puxar, e as respostas perdidas de cada lado. A venda está sempre num
// lugar só: no carrinho ou na tabela.
#include "ambiente_venda.h"

#include "../comum/loja_substituto.h"
#include "backend/teste/uservidorteste.h"

#include <algorithm>

namespace {
using namespace plat;
using nlohmann::json;

class VendaEstacionaTeste : public AmbienteVendaLogada {
protected:
  standin::TServidorTeste s{standin::TServidorTeste::Opcoes{false, "", 3600}};

  void SetUp() override {
    AmbienteVendaLogada::SetUp();
    EntrarNoSubstituto(s, {"loja-1"});
    AlterarSessao([](TSessao &x) {
      x.VendedorId = "v1";
      x.Vendedor = "Ana Souza";
    });
    Abrir();
    venda->Abertura.Visivel = false;
  }
  void TearDown() override {
    MarcarRede(true);
    DefinirDiferencaRelogio(0); // o "Date" do substituto não vale para o relógio de teste do próximo
    AmbienteVendaLogada::TearDown();
  }

  std::vector<json> Linhas() {
    std::vector<json> r;
    for (const json &l : s.Tabela("vendas_estacionadas"))
      r.push_back(l);
    return r;
  }
  // Tab com itens e Enter no "Transferir venda?".
  void Transferir() {
    Tecla(VK_TAB);
    ASSERT_TRUE(venda->Modal.Aberto());
    test_clock::Advance(600); // o Enter do leitor não responde ao diálogo no primeiro meio segundo
    Tecla(VK_RETURN);
    EXPECT_FALSE(venda->Modal.Aberto());
  }
  void Carrinho() {
    Lancar("2*7891000100103");
    venda->AdicionarItem(Queijo(), 59.90, 0.5);
    Lancar("11.222.333/0001-81");
  }
  static TProduto Queijo() {
    TProduto p;
    p.id = "p3";
    p.codigo = "00123";
    p.nome = "Queijo Prato";
    p.preco = 59.90;
    p.vendido_por_peso = true;
    p.unidade = "KG";
    return p;
  }
  static standin::Falha Corte(bool gravar) {
    standin::Falha f;
    f.gravarECortar = gravar;
    f.resetar = !gravar;
    return f;
  }
  static std::string Eventos() {
    std::string t;
    ReadFile(PastaDados() + "eventos.log", t);
    return t;
  }
};

TEST_F(VendaEstacionaTeste, TabTransfereEOutroCaixaPuxa) {
  Carrinho();
  const double total = venda->Venda.Total();
  Transferir();
  EXPECT_TRUE(venda->Venda.Carrinho.empty());
  EXPECT_EQ(TFormVendaTeste::AvisoTexto(*venda), "Venda transferida: número 1. Em outro caixa, aperte Tab e digite 1.");
  auto linhas = Linhas();
  ASSERT_EQ(linhas.size(), 1u);
  const json &l = linhas[0];
  EXPECT_EQ(l["caixa_origem"], "001");
  EXPECT_EQ(l["vendedor_id"], "v1");
  EXPECT_EQ(l["cliente"], (json{{"tipo", "CNPJ"}, {"numero", "11222333000181"}}));
  ASSERT_EQ(l["itens"].size(), 2u);
  EXPECT_FALSE(l["itens"][0]["produto"].contains("vendidoPorPeso"));
  EXPECT_EQ(l["itens"][1]["produto"]["vendidoPorPeso"], true);
  EXPECT_DOUBLE_EQ(l["total"].get<double>(), total);
  EXPECT_NE(Eventos().find("carrinho esvaziado: venda transferida com o número 1"), std::string::npos);

  // Outro caixa (a mesma janela, carrinho vazio): Tab abre a lista, digita 1 e Enter.
  Tecla(VK_TAB);
  ASSERT_TRUE(venda->Puxar.Visivel);
  ASSERT_EQ(venda->Puxar.Lista.size(), 1u);
  EXPECT_EQ(venda->Puxar.Lista[0].caixa_origem, "001");
  Digitar("1");
  Tecla(VK_RETURN);
  EXPECT_FALSE(venda->Puxar.Visivel);
  ASSERT_EQ(venda->Venda.Carrinho.size(), 2u);
  EXPECT_EQ(venda->Venda.Carrinho[1].Codigo, "00123");
  EXPECT_DOUBLE_EQ(venda->Venda.Carrinho[1].Quantidade, 0.5);
  EXPECT_DOUBLE_EQ(venda->Venda.Total(), total);
  EXPECT_EQ(venda->Venda.Identidade.Documento, "11222333000181");
  EXPECT_FALSE(venda->Venda.DaPausa);
  EXPECT_EQ(venda->Venda.Selecionado, 1);
  EXPECT_TRUE(Linhas().empty());

  // Com itens no carrinho, puxar outra é recusado sem tocar no servidor.
  std::string msg;
  TVendaEst outra;
  outra.itens.resize(1);
  EXPECT_FALSE(venda->PuxarVendaTransferida(outra, msg));
  EXPECT_EQ(msg, "Termine ou cancele a venda atual antes de puxar outra.");
  venda->LimparVenda();
  outra.itens.clear();
  EXPECT_FALSE(venda->PuxarVendaTransferida(outra, msg));
  EXPECT_EQ(msg, "Esta venda transferida veio sem itens.");
}

TEST_F(VendaEstacionaTeste, SubidaSemRespostaNemConferenciaConfereNaNovaTentativa) {
  struct Caso {
    const char *nome;
    bool gravou; // o POST gravou antes de cortar
    bool mudou;  // o caixa pôs mais um item antes de tentar de novo
  };
  const std::vector<Caso> casos = {
      {"gravou: a nova tentativa acha e esvazia", true, false},
      {"não gravou: a nova tentativa sobe", false, false},
      {"gravou e o carrinho mudou: a antiga sai e a nova sobe", true, true},
  };
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.nome);
    s.Resetar();
    EntrarNoSubstituto(s, {"loja-1"});
    venda->LimparVenda();
    Carrinho();
    s.FalharProximas("POST", "/rest/v1/vendas_estacionadas", 1, Corte(c.gravou));
    s.FalharProximasContendo("GET", "/rest/v1/vendas_estacionadas", "select=numero,caixa_origem", 1, Corte(false));
    Transferir();
    EXPECT_EQ(venda->Venda.Carrinho.size(), 2u);
    EXPECT_EQ(TFormVendaTeste::AvisoTexto(*venda),
              "O servidor não respondeu: a venda pode ter ido com o número 1. Aperte Tab de novo "
              "para conferir antes de finalizar aqui.");
    EXPECT_EQ(Linhas().size(), c.gravou ? 1u : 0u);

    // Ainda sem rede na conferência: nada muda.
    s.FalharProximasContendo("GET", "/rest/v1/vendas_estacionadas", "select=numero,caixa_origem", 1, Corte(false));
    Transferir();
    EXPECT_EQ(venda->Venda.Carrinho.size(), 2u);
    EXPECT_EQ(Linhas().size(), c.gravou ? 1u : 0u);

    MarcarRede(true);
    if (c.mudou)
      Lancar("7894900011517");
    const double total = venda->Venda.Total();
    Transferir();
    EXPECT_TRUE(venda->Venda.Carrinho.empty()) << TFormVendaTeste::AvisoTexto(*venda);
    const auto linhas = Linhas();
    ASSERT_EQ(linhas.size(), 1u);
    EXPECT_DOUBLE_EQ(linhas[0]["total"].get<double>(), total);
    EXPECT_EQ(linhas[0]["itens"].size(), c.mudou ? 3u : 2u);
    EXPECT_EQ(TFormVendaTeste::TransferenciaIncertaNumero(*venda), 0);
  }
}

TEST_F(VendaEstacionaTeste, PuxarComApagarSemResposta) {
  struct Caso {
    const char *nome;
    bool apagou;         // o DELETE apagou antes de cortar
    bool conferenciaCai; // a leitura pelo id também fica sem resposta
    bool noCarrinho;
    const char *mensagem; // do painel, que fica aberto; "" = fechou
  };
  const std::vector<Caso> casos = {
      {"apagou: a venda fica aqui", true, false, true, ""},
      {"não apagou: continua lá, sai daqui", false, false, false, "Sem internet para puxar a venda."},
      {"sem saber: a venda fica aqui, com aviso", false, true, true, ""},
  };
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.nome);
    s.Resetar();
    EntrarNoSubstituto(s, {"loja-1"});
    venda->LimparVenda();
    Carrinho();
    Transferir();
    ASSERT_EQ(Linhas().size(), 1u);
    MarcarRede(true);

    Tecla(VK_TAB);
    ASSERT_TRUE(venda->Puxar.Visivel);
    s.FalharProximas("DELETE", "/rest/v1/vendas_estacionadas", 1, Corte(c.apagou));
    if (c.conferenciaCai)
      s.FalharProximasContendo("GET", "/rest/v1/vendas_estacionadas", "select=id&", 1, Corte(false));
    Tecla(VK_RETURN); // a selecionada
    EXPECT_EQ(venda->Venda.Carrinho.size(), c.noCarrinho ? 2u : 0u);
    EXPECT_EQ(venda->Puxar.Visivel, *c.mensagem != 0);
    if (*c.mensagem) {
      EXPECT_EQ(venda->Puxar.Mensagem, c.mensagem);
      EXPECT_EQ(Linhas().size(), 1u);
    } else if (c.conferenciaCai) {
      EXPECT_EQ(TFormVendaTeste::AvisoTexto(*venda).rfind("O servidor não confirmou a baixa da venda 1", 0), 0u)
          << TFormVendaTeste::AvisoTexto(*venda);
    } else {
      EXPECT_TRUE(Linhas().empty());
    }
    venda->Puxar.Fechar();
    MarcarRede(true);
  }
}

TEST_F(VendaEstacionaTeste, VendaQueOutroCaixaJaPuxouNaoFica) {
  Carrinho();
  Transferir();
  // Os dois caixas leram a venda 1; o outro apaga primeiro.
  TVendaEst lida;
  std::string msg;
  ASSERT_TRUE(BuscarVendaEst(1, lida, msg)) << msg;
  ASSERT_EQ(ApagarVendaEst(1, lida.id), TApagarEst::Apagada);
  EXPECT_FALSE(venda->PuxarVendaTransferida(lida, msg));
  EXPECT_EQ(msg, "Esta venda já foi puxada por outro caixa (ou não deu pra apagar no servidor).");
  EXPECT_TRUE(venda->Venda.Carrinho.empty());
  EXPECT_TRUE(TemIdentidade(venda->Venda.Identidade) == false);
}

TEST_F(VendaEstacionaTeste, SemRedeOCarrinhoFica) {
  Carrinho();
  s.FalharProximasContendo("GET", "/rest/v1/vendas_estacionadas", "select=numero&", 1, Corte(false));
  Transferir();
  EXPECT_EQ(venda->Venda.Carrinho.size(), 2u);
  EXPECT_EQ(TFormVendaTeste::AvisoTexto(*venda),
            "Sem internet: transferir a venda pra outro caixa precisa de conexão. Finalize aqui mesmo.");
  EXPECT_TRUE(Linhas().empty());
  EXPECT_EQ(TFormVendaTeste::TransferenciaIncertaNumero(*venda), 0);
}

} // namespace
