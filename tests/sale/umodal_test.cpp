// O diálogo central: cada tipo com teclas, caracteres e cliques (as guardas de meio segundo, o campo de código em
// caracteres inteiros e a senha em pontos); e, na janela, a liberação por código do minuto, o carrinho cancelado
// gravado e o cupom esvaziado que deixa um ".aborta" na fila.
#include "tests/sale/ambiente_venda.h"

#include "core/auth/uautorizacao.h"
#include "core/auth/ucelular.h"
#include "core/auth/uliberacao.h"
#include "platform/keys.h"
#include "sale/ucarrinhocancelado.h"

#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

using namespace plat;
using nlohmann::json;

namespace {
constexpr const char *kEmpresa = "loja-1"; // a de AmbienteVendaLogada
constexpr const char *kSegredo = "5f2b8c41d0e7a9363c1f4e8b27d6a05e9b3c7f1248e6d0a5c9b2e7f31a4d8c06";

// Um evento do diálogo: tecla, caractere, clique num botão ou tempo que passa.
struct TEvento {
  // Each event kind maps to exactly one call on the dialog in the loop below; Ocupar is not an
  // input but sets the dialog's Ocupado flag before the events that follow it.
  enum { Tecla, Caractere, ClicarOk, ClicarVoltar, Esperar, Ocupar } tipo;
  // Holds the virtual key for Tecla, and the number of milliseconds to advance the test clock for
  // Esperar.
  int tecla = 0;
  std::string texto;
};
TEvento K(int vk) {
  return {TEvento::Tecla, vk, ""};
}
TEvento C(const std::string &t) {
  return {TEvento::Caractere, 0, t};
}
// Reuses the tecla field as a duration, so Ms(501) advances the clock by 501 ms.
TEvento Ms(int ms) {
  return {TEvento::Esperar, ms, ""};
}
const TEvento kOk{TEvento::ClicarOk, 0, ""}, kVoltar{TEvento::ClicarVoltar, 0, ""}, kOcupar{TEvento::Ocupar, 0, ""};

// Runs against the plain sale environment, without a logged-in window; used for the dialog driven
// on its own.
class Modal : public AmbienteVenda {};

class ModalNaJanela : public AmbienteVendaLogada {
protected:
  // Writes a liberation file for kEmpresa with an empty access list and kSegredo, so the dialog
  // validates codes against the same secret CodigoAgora uses, and opens a shift before any sale is
  // started.
  void SetUp() override {
    AmbienteVendaLogada::SetUp();
    MarcarRede(true);
    ASSERT_TRUE(ForceDirectories(PastaDados()));
    ASSERT_TRUE(
        WriteFileAtomic(ArquivoLiberacao(kEmpresa), json{{"acessos", json::array()}, {"segredo", kSegredo}}.dump()));
    ASSERT_TRUE(AbrirTurno("001", 100));
  }
  // Restores the network flag and clears injected failures before the base teardown, so no test
  // leaves them set for the next one.
  void TearDown() override {
    MarcarRede(true);
    LimparFalhas();
    AmbienteVendaLogada::TearDown();
  }
  // O código do minuto calculado aqui: HMAC-SHA256 de "<empresa>:<minuto>" com a chave do segredo em hex.
  static std::string CodigoAgora() {
    // Subtracts a fixed day offset from the server's UTC day count, turns days into seconds and
    // then into minutes, and floors the result; a value of 1.5 days after the offset gives 1.5 ×
    // 86400 / 60 = 2160.
    const int64_t minuto = int64_t(std::floor((AgoraServidorUtc() - 25569.0) * 86400.0 / 60.0));
    const std::string msg = std::string(kEmpresa) + ":" + std::to_string(minuto);
    std::string chave;
    // Reads the 64 hex digits two at a time, building a 32-byte key.
    for (size_t i = 0; i < 64; i += 2)
      chave += char(std::stoi(std::string(kSegredo).substr(i, 2), nullptr, 16));
    unsigned char mac[32];
    unsigned n = sizeof mac;
    HMAC(EVP_sha256(), chave.data(), int(chave.size()), reinterpret_cast<const unsigned char *>(msg.data()), msg.size(),
         mac, &n);
    char s[16];
    std::snprintf(s, sizeof s, "%04u",
                  (uint32_t(mac[0]) << 24 | uint32_t(mac[1]) << 16 | uint32_t(mac[2]) << 8 | mac[3]) % 10000);
    return s;
  }
  std::vector<std::string> NaPasta(const std::string &pasta, const std::string &extensao) {
    std::vector<std::string> r;
    ListFiles(pasta, [&](std::string_view nome) {
      // The strict size check skips a name that is only the extension itself; the suffix match is
      // byte-exact and case-sensitive.
      if (nome.size() > extensao.size() && nome.substr(nome.size() - extensao.size()) == extensao)
        r.emplace_back(nome);
    });
    return r;
  }
};
} // namespace

