// O painel de configurações: a ordem do Esc, a velocidade digitada, cada chave e escolha com o que ela grava e o
// que faz, as duas caras do botão da balança, a lista de portas e a partida automática que não muda.
#include "core/uconfig.h"
#include "core/udesenho.h"
#include "devices/uimpressao.h"
#include "devices/upaginateste.h"
#include "platform/app.h"
#include "platform/canvas.h"
#include "platform/files.h"
#include "platform/keys.h"
#include "platform/spooler.h"
#include "tests/comum/pasta_dados_teste.h"
#include "tools/uconfigpainel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <unistd.h>

namespace {

using P = TPainelConfig;

// ---- lista de portas ----

TEST(PortasConfig, CaminhosComoVieramUmaVezEmOrdemNatural) {
  // Each case feeds raw port paths plus optional descriptions, and expects the paths and labels in
  // the final order. An empty descriptions list gives labels equal to the paths.
  struct Caso {
    const char *nome;
    std::vector<std::string> portas, descricoes;
    std::vector<std::string> caminhos, rotulos;
  };
  // Both by-id links are described as pointing at /dev/ttyUSB0. The expected order puts id2 before
  // id1 because "usb-FTDI" sorts before "usb-Prolific", and both come after the plain tty ports.
  const std::string id1 = "/dev/serial/by-id/usb-Prolific_PL2303-if00-port0";
  const std::string id2 = "/dev/serial/by-id/usb-FTDI_FT232R_A1-if00-port0";
  const std::vector<Caso> casos = {
      {"nenhuma porta", {}, {}, {}, {}},
      {"ttyUSB2 antes de ttyUSB10, ttyS0 antes de ttyUSB",
       {"/dev/ttyUSB10", "/dev/ttyUSB2", "/dev/ttyS0"},
       {},
       {"/dev/ttyS0", "/dev/ttyUSB2", "/dev/ttyUSB10"},
       {"/dev/ttyS0", "/dev/ttyUSB2", "/dev/ttyUSB10"}},
      {"ttyS10 depois de ttyS9, e ACM com USB",
       {"/dev/ttyS10", "/dev/ttyS9", "/dev/ttyACM0", "/dev/ttyS1"},
       {},
       {"/dev/ttyACM0", "/dev/ttyS1", "/dev/ttyS9", "/dev/ttyS10"},
       {"/dev/ttyACM0", "/dev/ttyS1", "/dev/ttyS9", "/dev/ttyS10"}},
      {"dois nomes by-id do mesmo aparelho: cada um com o destino, depois das portas",
       {"/dev/ttyUSB0", id1, id2},
       {"/dev/ttyUSB0", id1 + " -> /dev/ttyUSB0", id2 + " -> /dev/ttyUSB0"},
       {"/dev/ttyUSB0", id2, id1},
       {"/dev/ttyUSB0", id2 + " -> /dev/ttyUSB0", id1 + " -> /dev/ttyUSB0"}},
      {"repetida e vazia entram uma vez só",
       {"/dev/ttyUSB1", "", "/dev/ttyUSB1"},
       {},
       {"/dev/ttyUSB1"},
       {"/dev/ttyUSB1"}},
      {"nada vira maiúscula, nem um COM3 que veio na lista",
       {"/dev/pts/7", "COM3", "/dev/ttyusb_balanca"},
       {},
       {"/dev/pts/7", "/dev/ttyusb_balanca", "COM3"},
       {"/dev/pts/7", "/dev/ttyusb_balanca", "COM3"}},
  };
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.nome);
    // MontarPortasConfig drops duplicates and empty paths and sorts with numbers compared as
    // numbers: ttyUSB2 before ttyUSB10, ttyS9 before ttyS10. Device families are ordered ACM, S,
    // USB, and the case of the text is left untouched.
    const std::vector<TPortaConfig> r = MontarPortasConfig(c.portas, c.descricoes);
    std::vector<std::string> caminhos, rotulos;
    for (const TPortaConfig &p : r) {
      caminhos.push_back(p.Caminho);
      rotulos.push_back(p.Rotulo);
    }
    EXPECT_EQ(caminhos, c.caminhos);
    EXPECT_EQ(rotulos, c.rotulos);
  }
}

// Only the eight standard rates pass through unchanged. Anything else maps to 9600, for example
// "09600" with a leading zero, "300", "-9600" or text.
TEST(PortasConfig, SoVelocidadesPadraoOResto9600) {
  const std::vector<std::pair<std::string, int>> casos = {
      {"1200", 1200},   {"2400", 2400},     {"4800", 4800}, {"9600", 9600},  {"19200", 19200}, {"38400", 38400},
      {"57600", 57600}, {"115200", 115200}, {"", 9600},     {"0", 9600},     {"7", 9600},      {"999999", 9600},
      {"09600", 9600},  {"300", 9600},      {"abc", 9600},  {"-9600", 9600},
  };
  for (const auto &[texto, esperado] : casos)
    EXPECT_EQ(VelocidadeConfig(texto), esperado) << '"' << texto << '"';
}

