#include "data/uclientes.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <utility>

#include "core/net/usessao.h"
#include "core/ugravadorfundo.h"
#include "core/ujsonescrita.h"
#include "core/upasta.h"
#include "core/utexto.h"
#include "core/uvigia.h"
#include "platform/files.h"

using nlohmann::json;

const char *const kColunasCliente = "id,nome,nome_fantasia,cpf_cnpj,contato,limite_credito,credito_usado,logradouro,"
                                    "numero,complemento,bairro,cidade,uf,cep,ativo,atualizado_em";

namespace {

// ---- leitura de JSON ----

std::string Texto(const json &o, const char *k) {
  if (!o.is_object())
    return {};
  const auto it = o.find(k);
  if (it == o.end() || it->is_null())
    return {};
  if (it->is_string())
    return Aparar(it->get<std::string>());
  if (it->is_number())
    return it->dump();
  return {};
}

// Número ou texto com "," ou "." decimal; o resto vale 0.
double Numero(const json &o, const char *k) {
  if (!o.is_object())
    return 0;
  const auto it = o.find(k);
  if (it == o.end())
    return 0;
  if (it->is_number()) {
    const double v = it->get<double>();
    return std::isfinite(v) ? v : 0;
  }
  if (it->is_string()) {
    double v = 0;
    if (TextoEmNumero(Aparado(TrocarTudo(it->get<std::string>(), ",", ".")), v, FormatoPonto) && std::isfinite(v))
      return v;
  }
  return 0;
}

// A cópia das listas para o cache em curso, no fio principal: um pedaço por volta; as posições trocadas no lugar depois
// do começo são copiadas de novo no fim.
constexpr size_t kCopiaPorVolta = 5000; // uns milissegundos por volta
struct TCopia {
  bool ativa = false;
  uint64_t troca = 0;
  std::string arquivo;
  std::vector<TCliente> clientes;
  std::vector<int64_t> carimbos;
  std::vector<int> mudadas;
} gCopia;

// ---- as listas do fio principal ----

struct TListas {
  std::vector<TCliente> clientes;
  std::vector<int64_t> carimbos; // o do servidor, de cada cliente, na mesma posição
  std::vector<TFuncCarteira> funcs;
  std::unordered_map<std::string, double> usadoLido; // id → carteira_usado da última leitura do servidor
  std::unordered_map<std::string, int> indice;       // id → posição em clientes (a primeira com o id)
  std::string empresa, cursor;
  int64_t varredura = kSemInstante;
  uint64_t geracao = 0;
  uint64_t troca = 0; // sobe quando as listas são trocadas inteiras: entregas de antes não valem mais
  // Uma posição trocada no lugar enquanto a cópia do cache corre: a cópia a copia de novo no fim.
  static void Anotar(int pos) {
    if (gCopia.ativa)
      gCopia.mudadas.push_back(pos);
  }
  void Indexar() {
    indice.clear();
    indice.reserve(clientes.size());
    for (size_t i = 0; i < clientes.size(); ++i)
      indice.emplace(clientes[i].id, static_cast<int>(i));
  }
  // Troca ou acrescenta pelo id.
  void Guardar(TCliente c, int64_t carimbo) {
    ++geracao;
    const auto it = indice.find(c.id);
    if (it != indice.end()) {
      const auto pos = static_cast<size_t>(it->second);
      clientes[pos] = std::move(c);
      carimbos[pos] = carimbo;
      Anotar(it->second);
      return;
    }
    indice.emplace(c.id, static_cast<int>(clientes.size()));
    clientes.push_back(std::move(c));
    carimbos.push_back(carimbo);
  }
};

TListas &L() {
  static TListas l;
  return l;
}

// Troca as listas inteiras; a cópia do cache das de antes acaba e vai ao disco delas primeiro.
void TrocarListas(std::vector<TCliente> cs, std::vector<int64_t> carimbos, std::vector<TFuncCarteira> fs,
                  std::unordered_map<std::string, double> usadoLido, std::string emp, std::string marca,
                  int64_t varredura) {
  EsperarGravacaoClientes();
  auto &l = L();
  carimbos.resize(cs.size(), kSemInstante);
  l.clientes = std::move(cs);
  l.carimbos = std::move(carimbos);
  l.funcs = std::move(fs);
  l.usadoLido = std::move(usadoLido);
  l.empresa = std::move(emp);
  l.cursor = std::move(marca);
  l.varredura = varredura;
  l.Indexar();
  ++l.geracao;
  ++l.troca;
  ListasClientesTrocadas();
}

// As carteiras como lidas agora: o usado de cada uma é o do servidor.
std::unordered_map<std::string, double> UsadoDe(const std::vector<TFuncCarteira> &fs) {
  std::unordered_map<std::string, double> u;
  for (const auto &f : fs)
    u[f.id] = f.carteira_usado;
  return u;
}

bool MesmaCarteira(const TFuncCarteira &a, const TFuncCarteira &b) {
  return a.id == b.id && a.nome == b.nome && a.documento == b.documento && a.limite_carteira == b.limite_carteira &&
         a.carteira_usado == b.carteira_usado;
}

// ---- o texto do cache ----

void Chave(std::string &s, const char *k) {
  s += '"';
  s += k;
  s += "\":";
}

void Campo(std::string &s, const char *k, const std::string &v) {
  s += ',';
  Chave(s, k);
  EscreverTextoJson(s, v);
}

void Campo(std::string &s, const char *k, double v) {
  s += ',';
  Chave(s, k);
  EscreverNumeroJson(s, v);
}

// Escrito direto num texto: a 60 000 clientes, a árvore JSON no meio passaria de cem megabytes.
std::string TextoDoCache(const std::vector<TCliente> &clientes, const std::vector<int64_t> &carimbos,
                         const std::vector<TFuncCarteira> &funcs,
                         const std::unordered_map<std::string, double> &usadoLido, const std::string &marca,
                         int64_t varredura) {
  std::string s;
  s.reserve(clientes.size() * 260 + funcs.size() * 100 + 128);
  s += "{\"clientes\":[";
  for (size_t i = 0; i < clientes.size(); ++i) {
    const TCliente &c = clientes[i];
    s += i ? ",{" : "{";
    Chave(s, "id");
    EscreverTextoJson(s, c.id);
    Campo(s, "n", c.nome);
    Campo(s, "f", c.nome_fantasia);
    Campo(s, "d", c.cpf_cnpj);
    Campo(s, "c", c.contato);
    Campo(s, "e", c.endereco);
    Campo(s, "cp", c.cep);
    Campo(s, "lg", c.logradouro);
    Campo(s, "nu", c.numero);
    Campo(s, "co", c.complemento);
    Campo(s, "ba", c.bairro);
    Campo(s, "ci", c.cidade);
    Campo(s, "uf", c.uf);
    Campo(s, "l", c.limite_credito);
    Campo(s, "u", c.credito_usado);
    if (i < carimbos.size() && carimbos[i] != kSemInstante)
      Campo(s, "t", CarimboDeMicrossegundos(carimbos[i]));
    s += '}';
  }
  s += "],\"funcionarios\":[";
  for (size_t i = 0; i < funcs.size(); ++i) {
    const TFuncCarteira &f = funcs[i];
    s += i ? ",{" : "{";
    Chave(s, "id");
    EscreverTextoJson(s, f.id);
    Campo(s, "n", f.nome);
    Campo(s, "d", f.documento);
    Campo(s, "l", f.limite_carteira);
    Campo(s, "u", f.carteira_usado);
    // O usado da última leitura do servidor, quando o caixa gravou outro (uma venda na carteira ainda na fila).
    if (const auto it = usadoLido.find(f.id); it != usadoLido.end() && it->second != f.carteira_usado)
      Campo(s, "su", it->second);
    s += '}';
  }
  s += ']';
  Campo(s, "marca", marca);
  if (varredura != kSemInstante && !marca.empty())
    Campo(s, "varredura", CarimboDeMicrossegundos(varredura));
  s += "}\n";
  return s;
}

// O que vai ao disco, copiado das listas num momento.
struct TRetrato {
  std::string arquivo;
  std::vector<TCliente> clientes;
  std::vector<int64_t> carimbos;
  std::vector<TFuncCarteira> funcs;
  std::unordered_map<std::string, double> usadoLido;
  std::string marca;
  int64_t varredura = kSemInstante;
};

bool GravarTexto(const std::string &arquivo, const std::string &texto) {
  std::string erro;
  if (!plat::WriteFileAtomic(arquivo, texto, &erro)) {
    RegistrarEvento("clientes nao gravados: " + erro);
    return false;
  }
  return true;
}

void GravarRetrato(TRetrato &r) {
  const std::string texto = TextoDoCache(r.clientes, r.carimbos, r.funcs, r.usadoLido, r.marca, r.varredura);
  r.clientes = {}; // a memória da cópia volta antes da gravação
  r.carimbos = {};
  GravarTexto(r.arquivo, texto);
}

TGravadorAoFundo<TRetrato> &Gravador() {
  static TGravadorAoFundo<TRetrato> g(GravarRetrato, "clientes nao gravados: ");
  return g;
}

// O arquivo das listas, quando elas podem ser gravadas: as de outra loja nunca vão para o arquivo desta.
std::string ArquivoDasListas() {
  const std::string empresa = SessaoEmpresaId();
  return empresa.empty() || empresa != L().empresa ? std::string() : ArquivoClientes(empresa);
}

void PararCopia() {
  gCopia = TCopia{};
}

// No máximo `orcamento` clientes copiados: primeiro o resto das listas, depois as posições trocadas depois de
// copiadas (uma entrega aplicada durante a cópia pode trocar milhares). No fim, a cópia vai para o fio que grava.
void Copiar(size_t orcamento) {
  auto &l = L();
  if (gCopia.troca != l.troca) { // as listas foram trocadas inteiras: quem trocou grava
    PararCopia();
    return;
  }
  const size_t ja = gCopia.clientes.size();
  const size_t fim = ja + std::min(orcamento, l.clientes.size() - ja);
  gCopia.clientes.insert(gCopia.clientes.end(), l.clientes.begin() + static_cast<long>(ja),
                         l.clientes.begin() + static_cast<long>(fim));
  gCopia.carimbos.insert(gCopia.carimbos.end(), l.carimbos.begin() + static_cast<long>(ja),
                         l.carimbos.begin() + static_cast<long>(fim));
  orcamento -= fim - ja;
  if (gCopia.clientes.size() < l.clientes.size())
    return;
  for (; orcamento > 0 && !gCopia.mudadas.empty(); --orcamento) {
    const auto p = static_cast<size_t>(gCopia.mudadas.back());
    gCopia.mudadas.pop_back();
    gCopia.clientes[p] = l.clientes[p];
    gCopia.carimbos[p] = l.carimbos[p];
  }
  if (!gCopia.mudadas.empty())
    return;
  // As carteiras, a marca e a varredura das listas no fim da cópia: o cache tem tudo o que as listas tinham então.
  TRetrato r{std::move(gCopia.arquivo),
             std::move(gCopia.clientes),
             std::move(gCopia.carimbos),
             l.funcs,
             l.usadoLido,
             l.cursor,
             l.varredura};
  PararCopia();
  Gravador().Entregar(std::move(r));
}

// Um carimbo guardado no cache; estranho ou ausente, nenhum.
void CarimboDoCache(const json &o, const char *k, int64_t &us) {
  us = kSemInstante;
  const std::string t = Texto(o, k);
  int64_t lido = 0;
  if (CarimboValido(t) && MicrossegundosDoCarimbo(t, lido))
    us = lido;
}

} // namespace

