#include "tools/ubuscaindice.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "core/utexto.h"
#include "data/ucatalogo.h"
#include "devices/uescpos.h"

namespace {

bool EhDigito(char c) {
  return c >= '0' && c <= '9';
}
bool EhLetraOuDigito(char c) {
  return EhDigito(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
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
      p.digitos = TudoDigitos(p.texto);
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

// O texto normalizado acrescentado ao fim de destino (sem alocar quando o texto já é ASCII).
void NormalizarEm(std::string &destino, std::string_view texto) {
  const size_t inicio = destino.size();
  const bool ascii =
      std::all_of(texto.begin(), texto.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) {
    for (char c : texto)
      if (c >= 32 && c <= 126)
        destino += c;
  } else {
    destino += SemAcento(texto);
  }
  size_t a = inicio, b = destino.size();
  while (a < b && static_cast<unsigned char>(destino[a]) <= ' ')
    ++a;
  while (b > a && static_cast<unsigned char>(destino[b - 1]) <= ' ')
    --b;
  destino.resize(b);
  destino.erase(inicio, a - inicio);
  for (size_t i = inicio; i < destino.size(); ++i)
    if (destino[i] >= 'A' && destino[i] <= 'Z')
      destino[i] = static_cast<char>(destino[i] + 32);
}

// Procura a agulha num texto grande várias vezes: o preparo (a tabela de saltos) é feito uma vez, não a cada
// ocorrência.
class TProcura {
public:
  explicit TProcura(std::string_view agulha) : agulha_(agulha), bmh_(agulha.data(), agulha.data() + agulha.size()) {}
  // A primeira ocorrência em [p, fim), ou nullptr.
  const char *Proxima(const char *p, const char *fim) const {
    // Uma ou duas letras: o memmem da libc é direto, sem preparo; mais longas, a tabela feita uma vez.
    if (agulha_.size() <= 2)
      return static_cast<const char *>(memmem(p, static_cast<size_t>(fim - p), agulha_.data(), agulha_.size()));
    const auto r = bmh_(p, fim);
    return r.first == fim ? nullptr : r.first;
  }

private:
  std::string_view agulha_;
  std::boyer_moore_horspool_searcher<const char *> bmh_;
};

// Chama f(posição) para cada ocorrência da agulha no texto (ocorrências que se sobrepõem também).
template <class F> void CadaOcorrencia(std::string_view texto, std::string_view agulha, F f) {
  const TProcura procura(agulha);
  const char *base = texto.data(), *p = base, *fim = base + texto.size();
  while (p < fim) {
    const char *achado = procura.Proxima(p, fim);
    if (!achado)
      return;
    f(static_cast<size_t>(achado - base));
    p = achado + 1;
  }
}

// Os textos normalizados do catálogo, refeitos quando a lista muda. Num texto só, "n c\n" de cada produto (o
// nome, um espaço, o código): uma busca é uma varredura desse texto, não uma por produto, e nenhuma ocorrência
// atravessa dois produtos (o termo normalizado não tem "\n"). Também a ordem dos nomes e as palavras distintas.
struct TCache {
  uint64_t geracao = 0;
  std::string textos;
  struct TItem {
    uint32_t inicio, tamNome, tamTexto;
  };
  std::vector<TItem> itens;
  std::vector<uint8_t> elegivel, peso;
  std::vector<uint32_t> ordem;     // as posições na ordem (nome em bytes, posição)
  std::vector<uint32_t> ordemNome; // o lugar de cada posição nessa ordem
  // As palavras distintas do catálogo ("w\n" num texto só) e as de cada produto: a regra de uma palavra do termo
  // é medida uma vez por palavra distinta, não por produto. Uma palavra que deixou de aparecer fica (não casa com
  // produto nenhum); a lista trocada inteira começa do zero.
  std::string distintas;
  std::vector<uint32_t> inicioDistinta{0}; // a palavra d: [inicioDistinta[d], inicioDistinta[d+1] - 1)
  std::vector<uint8_t> digitosDistinta;  // quantos dígitos (uma palavra sem dígito fica a essa distância, ao menos)
  std::vector<uint32_t> tabelaDistintas; // espalhamento aberto das distintas: d + 1, 0 = vaga livre
  std::vector<uint32_t> palavras, inicio{0}; // palavras do produto i: [inicio[i], inicio[i+1])

  std::string_view Texto(int i) const { return std::string_view(textos).substr(itens[i].inicio, itens[i].tamTexto); }
  std::string_view Nome(int i) const { return std::string_view(textos).substr(itens[i].inicio, itens[i].tamNome); }
  std::string_view Codigo(int i) const {
    return std::string_view(textos).substr(itens[i].inicio + itens[i].tamNome + 1,
                                           itens[i].tamTexto - itens[i].tamNome - 1);
  }
  size_t QuantasDistintas() const { return inicioDistinta.size() - 1; }
  std::string_view Distinta(size_t d) const {
    return std::string_view(distintas).substr(inicioDistinta[d], inicioDistinta[d + 1] - inicioDistinta[d] - 1);
  }

  // O número da palavra distinta w, acrescentada quando nova.
  uint32_t NumeroDistinta(std::string_view w) {
    if ((QuantasDistintas() + 1) * 2 > tabelaDistintas.size())
      CrescerTabela();
    const size_t mascara = tabelaDistintas.size() - 1;
    for (size_t i = std::hash<std::string_view>{}(w)&mascara;; i = (i + 1) & mascara) {
      const uint32_t v = tabelaDistintas[i];
      if (v == 0) {
        const auto d = static_cast<uint32_t>(QuantasDistintas());
        tabelaDistintas[i] = d + 1;
        distintas.append(w);
        distintas += '\n';
        inicioDistinta.push_back(static_cast<uint32_t>(distintas.size()));
        digitosDistinta.push_back(
            static_cast<uint8_t>(std::min<long>(255, std::count_if(w.begin(), w.end(), EhDigito))));
        return d;
      }
      if (Distinta(v - 1) == w)
        return v - 1;
    }
  }

private:
  void CrescerTabela() {
    tabelaDistintas.assign(std::max<size_t>(1024, tabelaDistintas.size() * 2), 0);
    const size_t mascara = tabelaDistintas.size() - 1;
    for (size_t d = 0; d < QuantasDistintas(); ++d) {
      size_t i = std::hash<std::string_view>{}(Distinta(d)) & mascara;
      while (tabelaDistintas[i] != 0)
        i = (i + 1) & mascara;
      tabelaDistintas[i] = static_cast<uint32_t>(d + 1);
    }
  }
};

// O texto normalizado do produto ("nome código"), como vai para o texto da busca.
struct TTextoNovo {
  int pos;
  uint32_t tamNome;
  std::string texto;
};

TTextoNovo TextoDoProduto(int pos) {
  const TProduto &p = Catalogo[pos];
  TTextoNovo t{pos, 0, {}};
  NormalizarEm(t.texto, p.nome);
  t.tamNome = static_cast<uint32_t>(t.texto.size());
  t.texto += ' ';
  NormalizarEm(t.texto, p.codigo);
  return t;
}

// Refaz os textos, as palavras e a ordem das posições dadas (em ordem crescente; as de n para cima são as novas
// no fim da lista), copiando o resto como estava: uma entrega pequena custa as suas linhas e algumas cópias de
// memória, não a normalização do catálogo inteiro. Com a cache vazia e todas as posições, é a montagem inteira.
void Atualizar(TCache &c, const std::vector<int> &posicoes) {
  const int antes = static_cast<int>(c.itens.size()), n = Catalogo.Count();
  c.itens.resize(n);
  c.elegivel.resize(n);
  c.peso.resize(n);
  std::vector<TTextoNovo> novos;
  novos.reserve(posicoes.size());
  for (int pos : posicoes) {
    const TProduto &p = Catalogo[pos];
    c.elegivel[pos] = p.codigo != "0";
    c.peso[pos] = p.vendido_por_peso;
    TTextoNovo t = TextoDoProduto(pos);
    // O preço e a unidade não entram no texto: o produto que só mudou neles não muda aqui.
    if (pos < antes && t.tamNome == c.itens[pos].tamNome && t.texto == c.Texto(pos))
      continue;
    novos.push_back(std::move(t));
  }
  if (novos.empty())
    return;

  // O texto, na ordem das posições: trechos sem mudança copiados inteiros, os novos no lugar deles.
  std::string textos;
  textos.reserve(c.textos.size() + (n - antes) * 40 + novos.size() * 8);
  std::vector<uint32_t> palavras, inicio(static_cast<size_t>(n) + 1);
  palavras.reserve(c.palavras.size() + (n - antes) * 6);
  std::vector<uint8_t> mudou(static_cast<size_t>(n), 0);
  int i = 0;
  auto copiarAte = [&](int fim) { // [i, fim) sem mudança, todas de antes
    if (i >= fim)
      return;
    const uint32_t de = c.itens[i].inicio, ate = c.itens[fim - 1].inicio + c.itens[fim - 1].tamTexto + 1;
    const auto desloca = static_cast<int64_t>(textos.size()) - de;
    textos.append(c.textos, de, ate - de);
    const uint32_t pde = c.inicio[i], pdesloca = static_cast<uint32_t>(palavras.size()) - pde;
    palavras.insert(palavras.end(), c.palavras.begin() + pde, c.palavras.begin() + c.inicio[fim]);
    for (; i < fim; ++i) {
      c.itens[i].inicio = static_cast<uint32_t>(c.itens[i].inicio + desloca);
      inicio[i] = c.inicio[i] + pdesloca;
    }
  };
  for (TTextoNovo &t : novos) {
    copiarAte(t.pos);
    c.itens[i] = {static_cast<uint32_t>(textos.size()), t.tamNome, static_cast<uint32_t>(t.texto.size())};
    textos += t.texto;
    textos += '\n';
    inicio[i] = static_cast<uint32_t>(palavras.size());
    CadaPalavra(std::string_view(textos).substr(c.itens[i].inicio, c.itens[i].tamTexto), [&](std::string_view w) {
      palavras.push_back(c.NumeroDistinta(w));
      return false;
    });
    mudou[i] = 1;
    ++i;
  }
  copiarAte(antes);
  inicio[n] = static_cast<uint32_t>(palavras.size());
  c.textos.swap(textos);
  c.palavras.swap(palavras);
  c.inicio.swap(inicio);

  // A ordem dos nomes: as mudadas saem, voltam ordenadas entre si e entram cada uma no seu lugar.
  const auto antesNaOrdem = [&](uint32_t a, uint32_t b) {
    const int cmp = c.Nome(static_cast<int>(a)).compare(c.Nome(static_cast<int>(b)));
    return cmp != 0 ? cmp < 0 : a < b;
  };
  std::vector<uint32_t> entram;
  entram.reserve(novos.size());
  for (const TTextoNovo &t : novos)
    entram.push_back(static_cast<uint32_t>(t.pos));
  std::sort(entram.begin(), entram.end(), antesNaOrdem);
  std::erase_if(c.ordem, [&](uint32_t p) { return mudou[p] != 0; });
  std::vector<uint32_t> ordem;
  ordem.reserve(static_cast<size_t>(n));
  auto de = c.ordem.begin();
  for (uint32_t p : entram) {
    const auto ate = std::upper_bound(de, c.ordem.end(), p, antesNaOrdem);
    ordem.insert(ordem.end(), de, ate);
    ordem.push_back(p);
    de = ate;
  }
  ordem.insert(ordem.end(), de, c.ordem.end());
  c.ordem.swap(ordem);
  c.ordemNome.resize(static_cast<size_t>(n));
  for (size_t k = 0; k < c.ordem.size(); ++k)
    c.ordemNome[c.ordem[k]] = static_cast<uint32_t>(k);
}

// Os textos do catálogo como ele está: o que mudou desde a última vez (o diário da lista), ou tudo de novo.
TCache &Cache(bool inteira = false) {
  static TCache c;
  const uint64_t geracao = GeracaoCatalogo();
  if (c.geracao == geracao && !inteira)
    return c;
  std::vector<int> posicoes;
  // As novas do fim da lista estão todas no diário; sem elas, o texto ficaria com buracos.
  const auto antes = static_cast<int>(c.itens.size());
  const auto novasNoDiario = [&] {
    return posicoes.end() - std::lower_bound(posicoes.begin(), posicoes.end(), antes) == Catalogo.Count() - antes;
  };
  if (inteira || c.geracao == 0 || !MudancasDesde(c.geracao, posicoes) || !novasNoDiario()) {
    c = TCache{};
    posicoes.resize(static_cast<size_t>(Catalogo.Count()));
    for (int i = 0; i < Catalogo.Count(); ++i)
      posicoes[static_cast<size_t>(i)] = i;
  }
  Atualizar(c, posicoes);
  c.geracao = geracao;
  return c;
}

// A palavra distinta em que a posição do texto das distintas cai.
size_t DistintaEm(const TCache &c, size_t pos) {
  return static_cast<size_t>(std::upper_bound(c.inicioDistinta.begin(), c.inicioDistinta.end(), pos) -
                             c.inicioDistinta.begin() - 1);
}

// Uma palavra do termo, com as palavras distintas do catálogo em que ela casa (feito só quando preciso).
struct TPalavraMedida {
  TPalavra p;
  bool soLetrasDigitos = false; // então "ocorre no texto" = ocorre dentro de uma palavra do texto
  std::vector<uint8_t> exata, comErro;
  bool exataPronta = false, comErroPronta = false;
};

bool SoLetrasDigitos(std::string_view t) {
  return !t.empty() && std::all_of(t.begin(), t.end(), EhLetraOuDigito);
}

const std::vector<uint8_t> &Exata(const TCache &c, TPalavraMedida &m) {
  if (!m.exataPronta) {
    m.exata.assign(c.QuantasDistintas(), 0);
    // Toda regra exata pede a palavra (sem os zeros da frente, se for de dígitos) dentro da palavra do texto:
    // as candidatas saem de uma varredura só, e a regra é conferida nelas.
    const std::string_view agulha = m.p.digitos ? SemZeros(m.p.texto) : m.p.texto;
    size_t ultima = SIZE_MAX;
    CadaOcorrencia(c.distintas, agulha, [&](size_t pos) {
      const size_t d = DistintaEm(c, pos);
      if (d == ultima)
        return;
      ultima = d;
      m.exata[d] = CasaExata(m.p, c.Distinta(d));
    });
    m.exataPronta = true;
  }
  return m.exata;
}

const std::vector<uint8_t> &ComErro(const TCache &c, TPalavraMedida &m) {
  if (!m.comErroPronta) {
    m.comErro.assign(c.QuantasDistintas(), 0);
    for (size_t d = 0; d < c.QuantasDistintas(); ++d)
      // A palavra do termo não tem dígito: cada dígito da palavra do texto já custa uma troca.
      if (c.digitosDistinta[d] <= m.p.limite)
        m.comErro[d] = DistanciaEdicao(m.p.texto, c.Distinta(d), m.p.limite) <= m.p.limite;
    m.comErroPronta = true;
  }
  return m.comErro;
}

bool TemPalavra(const TCache &c, int i, const std::vector<uint8_t> &marcadas) {
  for (uint32_t w = c.inicio[i]; w < c.inicio[i + 1]; ++w)
    if (marcadas[c.palavras[w]])
      return true;
  return false;
}

// A palavra casa sem erro com o texto do produto i.
bool CasaExataProduto(const TCache &c, int i, TPalavraMedida &m) {
  // Palavra de dígitos: a regra é por palavra do texto. Só letras e dígitos: ocorrer no texto é ocorrer numa
  // palavra dele. Com outro caractere, a busca no texto inteiro.
  if (m.p.digitos || m.soLetrasDigitos)
    return TemPalavra(c, i, Exata(c, m));
  return c.Texto(i).find(m.p.texto) != std::string_view::npos;
}

// Onde o termo aparece em cada produto (bits), de uma varredura do texto inteiro.
enum : uint8_t { kNome = 1, kNomeInicio = 2, kCodigo = 4, kCodigoInicio = 8, kCodigoIgual = 16, kSemZeros = 32 };

// Chama marcar(produto, posição no texto do produto) para a primeira ocorrência da agulha em cada produto que a
// tem; o resto do produto quem marca confere direto. Uma varredura do texto inteiro, um salto por produto achado.
template <class F> void CadaProdutoCom(const TCache &c, std::string_view agulha, F marcar) {
  const TProcura procura(agulha);
  const char *base = c.textos.data(), *p = base, *fim = base + c.textos.size();
  size_t prod = 0;
  while (p < fim) {
    const char *q = procura.Proxima(p, fim);
    if (!q)
      return;
    const size_t pos = static_cast<size_t>(q - base);
    while (c.itens[prod].inicio + c.itens[prod].tamTexto <= pos)
      ++prod;
    marcar(prod, pos - c.itens[prod].inicio);
    p = base + c.itens[prod].inicio + c.itens[prod].tamTexto + 1;
  }
}

bool Comeca(std::string_view t, std::string_view prefixo) {
  return t.size() >= prefixo.size() && t.compare(0, prefixo.size(), prefixo) == 0;
}

// As marcas de cada produto e, em ordem, os produtos com alguma.
struct TMarcas {
  std::vector<uint8_t> bits;
  std::vector<uint32_t> achados;
};

// O código é zeros e depois sz (faixa 1, com sz = o termo de dígitos sem os zeros da frente).
bool ZerosEDepois(std::string_view cod, std::string_view sz) {
  if (cod.size() < sz.size() || cod.compare(cod.size() - sz.size(), sz.size(), sz) != 0)
    return false;
  for (size_t k = 0; k + sz.size() < cod.size(); ++k)
    if (cod[k] != '0')
      return false;
  return true;
}

TMarcas Marcas(const TCache &c, std::string_view termo, bool termoDigitos) {
  TMarcas r;
  r.bits.assign(c.itens.size(), 0);
  const std::string_view sz = termoDigitos ? SemZeros(termo) : std::string_view();
  CadaProdutoCom(c, termo, [&](size_t prod, size_t off) {
    const int i = static_cast<int>(prod);
    // A primeira ocorrência está no nome, ou nenhuma está (uma que começa no nome e passa dele, as seguintes também).
    uint8_t b = 0;
    if (off + termo.size() <= c.itens[prod].tamNome)
      b |= kNome | (Comeca(c.Nome(i), termo) ? kNomeInicio : 0);
    const std::string_view cod = c.Codigo(i);
    if (Comeca(cod, termo))
      b |= kCodigo | kCodigoInicio | (cod.size() == termo.size() ? kCodigoIgual : 0);
    else if (cod.find(termo) != std::string_view::npos)
      b |= kCodigo;
    if (termoDigitos && ZerosEDepois(cod, sz))
      b |= kSemZeros;
    if (b) {
      r.bits[prod] = b;
      r.achados.push_back(static_cast<uint32_t>(prod));
    }
  });
  // Sem zeros na frente do termo, quem é da faixa 1 tem o termo no código e já foi visto acima.
  if (termoDigitos && sz.size() != termo.size()) {
    bool novos = false;
    CadaProdutoCom(c, sz, [&](size_t prod, size_t) {
      if (!ZerosEDepois(c.Codigo(static_cast<int>(prod)), sz))
        return;
      if (!r.bits[prod]) {
        r.achados.push_back(static_cast<uint32_t>(prod));
        novos = true;
      }
      r.bits[prod] |= kSemZeros;
    });
    if (novos)
      std::sort(r.achados.begin(), r.achados.end());
  }
  return r;
}

int FaixaDasMarcas(uint8_t m) {
  if (m & kCodigoIgual)
    return 0;
  if (m & kSemZeros)
    return 1;
  if (m & kCodigoInicio)
    return 2;
  if (m & kNomeInicio)
    return 3;
  if (m & kCodigo)
    return 4;
  if (m & kNome)
    return 5;
  return -1;
}

struct TAcerto {
  uint64_t chave; // faixa, depois a ordem do nome (que já desempata pela posição)
  int indice;
};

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
  // Três linhas (a de antes da anterior serve à troca de vizinhos); na pilha para as palavras comuns: a segunda
  // passada mede cada palavra distinta do catálogo.
  constexpr int kPilha = 64;
  int pilha[3][kPilha];
  std::vector<int> monte;
  int *l0 = pilha[0], *l1 = pilha[1], *l2 = pilha[2];
  if (m + 1 > kPilha) {
    monte.resize(3 * static_cast<size_t>(m + 1));
    l0 = monte.data();
    l1 = l0 + m + 1;
    l2 = l1 + m + 1;
  }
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
    int *t = l0;
    l0 = l1;
    l1 = l2;
    l2 = t;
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

void PrepararBusca() {
  Cache();
}

void RefazerBusca() {
  Cache(true);
}

std::vector<int> BuscarProdutos(std::string_view termoCru, bool soPeso) {
  const TCache &c = Cache();
  const int n = static_cast<int>(c.itens.size());
  const std::string termo = NormalizarBusca(termoCru);
  std::vector<int> r;
  auto elegivel = [&](int i) { return c.elegivel[i] && (!soPeso || c.peso[i]); };
  if (termo.empty()) {
    for (int i = 0; i < n && static_cast<int>(r.size()) < kMaxResultados; ++i)
      if (elegivel(i))
        r.push_back(i);
    return r;
  }
  std::vector<TPalavraMedida> palavras;
  for (const TPalavra &p : Palavras(termo)) {
    TPalavraMedida m;
    m.p = p;
    m.soLetrasDigitos = SoLetrasDigitos(p.texto);
    palavras.push_back(std::move(m));
  }
  const bool termoDigitos = TudoDigitos(termo);
  const TMarcas marcas = Marcas(c, termo, termoDigitos);
  std::vector<TAcerto> acertos;
  const auto acertar = [&](int faixa, int i) {
    acertos.push_back({(static_cast<uint64_t>(faixa) << 32) | c.ordemNome[i], i});
  };
  // Uma palavra só de letras e dígitos que casa no texto está no nome ou no código (não atravessa o espaço entre
  // eles): a faixa 6 não acha nada que as de cima não acharam, e só os produtos marcados contam.
  if (palavras.size() == 1 && palavras[0].soLetrasDigitos) {
    for (uint32_t i : marcas.achados)
      if (elegivel(static_cast<int>(i)))
        acertar(FaixaDasMarcas(marcas.bits[i]), static_cast<int>(i));
  } else {
    for (int i = 0; i < n; ++i) {
      if (!elegivel(i))
        continue;
      int f = FaixaDasMarcas(marcas.bits[i]);
      if (f < 0 &&
          std::all_of(palavras.begin(), palavras.end(), [&](TPalavraMedida &p) { return CasaExataProduto(c, i, p); }))
        f = 6;
      if (f >= 0)
        acertar(f, i);
    }
  }
  if (acertos.empty()) {
    // Segunda passada, com erros: uma palavra que não casa exata, sem dígito e com 5 letras ou mais, casa com
    // uma palavra do texto a 1 (5 a 7 letras) ou 2 (8 ou mais) de distância.
    bool algumaAceita = false;
    for (TPalavraMedida &m : palavras)
      if (m.p.aceitaErro) {
        const auto &marcadas = ComErro(c, m);
        algumaAceita = algumaAceita || std::find(marcadas.begin(), marcadas.end(), 1) != marcadas.end();
      }
    if (!algumaAceita)
      return r;
    for (int i = 0; i < n; ++i) {
      if (!elegivel(i))
        continue;
      bool casa = true;
      for (size_t k = 0; k < palavras.size() && casa; ++k) {
        TPalavraMedida &m = palavras[k];
        casa = CasaExataProduto(c, i, m) || (m.p.aceitaErro && TemPalavra(c, i, ComErro(c, m)));
      }
      if (casa)
        acertar(6, i);
    }
  }
  const size_t k = std::min<size_t>(acertos.size(), kMaxResultados);
  const auto antes = [](const TAcerto &a, const TAcerto &b) { return a.chave < b.chave; };
  if (acertos.size() > 4 * kMaxResultados) {
    std::nth_element(acertos.begin(), acertos.begin() + static_cast<long>(k), acertos.end(), antes);
    std::sort(acertos.begin(), acertos.begin() + static_cast<long>(k), antes);
  } else {
    std::partial_sort(acertos.begin(), acertos.begin() + static_cast<long>(k), acertos.end(), antes);
  }
  r.reserve(k);
  for (size_t i = 0; i < k; ++i)
    r.push_back(acertos[i].indice);
  return r;
}