// ---- o painel ----

class PainelConfig : public ::testing::Test {
protected:
  // Declared first, so it is constructed before and destroyed after the spooler and the panel.
  TPastaDadosTeste pasta;
  // Records what the panel sends to print; tests compare Data() with MontarTeste and search
  // Calls() for the start call.
  plat::RecordingSpooler spooler;
  P p;
  // Filled by the Ligacoes callbacks as "iniciar <porta> <baud>" or "parar", so each test can
  // compare exactly which reader calls a click caused.
  std::vector<std::string> chamadas; // o que o painel pediu à balança
  // Returned by EstadoBalanca. The tests read 0 and 1 as disconnected, 2 as port open with nothing
  // arriving, 3 as data that isn't weight and 4 as receiving weight.
  int estado = 0;
  // ListarPortas returns this list and also copies it into the descriptions, so each label equals
  // its path.
  std::vector<std::string> portas;
  int alteracoes = 0, fechamentos = 0;

  void SetUp() override {
    plat::app::InitializeHeadless();
    // A cópia "config-pdv.ini" vai para a pasta do teste, não para a do executável.
    std::filesystem::create_directories(pasta.Raiz() + "/exe");
    // Points the config copy at pasta/exe/. The callback given a TBalancaAntiga returns false
    // here.
    DesviarConfig({pasta.Raiz() + "/exe/", [](TBalancaAntiga &) { return false; }});
    // Starts from defaults so a value set by an earlier test cannot leak into this one.
    DefinirConfig(TConfig{});
    TConfig c = Config();
    c.Baud = 2400;
    c.Porta = "COM3"; // o que um config.ini antigo deixou
    // Baud 2400 and port COM3 are the baseline several tests expect, for example "iniciar COM3
    // 2400" and BaudTexto "2400".
    DefinirConfig(c);
    DefinirSpoolerImpressao(&spooler);
    // Caixa is the destination the panel names when ImpressoraNome is empty, as the printer list
    // test checks after picking row 0.
    spooler.SetDestinations(
        {{"Caixa", "usb://EPSON/TM-T20", true, false}, {"Cozinha", "socket://10.0.0.9", false, false}});
    p.Ligacoes.IniciarBalanca = [this](const std::string &porta, int v) {
      chamadas.push_back("iniciar " + porta + " " + std::to_string(v));
    };
    p.Ligacoes.PararBalanca = [this] { chamadas.push_back("parar"); };
    p.Ligacoes.EstadoBalanca = [this] { return estado; };
    // Always reports a stable 1.25, which the panel draws as "1,250 kg" when the scale is
    // receiving weight.
    p.Ligacoes.PesoAtual = [](bool &estavel) {
      estavel = true;
      return 1.25;
    };
    p.Ligacoes.ListarImpressoras = [](std::vector<std::string> &l) { l = {"Caixa", "Cozinha"}; };
    p.Ligacoes.ListarPortas = [this](std::vector<std::string> *d) {
      if (d)
        *d = portas;
      return portas;
    };
    p.AoAlterar = [this] { ++alteracoes; };
    p.AoFechar = [this] { ++fechamentos; };
    // "007" is the register number, drawn as "Caixa 007".
    p.Abrir("007");
    // Retangulo and the mouse use the geometry of the last paint, so a paint is needed before the
    // first click.
    Pintar();
  }
  void TearDown() override {
    // Waits for the print queue to go idle before unhooking the spooler, so no pending test page
    // is still using it.
    EsperarImpressaoLivre();
    PararImpressao();
    DefinirSpoolerImpressao(nullptr);
    DefinirTextosDesenhados(nullptr);
    DesviarConfig({});
  }
  // A pintura guarda o tamanho que a geometria do mouse usa; devolve os textos desenhados.
  std::vector<std::string> Pintar() {
    std::vector<std::string> textos;
    // The panel appends every drawn text to this local vector. The hook is reset before returning
    // so it never points at a vector that no longer exists.
    DefinirTextosDesenhados(&textos);
    // A fixed 1280 × 800 size. The corner clicks at (1279, 797) rely on it to land inside the
    // panel but outside every item.
    auto c = plat::Canvas::Offscreen(1280, 800);
    p.Paint(*c, 1280, 800);
    DefinirTextosDesenhados(nullptr);
    return textos;
  }
  static bool Tem(const std::vector<std::string> &textos, const std::string &t) {
    return std::find(textos.begin(), textos.end(), t) != textos.end();
  }
  // Clica no meio do item como ele está na tela agora (rola até ele quando está fora da vista).
  void Clicar(int item) {
    TRect r = p.Retangulo(item);
    // An empty rectangle (Bottom <= Top) means the item is scrolled out of view. Each Down scrolls
    // 60 px and a repaint rebuilds the rectangles, for at most 40 tries.
    for (int i = 0; i < 40 && r.Bottom <= r.Top; ++i) {
      p.KeyDown(plat::VK_DOWN);
      Pintar();
      r = p.Retangulo(item);
    }
    ASSERT_GT(r.Bottom, r.Top) << "item " << item << " não aparece";
    p.MouseDown((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
    // Repaints after the click so the next Retangulo sees the panel as it is now.
    Pintar();
  }
  // '<' é o Backspace.
  void Digitar(const std::string &s) {
    for (char ch : s)
      if (ch == '<')
        EXPECT_TRUE(p.KeyDown(plat::VK_BACK));
      else
        p.KeyPress(std::string(1, ch));
  }
  // O que ficou no disco: uma carga nova do config.ini.
  TConfig Gravado() {
    // Keeps the in-memory config, reloads from disk to read what was written, then restores memory
    // so the check does not change the state under test.
    const TConfig agora = Config();
    CarregarConfig();
    const TConfig lido = Config();
    DefinirConfig(agora);
    return lido;
  }
  // The autostart entry lives under the test root, not under the real user's config folder.
  std::string Autostart() const { return pasta.Raiz() + "/config/autostart/tarvio.desktop"; }
};

TEST_F(PainelConfig, AbrirMostraOQueValeAgora) {
  EXPECT_TRUE(p.Visivel);
  // The box shows the current rate from config. The autostart switch starts off because no entry
  // exists yet.
  EXPECT_EQ(p.BaudTexto, "2400");
  EXPECT_EQ(p.Impressoras, (std::vector<std::string>{"Caixa", "Cozinha"}));
  EXPECT_FALSE(p.InicioComSistema);
  const auto textos = Pintar();
  for (const char *t : {"Configurações", "Impressora e balança", "Caixa 007", "Padrão do sistema", "● Pronta — Caixa",
                        "Impressão ativa", "Abrir com o sistema", "—", "○ Desconectada", "Conectar balança"})
    EXPECT_TRUE(Tem(textos, t)) << t;

  // With no printers reported, reopening the panel shows the empty-list message instead of a ready
  // line.
  p.Ligacoes.ListarImpressoras = [](std::vector<std::string> &l) { l.clear(); };
  p.Abrir("007");
  EXPECT_TRUE(Tem(Pintar(), "○ Nenhuma impressora encontrada no sistema"));
}

// O peso do prato só aparece com a balança ligada e mandando peso; desligada, sem porta ou com a porta muda, o
// último peso lido não fica na tela ao lado do estado.
TEST_F(PainelConfig, PesoSoComABalancaRecebendoPeso) {
  struct Caso {
    bool ativa;
    int estado;
    const char *peso;
  } casos[] = {
      {true, 4, "1,250 kg"}, {false, 0, "—"}, {false, 4, "—"}, {true, 0, "—"},
      {true, 1, "—"},        {true, 2, "—"},  {true, 3, "—"},
  };
  // Weight appears only in the first case: scale switched on and estado 4. Any other combination
  // draws "—".
  for (const Caso &k : casos) {
    SCOPED_TRACE(std::string(k.ativa ? "ligada" : "desligada") + ", estado " + std::to_string(k.estado));
    TConfig c = Config();
    c.BalancaAtiva = k.ativa;
    DefinirConfig(c);
    estado = k.estado;
    const std::vector<std::string> textos = Pintar();
    EXPECT_TRUE(Tem(textos, k.peso));
    // Also checks that the stale weight is absent in every case but the first.
    EXPECT_EQ(Tem(textos, "1,250 kg"), std::string(k.peso) == "1,250 kg");
  }
}

TEST_F(PainelConfig, EscFechaUmaCoisaPorVezNaOrdem) {
  // All four layers are opened directly. EditandoBaud makes the typed "4800" go into the rate
  // text.
  p.ListaImpressorasAberta = p.ListaMarcasAberta = p.EscolhaPortaAberta = p.EditandoBaud = true;
  Digitar("4800");
  const std::vector<std::pair<const char *, std::function<bool()>>> ordem = {
      {"lista de impressoras", [&] { return p.ListaImpressorasAberta; }},
      {"lista de marcas", [&] { return p.ListaMarcasAberta; }},
      {"escolha da porta", [&] { return p.EscolhaPortaAberta; }},
      {"velocidade em edição", [&] { return p.EditandoBaud; }},
      {"o painel", [&] { return p.Visivel; }},
  };
  for (size_t i = 0; i < ordem.size(); ++i) {
    SCOPED_TRACE(ordem[i].first);
    EXPECT_TRUE(p.KeyDown(plat::VK_ESCAPE));
    EXPECT_FALSE(ordem[i].second());
    // Every layer later in the order must still be open after this Esc.
    for (size_t j = i + 1; j < ordem.size(); ++j)
      EXPECT_TRUE(ordem[j].second()) << ordem[j].first;
  }
  // O Esc da velocidade não aplica o digitado.
  EXPECT_EQ(Config().Baud, 2400);
  // Esc during editing restores the text to the saved rate rather than keeping "4800".
  EXPECT_EQ(p.BaudTexto, "2400");
  // AoFechar fires once, only for the last Esc that closes the panel.
  EXPECT_EQ(fechamentos, 1);
}

TEST_F(PainelConfig, TeclasRolagemESoDigitosNaVelocidade) {
  // F2 is not handled, so KeyDown returns false.
  EXPECT_FALSE(p.KeyDown(plat::VK_F1 + 1)); // o resto segue para a janela
  EXPECT_TRUE(p.KeyDown(plat::VK_UP));
  // Up at the top stays clamped at 0.
  EXPECT_EQ(p.Rolagem, 0);
  EXPECT_TRUE(p.KeyDown(plat::VK_DOWN));
  EXPECT_EQ(p.Rolagem, 60);
  // Wheel units halve into pixels: 120 is one 60 px step. From 60, +240 asks for -60, which clamps
  // to 0.
  EXPECT_TRUE(p.MouseWheel(240));
  EXPECT_EQ(p.Rolagem, 0);
  EXPECT_TRUE(p.MouseWheel(-120));
  EXPECT_EQ(p.Rolagem, 60);
  for (int i = 0; i < 100; ++i)
    p.MouseWheel(-120);
  // A hundred notches ask for 6000 px. The paint clamps Rolagem to the content height.
  Pintar(); // a pintura não deixa rolar além do fim da página
  EXPECT_LE(p.Rolagem, p.AlturaConteudo);

  // Outside edit mode, digit keys don't reach the rate text.
  Digitar("12"); // sem editar nada entra
  EXPECT_EQ(p.BaudTexto, "2400");
}

TEST_F(PainelConfig, VelocidadeDigitada) {
  enum Fim { Enter, Esc, CliqueNaPagina, CliqueFora, CliqueNaLargura, EscolhaDePorta };
  struct Caso {
    const char *nome;
    // Four Backspaces clear "2400". The "vazio" case uses six to show extra Backspaces on an empty
    // box are still consumed.
    int apagar; // Backspaces antes de digitar
    std::string digitos;
    Fim fim;
    int baud;
    bool aberto;
  };
  const std::vector<Caso> casos = {
      {"Enter aplica", 4, "19200", Enter, 19200, true},
      {"sete dígitos ficam seis: 115200", 4, "1152009", Enter, 115200, true},
      {"seis dígitos fora do padrão: 9600", 4, "999999", Enter, 9600, true},
      {"vazio: 9600", 6, "", Enter, 9600, true},
      {"zero: 9600", 4, "0", Enter, 9600, true},
      {"7: 9600", 4, "7", Enter, 9600, true},
      {"Backspace apaga o último", 4, "192000<", Enter, 19200, true},
      {"Esc não aplica", 4, "4800", Esc, 2400, true},
      {"clique noutro lugar do painel aplica", 4, "4800", CliqueNaPagina, 4800, true},
      {"clique à esquerda do painel aplica e não fecha", 4, "57600", CliqueFora, 57600, true},
      {"clique numa escolha aplica e escolhe", 4, "38400", CliqueNaLargura, 38400, true},
      {"a escolha da porta leva a velocidade digitada", 4, "4800", EscolhaDePorta, 4800, true},
      {"a escolha da porta com velocidade inválida leva 9600", 4, "12345", EscolhaDePorta, 9600, true},
  };
  // One port, so the port-choice case picks row 0, "/dev/pts/3".
  portas = {"/dev/pts/3"};
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.nome);
    TConfig cfg = Config();
    cfg.Baud = 2400;
    cfg.Colunas = 48;
    DefinirConfig(cfg);
    // Writes the baseline to disk so Gravado compares against a known file in every case.
    SalvarConfig();
    p.Abrir("007");
    Pintar();
    Clicar(P::kVelocidade);
    ASSERT_TRUE(p.EditandoVelocidade());
    for (int i = 0; i < c.apagar; ++i)
      EXPECT_TRUE(p.KeyDown(plat::VK_BACK));
    Digitar(c.digitos);
    // The box never holds more than six characters; the seventh digit of "1152009" is dropped.
    EXPECT_LE(p.BaudTexto.size(), 6u);
    switch (c.fim) {
    case Enter:
      p.KeyDown(plat::VK_RETURN);
      break;
    case Esc:
      p.KeyDown(plat::VK_ESCAPE);
      break;
    case CliqueNaPagina:
      // The bottom corner of the panel, inside it but on no item.
      p.MouseDown(1279, 799 - 2); // o canto de baixo do painel, fora de qualquer item
      break;
    case CliqueFora:
      p.CliqueFora();
      break;
    case CliqueNaLargura:
      // The click applies the typed rate and also selects width option 0, changing Colunas from 48
      // to 32.
      Clicar(P::kLargura + 0);
      EXPECT_EQ(Config().Colunas, 32);
      break;
    case EscolhaDePorta:
      // Esc keeps the old rate. The port choice then reads BaudTexto through the standard-rate
      // rule, so "12345" becomes 9600.
      p.KeyDown(plat::VK_ESCAPE); // sai da edição sem aplicar: a escolha da porta leva o texto
      p.BaudTexto = c.digitos.substr(0, 6);
      Clicar(P::kBotaoBalanca);
      Clicar(P::kLinhaPorta + 0);
      EXPECT_EQ(Config().Porta, "/dev/pts/3");
      break;
    }
    EXPECT_FALSE(p.EditandoVelocidade());
    EXPECT_EQ(p.Visivel, c.aberto);
    EXPECT_EQ(Config().Baud, c.baud);
    EXPECT_EQ(Gravado().Baud, c.baud);
    // After applying, the box shows the rate that was normalized and saved.
    EXPECT_EQ(p.BaudTexto, std::to_string(c.baud)); // a caixa mostra o que vale
  }
}

