/*
 * Implements the settings panel. Each change reads Config(), edits a copy and stores it with
 * DefinirConfig, and SalvarConfig writes it on the paths that end an action. Scale and printer
 * calls go through Ligacoes when those are filled in, and otherwise to the real device functions.
 * MouseDown maps a click to an item code with ItemEm and checks the open overlay (port choice,
 * printer list, brand list) before the page items. The typed speed stays a string until
 * VelocidadeConfig turns it into Config().Baud, falling back to 9600.
 */
#include "tools/uconfigpainel.h"

#include "core/uconfig.h"
#include "core/uvigia.h"
#include "devices/ubalanca.h"
#include "devices/ubalancaporta.h"
#include "devices/uimpressao.h"
#include "devices/uimpressoras.h"
#include "devices/upaginateste.h"
#include "platform/keys.h"
#include "platform/serial.h"

#include <algorithm>
#include <charconv>
#include <set>

namespace {

bool Digito(char c) {
  return c >= '0' && c <= '9';
}

// Ordem natural: os trechos de dígitos comparados pelo número (ttyUSB2 antes de ttyUSB10).
bool AntesNatural(const std::string &a, const std::string &b) {
  // Leading zeros are skipped, then the shorter digit run is the smaller number; runs of equal
  // length compare as text, which matches numeric order. Example: in "ttyUSB2" vs "ttyUSB10" the
  // runs "2" and "10" differ in length, so 2 comes first.
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (Digito(a[i]) && Digito(b[j])) {
      size_t fi = i, fj = j;
      while (fi < a.size() && a[fi] == '0')
        ++fi;
      while (fj < b.size() && b[fj] == '0')
        ++fj;
      size_t ei = fi, ej = fj;
      while (ei < a.size() && Digito(a[ei]))
        ++ei;
      while (ej < b.size() && Digito(b[ej]))
        ++ej;
      if (ei - fi != ej - fj)
        return ei - fi < ej - fj;
      const int c = a.compare(fi, ei - fi, b, fj, ej - fj);
      if (c != 0)
        return c < 0;
      i = ei;
      j = ej;
    } else {
      if (a[i] != b[j])
        return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
      ++i;
      ++j;
    }
  }
  // When only one string has run out, that one sorts first, so a prefix comes before its
  // extensions.
  if ((i < a.size()) != (j < b.size()))
    return i >= a.size();
  return a < b; // "ttyS01" e "ttyS1": nunca iguais para a ordenação
}

bool DeSerialPorNome(const std::string &p) {
  // rfind at position 0 checks only the prefix.
  return p.rfind("/dev/serial/", 0) == 0;
}

} // namespace

// kMarcas and kProtocolos are parallel: choosing brand line i stores protocol i.
const char *const TPainelConfig::kMarcas[4] = {"Toledo (Prix)", "Filizola", "Elgin / Urano", "Genérico (ASCII)"};
const char *const TPainelConfig::kProtocolos[4] = {"toledo", "filizola", "elgin_urano", "generico"};

// Drawing order of the toggles. n is the option AlternarOpcao flips, so screen order differs from
// the numbering.
const TPainelConfig::TChave TPainelConfig::kOrdemChaves[kChaves] = {
    {0, "Impressão ativa", "Os comprovantes saem na impressora.", "Nenhum comprovante sai na impressora."},
    {1, "Balança ativa", "O caixa lê o peso da balança.", "O peso não é lido."},
    {4, "Maquininha integrada", "O valor vai pra maquininha sozinho (Stone / Mercado Pago).",
     "Cartão e Pix cobrados na mão, como antes."},
    {3, "Diversos usa o peso", "Com peso no prato, o valor é o preço do quilo.", "O Diversos entra como 1 unidade."},
    {2, "Abrir com o sistema", "O Tarvio abre sozinho quando o computador liga.", "É preciso abrir o Tarvio na mão."},
};

