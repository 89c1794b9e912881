#include "data/ufiscal.h"

#include "core/upasta.h"
#include "tests/data/uenviador_teste.h"

namespace {

using namespace teste_enviador;

// ---- o XML da nota ----

TEST(XmlDaNota, TextoDaTag) {
  struct Caso {
    const char *nome, *xml, *tag, *esperado;
  };
  // Each row is a name for the trace, the XML, the tag and the expected text. The tag must end
  // right after its name, so nNF does not match nNFe, and only the first occurrence counts. A
  // CDATA wrapper is removed only when complete, after trimming the outside whitespace; an open or
  // short one comes back literally. A doubly escaped entity still ends up decoded, so the tag text
  // goes through more than one decoding pass.
  const Caso casos[] = {
      {"simples", "<a><nNF>123</nNF></a>", "nNF", "123"},
      {"com atributos", "<nNF versao=\"x\">123</nNF>", "nNF", "123"},
      {"o primeiro de dois", "<tpAmb>2</tpAmb><tpAmb>1</tpAmb>", "tpAmb", "2"},
      {"sem o elemento", "<a>1</a>", "nNF", ""},
      {"sem o fechamento", "<nNF>123", "nNF", ""},
      {"nome que é começo de outro não casa", "<nNFe>9</nNFe>", "nNF", ""},
      {"aparado", "<serie>\n  1 \t</serie>", "serie", "1"},
      {"CDATA inteiro", "<qrCode><![CDATA[https://x/?p=1|2&b]]></qrCode>", "qrCode", "https://x/?p=1|2&b"},
      {"CDATA vazio", "<qrCode><![CDATA[]]></qrCode>", "qrCode", ""},
      {"CDATA sem fim fica como veio", "<qrCode><![CDATA[ab</qrCode>", "qrCode", "<![CDATA[ab"},
      {"CDATA curto demais", "<qrCode><![CDATA[]]</qrCode>", "qrCode", "<![CDATA[]]"},
      {"CDATA aparado por fora", "<qrCode>  <![CDATA[ q ]]>  </qrCode>", "qrCode", " q "},
      {"entidade escapada duas vezes", "<infCpl>A &amp;lt;B&amp;gt;</infCpl>", "infCpl", "A <B>"},
      {"todas as entidades", "<x>&quot;a&apos; &amp; &lt;b&gt;</x>", "x", "\"a' & <b>"},
      {"CDATA escrito com entidades", "<q>&lt;![CDATA[z]]&gt;</q>", "q", "z"},
  };
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.nome);
    EXPECT_EQ(TextoDaTag(c.xml, c.tag), c.esperado);
  }
}

// ChaveDaNfe takes the 44 characters after Id="NFe and gives an empty string when they are cut
// short. ChaveValida needs exactly 44 digits, so 43 digits, or 43 digits and a letter, fail.
TEST(XmlDaNota, ChaveDataEEntidades) {
  const std::string chave = "35250312345678000195650010000000011123456780";
  EXPECT_EQ(ChaveDaNfe("<infNFe Id=\"NFe" + chave + "\" versao=\"4.00\">"), chave);
  EXPECT_EQ(ChaveDaNfe("<infNFe versao=\"4.00\">"), "");
  EXPECT_EQ(ChaveDaNfe("<infNFe Id=\"NFe3525"), ""); // cortado: não há 44
  EXPECT_TRUE(ChaveValida(chave));
  EXPECT_FALSE(ChaveValida(chave.substr(1)));
  EXPECT_FALSE(ChaveValida(chave.substr(1) + "X"));

  struct Caso {
    const char *de, *para;
  };
  // Each row maps input to output. From ISO text the first 16 characters are reordered to
  // day/month/year hour:minute, dropping seconds and offset. Text that is not in that form,
  // shorter than 16 characters, or empty comes back unchanged.
  const Caso datas[] = {
      {"2025-03-01T14:05:09-03:00", "01/03/2025 14:05"},
      {"2025-12-31T23:59:00Z", "31/12/2025 23:59"},
      {"2025-03-01T14:05", "01/03/2025 14:05"}, // 16 caracteres: já basta
      {"2025-03-01T14:0", "2025-03-01T14:0"},   // 15: volta igual
      {"01/03/2025 14:05:09", "01/03/2025 14:05:09"},
      {"", ""},
  };
  for (const Caso &c : datas) {
    SCOPED_TRACE(c.de);
    EXPECT_EQ(DataIsoParaBr(c.de), c.para);
  }
  EXPECT_EQ(DesfazerEntidadesXml("&amp;amp;"), "&amp;"); // uma volta só por entidade
  EXPECT_EQ(DesfazerEntidadesXml("sem nada"), "sem nada");
}