// Com a balança ligada, a velocidade nova vale na hora (é olhando o peso que se acerta a velocidade); a mesma
// velocidade, ou a balança desligada, não mexe no leitor.
TEST_F(PainelConfig, VelocidadeNovaValeJaComABalancaLigada) {
  struct Caso {
    bool ativa;
    std::string digitos;
    std::vector<std::string> esperado;
  };
  const std::vector<Caso> casos = {
      {true, "4800", {"iniciar COM3 4800"}},
      {true, "2400", {}},
      {true, "7", {"iniciar COM3 9600"}},
      {false, "4800", {}},
  };
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.digitos + (c.ativa ? " ligada" : " desligada"));
    TConfig cfg = Config();
    cfg.BalancaAtiva = c.ativa;
    cfg.Baud = 2400;
    DefinirConfig(cfg);
    p.Abrir("007");
    Pintar();
    Clicar(P::kVelocidade);
    // Six Backspaces clear any six-digit text before typing.
    Digitar("<<<<<<" + c.digitos);
    // Cleared after the click into edit mode, so only Enter's effect is compared.
    chamadas.clear();
    p.KeyDown(plat::VK_RETURN);
    EXPECT_EQ(chamadas, c.esperado);
  }
}

TEST_F(PainelConfig, CadaChaveGravaEFazOQueDiz) {
  struct Caso {
    int desenhada;
    std::function<bool(const TConfig &)> valor;
    std::vector<std::string> efeitoLigando, efeitoDesligando;
  };
  // Indexes follow kOrdemChaves. Only the scale switch (1) touches the reader, starting it with
  // COM3 2400 and stopping it when switched off.
  const std::vector<Caso> casos = {
      {0, [](const TConfig &c) { return c.ImpressoraAtiva; }, {}, {}},
      {1, [](const TConfig &c) { return c.BalancaAtiva; }, {"iniciar COM3 2400"}, {"parar"}},
      {2, [](const TConfig &c) { return c.MaquininhaIntegrada; }, {}, {}},
      {3, [](const TConfig &c) { return c.UsaPeso; }, {}, {}},
  };
  for (const Caso &c : casos) {
    SCOPED_TRACE(P::kOrdemChaves[c.desenhada].Rotulo);
    // Two passes toggle each switch one way and back, checking before each click that the drawn
    // label matches the current value.
    for (int vez = 0; vez < 2; ++vez) {
      const bool antes = c.valor(Config());
      chamadas.clear();
      const int alteracoesAntes = alteracoes;
      const auto textosAntes = Pintar();
      EXPECT_TRUE(
          Tem(textosAntes, antes ? P::kOrdemChaves[c.desenhada].Ligada : P::kOrdemChaves[c.desenhada].Desligada));
      Clicar(P::kChave + c.desenhada);
      EXPECT_EQ(c.valor(Config()), !antes);
      EXPECT_EQ(c.valor(Gravado()), !antes);
      EXPECT_EQ(chamadas, antes ? c.efeitoDesligando : c.efeitoLigando);
      EXPECT_GT(alteracoes, alteracoesAntes);
    }
  }
}