TEST_F(Modal, TipoTeclaCaractereECliqueDaoEstadoEResultado) {
  struct Caso {
    const char *oque;
    TTipoModal tipo;
    std::vector<TEvento> eventos;
    bool aberto;
    std::string campo;    // o código mostrado (8, 10, 11), os dígitos do valor (2, 3) ou o peso (7)
    std::string resposta; // "<tipo>|<código>|<valor>" de cada confirmação, em ordem
    std::string erro;
  } casos[] = {
      {"4: Enter antes de meio segundo fica", TTipoModal::SemCadastro, {Ms(300), K(VK_RETURN)}, true, "", "", ""},
      {"4: Enter depois fecha sem resposta", TTipoModal::SemCadastro, {Ms(501), K(VK_RETURN)}, false, "", "", ""},
      {"4: clique não fecha", TTipoModal::SemCadastro, {Ms(600), kOk, kVoltar}, true, "", "", ""},
      {"6: Esc, clique e Enter cedo não fazem nada",
       TTipoModal::CupomEsvaziado,
       {K(VK_ESCAPE), kVoltar, kOk, Ms(400), K(VK_RETURN)},
       true,
       "",
       "",
       ""},
      {"6: Enter depois de meio segundo responde",
       TTipoModal::CupomEsvaziado,
       {Ms(501), K(VK_RETURN)},
       true,
       "",
       "6||0",
       ""},
      {"8: ção e Backspace deixa ça", TTipoModal::Liberacao, {C("ç"), C("ã"), C("o"), K(VK_BACK)}, true, "••", "", ""},
      {"8: Backspace tira o ç inteiro", TTipoModal::Liberacao, {C("1"), C("ç"), K(VK_BACK)}, true, "1", "", ""},
      {"8: até 4 números aparecem", TTipoModal::Liberacao, {C("0"), C("4"), C("2")}, true, "042", "", ""},
      {"8: 5 números viram pontos",
       TTipoModal::Liberacao,
       {C("1"), C("2"), C("3"), C("4"), C("5")},
       true,
       "•••••",
       "",
       ""},
      {"8: controle não entra", TTipoModal::Liberacao, {C("\x7f"), C("\xc2\x85"), C("a")}, true, "•", "", ""},
      {"8: Enter vazio pede a senha", TTipoModal::Liberacao, {K(VK_RETURN)}, true, "", "", "Digite a senha."},
      {"8: Enter manda o código",
       TTipoModal::Liberacao,
       {C("1"), C("2"), C("3"), C("4"), K(VK_RETURN)},
       true,
       "1234",
       "8|1234|0",
       ""},
      {"8: o botão Liberar age como Enter", TTipoModal::Liberacao, {C("9"), kOk}, true, "9", "8|9|0", ""},
      {"8: Esc volta", TTipoModal::Liberacao, {C("9"), K(VK_ESCAPE)}, false, "9", "", ""},
      {"8: ocupado ignora tecla, caractere e clique",
       TTipoModal::Liberacao,
       {C("7"), kOcupar, C("8"), K(VK_BACK), K(VK_RETURN), kVoltar},
       true,
       "7",
       "",
       ""},
      {"10: o cupom aparece como digitado",
       TTipoModal::CupomDesconto,
       {C("P"), C("R"), C("O"), K(VK_RETURN)},
       true,
       "PRO",
       "10|PRO|0",
       ""},
      {"11: o código do suporte", TTipoModal::F7Trancado, {C("5"), C("5"), kOk}, true, "55", "11|55|0", ""},
      {"2: zeros da frente caem e o valor é em centavos",
       TTipoModal::ItemAvulso,
       {C("0"), C("1"), C("2"), C("x"), C("5"), K(VK_RETURN)},
       true,
       "125",
       "2||1.25",
       ""},
      {"2: Backspace tira um dígito", TTipoModal::ItemAvulso, {C("9"), C("9"), K(VK_BACK)}, true, "9", "", ""},
      {"1: Enter responde e Esc fecha", TTipoModal::CancelarVenda, {K(VK_RETURN), K(VK_ESCAPE)}, false, "", "1||0", ""},
      {"9: o botão Não fecha", TTipoModal::Transferir, {kVoltar}, false, "", "", ""},
      {"7: ponto vira vírgula",
       TTipoModal::Peso,
       {C("0"), C("."), C("7"), C("5"), K(VK_RETURN)},
       true,
       "0,75",
       "7||0.75",
       ""},
  };
  for (const Caso &k : casos) {
    SCOPED_TRACE(k.oque);
    TModal m;
    std::string respostas;
    // Records every confirmation as "<int(tipo)>|<code>|<value>", joined by ";"; %g prints 1.25 as
    // "1.25" and zero as "0", which is how the expected strings are written.
    m.AoConfirmar = [&](TTipoModal tipo, const std::string &codigo, double valor) {
      char v[32];
      std::snprintf(v, sizeof v, "%g", valor);
      respostas += (respostas.empty() ? "" : ";") + std::to_string(int(tipo)) + "|" + codigo + "|" + v;
    };
    m.Abrir(k.tipo, "Título", "Texto");
    // Paints at the same 1024x768 size used for the button rectangles below, so each click lands
    // at the center of a drawn button.
    auto tela = Canvas::Offscreen(1024, 768);
    m.Paint(*tela, 1024, 768);
    const TRect ok = m.BotaoConfirmar(1024, 768), volta = m.BotaoCancelar(1024, 768);
    for (const TEvento &e : k.eventos) {
      switch (e.tipo) {
      case TEvento::Tecla:
        m.KeyDown(e.tecla);
        break;
      case TEvento::Caractere:
        m.KeyPress(e.texto);
        break;
      case TEvento::ClicarOk:
        m.MouseDown((ok.Left + ok.Right) / 2, (ok.Top + ok.Bottom) / 2);
        break;
      case TEvento::ClicarVoltar:
        m.MouseDown((volta.Left + volta.Right) / 2, (volta.Top + volta.Bottom) / 2);
        break;
      case TEvento::Esperar:
        test_clock::Advance(uint64_t(e.tecla));
        break;
      case TEvento::Ocupar:
        m.Ocupado = true;
        break;
      }
    }
    EXPECT_EQ(m.Aberto(), k.aberto);
    // Liberacao, CupomDesconto and F7Trancado are checked through the displayed code text, which
    // shows up to four digits and dots beyond that; Peso is checked through its text with a comma;
    // all other types are checked through the value digits.
    const bool codigo =
        k.tipo == TTipoModal::Liberacao || k.tipo == TTipoModal::CupomDesconto || k.tipo == TTipoModal::F7Trancado;
    EXPECT_EQ(codigo ? m.TextoDoCodigo() : k.tipo == TTipoModal::Peso ? m.PesoTexto : m.ValorDigitos, k.campo);
    EXPECT_EQ(respostas, k.resposta);
    EXPECT_EQ(m.Erro, k.erro);
  }
}

