#include "core/uconfig.h"

#include "core/uguid.h"
#include "core/upartida.h"
#include "core/upasta.h"
#include "core/uvigia.h"
#include "platform/files.h"
#include "platform/text.h"

#include <charconv>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// ---- INI ----
// Como os INI do Windows: seções e chaves sem diferença de maiúsculas, valores como texto sem os brancos das
// pontas e sem um par de aspas em volta; valem a primeira seção e a primeira chave com o nome. Linhas que não
// se entende ficam no arquivo como estavam, para que gravar nunca apague o que havia nele.

bool Branco(char c) {
  return c == ' ' || c == '\t';
}

// Só espaço e tabulação: o resto de uma linha do arquivo de configuração fica como está.
std::string_view AparaBrancos(std::string_view s) {
  while (!s.empty() && Branco(s.front()))
    s.remove_prefix(1);
  while (!s.empty() && Branco(s.back()))
    s.remove_suffix(1);
  return s;
}

bool IguaisSemCaixa(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (plat::AsciiLower(a[i]) != plat::AsciiLower(b[i]))
      return false;
  return true;
}

// Texto que uma pessoa escreveria: UTF-8 válido, sem caracteres de controle (a tabulação passa).
bool Legivel(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      if ((c < 0x20 && c != '\t') || c == 0x7F)
        return false;
      ++i;
      continue;
    }
    size_t n;
    unsigned minimo;
    unsigned cp;
    if ((c & 0xE0) == 0xC0) {
      n = 1, minimo = 0x80, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      n = 2, minimo = 0x800, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      n = 3, minimo = 0x10000, cp = c & 0x07;
    } else {
      return false;
    }
    if (i + n >= s.size())
      return false;
    for (size_t k = 1; k <= n; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80)
        return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    if (cp < minimo || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += n + 1;
  }
  return true;
}

class TIni {
public:
  explicit TIni(std::string_view texto) {
    // BOM do UTF-8: fora da análise, mas volta ao gravar.
    if (texto.starts_with("\xEF\xBB\xBF")) {
      bom_ = "\xEF\xBB\xBF";
      texto.remove_prefix(3);
    }
    // Cada linha guarda o seu fim ("\n", "\r\n" ou nada na última), para que o arquivo volte byte a byte;
    // as linhas novas seguem o fim da primeira.
    while (!texto.empty()) {
      const size_t n = texto.find('\n');
      std::string_view linha = texto.substr(0, n);
      std::string fim;
      if (n != std::string_view::npos) {
        fim = linha.ends_with('\r') ? "\r\n" : "\n";
        linha.remove_suffix(fim.size() - 1);
      }
      texto.remove_prefix(n == std::string_view::npos ? texto.size() : n + 1);
      if (linhas_.empty() && !fim.empty())
        fim_ = fim;
      linhas_.push_back(Analisar(std::string(linha), fim));
    }
  }

  std::optional<std::string> Ler(std::string_view secao, std::string_view chave) const {
    const auto s = AcharSecao(secao);
    if (!s)
      return std::nullopt;
    for (size_t i = s->first + 1; i < s->second; ++i)
      if (linhas_[i].tipo == TTipo::Chave && IguaisSemCaixa(linhas_[i].nome, chave))
        return linhas_[i].valor;
    return std::nullopt;
  }

  void Gravar(std::string_view secao, std::string_view chave, std::string_view valor) {
    std::string linha = std::string(chave) + "=" + ValorGravado(valor);
    const auto s = AcharSecao(secao);
    if (!s) {
      if (!linhas_.empty() && !AparaBrancos(linhas_.back().texto).empty())
        Inserir(linhas_.size(), "");
      Inserir(linhas_.size(), "[" + std::string(secao) + "]");
      Inserir(linhas_.size(), std::move(linha));
      return;
    }
    for (size_t i = s->first + 1; i < s->second; ++i)
      if (linhas_[i].tipo == TTipo::Chave && IguaisSemCaixa(linhas_[i].nome, chave)) {
        linhas_[i] = Analisar(std::move(linha), linhas_[i].fim.empty() ? fim_ : linhas_[i].fim);
        return;
      }
    // A chave nova entra depois da última linha não branca da seção.
    size_t pos = s->second;
    while (pos > s->first + 1 && AparaBrancos(linhas_[pos - 1].texto).empty())
      --pos;
    Inserir(pos, std::move(linha));
  }

  std::string Texto() const {
    std::string r = bom_;
    for (const TLinha &l : linhas_)
      r += l.texto + l.fim;
    return r;
  }