TEST_F(PainelConfig, PartidaComOSistemaLigaEDesligaAEntrada) {
  ASSERT_FALSE(plat::FileExists(Autostart()));
  // Switch 4 is start with the system. Turning it on writes the entry file with the exec line for
  // this executable.
  Clicar(P::kChave + 4);
  EXPECT_TRUE(p.InicioComSistema);
  std::string texto;
  ASSERT_TRUE(plat::ReadFile(Autostart(), texto));
  EXPECT_NE(texto.find(LinhaExecAutostart(plat::ExecutablePath())), std::string::npos);
  EXPECT_TRUE(Tem(Pintar(), "O Tarvio abre sozinho quando o computador liga."));

  Clicar(P::kChave + 4);
  EXPECT_FALSE(p.InicioComSistema);
  EXPECT_FALSE(plat::FileExists(Autostart()));
  EXPECT_TRUE(p.MensagemInicio.empty());

  // Uma entrada escondida pela sessão conta como desligada; ligar a escreve de novo, sem o Hidden.
  plat::ForceDirectories(pasta.Raiz() + "/config/autostart");
  // An entry marked Hidden=true is read as off. Turning it on rewrites the file without that line.
  plat::WriteFileAtomic(Autostart(), "[Desktop Entry]\nType=Application\nHidden=true\n");
  p.Abrir("007");
  EXPECT_FALSE(p.InicioComSistema);
  Pintar();
  Clicar(P::kChave + 4);
  EXPECT_TRUE(p.InicioComSistema);
  EXPECT_TRUE(LerInicioComWindows());
}

