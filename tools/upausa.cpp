/*
 * Keeps the paused sales of one key in a JSON array file and handles the side panel's keys, clicks
 * and wheel. Carregar fills Lista from that key's file. Adicionar and Remover change Lista and
 * then call Salvar, which writes the whole list again or deletes the file when Lista is empty.
 * Each sale carries its cart as a separate JSON text in itens, written by ItensPausa and read back
 * by LerItensPausa. MouseDown only tests the rectangles that Paint left in RetLinhas and
 * RetFechar, so clicks before the first paint hit nothing.
 */
#include "tools/upausa.h"

#include "core/ujson.h"
#include "core/upasta.h"
#include "core/uvigia.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/keys.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <type_traits>

using Json = nlohmann::ordered_json;

namespace {
// Dois cliques na mesma linha dentro disso retomam a venda.
constexpr uint64_t kCliqueDuploMs = 450;
// Uma linha de 68 px a cada 74 px; a roda anda uma linha por 120 unidades.
constexpr int kPassoLinha = 74;

// Um campo que falta (ou é null) vale o padrão; de outro tipo, ou um inteiro que não cabe, o arquivo é ruim.
struct TCampoRuim {};
// For integer types, InteiroDoJson does the conversion and TCampoRuim is thrown on a wrong type or
// an overflow. For other types, get<T> throws Json::exception on a mismatch, such as text in
// "total". Both readers catch both exceptions and reject the whole input.
template <typename T> T Campo(const Json &o, const char *chave, T padrao) {
  const auto it = o.find(chave);
  if (it == o.end() || it->is_null())
    return padrao;
  if constexpr (std::is_integral_v<T>) {
    T v{};
    if (!InteiroDoJson(*it, v))
      throw TCampoRuim{};
    return v;
  } else {
    return it->get<T>();
  }
}

// O texto do arquivo na lista; false quando não é um array de vendas bem formado.
bool LerLista(const std::string &texto, std::vector<TVendaPausada> &lista) {
  // With exceptions turned off, a syntax error gives a discarded value instead of throwing.
  const Json j = Json::parse(texto, nullptr, false);
  if (j.is_discarded() || !j.is_array())
    return false;
  // Sales already appended stay in lista when a later entry fails. Carregar passes a scratch
  // vector and adopts it only on true.
  try {
    for (const Json &e : j) {
      if (!e.is_object())
        return false;
      TVendaPausada v;
      v.id = Campo<int64_t>(e, "id", 0);
      v.hora = Campo<std::string>(e, "hora", "");
      v.n = Campo<int>(e, "n", 0);
      v.total = Campo<double>(e, "total", 0);
      v.cliente = Campo<std::string>(e, "cliente", "");
      // A missing itens field reads as an empty cart.
      v.itens = Campo<std::string>(e, "itens", "[]");
      lista.push_back(std::move(v));
    }
  } catch (const Json::exception &) {
    return false;
  } catch (const TCampoRuim &) {
    return false;
  }
  return true;
}
} // namespace

// The dump is compact, with no indent. The replace handler swaps invalid UTF-8 bytes for U+FFFD
// instead of throwing, so any product name can be written.
std::string ItensPausa(const std::vector<TLinhaVenda> &linhas) {
  Json a = Json::array();
  for (const TLinhaVenda &l : linhas)
    a.push_back(
        {{"id", l.ProdutoId}, {"c", l.Codigo}, {"d", l.Nome}, {"u", l.Unidade}, {"q", l.Quantidade}, {"p", l.Preco}});
  return a.dump(-1, ' ', false, Json::error_handler_t::replace);
}

bool LerItensPausa(const std::string &itens, std::vector<TLinhaVenda> &linhas) {
  const Json j = Json::parse(itens, nullptr, false);
  if (j.is_discarded() || !j.is_array())
    return false;
  // Entries are collected apart and moved into linhas only after every one has parsed.
  std::vector<TLinhaVenda> lidas;
  try {
    for (const Json &o : j) {
      if (!o.is_object())
        return false;
      TLinhaVenda l;
      l.ProdutoId = Campo<std::string>(o, "id", "");
      l.Codigo = Campo<std::string>(o, "c", "");
      l.Nome = Campo<std::string>(o, "d", "");
      l.Unidade = Campo<std::string>(o, "u", "UN");
      l.Quantidade = Campo<double>(o, "q", 1);
      l.Preco = Campo<double>(o, "p", 0);
      lidas.push_back(std::move(l));
    }
  } catch (const Json::exception &) {
    return false;
  } catch (const TCampoRuim &) {
    return false;
  }
  linhas = std::move(lidas);
  return true;
}

std::string ArquivoPausa(const std::string &chave) {
  const std::string nome = NomeParaArquivo(chave);
  return PastaDados() + "pausa-" + (nome.empty() ? "anon" : nome) + ".json";
}