// Forty-one two-byte "ç" are typed; the 40-character limit lets 40 of them in (80 bytes), and
// Backspace removes one whole character (2 bytes), leaving 78.
TEST_F(Modal, QuarentaCaracteresNoCampoContamCaracteresNaoBytes) {
  TModal m;
  m.Abrir(TTipoModal::Liberacao, "", "");
  for (int i = 0; i < 41; ++i)
    m.KeyPress("ç");
  EXPECT_EQ(m.Codigo.size(), 80u); // 40 "ç" de 2 bytes; o 41º não entra
  m.KeyDown(VK_BACK);
  EXPECT_EQ(m.Codigo.size(), 78u);
}

// O que a pintura desenhou e o que não coube inteiro no seu retângulo (cortado com "…" ou com linhas de fora).
struct TPintura {
  // Filled through the collector pointers installed by PintarModal; textos holds every string
  // drawn and cortados holds the ones that did not fit whole.
  std::vector<std::string> textos, cortados;
  bool Tem(const std::string &t) const { return std::find(textos.begin(), textos.end(), t) != textos.end(); }
  bool Cortado(const std::string &t) const { return std::find(cortados.begin(), cortados.end(), t) != cortados.end(); }
};
// Installs both collectors only for this one paint and resets them to null afterwards, because
// they point into the local p that is returned by value.
TPintura PintarModal(TModal &m, int w, int h) {
  TPintura p;
  DefinirTextosDesenhados(&p.textos);
  DefinirTextosCortados(&p.cortados);
  auto tela = Canvas::Offscreen(w, h);
  m.Paint(*tela, w, h);
  DefinirTextosDesenhados(nullptr);
  DefinirTextosCortados(nullptr);
  return p;
}
// The three screen sizes every layout check is repeated on.
const std::pair<int, int> kTelas[] = {{800, 600}, {1024, 768}, {1280, 800}};