TEST_F(PainelConfig, PartidaQueNaoMudaMostraOQueFicouEAvisa) {
  namespace fs = std::filesystem;
  const std::string pastaAutostart = pasta.Raiz() + "/config/autostart";
  // Root ignores permission bits, so for root a plain file takes the folder's place to make the
  // write fail.
  const bool root = geteuid() == 0;
  // Ligar sem poder gravar: um usuário comum numa pasta só de leitura; root passa por cima de permissões, então
  // para ele um arquivo ocupa o lugar da pasta.
  fs::create_directories(pasta.Raiz() + "/config");
  if (root) {
    plat::WriteFileAtomic(pastaAutostart, "não é pasta");
  } else {
    fs::create_directories(pastaAutostart);
    // Read and execute only: the folder can be listed but no entry can be created in it.
    fs::permissions(pastaAutostart, fs::perms::owner_read | fs::perms::owner_exec);
  }
  p.Abrir("007");
  Pintar();
  Clicar(P::kChave + 4);
  // The switch shows the state that resulted, not the one asked for.
  EXPECT_FALSE(p.InicioComSistema); // o que ficou, não o pedido
  // rfind with position 0 checks that the message starts with this prefix.
  EXPECT_EQ(p.MensagemInicio.rfind("Não consegui mudar a partida automática: ", 0), 0u) << p.MensagemInicio;
  EXPECT_EQ(p.MensagemInicio.back(), '.');
  const auto textos = Pintar();
  EXPECT_TRUE(Tem(textos, "É preciso abrir o Tarvio na mão."));
  EXPECT_TRUE(Tem(textos, p.MensagemInicio));
  // Um Abrir limpa o aviso e lê de novo.
  p.Abrir("007");
  EXPECT_TRUE(p.MensagemInicio.empty());
  if (root) {
    fs::remove(pastaAutostart);
    return; // apagar uma entrada, root sempre consegue
  }
  // Desligar sem poder apagar: a entrada existe numa pasta só de leitura.
  fs::permissions(pastaAutostart, fs::perms::owner_all);
  plat::WriteFileAtomic(Autostart(), "[Desktop Entry]\nType=Application\n");
  fs::permissions(pastaAutostart, fs::perms::owner_read | fs::perms::owner_exec);
  p.Abrir("007");
  ASSERT_TRUE(p.InicioComSistema);
  Pintar();
  Clicar(P::kChave + 4);
  EXPECT_TRUE(p.InicioComSistema);
  EXPECT_FALSE(p.MensagemInicio.empty());
  // Restores full permission so the folder is not left read-only.
  fs::permissions(pastaAutostart, fs::perms::owner_all);
}

