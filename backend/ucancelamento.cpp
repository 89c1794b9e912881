/*
 * Keeps cancellation requests in cancelamento_pedidos through the Rest layer and registers calls
 * to create one, close a pending one, count phone notices and mark a fiscal note cancelled.
 * Requests start as "pendente". FecharPendente moves only pending rows, while TesteCelular writes
 * "liberado" or "recusado" with direct SQL, optionally from a detached thread that takes the
 * caller's mutex after a delay. Rest replies pass through Linhas, which turns any failure into an
 * empty array, so a failed read is answered as "not found".
 */
#include "backend/ucancelamento.h"

#include "backend/urest.h"
#include "backend/urotas.h"

#include <chrono>
#include <thread>

namespace backend {

using nlohmann::json;

namespace {

// A status of 300 or more, or a body that is not a JSON array, yields an empty array; parsing with
// exceptions off returns a discarded value instead of throwing.
json Linhas(const TRespostaRest &r) {
  const json j = json::parse(r.corpo, nullptr, false);
  return r.status < 300 && j.is_array() ? j : json::array();
}

// Strings come back unquoted, null or missing keys as empty, and other values as their JSON text,
// so a numeric id 7 becomes "7" for the eq. filters.
std::string TextoDe(const json &corpo, const char *chave) {
  if (!corpo.is_object() || !corpo.contains(chave))
    return "";
  const json &v = corpo[chave];
  if (v.is_string())
    return v.get<std::string>();
  return v.is_null() ? "" : v.dump();
}

// Só um pedido ainda pendente muda de estado pelo caixa.
TRespostaRota FecharPendente(TChamada &c, const char *status) {
  const std::string id = TextoDe(c.corpo, "p_id");
  const std::string empresa = EmpresaDoUsuario(c.banco, c.ctx.usuarioId);
  const json l = Linhas(Rest(c.banco, "GET", "cancelamento_pedidos",
                             {{"id", "eq." + id}, {"empresa_id", "eq." + empresa}, {"select", "status"}}));
  if (l.empty())
    return {200, {{"ok", false}, {"erro", "Pedido não encontrado."}}};
  // A request that is already closed answers ok with mudou false, so repeating a close call after
  // the first gives the same reply.
  if (l[0].value("status", "") != "pendente")
    return {200, {{"ok", true}, {"mudou", false}}};
  Rest(c.banco, "PATCH", "cancelamento_pedidos", {{"id", "eq." + id}}, {{"status", status}});
  return {200, {{"ok", true}, {"mudou", true}}};
}

} // namespace

void RegistrarCancelamento() {
  RegistrarRpc("pedir_cancelamento", [](TChamada &c) {
    const std::string empresa = TextoDe(c.corpo, "p_empresa_id");
    // The store id sent must match the caller's store; an empty one is refused even when the
    // caller has no store.
    if (empresa.empty() || empresa != EmpresaDoUsuario(c.banco, c.ctx.usuarioId))
      return TRespostaRota{200, {{"ok", false}, {"erro", "Loja de outro usuário."}}};
    json linha = {{"empresa_id", empresa}, {"status", "pendente"}};
    const std::pair<const char *, const char *> campos[] = {
        {"tipo", "p_tipo"},       {"produto", "p_produto"},   {"quantidade", "p_quantidade"},
        {"unidade", "p_unidade"}, {"valor", "p_valor"},       {"detalhe", "p_detalhe"},
        {"caixa", "p_caixa"},     {"operador", "p_operador"}, {"codigo", "p_codigo"}};
    // Only keys present in the body are copied, with their JSON types as sent; absent ones are
    // left out of the insert.
    for (const auto &[coluna, chave] : campos)
      if (c.corpo.is_object() && c.corpo.contains(chave))
        linha[coluna] = c.corpo[chave];
    // return=representation makes the reply carry the inserted rows, and the generated id is read
    // from them.
    const json l = Linhas(Rest(c.banco, "POST", "cancelamento_pedidos", {}, linha, "return=representation"));
    if (l.empty())
      return TRespostaRota{200, {{"ok", false}, {"erro", "Não gravou."}}};
    return TRespostaRota{200, {{"ok", true}, {"id", l[0].value("id", "")}}};
  });
  RegistrarRpc("liberar_cancelamento_por_codigo", [](TChamada &c) { return FecharPendente(c, "liberado_codigo"); });
  RegistrarRpc("desistir_cancelamento", [](TChamada &c) { return FecharPendente(c, "desistido"); });
  // O aviso ao celular: cada chamada conta no pedido (e no registro de chamadas do servidor).
  RegistrarApi("POST", "/api/cancelamento/avisar", [](TChamada &c) {
    const std::string id = TextoDe(c.corpo, "id");
    const json l =
        Linhas(Rest(c.banco, "GET", "cancelamento_pedidos", {{"id", "eq." + id}, {"select", "id,avisos,fechamentos"}}));
    if (l.empty())
      return TRespostaRota{404, {{"ok", false}, {"erro", "Pedido não encontrado."}}};
    const bool fechar = c.corpo.is_object() && c.corpo.value("fechar", false);
    const char *coluna = fechar ? "fechamentos" : "avisos";
    // This is a read followed by a separate write: a stored 2 in the chosen column becomes 3.
    Rest(c.banco, "PATCH", "cancelamento_pedidos", {{"id", "eq." + id}}, {{coluna, l[0].value(coluna, 0) + 1}});
    return TRespostaRota{200, {{"ok", true}}};
  });
  // O cancelamento da NFC-e na SEFAZ: a nota do pedido passa a "cancelada"; repetir responde ok.
  RegistrarApi("POST", "/api/fiscal/cancelar", [](TChamada &c) {
    const std::string pedido = TextoDe(c.corpo, "pedidoId");
    // A justification shorter than 15 bytes is refused before the note is looked up.
    if (TextoDe(c.corpo, "justificativa").size() < 15)
      return TRespostaRota{200, {{"ok", false}, {"erro", "Justificativa curta."}}};
    const json l = Linhas(Rest(c.banco, "GET", "nfce_notas", {{"pedido_id", "eq." + pedido}, {"select", "id,status"}}));
    if (l.empty())
      return TRespostaRota{200, {{"ok", false}, {"erro", "Nota não encontrada."}}};
    // The note is patched whatever its current status, so repeating the call on a cancelled note
    // still answers ok.
    Rest(c.banco, "PATCH", "nfce_notas", {{"pedido_id", "eq." + pedido}}, {{"status", "cancelada"}});
    return TRespostaRota{200, {{"ok", true}}};
  });
}

json TesteCelular(TBanco &banco, std::mutex &trava, const json &corpo) {
  const std::string acao = corpo.value("acao", "");
  if (acao != "liberar" && acao != "recusar")
    return {{"ok", false}, {"erro", "acao"}};
  std::string id = corpo.contains("id") && corpo["id"].is_string() ? corpo["id"].get<std::string>() : "";
  // "ultimo" and an empty id pick the newest row by rowid, and "anterior" picks the one before it;
  // with a single row, "anterior" answers sem pedido.
  if (id == "ultimo" || id == "anterior" || id.empty()) {
    std::vector<TLinha> ls;
    banco.Executar("SELECT id FROM cancelamento_pedidos ORDER BY rowid DESC LIMIT 2", {}, &ls, nullptr);
    const size_t i = id == "anterior" ? 1 : 0;
    if (ls.size() <= i)
      return {{"ok", false}, {"erro", "sem pedido"}};
    id = ls[i][0].get<std::string>();
  }
  const std::string status = acao == "liberar" ? "liberado" : "recusado";
  const json nome = corpo.contains("nome") ? corpo["nome"] : json();
  // id, status and nome are captured by value, so the delayed thread keeps its own copies after
  // this function returns.
  auto decidir = [&banco, id, status, nome] {
    banco.Executar("UPDATE cancelamento_pedidos SET status = ?, decidido_por_nome = ? WHERE id = ?", {status, nome, id},
                   nullptr, nullptr);
  };
  const int atraso = corpo.value("atrasoMs", 0);
  if (atraso > 0) {
    // O celular decide depois, seja o que for o pedido nessa hora.
    std::thread([&trava, decidir, atraso] {
      std::this_thread::sleep_for(std::chrono::milliseconds(atraso));
      // The late write waits for the shared trava, so it runs only while no other holder of that
      // mutex is working.
      std::lock_guard<std::mutex> g(trava);
      decidir();
    }).detach();
  } else {
    decidir();
  }
  return {{"ok", true}, {"id", id}};
}

} // namespace backend