// ---- a leitura da resposta ----

TEST(ImpressaoDaNota, ChaveDoXmlSenaoDoServicoSenaoNada) {
  const std::string chave = "35250312345678000195650010000000011123456780";
  const std::string outra = "35250312345678000195650010000000021123456781";
  struct Caso {
    const char *nome;
    std::string xml, chaveAcesso;
    bool ok;
    std::string chave;
  };
  // The key comes from the XML when it holds 44 valid digits, otherwise from the service's
  // chaveAcesso. When neither is valid, as with "123", ok stays false and the DANFE key is empty.
  const Caso casos[] = {
      {"do XML", "<infNFe Id=\"NFe" + chave + "\">", outra, true, chave},
      {"XML com chave curta: a do serviço", "<infNFe Id=\"NFe3525\">", outra, true, outra},
      {"XML com letra na chave: a do serviço", "<infNFe Id=\"NFe" + chave.substr(1) + "X\">", outra, true, outra},
      {"nenhuma: sem papel", "<x/>", "123", false, ""},
  };
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.nome);
    TResultadoFiscal r;
    r.chaveAcesso = c.chaveAcesso;
    LerImpressaoNfce({{"xml", c.xml}, {"empresaNome", "Loja"}}, r);
    EXPECT_EQ(r.ok, c.ok);
    EXPECT_EQ(r.danfe.chave, c.chave);
  }
}

// Fields of the wrong type fall back to defaults instead of failing the whole print. A null CNPJ
// gives "", and the text total "12,00" gives 0. The items 7 and {"nome":1} still take a slot each,
// with an empty name.
TEST(ImpressaoDaNota, CamposTiposErradosEItens) {
  TResultadoFiscal r;
  r.danfe.operador = "antiga";
  r.chaveAcesso = "35250312345678000195650010000000011123456780";
  const json impressao = {{"empresaNome", "Mercado"},
                          {"empresaCnpj", nullptr},
                          {"total", "12,00"}, // texto: não é número
                          {"consumidorDoc", "52998224725"},
                          {"itens", {{{"nome", "CAFE"}, {"quantidade", 2}, {"valorUnitario", 5.5}}, 7, {{"nome", 1}}}},
                          {"xml",
                           "<nNF versao=\"x\">123</nNF><serie>1</serie><tpEmis>9</tpEmis>"
                           "<dhRecbto>2025-03-01T14:05:09-03:00</dhRecbto><infCpl>A &amp;lt;B&amp;gt;</infCpl>"}};
  // The operator set beforehand comes out empty, so the DANFE is rebuilt rather than merged into.
  // The XML fields come out formatted: nNF ignores its attribute, dhRecbto becomes 01/03/2025
  // 14:05, and infCpl loses both layers of escaping.
  LerImpressaoNfce(impressao, r);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.danfe.empresaNome, "Mercado");
  EXPECT_EQ(r.danfe.empresaCnpj, "");
  EXPECT_EQ(r.danfe.total, 0);
  EXPECT_EQ(r.danfe.operador, "");
  ASSERT_EQ(r.danfe.itens.size(), 3u);
  EXPECT_EQ(r.danfe.itens[0].nome, "CAFE");
  EXPECT_EQ(r.danfe.itens[0].quantidade, 2);
  EXPECT_EQ(r.danfe.itens[0].valorUnitario, 5.5);
  EXPECT_EQ(r.danfe.itens[1].nome, "");
  EXPECT_EQ(r.danfe.itens[2].nome, "");
  EXPECT_EQ(r.danfe.nNF, "123");
  EXPECT_EQ(r.danfe.tpEmis, "9");
  EXPECT_EQ(r.danfe.dhRecbto, "01/03/2025 14:05");
  EXPECT_EQ(r.danfe.infCpl, "A <B>");
}

