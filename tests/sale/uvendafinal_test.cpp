// O fim da venda pela janela: o registro antes do papel, o que fica quando o registro não grava, fiado recusado,
// conta do salão, NFC-e, demonstração e a vigia do prato.
#include "ambiente_venda.h"
#include "backend/teste/uservidorteste.h"
#include "tests/comum/loja_substituto.h"

#include "core/uconfig.h"
#include "data/uclientes.h"
#include "data/ufila.h"
#include "devices/uescpos.h"
#include "platform/files.h"
#include "sale/unfce.h"
#include "sale/uvendafinal.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>

namespace {

namespace fs = std::filesystem;
using ojson = nlohmann::ordered_json;

class VendaFinal : public AmbienteVenda {
public:
  using AmbienteVenda::spooler;

protected:
  void SetUp() override {
    AmbienteVenda::SetUp();
    AlterarSessao([](TSessao &s) {
      s.EmpresaId = "emp-1";
      s.VendedorId = "op-7";
    });
    DefinirLeitorNomeImpressora([] { return std::string("Caixa"); });
  }
  void TearDown() override {
    EsperarImpressaoLivre();
    PararImpressao();
    DefinirLeitorNomeImpressora(nullptr);
    DefinirGanchoFimVenda(nullptr);
    DefinirGravacaoRegistro(nullptr);
    AmbienteVenda::TearDown();
  }

public:
  std::string Fila() const { return raiz + "/" + plat::ExecutableName() + "/fila"; }
  std::vector<std::string> Registros() const {
    std::vector<std::string> r;
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(Fila(), ec))
      r.push_back(e.path().filename().string());
    return r;
  }

protected:
  static ojson Ler(const std::string &caminho) {
    std::string texto;
    plat::ReadFile(caminho, texto);
    return ojson::parse(texto, nullptr, false);
  }

  // Carrinho de 42,30 e o painel aberto pelo F2.
  TFormVenda &VendaAberta() {
    TFormVenda &v = Abrir();
    Lancar("7891000100103");   // 4,99
    Lancar("3*7894900011517"); // 28,50
    Lancar("7891000100103");   // 4,99
    v.Venda.Carrinho.push_back({{"", "", "Avulso", "UN", 3.82, 1}, 99, 0});
    Tecla(plat::VK_F1 + 1);
    return v;
  }
  void Pagar(int forma, const std::string &valor) {
    venda->Pagto.EscolherForma(forma);
    venda->Pagto.ValorTexto = valor;
    venda->Pagto.ValorSugerido = false;
    Tecla(plat::VK_RETURN);
  }
};

TEST_F(VendaFinal, DinheiroComTrocoGravaImprimeLimpaEMostraOTroco) {
  TFormVenda &v = VendaAberta();
  ASSERT_TRUE(v.Pagto.Visivel);
  ASSERT_DOUBLE_EQ(v.Pagto.Total, 42.30);
  spooler.ClearCalls(); // a janela procura a impressora ao nascer
  // O registro tem de estar no disco antes de qualquer papel.
  static VendaFinal *eu;
  eu = this;
  DefinirGanchoFimVenda([](const char *passo) {
    if (std::string(passo) == "gravado") {
      EXPECT_EQ(eu->Registros().size(), 1u);
      EXPECT_TRUE(eu->spooler.Calls().empty());
    }
  });
  DefinirDiferencaRelogio(90.0 / 86400); // o servidor está 90 s à frente
  Pagar(fpDinheiro, "50");
  DefinirDiferencaRelogio(0);
  EsperarImpressaoLivre();

  const auto arquivos = Registros();
  ASSERT_EQ(arquivos.size(), 1u);
  EXPECT_EQ(Fila() + "/" + arquivos[0], TFormVendaTeste::UltimaVendaArquivo(v));
  const ojson r = Ler(TFormVendaTeste::UltimaVendaArquivo(v));
  ASSERT_FALSE(r.is_discarded());
  EXPECT_EQ(arquivos[0], r["pedido"]["client_ref"].get<std::string>() + ".json");
  EXPECT_EQ(r["pedido"]["total"], 42.30);
  EXPECT_EQ(r["pedido"]["valor_recebido"], 50.0);
  EXPECT_EQ(r["pedido"]["troco"], 7.70);
  EXPECT_EQ(r["pedido"]["vendedor_id"], "op-7");
  EXPECT_EQ(r["pedido"]["criado_em"], "2025-03-10T14:01:30Z");
  EXPECT_EQ(r["local"]["cupom"], 1);
  EXPECT_EQ(r["local"]["unidades"].size(), 4u);

  // Cupom com a gaveta no fim, uma impressão só.
  const std::string papel = spooler.Data();
  EXPECT_NE(papel.find("7,70"), std::string::npos);
  EXPECT_EQ(papel.substr(papel.size() - ComandoGaveta().size()), ComandoGaveta());
  EXPECT_TRUE(v.Venda.Carrinho.empty());
  EXPECT_EQ(v.Venda.Numero, 2);
  EXPECT_FALSE(v.Pagto.Visivel);
  ASSERT_TRUE(v.Troco.Visivel);
  EXPECT_DOUBLE_EQ(v.Troco.Troco, 7.70);
  EXPECT_DOUBLE_EQ(v.Troco.Recebido, 50.0);
}

