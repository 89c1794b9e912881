#include "data/ucatalogo.h"

#include "core/utexto.h"
#include "data/uindicecatalogo.h"

#include <nlohmann/json.hpp>

#include <algorithm>

const char *const kColunasProduto =
    "id,codigo,nome,preco,unidade_comercial,vendido_por_peso,enviar_balanca,preco_no_caixa,atualizado_em";

namespace {

// Zeros da frente de um texto só de dígitos, menos o último caractere.
void TirarZeros(std::string &t) {
  if (!TudoDigitos(t))
    return;
  size_t i = 0;
  while (i + 1 < t.size() && t[i] == '0')
    ++i;
  t.erase(0, i);
}

void Normalizar(std::string_view texto, std::string &m) {
  m.assign(Aparado(texto));
  BaixarMinusculas(m);
  TirarZeros(m);
}

void ChavePluEm(std::string_view texto, std::string &m) {
  m.clear();
  for (char c : texto)
    if (c >= '0' && c <= '9')
      m += c;
  TirarZeros(m);
}

// Chaves do índice, tiradas do produto, montadas na memória de quem pede (sem alocar para códigos curtos).
std::string_view ChaveExata(const TProduto &p, std::string &m) {
  m.assign(Aparado(p.codigo));
  BaixarMinusculas(m);
  return m;
}
std::string_view ChaveNormal(const TProduto &p, std::string &m) {
  Normalizar(p.codigo, m);
  return m;
}
std::string_view ChaveBalanca(const TProduto &p, std::string &m) {
  ChavePluEm(p.codigo, m);
  return m;
}
std::string_view ChaveId(const TProduto &p, std::string &) {
  return p.id;
}

// O índice responde o mesmo que as varreduras em ordem da lista: em cada chave vale a menor posição.
struct TIndice {
  bool pronto = false;
  TIndiceChaves exato{ChaveExata, false};   // código aparado e minúsculo (a varredura exata)
  TIndiceChaves normal{ChaveNormal, false}; // NormalizarCodigo
  TIndiceChaves plu{ChaveBalanca, false};   // ChavePlu
  TIndiceChaves ids{ChaveId, true};         // a mescla troca o primeiro de mesmo id, também o id vazio
  // Nomes em minúsculas num texto só; um nome trocado pela mescla vai para o fim.
  std::string nomes;
  std::vector<std::pair<uint32_t, uint32_t>> nome; // início e tamanho, por posição
};

TProdutoLista gLista;
TIndice gIndice;
std::string gEmpresa;
std::string gCursor;
int64_t gComecoVarredura = kSemInstante;
// Posição entregue por AlterarProduto: fora do índice até a próxima chamada deste módulo, que a põe de volta
// com o que o produto tiver então (assim mudar um preço não custa o índice inteiro).
int gPendente = -1;
uint64_t gGeracao = 1;
uint64_t gTrocas = 1;
// O diário das posições mudadas desde a última troca da lista inteira, (geração, posição) em ordem de geração:
// quem guarda algo por posição refaz só o que mudou. Toda geração depois de gDiarioDesde tem a sua última mudança
// de cada posição nele.
std::vector<std::pair<uint64_t, int>> gDiario;
uint64_t gDiarioDesde = 1;

// Sob a geração atual. O diário só precisa da última mudança de cada posição: crescido além do dobro da lista, fica
// só com elas (na mesma ordem), e nunca passa do tamanho da lista por muito tempo.
void Anotar(int pos) {
  if (gDiario.size() >= std::max<size_t>(4096, 2 * gLista.Itens().size())) {
    std::vector<uint8_t> vista(gLista.Itens().size(), 0);
    auto fim = gDiario.rend();
    auto w = gDiario.rbegin();
    for (auto r = gDiario.rbegin(); r != fim; ++r)
      if (!vista[static_cast<size_t>(r->second)]) {
        vista[static_cast<size_t>(r->second)] = 1;
        *w++ = *r;
      }
    gDiario.erase(gDiario.begin(), w.base());
  }
  gDiario.emplace_back(gGeracao, pos);
}

// A lista trocada inteira (ou esvaziada) na geração atual.
void RecomecarDiario() {
  gDiario.clear();
  gDiarioDesde = gGeracao;
}

const std::vector<TProduto> &Lista() {
  return gLista.Itens();
}

void GuardarNome(int pos) {
  const std::string &n = gLista[pos].nome;
  if (gIndice.nome.size() <= static_cast<size_t>(pos))
    gIndice.nome.resize(static_cast<size_t>(pos) + 1);
  const size_t inicio = gIndice.nomes.size();
  gIndice.nome[static_cast<size_t>(pos)] = {static_cast<uint32_t>(inicio), static_cast<uint32_t>(n.size())};
  gIndice.nomes += n;
  BaixarMinusculas(gIndice.nomes, inicio);
}

void IndexarCodigo(int pos) {
  gIndice.exato.Por(Lista(), pos);
  gIndice.normal.Por(Lista(), pos);
  gIndice.plu.Por(Lista(), pos);
}

void DesindexarCodigo(int pos) {
  gIndice.exato.Tirar(Lista(), pos);
  gIndice.normal.Tirar(Lista(), pos);
  gIndice.plu.Tirar(Lista(), pos);
}

void IndexarNovo(int pos) {
  IndexarCodigo(pos);
  gIndice.ids.Por(Lista(), pos);
  GuardarNome(pos);
}

void Reconstruir() {
  gPendente = -1;
  const size_t n = Lista().size();
  gIndice.exato.Limpar(n);
  gIndice.normal.Limpar(n);
  gIndice.plu.Limpar(n);
  // Os ids também, já na carga: montados na primeira mescla, pesariam na primeira entrega da sincronia.
  gIndice.ids.Limpar(n);
  gIndice.nomes.clear();
  gIndice.nome.clear();
  gIndice.nome.reserve(n);
  for (int i = 0; i < gLista.Count(); ++i)
    IndexarNovo(i);
  gIndice.pronto = true;
}

void AcertarPendente() {
  const int pos = gPendente;
  gPendente = -1;
  if (pos < 0 || !gIndice.pronto)
    return;
  IndexarCodigo(pos);
  gIndice.ids.Por(Lista(), pos);
  GuardarNome(pos);
}

void GarantirIndice() {
  AcertarPendente();
  if (!gIndice.pronto)
    Reconstruir();
}

} // namespace