// ---- textos ----

std::string MontarEnderecoCampos(const std::string &logradouro, const std::string &numero,
                                 const std::string &complemento, const std::string &bairro, const std::string &cidade,
                                 const std::string &uf) {
  std::string r;
  const auto juntar = [&r](const std::string &parte, const char *separador) {
    if (parte.empty())
      return;
    if (!r.empty())
      r += separador;
    r += parte;
  };
  juntar(logradouro, "");
  juntar(numero, ", ");
  juntar(complemento, " ");
  juntar(bairro, " - ");
  juntar(cidade, " - ");
  juntar(uf, "/");
  return r;
}

std::string MontarEndereco(const json &o) {
  return MontarEnderecoCampos(Texto(o, "logradouro"), Texto(o, "numero"), Texto(o, "complemento"), Texto(o, "bairro"),
                              Texto(o, "cidade"), Texto(o, "uf"));
}

TCliente LerCliente(const json &o) {
  TCliente c;
  c.id = Texto(o, "id");
  c.nome = Texto(o, "nome");
  c.nome_fantasia = Texto(o, "nome_fantasia");
  c.cpf_cnpj = SoDigitos(Texto(o, "cpf_cnpj"));
  c.contato = SoDigitos(Texto(o, "contato"));
  c.cep = SoDigitos(Texto(o, "cep"));
  c.logradouro = Texto(o, "logradouro");
  c.numero = Texto(o, "numero");
  c.complemento = Texto(o, "complemento");
  c.bairro = Texto(o, "bairro");
  c.cidade = Texto(o, "cidade");
  c.uf = Texto(o, "uf");
  c.endereco = MontarEnderecoCampos(c.logradouro, c.numero, c.complemento, c.bairro, c.cidade, c.uf);
  c.limite_credito = Numero(o, "limite_credito");
  c.credito_usado = Numero(o, "credito_usado");
  return c;
}

