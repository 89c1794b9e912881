// O relógio do caixa: a ordem dos passos numa volta, a partida da sincronia, a carga completa só com a busca
// fechada, a virada do dia, o novo login depois da sessão perdida, os pedidos do suporte e a contagem da fila.
#include "ambiente_venda.h"

#include "backend/teste/uservidorteste.h"
#include "core/auth/ulogo.h"
#include "core/net/uapi.h"
#include "core/umodosuporte.h"
#include "core/upasta.h"
#include "data/ucatalogocache.h"
#include "data/uclientes.h"
#include "data/uturno.h"
#include "platform/files.h"
#include "platform/keys.h"
#include "platform/modalform.h"
#include "sale/ucobranca.h"
#include "sale/urelogio.h"
#include "sale/usuporte.h"
#include "tests/comum/base64.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

const char *const kLoja = "loja-relogio";
const char *const kCursor = "2025-03-01T00:00:00+00:00";

int Contar(const std::string &texto, const std::string &trecho) {
  int n = 0;
  for (size_t p = texto.find(trecho); p != std::string::npos; p = texto.find(trecho, p + 1))
    ++n;
  return n;
}

class Relogio : public AmbienteVenda {
protected:
  TEnderecos enderecosAntes;

  void SetUp() override {
    AmbienteVenda::SetUp();
    enderecosAntes = Enderecos();
    LimparPedidosRelogio();
    DefinirSessaoPerdida(false);
    DefinirModoSuporte(false);
    DefinirDiferencaRelogio(0);
    AlterarSessao([](TSessao &s) {
      s.EmpresaId = kLoja;
      s.VendedorId = "op-1";
    });
    // O catálogo semeado passa a ser da loja, com marca: a volta sincroniza pelo fio, não pela carga completa.
    std::vector<TProduto> itens = Catalogo.Itens();
    SubstituirCatalogo(std::move(itens), kLoja, kCursor);
    // Os clientes também: da loja, com marca, para o fio dos clientes partir.
    DefinirClientes({}, {}, kLoja, kCursor);
  }

  void TearDown() override {
    venda.reset();
    EsperarFiosCatalogo();
    EsperarFioClientes();
    LimparClientes();
    LimparPedidosRelogio();
    DefinirSessaoPerdida(false);
    DefinirModoSuporte(false);
    DefinirDiferencaRelogio(0);
    DefinirEnderecos(enderecosAntes);
    MarcarRede(true);
    DefinirSessao(TSessao{});
    CarregarTurno(); // sem loja: o turno da memória volta a vazio
    AmbienteVenda::TearDown();
  }

  static void Volta() { Avancar(500); }
  // Nenhum servidor responde: toda chamada falha na hora.
  static void SemServidor() {
    DefinirFioPrincipal();
    MarcarRede(true);
    DefinirEnderecos({"https://127.0.0.1:1", "https://127.0.0.1:1", "", ""});
  }
};

TEST_F(Relogio, UmaVoltaChamaOsPassosNaOrdemEOsEfeitosFicam) {
  SemServidor();
  Abrir();
  const bool piscarAntes = TFormVendaTeste::Piscar(*venda);
  const uint64_t rodadasAntes = RodadasClientesIniciadas();

  Volta();
  EXPECT_EQ(RodadasClientesIniciadas(), rodadasAntes + 1); // 2.
  // 1, 13, 23.
  EXPECT_EQ(PublicadoRelogio().Produtos, 7);
  EXPECT_EQ(TFormVendaTeste::ContadorTique(*venda), 1);
  EXPECT_NE(TFormVendaTeste::Piscar(*venda), piscarAntes);

  // A segunda volta não sincroniza (20 s não passaram).
  Volta();
  EXPECT_EQ(RodadasClientesIniciadas(), rodadasAntes + 1);
  EXPECT_EQ(TFormVendaTeste::ContadorTique(*venda), 2);
}

// O logo que o fio do logo prepara depois de a janela abrir aparece na volta seguinte do relógio.
TEST_F(Relogio, LogoPreparadoPeloFioApareceNaVolta) {
  SemServidor();
  Abrir();
  EXPECT_TRUE(TFormVendaTeste::LogoLoja(*venda).Empty());
  std::string jpg;
  ASSERT_TRUE(plat::ReadFile(std::string(TARVIO_IMAGENS) + "/vermelho_azul.jpg", jpg));
  BaixarLogo("data:image/jpeg;base64," + Base64(jpg));
  EsperarFioLogo();
  Volta();
  EXPECT_EQ(TFormVendaTeste::LogoLoja(*venda).Width(), 16);
  EXPECT_TRUE(plat::FileExists(PastaDados() + "logo-" + kLoja + ".png"));
}