// ---- contra o servidor substituto ----

class ServicoFiscal : public AmbienteEnviador {
protected:
  // The store row carries fiscal data and fiscal_pronto true, which is why the first
  // AtualizarFiscalPronto reads 1.
  json LojaDoTeste() const override {
    return {{"id", kLoja},
            {"nome", "Mercado Teste Ltda"},
            {"nome_fantasia", "Mercado Teste"},
            {"cpf_cnpj", "12345678000195"},
            {"logradouro", "Rua A"},
            {"numero", "10"},
            {"cidade", "Campinas"},
            {"uf", "SP"},
            {"fiscal_pronto", true}};
  }
  // Uma venda que o servidor tem: o id do pedido.
  std::string PedidoNoServidor(const std::string &ref) {
    // The sale is written into the queue and sent at once. A failed send only records an EXPECT
    // failure and returns an empty id, so the caller decides whether to go on.
    const std::string caminho = Gravar(ref + ".json", Venda(ref));
    std::string final, id, erro;
    EXPECT_TRUE(EnviarVendaAgora(caminho, final, id, erro)) << erro;
    return id;
  }
  void Armar(const json &corpo) {
    const auto r = s.Chamar("POST", "/_teste/fiscal", corpo.dump());
    ASSERT_EQ(r.status, 200) << r.corpo;
  }
  // The Falha replaces a route's answer with this status and body, delivered after atrasoMs
  // milliseconds.
  static standin::Falha Responde(int status, const std::string &corpo, int atrasoMs = 0) {
    standin::Falha f;
    f.status = status;
    f.corpo = corpo;
    f.atrasoMs = atrasoMs;
    return f;
  }
};

TEST_F(ServicoFiscal, ProntidaoSoMudaComRespostaBoa) {
  // The flag lives in one file per store under the data folder. -1 means unknown, before anything
  // was asked.
  const std::string arquivo = PastaDados() + "fiscal-pronto-" + kLoja + ".txt";
  EXPECT_EQ(LerFiscalPronto(), -1);
  AtualizarFiscalPronto();
  EXPECT_EQ(LerFiscalPronto(), 1);
  EXPECT_EQ(Ler(arquivo), "1\n");

  struct Caso {
    const char *nome;
    int status;
    const char *corpo;
  };
  // None of these answers changes the stored 1. ok must be a JSON boolean true in an object, and a
  // 500 is ignored even with a well-formed body.
  const Caso semMudar[] = {
      {"ok false", 200, R"({"ok":false,"pronto":false})"},
      {"ok em texto", 200, R"({"ok":"true","pronto":false})"},
      {"não é JSON", 200, "<html>"},
      {"lista", 200, "[]"},
      {"erro do servidor", 500, R"({"ok":true,"pronto":false})"},
  };
  for (const Caso &c : semMudar) {
    SCOPED_TRACE(c.nome);
    s.FalharProximas("GET", "/api/pdv/fiscal-pronto", 1, Responde(c.status, c.corpo));
    AtualizarFiscalPronto();
    EXPECT_EQ(LerFiscalPronto(), 1);
    // The network mark is restored in case the failed answer cleared it, so the next case really
    // asks the server.
    MarcarRede(true);
  }
  // Only a good answer with pronto false moves the flag to 0.
  s.FalharProximas("GET", "/api/pdv/fiscal-pronto", 1, Responde(200, R"({"ok":true,"pronto":false})"));
  AtualizarFiscalPronto();
  EXPECT_EQ(LerFiscalPronto(), 0);

  // O arquivo é de quem o escreveu: conteúdo estranho conta como "não se sabe".
  for (const char *texto : {"", "x\n", "1x\n", " 1 \nlixo"}) {
    SCOPED_TRACE(texto);
    plat::WriteFileAtomic(arquivo, texto);
    // Only the first line counts and it is trimmed, so " 1 \nlixo" reads 1, while an empty file,
    // "x" or "1x" read -1.
    EXPECT_EQ(LerFiscalPronto(), std::string(texto) == " 1 \nlixo" ? 1 : -1);
  }
  // Sem loja na sessão: nada pergunta, nada lê.
  AlterarSessao([](TSessao &x) { x.EmpresaId = "../fora"; });
  AtualizarFiscalPronto();
  // The store id ../fora still yields a file name inside the data folder, with each '.' and '/'
  // turned into '_'.
  EXPECT_TRUE(plat::FileExists(PastaDados() + "fiscal-pronto-___fora.txt"));
  AlterarSessao([](TSessao &x) { x.EmpresaId = ""; });
  EXPECT_EQ(LerFiscalPronto(), -1);
}

