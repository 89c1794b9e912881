// O desenho da janela de login: fundo azul, cartão branco com sombra em duas camadas, campos e botão de pílula,
// botões de janela próprios e a tela de carga com as etapas e a barra que anda devagar.
#include "core/auth/ulogin.h"
#include "core/upaleta.h"
#include "core/upartida.h"
#include "core/utexto.h"
#include "core/uvigia.h"
#include "platform/files.h"

#include <algorithm>
#include <exception>

namespace {
// The track behind the loading bar uses the same colour as the second shadow layer.
constexpr TCor kSombra1 = 0x2D98D5, kSombra2 = 0x2B92CD, kTrilho = 0x2B92CD;
constexpr TCor kFundoCampo = 0xF0F8FD;
// The card size is fixed. GeometriaLogin centres it, and the shadow rectangles in Paint (372×516
// and 344×508) are sized against these same numbers.
constexpr int kLarguraCartao = 400, kAlturaCartao = 520;

// Shifts all four edges, turning a card-relative rectangle into window coordinates.
TRect Desloca(const TRect &r, int dx, int dy) {
  return {r.Left + dx, r.Top + dy, r.Right + dx, r.Bottom + dy};
}
// Converts position and size into edges, e.g. Ret(10, 20, 30, 40) = {10, 20, 40, 60}.
TRect Ret(int x, int y, int w, int h) {
  return {x, y, x + w, y + h};
}

// A pill shape: the radius is half the height, so a 48-high field gets radius 24, and the inner
// fill inset by 2 with radius 22 leaves a 2-pixel white rim.
void DesenharCampo(TCanvas &c, const TRect &r) {
  const int h = r.Bottom - r.Top;
  PreencherArredondado(c, r, h / 2, kBranco);
  PreencherArredondado(c, {r.Left + 2, r.Top + 2, r.Right - 2, r.Bottom - 2}, (h - 4) / 2, kFundoCampo);
}

// O olho do campo de senha: contorno em amêndoa e a pupila.
void DesenharOlho(TCanvas &c, const TRect &r, TCor cor) {
  // Two cubic curves from cx-11 to cx+11, bulging 8 pixels up and down, form the almond. The pupil
  // is a filled 7-pixel circle with no outline.
  const double cx = (r.Left + r.Right) / 2.0, cy = (r.Top + r.Bottom) / 2.0;
  BezierSuave(c, {{cx - 11, cy}, {cx - 6, cy - 8}, {cx + 6, cy - 8}, {cx + 11, cy}}, cor, 1.8);
  BezierSuave(c, {{cx - 11, cy}, {cx - 6, cy + 8}, {cx + 6, cy + 8}, {cx + 11, cy}}, cor, 1.8);
  ElipseSuave(c, cx - 3.5, cy - 3.5, cx + 3.5, cy + 3.5, cor, SemCor, 0);
}
} // namespace

// Paint and the mouse code both call this, so they agree on every rectangle. Example for an
// 800×700 window: the card is at x=200, y=max(8, 90)=90. The login field is at (232, 314), size
// 336×48, and Entrar is at (232, 474). The status sits at y 638 below the card, or with automatic
// entry it becomes a full-width band 90 high centred vertically.
TGeometriaLogin GeometriaLogin(int largura, int altura, bool entradaAutomatica) {
  TGeometriaLogin g;
  g.Fechar = Ret(largura - 36, 2, 32, 28);
  g.Minimizar = Ret(largura - 72, 2, 32, 28);
  const int x = (largura - kLarguraCartao) / 2;
  // The minimum of 8 keeps the card's top on screen when the window is shorter than the card.
  const int y = std::max(8, (altura - kAlturaCartao) / 2);
  g.Cartao = Ret(x, y, kLarguraCartao, kAlturaCartao);
  g.CampoLogin = Ret(x + 32, y + 224, 336, 48);
  g.EditLogin = Ret(g.CampoLogin.Left + 22, g.CampoLogin.Top + 14, 292, 22);
  g.CampoSenha = Ret(x + 32, y + 312, 336, 48);
  // A senha termina antes do olho (o olho fica em 282 dentro do campo).
  g.EditSenha = Ret(g.CampoSenha.Left + 22, g.CampoSenha.Top + 14, 256, 22);
  // The password edit ends at 22+256=278 inside the field, 4 pixels before this 40×40 eye box.
  g.Olho = Ret(g.CampoSenha.Left + 282, g.CampoSenha.Top + 4, 40, 40);
  g.Entrar = Ret(x + 32, y + 384, 336, 52);
  g.CartaoVisivel = !entradaAutomatica;
  g.Status = entradaAutomatica ? Ret(0, (altura - 90) / 2, largura, 90) : Ret(x, y + 548, kLarguraCartao, 90);
  return g;
}

