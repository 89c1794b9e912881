// O catálogo de produtos na memória: a lista (uma só, global), o índice dos códigos e as buscas por código,
// nome e código de balança; a mescla de linhas vindas do servidor. Só o fio principal mexe aqui.
#pragma once
#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "data/ucarimbo.h" // o carimbo das linhas e da marca

struct TProduto {
  std::string id;     // identificador no servidor (chave da mescla)
  std::string codigo; // digitado ou lido no caixa; pode ser vazio
  std::string nome;
  std::string unidade = "UN";
  double preco = 0;
  bool vendido_por_peso = false;
  bool enviar_balanca = false; // vai para as balanças etiquetadoras (ganha na busca por código de balança)
  bool preco_no_caixa = false; // o caixa pode digitar o preço

  bool operator==(const TProduto &) const = default;
};

// A lista do catálogo. As posições são o que as buscas devolvem (-1 = não achou). Todos leem por Catalogo;
// só as rotinas abaixo mudam a lista, para o índice nunca ficar para trás.
class TProdutoLista {
public:
  int Count() const { return static_cast<int>(itens_.size()); }
  bool empty() const { return itens_.empty(); }
  const TProduto &operator[](int i) const { return itens_[static_cast<size_t>(i)]; }
  std::vector<TProduto>::const_iterator begin() const { return itens_.begin(); }
  std::vector<TProduto>::const_iterator end() const { return itens_.end(); }
  const std::vector<TProduto> &Itens() const { return itens_; }

private:
  friend struct TCatalogoInterno;
  std::vector<TProduto> itens_;
};

// O catálogo, a única instância.
extern const TProdutoLista &Catalogo;

// As colunas que o caixa sempre pede de "produtos".
extern const char *const kColunasProduto;

// A chave do índice: aparado e minúsculo; só dígitos perde os zeros da frente, nunca o último (000 → 0).
std::string NormalizarCodigo(std::string_view texto);
// A chave de balança: só os dígitos, em ordem, sem os zeros da frente como acima.
std::string ChavePlu(std::string_view texto);

// Uma linha do servidor ("produtos" ou o produto do GTIN). Campo nulo ou de outro tipo vale como ausente.
TProduto LerProdutoJson(const nlohmann::json &linha);

// A loja de que a lista é (a do carregamento ou da carga completa); vazio = de ninguém ainda.
std::string EmpresaCatalogo();
// O carimbo mais novo aplicado; vazio até uma carga completa ou um cache com marca.
std::string CursorCatalogo();
void DefinirCursorCatalogo(const std::string &cursor);
// Quando começou (relógio do servidor, microssegundos UTC) a última varredura inteira da janela que a lista tem, ou a
// carga completa dela: a sincronia parte dele e da marca, e ele vai ao disco junto com a marca. kSemInstante = não se
// sabe (um cache de antes).
int64_t ComecoVarreduraCatalogo();
void DefinirComecoVarreduraCatalogo(int64_t comeco);

// Contadores que só sobem. Geracao: toda mudança da lista (quem guarda posições confere antes de usá-las).
// Trocas: só quando a lista inteira é trocada ou esvaziada (cache lido, carga completa, outra loja).
uint64_t GeracaoCatalogo();
uint64_t TrocasCatalogo();
// As posições que mudaram (trocadas no lugar ou acrescentadas) depois da geração dada, em ordem e sem repetir:
// quem guarda algo por posição (a busca, a gravação do cache) refaz só essas. false quando a lista foi trocada
// inteira depois dela: quem pergunta refaz tudo.
bool MudancasDesde(uint64_t geracao, std::vector<int> &posicoes);

// Esvazia a lista e o índice; a lista fica sem loja, sem marca e sem varredura.
void LimparCatalogo();
// Acrescenta uma cópia no fim.
void AcrescentarProduto(const TProduto &p);
// O produto da posição para mudar no lugar (o preço digitado no caixa). Vale até a próxima chamada deste
// módulo, que acerta o índice com o que mudou.
TProduto &AlterarProduto(int posicao);
// Refaz o índice a partir da lista.
void ReindexarCatalogo();
// Troca a lista inteira, a loja, a marca e o começo da varredura de uma vez (cache lido ou carga completa).
void SubstituirCatalogo(std::vector<TProduto> &&produtos, const std::string &empresaId, const std::string &cursor,
                        int64_t comecoVarredura = kSemInstante);

// Para cada linha, em ordem: substitui o primeiro produto de mesmo id, senão acrescenta. Uma linha igual ao produto
// que já está na lista não muda nada (nem a geração). Recusa (false, nada muda) linhas de outra loja que não a da
// lista; uma lista vazia e sem loja passa a ser da loja das linhas.
bool MesclarProdutos(const std::vector<TProduto> &linhas, const std::string &empresaId);

// Código digitado ou lido, ou um pedaço do nome; posição ou -1.
int AcharProduto(std::string_view texto);
// Código de uma etiqueta de balança; posição ou -1.
int AcharProdutoPorPlu(std::string_view texto);
// O primeiro produto com este id (o que a mescla troca); posição ou -1.
int AcharProdutoPorId(std::string_view id);