// O código não achado diz, inteiro, que o item ficou fora da venda e o que fazer com ele.
TEST_F(Modal, SemCadastroMostraOAvisoInteiro) {
  const std::string codigo = "7891234567895";
  for (auto [w, h] : kTelas) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    TModal m;
    m.Abrir(TTipoModal::SemCadastro, "", codigo);
    const TPintura p = PintarModal(m, w, h);
    for (const std::string &t :
         {std::string("PRODUTO SEM CADASTRO"), std::string("Este item NÃO entrou na venda"), std::string("Código"),
          codigo,
          std::string("Separe o produto e chame o responsável, ou passe pelo Diversos com o valor. Não entregue ao "
                      "cliente sem cobrar."),
          std::string("Enter — Entendi")}) {
      // Each piece of the warning, including the scanned code passed as the dialog text, must be
      // drawn and must not be clipped at any of the sizes.
      EXPECT_TRUE(p.Tem(t)) << t;
      EXPECT_FALSE(p.Cortado(t)) << t;
    }
  }
}

// Os avisos longos do diálogo (a senha sem internet, o preço digitado no caixa) quebram em linhas e aparecem
// inteiros acima dos botões, em vez de uma linha cortada com "…".
TEST_F(Modal, AvisoLongoQuebraSemPerderPalavras) {
  struct Caso {
    TTipoModal tipo;
    std::string erro, dica;
  } casos[] = {
      {TTipoModal::Liberacao,
       "Sem internet e este computador ainda não guardou as senhas de quem libera. Tente com a internet.", ""},
      {TTipoModal::Liberacao, "Muitas tentativas erradas. Espere 5 minutos e tente de novo.", ""},
      {TTipoModal::Liberacao, "",
       "Pedido enviado ao celular do responsável. Aguardando… (ou digite o código / a senha)"},
      {TTipoModal::PrecoDigitado, "",
       "Este produto é vendido com o preço digitado no caixa. Digite o valor combinado (fica salvo pra próxima)."},
  };
  for (const Caso &k : casos) {
    // Only one of erro and dica is set per case, so the message under test is whichever is
    // non-empty.
    const std::string aviso = k.erro.empty() ? k.dica : k.erro;
    for (auto [w, h] : kTelas) {
      SCOPED_TRACE(aviso + " em " + std::to_string(w) + "x" + std::to_string(h));
      TModal m;
      m.Abrir(k.tipo, "Cancelamento da venda",
              "Venda inteira (3 itens) O responsável libera pelo celular, pelo "
              "código ou pela senha.");
      m.Erro = k.erro;
      m.Dica = k.dica;
      const TPintura p = PintarModal(m, w, h);
      EXPECT_TRUE(p.Tem(aviso));
      EXPECT_FALSE(p.Cortado(aviso));
      // The streamed front() is evaluated only when the assertion fails, that is, when cortados
      // has at least one entry; the check requires that nothing at all was clipped, title and body
      // included.
      EXPECT_TRUE(p.cortados.empty()) << p.cortados.front();
    }
  }
}

