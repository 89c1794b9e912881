/*
 * Builds and drives the customer and employee picker. Filtrar turns the typed term into TPickItem
 * rows: up to 30 employees first, then up to 50 clients. Geometria lays those rows out in content
 * coordinates, and the key and mouse handlers move the selection or pass the chosen row to
 * OnEscolher. The normalized name texts are cached in one static TTextos tied to GeracaoClientes,
 * so typing does not normalize every name again. Escolher, KeyDown, MouseDown and Paint call
 * Conferir first, because rows hold positions into Clientes() and Funcionarios() that a reload
 * makes stale.
 */
#include "tools/uclientepick.h"

#include "core/utexto.h"
#include "data/uclientes.h"
#include "platform/keys.h"
#include "tools/ubuscaindice.h"

#include <algorithm>

namespace {
// The limit is in bytes, not characters, and KeyPress checks it before appending a whole
// character.
constexpr size_t kMaxTermo = 60; // bytes
// Caps per section in Filtrar: each loop stops once this many rows of its kind were added, so
// later matches are not listed.
constexpr int kMaxFuncionarios = 30, kMaxClientes = 50;
// kTitulo is the space a section header takes and kPassoLinha the step between row tops in
// Geometria.
constexpr int kTitulo = 26, kAlturaLinha = 64, kPassoLinha = 70; // px
// MouseWheel scales delta proportionally, so a delta of 240 lowers Rolagem by 140 px.
constexpr int kPassoGiro = 70;                                   // px por 120 de giro

// Normalized search texts, one per client and per employee, indexed exactly like Clientes() and
// Funcionarios().
struct TTextos {
  // Starts at all-ones so the first Textos call rebuilds whenever the current generation differs
  // from it.
  uint64_t geracao = ~uint64_t(0);
  std::vector<std::string> clientes, funcionarios;
};

// Rebuilds both vectors only when GeracaoClientes differs from the stored generation. The client
// text joins nome and nome_fantasia with a space, so a search word may match either field.
TTextos &Textos() {
  static TTextos t;
  const uint64_t g = GeracaoClientes();
  if (t.geracao != g) {
    t.clientes.clear();
    t.clientes.reserve(Clientes().size());
    for (const TCliente &c : Clientes())
      t.clientes.push_back(NormalizarBusca(c.nome + " " + c.nome_fantasia));
    t.funcionarios.clear();
    for (const TFuncCarteira &f : Funcionarios())
      t.funcionarios.push_back(NormalizarBusca(f.nome));
    t.geracao = g;
  }
  return t;
}

// Splits on single spaces into views of t and drops empty pieces: "a  b " gives {"a","b"}, and an
// empty t gives nothing. The views point into t, which must outlive the result. Looping while i <=
// size takes the last word when f is clamped to size; i then becomes size+1 and the loop ends.
std::vector<std::string_view> Palavras(std::string_view t) {
  std::vector<std::string_view> r;
  size_t i = 0;
  while (i <= t.size()) {
    const size_t f = std::min(t.find(' ', i), t.size());
    if (f > i)
      r.push_back(t.substr(i, f - i));
    i = f + 1;
  }
  return r;
}

// True when every word occurs as a substring somewhere in texto, in any order; an empty word list
// yields true.
bool TodasAsPalavras(const std::vector<std::string_view> &palavras, const std::string &texto) {
  for (auto p : palavras)
    if (texto.find(p) == std::string::npos)
      return false;
  return true;
}
} // namespace

const std::vector<std::string> &NomesNormalizadosClientes() {
  return Textos().clientes;
}
const std::vector<std::string> &NomesNormalizadosFuncionarios() {
  return Textos().funcionarios;
}

std::string FormatarDocumento(const std::string &digitos) {
  if (digitos.empty())
    return "sem documento";
  return MascaraDocumento(digitos);
}

// Clears the term and scrolling, then filters, so the panel opens on the empty-term list.
void TPainelClientePick::Abrir() {
  Visivel = true;
  Termo.clear();
  Rolagem = 0;
  Filtrar();
}

