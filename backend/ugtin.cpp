#include "backend/ugtin.h"

#include "backend/urest.h"
#include "backend/urotas.h"

namespace backend {

void RegistrarGtin() {
  // O produto da loja de quem chama com esse código, com as colunas que o caixa lê; sem ele, ok false.
  RegistrarApi("POST", "/api/pdv/gtin", [](TChamada &c) {
    const auto gtin = c.corpo.is_object() ? c.corpo.find("gtin") : c.corpo.end();
    if (gtin == c.corpo.end() || !gtin->is_string())
      return TRespostaRota{400, {{"ok", false}, {"erro", "gtin ausente"}}};
    TPedidoRest p;
    p.metodo = "GET";
    p.tabela = "produtos";
    p.params = {{"select", "id,codigo,nome,preco,unidade_comercial,vendido_por_peso,enviar_balanca,preco_no_caixa,"
                           "atualizado_em"},
                {"empresa_id", "eq." + EmpresaDoUsuario(c.banco, c.ctx.usuarioId)},
                {"codigo", "eq." + gtin->get<std::string>()},
                {"limit", "1"}};
    const TRespostaRest r = ExecutarRest(c.banco, p);
    const auto linhas = nlohmann::json::parse(r.corpo, nullptr, false);
    if (r.status != 200 || !linhas.is_array() || linhas.empty())
      return TRespostaRota{200, {{"ok", false}, {"erro", "produto não encontrado"}}};
    return TRespostaRota{200, {{"ok", true}, {"produto", linhas[0]}}};
  });
}

} // namespace backend