TEST_F(ModalNaJanela, ItemGuardadoLiberadoPeloCodigoDoMinuto) {
  // With cancellation requiring a release, deleting the selected line opens the Liberacao dialog
  // instead of removing it.
  DefinirPermissoes({.ExigeCancel = true});
  TFormVenda &v = Abrir();
  v.LancarCodigo("7891000100103");
  v.LancarCodigo("7894900011517");
  Tecla(VK_DELETE);
  ASSERT_EQ(v.Modal.Tipo, TTipoModal::Liberacao);
  // Um código errado (outro qualquer) vai como senha: sem servidor, o cache sem senhas recusa e o campo esvazia.
  const std::string certo = CodigoAgora();
  // Picks a four-digit code guaranteed to differ from the current one: "0000", or "0001" when the
  // right code happens to be "0000".
  Digitar(certo == "0000" ? "0001" : "0000");
  Tecla(VK_RETURN);
  EXPECT_EQ(v.Modal.Tipo, TTipoModal::Liberacao);
  EXPECT_FALSE(v.Modal.Erro.empty());
  EXPECT_TRUE(v.Modal.Codigo.empty());
  EXPECT_EQ(v.Venda.Carrinho.size(), 2u);
  // The right code closes the dialog and removes the line that was selected, the last one scanned,
  // leaving the first item.
  Digitar(certo);
  Tecla(VK_RETURN);
  EXPECT_FALSE(v.Modal.Aberto());
  ASSERT_EQ(v.Venda.Carrinho.size(), 1u);
  EXPECT_EQ(v.Venda.Carrinho[0].Codigo, "7891000100103");
  EXPECT_EQ(v.Venda.Autorizador, "Código do celular (cód " + certo + ")");
  // O movimento do cancelamento leva quem liberou; a próxima exclusão da mesma venda não pede de novo.
  bool achou = false;
  // At least one queued .mov file must carry the releaser's text.
  for (const std::string &n : NaPasta(PastaFila(), ".mov")) {
    std::string t;
    ReadFile(PastaFila() + n, t);
    achou |= t.find("liberado por Código do celular (cód " + certo + ")") != std::string::npos;
  }
  EXPECT_TRUE(achou);
  // The release stored in Autorizador covers the rest of this sale, so this Delete removes the
  // last item with no dialog.
  Tecla(VK_DELETE);
  EXPECT_TRUE(v.Venda.Carrinho.empty());
  EXPECT_FALSE(v.Modal.Aberto());
}