// Registro que não grava: nada impresso, carrinho, número e pagamentos intactos, e o Enter tenta de novo na hora
// (o cartão já passado não é cobrado outra vez).
TEST_F(VendaFinal, RegistroQueNaoGravaGuardaTudoEOEnterTentaDeNovo) {
  struct Caso {
    const char *nome;
    std::function<void(VendaFinal &)> quebrar, consertar;
  };
  const std::vector<Caso> casos = {
      {"disco cheio",
       [](VendaFinal &) {
         DefinirGravacaoRegistro([](const std::string &, std::string_view, std::string *erro) {
           *erro = "Não consegui gravar: No space left on device";
           return false;
         });
       },
       [](VendaFinal &) { DefinirGravacaoRegistro(nullptr); }},
      {"fila que virou arquivo",
       [](VendaFinal &t) {
         fs::remove_all(t.Fila());
         ASSERT_TRUE(plat::WriteFileAtomic(t.Fila(), "x"));
       },
       [](VendaFinal &t) { fs::remove(t.Fila()); }},
  };
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.nome);
    TFormVenda &v = VendaAberta();
    spooler.ClearCalls();
    c.quebrar(*this);
    Pagar(fpDebito, "20");
    Pagar(fpDinheiro, "30");
    EXPECT_EQ(TFormVendaTeste::AvisoTexto(v),
              "NÃO CONSEGUI GRAVAR A VENDA nesta máquina. O carrinho ficou na tela: confira e finalize de novo.");
    EXPECT_TRUE(v.Pagto.Visivel);
    EXPECT_EQ(v.Pagto.Pagamentos.size(), 2u);
    EXPECT_EQ(v.Venda.Carrinho.size(), 4u);
    EXPECT_EQ(v.Venda.Numero, 1);
    EXPECT_FALSE(v.Troco.Visivel);
    EsperarImpressaoLivre();
    EXPECT_TRUE(spooler.Calls().empty());

    c.consertar(*this);
    Tecla(plat::VK_RETURN);
    EXPECT_FALSE(v.Pagto.Visivel);
    EXPECT_TRUE(v.Venda.Carrinho.empty());
    ASSERT_EQ(Registros().size(), 1u);
    const ojson r = Ler(TFormVendaTeste::UltimaVendaArquivo(v));
    EXPECT_EQ(r["pagamentos"].size(), 2u);
    EXPECT_EQ(r["pedido"]["forma_pagamento"], "Dinheiro");
    fs::remove_all(Fila());
  }
}