TEST_F(PainelConfig, EscolhasDoPapelGravam) {
  struct Caso {
    int item;
    std::function<std::string(const TConfig &)> valor;
    std::string esperado;
  };
  const auto col = [](const TConfig &c) { return std::to_string(c.Colunas); };
  const auto qr = [](const TConfig &c) { return c.ModoQr; };
  const auto letra = [](const TConfig &c) { return std::string(c.LetraAlta ? "alta" : "normal"); };
  const std::vector<Caso> casos = {
      {P::kLargura + 0, col, "32"},   {P::kLargura + 2, col, "42"},     {P::kLargura + 1, col, "48"},
      {P::kQr + 0, qr, "nativo"},     {P::kQr + 1, qr, "bematech"},     {P::kQr + 2, qr, "imagem"},
      {P::kLetra + 1, letra, "alta"}, {P::kLetra + 0, letra, "normal"},
  };
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.item);
    Clicar(c.item);
    EXPECT_EQ(c.valor(Config()), c.esperado);
    EXPECT_EQ(c.valor(Gravado()), c.esperado);
  }
}

TEST_F(PainelConfig, ListasDeImpressorasEDeMarcas) {
  // Row 0 of the printer list is the system default, so with {"Caixa", "Cozinha"} row 2 is
  // Cozinha.
  Clicar(P::kImpressora);
  ASSERT_TRUE(p.ListaImpressorasAberta);
  // The page under the open list keeps its rectangles.
  EXPECT_EQ(p.Retangulo(P::kChave + 0).Bottom > 0, true); // a página continua debaixo
  Clicar(P::kLinhaImpressora + 2);
  EXPECT_FALSE(p.ListaImpressorasAberta);
  EXPECT_EQ(Config().ImpressoraNome, "Cozinha");
  EXPECT_EQ(Gravado().ImpressoraNome, "Cozinha");
  EXPECT_TRUE(Tem(Pintar(), "● Pronta — Cozinha"));

  // Um clique fora das linhas só fecha.
  Clicar(P::kImpressora);
  const TConfig antes = Config();
  // A click outside the rows only closes the list; the QR mode under it must stay the same.
  p.MouseDown(1279, 797);
  EXPECT_FALSE(p.ListaImpressorasAberta);
  EXPECT_EQ(Config().ImpressoraNome, "Cozinha");
  EXPECT_EQ(Config().ModoQr, antes.ModoQr);

  Clicar(P::kImpressora);
  Clicar(P::kLinhaImpressora + 0);
  // Row 0 saves an empty name, and the panel then shows the default destination.
  EXPECT_EQ(Gravado().ImpressoraNome, "");
  EXPECT_TRUE(Tem(Pintar(), "● Pronta — Caixa")); // a padrão do CUPS

  const char *const protocolos[] = {"toledo", "filizola", "elgin_urano", "generico"};
  // Brands are picked in the order 3, 1, 2, 0, so each pick changes the saved protocol from the
  // one before.
  for (int i : {3, 1, 2, 0}) {
    Clicar(P::kMarca);
    ASSERT_TRUE(p.ListaMarcasAberta);
    Clicar(P::kLinhaMarca + i);
    EXPECT_FALSE(p.ListaMarcasAberta);
    EXPECT_EQ(Gravado().Protocolo, protocolos[i]);
    EXPECT_TRUE(Tem(Pintar(), P::kMarcas[i]));
  }
}