// Liberado pelo celular, o relógio faz exatamente o que esperava: a linha pedida (não a selecionada depois), ou a
// venda inteira, com quem liberou.
TEST_F(ModalNaJanela, CelularLiberaSoOQueFoiPedido) {
  struct Caso {
    const char *nome;
    bool vendaInteira;
    std::vector<std::string> sobram;
  };
  const Caso casos[] = {
      {"linha do meio", false, {"7891000100103", "7894900011517"}},
      {"venda inteira", true, {}},
  };
  // Counts queued .mov files whose content contains the text, so the before/after difference
  // isolates this case's movement.
  const auto MovimentosCom = [this](const std::string &texto) {
    int n = 0;
    for (const std::string &arquivo : NaPasta(PastaFila(), ".mov")) {
      std::string t;
      ReadFile(PastaFila() + arquivo, t);
      n += t.find(texto) != std::string::npos;
    }
    return n;
  };
  DefinirPermissoes({.ExigeCancel = true});
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.nome);
    TFormVenda &v = Abrir();
    v.LancarCodigo("7891000100103");
    v.LancarCodigo("67890");
    v.LancarCodigo("7894900011517");
    const int movimentosAntes = MovimentosCom("Ana Gerente (pelo celular)");
    if (c.vendaInteira) {
      // VK_F1 + 7 is F8; Enter confirms the whole-sale cancel, which then asks for a release.
      Tecla(VK_F1 + 7);
      Tecla(VK_RETURN);
    } else {
      // Moves the selection from the last line to the middle one (67890), which is the line the
      // release is requested for.
      Tecla(VK_UP);
      Tecla(VK_DELETE);
    }
    ASSERT_EQ(v.Modal.Tipo, TTipoModal::Liberacao);
    // O pedido de verdade para aqui (sem servidor); o celular decide pela unidade, sem fio.
    EncerrarLiberacao(false);
    SimularLiberacao(elLiberado, "Ana Gerente");
    // Moving the selection after the request must not change what is removed: the middle line
    // goes, and the first and last lines stay.
    v.Venda.Selecionado = 0; // a seleção mudou depois do pedido
    // Advances time so the form processes the simulated answer.
    Avancar(500);
    EXPECT_FALSE(v.Modal.Aberto());
    std::vector<std::string> codigos;
    for (const auto &l : v.Venda.Carrinho)
      codigos.push_back(l.Codigo);
    EXPECT_EQ(codigos, c.sobram);
    // Um movimento de cancelamento, com quem liberou.
    EXPECT_EQ(MovimentosCom("Ana Gerente (pelo celular)"), movimentosAntes + 1);
    // No action is left pending, and the release is no longer active, so the next case starts
    // clean.
    EXPECT_EQ(TFormVendaTeste::AcaoPendente(v), 0);
    EXPECT_FALSE(LiberacaoAtiva());
    // Drops the form held by the fixture before the next case opens another.
    venda.reset();
  }
}

TEST_F(ModalNaJanela, F8GravaOCarrinhoCanceladoNaOrdemDasChaves) {
  TFormVenda &v = Abrir();
  v.LancarCodigo("7891000100103");
  Digitar("0");
  Tecla(VK_RETURN);
  // "250" typed as digits means 2.50, so the first product is 7.49 − 2.50 = 4.99 of the total
  // checked below.
  Digitar("250");
  Tecla(VK_RETURN); // um avulso sem o produto DIVERSOS: produto_id null
  ASSERT_EQ(v.Venda.Carrinho.size(), 2u);
  // F8 with no release required opens the plain cancel confirmation.
  Tecla(VK_F1 + 7);
  ASSERT_EQ(v.Modal.Tipo, TTipoModal::CancelarVenda);
  Tecla(VK_RETURN);
  EXPECT_TRUE(v.Venda.Carrinho.empty());
  EXPECT_EQ(TFormVendaTeste::AvisoTexto(v), "Venda cancelada.");
  const std::string pasta = PastaDados() + "carrinhos-cancelados/";
  const auto arquivos = NaPasta(pasta, ".json");
  ASSERT_EQ(arquivos.size(), 1u);
  // A 36-character GUID plus ".json" gives 41.
  EXPECT_EQ(arquivos[0].size(), 36u + 5u); // guid minúsculo + ".json"
  std::string t;
  ASSERT_TRUE(ReadFile(pasta + arquivos[0], t));
  // ordered_json keeps keys in file order, so the collected list reflects how the writer emitted
  // them.
  const nlohmann::ordered_json j = nlohmann::ordered_json::parse(t);
  std::vector<std::string> chaves;
  for (const auto &[k, valor] : j["pedido"].items())
    chaves.push_back(k);
  EXPECT_EQ(chaves, (std::vector<std::string>{"criado_em", "vendedor_id", "caixa", "total", "status", "forma_pagamento",
                                              "tipo_cartao", "cliente_cpf_cnpj", "liberado_por"}));
  EXPECT_EQ(j["pedido"]["criado_em"], "2025-03-10T14:00:00Z");
  EXPECT_EQ(j["pedido"]["vendedor_id"], "v1");
  EXPECT_DOUBLE_EQ(j["pedido"]["total"].get<double>(), 7.49);
  EXPECT_EQ(j["pedido"]["status"], "carrinho_cancelado");
  EXPECT_EQ(j["itens"][0]["produto_id"], "p1");
  EXPECT_TRUE(j["itens"][1]["produto_id"].is_null());
  EXPECT_EQ(j["itens"][1]["nome"], "DIVERSOS");
  // Both lines are recorded with unit "UN", the avulso included.
  EXPECT_EQ(j["local"]["unidades"], json::array({"UN", "UN"}));
  // Carrinho vazio não grava nada.
  std::string erro;
  // An empty cart returns success but writes no file, so the count stays at 1.
  EXPECT_TRUE(GravarCarrinhoCancelado({}, 0, "", erro));
  EXPECT_EQ(NaPasta(pasta, ".json").size(), 1u);
}