// Os descontos que o painel calcula chegam ao registro: subtotal − total = desconto manual + cupom, exatos.
TEST_F(VendaFinal, DescontosDoPainelChegamAoRegistro) {
  {
    SCOPED_TRACE("100 % sem pagamento, Enter conclui");
    TFormVenda &v = VendaAberta();
    v.Pagto.DescontoEmPct = true;
    v.Pagto.DescontoTexto = "100";
    Tecla(plat::VK_RETURN);
    ASSERT_FALSE(v.Pagto.Visivel);
    const ojson r = Ler(TFormVendaTeste::UltimaVendaArquivo(v));
    EXPECT_EQ(r["pedido"]["forma_pagamento"], "Dinheiro");
    EXPECT_TRUE(r["pagamentos"].empty());
    EXPECT_EQ(r["pedido"]["desconto_pct"], 100.0);
    EXPECT_EQ(r["pedido"]["total"], 0.0);
    EXPECT_EQ(r["local"]["desconto"], 42.30);
  }
  {
    SCOPED_TRACE("cupom de 10 % e desconto manual de 2,30");
    TFormVenda &v = Abrir();
    Lancar("7891000100103");
    Lancar("3*7894900011517");
    Lancar("7891000100103");
    v.Venda.Carrinho.push_back({{"", "", "Avulso", "UN", 3.82, 1}, 99, 0});
    v.Venda.CupomCodigo = "DEZ";
    v.Venda.CupomTipo = "percentual";
    v.Venda.CupomValor = 10;
    Tecla(plat::VK_F1 + 1);
    v.Pagto.DescontoTexto = "230"; // centavos
    Pagar(fpPix, "36");
    ASSERT_FALSE(v.Pagto.Visivel);
    const ojson r = Ler(TFormVendaTeste::UltimaVendaArquivo(v));
    EXPECT_EQ(r["pedido"]["cupom_codigo"], "DEZ");
    EXPECT_EQ(r["pedido"]["cupom_desconto"], 4.0); // 10 % de 40,00
    EXPECT_EQ(r["pedido"]["total"], 36.0);
    EXPECT_EQ(r["pedido"]["desconto_pct"], 5.44); // 2,30 de 42,30
    EXPECT_EQ(r["local"]["desconto"], 6.30);
  }
}

TEST_F(VendaFinal, DemonstracaoNaoGravaNemImprimeMasAvancaONumero) {
  Demo = true;
  TFormVenda &v = VendaAberta();
  ASSERT_TRUE(TFormVendaTeste::Demo(v));
  Pagar(fpDinheiro, "50");
  EXPECT_EQ(TFormVendaTeste::AvisoTexto(v), "Venda de EXEMPLO: não foi gravada nem enviada.");
  EXPECT_TRUE(Registros().empty());
  EsperarImpressaoLivre();
  EXPECT_TRUE(spooler.Calls().empty());
  EXPECT_EQ(v.Venda.Numero, 2);
  EXPECT_TRUE(v.Venda.Carrinho.empty());
  EXPECT_TRUE(v.Troco.Visivel);
}

// Sem servidor, a caderneta do cliente guardado decide; o usado novo só vai ao cache depois do registro gravado.
TEST_F(VendaFinal, FiadoConferidoNoCacheSemRede) {
  const TEnderecos antes = Enderecos();
  DefinirEnderecos({"https://127.0.0.1:1", "https://127.0.0.1:1", "", ""});
  TCliente c;
  c.id = "cli-1";
  c.nome = "Maria";
  c.limite_credito = 50;
  c.credito_usado = 25;
  DefinirClientes({c}, {}, "emp-1", "2025-01-01T00:00:00+00:00");
  const auto usadoNoCache = [] {
    std::string texto;
    plat::ReadFile(ArquivoClientes("emp-1"), texto);
    const auto j = ojson::parse(texto, nullptr, false);
    return j.is_object() ? j["clientes"][0]["u"].get<double>() : -1.0;
  };
  ASSERT_TRUE(SalvarClientes());

  {
    SCOPED_TRACE("recusado: volta ao painel sem gravar");
    TFormVenda &v = VendaAberta();
    v.EscolherCliente(0);
    v.Pagto.Pagamentos = {{TFormaPagamento::Pix, 12.30, 0, 0, false}, {TFormaPagamento::Caderneta, 30, 0, 0, false}};
    v.PagamentoConcluido(v.Pagto.Pagamentos, 0, 42.30);
    EXPECT_TRUE(Registros().empty());
    EXPECT_TRUE(v.Pagto.Visivel);
    EXPECT_EQ(v.Pagto.Aviso, "Crédito insuficiente na caderneta — disponível: R$\u00A025,00.");
    ASSERT_EQ(v.Pagto.Pagamentos.size(), 1u);
    EXPECT_EQ(v.Pagto.Pagamentos[0].forma, TFormaPagamento::Pix);
    EXPECT_EQ(v.Venda.Carrinho.size(), 4u);
    EXPECT_DOUBLE_EQ(usadoNoCache(), 25);
  }
  {
    SCOPED_TRACE("aceito: o cache muda só depois do registro");
    fs::remove_all(Fila());
    c.limite_credito = 100;
    DefinirClientes({c}, {}, "emp-1", "2025-01-01T00:00:00+00:00");
    ASSERT_TRUE(SalvarClientes());
    TFormVenda &v = VendaAberta();
    v.EscolherCliente(0);
    static double noCredito, noGravado;
    static std::function<double()> ler;
    ler = usadoNoCache;
    noCredito = noGravado = -2;
    DefinirGanchoFimVenda([](const char *passo) {
      if (std::string(passo) == "credito")
        noCredito = ler();
      if (std::string(passo) == "conta")
        noGravado = ler();
    });
    v.Pagto.Pagamentos = {{TFormaPagamento::Pix, 12.30, 0, 0, false}, {TFormaPagamento::Caderneta, 30, 0, 0, false}};
    v.PagamentoConcluido(v.Pagto.Pagamentos, 0, 42.30);
    DefinirGanchoFimVenda(nullptr);
    EXPECT_EQ(Registros().size(), 1u);
    EXPECT_DOUBLE_EQ(noCredito, 25); // conferido, ainda não gasto: uma queda aqui não muda nada
    // Com o registro gravado, o cache vai ao disco ao fundo, sem parar a tela.
    EXPECT_TRUE(noGravado == 25 || noGravado == 55) << noGravado;
    EXPECT_DOUBLE_EQ(Clientes()[0].credito_usado, 55);
    EsperarGravacaoClientes();
    EXPECT_DOUBLE_EQ(usadoNoCache(), 55);
  }
  LimparClientes();
  DefinirEnderecos(antes);
}