  // Linhas que não são branco, comentário, seção nem chave=valor legíveis.
  int LinhasSemSentido() const {
    int n = 0;
    for (const TLinha &l : linhas_) {
      const std::string_view t = AparaBrancos(l.texto);
      if (l.tipo == TTipo::Outra ? !(t.empty() || t.front() == ';') : !Legivel(l.nome))
        ++n;
    }
    return n;
  }

private:
  enum class TTipo { Outra, Secao, Chave };
  struct TLinha {
    std::string texto, fim;
    TTipo tipo = TTipo::Outra;
    std::string nome, valor;
  };
  std::vector<TLinha> linhas_;
  std::string bom_, fim_ = "\n";

  // Linha nova antes da posição; a linha de cima, se era a última sem fim, ganha um.
  void Inserir(size_t pos, std::string texto) {
    if (pos > 0 && linhas_[pos - 1].fim.empty())
      linhas_[pos - 1].fim = fim_;
    linhas_.insert(linhas_.begin() + std::ptrdiff_t(pos), Analisar(std::move(texto), fim_));
  }

  // O valor como Analisar o lerá de volta, igual: brancos nas pontas, ou aspas iguais nas duas pontas, vão
  // entre aspas (a leitura tira um par). A tabulação fica; os outros controles viram espaço, porque uma quebra
  // de linha no valor criaria chaves novas no arquivo.
  static std::string ValorGravado(std::string_view valor) {
    std::string v;
    for (char c : valor)
      v += (c != '\t' && static_cast<unsigned char>(c) < 0x20) || c == 0x7F ? ' ' : c;
    const bool pontas = !v.empty() && (Branco(v.front()) || Branco(v.back()));
    const bool aspas = v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front();
    return pontas || aspas ? '"' + v + '"' : v;
  }

  static TLinha Analisar(std::string texto, std::string fim) {
    TLinha l;
    l.texto = std::move(texto);
    l.fim = std::move(fim);
    const std::string_view t = AparaBrancos(l.texto);
    if (t.empty() || t.front() == ';')
      return l;
    if (t.front() == '[') {
      const size_t f = t.find(']');
      l.tipo = TTipo::Secao;
      l.nome = AparaBrancos(t.substr(1, f == std::string_view::npos ? std::string_view::npos : f - 1));
      return l;
    }
    const size_t igual = t.find('=');
    if (igual == std::string_view::npos || AparaBrancos(t.substr(0, igual)).empty())
      return l;
    l.tipo = TTipo::Chave;
    l.nome = AparaBrancos(t.substr(0, igual));
    std::string_view v = AparaBrancos(t.substr(igual + 1));
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
      v = v.substr(1, v.size() - 2);
    l.valor = v;
    return l;
  }

  // [cabeçalho, fim) da primeira seção com esse nome.
  std::optional<std::pair<size_t, size_t>> AcharSecao(std::string_view secao) const {
    for (size_t i = 0; i < linhas_.size(); ++i) {
      if (linhas_[i].tipo != TTipo::Secao || !IguaisSemCaixa(linhas_[i].nome, secao))
        continue;
      size_t fim = i + 1;
      while (fim < linhas_.size() && linhas_[fim].tipo != TTipo::Secao)
        ++fim;
      return std::make_pair(i, fim);
    }
    return std::nullopt;
  }
};

// ---- leitura dos valores ----
// Chave ausente ou vazia dá o padrão em silêncio; valor ilegível ou fora do razoável dá o padrão e entra na
// lista de problemas, que vira um evento.
struct TLeitor {
  const TIni &ini;
  std::vector<std::string> problemas;

  std::string Texto(const char *secao, const char *chave, const std::string &padrao) {
    const auto v = ini.Ler(secao, chave);
    if (!v)
      return padrao;
    if (!Legivel(*v)) {
      Anotar(secao, chave);
      return padrao;
    }
    return *v;
  }

  long long Numero(const char *secao, const char *chave, long long padrao, long long minimo, long long maximo) {
    const auto v = ini.Ler(secao, chave);
    if (!v || v->empty())
      return padrao;
    std::string_view s = *v;
    if (s.starts_with('+'))
      s.remove_prefix(1);
    long long n = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), n);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size() || n < minimo || n > maximo) {
      Anotar(secao, chave);
      return padrao;
    }
    return n;
  }

  // Booleanos como o Windows lê: número, zero é falso.
  bool Booleano(const char *secao, const char *chave, bool padrao) {
    constexpr long long Limite = 1LL << 62;
    return Numero(secao, chave, padrao ? 1 : 0, -Limite, Limite) != 0;
  }

  void Anotar(const char *secao, const char *chave) { problemas.push_back(std::string(secao) + "." + chave); }
};

