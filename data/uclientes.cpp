#include "data/uclientes.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/net/ucaminho.h"
#include "core/net/usessao.h"
#include "core/upasta.h"
#include "core/utexto.h"
#include "core/uvigia.h"
#include "data/ucatalogo.h"
#include "data/usincronia.h"
#include "platform/files.h"

using nlohmann::json;

const char *const kColunasCliente = "id,nome,nome_fantasia,cpf_cnpj,contato,limite_credito,credito_usado,logradouro,"
                                    "numero,complemento,bairro,cidade,uf,cep,ativo,atualizado_em";

namespace {

constexpr int kPaginaCarga = 1000;
constexpr int kMaxPaginasCarga = 200; // 200 000 clientes: uma paginação que não acaba para aqui
constexpr int kPaginaSinc = 500;
constexpr int kMaxOffsetSinc = 20000;
constexpr int kVoltaMinutos = 5;
// A marca de uma carga sem nenhum cliente: a sincronia roda mesmo assim e traz o primeiro que for cadastrado.
constexpr const char *kMarcaVazia = "2000-01-01T00:00:00+00:00";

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

bool AtivoFalso(const json &o) {
  const auto it = o.find("ativo");
  return it != o.end() && it->is_boolean() && !it->get<bool>();
}

// ---- as listas do fio principal ----

struct TListas {
  std::vector<TCliente> clientes;
  std::vector<TFuncCarteira> funcs;
  std::unordered_map<std::string, int> indice; // id → posição em clientes (a primeira com o id)
  std::string empresa, cursor;
  uint64_t geracao = 0;
  uint64_t troca = 0; // sobe quando as listas são trocadas inteiras: entregas de antes não valem mais