// A conta do salão baixa no servidor depois da venda gravada: baixada, já fechada por outro caixa (a frase, e a
// venda não se desfaz), ou sem resposta (a marca para o enviador repetir a baixa com o id do pedido).
TEST_F(VendaFinal, ContaDoSalaoBaixadaOuNao) {
  standin::TServidorTeste s;
  const TEnderecos antes = Enderecos();
  const TSessao sessaoAntes = Sessao();
  EntrarNoSubstituto(s, {"emp-1"});
  AlterarSessao([](TSessao &x) { x.VendedorId = ""; });
  const TEnderecos doSubstituto = Enderecos();
  const TSessao sessaoSubstituto = Sessao();
  struct Caso {
    const char *nome;
    const char *statusAntes; // a conta no servidor antes de cobrar
    bool cortar;
    const char *aviso;
    const char *marca;
  };
  const Caso casos[] = {
      {"baixou", "aberta", false, "", ""},
      {"outro caixa já baixou", "fechada", false,
       "A venda foi cobrada, mas a conta não baixou (A conta já estava fechada.). Baixe ela no salão.", ""},
      {"sem resposta", "aberta", true, "A venda foi cobrada; a conta baixa sozinha quando a conexão voltar.", "1"},
  };
  int n = 0;
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.nome);
    fs::remove_all(Fila());
    const std::string conta = "00000000-0000-4000-8000-00000000000" + std::to_string(++n);
    s.Semear({{"tabelas",
               {{"contas", nlohmann::json::array({{{"id", conta},
                                                   {"empresa_id", "emp-1"},
                                                   {"tipo", "mesa"},
                                                   {"referencia", std::to_string(n)},
                                                   {"status", c.statusAntes}}})}}}});
    if (c.cortar)
      s.FalharProximas("PATCH", "/rest/v1/contas", 1, {0, "", 0, false, false, true});
    // A venda abre como nos outros testes; só a baixa da conta vai ao substituto.
    DefinirEnderecos(antes);
    DefinirSessao(sessaoAntes);
    TFormVenda &v = VendaAberta();
    ASSERT_TRUE(v.Pagto.Visivel);
    DefinirEnderecos(doSubstituto);
    DefinirSessao(sessaoSubstituto);
    TFormVendaTeste::AvisoTexto(v).clear();
    v.Venda.ContaSalao = conta;
    Pagar(fpDinheiro, "50");
    ASSERT_FALSE(v.Pagto.Visivel) << TFormVendaTeste::AvisoTexto(v) << "|" << v.Pagto.Aviso;
    MarcarRede(true);
    EXPECT_TRUE(v.Venda.ContaSalao.empty());
    EXPECT_EQ(TFormVendaTeste::AvisoTexto(v), c.aviso);
    const ojson r = Ler(TFormVendaTeste::UltimaVendaArquivo(v));
    ASSERT_FALSE(r.is_discarded());
    EXPECT_EQ(r["local"].value("conta_id", ""), std::string(c.statusAntes) == "aberta" ? conta : "");
    EXPECT_EQ(r["local"].value("conta_baixar", ""), c.marca);
    for (const auto &l : s.Tabela("contas")) {
      if (l["id"] == conta) {
        EXPECT_EQ(l["status"], "fechada");
      }
    }
    EXPECT_TRUE(v.Venda.Carrinho.empty()); // a venda não se desfaz
  }
  EsperarFiosAbandonados();
  DefinirEnderecos(antes);
  DefinirSessao(sessaoAntes);
}

