#include "tools/ubuscaindice.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <unordered_map>

#include "data/ucatalogo.h"
#include "devices/uescpos.h"

namespace {

bool EhDigito(char c) {
  return c >= '0' && c <= '9';
}
bool EhLetraOuDigito(char c) {
  return EhDigito(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool SoDigitos(std::string_view t) {
  return !t.empty() && std::all_of(t.begin(), t.end(), EhDigito);
}
// Sem os zeros da frente; só zeros guarda o último.
std::string_view SemZeros(std::string_view t) {
  size_t i = 0;
  while (i + 1 < t.size() && t[i] == '0')
    ++i;
  return t.substr(i);
}

// Uma palavra do termo, com o que a regra dela precisa saber.
struct TPalavra {
  std::string_view texto;
  bool digitos = false;    // só dígitos: casa com palavras do texto, não com pedaços
  bool aceitaErro = false; // sem dígito e com 5 letras ou mais
  int limite = 0;          // erros aceitos: 1 (5 a 7) ou 2 (8 ou mais)
};

std::vector<TPalavra> Palavras(std::string_view termo) {
  std::vector<TPalavra> r;
  size_t i = 0;
  while (i <= termo.size()) {
    const size_t fim = std::min(termo.find(' ', i), termo.size());
    if (fim > i) {
      TPalavra p;
      p.texto = termo.substr(i, fim - i);
      p.digitos = SoDigitos(p.texto);
      const bool temDigito = std::any_of(p.texto.begin(), p.texto.end(), EhDigito);
      p.aceitaErro = !temDigito && p.texto.size() >= 5;
      p.limite = p.texto.size() >= 8 ? 2 : 1;
      r.push_back(p);
    }
    i = fim + 1;
  }
  return r;
}

// Chama f(palavra) para cada sequência máxima de letras e dígitos ASCII do texto; para quando f devolve true.
template <class F> bool CadaPalavra(std::string_view texto, F f) {
  size_t i = 0;
  while (i < texto.size()) {
    while (i < texto.size() && !EhLetraOuDigito(texto[i]))
      ++i;
    const size_t ini = i;
    while (i < texto.size() && EhLetraOuDigito(texto[i]))
      ++i;
    if (i > ini && f(texto.substr(ini, i - ini)))
      return true;
  }
  return false;
}

bool CasaDigitos(std::string_view palavra, std::string_view texto) {
  return CadaPalavra(texto, [&](std::string_view w) {
    if (w == palavra)
      return true;
    if (w.size() > palavra.size() && w.compare(0, palavra.size(), palavra) == 0 && !EhDigito(w[palavra.size()]))
      return true;
    return w.size() > 10 && SemZeros(w) == SemZeros(palavra);
  });
}

// A palavra casa sem erro.
bool CasaExata(const TPalavra &p, std::string_view texto) {
  if (p.digitos)
    return CasaDigitos(p.texto, texto);
  return texto.find(p.texto) != std::string_view::npos;
}

bool CasaComErro(const TPalavra &p, std::string_view texto) {
  return CadaPalavra(texto, [&](std::string_view w) { return DistanciaEdicao(p.texto, w, p.limite) <= p.limite; });
}

// Os textos normalizados do catálogo, refeitos quando a lista muda.
struct TCache {
  uint64_t geracao = 0;
  const void *lista = nullptr;
  std::vector<std::string> codigo, nome, texto; // c, n e "n c"
  std::vector<uint8_t> elegivel, peso;
  // As palavras distintas do catálogo e as de cada produto (para os erros de digitação: a distância é calculada
  // uma vez por palavra distinta, não por produto).
  std::vector<std::string> distintas;
  std::vector<uint32_t> palavras, inicio; // palavras do produto i: [inicio[i], inicio[i+1])
};

TCache &Cache() {
  static TCache c;
  if (c.geracao == GeracaoCatalogo() && c.lista == &Catalogo)
    return c;
  const int n = Catalogo.Count();
  c = TCache{};
  c.geracao = GeracaoCatalogo();
  c.lista = &Catalogo;
  c.codigo.resize(n);
  c.nome.resize(n);
  c.texto.resize(n);
  c.elegivel.resize(n);
  c.peso.resize(n);
  c.inicio.resize(static_cast<size_t>(n) + 1);
  std::unordered_map<std::string_view, uint32_t> ids;
  // As chaves do mapa são vistas de textos que não mudam de lugar enquanto o mapa vive.
  std::vector<std::unique_ptr<std::string>> guarda;
  for (int i = 0; i < n; ++i) {
    const TProduto &p = Catalogo[i];
    c.codigo[i] = NormalizarBusca(p.codigo);
    c.nome[i] = NormalizarBusca(p.nome);
    c.texto[i] = c.nome[i] + " " + c.codigo[i];
    c.elegivel[i] = p.codigo != "0";
    c.peso[i] = p.vendido_por_peso;
    c.inicio[i] = static_cast<uint32_t>(c.palavras.size());
    CadaPalavra(c.texto[i], [&](std::string_view w) {
      auto it = ids.find(w);
      if (it == ids.end()) {
        guarda.push_back(std::make_unique<std::string>(w));
        it = ids.emplace(*guarda.back(), static_cast<uint32_t>(guarda.size() - 1)).first;
      }
      c.palavras.push_back(it->second);
      return false;
    });
  }
  c.inicio[n] = static_cast<uint32_t>(c.palavras.size());
  c.distintas.reserve(guarda.size());
  for (auto &g : guarda)
    c.distintas.push_back(std::move(*g));
  return c;
}

struct TAcerto {
  int faixa;
  int indice;
};

int Faixa(const TCache &c, int i, std::string_view termo, bool termoDigitos, std::string_view termoSemZeros,
          const std::vector<TPalavra> &palavras) {
  const std::string_view cod = c.codigo[i], nome = c.nome[i];
  if (cod == termo)
    return 0;
  if (termoDigitos && SoDigitos(cod) && SemZeros(cod) == termoSemZeros)
    return 1;
  if (cod.size() >= termo.size() && cod.compare(0, termo.size(), termo) == 0)
    return 2;
  if (nome.size() >= termo.size() && nome.compare(0, termo.size(), termo) == 0)
    return 3;
  if (cod.find(termo) != std::string_view::npos)
    return 4;
  if (nome.find(termo) != std::string_view::npos)
    return 5;
  for (const TPalavra &p : palavras)
    if (!CasaExata(p, c.texto[i]))
      return -1;
  return 6;
}

} // namespace

std::string NormalizarBusca(std::string_view texto) {
  std::string r = SemAcento(texto);
  size_t a = 0, b = r.size();
  while (a < b && static_cast<unsigned char>(r[a]) <= ' ')
    ++a;
  while (b > a && static_cast<unsigned char>(r[b - 1]) <= ' ')
    --b;
  r = r.substr(a, b - a);
  for (char &ch : r)
    if (ch >= 'A' && ch <= 'Z')
      ch = static_cast<char>(ch + 32);
  return r;
}

int DistanciaEdicao(std::string_view a, std::string_view b, int limite) {
  const int n = static_cast<int>(a.size()), m = static_cast<int>(b.size());
  if (std::abs(n - m) > limite)
    return limite + 1;
  // Três linhas: a de antes da anterior serve à troca de vizinhos.
  std::vector<int> l0(m + 1), l1(m + 1), l2(m + 1);
  for (int j = 0; j <= m; ++j)
    l1[j] = j;
  for (int i = 1; i <= n; ++i) {
    l2[0] = i;
    int menor = l2[0];
    for (int j = 1; j <= m; ++j) {
      const int custo = a[i - 1] == b[j - 1] ? 0 : 1;
      int v = std::min({l1[j] + 1, l2[j - 1] + 1, l1[j - 1] + custo});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        v = std::min(v, l0[j - 2] + 1);
      l2[j] = v;
      menor = std::min(menor, v);
    }
    if (menor > limite)
      return limite + 1;
    std::swap(l0, l1);
    std::swap(l1, l2);
  }
  return std::min(l1[m], limite + 1);
}

bool CasarPalavras(std::string_view termo, std::string_view texto, bool comErros) {
  for (const TPalavra &p : Palavras(termo)) {
    if (CasaExata(p, texto))
      continue;
    if (comErros && p.aceitaErro && CasaComErro(p, texto))
      continue;
    return false;
  }
  return true;
}

std::vector<int> BuscarProdutos(std::string_view termoCru, bool soPeso) {
  const TCache &c = Cache();
  const int n = static_cast<int>(c.codigo.size());
  const std::string termo = NormalizarBusca(termoCru);
  std::vector<int> r;
  auto elegivel = [&](int i) { return c.elegivel[i] && (!soPeso || c.peso[i]); };
  if (termo.empty()) {
    for (int i = 0; i < n && static_cast<int>(r.size()) < kMaxResultados; ++i)
      if (elegivel(i))
        r.push_back(i);
    return r;
  }
  const std::vector<TPalavra> palavras = Palavras(termo);
  const bool termoDigitos = SoDigitos(termo);
  const std::string_view termoSemZeros = SemZeros(termo);
  std::vector<TAcerto> acertos;
  for (int i = 0; i < n; ++i) {
    if (!elegivel(i))
      continue;
    const int f = Faixa(c, i, termo, termoDigitos, termoSemZeros, palavras);
    if (f >= 0)
      acertos.push_back({f, i});
  }
  if (acertos.empty()) {
    // Segunda passada, com erros: cada palavra do termo que aceita erro é medida uma vez contra cada palavra
    // distinta do catálogo; depois cada produto só confere se tem uma das aceitas.
    std::vector<std::vector<uint8_t>> aceitas(palavras.size());
    bool algumaAceita = false;
    for (size_t k = 0; k < palavras.size(); ++k) {
      if (!palavras[k].aceitaErro)
        continue;
      aceitas[k].assign(c.distintas.size(), 0);
      for (size_t d = 0; d < c.distintas.size(); ++d)
        if (DistanciaEdicao(palavras[k].texto, c.distintas[d], palavras[k].limite) <= palavras[k].limite) {
          aceitas[k][d] = 1;
          algumaAceita = true;
        }
    }
    if (!algumaAceita)
      return r;
    for (int i = 0; i < n; ++i) {
      if (!elegivel(i))
        continue;
      bool casa = true;
      for (size_t k = 0; k < palavras.size() && casa; ++k) {
        if (CasaExata(palavras[k], c.texto[i]))
          continue;
        casa = false;
        if (!palavras[k].aceitaErro)
          break;
        for (uint32_t w = c.inicio[i]; w < c.inicio[i + 1] && !casa; ++w)
          casa = aceitas[k][c.palavras[w]] != 0;
      }
      if (casa)
        acertos.push_back({6, i});
    }
  }
  const auto antes = [&](const TAcerto &a, const TAcerto &b) {
    if (a.faixa != b.faixa)
      return a.faixa < b.faixa;
    const int cmp = c.nome[a.indice].compare(c.nome[b.indice]);
    if (cmp != 0)
      return cmp < 0;
    return a.indice < b.indice;
  };
  const size_t k = std::min<size_t>(acertos.size(), kMaxResultados);
  std::partial_sort(acertos.begin(), acertos.begin() + static_cast<long>(k), acertos.end(), antes);
  r.reserve(k);
  for (size_t i = 0; i < k; ++i)
    r.push_back(acertos[i].indice);
  return r;
}
