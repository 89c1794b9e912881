/*
 * A one-line text field keeps UTF-8 text in texto_, with byte offsets cursor_ for the caret and
 * ancora_ for the other end of the selection. All input goes through Filtrar, so the text holds
 * only whole UTF-8 sequences without control bytes, and Anterior and Proximo move by whole
 * characters. Every edit ends in Mudou, which calls AoMudar when it is set. Paint and MouseDown
 * turn byte offsets into pixels through TextoVisivel and PosVisivel, which show one '*' per
 * character when Mascarado, and Paint moves rolagem_ to keep the caret in view. TBotao and
 * PreencherArredondado draw pill-shaped buttons with smoothed corners.
 */
#include "core/ucampo.h"

#include "core/utexto.h"
#include "platform/app.h"

#include <algorithm>
#include <cmath>

namespace {
// UTF-8 continuation bytes have the form 10xxxxxx.
bool Continuacao(unsigned char b) {
  return (b & 0xC0) == 0x80;
}

// Só o que pode ficar numa linha: controles ASCII e DEL saem; UTF-8 inválido sai byte a byte.
std::string Filtrar(std::string_view t) {
  std::string r;
  size_t i = 0;
  while (i < t.size()) {
    const unsigned char b = static_cast<unsigned char>(t[i]);
    // Sequence length from the lead byte: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is 3, 11110xxx is
    // 4. Anything else, such as a stray continuation byte, gets 0 and is dropped. For example,
    // 0xC3 0xA9 is kept as one two-byte character.
    size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > t.size()) {
      ++i;
      continue;
    }
    bool ok = true;
    for (size_t k = 1; k < n; ++k)
      ok = ok && Continuacao(static_cast<unsigned char>(t[i + k]));
    if (ok && !(n == 1 && (b < 0x20 || b == 0x7F)))
      r.append(t.substr(i, n));
    // On a bad sequence only the lead byte is skipped, so the next byte is checked again as a
    // possible start.
    i += ok ? n : 1;
  }
  return r;
}

} // namespace

// Places the caret at the end with no selection and resets scrolling; Mudou fires even when the
// text did not change.
void TCampoTexto::DefinirTexto(std::string_view t) {
  texto_ = Filtrar(t);
  cursor_ = ancora_ = texto_.size();
  rolagem_ = 0;
  Mudou();
}

// The selection runs from the smaller to the larger offset, whichever way it was made.
std::string TCampoTexto::Selecionado() const {
  const size_t a = std::min(cursor_, ancora_), b = std::max(cursor_, ancora_);
  return texto_.substr(a, b - a);
}

void TCampoTexto::SelecionarTudo() {
  ancora_ = 0;
  cursor_ = texto_.size();
}

// Steps back over continuation bytes to the lead byte; at 0 it stays at 0.
size_t TCampoTexto::Anterior(size_t p) const {
  if (p == 0)
    return 0;
  --p;
  while (p > 0 && Continuacao(static_cast<unsigned char>(texto_[p])))
    --p;
  return p;
}

size_t TCampoTexto::Proximo(size_t p) const {
  if (p >= texto_.size())
    return texto_.size();
  ++p;
  while (p < texto_.size() && Continuacao(static_cast<unsigned char>(texto_[p])))
    ++p;
  return p;
}

// With estender the anchor stays put, so Shift plus movement grows or shrinks the selection.
void TCampoTexto::Mover(size_t para, bool estender) {
  cursor_ = para;
  if (!estender)
    ancora_ = para;
}

void TCampoTexto::Mudou() {
  if (AoMudar)
    AoMudar();
}

void TCampoTexto::ApagarSelecao() {
  const size_t a = std::min(cursor_, ancora_), b = std::max(cursor_, ancora_);
  texto_.erase(a, b - a);
  cursor_ = ancora_ = a;
}

void TCampoTexto::Inserir(std::string_view t) {
  std::string novo = Filtrar(t);
  // The limit counts characters, not bytes, and the selected characters are left out because they
  // will be replaced. For example, with MaxCaracteres 10 and 9 characters with no selection,
  // restam is 9, caber is 1, and pasting "ab" inserts only "a".
  const size_t restam = ContarCaracteres(texto_) - ContarCaracteres(Selecionado());
  if (restam >= MaxCaracteres)
    return;
  // Corta no limite sem partir um caractere.
  size_t caber = MaxCaracteres - restam, fim = 0;
  while (fim < novo.size() && caber > 0) {
    ++fim;
    while (fim < novo.size() && Continuacao(static_cast<unsigned char>(novo[fim])))
      ++fim;
    --caber;
  }
  novo.resize(fim);
  // When nothing fits but there is a selection, it is still deleted, the same as typing over it.
  if (novo.empty() && !TemSelecao())
    return;
  ApagarSelecao();
  texto_.insert(cursor_, novo);
  cursor_ = ancora_ = cursor_ + novo.size();
  Mudou();
}

