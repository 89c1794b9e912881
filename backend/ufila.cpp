#include "backend/ufila.h"

#include "backend/uclientes.h"

#include "backend/urest.h"
#include "backend/urotas.h"

namespace backend {

using nlohmann::json;

namespace {

// Primeira linha de um GET, ou nulo.
json Primeira(const TRespostaRest &r) {
  const json j = json::parse(r.corpo, nullptr, false);
  return r.status == 200 && j.is_array() && !j.empty() ? j[0] : json();
}

TRespostaRota Erro(const TRespostaRest &r) {
  json j = json::parse(r.corpo, nullptr, false);
  return {r.status, j.is_discarded() ? json(r.corpo) : j};
}

std::string TextoDe(const json &corpo, const char *chave) {
  if (!corpo.is_object() || !corpo.contains(chave))
    return "";
  const json &v = corpo[chave];
  if (v.is_string())
    return v.get<std::string>();
  return v.is_null() ? "" : v.dump();
}

// Itens ou pagamentos do pedido, só quando o pedido ainda não tem nenhum (a função pode ser repetida).
bool InserirFilhos(TBanco &banco, const std::string &tabela, const std::string &pedidoId, const json &linhas,
                   TRespostaRota &erro) {
  if (!linhas.is_array() || linhas.empty())
    return true;
  if (!Primeira(Rest(banco, "GET", tabela, {{"pedido_id", "eq." + pedidoId}, {"select", "id"}, {"limit", "1"}}))
           .is_null())
    return true;
  json lote = json::array();
  for (json l : linhas) {
    if (l.is_object())
      l["pedido_id"] = pedidoId;
    lote.push_back(l);
  }
  const TRespostaRest r = Rest(banco, "POST", tabela, {}, lote, "return=minimal");
  if (r.status >= 300) {
    erro = Erro(r);
    return false;
  }
  return true;
}

} // namespace

void RegistrarFila() {
  // A venda inteira numa chamada: o pedido (uma vez por client_ref), depois itens e pagamentos que faltam.
  // Não lança o fiado: o caixa chama fiado_lancar_pedido logo depois.
  RegistrarRpc("sincronizar_venda_offline", [](TChamada &c) {
    const json pedido = c.corpo.is_object() ? c.corpo.value("p_pedido", json()) : json();
    if (!pedido.is_object() || TextoDe(pedido, "client_ref").empty())
      return TRespostaRota{400, ErroPg(400, "P0001", "p_pedido sem client_ref").Corpo()};
    const std::string ref = TextoDe(pedido, "client_ref");
    json linha = Primeira(Rest(c.banco, "GET", "pedidos", {{"client_ref", "eq." + ref}, {"select", "id"}}));
    if (linha.is_null()) {
      const TRespostaRest r = Rest(c.banco, "POST", "pedidos", {}, pedido, "return=representation");
      if (r.status >= 300)
        return Erro(r);
      linha = Primeira({200, r.corpo});
    }
    const std::string id = TextoDe(linha, "id");
    TRespostaRota erro;
    if (!InserirFilhos(c.banco, "pedido_itens", id, c.corpo.value("p_itens", json()), erro) ||
        !InserirFilhos(c.banco, "pedido_pagamentos", id, c.corpo.value("p_pagamentos", json()), erro))
      return erro;
    return TRespostaRota{200, nullptr};
  });

  // Lança o fiado do pedido uma vez só: repetir (resposta perdida) devolve "ok" sem lançar de novo.
  RegistrarRpc("fiado_lancar_pedido", [](TChamada &c) {
    const std::string id = TextoDe(c.corpo, "p_pedido_id");
    const json linha =
        Primeira(Rest(c.banco, "GET", "pedidos", {{"id", "eq." + id}, {"select", "id,fiado_lancamentos"}}));
    if (linha.is_null())
      return TRespostaRota{200, "erro: pedido não encontrado"};
    if (linha.value("fiado_lancamentos", 0) == 0) {
      const TRespostaRest r = Rest(c.banco, "PATCH", "pedidos", {{"id", "eq." + id}}, {{"fiado_lancamentos", 1}});
      if (r.status >= 300)
        return Erro(r);
      LancarFiadoDoPedido(c.banco, id);
    }
    return TRespostaRota{200, "ok"};
  });

  // Só pedidos da loja de quem chama; cada passagem a "cancelado" conta (repetir responde "ok" e não conta).
  RegistrarRpc("cancelar_venda_pdv", [](TChamada &c) {
    const std::string id = TextoDe(c.corpo, "p_pedido_id");
    const json linha = Primeira(Rest(c.banco, "GET", "pedidos",
                                     {{"id", "eq." + id},
                                      {"empresa_id", "eq." + EmpresaDoUsuario(c.banco, c.ctx.usuarioId)},
                                      {"select", "id,status,cancelamentos"}}));
    if (linha.is_null())
      return TRespostaRota{200, "erro: pedido não encontrado"};
    if (linha.value("status", json()) == json("cancelado"))
      return TRespostaRota{200, "ok"};
    const TRespostaRest r = Rest(c.banco, "PATCH", "pedidos", {{"id", "eq." + id}},
                                 {{"status", "cancelado"},
                                  {"motivo_cancelamento", TextoDe(c.corpo, "p_motivo")},
                                  {"cancelamentos", linha.value("cancelamentos", 0) + 1}});
    if (r.status >= 300)
      return Erro(r);
    return TRespostaRota{200, "ok"};
  });

  // O aviso ao entregador; cada chamada conta no pedido (os testes conferem que nenhum foi avisado duas vezes).
  RegistrarApi("POST", "/api/pdv/avisar-pedido", [](TChamada &c) {
    const std::string id = TextoDe(c.corpo, "pedidoId");
    const json linha = Primeira(Rest(c.banco, "GET", "pedidos", {{"id", "eq." + id}, {"select", "id,avisos"}}));
    if (linha.is_null())
      return TRespostaRota{404, {{"ok", false}, {"erro", "Pedido não encontrado."}}};
    Rest(c.banco, "PATCH", "pedidos", {{"id", "eq." + id}}, {{"avisos", linha.value("avisos", 0) + 1}});
    return TRespostaRota{200, {{"ok", true}}};
  });
}

} // namespace backend