TEST_F(ServicoFiscal, EmissaoDeVerdadeUmaNotaPorPedido) {
  const std::string id = PedidoNoServidor("a1");
  ASSERT_FALSE(id.empty());
  TResultadoFiscal r;
  ASSERT_TRUE(EmitirNfce(id, "", r)) << r.mensagem;
  EXPECT_EQ(r.status, "autorizada");
  ASSERT_TRUE(ChaveValida(r.chaveAcesso));
  EXPECT_EQ(r.danfe.chave, r.chaveAcesso);
  EXPECT_EQ(r.danfe.nNF, "1");
  EXPECT_EQ(r.danfe.tpEmis, "1");
  EXPECT_EQ(r.danfe.tpAmb, "2");
  EXPECT_FALSE(r.danfe.nProt.empty());
  // 16 characters is the dd/mm/yyyy hh:mm form that DataIsoParaBr produces.
  EXPECT_EQ(r.danfe.dhRecbto.size(), 16u);
  EXPECT_EQ(r.danfe.infCpl, "Tributos aproximados & Lei 12.741/2012");
  EXPECT_NE(r.danfe.qrCode.find(r.chaveAcesso), std::string::npos);
  EXPECT_EQ(r.danfe.empresaNome, "Mercado Teste");
  ASSERT_EQ(r.danfe.itens.size(), 2u);
  EXPECT_EQ(r.danfe.itens[0].nome, "CAFE");
  EXPECT_EQ(r.danfe.total, 12.25);
  // O dígito verificador da chave (módulo 11).
  int soma = 0, peso = 2;
  // The first 43 digits are weighted 2 to 9 from the right, cycling back to 2 after 9. A remainder
  // of 0 or 1 gives check digit 0; a remainder of 5 gives 6.
  for (int i = 42; i >= 0; --i, peso = peso == 9 ? 2 : peso + 1)
    soma += (r.chaveAcesso[size_t(i)] - '0') * peso;
  EXPECT_EQ(r.chaveAcesso[43] - '0', soma % 11 < 2 ? 0 : 11 - soma % 11);

  // Repetida: a mesma nota; outro pedido: a seguinte; com o documento na nota.
  TResultadoFiscal deNovo;
  // The same pedido returns the note it already has instead of issuing another, as the two rows in
  // nfce_notas confirm.
  ASSERT_TRUE(EmitirNfce(id, "", deNovo));
  EXPECT_EQ(deNovo.chaveAcesso, r.chaveAcesso);
  TResultadoFiscal segunda;
  ASSERT_TRUE(EmitirNfce(PedidoNoServidor("a2"), "52998224725", segunda));
  EXPECT_EQ(segunda.danfe.nNF, "2");
  EXPECT_EQ(segunda.danfe.consumidorDoc, "52998224725");
  // Only the second emission carried a document, and it caused exactly one POST to cpf-na-nota.
  EXPECT_EQ(Pedidas("/api/fiscal/cpf-na-nota", "POST"), 1);
  EXPECT_EQ(PedidoDe("a1").value("nfce_status", ""), "autorizada");
  EXPECT_EQ(s.Tabela("nfce_notas").size(), 2u);

  TResultadoFiscal cupom;
  // The second copy is fetched by pedido id and yields the same key. A pedido never emitted fails
  // with the no-authorized-note message.
  ASSERT_TRUE(BuscarCupomFiscal(id, cupom)) << cupom.mensagem;
  EXPECT_EQ(cupom.danfe.chave, r.chaveAcesso);
  EXPECT_FALSE(BuscarCupomFiscal(PedidoNoServidor("a3"), cupom));
  EXPECT_EQ(cupom.mensagem, "Esta venda não tem nota fiscal autorizada.");
}