  void Indexar() {
    indice.clear();
    indice.reserve(clientes.size());
    for (size_t i = 0; i < clientes.size(); ++i)
      indice.emplace(clientes[i].id, static_cast<int>(i));
  }
  // Troca ou acrescenta pelo id.
  void Guardar(TCliente c) {
    const auto it = indice.find(c.id);
    if (it != indice.end()) {
      clientes[static_cast<size_t>(it->second)] = std::move(c);
      return;
    }
    indice.emplace(c.id, static_cast<int>(clientes.size()));
    clientes.push_back(std::move(c));
  }
  void Trocar(std::vector<TCliente> cs, std::vector<TFuncCarteira> fs, std::string emp, std::string marca) {
    clientes = std::move(cs);
    funcs = std::move(fs);
    empresa = std::move(emp);
    cursor = std::move(marca);
    Indexar();
    ++geracao;
    ++troca;
  }
};

TListas &L() {
  static TListas l;
  return l;
}

// ---- a entrega do fio ----

struct TEntrega {
  bool pronta = false;
  std::vector<TCliente> clientes;
  std::vector<TFuncCarteira> funcs;
  bool funcsBuscados = false;
  std::string cursor;
  std::string empresa; // a loja em que a rodada foi pedida
  uint64_t troca = 0;  // e a carga das listas de então
};

struct TEstadoFio {
  std::mutex trava; // a seção dos clientes: só a entrega, segurada só para copiar
  TEntrega entrega;
  std::atomic<bool> rodando{false};
  std::atomic<bool> parar{false};
  std::atomic<uint64_t> rodadas{0};
  std::thread fio;
  // Fim do processo: a rodada para na próxima página e é juntada, como a do catálogo.
  ~TEstadoFio() {
    parar = true;
    if (fio.joinable())
      fio.join();
  }
};

TEstadoFio &F() {
  static TEstadoFio f;
  return f;
}

void DescartarEntrega() {
  auto &f = F();
  std::lock_guard<std::mutex> g(f.trava);
  f.entrega = TEntrega{};
}

bool LerFuncionarios(const std::string &resposta, std::vector<TFuncCarteira> &funcs) {
  const json j = json::parse(resposta, nullptr, false);
  if (!j.is_array())
    return false;
  funcs.clear();
  for (const auto &o : j)
    if (o.is_object())
      funcs.push_back(LerFuncionario(o));
  return true;
}

std::string CaminhoCarteiras() {
  return TCaminho::Rpc("funcionarios_carteira").Texto();
}

void Rodada(const std::string empresa, const std::string cursorInicial, uint64_t troca) {
  auto &f = F();
  try {
    std::string cursor = cursorInicial;
    const std::string limite = DeslocarCarimbo(cursorInicial, kVoltaMinutos);
    std::vector<TCliente> clientes;
    for (int offset = 0;; offset += kPaginaSinc) {
      if (f.parar)
        return;
      std::string resposta, erro;
      int status = 0;
      if (!ChamarRestRenovando("GET", CaminhoClientesDesde(empresa, limite, offset), "", "", 30000, resposta, status,
                               erro) ||
          status != 200)
        return;
      const json pagina = json::parse(resposta, nullptr, false);
      if (!pagina.is_array())
        return;
      for (const auto &o : pagina) {
        if (!o.is_object())
          continue;
        const std::string carimbo = Texto(o, "atualizado_em");
        if (!carimbo.empty() && CarimboValido(carimbo) && CarimboMaisNovo(carimbo, cursor))
          cursor = carimbo;
        TCliente c = LerCliente(o);
        if (c.id.empty())
          continue;
        // Desativado no servidor: continua no caixa, sem crédito.
        if (AtivoFalso(o))
          c.limite_credito = 0;
        clientes.push_back(std::move(c));
      }
      if (static_cast<int>(pagina.size()) < kPaginaSinc || offset + kPaginaSinc >= kMaxOffsetSinc)
        break;
    }
    if (f.parar)
      return;
    std::vector<TFuncCarteira> funcs;
    bool funcsBuscados = false;
    {
      std::string resposta, erro;
      int status = 0;
      if (ChamarRestRenovando("POST", CaminhoCarteiras(), "{}", "", 30000, resposta, status, erro) && status == 200)
        funcsBuscados = LerFuncionarios(resposta, funcs);
    }
    std::lock_guard<std::mutex> g(f.trava);
    TEntrega &en = f.entrega;
    if (!en.pronta || en.empresa != empresa || en.troca != troca) {
      en = TEntrega{};
      en.empresa = empresa;
      en.troca = troca;
      en.cursor = cursor;
    } else if (CarimboMaisNovo(cursor, en.cursor)) {
      en.cursor = cursor;
    }
    for (auto &c : clientes)
      en.clientes.push_back(std::move(c));
    if (funcsBuscados) {
      en.funcs = std::move(funcs);
      en.funcsBuscados = true;
    }
    en.pronta = true;
  } catch (const std::exception &ex) {
    RegistrarErroFundo(std::string("sincronia dos clientes: ") + ex.what());
  }
}

bool MesmaCarteira(const TFuncCarteira &a, const TFuncCarteira &b) {
  return a.id == b.id && a.nome == b.nome && a.documento == b.documento && a.limite_carteira == b.limite_carteira &&
         a.carteira_usado == b.carteira_usado;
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
uint64_t GeracaoClientes() {
  return L().geracao;
}

void DefinirClientes(std::vector<TCliente> clientes, std::vector<TFuncCarteira> funcs, const std::string &empresa,
                     const std::string &marca) {
  L().Trocar(std::move(clientes), std::move(funcs), empresa, marca);
  DescartarEntrega();
}

void LimparClientes() {
  L().Trocar({}, {}, {}, {});
  DescartarEntrega();
}

std::string CaminhoClientesDesde(const std::string &empresaId, const std::string &limite, int offset) {
  return TCaminho::Tabela("clientes")
      .Select(kColunasCliente)
      .Eq("empresa_id", empresaId)
      .FiltroCarimbo("atualizado_em", "gt", limite)
      .Order("atualizado_em.asc,id.asc")
      .Limit(kPaginaSinc)
      .Offset(offset)
      .Texto();
}

std::string CaminhoClientesTodos(const std::string &empresaId, int offset) {
  return TCaminho::Tabela("clientes")
      .Select(kColunasCliente)
      .Eq("empresa_id", empresaId)
      .Order("id")
      .Limit(kPaginaCarga)
      .Offset(offset)
      .Texto();
}

bool BaixarClientes(int &quantidade, std::string &erro) {
  quantidade = 0;
  erro.clear();
  const std::string empresa = SessaoEmpresaId();
  if (empresa.empty()) {
    erro = "clientes: sem loja";
    return false;
  }
  std::vector<TCliente> clientes;
  std::unordered_map<std::string, int> posicao; // id → posição em clientes (-1: inativo)
  std::string maisNovo;
  for (int pagina = 0; pagina < kMaxPaginasCarga; ++pagina) {
    std::string resposta;
    int status = 0;
    if (!ChamarRestPadrao("GET", CaminhoClientesTodos(empresa, pagina * kPaginaCarga), "", "", resposta, status, erro))
      return false;
    if (status != 200) {
      erro = "clientes: " + std::to_string(status);
      return false;
    }
    const json linhas = json::parse(resposta, nullptr, false);
    if (!linhas.is_array()) {
      erro = "clientes: resposta estranha";
      return false;
    }
    int novos = 0;
    for (const auto &o : linhas) {
      if (!o.is_object())
        continue;
      const std::string carimbo = Texto(o, "atualizado_em");
      if (!carimbo.empty() && CarimboValido(carimbo) && CarimboMaisNovo(carimbo, maisNovo))
        maisNovo = carimbo;
      TCliente c = LerCliente(o);
      if (c.id.empty())
        continue;
      // Paginação por offset com linhas mudando no meio repete linhas: uma entrada por id, a mais nova lida.
      const auto it = posicao.find(c.id);
      if (it == posicao.end())
        ++novos;
      if (AtivoFalso(o)) {
        if (it == posicao.end())
          posicao.emplace(c.id, -1);
        continue;
      }
      if (it != posicao.end() && it->second >= 0) {
        clientes[static_cast<size_t>(it->second)] = std::move(c);
      } else {
        posicao[c.id] = static_cast<int>(clientes.size());
        clientes.push_back(std::move(c));
      }
    }
    if (static_cast<int>(linhas.size()) < kPaginaCarga)
      break;
    if (novos == 0) // uma página só de ids já vistos: o servidor não anda mais
      break;
  }
  // Carteiras: sem resposta, ficam as que o caixa já tinha desta loja.
  std::vector<TFuncCarteira> funcs;
  bool buscados = false;
  {
    std::string resposta, e;
    int status = 0;
    if (ChamarRestPadrao("POST", CaminhoCarteiras(), "{}", "", resposta, status, e) && status == 200)
      buscados = LerFuncionarios(resposta, funcs);
  }
  if (!buscados && L().empresa == empresa)
    funcs = L().funcs;
  quantidade = static_cast<int>(clientes.size());
  L().Trocar(std::move(clientes), std::move(funcs), empresa, maisNovo.empty() ? kMarcaVazia : maisNovo);
  DescartarEntrega();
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
  using oj = nlohmann::ordered_json;
  oj raiz = oj::object();
  oj cs = oj::array();
  for (const TCliente &c : clientes)
    cs.push_back(oj{{"id", c.id},
                    {"n", c.nome},
                    {"f", c.nome_fantasia},
                    {"d", c.cpf_cnpj},
                    {"c", c.contato},
                    {"e", c.endereco},
                    {"cp", c.cep},
                    {"lg", c.logradouro},
                    {"nu", c.numero},
                    {"co", c.complemento},
                    {"ba", c.bairro},
                    {"ci", c.cidade},
                    {"uf", c.uf},
                    {"l", std::isfinite(c.limite_credito) ? c.limite_credito : 0.0},
                    {"u", std::isfinite(c.credito_usado) ? c.credito_usado : 0.0}});
  oj fs = oj::array();
  for (const TFuncCarteira &f : funcs)
    fs.push_back(oj{{"id", f.id},
                    {"n", f.nome},
                    {"d", f.documento},
                    {"l", std::isfinite(f.limite_carteira) ? f.limite_carteira : 0.0},
                    {"u", std::isfinite(f.carteira_usado) ? f.carteira_usado : 0.0}});
  raiz["clientes"] = std::move(cs);
  raiz["funcionarios"] = std::move(fs);
  raiz["marca"] = marca;
  // Bytes que não são UTF-8 (um nome vindo torto) viram U+FFFD: o cache gravado sempre relê.
  return raiz.dump(-1, ' ', false, oj::error_handler_t::replace) + "\n";
}

bool SalvarClientes() {
  const std::string empresa = SessaoEmpresaId();
  // As listas de outra loja nunca vão para o arquivo desta.
  if (empresa.empty() || empresa != L().empresa)
    return false;
  std::string erro;
  if (!plat::WriteFileAtomic(ArquivoClientes(empresa), ClientesEmJson(L().clientes, L().funcs, L().cursor), &erro)) {
    RegistrarEvento("clientes nao gravados: " + erro);
    return false;
  }
  return true;
}

bool CarregarClientes() {
  const std::string empresa = SessaoEmpresaId();
  L().Trocar({}, {}, empresa, {});
  DescartarEntrega();
  if (empresa.empty())
    return false;
  const std::string arquivo = ArquivoClientes(empresa);
  std::string texto;
  if (!plat::FileExists(arquivo) || !plat::ReadFile(arquivo, texto))
    return false;
  try {
    const json raiz = json::parse(texto, nullptr, false);
    if (!raiz.is_object()) {
      RegistrarEvento("clientes guardados ilegiveis: " + arquivo);
      return false;
    }
    std::vector<TCliente> clientes;
    std::vector<TFuncCarteira> funcs;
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
        clientes.push_back(std::move(c));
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
        funcs.push_back(std::move(f));
      }
    std::string marca = Texto(raiz, "marca");
    if (!marca.empty() && !CarimboValido(marca))
      marca.clear(); // a sincronia espera a próxima carga completa
    L().Trocar(std::move(clientes), std::move(funcs), empresa, std::move(marca));
    return true;
  } catch (const std::exception &ex) {
    L().Trocar({}, {}, empresa, {});
    RegistrarEvento(std::string("clientes guardados ilegiveis: ") + ex.what());
    return false;
  }
}

// ---- o fio ----

void IniciarFioClientes() {
  const std::string empresa = SessaoEmpresaId();
  const std::string cursor = L().cursor;
  if (cursor.empty() || empresa.empty() || empresa != L().empresa)
    return;
  auto &f = F();
  if (f.rodando)
    return;
  if (f.fio.joinable())
    f.fio.join(); // a rodada anterior já acabou
  f.parar = false;
  f.rodando = true;
  const uint64_t troca = L().troca;
  ++f.rodadas;
  try {
    // Loja e marca vão por cópia: o fio principal pode trocá-las (logout, outra loja) enquanto a rodada anda.
    f.fio = std::thread([empresa, cursor, troca] {
      Rodada(empresa, cursor, troca);
      F().rodando = false;
    });
  } catch (const std::system_error &ex) {
    f.rodando = false;
    RegistrarErroFundo(std::string("sincronia dos clientes: ") + ex.what());
  }
}

uint64_t RodadasClientesIniciadas() {
  return F().rodadas;
}

bool FioClientesRodando() {
  return F().rodando;
}

void EsperarFioClientes() {
  auto &f = F();
  if (f.fio.joinable())
    f.fio.join();
}

void PararFioClientes() {
  F().parar = true;
  EsperarFioClientes();
  F().parar = false;
}

bool AplicarClientesDoFio() {
  TEntrega en;
  {
    auto &f = F();
    std::lock_guard<std::mutex> g(f.trava);
    if (!f.entrega.pronta)
      return false;
    en = std::move(f.entrega);
    f.entrega = TEntrega{};
  }
  auto &l = L();
  // Pedida para outra loja, ou antes de as listas serem trocadas inteiras: não vale para estas.
  if (en.empresa != l.empresa || en.empresa != SessaoEmpresaId() || en.troca != l.troca)
    return false;
  bool mudou = false;
  for (auto &c : en.clientes) {
    l.Guardar(std::move(c));
    mudou = true;
  }
  if (en.funcsBuscados) {
    // A lista buscada vale inteira: quem saiu da loja perde a carteira também offline.
    bool igual = en.funcs.size() == l.funcs.size();
    for (size_t i = 0; igual && i < en.funcs.size(); ++i)
      igual = MesmaCarteira(en.funcs[i], l.funcs[i]);
    if (!igual) {
      l.funcs = std::move(en.funcs);
      mudou = true;
    }
  }
  if (!en.cursor.empty() && CarimboMaisNovo(en.cursor, l.cursor)) {
    l.cursor = en.cursor;
    mudou = true;
  }
  if (mudou)
    ++l.geracao;
  return mudou;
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
    for (auto &c : l.clientes)
      if (c.id == id)
        c.credito_usado = valor;
  }
  ++l.geracao;
  SalvarClientes();
}

void GuardarCliente(const TCliente &c) {
  if (c.id.empty())
    return;
  L().Guardar(c);
  ++L().geracao;
}