TEST_F(ModalNaJanela, CupomEsvaziadoDeixaUmAbortaNaFila) {
  TFormVenda &v = Abrir();
  // Four units of the same product are scanned, then all four are deleted after a pause, and after
  // another pause a new item is scanned.
  for (int i = 0; i < 4; ++i)
    v.LancarCodigo("7894900011517");
  Avancar(31000);
  for (int i = 0; i < 4; ++i)
    Tecla(VK_DELETE);
  Avancar(61000);
  v.LancarCodigo("7894900011517");
  Avancar(250);
  // The emptied-coupon dialog appears once the new scan is processed.
  ASSERT_EQ(v.Modal.Tipo, TTipoModal::CupomEsvaziado);
  // The 600 ms wait passes the dialog's half-second Enter guard, the same guard the 501 ms case
  // checks, so this Enter answers.
  Avancar(600);
  Tecla(VK_RETURN);
  EXPECT_FALSE(v.Modal.Aberto());
  const auto abortas = NaPasta(PastaFila(), ".aborta");
  ASSERT_EQ(abortas.size(), 1u);
  std::string t;
  ReadFile(PastaFila() + abortas[0], t);
  const json j = json::parse(t);
  // The .aborta entry summarizes the four deleted items and records 38.0 as their value.
  EXPECT_EQ(j["resumo"], "4 itens excluídos");
  EXPECT_DOUBLE_EQ(j["valor"].get<double>(), 38.0);
}

TEST_F(ModalNaJanela, VendaInteiraLiberadaGravaQuemLiberou) {
  DefinirPermissoes({.ExigeCancel = true});
  TFormVenda &v = Abrir();
  v.LancarCodigo("7891000100103");
  Tecla(VK_F1 + 7);
  Tecla(VK_RETURN);
  ASSERT_EQ(v.Modal.Tipo, TTipoModal::Liberacao);
  // The whole-sale cancel reuses the release dialog with its own title.
  EXPECT_EQ(v.Modal.Titulo, "Cancelamento da venda");
  const std::string codigo = CodigoAgora();
  Digitar(codigo);
  Tecla(VK_RETURN);
  EXPECT_FALSE(v.Modal.Aberto());
  EXPECT_TRUE(v.Venda.Carrinho.empty());
  EXPECT_EQ(TFormVendaTeste::AvisoTexto(v), "Venda cancelada.");
  EXPECT_TRUE(v.Venda.Autorizador.empty()); // a liberação era desta venda só
  const std::string pasta = PastaDados() + "carrinhos-cancelados/";
  const auto arquivos = NaPasta(pasta, ".json");
  ASSERT_EQ(arquivos.size(), 1u);
  std::string t;
  ReadFile(pasta + arquivos[0], t);
  // The cancelled-cart record keeps who released it, even though the sale's Autorizador was
  // cleared.
  EXPECT_EQ(json::parse(t)["pedido"]["liberado_por"], "Código do celular (cód " + codigo + ")");
}
