/*
 * Serves customer, employee-wallet and coupon calls over the Rest layer, and adds a paid order's
 * credit amounts onto customer and employee usage. It also answers a fake postal-code service
 * whose behaviour is switched by a global mode, and builds synthetic customers with
 * check-digit-valid CPFs for load tests. Rest results pass through Linhas, which accepts only
 * status-200 arrays, so a lookup that fails looks like no rows. The postal-code mode is shared
 * across threads under gTravaCep and read once per request.
 */
#include "backend/uclientes.h"

#include "backend/ubanco.h"
#include "backend/urest.h"
#include "backend/urotas.h"
#include "backend/utempo.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>

namespace backend {

using nlohmann::json;

namespace {

// Missing or null keys give an empty string, strings are returned as they are, and anything else
// as JSON text, so 12.5 becomes "12.5".
std::string Texto(const json &o, const char *k) {
  if (!o.is_object() || !o.contains(k) || o[k].is_null())
    return "";
  return o[k].is_string() ? o[k].get<std::string>() : o[k].dump();
}

std::string Digitos(const std::string &s) {
  std::string r;
  for (char c : s)
    if (c >= '0' && c <= '9')
      r += c;
  return r;
}

// Numbers and numeric strings convert to double; non-numeric strings and every other type give 0,
// and stod reads a leading number, so "12abc" gives 12.
double Numero(const json &v) {
  if (v.is_number())
    return v.get<double>();
  if (v.is_string()) {
    try {
      return std::stod(v.get<std::string>());
    } catch (...) {
      return 0;
    }
  }
  return 0;
}

json Linhas(const TRespostaRest &r) {
  json j = json::parse(r.corpo, nullptr, false);
  // Only status 200 is accepted; any other status, such as 201, yields an empty array even if rows
  // came back.
  return r.status == 200 && j.is_array() ? j : json::array();
}

double Centavos(double v) {
  // Rounds to two decimals through an integer number of cents: 0.1 + 0.2 becomes 0.3 instead of
  // 0.30000000000000004.
  return std::nearbyint(v * 100) / 100;
}

std::mutex gTravaCep;
// Starts in normal mode; DefinirModoCep replaces it, and ResponderCep copies it, both under
// gTravaCep.
std::string gModoCep = "normal";

// A function-local static built once on first use; the keys are eight digits without the hyphen,
// which is what ResponderCep extracts from the path.
const std::map<std::string, json> &CepsSemeados() {
  static const std::map<std::string, json> m = {
      {"01310100",
       {{"cep", "01310-100"},
        {"logradouro", "Avenida Paulista"},
        {"complemento", "de 612 a 1510 - lado par"},
        {"bairro", "Bela Vista"},
        {"localidade", "São Paulo"},
        {"uf", "SP"},
        {"ibge", "3550308"}}},
      {"16400000", {{"cep", "16400-000"}, {"logradouro", ""}, {"bairro", ""}, {"localidade", "Lins"}, {"uf", "SP"}}},
      {"20040020",
       {{"cep", "20040-020"},
        {"logradouro", "Rua da Assembleia"},
        {"bairro", "Centro"},
        {"localidade", "Rio de Janeiro"},
        {"uf", "RJ"}}},
  };
  return m;
}

} // namespace

std::string CpfSintetico(long long n) {
  char base[16];
  // n is taken modulo 10^9 and zero-padded to nine digits, so 42 gives 000000042.
  std::snprintf(base, sizeof base, "%09lld", n % 1000000000LL);
  std::string d = base;
  // Nove dígitos iguais dariam um CPF que a regra recusa: troca o último.
  if (d.find_first_not_of(d[0]) == std::string::npos)
    d[8] = d[8] == '9' ? '0' : static_cast<char>(d[8] + 1);
  // The first check digit weights the nine digits from 10 down to 2, and the second weights the
  // ten digits from 11 down to 2; each is 0 when the sum mod 11 is below 2, otherwise 11 minus it.
  // For 123456789: sum 210, remainder 1, digit 0; then sum 255, remainder 2, digit 9; result
  // 12345678909.
  for (int k = 9; k <= 10; ++k) {
    int soma = 0;
    for (int i = 0; i < k; ++i)
      soma += (d[i] - '0') * (k + 1 - i);
    const int r = soma % 11;
    d += static_cast<char>('0' + (r < 2 ? 0 : 11 - r));
  }
  return d;
}

// Each index i gives a fixed row, so a later call with inicio continues a previous batch without
// repeating ids; i = 42 gets id cli-<empresa>-000042.
json GerarClientes(const std::string &empresaId, int quantidade, int inicio) {
  static const char *const nomes[] = {"Ana",  "Bruno", "Carla",  "Diego", "Elaine", "Fábio",  "Gisele", "Hugo",
                                      "Iara", "João",  "Karina", "Lucas", "Márcia", "Nelson", "Otávio", "Paula"};
  static const char *const sobrenomes[] = {"Silva", "Souza",    "Oliveira", "Santos",    "Lima",    "Pereira",
                                           "Costa", "Ferreira", "Almeida",  "Gonçalves", "Ribeiro", "Martins"};
  static const char *const fantasias[] = {"", "", "", "Padaria Sol", "Mercadinho Bom Preço", "Bar do Zé", "", ""};
  json linhas = json::array();
  for (int i = inicio; i < inicio + quantidade; ++i) {
    char id[48], fone[16];
    std::snprintf(id, sizeof id, "cli-%s-%06d", empresaId.c_str(), i);
    // The multiplier spreads the phone numbers: i = 1 gives 11900007919.
    std::snprintf(fone, sizeof fone, "119%08d", (i * 7919) % 100000000);
    // The first name cycles every 16 rows, the middle surname every 16 and the last surname every
    // 192, so i = 17 gives "Bruno Souza Silva".
    const std::string nome =
        std::string(nomes[i % 16]) + " " + sobrenomes[(i / 16) % 12] + " " + sobrenomes[(i / 192) % 12];
    linhas.push_back({{"id", id},
                      {"empresa_id", empresaId},
                      {"nome", nome},
                      {"nome_fantasia", fantasias[i % 8]},
                      {"cpf_cnpj", i % 3 == 0 ? json("") : json(CpfSintetico(100000000LL + i))},
                      {"contato", fone},
                      {"logradouro", "Rua " + std::to_string(i % 300 + 1)},
                      {"numero", std::to_string(i % 2000 + 1)},
                      {"bairro", "Centro"},
                      {"cidade", "Lins"},
                      {"uf", "SP"},
                      {"cep", "16400000"},
                      {"limite_credito", i % 4 == 0 ? 200.0 : 0.0},
                      {"credito_usado", 0}});
  }
  return linhas;
}

// Reads the order's client and wallet seller, sums its payments by form, then adds each positive
// sum to the stored usage, rounded to cents. Each update is a read followed by a separate write,
// so running this twice for one order counts the amounts twice.
void LancarFiadoDoPedido(TBanco &banco, const std::string &pedidoId) {
  const json pedido =
      Linhas(Rest(banco, "GET", "pedidos", {{"id", "eq." + pedidoId}, {"select", "cliente_id,carteira_vendedor_id"}}));
  if (pedido.empty())
    return;
  double caderneta = 0, carteira = 0;
  for (const auto &p :
       Linhas(Rest(banco, "GET", "pedido_pagamentos", {{"pedido_id", "eq." + pedidoId}, {"select", "forma,valor"}}))) {
    // Forms other than Caderneta and Carteira are ignored, and several payments of the same form
    // add up.
    if (Texto(p, "forma") == "Caderneta")
      caderneta += Numero(p["valor"]);
    else if (Texto(p, "forma") == "Carteira")
      carteira += Numero(p["valor"]);
  }
  const std::string cliente = Texto(pedido[0], "cliente_id"), vendedor = Texto(pedido[0], "carteira_vendedor_id");
  // A Caderneta amount on an order without a client, or whose client row is not found, is dropped
  // without error.
  if (caderneta > 0 && !cliente.empty()) {
    const json c = Linhas(Rest(banco, "GET", "clientes", {{"id", "eq." + cliente}, {"select", "credito_usado"}}));
    if (!c.empty())
      Rest(banco, "PATCH", "clientes", {{"id", "eq." + cliente}},
           {{"credito_usado", Centavos(Numero(c[0]["credito_usado"]) + caderneta)}});
  }
  if (carteira > 0 && !vendedor.empty()) {
    const json v = Linhas(Rest(banco, "GET", "vendedores", {{"id", "eq." + vendedor}, {"select", "carteira_usado"}}));
    if (!v.empty())
      Rest(banco, "PATCH", "vendedores", {{"id", "eq." + vendedor}},
           {{"carteira_usado", Centavos(Numero(v[0]["carteira_usado"]) + carteira)}});
  }
}

bool EhCaminhoCep(const std::string &caminho) {
  // True for any path that starts with /ws/, whatever follows; ResponderCep checks the rest of the
  // path later.
  return caminho.rfind("/ws/", 0) == 0;
}

void DefinirModoCep(const std::string &modo) {
  std::lock_guard<std::mutex> g(gTravaCep);
  gModoCep = modo;
}

TRespostaCep ResponderCep(const std::string &caminho) {
  std::string modo;
  {
    std::lock_guard<std::mutex> g(gTravaCep);
    // The mode is copied under the lock so the whole reply is built from one mode, even if another
    // thread changes it meanwhile.
    modo = gModoCep;
  }
  TRespostaCep r;
  if (modo == "naojson") {
    r.corpo = "<html>erro interno</html>";
    return r;
  }
  if (modo == "enorme") {
    // The filler of 1 << 20 characters makes a valid JSON body just over 1 MiB.
    r.corpo = "{\"logradouro\":\"" + std::string(1 << 20, 'x') + "\"}";
    return r;
  }
  if (modo == "pingando") {
    // The body is 4096 spaces, with pingarMs set so the caller sends it slowly.
    r.corpo = std::string(4096, ' ');
    r.pingarMs = 500;
    return r;
  }
  // lento only adds a delay and then falls through to the normal lookup, so the reply is still a
  // real answer.
  if (modo == "lento")
    r.atrasoMs = 3000;
  // /ws/<8 dígitos>/json/
  const std::string resto = caminho.substr(4);
  const auto barra = resto.find('/');
  const std::string cep = resto.substr(0, barra);
  if (cep.size() != 8 || Digitos(cep) != cep ||
      resto.substr(barra == std::string::npos ? resto.size() : barra) != "/json/") {
    r.status = 400;
    r.corpo = "{\"erro\":true}";
    return r;
  }
  const auto it = CepsSemeados().find(cep);
  // A well-formed but unknown code gets status 200 with {"erro":true}, unlike a malformed path,
  // which gets 400.
  r.corpo = it == CepsSemeados().end() ? json({{"erro", true}}).dump() : it->second.dump();
  return r;
}

void RegistrarClientes() {
  // As carteiras da loja de quem chama: funcionários ativos com limite.
  RegistrarRpc("funcionarios_carteira", [](TChamada &c) {
    const std::string empresa = EmpresaDoUsuario(c.banco, c.ctx.usuarioId);
    json r = json::array();
    for (const auto &v : Linhas(Rest(c.banco, "GET", "vendedores",
                                     {{"empresa_id", "eq." + empresa},
                                      {"ativo", "eq.true"},
                                      {"limite_carteira", "gt.0"},
                                      {"select", "id,nome,documento,limite_carteira,carteira_usado"},
                                      {"order", "nome"}})))
      r.push_back(v);
    return TRespostaRota{200, r};
  });

  RegistrarRpc("carteira_funcionario", [](TChamada &c) {
    const std::string empresa = EmpresaDoUsuario(c.banco, c.ctx.usuarioId);
    const json v = Linhas(Rest(c.banco, "GET", "vendedores",
                               {{"id", "eq." + Texto(c.corpo, "p_vendedor_id")},
                                {"empresa_id", "eq." + empresa},
                                {"select", "limite_carteira,carteira_usado"}}));
    // Returns the single row, or JSON null when that seller is not in the caller's store.
    return TRespostaRota{200, v.empty() ? json() : v[0]};
  });

  RegistrarRpc("validar_cupom", [](TChamada &c) {
    const std::string empresa = Texto(c.corpo, "p_empresa_id");
    std::string codigo = Texto(c.corpo, "p_codigo");
    // Only ASCII letters are uppercased, so promo10 matches PROMO10 but accented lowercase letters
    // stay as they are.
    std::transform(codigo.begin(), codigo.end(), codigo.begin(),
                   [](unsigned char ch) { return static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 32 : ch); });
    const double subtotal = c.corpo.is_object() ? Numero(c.corpo.value("p_subtotal", json())) : 0;
    const json linhas = Linhas(
        Rest(c.banco, "GET", "cupons", {{"empresa_id", "eq." + empresa}, {"codigo", "eq." + codigo}, {"select", "*"}}));
    if (linhas.empty())
      return TRespostaRota{200, {{"ok", false}, {"motivo", "Cupom não encontrado."}}};
    const json &u = linhas[0];
    // A missing ativo counts as active; only an explicit false is refused.
    if (u.value("ativo", true) == false)
      return TRespostaRota{200, {{"ok", false}, {"motivo", "Cupom inativo."}}};
    const std::string validade = Texto(u, "valido_ate");
    // Compares as strings against the first ten characters of FormatarDataHora; an equal date is
    // not expired, only one that sorts before it.
    if (!validade.empty() && validade < FormatarDataHora(AgoraUs()).substr(0, 10))
      return TRespostaRota{200, {{"ok", false}, {"motivo", "Cupom vencido."}}};
    // The 1e-9 tolerance lets a subtotal of 0.7999999999999999 (0.7 + 0.1) still meet a minimum of
    // 0.8.
    if (subtotal + 1e-9 < Numero(u.value("minimo", json(0))))
      return TRespostaRota{200, {{"ok", false}, {"motivo", "Compra abaixo do valor mínimo do cupom."}}};
    return TRespostaRota{
        200, {{"ok", true}, {"codigo", Texto(u, "codigo")}, {"tipo", Texto(u, "tipo")}, {"valor", u["valor"]}}};
  });

