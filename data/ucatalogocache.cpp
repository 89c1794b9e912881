#include "data/ucatalogocache.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>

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

bool SalvarCatalogo() {
  if (Catalogo.empty())
    return false;
  const std::string empresa = SessaoEmpresaId();
  if (empresa.empty() || empresa != EmpresaCatalogo()) {
    RegistrarEvento("catalogo nao gravado: a lista e da loja \"" + EmpresaCatalogo() + "\", a sessao da loja \"" +
                    empresa + "\"");
    return false;
  }
  const std::string arquivo = ArquivoCatalogo(empresa);
  if (arquivo.empty()) {
    RegistrarEvento("catalogo nao gravado: id de loja estranho");
    return false;
  }
  std::string erro;
  // O cache antes da marca: uma queda entre os dois deixa a marca velha, e a sincronia só repete linhas.
  if (!plat::WriteFileAtomic(arquivo, CatalogoEmJson(Catalogo.Itens()), &erro) ||
      !plat::WriteFileAtomic(ArquivoMarcaCatalogo(empresa), CursorCatalogo() + "\n", &erro)) {
    RegistrarEvento("catalogo nao gravado: " + erro);
    return false;
  }
  return true;
}

bool CarregarCatalogo() {
  const std::string empresa = SessaoEmpresaId();
  const std::string arquivo = ArquivoCatalogo(empresa);
  if (arquivo.empty() || !plat::FileExists(arquivo))
    return false;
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
  std::string marca;
  if (plat::ReadFile(ArquivoMarcaCatalogo(empresa), marca)) {
    marca = Aparar(marca);
    if (!marca.empty() && !CarimboValido(marca)) {
      RegistrarEvento("marca do catalogo estranha, ignorada: o catalogo sera baixado inteiro");
      marca.clear();
    }
  }
  SubstituirCatalogo(std::move(produtos), empresa, marca);
  return true;
}
