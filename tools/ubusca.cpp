/*
 * Searches the catalog for the typed term, can preview one chosen product, and has a weight-query
 * mode toggled by F5. Keys, typed characters and clicks change Termo, Selecionado and Escolhido,
 * then run Buscar, which rebuilds Resultados and calls Guardar to record the catalog generation
 * and the ids of the selected row and the chosen product. Every input handler first calls Acertar:
 * if the catalog generation has changed since Guardar, it searches again and finds those products
 * by id. Escolher hides the panel and passes the catalog position to AoEscolher.
 */
#include "tools/ubusca.h"

#include "core/utexto.h"
#include "data/ucatalogo.h"
#include "platform/clock.h"
#include "platform/keys.h"
#include "tools/ubuscaindice.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace {
constexpr size_t kMaxTermo = 60;       // caracteres
constexpr size_t kMaxPeso = 8;         // caracteres
constexpr uint64_t kDigitacaoMs = 120; // Enter logo depois de um caractere: veio do leitor de código
constexpr int kPassoGiro = 74;         // px por 120 de giro

// Only unaccented ASCII letters count, so a term of digits with "ç" still looks like a scanned
// code.
bool TemLetraAscii(std::string_view t) {
  return std::any_of(t.begin(), t.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); });
}
} // namespace

void TPainelBusca::Abrir(const std::string &termo) {
  Visivel = true;
  Termo = termo;
  // O termo vindo da tela também respeita o limite.
  while (ContarCaracteres(Termo) > kMaxTermo)
    TirarUltimoCaractere(Termo);
  // Remembers a term that came with the opening, so a Backspace that empties it closes the panel
  // instead.
  AbertoComTermo = !Termo.empty();
  Escolhido = -1;
  Rolagem = 0;
  Selecionado = 0;
  ModoPeso = false;
  PesoDigitado.clear();
  Buscar();
}

void TPainelBusca::Fechar() {
  Visivel = false;
  if (AoFechar)
    AoFechar();
}

void TPainelBusca::Buscar() {
  const auto inicio = std::chrono::steady_clock::now();
  Resultados = BuscarProdutos(Termo, ModoPeso);
  if (AoBuscar)
    AoBuscar(Termo, Resultados.size(),
             std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - inicio).count());
  // Keeps the selection on an existing row. With no results it becomes 0.
  Selecionado = std::clamp(Selecionado, 0, std::max(0, static_cast<int>(Resultados.size()) - 1));
  Guardar();
}

void TPainelBusca::Guardar() {
  geracao_ = GeracaoCatalogo();
  // Any position out of range, including Escolhido at -1, is stored as an empty id.
  const auto id = [](int pos) { return pos >= 0 && pos < Catalogo.Count() ? Catalogo[pos].id : std::string(); };
  idSelecionado_ = Selecionado < static_cast<int>(Resultados.size()) ? id(Resultados[Selecionado]) : std::string();
  idEscolhido_ = id(Escolhido);
}

bool TPainelBusca::Acertar() {
  if (!Visivel || geracao_ == GeracaoCatalogo())
    return false;
  // Copies the ids first, because the Guardar call at the end overwrites them.
  const std::string selecionado = idSelecionado_, escolhido = idEscolhido_;
  bool perdeu = false;
  Resultados = BuscarProdutos(Termo, ModoPeso);
  Selecionado = 0;
  // A selected id that is missing from the new results sets perdeu, and the selection stays on row
  // 0.
  if (!selecionado.empty()) {
    perdeu = true;
    for (size_t i = 0; i < Resultados.size(); ++i)
      if (Catalogo[Resultados[i]].id == selecionado) {
        Selecionado = static_cast<int>(i);
        perdeu = false;
        break;
      }
  }
  if (Escolhido >= 0) {
    Escolhido = -1;
    if (!escolhido.empty())
      for (int i = 0; i < Catalogo.Count(); ++i)
        if (Catalogo[i].id == escolhido) {
          Escolhido = i;
          break;
        }
    // The chosen product is gone from the catalog, so the preview is dropped and the caller is
    // told something was lost.
    if (Escolhido < 0) { // sumiu: volta para a primeira linha da lista
      Selecionado = 0;
      perdeu = true;
    }
  }
  Guardar();
  return perdeu;
}