std::vector<TPortaConfig> MontarPortasConfig(const std::vector<std::string> &portas,
                                             const std::vector<std::string> &descricoes) {
  // Empty paths and repeats are dropped, keeping the first occurrence and its description; a
  // missing or empty description falls back to the path itself.
  std::vector<TPortaConfig> r;
  std::set<std::string> vistas;
  for (size_t i = 0; i < portas.size(); ++i) {
    const std::string &p = portas[i];
    if (p.empty() || !vistas.insert(p).second)
      continue;
    r.push_back({p, i < descricoes.size() && !descricoes[i].empty() ? descricoes[i] : p});
  }
  std::stable_sort(r.begin(), r.end(), [](const TPortaConfig &a, const TPortaConfig &b) {
    const bool sa = DeSerialPorNome(a.Caminho), sb = DeSerialPorNome(b.Caminho);
    // a sorts first exactly when only b is a /dev/serial path; the stable sort keeps input order
    // among ties.
    if (sa != sb)
      return sb;
    return AntesNatural(a.Caminho, b.Caminho);
  });
  return r;
}

int VelocidadeConfig(const std::string &texto) {
  int v = 0;
  const auto r = std::from_chars(texto.data(), texto.data() + texto.size(), v);
  // from_chars must consume the whole text, so "9600x" or " 9600" also fall back to 9600, as does
  // any value IsStandardBaud rejects.
  if (texto.empty() || r.ec != std::errc() || r.ptr != texto.data() + texto.size() || !plat::IsStandardBaud(v))
    return 9600;
  return v;
}

bool LerInicioComWindows() {
  return InicioAutomaticoLigado();
}

bool GravarInicioComWindows(bool ligar, std::string &erro) {
  erro.clear();
  return ligar ? RegistrarInicioAutomatico(&erro) : RemoverInicioAutomatico(&erro);
}

// ---- o painel ----

void TPainelConfig::Abrir(const std::string &caixa) {
  // Resets messages, overlays, scrolling and hover, and rereads the speed, the autostart entry,
  // the printers and the ports, so the panel shows the machine's current state.
  Caixa = caixa;
  Visivel = true;
  MensagemImpressao.clear();
  ImpressaoOk = false;
  MensagemInicio.clear();
  Rolagem = 0;
  ListaImpressorasAberta = ListaMarcasAberta = EscolhaPortaAberta = EditandoBaud = false;
  ItemSobMouse = kNenhum;
  BaudTexto = std::to_string(Config().Baud);
  InicioComSistema = LerInicioComWindows();
  Impressoras.clear();
  if (Ligacoes.ListarImpressoras)
    Ligacoes.ListarImpressoras(Impressoras);
  else
    LerListaImpressoras(Impressoras);
  emUso_ = ImpressoraPadrao();
  CarregarPortasConfig();
}

void TPainelConfig::Fechar() {
  const bool estava = Visivel;
  Visivel = false;
  ListaImpressorasAberta = ListaMarcasAberta = EscolhaPortaAberta = EditandoBaud = false;
  // AoFechar fires only when the panel was visible, so repeated closes notify once.
  if (estava && AoFechar)
    AoFechar();
}

void TPainelConfig::CliqueFora() {
  if (EditandoBaud) {
    AplicarVelocidade();
    SalvarConfig();
    Alterou();
    return;
  }
  Fechar();
}

void TPainelConfig::Alterou() {
  if (AoAlterar)
    AoAlterar();
}

void TPainelConfig::Iniciar(const TConfig &c) {
  if (Ligacoes.IniciarBalanca)
    Ligacoes.IniciarBalanca(c.Porta, c.Baud);
  else
    IniciarBalanca(c.Porta, c.Baud);
}

void TPainelConfig::Parar() {
  if (Ligacoes.PararBalanca)
    Ligacoes.PararBalanca();
  else
    PararBalanca();
}

int TPainelConfig::Estado() const {
  // Uses the test's state when Ligacoes supplies one, else the real scale state as an int.
  return Ligacoes.EstadoBalanca ? Ligacoes.EstadoBalanca() : static_cast<int>(EstadoBalanca());
}

bool TPainelConfig::Conectada() const {
  const int e = Estado();
  return Config().BalancaAtiva && e != 0 && e != 1;
}

// Validates the text and writes back the value in effect, without saving to disk; callers follow
// with SalvarConfig.
void TPainelConfig::AplicarVelocidade() {
  EditandoBaud = false;
  TConfig c = Config();
  const int antes = c.Baud;
  c.Baud = VelocidadeConfig(BaudTexto);
  BaudTexto = std::to_string(c.Baud); // a caixa mostra o que vale, não o que foi recusado
  DefinirConfig(c);
  // Com a balança ligada, a velocidade nova vale já: é assim que se acerta a balança olhando o peso.
  if (c.BalancaAtiva && c.Baud != antes) {
    Iniciar(c);
  }
}