void TCampoTexto::Colar() {
  Inserir(plat::ClipboardText());
}

bool TCampoTexto::KeyDown(int vk, plat::ShiftState s) {
  using namespace plat;
  if (!Focado)
    return false;
  switch (vk) {
  case VK_LEFT:
    // Left or Right without Shift on a selection collapses it to that edge instead of moving past
    // it.
    if (TemSelecao() && !s.shift)
      Mover(std::min(cursor_, ancora_), false);
    else
      Mover(Anterior(cursor_), s.shift);
    return true;
  case VK_RIGHT:
    if (TemSelecao() && !s.shift)
      Mover(std::max(cursor_, ancora_), false);
    else
      Mover(Proximo(cursor_), s.shift);
    return true;
  case VK_HOME:
    Mover(0, s.shift);
    return true;
  case VK_END:
    Mover(texto_.size(), s.shift);
    return true;
  case VK_BACK:
    // With no selection, the anchor moves one character back so the shared delete path removes it;
    // at offset 0 nothing is selected and Mudou does not fire.
    if (!TemSelecao())
      ancora_ = Anterior(cursor_);
    if (TemSelecao()) {
      ApagarSelecao();
      Mudou();
    }
    return true;
  case VK_DELETE:
    // Shift+Delete with a selection works as a cut, but a masked field copies nothing.
    if (s.shift && !Mascarado && TemSelecao())
      SetClipboardText(Selecionado());
    if (!TemSelecao())
      ancora_ = Proximo(cursor_);
    if (TemSelecao()) {
      ApagarSelecao();
      Mudou();
    }
    return true;
  // Shift+Insert pastes; Ctrl+Insert copies unless masked.
  case VK_INSERT:
    if (s.shift)
      Colar();
    else if (s.ctrl && !Mascarado && TemSelecao())
      SetClipboardText(Selecionado());
    return true;
  default:
    break;
  }
  if (s.ctrl && !s.alt) {
    switch (vk) {
    case 'A':
      SelecionarTudo();
      return true;
    case 'V':
      Colar();
      return true;
    case 'C':
    case 'X':
      // A senha nunca sai do campo pela área de transferência.
      if (Mascarado || !TemSelecao())
        return true;
      SetClipboardText(Selecionado());
      if (vk == 'X') {
        ApagarSelecao();
        Mudou();
      }
      return true;
    default:
      break;
    }
  }
  // Unhandled keys return false so the caller can handle them.
  return false;
}

bool TCampoTexto::KeyPress(std::string_view caractere) {
  // Refuses a control or DEL first byte; Filtrar in Inserir drops any later ones.
  if (!Focado || caractere.empty() || static_cast<unsigned char>(caractere[0]) < 0x20 || caractere == "\x7F")
    return false;
  Inserir(caractere);
  return true;
}

std::string TCampoTexto::TextoVisivel() const {
  // One '*' per character, so the masked width does not show how many bytes each character takes.
  return Mascarado ? std::string(ContarCaracteres(texto_), '*') : texto_;
}

// Turns a byte offset in texto_ into an offset in TextoVisivel; masked, each character is a single
// '*' byte.
size_t TCampoTexto::PosVisivel(size_t p) const {
  return Mascarado ? ContarCaracteres(std::string_view(texto_).substr(0, p)) : p;
}

void TCampoTexto::Paint(TCanvas &c, const TRect &r) {
  const int largura = r.Right - r.Left;
  RecortarRetangulo(c, r.Left, r.Top, r.Right, r.Bottom);
  if (texto_.empty()) {
    rolagem_ = 0;
    if (!Dica.empty()) {
      DefinirFonte(c, TamanhoFonte, TEstiloFonte::Normal, CorDica);
      DesenharTexto(c, r, Dica, TAlinha::Esquerda, true);
    }
    if (Focado)
      DesenharCursor(c, r.Left, (r.Top + r.Bottom) / 2, CorTexto, TamanhoFonte + 4);
    SoltarRecorte(c);
    return;
  }
  DefinirFonte(c, TamanhoFonte, TEstiloFonte::Normal, CorTexto);
  const std::string vis = TextoVisivel();
  const size_t pc = PosVisivel(cursor_), pa = PosVisivel(ancora_);
  const int xc = LarguraTexto(c, std::string_view(vis).substr(0, pc));
  // Rola só o bastante para o cursor ficar dentro da caixa.
  if (xc - rolagem_ > largura - 2)
    rolagem_ = xc - largura + 2;
  // When the caret is left of the view, it scrolls so the caret sits a third of the width in:
  // largura 300, xc 120, rolagem_ 200 gives rolagem_ 20.
  if (xc < rolagem_)
    rolagem_ = std::max(0, xc - largura / 3);
  const int x0 = r.Left - rolagem_;
  if (Focado && pc != pa) {
    const int xa = LarguraTexto(c, std::string_view(vis).substr(0, pa));
    c.FillRect(x0 + std::min(xa, xc), r.Top, x0 + std::max(xa, xc), r.Bottom, CorSelecao);
  }
  DefinirFonte(c, TamanhoFonte, TEstiloFonte::Normal, CorTexto);
  const int total = LarguraTexto(c, vis);
  // The rectangle is at least as wide as the whole string from x0, so the text is laid out from
  // its shifted start; the clip set above limits what shows.
  DesenharTexto(c, {x0, r.Top, std::max(r.Right, x0 + total + 4), r.Bottom}, vis, TAlinha::Esquerda, false);
  if (Focado)
    DesenharCursor(c, x0 + xc, (r.Top + r.Bottom) / 2, CorTexto, TamanhoFonte + 4);
  SoltarRecorte(c);
}

