/*
 * Runs the support-mode store chooser. The constructor folds each name once for searching and
 * connects the window's events to the methods here. Every change to Busca goes through Filtrar,
 * which rebuilds Visiveis, resets the selection and clamps the scroll. Keys, clicks and the wheel
 * then move Selecionada or Rolagem and request a repaint. The result is stored in Escolhida and
 * Fechada, which only Escolher and Cancelar set. Rows are indexes into Visiveis, and Visiveis
 * holds positions in Ids and Nomes, so every name lookup goes through it.
 */
#include "core/uescolha.h"

#include "core/ucampo.h"
#include "core/upaleta.h"
#include "core/utexto.h"
#include "core/uvigia.h"
#include "platform/clock.h"
#include "platform/text.h"

#include <algorithm>

namespace {
constexpr TCor kAzulClaro = 0xA9D6F0, kSelecao = 0xE3F2FB, kSobLinha = 0xF3F6F8, kCinzaTexto = 0x333333,
               kCinza = 0x808080, kCinzaClaro = 0xE4E7EA, kVerde = 0x2EAA5C;
// Two clicks on the same row within this many milliseconds count as a double click.
constexpr uint64_t kDuploCliqueMs = 500;
} // namespace

// One fixed layout shared by Paint, LinhaEm and the mouse handlers, so moving a part here also
// moves its hit area.
TGeometriaEscolha GeometriaEscolha() {
  TGeometriaEscolha g;
  g.Fechar = {kEscolhaLargura - 64, 20, kEscolhaLargura - 20, 64};
  g.Legenda = {36, 30, kEscolhaLargura - 72, 50};
  g.Pergunta = {36, 52, kEscolhaLargura - 36, 86};
  g.Nota = {36, 88, kEscolhaLargura - 36, 110};
  g.Busca = {36, 120, kEscolhaLargura - 36, 164};
  g.Contagem = {36, 172, kEscolhaLargura - 36, 192};
  g.Lista = {36, 198, kEscolhaLargura - 36, 508};
  g.Cancelar = {36, 526, 196, 574};
  g.Entrar = {208, 526, kEscolhaLargura - 36, 574};
  return g;
}

// Names and the search are folded the same way. Accents are removed before lowering because
// AsciiLower only changes ASCII letters.
std::string DobrarBusca(const std::string &texto) {
  return plat::AsciiLower(Aparar(SemAcento(texto)));
}

// An empty search keeps every store; otherwise a name matches when it contains the search
// anywhere. The indexes come back in ascending order.
std::vector<int> FiltrarLojas(const std::vector<std::string> &nomesDobrados, const std::string &buscaDobrada) {
  std::vector<int> r;
  r.reserve(nomesDobrados.size());
  for (size_t i = 0; i < nomesDobrados.size(); ++i)
    if (buscaDobrada.empty() || nomesDobrados[i].find(buscaDobrada) != std::string::npos)
      r.push_back(int(i));
  return r;
}

TFormEscolha::TFormEscolha(std::vector<std::string> ids, std::vector<std::string> nomes, std::string preselecionada)
    : Modal(kEscolhaLargura, kEscolhaAltura, kEscolhaRaio, "Tarvio"), Ids(std::move(ids)), Nomes(std::move(nomes)),
      Preselecionada(std::move(preselecionada)) {
  // Nomes is padded or cut to the length of Ids, so an index valid in one list is valid in the
  // other.
  Nomes.resize(Ids.size());
  dobrados_.reserve(Nomes.size());
  for (const std::string &n : Nomes)
    dobrados_.push_back(DobrarBusca(n));
  plat::Form &j = Modal.Window();
  Modal.OnPaint = [this](TCanvas &c) { Paint(c); };
  j.OnKeyDown = [this](int &vk, plat::ShiftState s) { KeyDown(vk, s); };
  j.OnKeyPress = [this](const std::string &ch) { KeyPress(ch); };
  j.OnMouseDown = [this](plat::MouseButton b, int x, int y, plat::ShiftState s) { MouseDown(b, x, y, s); };
  j.OnMouseMove = [this](int x, int y) { MouseMove(x, y); };
  j.OnMouseWheel = [this](int delta, int x, int y) { MouseWheel(delta, x, y); };
  j.OnClose = [this] { Cancelar(); };
  // With Busca still empty, this first filter lists every store and preselects this till's store
  // before the first paint.
  Filtrar();
}

