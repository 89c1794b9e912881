/*
 * Stores each operator who logged in on this computer in "operadoras.json", keyed by login (a
 * lowercased e-mail or the CPF digits). Each record holds a salted local password hash, the
 * session fields and the store permissions, and "_ultima" and "_lembrada" point to the last and
 * the remembered key. Offline login checks the password against that record, or, for an unknown
 * key, against the team list in "equipe.json", then fills the session from it. Each
 * read-change-write of the two files holds travaArquivos and rewrites the file whole, while
 * password hashing runs outside the lock.
 */
#include "core/auth/uoperadoras.h"

#include "core/auth/uhash.h"
#include "core/net/usessao.h"
#include "core/upasta.h"
#include "core/uvigia.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/text.h"

#include <nlohmann/json.hpp>
#include <openssl/rand.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <random>

using Json = nlohmann::ordered_json;

namespace {

// Um ler-mudar-gravar de cada vez nos dois arquivos; nunca segura durante um PBKDF2.
std::mutex travaArquivos;
// Set from a record's "suporte" by SessaoDoRegistro and cleared by a team login. LembrarOperadora
// copies it into the new record.
std::atomic<bool> suporteLembrado{false};

const char *const kOperadoras = "operadoras.json";
const char *const kEquipe = "equipe.json";

std::string Caminho(const char *nome) {
  return PastaDados() + nome;
}

struct TArquivo {
  Json Dados = Json::object();
  bool Gravavel = true; // false: o arquivo ruim não saiu do lugar, então não pode ser substituído
};

// Arquivo ausente vale um objeto vazio; ilegível ou que não é objeto vai para o lado e também vale vazio.
TArquivo Carregar(const char *nome) {
  const std::string caminho = Caminho(nome);
  TArquivo a;
  if (!plat::FileExists(caminho))
    return a;
  std::string texto;
  if (plat::ReadFile(caminho, texto)) {
    Json j = Json::parse(texto, nullptr, false);
    if (!j.is_discarded() && j.is_object()) {
      a.Dados = std::move(j);
      return a;
    }
  }
  // An existing file that can't be read or isn't a JSON object is moved aside. Only if that move
  // succeeds may the empty object later replace it.
  a.Gravavel = PorDeLado(caminho);
  return a;
}

bool Gravar(const char *nome, const TArquivo &a) {
  if (!a.Gravavel)
    return false;
  // Indent of 2, with invalid UTF-8 in strings replaced instead of making dump throw.
  const std::string texto = a.Dados.dump(2, ' ', false, Json::error_handler_t::replace);
  // The whole text is written atomically with owner-only permissions.
  return plat::WriteFileAtomic(Caminho(nome), texto + "\n", nullptr, 0600);
}

// Leituras tolerantes: tipo errado vale o padrão. Ids e CPF aceitam número.
std::string Texto(const Json &o, const char *chave, const std::string &padrao = "") {
  // An integer is returned as its digits, e.g. a CPF stored as the number 39879764975 reads as
  // "39879764975". Floats, booleans and null give the default.
  auto it = o.find(chave);
  if (it == o.end())
    return padrao;
  if (it->is_string())
    return it->get<std::string>();
  if (it->is_number_integer())
    return it->dump();
  return padrao;
}

bool Logico(const Json &o, const char *chave, bool padrao) {
  auto it = o.find(chave);
  return it != o.end() && it->is_boolean() ? it->get<bool>() : padrao;
}

int Inteiro(const Json &o, const char *chave, int padrao) {
  auto it = o.find(chave);
  if (it == o.end() || !it->is_number_integer())
    return padrao;
  const auto v = it->get<int64_t>();
  // Values outside the int32 range give the default, e.g. 3000000000 returns padrao.
  return v < INT32_MIN || v > INT32_MAX ? padrao : int(v);
}

const Json *Membro(const Json &o, const std::string &chave) {
  auto it = o.find(chave);
  return it == o.end() ? nullptr : &*it;
}

// "{XXXXXXXX-XXXX-4XXX-YXXX-XXXXXXXXXXXX}" em maiúsculas, como o registro do sistema escreve.
std::string NovoGuid() {
  unsigned char b[16];
  // If OpenSSL can't supply random bytes, std::random_device fills them instead.
  if (RAND_bytes(b, sizeof b) != 1) {
    std::random_device rd;
    for (unsigned char &x : b)
      x = static_cast<unsigned char>(rd());
  }
  // Sets the version nibble to 4 and the two variant bits, as in a random UUID.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  char t[40];
  std::snprintf(t, sizeof t, "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", b[0], b[1], b[2],
                b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return t;
}

// Missing or wrongly typed fields give false, false, false, true and 0.
TPermissoesLoja PermissoesDoRegistro(const Json &r) {
  return {Logico(r, "exige_cancel", false), Logico(r, "pode_liberar", false), Logico(r, "pode_entrega", false),
          Logico(r, "tem_motoboy", true), Inteiro(r, "plu_digitos", 0)};
}

void GravarPermissoes(Json &r, const TPermissoesLoja &p) {
  r["exige_cancel"] = p.ExigeCancel;
  r["pode_liberar"] = p.PodeLiberar;
  r["pode_entrega"] = p.PodeEntrega;
  r["tem_motoboy"] = p.TemMotoboy;
  r["plu_digitos"] = p.PluDigitos;
}

Json NovoRegistro(const std::string &sal, const std::string &marca, const TSessao &s, const TPermissoesLoja &p,
                  bool suporte) {
  Json r = Json::object();
  r["sal"] = sal;
  r["marca"] = marca;
  r["user_id"] = s.UsuarioId;
  r["email"] = s.Email;
  r["empresa_id"] = s.EmpresaId;
  r["empresa_nome"] = s.EmpresaNome;
  r["papel"] = s.Papel;
  r["vendedor"] = s.Vendedor;
  r["vendedor_id"] = s.VendedorId;
  r["emp_cnpj"] = s.EmpCnpj;
  r["emp_endereco"] = s.EmpEndereco;
  r["emp_telefone"] = s.EmpTelefone;
  r["emp_email"] = s.EmpEmail;
  r["refresh"] = s.Refresh;
  GravarPermissoes(r, p);
  r["suporte"] = suporte;
  return r;
}

// Tira e põe de novo, para a ordem do arquivo seguir a ordem das gravações.
void Repor(Json &o, const std::string &chave, Json valor) {
  o.erase(chave);
  o[chave] = std::move(valor);
}

void MarcarUltimaELembrada(Json &o, const std::string &chave) {
  Repor(o, "_ultima", chave);
  Repor(o, "_lembrada", chave);
}

// A sessão inteira vem do registro: nada da operadora anterior (data de nascimento, token) sobra nela.
void SessaoDoRegistro(const Json &r) {
  TSessao s;
  s.UsuarioId = Texto(r, "user_id");
  s.Email = Texto(r, "email");
  s.EmpresaId = Texto(r, "empresa_id");
  s.EmpresaNome = Texto(r, "empresa_nome");
  s.Papel = Texto(r, "papel");
  s.Vendedor = Texto(r, "vendedor");
  s.VendedorId = Texto(r, "vendedor_id");
  s.EmpCnpj = Texto(r, "emp_cnpj");
  s.EmpEndereco = Texto(r, "emp_endereco");
  s.EmpTelefone = Texto(r, "emp_telefone");
  s.EmpEmail = Texto(r, "emp_email");
  s.Refresh = Texto(r, "refresh");
  DefinirSessao(s);
  DefinirPermissoes(PermissoesDoRegistro(r));
  suporteLembrado = Logico(r, "suporte", false);
}

// Muda o registro da última operadora só quando ele é do usuário da sessão: durante um login com senha,
// "_ultima" ainda aponta a operadora anterior, que não pode receber as permissões nem o refresh desta.
bool MudarRegistroDaUltima(const std::function<void(Json &)> &mudar) {
  std::lock_guard<std::mutex> trava(travaArquivos);
  TArquivo a = Carregar(kOperadoras);
  const std::string ultima = Texto(a.Dados, "_ultima");
  auto it = ultima.empty() ? a.Dados.end() : a.Dados.find(ultima);
  if (it == a.Dados.end() || !it->is_object())
    return false;
  const std::string usuario = SessaoUsuarioId();
  if (usuario.empty() || Texto(*it, "user_id") != usuario)
    return false;
  mudar(*it);
  // Returns false when there is no "_ultima", its record is missing, the session has no user or a
  // different one, or the write fails.
  return Gravar(kOperadoras, a);
}

// Loads the team list under the lock and releases it before the search. Entries that aren't
// objects or have invalid "voltas" are skipped. The match is by lowercased e-mail or by an exact,
// non-empty CPF, and the first match wins.
bool ConferirEquipe(const std::string &chave, bool email, const std::string &senha, bool &conhecido) {
  Json equipe;
  {
    std::lock_guard<std::mutex> trava(travaArquivos);
    equipe = std::move(Carregar(kEquipe).Dados);
  }
  const Json *lista = Membro(equipe, "equipe");
  if (!lista || !lista->is_array())
    return false;
  const std::string empresa = Texto(equipe, "empresa_id");
  const Json *entrada = nullptr;
  int voltas = 0;
  for (const Json &e : *lista) {
    // When the loop breaks, voltas still holds the matching entry's value, because VoltasDaEntrada
    // ran for that entry last.
    if (!e.is_object() || !VoltasDaEntrada(e, voltas))
      continue;
    if (email ? plat::AsciiLower(Texto(e, "email")) == chave : (!Texto(e, "cpf").empty() && Texto(e, "cpf") == chave)) {
      entrada = &e;
      break;
    }
  }
  if (!entrada)
    return false;
  // Fora da trava: as voltas custam até alguns décimos de segundo.
  const std::string marca = plat::AsciiLower(Texto(*entrada, "marca", "#"));
  if (Pbkdf2Sha512(senha, HexParaBytes(Texto(*entrada, "salt")), voltas, 32) != marca) {
    // conhecido turns true only for a wrong password on a found entry; an unknown login leaves it
    // as the caller set it.
    conhecido = true;
    return false;
  }
  const std::string usuario = Texto(*entrada, "user_id");
  // The salt is derived from the user id ("equipe-" + user_id) rather than a new GUID as in
  // LembrarOperadora.
  const std::string sal = "equipe-" + usuario;
  const std::string marcaLocal = HashSenhaLocal(senha, sal);

  std::lock_guard<std::mutex> trava(travaArquivos);
  TArquivo a = Carregar(kOperadoras);
  const Json *loja = nullptr;
  // Store details come from the first operadoras record with the same company id. Without one the
  // team login is refused and nothing is written.
  for (const auto &[k, r] : a.Dados.items())
    if (r.is_object() && !empresa.empty() && Texto(r, "empresa_id") == empresa) {
      loja = &r;
      break;
    }
  if (!loja)
    return false;
  TSessao s;
  s.UsuarioId = usuario;
  s.Email = Texto(*entrada, "email");
  s.EmpresaId = empresa;
  s.EmpresaNome = Texto(*loja, "empresa_nome");
  s.EmpCnpj = Texto(*loja, "emp_cnpj");
  s.EmpEndereco = Texto(*loja, "emp_endereco");
  s.EmpTelefone = Texto(*loja, "emp_telefone");
  s.EmpEmail = Texto(*loja, "emp_email");
  s.Papel = Texto(*entrada, "papel", "vendedor");
  s.Vendedor = Texto(*entrada, "nome");
  s.VendedorId = Texto(*entrada, "vendedor_id");
  TPermissoesLoja p = PermissoesDoRegistro(*loja);
  // Release permission comes from the role, true only for "dono" or "gestor", overriding the
  // stored value.
  p.PodeLiberar = s.Papel == "dono" || s.Papel == "gestor";
  DefinirSessao(s);
  DefinirPermissoes(p);
  suporteLembrado = false;
  // Saves the operator under their own key with suporte false and marks it as last and remembered.
  Repor(a.Dados, chave, NovoRegistro(sal, marcaLocal, s, p, false));
  MarcarUltimaELembrada(a.Dados, chave);
  Gravar(kOperadoras, a); // sem gravar, o login vale agora e a equipe confere de novo na próxima vez
  return true;
}

} // namespace

std::string ChaveLogin(const std::string &login) {
  if (login.find('@') != std::string::npos) {
    size_t i = 0, f = login.size();
    while (i < f && static_cast<unsigned char>(login[i]) <= ' ')
      ++i;
    while (f > i && static_cast<unsigned char>(login[f - 1]) <= ' ')
      --f;
    return plat::AsciiLower(login.substr(i, f - i));
  }
  // Otherwise only digits are kept, e.g. "398.797.649-75" becomes "39879764975". A login without
  // digits gives "", which the callers refuse.
  std::string digitos;
  for (char c : login)
    if (c >= '0' && c <= '9')
      digitos += c;
  return digitos;
}

// Starts from salt+password, then hashes x+salt with SHA-1 3000 times; the result is the last hex
// digest.
std::string HashSenhaLocal(const std::string &senha, const std::string &sal) {
  std::string x = sal + senha;
  for (int i = 0; i < 3000; ++i)
    x = Sha1Hex(x + sal);
  return x;
}

TPermissoesLoja PermissoesGuardadas(const std::string &login, const std::string &empresaId) {
  const std::string chave = ChaveLogin(login);
  // An empty key, an empty company, a missing record or one from another store gives a default
  // TPermissoesLoja.
  if (chave.empty() || empresaId.empty())
    return {};
  std::lock_guard<std::mutex> trava(travaArquivos);
  const TArquivo a = Carregar(kOperadoras);
  const Json *r = Membro(a.Dados, chave);
  if (!r || !r->is_object() || Texto(*r, "empresa_id") != empresaId)
    return {};
  return PermissoesDoRegistro(*r);
}

bool SuporteLembrado() {
  return suporteLembrado;
}
void DefinirSuporteLembrado(bool v) {
  suporteLembrado = v;
}

bool LembrarOperadora(const std::string &login, const std::string &senha) {
  const std::string chave = ChaveLogin(login);
  if (chave.empty())
    return false;
  // The salt and hash are built before taking the lock. The record copies the current session, its
  // permissions and the support flag.
  const std::string sal = NovoGuid();
  const Json registro = NovoRegistro(sal, HashSenhaLocal(senha, sal), Sessao(), Permissoes(), suporteLembrado);
  std::lock_guard<std::mutex> trava(travaArquivos);
  TArquivo a = Carregar(kOperadoras);
  Repor(a.Dados, chave, registro);
  MarcarUltimaELembrada(a.Dados, chave);
  return Gravar(kOperadoras, a);
}

bool ConferirLoginOffline(const std::string &login, const std::string &senha, bool &conhecido) {
  conhecido = false;
  const std::string chave = ChaveLogin(login);
  if (chave.empty())
    return false;
  Json registro;
  bool guardada = false;
  {
    std::lock_guard<std::mutex> trava(travaArquivos);
    TArquivo a = Carregar(kOperadoras);
    // A key that is present takes the stored-record path even if its value isn't an object; the
    // team list is tried only when the key is absent.
    if (const Json *r = Membro(a.Dados, chave)) {
      guardada = true;
      registro = *r;
    }
  }
  if (!guardada)
    return ConferirEquipe(chave, login.find('@') != std::string::npos, senha, conhecido);
  if (!registro.is_object())
    return false;
  if (HashSenhaLocal(senha, Texto(registro, "sal")) != Texto(registro, "marca", "#")) {
    conhecido = true;
    return false;
  }
  // The session is filled before the company check, so a record without empresa_id still sets it
  // while the call returns false.
  SessaoDoRegistro(registro);
  if (Texto(registro, "empresa_id").empty())
    return false;
  std::lock_guard<std::mutex> trava(travaArquivos);
  // The file is reloaded under a new lock instead of reusing the earlier copy, so writes made
  // between the two locks are kept.
  TArquivo a = Carregar(kOperadoras);
  MarcarUltimaELembrada(a.Dados, chave);
  Gravar(kOperadoras, a);
  return true;
}

bool RestaurarLembrada() {
  Json registro;
  {
    std::lock_guard<std::mutex> trava(travaArquivos);
    TArquivo a = Carregar(kOperadoras);
    const std::string lembrada = Texto(a.Dados, "_lembrada");
    const Json *r = lembrada.empty() ? nullptr : Membro(a.Dados, lembrada);
    if (!r || !r->is_object())
      return false;
    registro = *r;
  }
  // Uma entrada de suporte (de arquivos antigos) não entra sozinha: a loja esperaria a senha do agente.
  if (Logico(registro, "suporte", false))
    return false;
  SessaoDoRegistro(registro);
  // Automatic entry needs both a company and a seller name in the record.
  return !Texto(registro, "empresa_id").empty() && !Texto(registro, "vendedor").empty();
}

// With fixa false, "_lembrada" is removed and the next start finds no operator to restore. With
// true it copies "_ultima" when one exists.
bool LembrarOperadoraFixa(bool fixa) {
  std::lock_guard<std::mutex> trava(travaArquivos);
  TArquivo a = Carregar(kOperadoras);
  a.Dados.erase("_lembrada");
  if (fixa && a.Dados.contains("_ultima"))
    a.Dados["_lembrada"] = a.Dados["_ultima"];
  return Gravar(kOperadoras, a);
}

bool AtualizarPermissoes() {
  const TPermissoesLoja p = Permissoes();
  return MudarRegistroDaUltima([&](Json &r) { GravarPermissoes(r, p); });
}

bool GuardarRefresh() {
  const std::string refresh = SessaoRefresh();
  return MudarRegistroDaUltima([&](Json &r) { r["refresh"] = refresh; });
}

std::string UltimaOperadora() {
  std::string ultima;
  {
    std::lock_guard<std::mutex> trava(travaArquivos);
    ultima = Texto(Carregar(kOperadoras).Dados, "_ultima");
  }
  // Falls back to the session e-mail when the file has no "_ultima".
  return ultima.empty() ? SessaoEmail() : ultima;
}

// Replaces equipe.json entirely with the response's "equipe" member plus the company id. Parsing
// happens before the lock, and a fresh TArquivo is always writable.
bool GravarEquipe(const std::string &empresaId, const std::string &resposta) {
  if (empresaId.empty())
    return false;
  Json r = Json::parse(resposta, nullptr, false);
  if (r.is_discarded() || !r.is_object() || !r.contains("equipe"))
    return false;
  TArquivo a;
  a.Dados["empresa_id"] = empresaId;
  a.Dados["equipe"] = std::move(r["equipe"]);
  std::lock_guard<std::mutex> trava(travaArquivos);
  return Gravar(kEquipe, a);
}

bool VoltasDaEntrada(const Json &entrada, int &voltas) {
  auto it = entrada.find("voltas");
  // A missing or null "voltas" means 210000 rounds.
  if (it == entrada.end() || it->is_null()) {
    voltas = 210000;
    return true;
  }
  double v;
  if (it->is_number_integer())
    v = double(it->get<int64_t>());
  else if (it->is_number_float())
    v = it->get<double>();
  else
    return false;
  // Sem limite, uma entrada com bilhões de voltas prenderia a tela do caixa por horas.
  if (!(v >= 1 && v <= 2000000) || v != std::floor(v))
    return false;
  voltas = int(v);
  return true;
}

// Saves XDG_DATA_HOME, the session, the permissions and the support flag, and restores all four
// afterwards before deleting the temporary folder.
std::vector<std::string> TesteSessao() {
  // Tudo numa pasta de dados temporária: as operadoras da loja não são lidas, trocadas nem apagadas.
  std::string pasta = (std::filesystem::temp_directory_path() / "tarvio-teste-sessao-XXXXXX").string();
  // mkdtemp replaces the trailing XXXXXX inside pasta's own buffer. On failure nothing has been
  // changed yet.
  if (!mkdtemp(pasta.data()))
    return {"pasta temporaria: FALHOU (nada foi testado)"};
  const char *xdg = std::getenv("XDG_DATA_HOME");
  const std::optional<std::string> xdgAntes = xdg ? std::optional<std::string>(xdg) : std::nullopt;
  const TSessao sessaoAntes = Sessao();
  const TPermissoesLoja permissoesAntes = Permissoes();
  const bool suporteAntes = suporteLembrado;
  setenv("XDG_DATA_HOME", pasta.c_str(), 1);

  // Um login online simulado, com loja, como o login de verdade deixa a sessão.
  TSessao s;
  s.Token = "acesso-amostra";
  s.Refresh = "renovar-amostra";
  s.UsuarioId = "u-1";
  s.Email = "operadora@exemplo.com.br";
  s.EmpresaId = "empresa-exemplo";
  s.EmpresaNome = "Loja Exemplo";
  s.Papel = "caixa";
  s.Vendedor = "Operadora";
  DefinirSessao(s);
  suporteLembrado = false;
  LembrarOperadora("398.797.649-75", "nuvemClara");
  // The session is cleared so the company and refresh reported below can only have come from the
  // saved record.
  DefinirSessao(TSessao{}); // o que a conferência mostrar veio do arquivo

  std::vector<std::string> linhas;
  bool conhecido = false;
  // Saved with the dotted CPF and checked with bare digits; both map to the same key.
  const bool entrou = ConferirLoginOffline("39879764975", "nuvemClara", conhecido);
  linhas.push_back(std::string("senha certa (CPF com pontos ou sem): ") + (entrou ? "ENTROU" : "nao entrou") +
                   "  loja=" + SessaoEmpresaNome() + "  refresh=" + SessaoRefresh());
  linhas.push_back(std::string("senha errada: ") +
                   (ConferirLoginOffline("39879764975", "mesaRedonda", conhecido) ? "ENTROU (ERRO!)" : "recusada"));
  linhas.push_back(std::string("CPF desconhecido: ") +
                   (ConferirLoginOffline("99999999999", "caramelo", conhecido) ? "ENTROU (ERRO!)" : "recusado"));

  if (xdgAntes)
    setenv("XDG_DATA_HOME", xdgAntes->c_str(), 1);
  else
    unsetenv("XDG_DATA_HOME");
  DefinirSessao(sessaoAntes);
  DefinirPermissoes(permissoesAntes);
  suporteLembrado = suporteAntes;
  std::error_code ec;
  std::filesystem::remove_all(pasta, ec);
  return linhas;
}
