#include "data/ucatalogocache.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "core/net/usessao.h"
#include "core/ugravadorfundo.h"
#include "core/ujsonescrita.h"
#include "core/upasta.h"
#include "core/utexto.h"
#include "core/uvigia.h"
#include "platform/files.h"

namespace {

// O id da loja vira nome de arquivo: só letras, dígitos, "-" e "_" (nada de "/" ou "..").
bool IdServeParaArquivo(const std::string &id) {
  if (id.empty() || id.size() > 100)
    return false;
  for (char c : id)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_'))
      return false;
  return true;
}

// Leitura SAX do cache: monta os produtos direto, sem a árvore JSON no meio.
class TLeitorCache {
public:
  using json = nlohmann::json;
  explicit TLeitorCache(std::vector<TProduto> &saida) : saida_(saida) {}

  bool null() { return Valor(); }
  bool boolean(bool v) {
    if (!Valor())
      return false;
    if (nivel_ == 2) {
      if (campo_ == Campo::w)
        atual_.vendido_por_peso = v;
      else if (campo_ == Campo::b)
        atual_.enviar_balanca = v;
      else if (campo_ == Campo::pc)
        atual_.preco_no_caixa = v;
    }
    return true;
  }
  bool number_integer(json::number_integer_t v) { return Numero(static_cast<double>(v)); }
  bool number_unsigned(json::number_unsigned_t v) { return Numero(static_cast<double>(v)); }
  bool number_float(json::number_float_t v, const json::string_t &) { return Numero(v); }
  bool string(json::string_t &v) {
    if (!Valor())
      return false;
    if (nivel_ == 2) {
      switch (campo_) {
      case Campo::id:
        atual_.id = std::move(v);
        break;
      case Campo::c:
        atual_.codigo = std::move(v);
        break;
      case Campo::n:
        atual_.nome = std::move(v);
        break;
      case Campo::u:
        atual_.unidade = std::move(v);
        break;
      default:
        break;
      }
    }
    return true;
  }
  bool binary(json::binary_t &) { return Valor(); }
  bool start_object(std::size_t) {
    if (nivel_ == 0)
      return Falhar("o arquivo não é uma lista de produtos");
    if (++nivel_ == 2)
      atual_ = TProduto{};
    return true;
  }
  bool key(json::string_t &k) {
    if (nivel_ == 2)
      campo_ = k == "id"   ? Campo::id
               : k == "c"  ? Campo::c
               : k == "n"  ? Campo::n
               : k == "p"  ? Campo::p
               : k == "u"  ? Campo::u
               : k == "w"  ? Campo::w
               : k == "b"  ? Campo::b
               : k == "pc" ? Campo::pc
                           : Campo::nenhum;
    return true;
  }
  bool end_object() {
    if (nivel_-- == 2)
      saida_.push_back(std::move(atual_));
    return true;
  }
  bool start_array(std::size_t) {
    ++nivel_;
    return true;
  }
  bool end_array() {
    --nivel_;
    return true;
  }
  bool parse_error(std::size_t posicao, const std::string &, const nlohmann::detail::exception &) {
    return Falhar("JSON quebrado perto do byte " + std::to_string(posicao));
  }

  std::string motivo;

private:
  enum class Campo { nenhum, id, c, n, p, u, w, b, pc };

  // Um valor solto no topo não é uma lista.
  bool Valor() { return nivel_ != 0 || Falhar("o arquivo não é uma lista de produtos"); }
  bool Numero(double v) {
    if (!Valor())
      return false;
    if (nivel_ == 2 && campo_ == Campo::p)
      atual_.preco = v;
    return true;
  }
  bool Falhar(std::string m) {
    if (motivo.empty())
      motivo = std::move(m);
    return false;
  }

  std::vector<TProduto> &saida_;
  TProduto atual_;
  Campo campo_ = Campo::nenhum;
  int nivel_ = 0; // 1 = dentro da lista; 2 = dentro de um produto; mais = valor aninhado ignorado
};

} // namespace

std::string ArquivoCatalogo(const std::string &empresaId) {
  return IdServeParaArquivo(empresaId) ? PastaDados() + "catalogo-" + empresaId + ".json" : std::string();
}

std::string ArquivoMarcaCatalogo(const std::string &empresaId) {
  const std::string a = ArquivoCatalogo(empresaId);
  return a.empty() ? a : a + ".marca";
}

std::string CatalogoEmJson(const std::vector<TProduto> &produtos) {
  std::string s;
  s.reserve(produtos.size() * 140 + 2);
  s += '[';
  bool primeiro = true;
  for (const TProduto &p : produtos) {
    s += primeiro ? "\n{\"id\":" : ",\n{\"id\":";
    primeiro = false;
    EscreverTextoJson(s, p.id);
    s += ",\"c\":";
    EscreverTextoJson(s, p.codigo);
    s += ",\"n\":";
    EscreverTextoJson(s, p.nome);
    s += ",\"p\":";
    EscreverNumeroJson(s, p.preco);
    s += ",\"u\":";
    EscreverTextoJson(s, p.unidade);
    s += p.vendido_por_peso ? ",\"w\":true" : ",\"w\":false";
    s += p.enviar_balanca ? ",\"b\":true" : ",\"b\":false";
    s += p.preco_no_caixa ? ",\"pc\":true}" : ",\"pc\":false}";
  }
  s += "\n]\n";
  return s;
}