void TFormEscolha::Filtrar() {
  const std::string busca = DobrarBusca(Busca);
  Visiveis = FiltrarLojas(dobrados_, busca);
  // The hover row is reset because row numbers now refer to a different list.
  Sob = -1;
  Selecionada = Visiveis.empty() ? -1 : 0;
  // Only an empty search lets the preselected store win; any typed search selects the first match.
  if (busca.empty() && !Preselecionada.empty())
    for (size_t i = 0; i < Visiveis.size(); ++i)
      if (Ids[size_t(Visiveis[i])] == Preselecionada) {
        Selecionada = int(i);
        break;
      }
  // Clamped before MostrarSelecionada so a shorter list does not stay scrolled past its end.
  Rolagem = std::clamp(Rolagem, 0, RolagemMaxima());
  MostrarSelecionada();
  Modal.Window().Invalidate();
}

std::string TFormEscolha::TextoContagem() const {
  return Visiveis.size() == 1 ? "1 LOJA" : std::to_string(Visiveis.size()) + " LOJAS";
}

int TFormEscolha::RolagemMaxima() const {
  const TRect l = GeometriaEscolha().Lista;
  // The full list is rows times the 62-pixel step. With the 310-pixel area, 6 stores give 372 −
  // 310 = 62 pixels of scroll, and 5 or fewer give 0.
  return std::max(0, int(Visiveis.size()) * kPassoLoja - (l.Bottom - l.Top));
}

void TFormEscolha::MostrarSelecionada() {
  if (Selecionada < 0)
    return;
  const TRect l = GeometriaEscolha().Lista;
  // A row above the view scrolls up to its top; a row whose 56-pixel body extends below the view
  // scrolls just enough to show its bottom. Example: row 6 has top 372, so 372 + 56 − 310 gives
  // Rolagem 118.
  const int topo = Selecionada * kPassoLoja, altura = l.Bottom - l.Top;
  if (topo < Rolagem)
    Rolagem = topo;
  else if (topo + kLinhaLoja > Rolagem + altura)
    Rolagem = topo + kLinhaLoja - altura;
}

int TFormEscolha::LinhaEm(int x, int y) const {
  const TRect l = GeometriaEscolha().Lista;
  if (!Dentro(l, x, y))
    return -1;
  // The last 6 pixels of each step are a gap that hits no row. Example: with Rolagem 0 and y =
  // 258, the offset is 60, giving row 0 with remainder 60 ≥ 56, so the result is -1.
  const int deslocamento = y - l.Top + Rolagem;
  const int linha = deslocamento / kPassoLoja;
  if (deslocamento % kPassoLoja >= kLinhaLoja || linha >= int(Visiveis.size()))
    return -1;
  return linha;
}

void TFormEscolha::Escolher(int linha) {
  // Sem linha à vista (busca sem resultado) não há o que escolher: uma loja escondida nunca entra.
  if (linha < 0 || linha >= int(Visiveis.size()))
    return;
  Escolhida = Visiveis[size_t(linha)];
  Fechada = true;
}

void TFormEscolha::Cancelar() {
  Escolhida = -1;
  Fechada = true;
}

void TFormEscolha::Mover(int passos) {
  if (Visiveis.empty())
    return;
  // Clamped, so PageUp near the top stops at row 0 and Down on the last row stays put.
  Selecionada = std::clamp(Selecionada + passos, 0, int(Visiveis.size()) - 1);
  MostrarSelecionada();
  Modal.Window().Invalidate();
}

void TFormEscolha::KeyDown(int &vk, plat::ShiftState) {
  SinalDeVida("tecla " + std::to_string(vk));
  switch (vk) {
  case plat::VK_ESCAPE:
    Cancelar();
    break;
  case plat::VK_RETURN:
    Escolher(Selecionada);
    break;
  case plat::VK_UP:
    Mover(-1);
    break;
  case plat::VK_DOWN:
    Mover(1);
    break;
  case plat::VK_PRIOR:
    Mover(-6);
    break;
  case plat::VK_NEXT:
    Mover(6);
    break;
  case plat::VK_BACK:
    // Backspace on an empty search returns before vk = 0, so it is left unhandled.
    if (Busca.empty())
      return;
    TirarUltimoCaractere(Busca);
    Filtrar();
    break;
  default:
    return;
  }
  // Zeroing vk marks the key as handled; keys that are not handled return earlier and keep their
  // code.
  vk = 0;
}