  // O cadastro do caixa: insere ou atualiza na loja de quem chama; documento repetido na loja é recusado.
  RegistrarApi("POST", "/api/pdv/cliente", [](TChamada &c) {
    if (!c.corpo.is_object())
      return TRespostaRota{400, {{"ok", false}, {"erro", "Corpo inválido."}}};
    const std::string empresa = EmpresaDoUsuario(c.banco, c.ctx.usuarioId);
    if (empresa.empty())
      return TRespostaRota{403, {{"ok", false}, {"erro", "Sem loja."}}};
    const std::string id = Texto(c.corpo, "id");
    const std::string nome = Texto(c.corpo, "nome");
    if (nome.size() < 2)
      return TRespostaRota{200, {{"ok", false}, {"erro", "Nome obrigatório."}}};
    const std::string doc = Digitos(Texto(c.corpo, "documento"));
    if (!doc.empty()) {
      // Any other client in the store with the same digits blocks the save; the client being
      // edited (same id) is skipped, so saving unchanged data works.
      for (const auto &o : Linhas(Rest(c.banco, "GET", "clientes",
                                       {{"empresa_id", "eq." + empresa}, {"cpf_cnpj", "eq." + doc}, {"select", "id"}})))
        if (Texto(o, "id") != id)
          return TRespostaRota{200, {{"ok", false}, {"erro", "CPF já cadastrado"}}};
    }
    json campos = {{"nome", nome},
                   {"contato", Digitos(Texto(c.corpo, "contato"))},
                   {"cpf_cnpj", doc},
                   {"cep", Digitos(Texto(c.corpo, "cep"))}};
    // Absent address fields are written as empty strings, which clears earlier values on an
    // update.
    for (const char *k : {"logradouro", "numero", "complemento", "bairro", "cidade", "uf"})
      campos[k] = Texto(c.corpo, k);
    TRespostaRest r;
    if (!id.empty()) {
      // The update is limited to the caller's store, so an id from another store matches no row
      // and ends in the not-found reply.
      r = Rest(c.banco, "PATCH", "clientes", {{"id", "eq." + id}, {"empresa_id", "eq." + empresa}}, campos,
               "return=representation");
    } else {
      campos["empresa_id"] = empresa;
      r = Rest(c.banco, "POST", "clientes", {}, campos, "return=representation");
    }
    const json linhas = json::parse(r.corpo, nullptr, false);
    if (r.status >= 300 || !linhas.is_array() || linhas.empty())
      return TRespostaRota{r.status >= 300 ? r.status : 404, {{"ok", false}, {"erro", "Cliente não encontrado."}}};
    return TRespostaRota{200, {{"ok", true}, {"cliente", linhas[0]}}};
  });
}

} // namespace backend