void TCampoTexto::MouseDown(TCanvas &c, const TRect &r, int x, bool shift) {
  DefinirFonte(c, TamanhoFonte, TEstiloFonte::Normal, CorTexto);
  const std::string vis = TextoVisivel();
  // Every character boundary is tried and the one whose pixel offset is nearest the click wins; a
  // tie keeps the earlier one, and offset 0 is the first candidate.
  const int alvo = x - r.Left + rolagem_;
  size_t melhor = 0, p = 0;
  int distMelhor = std::abs(alvo);
  while (p < texto_.size()) {
    p = Proximo(p);
    const int d = std::abs(LarguraTexto(c, std::string_view(vis).substr(0, PosVisivel(p))) - alvo);
    if (d < distMelhor) {
      distMelhor = d;
      melhor = p;
    }
  }
  Mover(melhor, shift);
}

void TBotao::Paint(TCanvas &c) const {
  const int h = Area.Bottom - Area.Top;
  // A radius of half the height makes the ends fully round.
  PreencherArredondado(c, Area, h / 2, CorAtual());
  DefinirFonte(c, TamanhoFonte, TEstiloFonte::Negrito, 0xFFFFFF);
  DesenharTexto(c, Area, Legenda, TAlinha::Centro, true);
}

void PreencherArredondado(TCanvas &c, const TRect &r, int raio, TCor cor) {
  const int w = r.Right - r.Left, h = r.Bottom - r.Top;
  if (w <= 0 || h <= 0)
    return;
  // The radius is limited to half the shorter side: a 40×20 box with raio 50 gets 10.
  raio = std::clamp(raio, 0, std::min(w, h) / 2);
  // As três faixas retas: a coluna do meio e as laterais sem os cantos.
  c.FillRect(r.Left + raio, r.Top, r.Right - raio, r.Bottom, cor);
  c.FillRect(r.Left, r.Top + raio, r.Left + raio, r.Bottom - raio, cor);
  c.FillRect(r.Right - raio, r.Top + raio, r.Right, r.Bottom - raio, cor);
  if (raio == 0)
    return;
  const double rr = double(raio) * raio;
  // Each corner pixel is sampled on a 4×4 grid, counting the samples within raio of (cx, cy). A
  // count of 0 leaves the pixel alone, 16 paints the full color, and anything between blends each
  // channel with the existing pixel by dentro/16, so 8 gives a halfway mix.
  auto canto = [&](int x0, int y0, double cx, double cy) {
    for (int j = 0; j < raio; ++j)
      for (int i = 0; i < raio; ++i) {
        int dentro = 0;
        for (int sy = 0; sy < 4; ++sy)
          for (int sx = 0; sx < 4; ++sx) {
            const double dx = x0 + i + (sx + 0.5) / 4 - cx, dy = y0 + j + (sy + 0.5) / 4 - cy;
            dentro += dx * dx + dy * dy <= rr ? 1 : 0;
          }
        if (dentro == 0)
          continue;
        const int x = x0 + i, y = y0 + j;
        TCor final = cor;
        if (dentro < 16) {
          const uint32_t fundo = c.PixelAt(x, y);
          auto mistura = [&](int d) {
            const double a = double((cor >> d) & 0xFF), b = double((fundo >> d) & 0xFF);
            return uint32_t(std::nearbyint(b + (a - b) * dentro / 16.0)) << d;
          };
          final = mistura(16) | mistura(8) | mistura(0);
        }
        c.FillRect(x, y, x + 1, y + 1, final);
      }
  };
  // Each corner's centre is the inner point of its raio×raio square.
  canto(r.Left, r.Top, r.Left + raio, r.Top + raio);
  canto(r.Right - raio, r.Top, r.Right - raio, r.Top + raio);
  canto(r.Left, r.Bottom - raio, r.Left + raio, r.Bottom - raio);
  canto(r.Right - raio, r.Bottom - raio, r.Right - raio, r.Bottom - raio);
}