TEST_F(Relogio, SincroniaPartePassadosMaisDeVinteSegundos) {
  SemServidor();
  Abrir();
  const uint64_t antes = RodadasClientesIniciadas();
  // Cada rodada falha na hora (sem servidor); a espera garante que a próxima não encontra a anterior rodando.
  const auto rodadas = [antes] {
    EsperarFioClientes();
    return RodadasClientesIniciadas() - antes;
  };
  Volta(); // primeira volta: já
  EXPECT_EQ(rodadas(), 1u);
  for (int i = 0; i < 40; ++i) // 20 000 ms exatos: ainda não
    Volta();
  EXPECT_EQ(rodadas(), 1u);
  Volta();
  EXPECT_EQ(rodadas(), 2u);

  // No modo demo nada sincroniza.
  TFormVendaTeste::Demo(*venda) = true;
  for (int i = 0; i < 50; ++i)
    Volta();
  EXPECT_EQ(rodadas(), 2u);
}

TEST_F(Relogio, CargaCompletaSoComABuscaFechadaEATelaQuieta) {
  DefinirCursorCatalogo(""); // sem marca: a sincronia pede a carga completa
  SemServidor();
  Abrir();
  const int antes = Contar(ErrosFundo(), "re_sincronizar: ");

  // Com uma linha no carrinho a carga nem é pedida.
  venda->AdicionarProduto(0, 1);
  Volta();
  EXPECT_FALSE(TomarPedidoCatalogoInteiro());
  venda->LimparVenda();

  // Com a busca aberta o pedido fica esperando: os resultados dela são posições na lista.
  DefinirUltimaSincronia(0);
  venda->Busca.Visivel = true; // como se a busca estivesse aberta
  Volta();
  Volta();
  EXPECT_EQ(Contar(ErrosFundo(), "re_sincronizar: "), antes);
  EXPECT_EQ(Catalogo.Count(), 7);

  // Busca fechada: baixa uma vez, num fio (aqui falha e fica só registrada na volta que colhe), e o pedido se
  // apaga.
  venda->Busca.Fechar();
  Volta();
  EsperarFiosCatalogo();
  Volta();
  EXPECT_EQ(Contar(ErrosFundo(), "re_sincronizar: "), antes + 1);
  Volta();
  EXPECT_EQ(Contar(ErrosFundo(), "re_sincronizar: "), antes + 1);
  EXPECT_EQ(Catalogo.Count(), 7); // a falha deixa o catálogo como estava
}

TEST_F(Relogio, ViradaDoDiaAbreOFechamentoForcado) {
  struct Caso {
    const char *nome;
    int diaAbertura;   // de março de 2025; "agora" é 10/03 00:00:01
    int segundosAtras; // quanto o relógio local está atrás do servidor
    int bloqueio;      // 0 nada, 1 linha no carrinho, 2 diálogo, 3 tela de abertura, 4 demo, 5 turno fechado
    bool abre;
  };
  const std::vector<Caso> casos = {
      {"turno de ontem, 00:00:01", 9, 0, 0, true},
      {"turno de hoje", 10, 0, 0, false},
      {"relógio local ainda em ontem, servidor já em hoje", 9, 2, 0, true},
      {"linha no carrinho", 9, 0, 1, false},
      {"diálogo aberto", 9, 0, 2, false},
      {"tela de abertura", 9, 0, 3, false},
      {"modo demo", 9, 0, 4, false},
      {"turno já fechado", 9, 0, 5, false},
  };
  int n = 0;
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.nome);
    const std::string loja = "loja-dia-" + std::to_string(++n);
    AlterarSessao([&](TSessao &s) { s.EmpresaId = loja; });
    DefinirDiferencaRelogio(0);
    plat::test_clock::Freeze(10'000'000,
                             plat::EncodeDateTime(2025, 3, c.diaAbertura, c.diaAbertura == 10 ? 0 : 23, 0, 0));
    ASSERT_TRUE(AbrirTurno("001", 50));
    if (c.bloqueio == 5) {
      TValoresFormas zero{};
      ASSERT_TRUE(FecharTurno(zero, zero));
    }
    const plat::TDateTime agora = plat::EncodeDateTime(2025, 3, 10, 0, 0, 1);
    plat::test_clock::Freeze(10'000'000, agora - c.segundosAtras / 86400.0);
    DefinirDiferencaRelogio(c.segundosAtras / 86400.0);
    Abrir();
    if (c.bloqueio == 1)
      venda->AdicionarProduto(0, 1);
    if (c.bloqueio == 2)
      venda->Modal.Abrir(TTipoModal::CancelarVenda, "Cancelar venda", "");
    if (c.bloqueio == 3)
      venda->Abertura.Abrir();
    if (c.bloqueio == 4)
      TFormVendaTeste::Demo(*venda) = true;
    Volta();
    EXPECT_EQ(venda->Fechamento.Visivel, c.abre);
    EXPECT_EQ(venda->Fechamento.Forcado, c.abre);
    EXPECT_EQ(venda->Fechamento.DataTurno, c.abre ? "09/03/2025" : "");
    venda.reset();
  }
}