bool LerCatalogoJson(std::string_view texto, std::vector<TProduto> &produtos, std::string &motivo) {
  std::vector<TProduto> lidos;
  TLeitorCache leitor(lidos);
  bool ok = false;
  try {
    ok = nlohmann::json::sax_parse(texto.data(), texto.data() + texto.size(), &leitor);
  } catch (const std::exception &e) { // memória; o leitor em si não lança
    leitor.motivo = e.what();
  }
  if (!ok) {
    motivo = leitor.motivo.empty() ? "JSON inválido" : leitor.motivo;
    return false;
  }
  produtos = std::move(lidos);
  return true;
}

namespace {

// A marca ao lado do cache: o carimbo mais novo aplicado e, na segunda linha, o começo da última varredura inteira
// que o cache tem (sem ele, só a marca, como um arquivo de antes).
std::string TextoMarca(const std::string &cursor, int64_t comeco) {
  std::string t = cursor + "\n";
  if (comeco != kSemInstante && !cursor.empty())
    t += CarimboDeMicrossegundos(comeco) + "\n";
  return t;
}

// Lê o arquivo da marca; uma marca estranha fica vazia (o catálogo será baixado inteiro), um começo estranho fica
// desconhecido (a sincronia parte de cinco minutos antes da marca).
void LerMarca(const std::string &texto, std::string &cursor, int64_t &comeco) {
  const size_t quebra = texto.find('\n');
  cursor = Aparar(texto.substr(0, quebra));
  comeco = kSemInstante;
  if (!cursor.empty() && !CarimboValido(cursor)) {
    RegistrarEvento("marca do catalogo estranha, ignorada: o catalogo sera baixado inteiro");
    cursor.clear();
  }
  if (cursor.empty() || quebra == std::string::npos)
    return;
  const std::string segunda = Aparar(texto.substr(quebra + 1));
  int64_t us = 0;
  if (CarimboValido(segunda) && MicrossegundosDoCarimbo(segunda, us))
    comeco = us;
}

// O cache da lista como estava num momento, pronto para gravar; sem produtos e com soMarca, só a marca.
struct TRetrato {
  std::string arquivo, cursor;
  int64_t comeco = kSemInstante;
  bool soMarca = false;
  std::vector<TProduto> produtos;
};

// O arquivo do cache da lista: vazio (com o motivo no registro) quando ela não pode ser gravada.
std::string ArquivoDaLista() {
  if (Catalogo.empty())
    return {};
  const std::string empresa = SessaoEmpresaId();
  if (empresa.empty() || empresa != EmpresaCatalogo()) {
    RegistrarEvento("catalogo nao gravado: a lista e da loja \"" + EmpresaCatalogo() + "\", a sessao da loja \"" +
                    empresa + "\"");
    return {};
  }
  const std::string arquivo = ArquivoCatalogo(empresa);
  if (arquivo.empty())
    RegistrarEvento("catalogo nao gravado: id de loja estranho");
  return arquivo;
}

// O cache (quando vem um) antes da marca: uma queda entre os dois deixa a marca velha, e a sincronia só repete linhas.
bool Gravar(const std::string &arquivo, const std::string *texto, const std::string &cursor, int64_t comeco) {
  std::string erro;
  if ((texto && !plat::WriteFileAtomic(arquivo, *texto, &erro)) ||
      !plat::WriteFileAtomic(arquivo + ".marca", TextoMarca(cursor, comeco), &erro)) {
    RegistrarEvento("catalogo nao gravado: " + erro);
    return false;
  }
  return true;
}

void GravarRetrato(TRetrato &r) {
  if (r.soMarca) {
    Gravar(r.arquivo, nullptr, r.cursor, r.comeco);
    return;
  }
  const std::string texto = CatalogoEmJson(r.produtos);
  r.produtos = {}; // a memória da cópia volta antes da gravação
  Gravar(r.arquivo, &texto, r.cursor, r.comeco);
}

TGravadorAoFundo<TRetrato> &Gravador() {
  static TGravadorAoFundo<TRetrato> g(GravarRetrato, "catalogo nao gravado: ");
  return g;
}

// A cópia da lista em curso, no fio principal: um pedaço por volta; as posições mudadas depois do começo são
// copiadas de novo no fim (o diário da lista diz quais).
constexpr size_t kCopiaPorVolta = 8000; // uns 4 ms por volta a 100 000 produtos
struct TCopia {
  bool ativa = false;
  std::string arquivo;
  uint64_t troca = 0, geracao = 0;
  std::vector<TProduto> produtos;
} gCopia;

void ComecarCopia(std::string arquivo) {
  gCopia.ativa = true;
  gCopia.arquivo = std::move(arquivo);
  gCopia.troca = TrocasCatalogo();
  gCopia.geracao = GeracaoCatalogo();
  gCopia.produtos.clear();
  gCopia.produtos.reserve(Catalogo.Itens().size());
}

void CopiarAte(size_t fim) {
  const auto &itens = Catalogo.Itens();
  fim = std::min(fim, itens.size());
  if (gCopia.produtos.size() < fim)
    gCopia.produtos.insert(gCopia.produtos.end(), itens.begin() + static_cast<long>(gCopia.produtos.size()),
                           itens.begin() + static_cast<long>(fim));
  if (gCopia.produtos.size() < itens.size())
    return;
  std::vector<int> mudadas;
  if (!MudancasDesde(gCopia.geracao, mudadas)) { // a lista foi trocada inteira: a cópia volta do zero
    ComecarCopia(std::move(gCopia.arquivo));
    return;
  }
  for (int p : mudadas)
    gCopia.produtos[static_cast<size_t>(p)] = itens[static_cast<size_t>(p)];
  // A marca e o começo da varredura da lista no fim da cópia: o cache tem tudo o que a lista tinha então.
  TRetrato r{gCopia.arquivo, CursorCatalogo(), ComecoVarreduraCatalogo(), false, std::move(gCopia.produtos)};
  gCopia = TCopia{};
  Gravador().Entregar(std::move(r));
}

} // namespace