// Records the generation it used, so Conferir can detect a later reload; the selection and
// scrolling return to the top.
void TPainelClientePick::Filtrar() {
  const TTextos &tx = Textos();
  geracao_ = tx.geracao;
  Linhas.clear();
  Selecionado = 0;
  Rolagem = 0;
  const std::string t = NormalizarBusca(Termo);
  const std::string d = SoDigitos(Termo);
  // Um termo com letra é um nome: "Padaria 3 Irmãos" não lista todo documento com um 3.
  const bool comLetra = std::any_of(t.begin(), t.end(), [](char ch) { return ch >= 'a' && ch <= 'z'; });
  // Digit matching runs only when the normalized term has digits and no a–z letter.
  const bool porDigitos = !d.empty() && !comLetra;
  const auto palavras = Palavras(t);
  const auto &fs = Funcionarios();
  int n = 0;
  // Employees are appended before any client. With this order Geometria opens each section header
  // once.
  for (size_t i = 0; i < fs.size() && n < kMaxFuncionarios; ++i) {
    // With an empty term only employees with limite_carteira > 0 enter. tx.funcionarios[i] matches
    // fs[i] because Textos was just refreshed for the current generation.
    const bool entra = t.empty() ? fs[i].limite_carteira > 0
                                 : TodasAsPalavras(palavras, tx.funcionarios[i]) ||
                                       (porDigitos && fs[i].documento.find(d) != std::string::npos);
    if (entra) {
      Linhas.push_back({true, static_cast<int>(i)});
      ++n;
    }
  }
  const auto &cs = Clientes();
  n = 0;
  for (size_t i = 0; i < cs.size() && n < kMaxClientes; ++i) {
    const bool entra = t.empty() || TodasAsPalavras(palavras, tx.clientes[i]) ||
                       (porDigitos && cs[i].cpf_cnpj.find(d) != std::string::npos) ||
                       (porDigitos && d.size() >= 4 && cs[i].contato.find(d) != std::string::npos);
    if (entra) {
      Linhas.push_back({false, static_cast<int>(i)});
      ++n;
    }
  }
}

// Rebuilds only when the generation moved, which also resets Selecionado and Rolagem.
void TPainelClientePick::Conferir() {
  if (geracao_ != GeracaoClientes())
    Filtrar();
}

// The range check comes after Conferir, because a rebuild may have shortened Linhas. The panel is
// hidden before OnEscolher runs.
void TPainelClientePick::Escolher(int linha) {
  Conferir();
  if (linha < 0 || linha >= static_cast<int>(Linhas.size()))
    return;
  const TPickItem item = Linhas[static_cast<size_t>(linha)];
  Visivel = false;
  if (OnEscolher)
    OnEscolher(item.Funcionario, item.Indice);
}

// Returns true for the keys it handles, even when they change nothing, and false for all others.
bool TPainelClientePick::KeyDown(int tecla) {
  Conferir();
  switch (tecla) {
  case plat::VK_BACK:
    if (!Termo.empty()) {
      TirarUltimoCaractere(Termo);
      Filtrar();
    }
    return true;
  // With no rows, Enter acts as the register button and calls OnNovoCliente; otherwise it picks
  // the selected row.
  case plat::VK_RETURN:
    if (Linhas.empty()) {
      Visivel = false;
      if (OnNovoCliente)
        OnNovoCliente();
    } else if (Selecionado >= 0 && Selecionado < static_cast<int>(Linhas.size())) {
      Escolher(Selecionado);
    }
    return true;
  case plat::VK_ESCAPE:
    Visivel = false;
    return true;
  case plat::VK_UP:
    Selecionado = std::max(0, Selecionado - 1);
    return true;
  case plat::VK_DOWN:
    // Clamps to the last row; with no rows the upper bound is 0, so Selecionado stays 0.
    Selecionado = std::min(std::max(0, static_cast<int>(Linhas.size()) - 1), Selecionado + 1);
    return true;
  default:
    return false;
  }
}

void TPainelClientePick::KeyPress(const std::string &caractere) {
  // Só caracteres de se digitar, e o termo nunca passa de 60 bytes (nem corta um caractere ao meio).
  if (!CaractereImprimivel(caractere) || Termo.size() + caractere.size() > kMaxTermo)
    return;
  Termo += caractere;
  Filtrar();
}