TEST_F(Relogio, SessaoPerdidaPedeONovoLoginComORelogioParado) {
  // O servidor onde a senha da operadora foi trocada: a janela de verdade, conduzida pelo teste.
  standin::TServidorTeste servidor;
  ASSERT_GT(servidor.Porta(), 0) << servidor.UltimoErro();
  DefinirEnderecos({servidor.Url(), servidor.Url(), "", standin::TServidorTeste::ArquivoCa()});
  AlterarSessao([](TSessao &s) {
    s.Email = "caixa@tarvio.test";
    s.UsuarioId = "00000000-0000-4000-8000-0000000000c1";
    s.Token = "token-recusado";
  });
  DefinirSessaoPerdida(true);
  int janelas = 0;
  bool ligadoDurante = true;
  std::string senha; // vazia: a operadora aperta Esc
  std::vector<std::string> textos;
  plat::ModalForm::SetTestDriver([&](plat::Form &j) {
    ++janelas;
    ligadoDurante = TFormVendaTeste::TimerRelogio(*venda).Enabled();
    DefinirTextosDesenhados(&textos);
    j.RenderOffscreen();
    DefinirTextosDesenhados(nullptr);
    for (char ch : senha)
      j.OnKeyPress(std::string(1, ch));
    int vk = senha.empty() ? plat::VK_ESCAPE : plat::VK_RETURN;
    j.OnKeyDown(vk, {});
  });
  Abrir();
  const bool piscarAntes = TFormVendaTeste::Piscar(*venda);
  Volta();
  ASSERT_EQ(janelas, 1);
  EXPECT_FALSE(ligadoDurante);
  EXPECT_TRUE(TFormVendaTeste::TimerRelogio(*venda).Enabled());
  EXPECT_TRUE(std::any_of(textos.begin(), textos.end(), [](const std::string &t) {
    return t.find("a senha de Ana Souza para") != std::string::npos;
  }));
  // A volta acabou no novo login: nem o piscar.
  EXPECT_EQ(TFormVendaTeste::Piscar(*venda), piscarAntes);

  // "Agora não": só tenta de novo 10 minutos depois.
  Avancar(599'000);
  Volta();
  EXPECT_EQ(janelas, 1);
  Avancar(1'000);
  EXPECT_EQ(janelas, 2);

  // Deu certo: o aviso; com a sessão de volta, nada mais.
  senha = "caixa123";
  Avancar(600'000);
  EXPECT_EQ(janelas, 3);
  EXPECT_FALSE(SessaoPerdida());
  EXPECT_NE(SessaoToken(), "token-recusado");
  EXPECT_EQ(TFormVendaTeste::AvisoTexto(*venda), "Pronto: login renovado. As vendas paradas vão subir agora.");
  Volta();
  EXPECT_EQ(janelas, 3);
  plat::ModalForm::SetTestDriver(nullptr);
  venda.reset();
  EsperarFiosAbandonados();
}

TEST_F(Relogio, SessaoPerdidaEsperaATelaLivre) {
  struct Caso {
    const char *nome;
    void (*bloquear)(TFormVenda &);
  };
  const std::vector<Caso> casos = {
      {"linha no carrinho", [](TFormVenda &v) { v.AdicionarProduto(0, 1); }},
      {"pagamento", [](TFormVenda &v) { v.Pagto.Visivel = true; }},
      {"diálogo", [](TFormVenda &v) { v.Modal.Abrir(TTipoModal::CancelarVenda, "Cancelar venda", ""); }},
      {"fechamento", [](TFormVenda &v) { v.Fechamento.Visivel = true; }},
      {"sangria", [](TFormVenda &v) { v.Sangria.Visivel = true; }},
      {"modo demo", [](TFormVenda &v) { TFormVendaTeste::Demo(v) = true; }},
      {"sessão de suporte", [](TFormVenda &) { DefinirModoSuporte(true); }},
  };
  int janelas = 0;
  plat::ModalForm::SetTestDriver([&](plat::Form &) { ++janelas; });
  DefinirSessaoPerdida(true);
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.nome);
    Abrir();
    c.bloquear(*venda);
    Volta();
    EXPECT_EQ(janelas, 0);
    venda.reset();
    DefinirModoSuporte(false);
  }
  plat::ModalForm::SetTestDriver(nullptr);
}

TEST_F(Relogio, NumeroDoCaixaDoSuporteSoNaTelaDeAbertura) {
  Abrir();
  PedirNumeroCaixa("007");
  Volta();
  EXPECT_EQ(NumeroCaixa(), "001"); // fora da abertura o pedido espera
  venda->Abertura.Abrir();
  Volta();
  EXPECT_EQ(NumeroCaixa(), "007");
  EXPECT_EQ(LerNumeroCaixa(), "007");
  EXPECT_TRUE(venda->Abertura.Visivel);
  std::string resto;
  EXPECT_FALSE(TomarPedidoNumeroCaixa(resto)); // lido e apagado
  Volta();
  EXPECT_EQ(NumeroCaixa(), "007");
  DefinirNumeroCaixa("001");
}

int gNovasCopias = 0;
bool NovaCopiaQueFalha() {
  ++gNovasCopias;
  return false;
}

TEST_F(Relogio, ReinicioSemNovaCopiaNaoFechaOCaixa) {
  gNovasCopias = 0;
  DefinirNovaCopia(NovaCopiaQueFalha);
  Abrir();
  Volta();
  PedirReinicio();
  Volta();
  EXPECT_EQ(gNovasCopias, 1);
  EXPECT_FALSE(plat::app::Terminated());
  EXPECT_EQ(TFormVendaTeste::ContadorTique(*venda), 1); // a volta acabou no pedido
  EXPECT_NE(ErrosFundo().find("reiniciar: a nova cópia do caixa não iniciou"), std::string::npos);
  Volta();
  EXPECT_EQ(gNovasCopias, 1);
  EXPECT_EQ(TFormVendaTeste::ContadorTique(*venda), 2);
  DefinirNovaCopia(nullptr);
}

// Cada painel aberto segura só os passos cuja tela ele ocupa: o reinício do suporte espera a tela quieta, o aviso
// de versão nova espera nada por cima da venda, a pergunta do aniversário espera também os painéis de trabalho
// fechados e a atualização quase tudo fechado. Uma janela só, cada painel aberto e fechado de novo.
TEST_F(Relogio, PainelAbertoSeguraSoOsPassosDaTelaQueOcupa) {
  struct Caso {
    const char *nome;
    TPainel *(*painel)(TFormVenda &); // nullptr: a cobrança na maquininha; o painel devolvido nullptr: nada
    bool reinicia, avisaVersao, pergunta, instala;
  };
  const std::vector<Caso> casos = {
      {"nada aberto", [](TFormVenda &) -> TPainel * { return nullptr; }, true, true, true, true},
      {"abertura", [](TFormVenda &v) -> TPainel * { return &v.Abertura; }, true, false, false, false},
      {"fechamento", [](TFormVenda &v) -> TPainel * { return &v.Fechamento; }, true, false, false, false},
      {"diálogo", [](TFormVenda &v) -> TPainel * { return &v.Modal; }, false, false, false, false},
      {"pagamento", [](TFormVenda &v) -> TPainel * { return &v.Pagto; }, false, false, false, false},
      {"cobrança", nullptr, true, false, false, false},
      {"sangria", [](TFormVenda &v) -> TPainel * { return &v.Sangria; }, true, true, false, false},
      {"configurações", [](TFormVenda &v) -> TPainel * { return &v.PainelConfig; }, true, true, false, false},
      {"busca", [](TFormVenda &v) -> TPainel * { return &v.Busca; }, true, true, false, false},
      {"pausadas", [](TFormVenda &v) -> TPainel * { return &v.Pausa; }, true, true, false, false},
      {"vendas do dia", [](TFormVenda &v) -> TPainel * { return &v.VDia; }, true, true, false, false},
      {"calculadora", [](TFormVenda &v) -> TPainel * { return &v.Calc; }, true, true, true, false},
      {"cadastro de cliente", [](TFormVenda &v) -> TPainel * { return &v.CadCliente; }, true, true, true, true},
      {"seletor de cliente", [](TFormVenda &v) -> TPainel * { return &v.ClientePick; }, true, true, true, false},
      {"puxar venda", [](TFormVenda &v) -> TPainel * { return &v.Puxar; }, true, true, true, false},
      {"atalhos", [](TFormVenda &v) -> TPainel * { return &v.Atalhos; }, true, true, true, false},
      {"troco", [](TFormVenda &v) -> TPainel * { return &v.Troco; }, true, true, true, false},
      {"cozinha", [](TFormVenda &v) -> TPainel * { return &v.Kds; }, true, true, true, true},
      {"salão", [](TFormVenda &v) -> TPainel * { return &v.Salao; }, true, true, true, false},
  };
  gNovasCopias = 0;
  DefinirNovaCopia(NovaCopiaQueFalha);
  SemServidor();
  TFormVenda &v = Abrir();
  const auto abrir = [&v](const Caso &c, bool aberto) {
    TPainel *p = c.painel ? c.painel(v) : nullptr;
    if (!c.painel)
      SimularCobranca(aberto ? 1 : 0);
    else if (p == &v.Modal && aberto)
      v.Modal.Abrir(TTipoModal::CancelarVenda, "Cancelar venda", "");
    else if (p == &v.Modal)
      v.Modal.Fechar();
    else if (p)
      p->Visivel = aberto;
  };
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.nome);
    abrir(c, true);
    // A atualização pede um conferidor com versão nova; aqui, o estado da tela que ela espera.
    EXPECT_EQ(v.LivreParaInstalar(), c.instala);

    TFormVendaTeste::Demo(v) = false;
    const int copias = gNovasCopias;
    PedirReinicio();
    Volta();
    EXPECT_EQ(gNovasCopias != copias, c.reinicia);
    TomarPedidoReinicio();

    // O aviso e a pergunta se pré-visualizam no modo demo, sem disco nem servidor.
    TFormVendaTeste::Demo(v) = true;
    TFormVendaTeste::DemoAtualiza(v) = true;
    v.NovaVersao.Versao.clear();
    v.NovaVersao.Fechar();
    Volta();
    EXPECT_EQ(v.NovaVersao.Aberto(), c.avisaVersao);
    TFormVendaTeste::DemoAtualiza(v) = false;
    v.NovaVersao.Fechar();

    v.Aniversario.PedidoDemo = true;
    v.Aniversario.Fechar();
    v.Aniversario.Proxima = 0;
    Volta();
    EXPECT_EQ(v.Aniversario.Aberto(), c.pergunta);
    v.Aniversario.PedidoDemo = false;
    v.Aniversario.Fechar();

    abrir(c, false);
  }
  DefinirNovaCopia(nullptr);
}

TEST_F(Relogio, FilaContadaACadaSeisVoltas) {
  // A idade dos arquivos vem do disco: o relógio de teste fica 2 min à frente da hora de verdade.
  plat::test_clock::Release();
  const plat::TDateTime real = plat::NowUtc();
  plat::test_clock::Freeze(10'000'000, real + 120.0 / 86400);
  const std::string fila = PastaFila();
  ASSERT_TRUE(plat::WriteFileAtomic(fila + "venda-1.json", "{}"));
  ASSERT_TRUE(plat::WriteFileAtomic(fila + "venda-2.json", "{}"));
  Abrir();
  Volta();
  EXPECT_EQ(TFormVendaTeste::VendasNaFila(*venda), 2);
  ASSERT_TRUE(plat::WriteFileAtomic(fila + "venda-3.json", "{}"));
  for (int i = 0; i < 5; ++i)
    Volta();
  EXPECT_EQ(TFormVendaTeste::VendasNaFila(*venda), 2); // o disco só é lido a cada 3 s
  Volta();
  EXPECT_EQ(TFormVendaTeste::VendasNaFila(*venda), 3);
}

} // namespace