// Backspace changes only the speed text being edited. Escape closes the topmost open overlay, then
// leaves speed editing, and only then closes the panel.
bool TPainelConfig::KeyDown(int tecla) {
  switch (tecla) {
  case plat::VK_BACK:
    if (EditandoBaud && !BaudTexto.empty())
      BaudTexto.pop_back();
    return true;
  case plat::VK_RETURN:
    if (EditandoBaud) {
      AplicarVelocidade();
      SalvarConfig();
      Alterou();
    }
    return true;
  case plat::VK_ESCAPE:
    if (ListaImpressorasAberta)
      ListaImpressorasAberta = false;
    else if (ListaMarcasAberta)
      ListaMarcasAberta = false;
    else if (EscolhaPortaAberta)
      EscolhaPortaAberta = false;
    else if (EditandoBaud) {
      EditandoBaud = false;
      BaudTexto = std::to_string(Config().Baud); // o digitado não vale
    } else
      Fechar();
    return true;
  case plat::VK_UP:
    Rolagem = std::max(0, Rolagem - 60);
    return true;
  case plat::VK_DOWN:
    Rolagem += 60;
    return true;
  default:
    return false;
  }
}

void TPainelConfig::KeyPress(const std::string &caractere) {
  // One ASCII digit per key, up to 6 digits.
  if (EditandoBaud && caractere.size() == 1 && Digito(caractere[0]) && BaudTexto.size() < 6)
    BaudTexto += caractere;
}

bool TPainelConfig::MouseWheel(int delta) {
  // Integer division: deltas below 120 scroll nothing, and each full notch moves 60 px.
  Rolagem = std::max(0, Rolagem - (delta / 120) * 60);
  return true;
}

// Stores the cursor position and asks for a repaint only when the item under the cursor changed.
bool TPainelConfig::MouseMove(int x, int y) {
  MouseX = x;
  MouseY = y;
  const int item = ItemEm(x, y);
  const bool mudou = item != ItemSobMouse;
  ItemSobMouse = item;
  return mudou;
}

void TPainelConfig::AlternarOpcao(int n) {
  TConfig c = Config();
  // n follows kOrdemChaves[].n; any other value returns before saving. Toggling the scale also
  // starts or stops the reader, and option 2 changes the autostart entry instead of Config.
  switch (n) {
  case 0:
    c.ImpressoraAtiva = !c.ImpressoraAtiva;
    DefinirConfig(c);
    break;
  case 1:
    c.BalancaAtiva = !c.BalancaAtiva;
    DefinirConfig(c);
    if (c.BalancaAtiva)
      Iniciar(c);
    else
      Parar();
    break;
  case 2:
    MudouInicio(!InicioComSistema);
    break;
  case 3:
    c.UsaPeso = !c.UsaPeso;
    DefinirConfig(c);
    break;
  case 4:
    c.MaquininhaIntegrada = !c.MaquininhaIntegrada;
    DefinirConfig(c);
    break;
  default:
    return;
  }
  SalvarConfig();
  Alterou();
}

void TPainelConfig::MudouInicio(bool ligar) {
  std::string erro;
  const bool ok = GravarInicioComWindows(ligar, erro);
  // A chave mostra o que ficou no disco, nunca o pedido: uma falha não passa por sucesso.
  InicioComSistema = LerInicioComWindows();
  if (ok && InicioComSistema == ligar) {
    MensagemInicio.clear();
    return;
  }
  // When the call failed without giving a reason, or succeeded but the entry did not change, a
  // generic reason fills the message, which is also logged.
  if (erro.empty())
    erro = "a entrada não ficou como pedido";
  MensagemInicio = "Não consegui mudar a partida automática: " + erro + ".";
  RegistrarEvento(MensagemInicio, true);
}

void TPainelConfig::TestarImpressao() {
  const TConfig c = Config();
  // Reads the printer name first, so the success text names the printer that got the job; in demo
  // mode nothing is sent.
  emUso_ = ImpressoraPadrao();
  if (Demo) {
    ImpressaoOk = false;
    MensagemImpressao = "Modo de exemplo: nada sai na impressora.";
    return;
  }
  std::string erro;
  if (::Imprimir(MontarTeste(c.Colunas, c.LetraAlta, c.ModoQr), erro)) {
    ImpressaoOk = true;
    MensagemImpressao = "✓ Teste enviado para \"" + emUso_ + "\". Confira se saiu o papel.";
  } else {
    ImpressaoOk = false;
    MensagemImpressao = erro;
  }
}

