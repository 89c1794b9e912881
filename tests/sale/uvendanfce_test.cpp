// A NFC-e pedida pela janela contra o servidor substituto: a venda sobe antes do pedido da nota, o resultado fica
// no registro antes do papel, a tela fiscal mostra o que houve e o papel sai (ou não) pelo fio de impressão.
#include "ambiente_venda.h"

#include "backend/teste/uservidorteste.h"
#include "core/uconfig.h"
#include "data/ufiscal.h"
#include "devices/uescpos.h"
#include "sale/unfce.h"

#include <nlohmann/json.hpp>

#include <mutex>
#include <thread>

namespace {

using nlohmann::json;
using namespace std::literals;

class NfceNaVenda : public AmbienteVenda {
protected:
  standin::TServidorTeste s;
  TEnderecos enderecosAntes;

  void SetUp() override {
    AmbienteVenda::SetUp();
    ASSERT_GT(s.Porta(), 0) << s.UltimoErro();
    enderecosAntes = Enderecos();
    DefinirFioPrincipal();
    MarcarRede(true);
    DefinirEnderecos({s.Url(), s.Url(), "", standin::TServidorTeste::ArquivoCa()});
    const auto t = s.Entrar("caixa@tarvio.test", "caixa123");
    ASSERT_FALSE(t.acesso.empty()) << s.UltimoErro();
    s.Semear({{"tabelas",
               {{"empresas",
                 {{{"id", "loja-t"},
                   {"nome", "Mercado Teste"},
                   {"cpf_cnpj", "12345678000195"},
                   {"uf", "SP"},
                   {"fiscal_pronto", true}}}},
                {"usuarios_empresa", {{{"user_id", t.usuarioId}, {"empresa_id", "loja-t"}, {"papel", "caixa"}}}}}}});
    AlterarSessao([&](TSessao &x) {
      x.Token = t.acesso;
      x.Refresh = t.refresh;
      x.UsuarioId = t.usuarioId;
      x.EmpresaId = "loja-t";
      x.VendedorId = "v1";
    });
    DefinirLeitorNomeImpressora([] { return std::string("Caixa"); });
    s.LimparLog();
  }
  void TearDown() override {
    EsperarImpressaoLivre();
    PararImpressao();
    DefinirLeitorNomeImpressora(nullptr);
    DefinirEsperaEnvioAgora(0);
    DefinirConfig(TConfig{});
    DefinirEnderecos(enderecosAntes);
    MarcarRede(true);
    EsperarFiosAbandonados();
    DefinirDiferencaRelogio(0); // o "Date" do substituto é de agora; o relógio dos testes, não
    AmbienteVenda::TearDown();
  }