bool SalvarCatalogo() {
  const std::string arquivo = ArquivoDaLista();
  if (arquivo.empty())
    return false;
  // Esta é a mais nova: a cópia em curso e a que esperava a vez não valem mais; a que grava termina antes.
  gCopia = TCopia{};
  Gravador().Esperar(true);
  const std::string texto = CatalogoEmJson(Catalogo.Itens());
  return Gravar(arquivo, &texto, CursorCatalogo(), ComecoVarreduraCatalogo());
}

void SalvarCatalogoAoFundo() {
  std::string arquivo = ArquivoDaLista();
  if (arquivo.empty())
    return;
  // Uma cópia da mesma lista em curso segue: o que mudou desde o começo dela entra no fim.
  if (gCopia.ativa && gCopia.troca == TrocasCatalogo() && gCopia.arquivo == arquivo)
    return;
  ComecarCopia(std::move(arquivo)); // o primeiro pedaço vai na volta seguinte: esta já pode ter trabalhado muito
}

void SalvarMarcaCatalogo() {
  const std::string arquivo = ArquivoDaLista();
  if (arquivo.empty())
    return;
  // Uma cópia em curso grava a marca da lista do fim dela; o retrato que espera a vez tem a lista de agora (cada
  // mudança dela pede uma gravação, e nenhuma cópia corre) e leva a marca nova.
  if (gCopia.ativa && gCopia.troca == TrocasCatalogo() && gCopia.arquivo == arquivo)
    return;
  const std::string cursor = CursorCatalogo();
  const int64_t comeco = ComecoVarreduraCatalogo();
  if (Gravador().NoPendente([&](TRetrato &r) {
        if (r.arquivo == arquivo) {
          r.cursor = cursor;
          r.comeco = comeco;
        }
      }))
    return;
  Gravador().Entregar(TRetrato{arquivo, cursor, comeco, true, {}});
}

void AvancarGravacaoCatalogo() {
  if (!gCopia.ativa)
    return;
  if (gCopia.troca != TrocasCatalogo()) {
    gCopia = TCopia{};
    return;
  }
  CopiarAte(gCopia.produtos.size() + kCopiaPorVolta);
}

bool GravacaoCatalogoEmCurso() {
  return gCopia.ativa;
}

void EsperarGravacaoCatalogo() {
  while (gCopia.ativa && gCopia.troca == TrocasCatalogo())
    CopiarAte(Catalogo.Itens().size());
  gCopia = TCopia{};
  Gravador().Esperar(false);
}

bool CarregarCatalogo() {
  const std::string empresa = SessaoEmpresaId();
  const std::string arquivo = ArquivoCatalogo(empresa);
  if (arquivo.empty() || !plat::FileExists(arquivo))
    return false;
  // O par tem de ser de um momento só: a gravação ao fundo troca o cache e depois a marca. Ela acaba antes, e a
  // marca é lida antes do cache, que por isso nunca é mais velho que ela; uma marca à frente do cache faria a
  // sincronia começar depois de uma entrega que a lista não tem.
  EsperarGravacaoCatalogo();
  std::string textoMarca, marca, texto, motivo;
  int64_t comeco = kSemInstante;
  if (plat::ReadFile(ArquivoMarcaCatalogo(empresa), textoMarca))
    LerMarca(textoMarca, marca, comeco);
  std::vector<TProduto> produtos;
  if (!plat::ReadFile(arquivo, texto)) {
    RegistrarEvento("catalogo guardado nao abriu: " + arquivo);
    return false;
  }
  if (!LerCatalogoJson(texto, produtos, motivo)) {
    RegistrarEvento("catalogo guardado ilegivel (" + arquivo + "): " + motivo + "; a lista ficou como estava");
    return false;
  }
  SubstituirCatalogo(std::move(produtos), empresa, marca, comeco);
  return true;
}