TEST_F(PainelConfig, BotaoDaBalancaPelasDuasCaras) {
  struct Caso {
    bool ativa;
    int estado;
    bool desconectar;
  };
  // "Desconectar" shows only with the scale on and estado 2 or higher. Any other case opens the
  // port choice without calling the reader.
  const std::vector<Caso> casos = {
      {true, 0, false}, {true, 1, false},  {true, 2, true},   {true, 3, true},
      {true, 4, true},  {false, 4, false}, {false, 2, false},
  };
  // Indexed by estado, the same 0–4 meaning the fixture's estado uses.
  const char *const linhas[] = {
      "○ Desconectada", "○ Desconectada",
      "● Porta aberta, mas nada chega. Confira se é a porta da balança e se ela está ligada.",
      "● Porta aberta, mas o que chega não é peso. Pode ser a porta da impressora, ou a marca/velocidade errada.",
      "● Conectada · recebendo peso"};
  // Given unsorted. After the natural sort /dev/ttyUSB2 comes first, which the port choice must
  // draw.
  portas = {"/dev/ttyUSB10", "/dev/ttyUSB2"};
  for (const Caso &c : casos) {
    SCOPED_TRACE(std::to_string(c.ativa) + " estado " + std::to_string(c.estado));
    TConfig cfg = Config();
    cfg.BalancaAtiva = c.ativa;
    DefinirConfig(cfg);
    estado = c.estado;
    chamadas.clear();
    p.Abrir("007");
    const auto textos = Pintar();
    EXPECT_TRUE(Tem(textos, c.desconectar ? "Desconectar" : "Conectar balança"));
    EXPECT_TRUE(Tem(textos, linhas[c.estado]));
    Clicar(P::kBotaoBalanca);
    if (c.desconectar) {
      EXPECT_FALSE(p.EscolhaPortaAberta);
      EXPECT_FALSE(Gravado().BalancaAtiva);
      EXPECT_EQ(chamadas, std::vector<std::string>{"parar"});
    } else {
      EXPECT_TRUE(p.EscolhaPortaAberta);
      EXPECT_TRUE(chamadas.empty());
      EXPECT_TRUE(Tem(Pintar(), "/dev/ttyUSB2"));
      Clicar(P::kCancelarPorta);
      EXPECT_FALSE(p.EscolhaPortaAberta);
    }
  }
}