// Topos and Secoes are measured from the list's top without scrolling, which Paint adds. Example
// with one employee then one client: employee header at 0, its row at 26, client header at 96,
// client row at 122, AlturaConteudo 192.
TPainelClientePick::TGeometria TPainelClientePick::Geometria(int w, int h) const {
  TGeometria g;
  const int largura = LarguraPainel(w);
  const int x0 = w - largura, l = x0 + 24, r = w - 24;
  g.Painel = {x0, 0, w, h};
  g.Caixa = {l, 84 + 16, r, 84 + 16 + 52};
  const int baseBotoes = h - 44;
  const int meio = (l + r) / 2;
  g.Fechar = {l, baseBotoes - 50, meio - 6, baseBotoes};
  g.Consumidor = {meio + 6, baseBotoes - 50, r, baseBotoes};
  // Lista.Bottom never goes above Lista.Top, so a very short panel gets an empty list band rather
  // than a negative one.
  g.Lista = {x0, g.Caixa.Bottom + 16, w, std::max(g.Caixa.Bottom + 16, g.Fechar.Top - 12)};
  // With no rows only Cadastrar is placed; Topos and Secoes stay empty.
  if (Linhas.empty()) {
    const int y = g.Lista.Top + 70;
    g.Cadastrar = {l, y, r, y + 52};
    return g;
  }
  int y = 0;
  bool anterior = false, primeiro = true;
  // Secoes[0] is the employee header and Secoes[1] the client header; -1 remains when that kind
  // has no rows.
  g.Secoes = {-1, -1};
  for (const TPickItem &item : Linhas) {
    if (primeiro || item.Funcionario != anterior) {
      g.Secoes[item.Funcionario ? 0 : 1] = y;
      y += kTitulo;
    }
    primeiro = false;
    anterior = item.Funcionario;
    g.Topos.push_back(y);
    y += kPassoLinha;
  }
  g.AlturaConteudo = y;
  return g;
}

// Buttons are tested before rows. RetCadastrar counts only while the list is empty, which is the
// only time Paint sets it.
void TPainelClientePick::MouseDown(int x, int y) {
  Conferir();
  if (Dentro(RetFechar, x, y)) {
    Visivel = false;
  } else if (Linhas.empty() && Dentro(RetCadastrar, x, y)) {
    Visivel = false;
    if (OnNovoCliente)
      OnNovoCliente();
  } else if (Dentro(RetConsumidor, x, y)) {
    Visivel = false;
    if (OnConsumidor)
      OnConsumidor();
  } else {
    // RetLinhas comes from the last Paint. Bounding by Linhas.size() covers a refilter since then,
    // and rows that Paint skipped keep a default rect.
    for (size_t i = 0; i < RetLinhas.size() && i < Linhas.size(); ++i)
      if (Dentro(RetLinhas[i], x, y)) {
        Selecionado = static_cast<int>(i);
        Escolher(static_cast<int>(i));
        return;
      }
  }
}

// Returns whether a repaint is needed: the hover state changed, or the row under the cursor became
// the selection. Hovering a row selects it, just as the arrow keys do.
bool TPainelClientePick::MouseMove(int x, int y) {
  const bool botao =
      Dentro(RetFechar, x, y) || Dentro(RetConsumidor, x, y) || (Linhas.empty() && Dentro(RetCadastrar, x, y));
  bool mudou = botao != sobreBotao_;
  sobreBotao_ = botao;
  for (size_t i = 0; i < RetLinhas.size() && i < Linhas.size(); ++i)
    if (Dentro(RetLinhas[i], x, y)) {
      sobreBotao_ = true;
      if (Selecionado != static_cast<int>(i)) {
        Selecionado = static_cast<int>(i);
        mudou = true;
      }
    }
  return mudou;
}

bool TPainelClientePick::MouseWheel(int delta) {
  // Only the lower bound 0 is applied here; Paint then adjusts Rolagem so the selected row stays
  // in view.
  Rolagem = std::max(0, Rolagem - delta * kPassoGiro / 120);
  return true;
}