void TFormEscolha::KeyPress(const std::string &ch) {
  // The limit counts bytes and is checked before appending, so typing stops adding once Busca
  // reaches 40 bytes.
  if (!CaractereImprimivel(ch) || Busca.size() >= kBuscaMaxBytes)
    return;
  Busca += ch;
  Filtrar();
}

void TFormEscolha::MouseDown(plat::MouseButton b, int x, int y, plat::ShiftState) {
  if (b != plat::MouseButton::Left)
    return;
  const TGeometriaEscolha g = GeometriaEscolha();
  // The close cross and the Cancelar button act like Escape.
  if (Dentro(g.Fechar, x, y) || Dentro(g.Cancelar, x, y)) {
    Cancelar();
    return;
  }
  if (Dentro(g.Entrar, x, y)) {
    // With nothing selected this does nothing, because Escolher rejects -1.
    Escolher(Selecionada);
    return;
  }
  const int linha = LinhaEm(x, y);
  if (linha < 0)
    return;
  const uint64_t agora = plat::GetTickCount64();
  // A double click needs the same row twice within 500 ms. After one is detected, the last row
  // resets to -1 so a third quick click starts a new pair.
  const bool duplo = linha == ultimaLinhaClicada_ && agora - ultimoClique_ <= kDuploCliqueMs;
  ultimaLinhaClicada_ = duplo ? -1 : linha;
  ultimoClique_ = agora;
  Selecionada = linha;
  Modal.Window().Invalidate();
  // The row is selected and repainted even when the double click then closes the chooser.
  if (duplo)
    Escolher(linha);
}

void TFormEscolha::MouseMove(int x, int y) {
  const TGeometriaEscolha g = GeometriaEscolha();
  const int linha = LinhaEm(x, y);
  if (linha != Sob) {
    Sob = linha;
    Modal.Window().Invalidate();
  }
  // Shows the hand cursor over rows and the three buttons; the gaps between rows keep the arrow.
  const bool mao = linha >= 0 || Dentro(g.Fechar, x, y) || Dentro(g.Cancelar, x, y) || Dentro(g.Entrar, x, y);
  Modal.Window().SetCursor(mao ? plat::Cursor::Hand : plat::Cursor::Arrow);
}

void TFormEscolha::MouseWheel(int delta, int, int) {
  // 120 por entalhe, positivo para cima.
  Rolagem = std::clamp(Rolagem - delta / 120 * kPassoLoja, 0, RolagemMaxima());
  Modal.Window().Invalidate();
}