// Venda fiscal: sem cupom e sem acordar o enviador; a gaveta abre sozinha (forçada) para dinheiro e a NFC-e é
// pedida para o registro. Sem servidor a venda não sobe: a tela fiscal diz que falhou e nada mais sai no papel.
TEST_F(VendaFinal, VendaFiscalAbreAGavetaEPedeANfce) {
  TFormVenda &v = Abrir();
  const TEnderecos antes = Enderecos();
  DefinirEnderecos({"https://127.0.0.1:1", "https://127.0.0.1:1", "", ""});
  Lancar("7891000100103");
  v.IniciarPagamento(true);
  ASSERT_TRUE(v.Pagto.Visivel);
  ASSERT_TRUE(v.Pagto.Nfce);
  Pagar(fpDinheiro, "10");
  EsperarImpressaoLivre();
  DefinirEnderecos(antes);
  MarcarRede(true);
  EXPECT_EQ(spooler.Data(), ComandoGaveta());
  ASSERT_EQ(Registros().size(), 1u);
  EXPECT_EQ(v.TelaFiscal.Estado, TEstadoFiscal::Falhou);
  EXPECT_FALSE(v.TelaFiscal.Mensagem.empty());
  EXPECT_EQ(NfceDaVenda(TFormVendaTeste::UltimaVendaArquivo(v)), "");
}

// Impressora desligada nas configurações: só a gaveta sai, forçada; nenhum cupom.
TEST_F(VendaFinal, ImpressoraDesligadaSoAbreAGaveta) {
  TFormVenda &v = VendaAberta();
  TConfig cfg = Config();
  cfg.ImpressoraAtiva = false;
  DefinirConfig(cfg);
  Pagar(fpDinheiro, "50");
  EsperarImpressaoLivre();
  EXPECT_EQ(spooler.Data(), ComandoGaveta());
  EXPECT_EQ(Registros().size(), 1u);
  EXPECT_EQ(v.Venda.Numero, 2);
  cfg.ImpressoraAtiva = true;
  DefinirConfig(cfg);
}

TEST_F(VendaFinal, IniciarPagamentoSemOperadoraOuSemCarrinho) {
  TFormVenda &v = Abrir();
  Tecla(plat::VK_F1 + 1);
  EXPECT_FALSE(v.Pagto.Visivel); // carrinho vazio
  Lancar("7891000100103");
  AlterarSessao([](TSessao &s) { s.VendedorId.clear(); });
  Tecla(plat::VK_F1 + 1);
  EXPECT_FALSE(v.Pagto.Visivel);
  EXPECT_EQ(TFormVendaTeste::AvisoTexto(v),
            "Esta conta não é de operadora: a venda não subiria. Saia e entre com a conta da operadora.");
}

TEST(VigiaPrato, AmostrasViramAvisoOuZeram) {
  struct Caso {
    const char *nome;
    std::vector<int> gramas;
    int aviso;
  };
  const std::vector<Caso> casos = {
      {"três parecidas", {12, 13, 11}, 12},       {"três parecidas e depois 160 g", {12, 13, 11, 160}, 0},
      {"negativas", {-8, -9, -10}, -9},           {"diferença de 4 g não avisa", {10, 14, 12}, 0},
      {"abaixo de 5 g zera", {12, 13, 4, 11}, 0}, {"a mais antiga sai", {40, 12, 13, 11}, 12},
      {"sinais trocados", {-6, 6, 6}, 0},
  };
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.nome);
    int amostras[4]{}, qtd = 0, aviso = 0;
    for (int g : c.gramas)
      VigiarPrato(amostras, qtd, aviso, g);
    EXPECT_EQ(aviso, c.aviso);
    EXPECT_LE(qtd, 4);
  }
}

} // namespace