TEST_F(PainelConfig, EscolhaDaPortaGravaOCaminhoComoVeioELigaABalanca) {
  portas = {};
  Clicar(P::kBotaoBalanca);
  ASSERT_TRUE(p.EscolhaPortaAberta);
  EXPECT_TRUE(Tem(Pintar(), "Nenhuma porta encontrada."));
  Clicar(P::kCancelarPorta);

  // A lista é relida a cada "Conectar balança".
  portas = {"/dev/ttyUSB10", "/dev/ttyUSB2", "/dev/serial/by-id/usb-Toledo_Prix-if00"};
  TConfig cfg = Config();
  cfg.BalancaAtiva = false;
  DefinirConfig(cfg);
  Clicar(P::kBotaoBalanca);
  ASSERT_EQ(p.Portas.size(), 3u);
  ASSERT_TRUE(p.EscolhaPortaAberta);
  EXPECT_EQ(p.Portas[0].Caminho, "/dev/ttyUSB2");
  const int antes = alteracoes;
  Clicar(P::kLinhaPorta + 2);
  EXPECT_FALSE(p.EscolhaPortaAberta);
  const TConfig g = Gravado();
  EXPECT_EQ(g.Porta, "/dev/serial/by-id/usb-Toledo_Prix-if00");
  EXPECT_TRUE(g.BalancaAtiva);
  EXPECT_EQ(g.Baud, 2400);
  // The reader starts with the path exactly as listed and the rate kept from config.
  EXPECT_EQ(chamadas, std::vector<std::string>{"iniciar /dev/serial/by-id/usb-Toledo_Prix-if00 2400"});
  EXPECT_GT(alteracoes, antes);
}

TEST_F(PainelConfig, TesteDeImpressaoNaLarguraQrELetraEscolhidos) {
  Clicar(P::kLargura + 0);
  Clicar(P::kQr + 1);
  Clicar(P::kImpressora);
  Clicar(P::kLinhaImpressora + 2); // Cozinha
  Clicar(P::kTestar);
  EXPECT_TRUE(p.ImpressaoOk);
  EXPECT_EQ(p.MensagemImpressao, "✓ Teste enviado para \"Cozinha\". Confira se saiu o papel.");
  // The test page is built with the chosen width, letter and QR mode: 32 columns, normal letter,
  // bematech.
  EXPECT_EQ(spooler.Data(), MontarTeste(32, false, "bematech"));
  const auto calls = spooler.Calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "start Cozinha Tarvio"), calls.end());
  EXPECT_TRUE(Tem(Pintar(), p.MensagemImpressao));

  Clicar(P::kLetra + 1);
  Clicar(P::kQr + 2);
  Clicar(P::kLargura + 2);
  // A failed start makes ImpressaoOk false and leaves a message without the check mark.
  spooler.SetStartStatus(plat::SpoolStatus::Failed);
  Clicar(P::kTestar);
  EXPECT_FALSE(p.ImpressaoOk);
  EXPECT_FALSE(p.MensagemImpressao.empty());
  EXPECT_EQ(p.MensagemImpressao.find("✓"), std::string::npos);

  spooler.SetStartStatus(plat::SpoolStatus::Ok);
  Clicar(P::kTestar);
  EXPECT_EQ(spooler.Data(), MontarTeste(42, true, "imagem"));

  p.Abrir("007"); // a mensagem é de um teste só
  EXPECT_TRUE(p.MensagemImpressao.empty());
}

TEST_F(PainelConfig, MouseMostraOItemSobEle) {
  const TRect r = p.Retangulo(P::kTestar);
  // MouseMove returns true only when the hovered item changes. A second move inside the same
  // button returns false.
  EXPECT_TRUE(p.MouseMove(r.Left + 2, r.Top + 2));
  EXPECT_TRUE(p.SobreBotao());
  EXPECT_FALSE(p.MouseMove(r.Left + 3, r.Top + 2));
  EXPECT_TRUE(p.MouseMove(1279, 797));
  EXPECT_FALSE(p.SobreBotao());
  Pintar();
  // Com uma lista aberta só as linhas dela contam.
  Clicar(P::kMarca);
  // With the brand list open, moving over the test button does not hover it, whichever value
  // MouseMove returns.
  EXPECT_TRUE(p.MouseMove(r.Left + 2, r.Top + 2) || !p.SobreBotao());
  EXPECT_FALSE(p.SobreBotao());
}

} // namespace
