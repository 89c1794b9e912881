/*
 * Runs the short customer form. Abrir fills the ten fields from a stored customer or from the
 * picker's term. KeyDown, KeyPress and MouseDown move the active field and add or remove
 * characters within each field's byte limit, and the eighth CEP digit calls BuscarCep to fill the
 * address. Salvar checks the name and document, then posts CorpoSalvar. Only a reply with ok true,
 * a cliente object and a non-empty id closes the panel and calls OnSalvo. While Salvando is set,
 * all input is ignored. Mouse hits use the rectangles stored by the last Paint.
 */
#include "tools/ucadcliente.h"

#include "core/net/uapi.h"
#include "core/net/ucep.h"
#include "core/net/usessao.h"
#include "core/utexto.h"
#include "platform/keys.h"

#include <nlohmann/json.hpp>

using nlohmann::json;

namespace {
// Byte limits indexed by TCampoCliente: 11 digits for the mobile, 14 for CPF/CNPJ, 8 for CEP and 2
// for UF.
constexpr int kMaximos[kCamposCliente] = {80, 11, 14, 8, 80, 10, 40, 40, 40, 2};
constexpr const char *kSemInternet = "Sem internet. O cadastro precisa de conexão pra não criar cliente duplicado.";
constexpr const char *kNaoSalvou = "Não foi possível salvar.";

// These three fields are stored as bare digits; the mask is added only by TextoCampo, for display
// and for the POST body.
bool SoDeDigitos(int campo) {
  return campo == ccCelular || campo == ccDocumento || campo == ccCep;
}

bool LetraAscii(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Tamanho da sequência UTF-8 que começa no byte dado (1 para um byte solto).
size_t TamanhoCaractere(const std::string &s, size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  // The lead byte picks the length: 110xxxxx gives 2 (0xC3 >> 5 == 6), 1110xxxx gives 3 and
  // 11110xxx gives 4; continuation or invalid bytes count as 1. The min keeps a truncated sequence
  // at the end from reading past the string.
  size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
  return std::min(n, s.size() - i);
}
} // namespace

// An index outside the enum yields 0, so AjustarCampo and KeyPress accept nothing for it.
int MaximoCampo(int campo) {
  return campo >= 0 && campo < kCamposCliente ? kMaximos[campo] : 0;
}

// Masks while typing: "11234" → "(11) 234"; 10 digits "1134567890" → "(11) 3456-7890"; 11 digits →
// "(11) 98765-4321"; 7 digits → "(11) 3456-7".
std::string MascaraTelefone(const std::string &d) {
  if (d.size() <= 2)
    return d;
  if (d.size() <= 6)
    return "(" + d.substr(0, 2) + ") " + d.substr(2);
  const size_t meio = d.size() == 11 ? 5 : 4;
  return "(" + d.substr(0, 2) + ") " + d.substr(2, meio) + "-" + d.substr(2 + meio);
}

// "12345678" → "12345-678"; up to 5 digits stay unmasked.
std::string MascaraCep(const std::string &d) {
  return d.size() <= 5 ? d : d.substr(0, 5) + "-" + d.substr(5);
}

std::string TextoCampo(int campo, const std::string &valor) {
  switch (campo) {
  case ccCelular:
    return MascaraTelefone(valor);
  case ccDocumento:
    return MascaraDocumento(valor, TMascaraDocumento::Digitando);
  case ccCep:
    return MascaraCep(valor);
  default:
    return valor;
  }
}

// UF keeps the first two ASCII letters, uppercased by subtracting 32 ("sp" → "SP"). Digit fields
// keep only digits, cut at the limit. Other fields are walked one UTF-8 character at a time,
// dropping non-printable ones and stopping before the first character that would pass the byte
// limit, so a multibyte character is never split.
std::string AjustarCampo(int campo, const std::string &valor) {
  std::string r;
  if (campo == ccUf) {
    for (char c : valor)
      if (LetraAscii(c) && r.size() < 2)
        r += static_cast<char>(c >= 'a' ? c - 32 : c);
    return r;
  }
  if (SoDeDigitos(campo)) {
    r = SoDigitos(valor);
    return r.substr(0, static_cast<size_t>(MaximoCampo(campo)));
  }
  const size_t maximo = static_cast<size_t>(MaximoCampo(campo));
  for (size_t i = 0; i < valor.size();) {
    const size_t n = TamanhoCaractere(valor, i);
    const std::string ch = valor.substr(i, n);
    i += n;
    if (!CaractereImprimivel(ch))
      continue;
    if (r.size() + ch.size() > maximo)
      break;
    r += ch;
  }
  return r;
}

// Every field and flag is reset first. An index outside the stored customers means a new customer.
void TPainelCadCliente::Abrir(const std::string &texto, int indice) {
  for (auto &c : Campos)
    c.clear();
  Mensagem.clear();
  ClienteId.clear();
  UltimoCep.clear();
  Ativo = 0;
  Salvando = false;
  Editando = indice >= 0 && indice < QuantidadeClientes();
  if (Editando) {
    const TCliente &c = Clientes()[static_cast<size_t>(indice)];
    ClienteId = c.id;
    const std::string valores[kCamposCliente] = {c.nome,   c.contato,     c.cpf_cnpj, c.cep,    c.logradouro,
                                                 c.numero, c.complemento, c.bairro,   c.cidade, c.uf};
    for (int i = 0; i < kCamposCliente; ++i)
      Campos[i] = AjustarCampo(i, valores[i]);
    // Setting UltimoCep to the loaded CEP keeps BuscarCep from querying the service again for the
    // same number.
    UltimoCep = Campos[ccCep];
  } else if (!texto.empty()) {
    // O termo do seletor: com cara de telefone vai para o celular, só de números para o documento, o resto é nome.
    const bool soNumeros = texto.find_first_not_of(" ()-./0123456789") == std::string::npos;
    const std::string d = SoDigitos(texto);
    // "(11) 98765-4321" has separators, no dot and 11 digits, so it goes to the mobile field.
    // "123.456.789-09" has a dot and "12345678901" has no separator, so both go to the document
    // field.
    const bool pareceFone = soNumeros && texto.find('.') == std::string::npos &&
                            texto.find_first_of(" -(") != std::string::npos && (d.size() == 10 || d.size() == 11);
    if (pareceFone)
      Campos[ccCelular] = d;
    else if (soNumeros)
      Campos[ccDocumento] = d.substr(0, 14);
    else
      Campos[ccNome] = AjustarCampo(ccNome, texto);
  }
  Visivel = true;
}

bool TPainelCadCliente::KeyDown(int tecla) {
  if (Salvando)
    return true;
  switch (tecla) {
  case plat::VK_TAB:
  case plat::VK_DOWN:
    // Focus wraps around: from UF (9), Tab goes back to Nome (0).
    Ativo = (Ativo + 1) % kCamposCliente;
    return true;
  case plat::VK_UP:
    Ativo = (Ativo + kCamposCliente - 1) % kCamposCliente;
    return true;
  case plat::VK_RETURN:
    // Enter saves only on the last field; on any other field it advances like Tab.
    if (Ativo == ccUf)
      Salvar();
    else
      Ativo = (Ativo + 1) % kCamposCliente;
    return true;
  case plat::VK_BACK:
    TirarUltimoCaractere(Campos[Ativo]);
    return true;
  case plat::VK_ESCAPE:
    Visivel = false;
    return true;
  default:
    return false;
  }
}

// Any keystroke clears the error message. Digit fields take single ASCII digits up to their limit.
// UF takes up to two letters. Other fields append the whole character only if it fits.
void TPainelCadCliente::KeyPress(const std::string &ch) {
  if (Salvando || !CaractereImprimivel(ch))
    return;
  Mensagem.clear();
  std::string &campo = Campos[Ativo];
  const size_t maximo = static_cast<size_t>(MaximoCampo(Ativo));
  if (SoDeDigitos(Ativo)) {
    if (ch.size() != 1 || ch[0] < '0' || ch[0] > '9' || campo.size() >= maximo)
      return;
    campo += ch;
    // The lookup fires the moment the eighth digit arrives; BuscarCep itself skips a CEP already
    // queried.
    if (Ativo == ccCep && campo.size() == 8)
      BuscarCep();
    return;
  }
  if (Ativo == ccUf) {
    if (ch.size() != 1 || !LetraAscii(ch[0]) || campo.size() >= 2)
      return;
    campo += static_cast<char>(ch[0] >= 'a' ? ch[0] - 32 : ch[0]);
    return;
  }
  // O resultado inteiro cabe no máximo: um caractere de dois bytes no 80º byte não entra.
  if (campo.size() + ch.size() <= maximo)
    campo += ch;
}

// The lookup is skipped when the CEP is incomplete, not all digits, or equal to UltimoCep.
// UltimoCep is recorded before the request, so a failed lookup is not repeated for the same
// digits. A reply that is not a JSON object, or that has "erro", changes nothing. Each string
// value goes through AjustarCampo to obey the field's rules. Focus then moves to Numero.
void TPainelCadCliente::BuscarCep() {
  const std::string cep = Campos[ccCep];
  if (cep.size() != 8 || SoDigitos(cep) != cep || cep == UltimoCep)
    return;
  UltimoCep = cep;
  std::string resposta, erro;
  if (!ConsultarCep(cep, resposta, erro))
    return; // sem aviso: o endereço se digita à mão
  const json j = json::parse(resposta, nullptr, false);
  if (!j.is_object() || j.contains("erro"))
    return;
  const auto tomar = [&j, this](const char *chave, int campo) {
    const auto it = j.find(chave);
    if (it != j.end() && it->is_string())
      Campos[campo] = AjustarCampo(campo, it->get<std::string>());
  };
  tomar("logradouro", ccLogradouro);
  tomar("bairro", ccBairro);
  tomar("localidade", ccCidade);
  tomar("uf", ccUf);
  Ativo = ccNumero;
}

std::string TPainelCadCliente::CorpoSalvar() const {
  // dump with error_handler_t::replace turns invalid UTF-8 into U+FFFD instead of throwing.
  const auto t = [](const std::string &s) { return json(s).dump(-1, ' ', false, json::error_handler_t::replace); };
  // A new customer, or an edit without an id, sends "id":null.
  std::string b = "{\"id\":" + (Editando && !ClienteId.empty() ? t(ClienteId) : std::string("null"));
  b += ",\"nome\":" + t(Aparar(Campos[ccNome]));
  b += ",\"contato\":" + t(TextoCampo(ccCelular, Campos[ccCelular]));
  b += ",\"documento\":" + t(TextoCampo(ccDocumento, Campos[ccDocumento]));
  b += ",\"cep\":" + t(TextoCampo(ccCep, Campos[ccCep]));
  b += ",\"logradouro\":" + t(Campos[ccLogradouro]);
  b += ",\"numero\":" + t(Campos[ccNumero]);
  b += ",\"complemento\":" + t(Campos[ccComplemento]);
  b += ",\"bairro\":" + t(Campos[ccBairro]);
  b += ",\"cidade\":" + t(Campos[ccCidade]);
  b += ",\"uf\":" + t(Campos[ccUf]);
  return b + "}";
}

// Validation failures set Mensagem and focus the faulty field without sending anything. The name
// needs at least 2 bytes after Aparar; the document is checked only when filled.
void TPainelCadCliente::Salvar() {
  if (Salvando)
    return;
  Mensagem.clear();
  if (Aparar(Campos[ccNome]).size() < 2) {
    Mensagem = "Digite o nome do cliente.";
    Ativo = ccNome;
    return;
  }
  std::string tipo, digitos;
  if (!Campos[ccDocumento].empty() && !ValidarDocumento(Campos[ccDocumento], tipo, digitos)) {
    Mensagem = "CPF ou CNPJ inválido. Confira os números.";
    Ativo = ccDocumento;
    return;
  }
  Salvando = true;
  // The destructor clears Salvando on every return below, including the early error returns.
  struct TFim {
    bool &s;
    ~TFim() { s = false; }
  } fim{Salvando};
  if (SessaoToken().empty())
    RenovarSessao();
  std::string resposta, erro;
  int status = 0;
  // Num 401 renova uma vez e manda mais uma vez.
  if (!ChamarApiRenovando("POST", "/api/pdv/cliente", CorpoSalvar(), 45000, resposta, status, erro) && status == 0) {
    Mensagem = kSemInternet;
    return;
  }
  const json j = json::parse(resposta, nullptr, false);
  if (!j.is_object()) {
    Mensagem = kNaoSalvou;
    return;
  }
  const auto ok = j.find("ok");
  const auto cliente = j.find("cliente");
  // Success needs ok to be the boolean true and cliente to be an object. Otherwise a non-blank
  // server erro string is shown, else kNaoSalvou.
  if (ok == j.end() || !ok->is_boolean() || !ok->get<bool>() || cliente == j.end() || !cliente->is_object()) {
    const auto e = j.find("erro");
    Mensagem =
        e != j.end() && e->is_string() && !Aparado(e->get<std::string>()).empty() ? e->get<std::string>() : kNaoSalvou;
    return;
  }
  const TCliente c = LerCliente(*cliente);
  // Sem id o cliente não seria achado de novo (nem pela sincronia): não é um cadastro.
  if (c.id.empty()) {
    Mensagem = kNaoSalvou;
    return;
  }
  Visivel = false;
  if (OnSalvo)
    OnSalvo(c);
}

void TPainelCadCliente::MouseDown(int x, int y) {
  if (Salvando)
    return;
  // Close and Save are tested before the fields; a click on a field only moves focus.
  if (Dentro(RetFechar, x, y)) {
    Visivel = false;
    return;
  }
  if (Dentro(RetSalvar, x, y)) {
    Salvar();
    return;
  }
  for (int i = 0; i < kCamposCliente; ++i)
    if (Dentro(RetCampos[i], x, y))
      Ativo = i;
}