void TFormEscolha::Paint(TCanvas &c) {
  const TGeometriaEscolha g = GeometriaEscolha();
  DefinirFonte(c, 22, TEstiloFonte::Normal, kCinza);
  DesenharTexto(c, g.Fechar, "×", TAlinha::Centro, false);
  DefinirFonte(c, 12, TEstiloFonte::Negrito, kAzul);
  DesenharTexto(c, g.Legenda, "MODO SUPORTE", TAlinha::Esquerda, true);
  DefinirFonte(c, 21, TEstiloFonte::Negrito, kCinzaTexto);
  DesenharTexto(c, g.Pergunta, "Em qual loja você vai entrar?", TAlinha::Esquerda, true);
  DefinirFonte(c, 13, TEstiloFonte::Normal, kCinza);
  DesenharTexto(c, g.Nota, "Você entra como suporte. Ao sair, a loja é solta.", TAlinha::Esquerda, true);

  PreencherArredondado(c, g.Busca, 22, kAzulClaro);
  // The search field is a 2-pixel light-blue ring: a white rounded fill inset by 2 inside the blue
  // one.
  const TRect dentro{g.Busca.Left + 2, g.Busca.Top + 2, g.Busca.Right - 2, g.Busca.Bottom - 2};
  PreencherArredondado(c, dentro, 20, 0xFFFFFF);
  const TRect texto{dentro.Left + 18, dentro.Top, dentro.Right - 18, dentro.Bottom};
  DefinirFonte(c, 16, TEstiloFonte::Normal, Busca.empty() ? 0x9A9A9A : kCinzaTexto);
  DesenharTexto(c, texto, Busca.empty() ? "Buscar loja…" : Busca, TAlinha::Esquerda, true);
  if (CursorVisivel()) {
    DefinirFonte(c, 16, TEstiloFonte::Normal, kCinzaTexto);
    // The font is set again so the width is measured in the text font and color, not the
    // placeholder's. The cursor follows the typed text but stops at the field's right edge when
    // the text is cut.
    const int x = texto.Left + (Busca.empty() ? 0 : std::min(LarguraTexto(c, Busca), texto.Right - texto.Left));
    DesenharCursor(c, x, texto, kCinzaTexto, 20);
  }

  DefinirFonte(c, 12, TEstiloFonte::Negrito, kCinza);
  DesenharTexto(c, g.Contagem, TextoContagem(), TAlinha::Esquerda, true);

  if (Visiveis.empty()) {
    DefinirFonte(c, 15, TEstiloFonte::Normal, kCinza);
    DesenharTextoQuebrado(c, {g.Lista.Left, g.Lista.Top + 24, g.Lista.Right, g.Lista.Top + 90},
                          "Nenhuma loja com “" + Busca + "”.", TAlinha::Centro);
  } else {
    // Só as linhas que aparecem: com milhares de lojas a pintura custa o mesmo que com dez.
    RecortarRetangulo(c, g.Lista.Left, g.Lista.Top, g.Lista.Right, g.Lista.Bottom);
    // Example: Rolagem 100 gives first row 1 and last row (100 + 310) / 62 = 6. Rows 1 to 6 are
    // painted, and the clip cuts the partly visible ones.
    const int primeira = Rolagem / kPassoLoja;
    const int ultima = std::min(int(Visiveis.size()) - 1, (Rolagem + g.Lista.Bottom - g.Lista.Top) / kPassoLoja);
    for (int linha = primeira; linha <= ultima; ++linha) {
      const int topo = g.Lista.Top + linha * kPassoLoja - Rolagem;
      const TRect r{g.Lista.Left, topo, g.Lista.Right, topo + kLinhaLoja};
      const size_t i = size_t(Visiveis[size_t(linha)]);
      const bool sel = linha == Selecionada;
      // A selected row is a solid blue fill; any other row is a 1-pixel outline around a body that
      // is white, or tinted when under the pointer.
      PreencherArredondado(c, r, 16, sel ? kAzul : linha == Sob ? kSobLinha : kCinzaClaro);
      if (!sel)
        PreencherArredondado(c, {r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1}, 15,
                             linha == Sob ? kSelecao : 0xFFFFFF);
      int direita = r.Right - 18;
      // This till's store gets a badge on the right, and its name is cut to end 8 pixels before
      // the badge.
      if (!Preselecionada.empty() && Ids[i] == Preselecionada) {
        const TRect selo{r.Right - 112, r.Top + 16, r.Right - 14, r.Bottom - 16};
        PreencherArredondado(c, selo, 12, sel ? 0xFFFFFF : kVerde);
        DefinirFonte(c, 11, TEstiloFonte::Negrito, sel ? kAzul : 0xFFFFFF);
        DesenharTexto(c, selo, "ESTE CAIXA", TAlinha::Centro, false);
        direita = selo.Left - 8;
      }
      DefinirFonte(c, 16, TEstiloFonte::Semi, sel ? 0xFFFFFF : kCinzaTexto);
      DesenharTexto(c, {r.Left + 18, r.Top, direita, r.Bottom}, Nomes[i], TAlinha::Esquerda, true);
    }
    SoltarRecorte(c);
  }

  PreencherArredondado(c, g.Cancelar, 24, kCinzaClaro);
  DefinirFonte(c, 16, TEstiloFonte::Negrito, kCinzaTexto);
  DesenharTexto(c, g.Cancelar, "Cancelar", TAlinha::Centro, false);
  // The Entrar button is drawn in a paler blue when nothing is selected.
  PreencherArredondado(c, g.Entrar, 24, Selecionada >= 0 ? kAzul : 0x96CDED);
  DefinirFonte(c, 16, TEstiloFonte::Negrito, 0xFFFFFF);
  DesenharTexto(c, g.Entrar, "Entrar na loja", TAlinha::Centro, false);
}