// Menos de 16 colunas faz a quebra de linha do cupom girar sem fim; milhares de colunas não cabem na memória.
constexpr int ColunasMinimo = 16, ColunasMaximo = 255;
// Velocidades que uma porta serial aceita.
constexpr int BaudMaximo = 4000000;

const char *const ModosQr[] = {"imagem", "nativo", "bematech"};
const char *const Protocolos[] = {"toledo", "filizola", "elgin_urano", "generico"};

template <size_t N> bool UmDos(const std::string &v, const char *const (&nomes)[N]) {
  for (const char *n : nomes)
    if (v == n)
      return true;
  return false;
}

TConfig LerRegistro(TLeitor &l) {
  const TConfig p;
  TConfig c;
  c.ImpressoraNome = l.Texto("impressora", "nome", p.ImpressoraNome);
  c.ImpressoraAtiva = l.Booleano("impressora", "ativa", p.ImpressoraAtiva);
  c.Colunas = int(l.Numero("impressora", "colunas", p.Colunas, ColunasMinimo, ColunasMaximo));
  c.LetraAlta = l.Booleano("impressora", "letra_alta", p.LetraAlta);
  c.BalancaAtiva = l.Booleano("balanca", "ativa", p.BalancaAtiva);
  c.Porta = l.Texto("balanca", "porta", p.Porta);
  c.Baud = int(l.Numero("balanca", "baud", p.Baud, 1, BaudMaximo));
  c.Formato = l.Texto("balanca", "formato", p.Formato);
  c.ModoQr = l.Texto("impressora", "qr", p.ModoQr);
  if (!UmDos(c.ModoQr, ModosQr))
    c.ModoQr = p.ModoQr;
  c.UsaPeso = l.Booleano("diversos", "usa_peso", p.UsaPeso);
  c.Protocolo = l.Texto("balanca", "protocolo", p.Protocolo);
  c.MaquininhaIntegrada = l.Booleano("maquininha", "integrada", p.MaquininhaIntegrada);
  c.EnvioLigado = true;
  c.AparelhoId = l.Texto("servidor", "aparelho_id", "");
  return c;
}

const char *Bool(bool b) {
  return b ? "1" : "0";
}

void GravarRegistro(TIni &ini, const TConfig &c) {
  ini.Gravar("impressora", "nome", c.ImpressoraNome);
  ini.Gravar("impressora", "ativa", Bool(c.ImpressoraAtiva));
  ini.Gravar("impressora", "colunas", std::to_string(c.Colunas));
  ini.Gravar("impressora", "letra_alta", Bool(c.LetraAlta));
  ini.Gravar("balanca", "ativa", Bool(c.BalancaAtiva));
  ini.Gravar("balanca", "porta", c.Porta);
  ini.Gravar("balanca", "baud", std::to_string(c.Baud));
  ini.Gravar("balanca", "formato", c.Formato);
  ini.Gravar("impressora", "qr", c.ModoQr);
  ini.Gravar("diversos", "usa_peso", Bool(c.UsaPeso));
  ini.Gravar("balanca", "protocolo", c.Protocolo);
  ini.Gravar("maquininha", "integrada", Bool(c.MaquininhaIntegrada));
  // O id do aparelho nunca muda depois de gravado: um registro ainda sem carga não o apaga.
  if (!c.AparelhoId.empty())
    ini.Gravar("servidor", "aparelho_id", c.AparelhoId);
}

// ---- estado ----
struct TEstado {
  std::mutex trava;
  TConfig config;
};
TEstado estado;
TDesviosConfig desvios; // só os testes mexem, antes de carregar

// A pasta de dados sem criá-la: o demo não deixa nem uma pasta vazia para trás.
std::string PastaDadosSemCriar() {
  return plat::LocalAppDataDir() + "/" + plat::ExecutableName() + "/";
}

// Ao lado do executável; quando a pasta dele não aceita gravação, a de dados, que só é criada quando pedido.
std::string PastaAoLadoDoExecutavel(bool criar) {
  if (!desvios.PastaExecutavel.empty())
    return desvios.PastaExecutavel;
  return criar || plat::DirectoryWritable(plat::ExecutableDir()) ? PastaDoExecutavel() : PastaDadosSemCriar();
}

std::function<bool(TBalancaAntiga &)> gProcuraBalancaAntiga; // ligada pela partida quando a balança existir

std::function<bool(TBalancaAntiga &)> ProcuraBalancaAntiga() {
  return desvios.HerdarBalanca ? desvios.HerdarBalanca : gProcuraBalancaAntiga;
}