TFuncCarteira LerFuncionario(const json &o) {
  TFuncCarteira f;
  f.id = Texto(o, "id");
  f.nome = Texto(o, "nome");
  f.documento = SoDigitos(Texto(o, "documento"));
  f.limite_carteira = Numero(o, "limite_carteira");
  f.carteira_usado = Numero(o, "carteira_usado");
  return f;
}

// ---- as listas ----

const std::vector<TCliente> &Clientes() {
  return L().clientes;
}
const std::vector<TFuncCarteira> &Funcionarios() {
  return L().funcs;
}
int QuantidadeClientes() {
  return static_cast<int>(L().clientes.size());
}
std::string EmpresaClientes() {
  return L().empresa;
}
std::string CursorClientes() {
  return L().cursor;
}
int64_t VarreduraClientes() {
  return L().varredura;
}
const std::vector<int64_t> &CarimbosClientes() {
  return L().carimbos;
}
uint64_t GeracaoClientes() {
  return L().geracao;
}
uint64_t TrocaClientes() {
  return L().troca;
}

void TrocarClientes(std::vector<TCliente> clientes, std::vector<int64_t> carimbos, std::vector<TFuncCarteira> funcs,
                    const std::string &empresa, const std::string &marca, int64_t varredura) {
  auto usado = UsadoDe(funcs);
  TrocarListas(std::move(clientes), std::move(carimbos), std::move(funcs), std::move(usado), empresa, marca, varredura);
}