void TPainelConfig::CarregarPortasConfig() {
  std::vector<std::string> descricoes;
  // The same call that lists the ports fills the descriptions, so both vectors line up by index.
  const std::vector<std::string> portas =
      Ligacoes.ListarPortas ? Ligacoes.ListarPortas(&descricoes) : ListarPortasSeriais(&descricoes);
  Portas = MontarPortasConfig(portas, descricoes);
}

// Choosing a port also validates the typed speed, turns the scale on, saves and starts the reader
// at once.
void TPainelConfig::EscolherPorta(const TPortaConfig &porta) {
  TConfig c = Config();
  c.Porta = porta.Caminho; // como a lista deu: é o caminho que o leitor abre
  c.Baud = VelocidadeConfig(BaudTexto);
  c.BalancaAtiva = true;
  BaudTexto = std::to_string(c.Baud);
  EditandoBaud = false;
  DefinirConfig(c);
  SalvarConfig();
  Iniciar(c);
  Alterou();
}

void TPainelConfig::MouseDown(int x, int y) {
  const int item = ItemEm(x, y);
  // c is read once here and read again after calls that change Config themselves, so the edits
  // below do not overwrite theirs.
  TConfig c = Config();
  if (EscolhaPortaAberta) {
    if (item == kCancelarPorta) {
      EscolhaPortaAberta = false;
    } else if (item >= kLinhaPorta && item < kLinhaPorta + static_cast<int>(Portas.size())) {
      EscolhaPortaAberta = false;
      EscolherPorta(Portas[static_cast<size_t>(item - kLinhaPorta)]);
    }
  } else if (ListaImpressorasAberta) {
    ListaImpressorasAberta = false;
    if (item >= kLinhaImpressora && item <= kLinhaImpressora + static_cast<int>(Impressoras.size())) {
      const int i = item - kLinhaImpressora;
      c.ImpressoraNome = i == 0 ? std::string() : Impressoras[static_cast<size_t>(i - 1)];
      DefinirConfig(c);
      emUso_ = ImpressoraPadrao();
    }
  } else if (ListaMarcasAberta) {
    ListaMarcasAberta = false;
    if (item >= kLinhaMarca && item < kLinhaMarca + 4) {
      c.Protocolo = kProtocolos[item - kLinhaMarca];
      DefinirConfig(c);
      DefinirProtocoloBalanca(c.Protocolo);
    }
  } else {
    // Clicking anything except the speed box applies the typed speed first.
    if (EditandoBaud && item != kVelocidade) {
      AplicarVelocidade();
      c = Config();
    }
    if (item >= kChave && item < kChave + kChaves) {
      AlternarOpcao(kOrdemChaves[item - kChave].n);
      c = Config();
    } else if (item >= kLargura && item < kLargura + 3) {
      static const int colunas[] = {32, 48, 42};
      c.Colunas = colunas[item - kLargura];
      DefinirConfig(c);
    } else if (item >= kQr && item < kQr + 3) {
      static const char *const modos[] = {"nativo", "bematech", "imagem"};
      c.ModoQr = modos[item - kQr];
      DefinirConfig(c);
    } else if (item >= kLetra && item < kLetra + 2) {
      c.LetraAlta = item == kLetra + 1;
      DefinirConfig(c);
    } else if (item == kMarca) {
      ListaMarcasAberta = true;
    } else if (item == kImpressora) {
      ListaImpressorasAberta = true;
    } else if (item == kTestar) {
      TestarImpressao();
    } else if (item == kVelocidade) {
      EditandoBaud = true;
    } else if (item == kBotaoBalanca) {
      // The same button disconnects when Conectada is true; otherwise it reloads the ports and
      // opens the port choice.
      if (Conectada()) {
        c.BalancaAtiva = false;
        DefinirConfig(c);
        Parar();
      } else {
        CarregarPortasConfig();
        EscolhaPortaAberta = true;
      }
    }
  }
  // Every click saves, even one that changed nothing. Hover is recomputed because an overlay may
  // have opened or closed under the cursor.
  SalvarConfig();
  ItemSobMouse = ItemEm(x, y);
}