std::string Juntar(const std::vector<std::string> &partes) {
  std::string r;
  for (const std::string &p : partes)
    r += (r.empty() ? "" : ", ") + p;
  return r;
}

} // namespace

TConfig Config() {
  std::lock_guard<std::mutex> g(estado.trava);
  return estado.config;
}

void DefinirConfig(const TConfig &config) {
  std::lock_guard<std::mutex> g(estado.trava);
  estado.config = config;
}

void DefinirProcuraBalancaAntiga(std::function<bool(TBalancaAntiga &)> procura) {
  gProcuraBalancaAntiga = std::move(procura);
}

void DesviarConfig(const TDesviosConfig &d) {
  desvios = d;
}

std::string CaminhoConfig() {
  return PastaDados() + "config.ini";
}

std::string CaminhoConfigAntigo() {
  return PastaAoLadoDoExecutavel(true) + "config-pdv.ini";
}

void CarregarConfig() {
  // O demo lê as configurações da máquina, mas não grava nada: nem arquivo, nem pasta, nem partida automática.
  const bool demo = Demo;
  const std::string caminho = demo ? PastaDadosSemCriar() + "config.ini" : CaminhoConfig();
  const std::string antigo = demo ? PastaAoLadoDoExecutavel(false) + "config-pdv.ini" : CaminhoConfigAntigo();
  const bool temConfig = plat::FileExists(caminho);
  const bool temAntigo = plat::FileExists(antigo);
  const bool primeiraVez = !temConfig && !temAntigo;

  std::string texto;
  bool mudou = false;
  bool podeGravar = !demo;
  if (temConfig) {
    if (!plat::ReadFile(caminho, texto)) {
      // Gravar por cima perderia o arquivo que não deu para ler.
      RegistrarEvento("Não consegui ler config.ini: valem os padrões e o arquivo fica como está.");
      texto.clear();
      podeGravar = false;
    }
  } else if (temAntigo) {
    if (plat::ReadFile(antigo, texto))
      mudou = true; // a cópia do config-pdv.ini vira o config.ini
    else {
      RegistrarEvento("Não consegui ler config-pdv.ini: valem os padrões.");
      texto.clear();
    }
  }

  TIni ini(texto);
  TLeitor leitor{ini, {}};
  TConfig c = LerRegistro(leitor);

  if (primeiraVez && !demo)
    RegistrarInicioAutomatico();

  if (!demo && !leitor.Booleano("padrao", "v20261111", false)) {
    ini.Gravar("padrao", "v20261110", "1");
    ini.Gravar("padrao", "v20261111", "1");
    mudou = true;
  }

  // herdou_antigo=1: a balança do programa antigo já foi procurada. =0: uma carga sem quem procurasse deixou a
  // procura para depois; a porta gravada desde então é o padrão que o próprio caixa gravou, e só conta como
  // escolha se mudou.
  const auto procurar = ProcuraBalancaAntiga();
  const bool temMarca = ini.Ler("balanca", "herdou_antigo").has_value();
  const bool herdar = !demo && !leitor.Booleano("balanca", "herdou_antigo", false) &&
                      (!ini.Ler("balanca", "porta") || (temMarca && c.Porta == TConfig{}.Porta));
  if (herdar && !procurar) {
    if (!temMarca) {
      ini.Gravar("balanca", "herdou_antigo", "0");
      mudou = true;
    }
  } else if (herdar) {
    ini.Gravar("balanca", "herdou_antigo", "1");
    mudou = true;
    TBalancaAntiga b;
    if (procurar(b)) {
      c.Porta = b.Porta;
      c.Baud = b.Baud > 0 && b.Baud <= BaudMaximo ? b.Baud : TConfig{}.Baud;
      c.Formato = "8N1";
      if (UmDos(b.Protocolo, Protocolos))
        c.Protocolo = b.Protocolo;
      ini.Gravar("balanca", "porta", c.Porta);
      ini.Gravar("balanca", "baud", std::to_string(c.Baud));
      ini.Gravar("balanca", "formato", c.Formato);
      ini.Gravar("balanca", "protocolo", c.Protocolo);
      ini.Gravar("balanca", "herdado_de", b.Porta + " " + std::to_string(b.Baud) + " " + b.Protocolo);
    }
  }

  if (c.AparelhoId.empty()) {
    c.AparelhoId = NovoGuid();
    if (!demo) {
      ini.Gravar("servidor", "aparelho_id", c.AparelhoId);
      mudou = true;
    }
  }

  std::vector<std::string> problemas = std::move(leitor.problemas);
  if (const int n = ini.LinhasSemSentido(); n > 0)
    problemas.push_back(std::to_string(n) + (n == 1 ? " linha sem sentido" : " linhas sem sentido"));
  if (!problemas.empty())
    RegistrarEvento("config.ini com trechos ilegíveis (" + Juntar(problemas) + "): valem os padrões.");

  if (mudou && podeGravar) {
    std::string erro;
    if (!plat::WriteFileAtomic(caminho, ini.Texto(), &erro))
      RegistrarEvento("Não consegui gravar config.ini: " + erro);
  }
  DefinirConfig(c);
}