void DefinirClientes(std::vector<TCliente> clientes, std::vector<TFuncCarteira> funcs, const std::string &empresa,
                     const std::string &marca) {
  TrocarClientes(std::move(clientes), {}, std::move(funcs), empresa, marca, kSemInstante);
}

void LimparClientes() {
  TrocarListas({}, {}, {}, {}, {}, {}, kSemInstante);
}

void GuardarClienteDoServidor(TCliente c, int64_t carimbo) {
  L().Guardar(std::move(c), carimbo);
}

bool AplicarCarteirasDoServidor(std::vector<TFuncCarteira> lidas) {
  auto &l = L();
  std::unordered_map<std::string, const TFuncCarteira *> temos;
  for (const auto &f : l.funcs)
    temos.emplace(f.id, &f);
  auto usado = UsadoDe(lidas);
  bool mudou = lidas.size() != l.funcs.size() || usado != l.usadoLido;
  for (size_t i = 0; i < lidas.size(); ++i) {
    TFuncCarteira &f = lidas[i];
    if (const auto it = temos.find(f.id); it != temos.end()) {
      const TFuncCarteira &h = *it->second;
      const auto lido = l.usadoLido.find(f.id);
      const double antes = lido != l.usadoLido.end() ? lido->second : h.carteira_usado;
      // O servidor não mudou a carteira desde a última leitura: o usado que uma venda do caixa gravou fica.
      if (h.nome == f.nome && h.documento == f.documento && h.limite_carteira == f.limite_carteira &&
          antes == f.carteira_usado)
        f.carteira_usado = h.carteira_usado;
    }
    mudou = mudou || !MesmaCarteira(f, l.funcs[i]);
  }
  if (!mudou)
    return false;
  l.funcs = std::move(lidas);
  l.usadoLido = std::move(usado);
  ++l.geracao;
  return true;
}

