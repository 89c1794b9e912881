// As tabelas do backend. Uma tabela nova = uma declaração nesta lista, depois das tabelas que ela liga.
#include "backend/uesquema.h"

namespace backend {

const std::vector<TTabela> &Tabelas() {
  using T = TTipo;
  // The static is built on the first call, with thread-safe initialization under C++11.
  // usuarios_empresa uses the composite key (user_id, empresa_id) instead of Id(), so a user holds
  // at most one link per store. Its suporte column defaults to false, which keeps ordinary
  // memberships apart from the support links that the support RPCs delete. Defaults are given as
  // text, such as "false", "0" or "agora". A vendor starts active unless ativo is given.
  static const std::vector<TTabela> tabelas = {
      TDecl("empresas")
          .Id()
          .Texto("nome")
          .Texto("nome_fantasia")
          .Texto("cpf_cnpj")
          .Texto("contato")
          .Texto("email_contato")
          .Texto("logradouro")
          .Texto("numero")
          .Texto("bairro")
          .Texto("cidade")
          .Texto("uf")
          .Texto("logo")
          .Logico("suporte_habilitado", "false")
          .Logico("exigir_senha_cancelamento", "false")
          .Logico("permite_entregador", "false")
          .Numero("balanca_plu_digitos", "0"),
      TDecl("usuarios_empresa")
          .Texto("user_id")
          .Obrigatoria()
          .Texto("empresa_id")
          .Obrigatoria()
          .Texto("papel")
          .Logico("suporte", "false")
          .Chave({"user_id", "empresa_id"})
          .Liga("empresa_id", "empresas", true),
      TDecl("vendedores")
          .Id()
          .Texto("user_id")
          .Texto("empresa_id")
          .Obrigatoria()
          .Logico("ativo", "true")
          .Texto("nome")
          .Texto("data_nascimento")
          .Texto("funcao"),
      TDecl("categorias").Id().Texto("empresa_id").Obrigatoria().Texto("nome").Texto("setor_preparo"),
      TDecl("produtos")
          .Id()
          .Texto("empresa_id")
          .Obrigatoria()
          .Texto("codigo")
          .Texto("nome")
          .Obrigatoria()
          .Numero("preco", "0")
          .Texto("unidade_comercial")
          .Logico("vendido_por_peso", "false")
          .Logico("enviar_balanca", "false")
          .Logico("preco_no_caixa", "false")
          .Logico("ativo", "true")
          .Texto("categoria_id")
          .Col("atualizado_em", T::DataHora, "agora")
          .Carimbo()
          .Liga("categoria_id", "categorias"),
      TDecl("clientes")
          .Id()
          .Texto("empresa_id")
          .Obrigatoria()
          .Texto("nome")
          .Texto("nome_fantasia")
          .Texto("cpf_cnpj")
          .Texto("contato")
          .Texto("cep")
          .Texto("logradouro")
          .Texto("numero")
          .Texto("complemento")
          .Texto("bairro")
          .Texto("cidade")
          .Texto("uf")
          .Numero("limite_credito", "0")
          .Numero("credito_usado", "0")
          .Logico("ativo", "true")
          .Col("atualizado_em", T::DataHora, "agora")
          .Carimbo(),
  };
  // Every call returns a reference to the same const vector, which is never changed after it is
  // built and stays valid until the program ends.
  return tabelas;
}

} // namespace backend