TEST_F(ServicoFiscal, ContingenciaRejeicaoESemImpressao) {
  Armar({{"modo", "contingencia"}});
  TResultadoFiscal r;
  ASSERT_TRUE(EmitirNfce(PedidoNoServidor("c1"), "", r)) << r.mensagem;
  EXPECT_EQ(r.status, "contingencia");
  EXPECT_EQ(r.danfe.tpEmis, "9");
  EXPECT_EQ(r.danfe.nProt, "");
  // In contingency the XML carries tpEmis 9 with no protocol, and the key's character at index 34
  // must be 9 as well.
  EXPECT_EQ(r.chaveAcesso[34], '9');

  Armar({{"modo", "rejeitada"}, {"mensagem", "Rejeição 778: NCM inexistente."}});
  const std::string rejeitado = PedidoNoServidor("c2");
  EXPECT_FALSE(EmitirNfce(rejeitado, "", r));
  EXPECT_EQ(r.status, "rejeitada");
  EXPECT_EQ(r.mensagem, "Rejeição 778: NCM inexistente.");
  // A rejeição não guarda nota: a próxima tentativa emite.
  EXPECT_TRUE(EmitirNfce(rejeitado, "", r));

  Armar({{"modo", "semImpressao"}});
  // An authorized note with a valid key but no print payload still returns false with ok false and
  // the generic message, since there is nothing to print.
  EXPECT_FALSE(EmitirNfce(PedidoNoServidor("c3"), "", r));
  EXPECT_EQ(r.status, "autorizada");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.mensagem, "A nota não foi emitida.");
  EXPECT_TRUE(ChaveValida(r.chaveAcesso));
}

