#include "data/ucatalogo.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <unordered_map>

const char *const kColunasProduto =
    "id,codigo,nome,preco,unidade_comercial,vendido_por_peso,enviar_balanca,preco_no_caixa,atualizado_em";

namespace {

// As posições de uma chave, em ordem crescente; quase sempre uma só, e aí sem vetor.
struct TPosicoes {
  int primeira = -1;
  std::vector<int> outras;

  void Por(int pos) {
    if (primeira < 0) {
      primeira = pos;
      return;
    }
    if (pos < primeira)
      std::swap(pos, primeira);
    outras.insert(std::lower_bound(outras.begin(), outras.end(), pos), pos);
  }
  // true quando a chave ficou sem posição nenhuma.
  bool Tirar(int pos) {
    if (primeira == pos) {
      if (outras.empty())
        return true;
      primeira = outras.front();
      outras.erase(outras.begin());
      return false;
    }
    auto it = std::lower_bound(outras.begin(), outras.end(), pos);
    if (it != outras.end() && *it == pos)
      outras.erase(it);
    return false;
  }
};

using TMapa = std::unordered_map<std::string, TPosicoes>;

// O índice responde o mesmo que as varreduras em ordem da lista: em cada chave vale a menor posição.
struct TIndice {
  bool pronto = false;
  TMapa exato;  // código aparado e minúsculo (a varredura exata)
  TMapa normal; // NormalizarCodigo
  TMapa plu;    // ChavePlu
  std::unordered_map<std::string, int> ids;
  std::vector<std::string> nomes; // nome em minúsculas, por posição
};

TProdutoLista gLista;
TIndice gIndice;
std::string gEmpresa;
std::string gCursor;

// Zeros da frente de um texto só de dígitos, menos o último caractere.
std::string SemZerosNaFrente(std::string t) {
  if (!TudoDigitos(t))
    return t;
  size_t i = 0;
  while (i + 1 < t.size() && t[i] == '0')
    ++i;
  return t.substr(i);
}

void PorChave(TMapa &m, std::string chave, int pos) {
  if (!chave.empty())
    m[std::move(chave)].Por(pos);
}

void TirarChave(TMapa &m, const std::string &chave, int pos) {
  if (chave.empty())
    return;
  auto it = m.find(chave);
  if (it != m.end() && it->second.Tirar(pos))
    m.erase(it);
}

void IndexarPosicao(int pos) {
  const TProduto &p = gLista[pos];
  if (!p.codigo.empty()) {
    PorChave(gIndice.exato, Minusculas(Aparar(p.codigo)), pos);
    PorChave(gIndice.normal, NormalizarCodigo(p.codigo), pos);
    PorChave(gIndice.plu, ChavePlu(p.codigo), pos);
  }
  gIndice.ids.emplace(p.id, pos); // emplace guarda a primeira posição do id
  if (gIndice.nomes.size() <= static_cast<size_t>(pos))
    gIndice.nomes.resize(static_cast<size_t>(pos) + 1);
  gIndice.nomes[static_cast<size_t>(pos)] = Minusculas(p.nome);
}

void DesindexarCodigo(int pos) {
  const TProduto &p = gLista[pos];
  if (p.codigo.empty())
    return;
  TirarChave(gIndice.exato, Minusculas(Aparar(p.codigo)), pos);
  TirarChave(gIndice.normal, NormalizarCodigo(p.codigo), pos);
  TirarChave(gIndice.plu, ChavePlu(p.codigo), pos);
}

void Reconstruir() {
  gIndice = TIndice{};
  const size_t n = gLista.Itens().size();
  gIndice.exato.reserve(n);
  gIndice.normal.reserve(n);
  gIndice.plu.reserve(n);
  gIndice.ids.reserve(n);
  gIndice.nomes.reserve(n);
  for (int i = 0; i < gLista.Count(); ++i)
    IndexarPosicao(i);
  gIndice.pronto = true;
}

void GarantirIndice() {
  if (!gIndice.pronto)
    Reconstruir();
}

const TPosicoes *Procurar(const TMapa &m, const std::string &chave) {
  auto it = m.find(chave);
  return it == m.end() ? nullptr : &it->second;
}

} // namespace