bool AvancarMarcaClientes(const std::string &cursor, int64_t varredura) {
  auto &l = L();
  if (varredura != kSemInstante)
    l.varredura = varredura;
  if (cursor.empty() || !CarimboMaisNovo(cursor, l.cursor))
    return false;
  l.cursor = cursor;
  ++l.geracao;
  return true;
}

// ---- cache ----

std::string ArquivoClientes(const std::string &empresaId) {
  if (empresaId.empty())
    return {};
  return PastaDados() + "clientes-" + NomeParaArquivo(empresaId) + ".json";
}

std::string ClientesEmJson(const std::vector<TCliente> &clientes, const std::vector<TFuncCarteira> &funcs,
                           const std::string &marca) {
  return TextoDoCache(clientes, {}, funcs, UsadoDe(funcs), marca, kSemInstante);
}

bool SalvarClientes() {
  const std::string arquivo = ArquivoDasListas();
  if (arquivo.empty())
    return false;
  // Esta é a mais nova: a cópia em curso e a que esperava a vez não valem mais; a que grava termina antes.
  PararCopia();
  Gravador().Esperar(true);
  const auto &l = L();
  return GravarTexto(arquivo, TextoDoCache(l.clientes, l.carimbos, l.funcs, l.usadoLido, l.cursor, l.varredura));
}

void SalvarClientesAoFundo() {
  std::string arquivo = ArquivoDasListas();
  if (arquivo.empty())
    return;
  // Uma cópia das mesmas listas em curso segue: o que mudou desde o começo dela entra no fim.
  if (gCopia.ativa && gCopia.troca == L().troca && gCopia.arquivo == arquivo)
    return;
  PararCopia();
  gCopia.ativa = true;
  gCopia.troca = L().troca;
  gCopia.arquivo = std::move(arquivo);
  gCopia.clientes.reserve(L().clientes.size());
  gCopia.carimbos.reserve(L().clientes.size()); // o primeiro pedaço vai na volta seguinte: esta já trabalhou
}

void AvancarGravacaoClientes() {
  if (gCopia.ativa)
    Copiar(kCopiaPorVolta);
}

bool GravacaoClientesEmCurso() {
  return gCopia.ativa;
}

void EsperarGravacaoClientes() {
  while (gCopia.ativa)
    Copiar(SIZE_MAX);
  Gravador().Esperar(false);
}

bool CarregarClientes() {
  const std::string empresa = SessaoEmpresaId();
  const std::string arquivo = ArquivoClientes(empresa);
  EsperarGravacaoClientes(); // o arquivo lido é o da última gravação inteira
  std::string texto;
  if (empresa.empty() || !plat::FileExists(arquivo) || !plat::ReadFile(arquivo, texto)) {
    TrocarListas({}, {}, {}, {}, empresa, {}, kSemInstante);
    return false;
  }
  try {
    const json raiz = json::parse(texto, nullptr, false);
    if (!raiz.is_object()) {
      RegistrarEvento("clientes guardados ilegiveis: " + arquivo);
      TrocarListas({}, {}, {}, {}, empresa, {}, kSemInstante);
      return false;
    }
    std::vector<TCliente> clientes;
    std::vector<int64_t> carimbos;
    std::vector<TFuncCarteira> funcs;
    std::unordered_map<std::string, double> usadoLido;
    if (const auto it = raiz.find("clientes"); it != raiz.end() && it->is_array())
      for (const auto &o : *it) {
        if (!o.is_object())
          continue;
        TCliente c;
        c.id = Texto(o, "id");
        c.nome = Texto(o, "n");
        c.nome_fantasia = Texto(o, "f");
        c.cpf_cnpj = Texto(o, "d");
        c.contato = Texto(o, "c");
        c.endereco = Texto(o, "e");
        c.cep = Texto(o, "cp");
        c.logradouro = Texto(o, "lg");
        c.numero = Texto(o, "nu");
        c.complemento = Texto(o, "co");
        c.bairro = Texto(o, "ba");
        c.cidade = Texto(o, "ci");
        c.uf = Texto(o, "uf");
        c.limite_credito = Numero(o, "l");
        c.credito_usado = Numero(o, "u");
        int64_t us = kSemInstante;
        CarimboDoCache(o, "t", us);
        clientes.push_back(std::move(c));
        carimbos.push_back(us);
      }
    if (const auto it = raiz.find("funcionarios"); it != raiz.end() && it->is_array())
      for (const auto &o : *it) {
        if (!o.is_object())
          continue;
        TFuncCarteira f;
        f.id = Texto(o, "id");
        f.nome = Texto(o, "n");
        f.documento = Texto(o, "d");
        f.limite_carteira = Numero(o, "l");
        f.carteira_usado = Numero(o, "u");
        // Sem "su", o servidor disse o mesmo que o caixa tem (ou o cache é de antes).
        usadoLido[f.id] = o.contains("su") ? Numero(o, "su") : f.carteira_usado;
        funcs.push_back(std::move(f));
      }
    int64_t varredura = kSemInstante;
    std::string marca = Texto(raiz, "marca");
    if (!marca.empty() && !CarimboValido(marca))
      marca.clear(); // a sincronia espera a próxima carga completa
    if (!marca.empty())
      CarimboDoCache(raiz, "varredura", varredura);
    TrocarListas(std::move(clientes), std::move(carimbos), std::move(funcs), std::move(usadoLido), empresa,
                 std::move(marca), varredura);
    return true;
  } catch (const std::exception &ex) {
    TrocarListas({}, {}, {}, {}, empresa, {}, kSemInstante);
    RegistrarEvento(std::string("clientes guardados ilegiveis: ") + ex.what());
    return false;
  }
}

