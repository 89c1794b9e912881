/*
 * Handles the input and painting of the birthday prompt card. Paint stores the window size, and
 * Contem and MouseDown use the size from the latest Paint for their hit tests. Keys build the date
 * as a digit string, and Enter or the save button hand it to AoSalvar.
 */
#include "sale/uperguntaaniversario.h"

#include "platform/keys.h"
#include "tools/ufesta.h"

bool TPerguntaAniversario::Contem(int x, int y) const {
  return Dentro(GeometriaPerguntaAniversario(w_, h_).Caixa, x, y);
}

// Come toda tecla: a venda embaixo não recebe nada enquanto a pergunta está aberta.
bool TPerguntaAniversario::KeyDown(int tecla) {
  using namespace plat;
  // Any key clears the red message under the field.
  Mensagem.clear();
  const bool digito = (tecla >= '0' && tecla <= '9') || (tecla >= VK_NUMPAD0 && tecla <= VK_NUMPAD9);
  // Top-row and numpad digits are both accepted, so VK_NUMPAD0 + 3 adds '3'. A ninth digit is
  // ignored.
  if (digito && Digitos.size() < 8)
    Digitos += char('0' + (tecla >= VK_NUMPAD0 ? tecla - VK_NUMPAD0 : tecla - '0'));
  else if (tecla == VK_BACK && !Digitos.empty())
    Digitos.pop_back();
  else if (tecla == VK_RETURN && AoSalvar)
    AoSalvar();
  else if (tecla == VK_ESCAPE)
    Fechar();
  // Always true, so every key is consumed here.
  return true;
}

void TPerguntaAniversario::MouseDown(int x, int y) {
  const TRetangulosAniversario r = GeometriaPerguntaAniversario(w_, h_);
  // Both the close box and "later" only close the card.
  if (Dentro(r.Fechar, x, y) || Dentro(r.Depois, x, y))
    Fechar();
  else if (Dentro(r.Salvar, x, y) && AoSalvar)
    AoSalvar();
}

void TPerguntaAniversario::Paint(TCanvas &c, int w, int h) {
  w_ = w;
  h_ = h;
  const uint64_t agora = plat::GetTickCount64();
  // The fraction left is (Ate - agora) / (Ate - Inicio). For example, Inicio 0, Ate 60000 and
  // agora 15000 give 0.75.
  DesenharPerguntaAniversario(c, w, h, NomeOperadora ? NomeOperadora() : std::string(), Digitos, Mensagem,
                              SegundosRestantes(agora), double(Ate - agora) / double(Ate - Inicio), agora - Inicio);
}