// Acesso de escrita à lista, só deste módulo.
struct TCatalogoInterno {
  static std::vector<TProduto> &Itens() { return gLista.itens_; }
};

const TProdutoLista &Catalogo = gLista;

std::string NormalizarCodigo(std::string_view texto) {
  std::string m;
  Normalizar(texto, m);
  return m;
}

std::string ChavePlu(std::string_view texto) {
  std::string m;
  ChavePluEm(texto, m);
  return m;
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

std::string EmpresaCatalogo() {
  return gEmpresa;
}
std::string CursorCatalogo() {
  return gCursor;
}
void DefinirCursorCatalogo(const std::string &cursor) {
  gCursor = cursor;
}
int64_t ComecoVarreduraCatalogo() {
  return gComecoVarredura;
}
void DefinirComecoVarreduraCatalogo(int64_t comeco) {
  gComecoVarredura = comeco;
}

uint64_t GeracaoCatalogo() {
  return gGeracao;
}
uint64_t TrocasCatalogo() {
  return gTrocas;
}

bool MudancasDesde(uint64_t geracao, std::vector<int> &posicoes) {
  posicoes.clear();
  if (geracao < gDiarioDesde)
    return false;
  auto it = std::upper_bound(gDiario.begin(), gDiario.end(), geracao,
                             [](uint64_t g, const std::pair<uint64_t, int> &e) { return g < e.first; });
  for (; it != gDiario.end(); ++it)
    posicoes.push_back(it->second);
  std::sort(posicoes.begin(), posicoes.end());
  posicoes.erase(std::unique(posicoes.begin(), posicoes.end()), posicoes.end());
  return true;
}

void LimparCatalogo() {
  ++gGeracao;
  ++gTrocas;
  TCatalogoInterno::Itens().clear();
  RecomecarDiario();
  Reconstruir();
  // A marca e a loja são da lista: sem ela, um SalvarCatalogo não pode gravar por cima do cache da loja.
  gEmpresa.clear();
  gCursor.clear();
  gComecoVarredura = kSemInstante;
}

void AcrescentarProduto(const TProduto &p) {
  ++gGeracao;
  AcertarPendente();
  TCatalogoInterno::Itens().push_back(p);
  Anotar(gLista.Count() - 1);
  if (gIndice.pronto)
    IndexarNovo(gLista.Count() - 1);
}

TProduto &AlterarProduto(int posicao) {
  ++gGeracao;
  AcertarPendente();
  TProduto &p = TCatalogoInterno::Itens().at(static_cast<size_t>(posicao));
  Anotar(posicao);
  if (gIndice.pronto) {
    DesindexarCodigo(posicao);
    gIndice.ids.Tirar(Lista(), posicao);
    gPendente = posicao;
  }
  return p;
}

void ReindexarCatalogo() {
  Reconstruir();
}

void SubstituirCatalogo(std::vector<TProduto> &&produtos, const std::string &empresaId, const std::string &cursor,
                        int64_t comecoVarredura) {
  ++gGeracao;
  ++gTrocas;
  TCatalogoInterno::Itens() = std::move(produtos);
  gEmpresa = empresaId;
  gCursor = cursor;
  gComecoVarredura = comecoVarredura;
  RecomecarDiario();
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
  bool mudou = false;
  for (const TProduto &l : linhas) {
    const int pos = gIndice.ids.Procurar(Lista(), l.id).primeira;
    TProduto *atual = pos < 0 ? nullptr : &itens[static_cast<size_t>(pos)];
    // Igual ao que a lista tem: nada a refazer, nem para quem guarda por posição.
    if (atual && *atual == l)
      continue;
    if (!mudou) {
      ++gGeracao;
      mudou = true;
    }
    if (!atual) {
      itens.push_back(l);
      Anotar(gLista.Count() - 1);
      IndexarNovo(gLista.Count() - 1);
      continue;
    }
    Anotar(pos);
    // Só o que mudou volta aos índices; o id é o mesmo, o índice dos ids não muda.
    const bool codigo = atual->codigo != l.codigo, nome = atual->nome != l.nome;
    if (codigo)
      DesindexarCodigo(pos);
    *atual = l;
    if (codigo)
      IndexarCodigo(pos);
    if (nome)
      GuardarNome(pos);
  }
  return true;
}

int AcharProduto(std::string_view texto) {
  const std::string t = Aparar(texto);
  if (t.empty())
    return -1;
  GarantirIndice();
  // 1) o código exato, sem diferença de maiúsculas: 000123 acha o produto de código 000123 antes do de 123.
  const std::string minusculo = Minusculas(t);
  if (const int pos = gIndice.exato.Procurar(Lista(), minusculo).primeira; pos >= 0)
    return pos;
  // 2) o código normalizado.
  if (const int pos = gIndice.normal.Procurar(Lista(), NormalizarCodigo(t)).primeira; pos >= 0)
    return pos;
  // 3) dígitos que não são código não procuram no nome.
  if (TudoDigitos(t))
    return -1;
  const std::string_view nomes = gIndice.nomes;
  for (size_t i = 0; i < gIndice.nome.size(); ++i)
    if (nomes.substr(gIndice.nome[i].first, gIndice.nome[i].second).find(minusculo) != std::string_view::npos)
      return static_cast<int>(i);
  return -1;
}

int AcharProdutoPorPlu(std::string_view texto) {
  const std::string chave = ChavePlu(texto);
  if (chave.empty())
    return -1;
  GarantirIndice();
  const TAchados a = gIndice.plu.Procurar(Lista(), chave);
  if (a.primeira < 0)
    return -1;
  // O primeiro marcado para a balança ganha; sem nenhum, o primeiro de todos.
  if (gLista[a.primeira].enviar_balanca || !a.outras)
    return a.primeira;
  for (int pos : *a.outras)
    if (gLista[pos].enviar_balanca)
      return pos;
  return a.primeira;
}

int AcharProdutoPorId(std::string_view id) {
  GarantirIndice();
  return gIndice.ids.Procurar(Lista(), id).primeira;
}