// ---- buscas ----

int AcharClientePorDocumento(const std::string &digitos) {
  if (digitos.empty())
    return -1;
  const auto &cs = L().clientes;
  for (size_t i = 0; i < cs.size(); ++i)
    if (cs[i].cpf_cnpj == digitos)
      return static_cast<int>(i);
  return -1;
}

int AcharFuncionarioPorDocumento(const std::string &digitos) {
  if (digitos.empty())
    return -1;
  const auto &fs = L().funcs;
  for (size_t i = 0; i < fs.size(); ++i)
    if (fs[i].documento == digitos)
      return static_cast<int>(i);
  return -1;
}

int AcharClientePorFone(const std::string &digitos) {
  const auto semPais = [](std::string_view t) {
    if (t.size() > 11 && t.substr(0, 2) == "55")
      t.remove_prefix(2);
    return t;
  };
  const std::string_view alvo = semPais(digitos);
  if (alvo.size() < 10)
    return -1;
  const auto &cs = L().clientes;
  for (size_t i = 0; i < cs.size(); ++i) {
    const std::string_view f = semPais(cs[i].contato);
    if (f.size() < 10)
      continue;
    // Igual, ou o mesmo DDD com os mesmos oito últimos dígitos (o nono dígito do celular pode faltar num dos dois).
    if (f == alvo || (f.substr(0, 2) == alvo.substr(0, 2) && f.substr(f.size() - 8) == alvo.substr(alvo.size() - 8)))
      return static_cast<int>(i);
  }
  return -1;
}

int AcharClientePorId(const std::string &id) {
  if (id.empty())
    return -1;
  const auto it = L().indice.find(id);
  return it == L().indice.end() ? -1 : it->second;
}

int AcharFuncionarioPorId(const std::string &id) {
  if (id.empty())
    return -1;
  const auto &fs = L().funcs;
  for (size_t i = 0; i < fs.size(); ++i)
    if (fs[i].id == id)
      return static_cast<int>(i);
  return -1;
}

void AtualizarCreditoUsado(const std::string &id, bool ehFuncionario, double valor) {
  if (id.empty())
    return;
  auto &l = L();
  if (ehFuncionario) {
    for (auto &f : l.funcs)
      if (f.id == id)
        f.carteira_usado = valor;
  } else {
    for (size_t i = 0; i < l.clientes.size(); ++i)
      if (l.clientes[i].id == id) {
        l.clientes[i].credito_usado = valor;
        l.Anotar(static_cast<int>(i));
      }
  }
  ++l.geracao;
  // A venda fiada já está na fila: o cache vai ao disco ao fundo, sem parar a tela.
  SalvarClientesAoFundo();
}

void GuardarCliente(const TCliente &c) {
  if (c.id.empty())
    return;
  L().Guardar(c, kSemInstante); // o servidor manda a linha com o carimbo dele, e ela vale
}