void TPainelBusca::Escolher(int indice) {
  if (indice < 0 || indice >= Catalogo.Count())
    return;
  Visivel = false;
  if (AoEscolher)
    AoEscolher(indice);
}

int TPainelBusca::ProdutoConsulta() const {
  if (Escolhido >= 0)
    return Escolhido;
  // Looks for an exact match between the normalized term and a product code before falling back to
  // a single result.
  const std::string termo = NormalizarBusca(Termo);
  if (!termo.empty())
    for (int i : Resultados)
      if (NormalizarBusca(Catalogo[i].codigo) == termo)
        return i;
  return Resultados.size() == 1 ? Resultados[0] : -1;
}

double TPainelBusca::PesoDigitadoKg() const {
  std::string t = PesoDigitado;
  std::replace(t.begin(), t.end(), ',', '.');
  if (t.empty())
    return 0;
  char *fim = nullptr;
  const double v = std::strtod(t.c_str(), &fim);
  // The whole text must parse and be positive. For example, "1,5" becomes 1.5, while "1,5," and
  // "0" both give 0.
  return fim && *fim == '\0' && v > 0 ? v : 0;
}

bool TPainelBusca::KeyDown(int tecla) {
  // O produto que a operadora via sumiu com a mudança do catálogo: este Enter só mostra a lista nova.
  if (Acertar() && tecla == plat::VK_RETURN)
    return true;
  switch (tecla) {
  case plat::VK_F1 + 4: // F5
    ModoPeso = !ModoPeso;
    Escolhido = -1;
    PesoDigitado.clear();
    Termo.clear();
    AbertoComTermo = false;
    Selecionado = 0;
    Rolagem = 0;
    Buscar();
    return true;
  case plat::VK_BACK:
    // Backspace edits the typed weight only while it is being asked for: weight mode, a product
    // found, no scale connected, and digits present. Otherwise it edits the term.
    if (ModoPeso && ProdutoConsulta() >= 0 && !Conectada() && !PesoDigitado.empty()) {
      PesoDigitado.pop_back();
      return true;
    }
    Escolhido = -1;
    if (!Termo.empty())
      TirarUltimoCaractere(Termo);
    if (Termo.empty() && AbertoComTermo)
      Fechar();
    else
      Buscar();
    return true;
  case plat::VK_RETURN: {
    // Enter is consumed in weight mode, so nothing is ever added to the sale from there.
    if (ModoPeso)
      return true;
    if (Escolhido >= 0) {
      Escolher(Escolhido);
      return true;
    }
    // Returns false with no results, leaving the key to the caller.
    if (Resultados.empty())
      return false;
    const int pos = Resultados[std::clamp(Selecionado, 0, static_cast<int>(Resultados.size()) - 1)];
    const std::string termo = NormalizarBusca(Termo);
    // For example, 13 digits read as a barcode and open the preview. A 5-digit code opens it only
    // if Enter came within 120 ms of the last typed character.
    const bool codigoLido = termo.size() >= 8 && termo.size() <= 14 &&
                            std::all_of(termo.begin(), termo.end(), [](char c) { return c >= '0' && c <= '9'; });
    const bool digitadoAgora = plat::GetTickCount64() - UltimaDigitacao < kDigitacaoMs;
    // Código bipado: só mostra o produto e o preço; Enter de novo adiciona.
    if (!TemLetraAscii(Termo) && (codigoLido || digitadoAgora)) {
      Escolhido = pos;
      Guardar();
    } else {
      Escolher(pos);
    }
    return true;
  }
  case plat::VK_ESCAPE:
    // Each Esc undoes one layer: the preview, then the typed weight, then a term typed inside the
    // panel, and only then closes the panel.
    if (Escolhido >= 0) {
      Escolhido = -1;
      PesoDigitado.clear();
      Guardar();
    } else if (ModoPeso && ProdutoConsulta() >= 0 && !PesoDigitado.empty()) {
      PesoDigitado.clear();
    } else if (!Termo.empty() && !AbertoComTermo) {
      Termo.clear();
      Buscar();
    } else {
      Fechar();
    }
    return true;
  case plat::VK_UP:
    if (Escolhido < 0) {
      Selecionado = std::max(0, Selecionado - 1);
      Guardar();
    }
    return true;
  case plat::VK_DOWN:
    if (Escolhido < 0) {
      Selecionado = std::clamp(Selecionado + 1, 0, std::max(0, static_cast<int>(Resultados.size()) - 1));
      Guardar();
    }
    return true;
  default:
    return false;
  }
}

