#include "data/ucatalogocache.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "core/net/usessao.h"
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

// Bytes da sequência UTF-8 bem formada que começa em i; 0 quando não é uma.
size_t TamanhoUtf8(std::string_view t, size_t i) {
  auto b = [&](size_t k) { return k < t.size() ? static_cast<unsigned char>(t[k]) : 0u; };
  auto cont = [&](size_t k) { return (b(k) & 0xC0u) == 0x80u; };
  const unsigned c = b(i);
  if (c >= 0xC2 && c <= 0xDF)
    return cont(i + 1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    const unsigned d = b(i + 1);
    const bool ok2 = c == 0xE0 ? (d >= 0xA0 && d <= 0xBF) : c == 0xED ? (d >= 0x80 && d <= 0x9F) : cont(i + 1);
    return ok2 && cont(i + 2) ? 3 : 0;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    const unsigned d = b(i + 1);
    const bool ok2 = c == 0xF0 ? (d >= 0x90 && d <= 0xBF) : c == 0xF4 ? (d >= 0x80 && d <= 0x8F) : cont(i + 1);
    return ok2 && cont(i + 2) && cont(i + 3) ? 4 : 0;
  }
  return 0;
}

// Texto JSON entre aspas. Bytes que não são UTF-8 válido viram U+FFFD: um cache gravado sempre relê.
void EscreverTexto(std::string &s, std::string_view t) {
  static const char hex[] = "0123456789abcdef";
  s += '"';
  for (size_t i = 0; i < t.size();) {
    const auto c = static_cast<unsigned char>(t[i]);
    if (c >= 0x80) {
      const size_t n = TamanhoUtf8(t, i);
      if (n == 0) {
        s += "\xEF\xBF\xBD";
        ++i;
      } else {
        s.append(t.substr(i, n));
        i += n;
      }
      continue;
    }
    if (c == '"' || c == '\\') {
      s += '\\';
      s += static_cast<char>(c);
    } else if (c < 0x20) {
      s += "\\u00";
      s += hex[c >> 4];
      s += hex[c & 15];
    } else {
      s += static_cast<char>(c);
    }
    ++i;
  }
  s += '"';
}

void EscreverNumero(std::string &s, double v) {
  if (!std::isfinite(v)) // JSON não tem NaN nem infinito; o cache inteiro ficaria ilegível
    v = 0;
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  s.append(buf, r.ptr);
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
    EscreverTexto(s, p.id);
    s += ",\"c\":";
    EscreverTexto(s, p.codigo);
    s += ",\"n\":";
    EscreverTexto(s, p.nome);
    s += ",\"p\":";
    EscreverNumero(s, p.preco);
    s += ",\"u\":";
    EscreverTexto(s, p.unidade);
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

// O cache da lista como estava num momento, pronto para gravar.
struct TRetrato {
  std::string arquivo, marca, cursor;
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

// O cache antes da marca: uma queda entre os dois deixa a marca velha, e a sincronia só repete linhas.
bool Gravar(const std::string &arquivo, const std::string &marca, std::string_view texto, const std::string &cursor) {
  std::string erro;
  if (!plat::WriteFileAtomic(arquivo, texto, &erro) || !plat::WriteFileAtomic(marca, cursor + "\n", &erro)) {
    RegistrarEvento("catalogo nao gravado: " + erro);
    return false;
  }
  return true;
}

// O fio que grava os retratos, um de cada vez. Só o mais novo espera a vez: o que ele substitui já estava velho.
struct TGravador {
  std::mutex trava;
  std::condition_variable acabou;
  std::optional<TRetrato> pendente;
  bool gravando = false;
  std::thread fio;

  void Entregar(TRetrato r) {
    std::unique_lock<std::mutex> g(trava);
    pendente = std::move(r);
    if (gravando)
      return;
    gravando = true;
    if (fio.joinable())
      fio.join(); // o anterior já saiu do laço
    try {
      fio = std::thread([this] { Laco(); });
    } catch (const std::system_error &ex) {
      gravando = false;
      pendente.reset();
      RegistrarEvento(std::string("catalogo nao gravado: ") + ex.what());
    }
  }
  // Espera o que está sendo gravado; o que esperava a vez é jogado fora quando descartar.
  void Esperar(bool descartar) {
    std::unique_lock<std::mutex> g(trava);
    if (descartar)
      pendente.reset();
    acabou.wait(g, [this] { return !gravando; });
    if (fio.joinable())
      fio.join();
  }
  ~TGravador() { Esperar(false); }

private:
  void Laco() {
    for (;;) {
      TRetrato r;
      {
        std::lock_guard<std::mutex> g(trava);
        if (!pendente) {
          gravando = false;
          acabou.notify_all();
          return;
        }
        r = std::move(*pendente);
        pendente.reset();
      }
      try {
        const std::string texto = CatalogoEmJson(r.produtos);
        r.produtos = {}; // a memória da cópia volta antes da gravação
        Gravar(r.arquivo, r.marca, texto, r.cursor);
      } catch (const std::exception &ex) {
        RegistrarEvento(std::string("catalogo nao gravado: ") + ex.what());
      }
    }
  }
};

TGravador &Gravador() {
  static TGravador g;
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
  TRetrato r{gCopia.arquivo, gCopia.arquivo + ".marca", CursorCatalogo(), std::move(gCopia.produtos)};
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
  return Gravar(arquivo, arquivo + ".marca", CatalogoEmJson(Catalogo.Itens()), CursorCatalogo());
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
  std::string marca;
  if (plat::ReadFile(ArquivoMarcaCatalogo(empresa), marca)) {
    marca = Aparar(marca);
    if (!marca.empty() && !CarimboValido(marca)) {
      RegistrarEvento("marca do catalogo estranha, ignorada: o catalogo sera baixado inteiro");
      marca.clear();
    }
  }
  std::string texto, motivo;
  std::vector<TProduto> produtos;
  if (!plat::ReadFile(arquivo, texto)) {
    RegistrarEvento("catalogo guardado nao abriu: " + arquivo);
    return false;
  }
  if (!LerCatalogoJson(texto, produtos, motivo)) {
    RegistrarEvento("catalogo guardado ilegivel (" + arquivo + "): " + motivo + "; a lista ficou como estava");
    return false;
  }
  SubstituirCatalogo(std::move(produtos), empresa, marca);
  return true;
}
