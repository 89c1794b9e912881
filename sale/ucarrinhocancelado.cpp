#include "sale/ucarrinhocancelado.h"

#include "core/net/usessao.h"
#include "core/uguid.h"
#include "core/upasta.h"
#include "data/uturno.h"
#include "platform/files.h"

#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;

std::string MontarCarrinhoCancelado(const std::vector<TItemVenda> &carrinho, double total, const std::string &criadoEm,
                                    const std::string &vendedorId, const std::string &caixa,
                                    const std::string &liberadoPor) {
  Json pedido = Json::object();
  pedido["criado_em"] = criadoEm;
  pedido["vendedor_id"] = vendedorId;
  pedido["caixa"] = caixa;
  pedido["total"] = total;
  pedido["status"] = "carrinho_cancelado";
  pedido["forma_pagamento"] = "";
  pedido["tipo_cartao"] = nullptr;
  pedido["cliente_cpf_cnpj"] = nullptr;
  pedido["liberado_por"] = liberadoPor;
  Json itens = Json::array(), unidades = Json::array();
  for (const TItemVenda &l : carrinho) {
    Json i = Json::object();
    i["produto_id"] = l.ProdutoId.empty() ? Json() : Json(l.ProdutoId);
    i["nome"] = l.Nome;
    i["preco"] = l.Preco;
    i["quantidade"] = l.Quantidade;
    itens.push_back(std::move(i));
    unidades.push_back(l.Unidade);
  }
  Json r = Json::object();
  r["pedido"] = std::move(pedido);
  r["itens"] = std::move(itens);
  r["local"] = Json{{"unidades", std::move(unidades)}};
  return r.dump(-1, ' ', false, Json::error_handler_t::replace);
}

bool GravarCarrinhoCancelado(const std::vector<TItemVenda> &carrinho, double total, const std::string &liberadoPor,
                             std::string &erro) {
  if (carrinho.empty())
    return true;
  const std::string pasta = PastaDados() + kPastaCarrinhosCancelados + "/";
  if (!plat::ForceDirectories(pasta, &erro))
    return false;
  return plat::WriteFileAtomic(
      pasta + NovoGuid() + ".json",
      MontarCarrinhoCancelado(carrinho, total, AgoraUtcIso(), SessaoVendedorId(), NumeroCaixa(), liberadoPor), &erro);
}