// Chave is set and Lista emptied before anything can fail, so a later Salvar targets this key's
// file even when no file existed.
void TPainelPausa::Carregar(const std::string &chave) {
  Chave = chave;
  Lista.clear();
  const std::string caminho = ArquivoPausa(chave);
  if (!plat::FileExists(caminho))
    return;
  std::string texto;
  std::vector<TVendaPausada> lidas;
  if (plat::ReadFile(caminho, texto) && LerLista(texto, lidas)) {
    Lista = std::move(lidas);
    return;
  }
  // Ilegível: lista vazia, e o arquivo sai do caminho para a próxima pausa não gravar por cima dele.
  RegistrarErroFundo("vendas em pausa: arquivo ilegível " + caminho);
  // Without GravarArquivo, the unreadable file stays where it is.
  if (GravarArquivo)
    PorDeLado(caminho);
}

// With GravarArquivo off, the list lives only in memory and this reports success. A file that is
// already absent counts as deleted.
bool TPainelPausa::Salvar() {
  if (!GravarArquivo)
    return true;
  const std::string caminho = ArquivoPausa(Chave);
  if (Lista.empty()) {
    if (!plat::FileExists(caminho) || plat::DeleteFile(caminho))
      return true;
    RegistrarErroFundo("vendas em pausa: não consegui apagar " + caminho);
    return false;
  }
  Json a = Json::array();
  for (const TVendaPausada &v : Lista)
    a.push_back(
        {{"id", v.id}, {"hora", v.hora}, {"n", v.n}, {"total", v.total}, {"cliente", v.cliente}, {"itens", v.itens}});
  std::string erro;
  // Nome ou cliente com bytes que não são UTF-8 não derrubam a gravação.
  if (plat::WriteFileAtomic(caminho, a.dump(-1, ' ', false, Json::error_handler_t::replace), &erro))
    return true;
  RegistrarErroFundo("vendas em pausa: " + erro);
  return false;
}

bool TPainelPausa::Adicionar(const TVendaPausada &venda) {
  Lista.push_back(venda);
  return Salvar();
}

// An index out of range changes nothing and reports success.
bool TPainelPausa::Remover(int indice) {
  if (indice < 0 || indice >= Quantidade())
    return true;
  Lista.erase(Lista.begin() + indice);
  const bool gravou = Salvar();
  // When the list becomes empty this is -1, and KeyDown's range check then ignores Enter.
  Selecionado = Quantidade() - 1;
  return gravou;
}

void TPainelPausa::EsquecerClique() {
  TiqueClique = 0;
  IndiceClique = -1;
}

void TPainelPausa::Retomar(int indice) {
  // O clique que retomou não conta para o próximo: um clique rápido logo depois cairia em outra venda.
  EsquecerClique();
  if (AoRetomar)
    AoRetomar(indice);
}

void TPainelPausa::Abrir() {
  EsquecerClique();
  if (Lista.empty())
    return;
  Visivel = true;
  Selecionado = Quantidade() - 1;
  Rolagem = 0;
}

// Every key handled here returns true even when it changes nothing, such as Enter without a valid
// selection or Up on the first row. Other keys return false and are left to the window.
bool TPainelPausa::KeyDown(int tecla) {
  switch (tecla) {
  case plat::VK_RETURN:
    if (Selecionado >= 0 && Selecionado < Quantidade())
      Retomar(Selecionado);
    return true;
  case plat::VK_ESCAPE:
    Fechar();
    return true;
  case plat::VK_UP:
    if (Selecionado > 0)
      --Selecionado;
    return true;
  case plat::VK_DOWN:
    // With an empty list the bound is -1, so Down does nothing.
    if (Selecionado < Quantidade() - 1)
      ++Selecionado;
    return true;
  default:
    return false;
  }
}

void TPainelPausa::MouseDown(int x, int y) {
  const auto dentro = [x, y](const TRect &r) { return Dentro(r, x, y); };
  if (dentro(RetFechar)) {
    Fechar();
    return;
  }
  // The loop is bounded by both sizes because RetLinhas comes from the last paint and Lista may
  // have shrunk since. Rows scrolled out of view were stored as empty rectangles.
  for (size_t i = 0; i < RetLinhas.size() && static_cast<int>(i) < Quantidade(); ++i) {
    if (!dentro(RetLinhas[i]))
      continue;
    const int indice = static_cast<int>(i);
    const uint64_t agora = plat::GetTickCount64();
    // A second click on the same row within 450 ms resumes it. For example, a click at tick 1000
    // on row 2 and another at 1300 gives 300 < 450, so Retomar(2) runs. After EsquecerClique,
    // IndiceClique is -1, which no row index equals, so the next click only selects.
    if (indice == IndiceClique && agora - TiqueClique < kCliqueDuploMs) {
      Retomar(indice);
    } else {
      Selecionado = indice;
      IndiceClique = indice;
      TiqueClique = agora;
    }
    return;
  }
}

bool TPainelPausa::MouseWheel(int delta) {
  // The delta is divided per 120-unit notch using integer division. A delta of 120 scrolls up 74
  // px, −240 scrolls down 148 px, and 60 does nothing. Paint later pulls the scroll back so the
  // selected row stays whole.
  Rolagem = std::max(0, Rolagem - (delta / 120) * kPassoLinha);
  return true;
}