// e climbs towards 100 as ticks grow: 0 ticks gives 0, 40 ticks give 50 and 360 ticks give 90. For
// stage 1 (band 12–62) at 40 ticks, p = 12 + 50*50/100 = 37. Stages outside 0–3 (hidden or
// finished) report 100.
int ProgressoCarga(int etapa, uint64_t ticksNaEtapa) {
  static const int de[] = {0, 12, 62, 82}, ate[] = {12, 62, 82, 96};
  if (etapa < 0 || etapa > 3)
    return 100;
  // Salta para o começo da faixa da etapa e se aproxima do fim sem chegar.
  const int64_t e = 100 - 4000 / (int64_t(std::min<uint64_t>(ticksNaEtapa, 1u << 30)) + 40);
  const int64_t p = de[etapa] + (ate[etapa] - de[etapa]) * e / 100;
  return int(std::min<int64_t>(p, ate[etapa]));
}

// The Christmas resource is tried first. If it is not Christmas or the resource doesn't load,
// natal_ is cleared so Paint uses the regular logo box. If neither logo loads, Logo stays empty
// and Paint skips it.
void TFormLogin::CarregarLogo() {
  natal_ = EhNatal();
  Logo.Clear();
  if (natal_ && CarregarLogoRecurso(Logo, "NATAL_LOGIN"))
    return;
  natal_ = false;
  const std::string icone = plat::ExecutableDir() + "icone.png";
  if (plat::FileExists(icone))
    Logo.LoadFromFile(icone); // sem logo quando não abre
}

// Only the button area is refreshed here, because mouse handling reads BotaoEntrar.Area. Paint
// sets it again on every paint.
void TFormLogin::Layout() {
  const TGeometriaLogin g = GeometriaLogin(Janela.Width(), Janela.Height(), EntradaAutomatica);
  BotaoEntrar.Area = g.Entrar;
  Janela.Invalidate();
}

void TFormLogin::Paint(TCanvas &c) {
  const int w = c.Width(), h = c.Height();
  // While a loading stage is showing (Etapa 0 or above), the loading screen replaces the whole
  // form.
  if (Etapa >= 0) {
    PintarCarga(c);
    return;
  }
  PreencherRetangulo(c, {0, 0, w, h}, kAzul);
  const TGeometriaLogin g = GeometriaLogin(w, h, EntradaAutomatica);
  if (g.CartaoVisivel) {
    const TRect &k = g.Cartao;
    // The shadow layers are drawn before the white card, so the card covers their top-left. The
    // first is offset 14/18, the second 28/28 and narrower.
    PreencherArredondado(c, Ret(k.Left + 14, k.Top + 18, 372, 516), 24, kSombra1);
    PreencherArredondado(c, Ret(k.Left + 28, k.Top + 28, 344, 508), 22, kSombra2);
    PreencherArredondado(c, k, 16, kBranco);
    if (!Logo.Empty()) {
      // The Christmas figure is taller (90×105) and starts higher (10) than the regular 80×80 logo
      // at 32.
      const TRect r = natal_ ? Ret(k.Left + 160, k.Top + 10, 90, 105) : Ret(k.Left + 160, k.Top + 32, 80, 80);
      c.DrawPicture(Logo, r.Left, r.Top, r.Right, r.Bottom);
    }
    DefinirFonte(c, 24, TEstiloFonte::Negrito, 0x000000);
    DesenharTexto(c, Desloca(Ret(0, 124, 400, 32), k.Left, k.Top), "Tarvio", TAlinha::Centro, false);
    DefinirFonte(c, 14, TEstiloFonte::Normal, 0x666666);
    DesenharTexto(c, Desloca(Ret(0, 156, 400, 20), k.Left, k.Top), "Frente de Caixa", TAlinha::Centro, false);
    DefinirFonte(c, 14, TEstiloFonte::Negrito, 0x333333);
    DesenharTextoQuebrado(c, Desloca(Ret(32, 200, 336, 20), k.Left, k.Top), "CPF ou e-mail", TAlinha::Esquerda);
    DesenharTextoQuebrado(c, Desloca(Ret(32, 288, 336, 20), k.Left, k.Top), "Senha", TAlinha::Esquerda);
    DesenharCampo(c, g.CampoLogin);
    CampoLogin.Paint(c, g.EditLogin);
    DesenharCampo(c, g.CampoSenha);
    CampoSenha.Paint(c, g.EditSenha);
    DesenharOlho(c, g.Olho, SenhaVisivel ? kAzul : 0x999999);
    BotaoEntrar.Area = g.Entrar;
    BotaoEntrar.Paint(c);
    DefinirFonte(c, 12, TEstiloFonte::Normal, 0x808080);
    DesenharTextoQuebrado(c, Desloca(Ret(32, 456, 336, 32), k.Left, k.Top),
                          "Use o mesmo login do seu sistema. Após entrar, os produtos são baixados para funcionar "
                          "offline.",
                          TAlinha::Centro);
  }
  DefinirFonte(c, 13, TEstiloFonte::Normal, kBranco);
  const TRect &s = g.Status;
  // With automatic entry the status is one centred line in the band. Otherwise it is wrapped text
  // under the card.
  if (EntradaAutomatica) {
    DesenharTexto(c, s, TextoStatus(), TAlinha::Centro, true);
  } else {
    DesenharTextoQuebrado(c, s, TextoStatus(), TAlinha::Centro);
  }
  // Botões da janela, no lugar dos do sistema.
  PreencherRetangulo(c, g.Minimizar, SobMinimizar ? 0x6DBAE6 : kAzul);
  PreencherRetangulo(c, g.Fechar, SobFechar ? 0xE7000B : kAzul);
  const double my = (g.Minimizar.Top + g.Minimizar.Bottom) / 2.0, mx = (g.Minimizar.Left + g.Minimizar.Right) / 2.0;
  LinhaSuave(c, mx - 5, my, mx + 5, my, kBranco, 1.2);
  const double fy = (g.Fechar.Top + g.Fechar.Bottom) / 2.0, fx = (g.Fechar.Left + g.Fechar.Right) / 2.0;
  LinhaSuave(c, fx - 5, fy - 5, fx + 5, fy + 5, kBranco, 1.2);
  LinhaSuave(c, fx - 5, fy + 5, fx + 5, fy - 5, kBranco, 1.2);
}