void TPainelBusca::KeyPress(const std::string &c) {
  Acertar();
  if (!CaractereImprimivel(c))
    return;
  if (ModoPeso && ProdutoConsulta() >= 0 && !Conectada()) {
    // Only single-byte digits, commas and dots are accepted, up to 8 of them. A dot is stored as a
    // comma.
    if (c.size() == 1 && ((c[0] >= '0' && c[0] <= '9') || c[0] == ',' || c[0] == '.') && PesoDigitado.size() < kMaxPeso)
      PesoDigitado += c[0] == '.' ? ',' : c[0];
    return;
  }
  if (ContarCaracteres(Termo) >= kMaxTermo)
    return;
  Escolhido = -1;
  Termo += c;
  // This timestamp is what lets Enter recognize a barcode scanner.
  UltimaDigitacao = plat::GetTickCount64();
  Buscar();
}

void TPainelBusca::MouseDown(int x, int y) {
  // A click right after a catalog change only refreshes the list, so it cannot add a product that
  // moved.
  if (Acertar())
    return;
  if (Escolhido >= 0 && !ModoPeso) {
    if (Dentro(RetAdicionar, x, y))
      Escolher(Escolhido);
    return;
  }
  // RetLinhas comes from the last paint. Both sizes bound the loop in case the results changed
  // after painting.
  for (size_t i = 0; i < RetLinhas.size() && i < Resultados.size(); ++i)
    if (Dentro(RetLinhas[i], x, y)) {
      Selecionado = static_cast<int>(i);
      Escolhido = Resultados[i];
      Guardar();
      return;
    }
}

bool TPainelBusca::MouseMove(int x, int y) {
  Acertar();
  const bool antes = sobreBotao_;
  sobreBotao_ = Escolhido >= 0 && !ModoPeso
                    ? Dentro(RetAdicionar, x, y)
                    : std::any_of(RetLinhas.begin(), RetLinhas.end(), [&](const TRect &r) { return Dentro(r, x, y); });
  // The return value tells the caller whether a repaint is needed.
  if (Escolhido >= 0)
    return sobreBotao_ != antes;
  for (size_t i = 0; i < RetLinhas.size() && i < Resultados.size(); ++i)
    if (Dentro(RetLinhas[i], x, y)) {
      if (Selecionado == static_cast<int>(i))
        return sobreBotao_ != antes;
      Selecionado = static_cast<int>(i);
      Guardar();
      return true;
    }
  return sobreBotao_ != antes;
}

bool TPainelBusca::MouseWheel(int delta) {
  Acertar();
  // Integer division drops partial notches. For example, a delta of 240 scrolls up 148 px, a delta
  // of 60 does not scroll, and the result never goes below 0.
  Rolagem = std::max(0, Rolagem - delta / 120 * kPassoGiro);
  return true;
}
