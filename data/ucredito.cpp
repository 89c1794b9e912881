/*
 * Decides whether a sale on credit fits the limit, either on a customer's caderneta or on an
 * employee's carteira, and also validates discount coupons. VerificarCredito asks the server
 * first. When it cannot get a usable answer, it falls back to VerificarCreditoLocal, which reads
 * the in-memory customer and employee lists. Both paths end in Decidir, which applies the same
 * tolerance and works out the new used amount. ValidarCupom sends the coupon to an RPC and turns
 * the reply into a TCupomAceito, clamping its value.
 */
#include "data/ucredito.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

#include "core/net/ucaminho.h"
#include "core/net/usessao.h"
#include "core/utexto.h"
#include "data/uclientes.h"

using nlohmann::json;

namespace {

// Tolerance in reais, under half a cent, so a purchase that rounds to the limit still passes.
constexpr double kFolga = 0.004;
constexpr const char *kSemInternet =
    "Sem internet e este cliente não está guardado neste caixa. Receba em dinheiro, cartão ou Pix.";

// Número JSON, ou texto de número (numeric do banco); false quando não há nem um nem outro.
bool LerValor(const json &o, const char *k, double &v) {
  const auto it = o.find(k);
  if (it == o.end())
    return false;
  if (it->is_number()) {
    v = it->get<double>();
    return std::isfinite(v);
  }
  // A null column reads as zero and counts as a value that was read.
  if (it->is_null()) {
    v = 0;
    return true;
  }
  // A numeric column can come as text such as " 150.50 "; it is trimmed and read with a point,
  // giving 150.5.
  return it->is_string() && TextoEmNumero(Aparado(it->get<std::string>()), v, FormatoPonto) && std::isfinite(v);
}

bool Decidir(bool ehFuncionario, double limite, double usado, double valor, std::string &mensagem,
             double &usadoDepois) {
  // Example: limite 100, usado 70, valor 30.004 gives disponivel 30 and an excess of 0.004, which
  // is approved with usadoDepois = 100.00.
  const double disponivel = limite - usado;
  // A folga em si não pode perder para o erro do double: 30,004 sobre 30,00 passa, 30,005 não.
  if (valor - disponivel > kFolga + 1e-9) {
    // When usado is already above limite, the message shows zero available instead of a negative
    // amount.
    const std::string quanto = FormatarReais(ArredondarCentavos(std::max(0.0, disponivel)));
    mensagem = ehFuncionario ? "Limite de carteira insuficiente — disponível: " + quanto + "."
                             : "Crédito insuficiente na caderneta — disponível: " + quanto + ".";
    return false;
  }
  mensagem.clear();
  usadoDepois = ArredondarCentavos(usado + valor);
  return true;
}

// Sem token (login offline) a sessão é renovada antes; um 401 renova e repete uma vez dentro da chamada.
bool Chamar(const std::string &metodo, const std::string &caminho, const std::string &corpo, std::string &resposta,
            int &status) {
  if (SessaoToken().empty())
    RenovarSessao();
  // The error text is dropped; callers only look at the return value and the status.
  std::string erro;
  return ChamarRestRenovando(metodo, caminho, corpo, "", 30000, resposta, status, erro);
}

} // namespace

bool VerificarCreditoLocal(const std::string &id, bool ehFuncionario, double valor, std::string &mensagem,
                           double &usadoDepois) {
  // Employees are looked up in the wallet list and customers in the client list. An id missing
  // from either gives the no-internet message.
  if (ehFuncionario) {
    const int i = AcharFuncionarioPorId(id);
    if (i < 0) {
      mensagem = kSemInternet;
      return false;
    }
    const TFuncCarteira &f = Funcionarios()[static_cast<size_t>(i)];
    return Decidir(true, f.limite_carteira, f.carteira_usado, valor, mensagem, usadoDepois);
  }
  const int i = AcharClientePorId(id);
  if (i < 0) {
    mensagem = kSemInternet;
    return false;
  }
  const TCliente &c = Clientes()[static_cast<size_t>(i)];
  return Decidir(false, c.limite_credito, c.credito_usado, valor, mensagem, usadoDepois);
}