  void Armar(const json &corpo) {
    const auto r = s.Chamar("POST", "/_teste/fiscal", corpo.dump());
    ASSERT_EQ(r.status, 200) << r.corpo;
  }
  // Um item de 4,99 pago em dinheiro com 10,00 pelo F1: o fim da venda pede a nota.
  TFormVenda &VendaFiscalEmDinheiro(const char *modoQr = nullptr) {
    TFormVenda &v = Abrir();
    if (modoQr) { // a janela lê o config.ini ao nascer
      TConfig cfg = Config();
      cfg.ModoQr = modoQr;
      DefinirConfig(cfg);
    }
    Lancar("7891000100103");
    Tecla(plat::VK_F1);
    EXPECT_TRUE(v.Pagto.Visivel && v.Pagto.Nfce);
    spooler.ClearCalls();
    v.Pagto.EscolherForma(fpDinheiro);
    v.Pagto.ValorTexto = "10";
    v.Pagto.ValorSugerido = false;
    Tecla(plat::VK_RETURN);
    EsperarImpressaoLivre();
    return v;
  }
  static json LerJson(const std::string &caminho) {
    std::string texto;
    plat::ReadFile(caminho, texto);
    return json::parse(texto, nullptr, false);
  }
  // Posição da primeira requisição ao caminho (método e caminho) no log do substituto; -1 sem ela.
  int Posicao(const std::string &metodo, const std::string &caminho) {
    int i = 0;
    for (const auto &l : s.Log()) {
      if (l.value("metodo", "") == metodo && l.value("caminho", "") == caminho)
        return i;
      ++i;
    }
    return -1;
  }
  int Inicios() {
    int n = 0;
    for (const std::string &c : spooler.Calls())
      n += c.rfind("start ", 0) == 0;
    return n;
  }
};

TEST_F(NfceNaVenda, DinheiroComTrocoSobeEmiteGravaEImprime) {
  TFormVenda &v = VendaFiscalEmDinheiro();
  ASSERT_EQ(v.TelaFiscal.Estado, TEstadoFiscal::Autorizada) << v.TelaFiscal.Mensagem;
  EXPECT_TRUE(ChaveValida(v.TelaFiscal.Chave));
  EXPECT_EQ(v.TelaFiscal.Mensagem, "");

  // A venda subiu (pedido, itens, pagamentos) antes do pedido da nota.
  const int emitir = Posicao("POST", "/api/fiscal/emitir");
  ASSERT_GE(emitir, 0);
  for (const char *tabela : {"/rest/v1/pedidos", "/rest/v1/pedido_itens", "/rest/v1/pedido_pagamentos"}) {
    SCOPED_TRACE(tabela);
    const int p = Posicao("POST", tabela);
    EXPECT_GE(p, 0);
    EXPECT_LT(p, emitir);
  }
  // O registro, já em "enviadas", tem o pedido, o estado e a chave.
  const std::string enviada = CaminhoEnviada(TFormVendaTeste::UltimaVendaArquivo(v));
  const json r = LerJson(enviada);
  ASSERT_TRUE(r.is_object()) << enviada;
  EXPECT_FALSE(r["local"].value("pedido_id", "").empty());
  EXPECT_EQ(r["local"].value("nfce", ""), "autorizada");
  EXPECT_EQ(r["local"].value("nfce_chave", ""), v.TelaFiscal.Chave);
  EXPECT_EQ(NfceDaVenda(TFormVendaTeste::UltimaVendaArquivo(v)), "autorizada");

  // Dois trabalhos: o pulso forçado do fim da venda e a nota terminando no corte mais o pulso.
  EXPECT_EQ(Inicios(), 2);
  const std::string papel = spooler.Data();
  EXPECT_TRUE(papel.ends_with("\x1D\x56\x01"s + ComandoGaveta())) << papel.size();
  EXPECT_NE(papel.find("DANFE NFC-e"), std::string::npos);
  EXPECT_NE(papel.find("Operador: Ana Souza"), std::string::npos);
  EXPECT_NE(papel.find("Caixa: 001"), std::string::npos);

  // O troco espera sob a tela fiscal; os 20 s dele contam de quando ela fecha.
  ASSERT_TRUE(v.Troco.Visivel);
  Avancar(25'000);
  EXPECT_TRUE(v.Troco.Visivel);
  Tecla(plat::VK_RETURN);
  EXPECT_EQ(v.TelaFiscal.Estado, TEstadoFiscal::Nada);
  EXPECT_TRUE(v.Troco.Visivel);
  Avancar(19'000);
  EXPECT_TRUE(v.Troco.Visivel);
  Avancar(1'500);
  EXPECT_FALSE(v.Troco.Visivel);
}

// O CPF digitado na venda vai para a nota, embora o fim da venda limpe o carrinho antes do pedido.
TEST_F(NfceNaVenda, DocumentoDaVendaNaNota) {
  TFormVenda &v = Abrir();
  Lancar("529.982.247-25");
  ASSERT_EQ(v.Venda.Identidade.Documento, "52998224725");
  Lancar("7891000100103");
  Tecla(plat::VK_F1);
  ASSERT_TRUE(v.Pagto.Visivel && v.Pagto.Nfce);
  v.Pagto.EscolherForma(fpDebito);
  Tecla(plat::VK_RETURN);
  EsperarImpressaoLivre();
  ASSERT_EQ(v.TelaFiscal.Estado, TEstadoFiscal::Autorizada) << v.TelaFiscal.Mensagem;
  EXPECT_EQ(v.Venda.Identidade.Documento, "");
  EXPECT_GE(Posicao("POST", "/api/fiscal/cpf-na-nota"), 0);
  EXPECT_EQ(Posicao("POST", "/api/fiscal/emitir"), -1);
  EXPECT_NE(spooler.Data().find("Consumidor: 52998224725"), std::string::npos);
  EXPECT_EQ(Inicios(), 1); // cartão: sem gaveta
  EXPECT_FALSE(spooler.Data().ends_with(ComandoGaveta()));
}

TEST_F(NfceNaVenda, ContingenciaERecusas) {
  struct Caso {
    const char *nome;
    json jogada;
    TEstadoFiscal estado;
    std::string mensagem, nfce;
    bool danfe;
  };
  const std::vector<Caso> casos = {
      {"contingência",
       {{"modo", "contingencia"}},
       TEstadoFiscal::Autorizada,
       "Emitida em contingência: o servidor transmite à SEFAZ sozinho.",
       "contingencia",
       true},
      {"rejeitada",
       {{"modo", "rejeitada"}, {"mensagem", "Rejeição 778: NCM inexistente."}},
       TEstadoFiscal::Falhou,
       "Rejeição 778: NCM inexistente.",
       "",
       false},
      {"autorizada sem papel, com mensagem",
       {{"modo", "semImpressao"}, {"mensagem", "DANFE indisponível."}},
       TEstadoFiscal::Falhou,
       "DANFE indisponível.",
       "autorizada",
       false},
      {"autorizada sem papel, sem mensagem",
       {{"modo", "semImpressao"}},
       TEstadoFiscal::Falhou,
       "A nota não foi emitida.",
       "autorizada",
       false},
  };
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.nome);
    Armar(c.jogada);
    TFormVenda &v = VendaFiscalEmDinheiro();
    EXPECT_EQ(v.TelaFiscal.Estado, c.estado);
    EXPECT_EQ(v.TelaFiscal.Mensagem, c.mensagem);
    EXPECT_EQ(NfceDaVenda(TFormVendaTeste::UltimaVendaArquivo(v)), c.nfce);
    if (!c.nfce.empty()) {
      EXPECT_TRUE(ChaveValida(
          LerJson(CaminhoEnviada(TFormVendaTeste::UltimaVendaArquivo(v)))["local"].value("nfce_chave", "")));
    }
    // Só o pulso forçado do fim, ou ele e a nota.
    EXPECT_EQ(Inicios(), c.danfe ? 2 : 1);
    venda.reset();
  }
}

// Os campos do XML como o serviço os manda chegam ao papel: data da autorização, entidades, atributos e o QR nativo
// com o texto de dentro do CDATA.
TEST_F(NfceNaVenda, OXmlDoServicoNoPapel) {
  Armar({{"campos",
          {{"dhRecbto", "2025-03-01T14:05:09-03:00"},
           {"infCpl", "A &amp;lt;B&amp;gt;"},
           {"nNF", "<nNF versao=\"x\">123</nNF>"},
           {"qrCode", "<qrCode> <![CDATA[https://sefaz.test/qr?p=1|2&x=<y>]]> </qrCode>"}}}});
  TFormVenda &v = VendaFiscalEmDinheiro("nativo");
  ASSERT_EQ(v.TelaFiscal.Estado, TEstadoFiscal::Autorizada) << v.TelaFiscal.Mensagem;
  const std::string papel = spooler.Data();
  EXPECT_NE(papel.find("\nAutorizada: 01/03/2025 14:05\n"), std::string::npos);
  EXPECT_NE(papel.find("\nA <B>\n"), std::string::npos);
  EXPECT_NE(papel.find("Numero: 123 "), std::string::npos);
  const std::string qr = "https://sefaz.test/qr?p=1|2&x=<y>";
  const size_t n = qr.size() + 3;
  EXPECT_NE(papel.find("\x1D\x28\x6B"s + char(n & 0xFF) + char(n >> 8) + "\x31\x50\x30" + qr + "\x1D\x28\x6B"),
            std::string::npos);
}

TEST_F(NfceNaVenda, SemRespostaDoPedidoNaoPedeANota) {
  standin::Falha semResposta;
  semResposta.recusar = true;
  s.FalharProximas("", "/rest/v1/*", 50, semResposta);
  TFormVenda &v = VendaFiscalEmDinheiro();
  EXPECT_EQ(v.TelaFiscal.Estado, TEstadoFiscal::Falhou);
  EXPECT_EQ(v.TelaFiscal.Mensagem, "Sem internet: a venda não subiu ao servidor.");
  EXPECT_EQ(Posicao("POST", "/api/fiscal/emitir"), -1);
  EXPECT_TRUE(plat::FileExists(TFormVendaTeste::UltimaVendaArquivo(v)));
  EXPECT_EQ(LerJson(TFormVendaTeste::UltimaVendaArquivo(v))["local"].value("nfce", "-"), "-");
  EXPECT_EQ(Inicios(), 1);
  // Esc fecha a tela do erro.
  Tecla(plat::VK_ESCAPE);
  EXPECT_EQ(v.TelaFiscal.Estado, TEstadoFiscal::Nada);
}

// O fio do enviador preso num envio lento segura a trava da fila: a tela desiste no prazo, sem rede.
TEST_F(NfceNaVenda, TravaDaFilaPresaDesisteNoPrazo) {
  DefinirEsperaEnvioAgora(300);
  std::mutex m;
  std::unique_lock<std::mutex> segura(m);
  bool pegou = false;
  std::thread fio([&] {
    std::lock_guard g(TravaFila());
    {
      std::lock_guard<std::mutex> aviso(m); // espera o teste terminar a venda
      pegou = true;
    }
  });
  // O fio pega a trava da fila e fica esperando m.
  while (TravaFila().try_lock()) {
    TravaFila().unlock();
    std::this_thread::yield();
  }
  TFormVenda &v = VendaFiscalEmDinheiro();
  segura.unlock();
  fio.join();
  EXPECT_TRUE(pegou);
  EXPECT_EQ(v.TelaFiscal.Estado, TEstadoFiscal::Falhou);
  EXPECT_EQ(v.TelaFiscal.Mensagem, "Sem internet: a venda não subiu ao servidor.");
  EXPECT_EQ(Posicao("POST", "/api/fiscal/emitir"), -1);
}

TEST_F(NfceNaVenda, NotaDepoisComDocumento) {
  // Uma venda sem nota (F2) e a nota pedida depois, com CPF.
  TFormVenda &v = Abrir();
  Lancar("7891000100103");
  Tecla(plat::VK_F1 + 1);
  v.Pagto.EscolherForma(fpDinheiro);
  v.Pagto.ValorTexto = "10";
  v.Pagto.ValorSugerido = false;
  Tecla(plat::VK_RETURN);
  EsperarImpressaoLivre();
  const std::string arquivo = TFormVendaTeste::UltimaVendaArquivo(v);
  std::string mensagem;
  EXPECT_FALSE(v.NfceDepois(arquivo, "123.456.789-00", mensagem));
  EXPECT_EQ(mensagem, "CPF ou CNPJ inválido. Confira os números.");
  EXPECT_EQ(v.TelaFiscal.Estado, TEstadoFiscal::Nada);
  DefinirNumeroCaixa("007"); // o caixa mudou de número depois da venda: o papel diz o da venda
  EXPECT_TRUE(v.NfceDepois(arquivo, "529.982.247-25", mensagem)) << mensagem;
  EsperarImpressaoLivre();
  EXPECT_NE(spooler.Data().find("Caixa: 001"), std::string::npos);
  DefinirNumeroCaixa("001");
  EXPECT_EQ(v.TelaFiscal.Estado, TEstadoFiscal::Autorizada);
  EXPECT_GE(Posicao("POST", "/api/fiscal/cpf-na-nota"), 0);
  EXPECT_NE(spooler.Data().find("Consumidor: 52998224725"), std::string::npos);
  std::string pedido, status;
  ASSERT_TRUE(ConsultarStatusNfce(arquivo, pedido, status));
  EXPECT_EQ(pedido, PedidoIdDaVenda(arquivo));
  EXPECT_EQ(status, "autorizada");
  // De novo, agora pelo painel das vendas do dia: a mesma nota, nenhuma nova no servidor.
  ASSERT_TRUE(v.VDia.OnEmitirNfce);
  EXPECT_TRUE(v.VDia.OnEmitirNfce(arquivo, "", mensagem)) << mensagem;
  EXPECT_EQ(s.Tabela("nfce_notas").size(), 1u);
}

// A reimpressão de uma venda com nota (F9, F4) é a segunda via do serviço fiscal, com o caixa da venda.
TEST_F(NfceNaVenda, ReimpressaoDaNotaEASegundaVia) {
  TFormVenda &v = VendaFiscalEmDinheiro();
  ASSERT_EQ(v.TelaFiscal.Estado, TEstadoFiscal::Autorizada);
  v.FecharTelaFiscal();
  const std::string arquivo = TFormVendaTeste::UltimaVendaArquivo(v);
  EsperarImpressaoLivre();
  spooler.ClearCalls();
  DefinirNumeroCaixa("007");
  s.LimparLog();
  v.ReimprimirVenda(arquivo);
  EsperarImpressaoLivre();
  DefinirNumeroCaixa("001");
  EXPECT_EQ(TFormVendaTeste::AvisoTexto(v), "Reimpresso!");
  EXPECT_GE(Posicao("POST", "/api/fiscal/cupom"), 0);
  EXPECT_NE(spooler.Data().find("Caixa: 001"), std::string::npos);
  EXPECT_EQ(s.Tabela("nfce_notas").size(), 1u); // a mesma nota, nenhuma nova

  // Sem o serviço: a recusa com o motivo, e nada no papel.
  spooler.ClearCalls();
  MarcarRede(false);
  DefinirEnderecos({"https://127.0.0.1:1", "https://127.0.0.1:1", "", standin::TServidorTeste::ArquivoCa()});
  v.ReimprimirVenda(arquivo);
  EXPECT_EQ(TFormVendaTeste::AvisoTexto(v).rfind("Não consegui buscar o cupom fiscal: ", 0), 0u)
      << TFormVendaTeste::AvisoTexto(v);
  EsperarImpressaoLivre();
  EXPECT_TRUE(spooler.Calls().empty());
}

} // namespace

namespace {

class TelaFiscal : public AmbienteVenda {};

// Cada estado pintado: o botão só existe com resultado, cabe na tela e o clique nele fecha; em "emitindo" o
// clique é comido e nada fecha.
TEST_F(TelaFiscal, BotaoDoQueFoiPintado) {
  TFormVenda &v = Abrir();
  struct Caso {
    TEstadoFiscal estado;
    const char *mensagem;
  };
  const Caso casos[] = {
      {TEstadoFiscal::Emitindo, ""},
      {TEstadoFiscal::Autorizada, ""},
      {TEstadoFiscal::Autorizada, "Emitida em contingência: o servidor transmite à SEFAZ sozinho."},
      {TEstadoFiscal::Falhou,
       "Sem conexão com o servidor fiscal. A venda está salva — emita a nota depois em Vendas do Dia (F9)."},
  };
  for (const Caso &c : casos) {
    SCOPED_TRACE(static_cast<int>(c.estado));
    v.TelaFiscal.Estado = c.estado;
    v.TelaFiscal.Chave = "35250312345678000195650010000001231000012345";
    v.TelaFiscal.Mensagem = c.mensagem;
    Pintar();
    const TRect b = v.TelaFiscal.Geometria(v.Largura(), v.Altura()).Continuar;
    if (c.estado == TEstadoFiscal::Emitindo) {
      EXPECT_EQ(b.Right - b.Left, 0);
      v.FormMouseDown(v.Largura() / 2, v.Altura() / 2);
      EXPECT_EQ(v.TelaFiscal.Estado, TEstadoFiscal::Emitindo);
      continue;
    }
    ASSERT_GT(b.Right - b.Left, 0);
    EXPECT_GE(b.Top, 0);
    EXPECT_LE(b.Bottom, v.Altura());
    v.FormMouseDown(b.Left - 5, b.Top - 5); // fora do botão: comido
    EXPECT_EQ(v.TelaFiscal.Estado, c.estado);
    v.FormMouseDown((b.Left + b.Right) / 2, (b.Top + b.Bottom) / 2);
    EXPECT_EQ(v.TelaFiscal.Estado, TEstadoFiscal::Nada);
  }
}

} // namespace