// Exceptions are caught and written to "erro-carga.txt" next to the executable, so a drawing
// failure never leaves the paint handler.
void TFormLogin::PintarCarga(TCanvas &c) {
  try {
    const int w = c.Width(), h = c.Height();
    PreencherRetangulo(c, {0, 0, w, h}, kAzul);
    const int x = w / 2;
    // Places the logo top: with h=600 it is 300-200=100, and with h=400 (half below 216) it is
    // fixed at 16.
    const int y = h / 2 < 216 ? 16 : h / 2 - 200;
    if (!Logo.Empty())
      c.DrawPicture(Logo, x - 44, y, x + 44, y + 88);
    DefinirFonte(c, 28, TEstiloFonte::Negrito, kBranco);
    DesenharTexto(c, {0, y + 100, w, y + 136}, "Tarvio", TAlinha::Centro, false);
    if (Etapa >= 0 && Etapa <= 3) {
      // Stages 0 and 1 both highlight the first item (products); stage 2 highlights clients and
      // stage 3 highlights releases.
      const int atual = Etapa <= 1 ? 0 : Etapa - 1;
      std::string itens[3] = {"Carregando produtos", "Carregando clientes", "Carregando liberações"};
      if (atual == 0 && !TextosEtapa[1].empty())
        itens[0] += " " + TextosEtapa[1];
      const std::string sep = "   ·   ";
      const TCor apagada = ClarearCor(kAzul, 0.3);
      // Mede cada pedaço na fonte que ele usa, para o conjunto ficar centrado.
      int larguras[5], total = 0;
      // Five pieces: items at even indices and separators at odd ones. i/2 maps an even index to
      // its item, and each piece is measured in the weight it will be drawn with.
      for (int i = 0; i < 5; ++i) {
        const bool item = i % 2 == 0;
        DefinirFonte(c, 18, item && i / 2 == atual ? TEstiloFonte::Negrito : TEstiloFonte::Normal, kBranco);
        larguras[i] = LarguraTexto(c, item ? itens[i / 2] : sep);
        total += larguras[i];
      }
      // Starting half the measured total left of centre makes the row centred even though one item
      // is bold.
      int px = x - total / 2;
      for (int i = 0; i < 5; ++i) {
        const bool item = i % 2 == 0, corrente = item && i / 2 == atual;
        DefinirFonte(c, 18, corrente ? TEstiloFonte::Negrito : TEstiloFonte::Normal, corrente ? kBranco : apagada);
        DesenharTexto(c, {px, y + 164, px + larguras[i] + 2, y + 164 + 26}, item ? itens[i / 2] : sep,
                      TAlinha::Esquerda, false);
        px += larguras[i];
      }
    } else if (Etapa == 4) {
      DefinirFonte(c, 18, TEstiloFonte::Semi, kBranco);
      DesenharTexto(c, {0, y + 160, w, y + 192}, "Tudo pronto", TAlinha::Centro, false);
    }
    // The track is 340 pixels wide and centred. The fill is 340*p/100 wide, e.g. p=37 gives 125,
    // and nothing is filled at 0.
    PreencherArredondado(c, {x - 170, y + 206, x + 170, y + 212}, 3, kTrilho);
    // Stage 4 forces a full bar. Otherwise the ticks since the stage began are Contador minus
    // ContadorEtapa.
    const int p = Etapa == 4 ? 100 : ProgressoCarga(Etapa, Contador - ContadorEtapa);
    const int barra = 340 * p / 100;
    if (barra > 0)
      PreencherArredondado(c, {x - 170, y + 206, x - 170 + barra, y + 212}, 3, kBranco);
  } catch (const std::exception &e) {
    plat::WriteFileAtomic(PastaDoExecutavel() + "erro-carga.txt", NomeClasse(e) + ": " + e.what());
  }
}