TEST_F(ServicoFiscal, RespostasEstranhasEFalhasDaRede) {
  const std::string id = PedidoNoServidor("r1");
  const std::string chave = "35250312345678000195650010000000011123456780";
  // This JSON fragment adds a print whose XML holds a valid key; it is appended to the contingency
  // body below.
  const std::string impressao = R"(,"nfcePrint":{"xml":"<infNFe Id=\"NFe)" + chave + R"(\">"})";
  struct Caso {
    const char *nome;
    int status;
    std::string corpo;
    bool resultado;
    std::string mensagem, status_;
  };
  // Each row is a name, a forced answer and the expected result, message and status. Non-JSON text
  // gets its own "resposta inesperada" message, and a JSON list gets the generic one. The status
  // follows nfceStatus, and a server mensagem, even on a 500, is shown as is.
  const Caso casos[] = {
      {"não é JSON", 200, "<html>oops</html>", false, "Falha na emissão da nota (resposta inesperada).", "erro"},
      {"lista", 200, "[1]", false, "Falha na emissão da nota.", "erro"},
      {"contingência com papel", 200, R"({"nfceStatus":"contingencia","mensagem":"")" + impressao + "}", true, "",
       "contingencia"},
      {"rejeitada", 200, R"({"nfceStatus":"rejeitada","mensagem":"Rejeição 539"})", false, "Rejeição 539", "rejeitada"},
      {"autorizada sem papel, com mensagem", 200, R"({"nfceStatus":"autorizada","mensagem":"Sem DANFE agora"})", false,
       "Sem DANFE agora", "autorizada"},
      {"autorizada sem papel, sem mensagem", 200, R"({"nfceStatus":"autorizada"})", false, "A nota não foi emitida.",
       "autorizada"},
      {"autorizada com papel sem chave", 200, R"({"nfceStatus":"autorizada","nfcePrint":{"xml":"<a/>"}})", false,
       "A nota não foi emitida.", "autorizada"},
      {"erro 500 com corpo", 500, R"({"nfceStatus":"erro","mensagem":"Falha interna"})", false, "Falha interna",
       "erro"},
  };
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.nome);
    s.FalharProximas("POST", "/api/fiscal/emitir", 1, Responde(c.status, c.corpo));
    TResultadoFiscal r;
    EXPECT_EQ(EmitirNfce(id, "", r), c.resultado);
    EXPECT_EQ(r.mensagem, c.mensagem);
    EXPECT_EQ(r.status, c.status_);
    // The network mark is reset so a case that marked it down does not spill into the next one.
    MarcarRede(true);
  }

  // 401: renova e repete uma vez só.
  s.LimparLog();
  s.FalharProximas("POST", "/api/fiscal/emitir", 1, Responde(401, R"({"ok":false})"));
  TResultadoFiscal r;
  EXPECT_TRUE(EmitirNfce(id, "", r)) << r.mensagem;
  EXPECT_EQ(Pedidas("/api/fiscal/emitir", "POST"), 2);
  s.LimparLog();
  // Two 401s in a row fail after exactly two POSTs: the refresh is tried once and there is no
  // third attempt.
  s.FalharProximas("POST", "/api/fiscal/emitir", 2, Responde(401, R"({"ok":false})"));
  EXPECT_FALSE(EmitirNfce(id, "", r));
  EXPECT_EQ(r.mensagem, "A nota não foi emitida.");
  EXPECT_EQ(Pedidas("/api/fiscal/emitir", "POST"), 2);

  // Sem resposta a tempo (a tela espera menos que o atraso) e conexão recusada: a frase da falha de conexão.
  const char *semConexao =
      "Sem conexão com o servidor fiscal. A venda está salva — emita a nota depois em Vendas do Dia (F9).";
  DefinirEsperaPrincipal({1500, nullptr});
  s.FalharProximas("POST", "/api/fiscal/emitir", 1, Responde(200, "{}", 4000));
  EXPECT_FALSE(EmitirNfce(id, "", r));
  EXPECT_EQ(r.mensagem, semConexao);
  // The default wait is restored before the next step.
  DefinirEsperaPrincipal({});
  MarcarRede(true);
  s.FalharProximas("POST", "/api/fiscal/cupom", 1, SemResposta());
  EXPECT_FALSE(BuscarCupomFiscal(id, r));
  EXPECT_EQ(r.mensagem, semConexao);
  MarcarRede(true);

  // A segunda via: respostas estranhas.
  const struct {
    const char *corpo, *mensagem;
  } segundaVia[] = {
      {"nada", "Falha ao buscar o cupom fiscal."},
      {"[]", "Esta venda não tem nota fiscal autorizada."},
      {R"({"ok":false,"erro":"Nota cancelada."})", "Nota cancelada."},
      {R"({"ok":true})", "Esta venda não tem nota fiscal autorizada."},
      {R"({"ok":true,"nfcePrint":{"xml":"<a/>"}})", "Esta venda não tem nota fiscal autorizada."},
  };
  for (const auto &c : segundaVia) {
    SCOPED_TRACE(c.corpo);
    s.FalharProximas("POST", "/api/fiscal/cupom", 1, Responde(200, c.corpo));
    EXPECT_FALSE(BuscarCupomFiscal(id, r));
    EXPECT_EQ(r.mensagem, c.mensagem);
  }
}

TEST_F(ServicoFiscal, PedidoDeOutraLojaNaoEmite) {
  const std::string id = PedidoNoServidor("o1");
  // A store "outra" is seeded so the order can be moved to it through REST with the session token.
  // Emission must then refuse with the other-store message and leave nfce_notas empty.
  s.Semear({{"tabelas", {{"empresas", {{{"id", "outra"}}}}}}});
  const auto mudou = s.Rest("PATCH", "/rest/v1/pedidos?id=eq." + id, R"({"empresa_id":"outra"})", SessaoToken());
  ASSERT_LT(mudou.status, 300) << mudou.corpo;
  TResultadoFiscal r;
  EXPECT_FALSE(EmitirNfce(id, "", r));
  EXPECT_EQ(r.mensagem, "Pedido não encontrado nesta loja.");
  EXPECT_TRUE(s.Tabela("nfce_notas").empty());
}

} // namespace