bool SalvarConfig() {
  if (Demo)
    return true;
  const TConfig c = Config();
  const std::string caminho = CaminhoConfig();
  std::string texto;
  if (plat::FileExists(caminho) && !plat::ReadFile(caminho, texto)) {
    RegistrarEvento("Não consegui ler config.ini para gravar as configurações; o arquivo fica como está.");
    return false;
  }
  TIni ini(texto);
  GravarRegistro(ini, c);
  texto = ini.Texto();
  std::string erro;
  if (!plat::WriteFileAtomic(caminho, texto, &erro)) {
    RegistrarEvento("Não consegui gravar config.ini: " + erro);
    return false;
  }
  // Sem permissão na pasta do executável a cópia falha, e tudo bem: o config.ini já está gravado.
  plat::WriteFileAtomic(CaminhoConfigAntigo(), texto);
  return true;
}

std::string LinhaExecAutostart(const std::string &executavel) {
  // Regra das aspas do Exec: \ " ` $ levam barra; depois a regra dos textos do .desktop (a barra dobra,
  // quebras viram \n) e % dobrado, que o lançador leria como código de campo.
  std::string aspas = "\"";
  for (char ch : executavel) {
    if (ch == '"' || ch == '`' || ch == '$' || ch == '\\')
      aspas += '\\';
    aspas += ch;
  }
  aspas += '"';
  std::string r = "Exec=";
  for (char ch : aspas) {
    switch (ch) {
    case '\\':
      r += "\\\\";
      break;
    case '\n':
      r += "\\n";
      break;
    case '\r':
      r += "\\r";
      break;
    case '\t':
      r += "\\t";
      break;
    case '%':
      r += "%%";
      break;
    default:
      r += ch;
    }
  }
  return r;
}

namespace {
std::string PastaAutostart() {
  return plat::RoamingAppDataDir() + "/autostart";
}
std::string ArquivoAutostart() {
  return PastaAutostart() + "/tarvio.desktop";
}
} // namespace

bool RegistrarInicioAutomatico(std::string *erroSaida) {
  const std::string executavel = plat::ExecutablePath();
  const std::string pasta = PastaAutostart();
  std::string erro = "caminho do executável desconhecido";
  const std::string entrada =
      "[Desktop Entry]\nType=Application\nName=Tarvio\n" + LinhaExecAutostart(executavel) + "\nTerminal=false\n";
  // A sessão gráfica lê a entrada: pasta e arquivo com os modos de costume, não os privados do caixa.
  if (executavel.empty() || !plat::ForceDirectories(pasta, &erro, 0755) ||
      !plat::WriteFileAtomic(ArquivoAutostart(), entrada, &erro, 0644)) {
    RegistrarEvento("Não consegui registrar a partida automática do caixa: " + erro);
    if (erroSaida)
      *erroSaida = erro;
    return false;
  }
  return true;
}

bool InicioAutomaticoLigado() {
  std::string texto;
  if (!plat::ReadFile(ArquivoAutostart(), texto))
    return false;
  // Quem esconde a entrada pelo painel da sessão deixa o arquivo com Hidden=true: a sessão não a abre.
  size_t i = 0;
  while (i <= texto.size()) {
    size_t fim = texto.find('\n', i);
    if (fim == std::string::npos)
      fim = texto.size();
    std::string_view linha = AparaBrancos(std::string_view(texto).substr(i, fim - i));
    if (!linha.empty() && linha.back() == '\r')
      linha.remove_suffix(1);
    const size_t igual = linha.find('=');
    if (igual != std::string_view::npos && AparaBrancos(linha.substr(0, igual)) == "Hidden" &&
        AparaBrancos(linha.substr(igual + 1)) == "true")
      return false;
    i = fim + 1;
  }
  return true;
}

bool RemoverInicioAutomatico(std::string *erro) {
  if (!plat::DeleteFileSynced(ArquivoAutostart(), erro)) {
    RegistrarEvento("Não consegui tirar a partida automática do caixa: " + (erro ? *erro : std::string()));
    return false;
  }
  return true;
}