bool VerificarCredito(const std::string &id, bool ehFuncionario, double valor, std::string &mensagem,
                      double &usadoDepois) {
  std::string resposta;
  int status = 0;
  bool ok;
  // Employees go through the carteira_funcionario RPC, and customers through a direct select of
  // the two credit columns.
  if (ehFuncionario)
    ok = Chamar("POST", TCaminho::Rpc("carteira_funcionario").Texto(), json({{"p_vendedor_id", id}}).dump(), resposta,
                status);
  else
    ok = Chamar("GET", TCaminho::Tabela("clientes").Select("limite_credito,credito_usado").Eq("id", id).Texto(), "",
                resposta, status);
  // A network failure or any status other than 200 falls back to the locally stored values.
  if (!ok || status != 200)
    return VerificarCreditoLocal(id, ehFuncionario, valor, mensagem, usadoDepois);
  const json j = json::parse(resposta, nullptr, false);
  // A linha: o objeto, ou o primeiro de uma lista; null ou lista vazia é "não achou"; outro formato é uma falha.
  json linha;
  if (j.is_object()) {
    linha = j;
  } else if (j.is_array() && !j.empty() && j[0].is_object()) {
    linha = j[0];
  } else if (j.is_null() || (j.is_array() && j.empty())) {
    mensagem = ehFuncionario ? "Funcionário não encontrado." : "Cliente não encontrado.";
    return false;
  } else {
    return VerificarCreditoLocal(id, ehFuncionario, valor, mensagem, usadoDepois);
  }
  double limite = 0, usado = 0;
  // If either field is missing or unreadable, the local values decide instead.
  if (!LerValor(linha, ehFuncionario ? "limite_carteira" : "limite_credito", limite) ||
      !LerValor(linha, ehFuncionario ? "carteira_usado" : "credito_usado", usado))
    return VerificarCreditoLocal(id, ehFuncionario, valor, mensagem, usadoDepois);
  return Decidir(ehFuncionario, limite, usado, valor, mensagem, usadoDepois);
}

// An empty document is sent as JSON null, and the subtotal is sent rounded with two decimals.
std::string CorpoCupom(const std::string &empresaId, const std::string &codigo, double subtotal,
                       const std::string &documento) {
  const auto texto = [](const std::string &s) { return json(s).dump(-1, ' ', false, json::error_handler_t::replace); };
  return "{\"p_empresa_id\":" + texto(empresaId) + ",\"p_codigo\":" + texto(codigo) +
         ",\"p_subtotal\":" + NumeroEmTexto(ArredondarCentavos(subtotal), 2, FormatoPonto) +
         ",\"p_cliente_doc\":" + (documento.empty() ? std::string("null") : texto(documento)) + "}";
}

bool ValidarCupom(const std::string &codigo, double subtotal, const std::string &documento, TCupomAceito &cupom,
                  std::string &mensagem) {
  std::string resposta;
  int status = 0;
  // Any failure to reach the server, including any status other than 200, asks the cashier to
  // retry and never accepts the coupon.
  if (!Chamar("POST", TCaminho::Rpc("validar_cupom").Texto(),
              CorpoCupom(SessaoEmpresaId(), codigo, subtotal, documento), resposta, status) ||
      status != 200) {
    mensagem = "Sem conexão pra validar o cupom. Tente de novo.";
    return false;
  }
  const json j = json::parse(resposta, nullptr, false);
  if (!j.is_object()) {
    mensagem = "Cupom inválido.";
    return false;
  }
  const auto ok = j.find("ok");
  // Only a boolean true in ok accepts the coupon; otherwise a non-blank motivo from the server is
  // shown.
  if (ok == j.end() || !ok->is_boolean() || !ok->get<bool>()) {
    const auto m = j.find("motivo");
    mensagem = m != j.end() && m->is_string() && !Aparado(m->get<std::string>()).empty() ? m->get<std::string>()
                                                                                         : "Cupom inválido.";
    return false;
  }
  TCupomAceito c;
  // The server's code is preferred. Otherwise the typed code is uppercased in ASCII only, so
  // "promo10" becomes "PROMO10" while accented letters stay as typed.
  if (const auto it = j.find("codigo"); it != j.end() && it->is_string() && !Aparado(it->get<std::string>()).empty())
    c.codigo = it->get<std::string>();
  else {
    c.codigo = codigo;
    std::transform(c.codigo.begin(), c.codigo.end(), c.codigo.begin(),
                   [](unsigned char ch) { return static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 32 : ch); });
  }
  const auto tipo = j.find("tipo");
  // Any tipo other than "percentual" is treated as a fixed amount.
  c.tipo = tipo != j.end() && tipo->is_string() && tipo->get<std::string>() == "percentual" ? "percentual" : "valor";
  double v = 0;
  if (!LerValor(j, "valor", v))
    v = 0;
  // Um cupom negativo subiria o preço; um percentual acima de 100 daria troco ao cliente.
  v = std::max(0.0, v);
  // For example, a percentual of 150 becomes 100, and a negative value was already raised to 0.
  if (c.tipo == "percentual")
    v = std::min(100.0, v);
  c.valor = v;
  cupom = c;
  mensagem.clear();
  return true;
}