// Acesso de escrita à lista, só deste módulo.
struct TCatalogoInterno {
  static std::vector<TProduto> &Itens() { return gLista.itens_; }
};

const TProdutoLista &Catalogo = gLista;

bool TudoDigitos(std::string_view t) {
  return !t.empty() && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string Aparar(std::string_view t) {
  size_t i = 0, f = t.size();
  while (i < f && static_cast<unsigned char>(t[i]) <= ' ')
    ++i;
  while (f > i && static_cast<unsigned char>(t[f - 1]) <= ' ')
    --f;
  return std::string(t.substr(i, f - i));
}

std::string Minusculas(std::string_view t) {
  std::string r(t);
  for (size_t i = 0; i < r.size(); ++i) {
    const auto c = static_cast<unsigned char>(r[i]);
    if (c >= 'A' && c <= 'Z') {
      r[i] = static_cast<char>(c + 32);
    } else if (c == 0xC3 && i + 1 < r.size()) {
      // À..Þ (U+00C0..U+00DE, menos ×) viram à..þ: só o segundo byte muda.
      const auto d = static_cast<unsigned char>(r[i + 1]);
      if (d >= 0x80 && d <= 0x9E && d != 0x97)
        r[i + 1] = static_cast<char>(d + 0x20);
      ++i;
    }
  }
  return r;
}

std::string NormalizarCodigo(std::string_view texto) {
  return SemZerosNaFrente(Minusculas(Aparar(texto)));
}

std::string ChavePlu(std::string_view texto) {
  std::string d;
  for (char c : texto)
    if (c >= '0' && c <= '9')
      d += c;
  return SemZerosNaFrente(std::move(d));
}

namespace {
// Campo de texto do JSON; nulo, ausente ou de outro tipo dá o padrão.
std::string Texto(const nlohmann::json &o, const char *chave, const char *padrao = "") {
  auto it = o.find(chave);
  return it != o.end() && it->is_string() ? it->get<std::string>() : std::string(padrao);
}
bool Logico(const nlohmann::json &o, const char *chave) {
  auto it = o.find(chave);
  return it != o.end() && it->is_boolean() && it->get<bool>();
}
} // namespace

TProduto LerProdutoJson(const nlohmann::json &linha) {
  TProduto p;
  if (!linha.is_object())
    return p;
  p.id = Texto(linha, "id");
  p.codigo = Texto(linha, "codigo");
  p.nome = Texto(linha, "nome");
  auto preco = linha.find("preco");
  p.preco = preco != linha.end() && preco->is_number() ? preco->get<double>() : 0.0;
  p.unidade = Texto(linha, "unidade_comercial");
  if (p.unidade.empty())
    p.unidade = "UN";
  std::string un = p.unidade;
  std::transform(un.begin(), un.end(), un.begin(), [](char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; });
  p.vendido_por_peso = Logico(linha, "vendido_por_peso") || un == "KG" || un == "G" || un == "KGM";
  p.enviar_balanca = Logico(linha, "enviar_balanca");
  p.preco_no_caixa = Logico(linha, "preco_no_caixa");
  return p;
}

std::string NormalizarCarimbo(std::string_view carimbo) {
  const size_t ponto = carimbo.find('.');
  if (ponto == std::string_view::npos)
    return std::string(carimbo);
  size_t fim = ponto + 1;
  while (fim < carimbo.size() && carimbo[fim] >= '0' && carimbo[fim] <= '9')
    ++fim;
  std::string fracao(carimbo.substr(ponto + 1, fim - ponto - 1));
  fracao.resize(6, '0');
  return std::string(carimbo.substr(0, ponto + 1)) + fracao + std::string(carimbo.substr(fim));
}

bool CarimboMaisNovo(std::string_view a, std::string_view b) {
  return NormalizarCarimbo(a) > NormalizarCarimbo(b);
}

bool CarimboValido(std::string_view c) {
  static const char molde[] = "dddd-dd-ddTdd:dd:dd";
  if (c.size() < 19 || c.size() > 40)
    return false;
  for (size_t i = 0; i < 19; ++i) {
    const bool digito = c[i] >= '0' && c[i] <= '9';
    if (molde[i] == 'd' ? !digito : c[i] != molde[i])
      return false;
  }
  return std::all_of(c.begin() + 19, c.end(), [](char x) {
    return (x >= '0' && x <= '9') || x == '.' || x == '+' || x == '-' || x == ':' || x == 'Z';
  });
}

std::string EmpresaCatalogo() {
  return gEmpresa;
}
std::string CursorCatalogo() {
  return gCursor;
}
void DefinirCursorCatalogo(const std::string &cursor) {
  gCursor = cursor;
}

void LimparCatalogo() {
  TCatalogoInterno::Itens().clear();
  gIndice = TIndice{};
  // A marca e a loja são da lista: sem ela, um SalvarCatalogo não pode gravar por cima do cache da loja.
  gEmpresa.clear();
  gCursor.clear();
}

void AcrescentarProduto(const TProduto &p) {
  TCatalogoInterno::Itens().push_back(p);
  if (gIndice.pronto)
    IndexarPosicao(gLista.Count() - 1);
}

TProduto &AlterarProduto(int posicao) {
  gIndice.pronto = false;
  return TCatalogoInterno::Itens().at(static_cast<size_t>(posicao));
}

void ReindexarCatalogo() {
  Reconstruir();
}

void SubstituirCatalogo(std::vector<TProduto> &&produtos, const std::string &empresaId, const std::string &cursor) {
  TCatalogoInterno::Itens() = std::move(produtos);
  gEmpresa = empresaId;
  gCursor = cursor;
  Reconstruir();
}

bool MesclarProdutos(const std::vector<TProduto> &linhas, const std::string &empresaId) {
  if (empresaId.empty())
    return false;
  if (gEmpresa.empty()) {
    if (!gLista.empty()) // lista de exemplo ou montada à mão: não é de loja nenhuma
      return false;
    gEmpresa = empresaId;
  } else if (gEmpresa != empresaId) {
    return false;
  }
  GarantirIndice();
  auto &itens = TCatalogoInterno::Itens();
  for (const TProduto &l : linhas) {
    auto it = gIndice.ids.find(l.id);
    if (it == gIndice.ids.end()) {
      itens.push_back(l);
      IndexarPosicao(gLista.Count() - 1);
      continue;
    }
    const int pos = it->second;
    DesindexarCodigo(pos);
    itens[static_cast<size_t>(pos)] = l;
    IndexarPosicao(pos); // o id é o mesmo: ids não muda
  }
  return true;
}

int AcharProduto(std::string_view texto) {
  const std::string t = Aparar(texto);
  if (t.empty())
    return -1;
  GarantirIndice();
  // 1) o código exato, sem diferença de maiúsculas: 000123 acha o produto de código 000123 antes do de 123.
  if (const TPosicoes *p = Procurar(gIndice.exato, Minusculas(t)))
    return p->primeira;
  // 2) o código normalizado.
  if (const TPosicoes *p = Procurar(gIndice.normal, NormalizarCodigo(t)))
    return p->primeira;
  // 3) dígitos que não são código não procuram no nome.
  if (TudoDigitos(t))
    return -1;
  const std::string parte = Minusculas(t);
  for (size_t i = 0; i < gIndice.nomes.size(); ++i)
    if (gIndice.nomes[i].find(parte) != std::string::npos)
      return static_cast<int>(i);
  return -1;
}

int AcharProdutoPorPlu(std::string_view texto) {
  const std::string chave = ChavePlu(texto);
  if (chave.empty())
    return -1;
  GarantirIndice();
  const TPosicoes *p = Procurar(gIndice.plu, chave);
  if (!p)
    return -1;
  // O primeiro marcado para a balança ganha; sem nenhum, o primeiro de todos.
  if (gLista[p->primeira].enviar_balanca)
    return p->primeira;
  for (int pos : p->outras)
    if (gLista[pos].enviar_balanca)
      return pos;
  return p->primeira;
}
